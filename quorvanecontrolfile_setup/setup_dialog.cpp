// The main dialog's logic. Paths are whole strings: a working directory of any length is
// kept and shown in full, never cut, and a directory that cannot be read is reported and
// refuses the write command rather than leaving paths that point elsewhere.
#include "quorvanecontrolfile_setup/setup_dialog.h"

#include <filesystem>
#include <iomanip>
#include <locale>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/words.h"
#include "core/write_command.h"
#include "quorvane/textfile.h"
#include "quorvanecontrolfile_setup/messages.h"
#include "quorvanecontrolfile_setup/resource.h"

namespace qvsetup {

using qvcore::ControlInput;
using qvcore::InputFileName;
using qvcore::JoinPath;
using qvcore::Operation;
using qvcore::OutputFileName;
using qvcore::Printf;
using qvcore::ReadControlFile;
using qvcore::RunWriteCommand;
using qvcore::WriteOutcome;
using qvcore::WriteRequest;

namespace {

// The notices of the write command that is running. The file layer's handler is a plain
// function, so it reaches them through this; the dialog runs one command at a time.
std::vector<quorvane::FileNotice>* runningNotices = nullptr;

void KeepNotice(const quorvane::FileNotice& notice) {
  if (runningNotices == nullptr) return;
  try {
    runningNotices->push_back(notice);
  } catch (...) {
    // Without memory for it the notice is lost; the command goes on.
  }
}

// Reads the control file `inputPath` and runs the write command on it, keeping in `notices`
// what the file layer did on its own.
WriteOutcome RunKeepingNotices(const std::string& inputPath, const WriteRequest& request,
                               std::vector<quorvane::FileNotice>& notices) {
  struct Hearing {
    quorvane::FileNoticeHandler before;
    ~Hearing() {
      quorvane::SetFileNoticeHandler(before);
      runningNotices = nullptr;
    }
  } hearing{quorvane::SetFileNoticeHandler(KeepNotice)};
  runningNotices = &notices;
  ControlInput input;
  if (WriteOutcome read = ReadControlFile(inputPath, input); !read.written()) return read;
  return RunWriteCommand(input, request);
}

}  // namespace

bool ReadWorkingDirectory(std::string& dir, std::string& error) {
  std::error_code ec;
  const auto path = std::filesystem::current_path(ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  dir = path.string();
  return true;
}

std::string CurrentDirMessage(std::string_view error) {
  return Printf(
      "ERROR: %s\nwhile attempting to read the working folder.\n"
      "Start QuorvaneControlFile_Setup again from the folder that holds the control file.",
      std::string(error).c_str());
}

std::string FormatToolTipTime(std::time_t when) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  std::ostringstream text;
  // The C locale's names and layout, whatever locale the process runs in.
  text.imbue(std::locale::classic());
  text << std::put_time(&local, "%A %B %d %Y  %H:%M:%S");
  return text.str();
}

std::string ApplicationName(std::string_view path) {
#ifdef _WIN32
  const auto slash = path.find_last_of("\\/");
#else
  const auto slash = path.rfind('/');
#endif
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A leading dot names a hidden file; it does not start an extension.
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

CQuorvaneControlFile_SetupDlg::CQuorvaneControlFile_SetupDlg(SetupDialogView& view,
                                                             CurrentDirReader readDir)
    : view_(view), readDir_(std::move(readDir)) {}

bool CQuorvaneControlFile_SetupDlg::OnInitDialog() {
  view_.CheckOperation(m_nOperation);
  m_bCurrentDirRead = readDir_(m_szCurrentDir, m_szCurrentDirError);
  if (!m_bCurrentDirRead) {
    m_szCurrentDir.clear();
    view_.MessageBox(CurrentDirMessage(m_szCurrentDirError));
  }
  OnBnClickedEncrypt();
  m_bOutputWritten = false;
  return true;
}

void CQuorvaneControlFile_SetupDlg::SetPaths(std::string_view inputName,
                                             std::string_view outputName) {
  // Without a working directory there is no path to show: a bare file name joined to an
  // empty folder would name a file in the root folder.
  m_szInputFile = m_bCurrentDirRead ? JoinPath(m_szCurrentDir, inputName) : std::string();
  m_szOutputFile = m_bCurrentDirRead ? JoinPath(m_szCurrentDir, outputName) : std::string();
  view_.SetDlgItemText(IDC_EDIT_INPUTFILE, m_szInputFile);
  view_.SetDlgItemText(IDC_EDIT_OUTPUTFILE, m_szOutputFile);
}

void CQuorvaneControlFile_SetupDlg::OnBnClickedEncrypt() {
  SetPaths(InputFileName(Operation::encrypt), OutputFileName(Operation::encrypt));
}

void CQuorvaneControlFile_SetupDlg::OnBnClickedDecrypt() {
  SetPaths(InputFileName(Operation::decrypt), OutputFileName(Operation::decrypt));
}

void CQuorvaneControlFile_SetupDlg::OnOK() {
  // Enter reaches here from any control; only the button itself writes.
  if (view_.GetFocusedControl() != IDOK) return;
  // The handler runs inside the toolkit's message loop, which no exception may cross: one
  // that escapes the write command's own boundary (memory for a path or a message) ends
  // the command here with a message, and the dialog stays open with its state.
  try {
    m_nOperation = view_.GetCheckedOperation();
    if (!m_bCurrentDirRead) {
      view_.MessageBox(CurrentDirMessage(m_szCurrentDirError));
      return;
    }
    WriteRequest request;
    request.operation = m_nOperation == 0 ? Operation::encrypt : Operation::decrypt;
    request.outputPath = m_szOutputFile;
    // Encrypt replaces the encrypted file from the plain one, as the dialog's text says,
    // except where the encrypted file holds for certain a change that the plain one lacks
    // (an edit, a rekey or a pull since their last encrypt or decrypt), which the replace
    // would lose. Decrypt writes the dialog's own QuorvaneControlFile_Out.txt.
    if (request.operation == Operation::encrypt) request.guard = qvcore::OutputGuard::certain;
    std::vector<quorvane::FileNotice> notices;
    const WriteOutcome outcome = RunKeepingNotices(m_szInputFile, request, notices);
    // What the file layer did on its own, such as putting back a file that a rewrite cut
    // short had left half written, is told before the command's own outcome.
    for (const auto& notice : notices) view_.MessageBox(FileNoticeMessage(notice));
    if (!outcome.written()) {
      view_.MessageBox(WriteOutcomeMessage(outcome));
      return;
    }
    m_bOutputWritten = true;
  } catch (...) {
    try {
      view_.MessageBox(kOutOfMemoryMessage);
    } catch (...) {
    }
  }
}

const std::string& CQuorvaneControlFile_SetupDlg::OnToolTipNeedText(int toolControlId) {
  if (toolControlId == IDOK) {
    m_szToolTipText = m_bOutputWritten ? "Output file written:\n\n" + m_szOutputFile : "";
  } else {
    m_szToolTipText = FormatToolTipTime(std::time(nullptr));
  }
  if (m_szToolTipText.size() > kMaxToolTipText) m_szToolTipText.resize(kMaxToolTipText);
  return m_szToolTipText;
}

}  // namespace qvsetup

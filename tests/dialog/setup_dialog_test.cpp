// The dialog's logic through a fake window, in temporary working folders: start state,
// the radio buttons, the focus rule of the write command, the messages, the output file,
// the notices of the file layer, the tooltip text, and the small pieces it is made of (dialog
// units, tool records, the application's name, the date text).
#include "quorvanecontrolfile_setup/setup_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <vector>

#include "core/plain_text.h"
#include "core/write_command.h"
#include "quorvane/textfile.h"
#include "quorvanecontrolfile_setup/dialog_templates.h"
#include "quorvanecontrolfile_setup/dialog_units.h"
#include "quorvanecontrolfile_setup/messages.h"
#include "quorvanecontrolfile_setup/resource.h"
#include "quorvanecontrolfile_setup/tooltip_ctrl.h"
#include "sample_control_file.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>

#include <cerrno>

#include "quorvane/sysio.h"
#endif

namespace qvsetup {
namespace {

using qvcore::ControlInput;
using qvcore::JoinPath;
using qvcore::Operation;
using qvcore::ReadControlFile;
using qvcore::RunWriteCommand;
using qvcore::WriteRequest;
using qvtest::ReadBytes;
using qvtest::WriteBytes;

const std::string& kPlain = qvtest::kSamplePlain;
const std::string& kDecrypted = qvtest::kSampleDecrypted;

// The window as the logic sees it: texts, focus and radio selection set by the test,
// messages kept in order.
class FakeView : public SetupDialogView {
 public:
  void SetDlgItemText(int id, const std::string& text) override { texts[id] = text; }
  int GetFocusedControl() const override { return focus; }
  int GetCheckedOperation() const override { return checked; }
  void CheckOperation(int operation) override { checked = operation; }
  void MessageBox(const std::string& text) override { messages.push_back(text); }

  std::map<int, std::string> texts;
  int focus = IDOK;
  int checked = -1;
  std::vector<std::string> messages;
};

class SetupDialogTest : public ::testing::Test {
 protected:
  // A dialog initialised in `folder` (the temporary folder by default).
  void Init(const std::string& folder = {}) {
    dir_ = folder.empty() ? tmp_.path().string() : folder;
    dlg_.OnInitDialog();
  }
  std::string In() const { return JoinPath(dir_, "QuorvaneControlFile_In.txt"); }
  std::string Enc() const { return JoinPath(dir_, "QuorvaneControlFile.txt"); }
  std::string Out() const { return JoinPath(dir_, "QuorvaneControlFile_Out.txt"); }
  void ChooseDecrypt() {
    view_.checked = 1;
    dlg_.OnBnClickedDecrypt();
  }
  void ChooseEncrypt() {
    view_.checked = 0;
    dlg_.OnBnClickedEncrypt();
  }

  qvtest::TempDir tmp_;
  std::string dir_;
  FakeView view_;
  CQuorvaneControlFile_SetupDlg dlg_{view_, [this](std::string& dir, std::string&) {
                                       dir = dir_;
                                       return true;
                                     }};
};

TEST_F(SetupDialogTest, StartsOnEncryptWithThePathsOfTheWorkingFolder) {
  Init();
  EXPECT_EQ(view_.checked, 0);
  EXPECT_EQ(view_.texts[IDC_EDIT_INPUTFILE], dir_ + "/QuorvaneControlFile_In.txt");
  EXPECT_EQ(view_.texts[IDC_EDIT_OUTPUTFILE], dir_ + "/QuorvaneControlFile.txt");
  EXPECT_FALSE(dlg_.outputWritten());
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(SetupDialogTest, RadioButtonsSwitchBothPaths) {
  Init();
  ChooseDecrypt();
  EXPECT_EQ(view_.texts[IDC_EDIT_INPUTFILE], Enc());
  EXPECT_EQ(view_.texts[IDC_EDIT_OUTPUTFILE], Out());
  ChooseEncrypt();
  EXPECT_EQ(view_.texts[IDC_EDIT_INPUTFILE], In());
  EXPECT_EQ(view_.texts[IDC_EDIT_OUTPUTFILE], Enc());
}

TEST_F(SetupDialogTest, EnterWritesOnlyWithTheFocusOnTheWriteButton) {
  Init();
  WriteBytes(In(), kPlain);
  for (const int focus : {0, IDCANCEL, IDC_EDIT_INPUTFILE, IDC_RADIO_ENCRYPT, IDC_RADIO_DECRYPT,
                          IDC_EDIT_OUTPUTFILE}) {
    view_.focus = focus;
    dlg_.OnOK();
    EXPECT_FALSE(std::filesystem::exists(Enc())) << "focus " << focus;
  }
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_FALSE(dlg_.outputWritten());
  view_.focus = IDOK;
  dlg_.OnOK();
  EXPECT_TRUE(std::filesystem::exists(Enc()));
  EXPECT_TRUE(dlg_.outputWritten());
}

TEST_F(SetupDialogTest, EncryptThenDecryptGivesThePlainLinesBack) {
  Init();
  WriteBytes(In(), kPlain);
  dlg_.OnOK();
  ControlInput input;
  ASSERT_TRUE(ReadControlFile(In(), input).written());
  WriteRequest same{Operation::encrypt, tmp_.file("expected.txt")};
  ASSERT_TRUE(RunWriteCommand(input, same).written());
  EXPECT_EQ(ReadBytes(Enc()), ReadBytes(same.outputPath));

  ChooseDecrypt();
  dlg_.OnOK();
  EXPECT_EQ(ReadBytes(Out()), kDecrypted);
  // A second command writes the same file again from scratch.
  dlg_.OnOK();
  EXPECT_EQ(ReadBytes(Out()), kDecrypted);
  EXPECT_TRUE(view_.messages.empty());
}

// The dialog has no way to raise the bound on plain text: what it encrypts at the bound it
// decrypts, and encrypts again over the file it wrote; one byte more of plain text is refused
// in its own words, the output kept. A small bound keeps the files small.
TEST_F(SetupDialogTest, WhatItEncryptsAtTheBoundItReadsAndOneByteMoreIsRefused) {
  constexpr std::size_t kBound = 1000;
  struct Bound {
    std::uint64_t before = quorvane::SetTextFileLimit(kBound);
    ~Bound() { quorvane::SetTextFileLimit(before); }
  } bound;
  Init();
  // The shortest entries, CR LF line ends: "// a" and each entry count with an LF.
  std::string plain = "// a\r\n";
  std::size_t plainBytes = 5;
  for (; plainBytes + 13 <= kBound; plainBytes += 13) plain += "NetworkEntry\r\n";
  plain += std::string(kBound - plainBytes - 1, 'x') + "\r\n";
  WriteBytes(In(), plain);
  dlg_.OnOK();
  ASSERT_TRUE(view_.messages.empty()) << view_.messages[0];
  EXPECT_GT(ReadBytes(Enc()).size(), kBound * 2);
  ChooseDecrypt();
  dlg_.OnOK();
  EXPECT_TRUE(view_.messages.empty()) << view_.messages[0];
  ChooseEncrypt();
  dlg_.OnOK();
  EXPECT_TRUE(view_.messages.empty()) << view_.messages[0];

  const std::string encrypted = ReadBytes(Enc());
  WriteBytes(In(), plain + "\r\n");
  dlg_.OnOK();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], "ERROR:\n" + In() +
                                   "\nholds more than 1000 bytes of plain text, more than a "
                                   "control file can hold.");
  EXPECT_EQ(ReadBytes(Enc()), encrypted);
}

// A failing command shows one message, leaves the output file as it was and does not set
// the flag.
struct FailureCase {
  const char* name;
  int operation;
  const char* input;  // nullptr: no input file
  std::string (*expected)(const std::string& in, const std::string& out);
};

class SetupDialogFailureTest : public SetupDialogTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SetupDialogFailureTest, ShowsItsMessageAndKeepsTheOutput) {
  const FailureCase& c = GetParam();
  Init();
  if (c.operation == 1) ChooseDecrypt();
  const std::string in = c.operation == 0 ? In() : Enc();
  const std::string out = c.operation == 0 ? Enc() : Out();
  if (c.input != nullptr) WriteBytes(in, c.input);
  if (out != in) WriteBytes(out, "previous output\r\n");
  const std::string before = ReadBytes(out);

  dlg_.OnOK();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], c.expected(in, out));
  EXPECT_EQ(ReadBytes(out), before);
  EXPECT_FALSE(dlg_.outputWritten());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SetupDialogFailureTest,
    ::testing::Values(
        FailureCase{"NoInputFile", 0, nullptr,
                    [](const std::string& in, const std::string&) {
                      return "ERROR: No such file or directory\nwhile attempting to open\n" + in;
                    }},
        FailureCase{"BlanksBeforeTheComment", 0, "  // Station\r\nNetworkEntry 1\r\n",
                    [](const std::string&, const std::string&) {
                      return std::string(kCommentRuleMessage);
                    }},
        FailureCase{"EmptyInput", 0, "",
                    [](const std::string&, const std::string&) {
                      return std::string(kCommentRuleMessage);
                    }},
        FailureCase{"DecryptOfAPlainFile", 1, "// Station\r\nStationName Harbour-3\r\n",
                    [](const std::string& in, const std::string&) {
                      quorvane::DecodeReport report;
                      report.status = quorvane::DecodeStatus::noBlock;
                      return DecodeErrorMessage(report, in);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// Encrypt replaces the encrypted file from the plain one, as the dialog's text says, except
// where the encrypted file holds for certain a change that the plain one lacks (an edit, a
// rekey or a pull since their last encrypt or decrypt, which the record of the pair shows):
// then it writes nothing and names the command that brings the plain file up to date.
// Without a record it replaces the file as it always did.
TEST_F(SetupDialogTest, EncryptKeepsAnEncryptedFileChangedSinceTheLastEncrypt) {
  ::setenv("XDG_STATE_HOME", tmp_.file("state").c_str(), 1);
  Init();
  WriteBytes(In(), kPlain);
  dlg_.OnOK();
  const std::string encrypted = ReadBytes(Enc());
  // What an edit of the encrypted file leaves: other entries, and no word to the pair.
  std::string edited = kDecrypted;
  edited.replace(edited.find("Pier-North"), 10, "Pier-South");
  ASSERT_TRUE(qvcore::EncryptInto(Enc(), Enc(), edited).written());
  const std::string changed = ReadBytes(Enc());

  dlg_.OnOK();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_NE(view_.messages[0].find(Enc() + "\nhas a change that\n" + In()), std::string::npos)
      << view_.messages[0];
  EXPECT_NE(view_.messages[0].find("quorvane-controlfile decrypt --output "
                                   "QuorvaneControlFile_In.txt"),
            std::string::npos)
      << view_.messages[0];
  EXPECT_EQ(ReadBytes(Enc()), changed);

  std::filesystem::remove_all(tmp_.file("state"));
  dlg_.OnOK();
  EXPECT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(ReadBytes(Enc()), encrypted);
  ::unsetenv("XDG_STATE_HOME");
}

TEST_F(SetupDialogTest, OutputThatCannotBeOpenedIsReportedWithItsPath) {
  Init();
  WriteBytes(In(), kPlain);
  std::filesystem::create_directory(Enc());  // a folder where the output file should go
  dlg_.OnOK();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_NE(view_.messages[0].find(Enc()), std::string::npos) << view_.messages[0];
  EXPECT_FALSE(dlg_.outputWritten());
}

#ifndef _WIN32
// A rewrite in place of the output that a run left half done: the disk fills up once the
// overwritten file is cut to its new size, and every write or cut of the file after that
// fails, so that its previous bytes cannot be put back and the journal stays.
ino_t output = 0;
bool diskFull = false;

bool IsOutput(int fd) {
  struct stat info {};
  return quorvane::sysio::SystemCalls().fstat(fd, &info) == 0 && info.st_ino == output;
}

int CutFillsTheDisk(int fd, off_t length) {
  if (!IsOutput(fd)) return quorvane::sysio::SystemCalls().ftruncate(fd, length);
  if (diskFull) {
    errno = ENOSPC;
    return -1;
  }
  diskFull = true;
  return quorvane::sysio::SystemCalls().ftruncate(fd, length);
}

ssize_t WriteFailsOnceFull(int fd, const void* data, std::size_t size) {
  if (!diskFull || !IsOutput(fd)) return quorvane::sysio::SystemCalls().write(fd, data, size);
  errno = ENOSPC;
  return -1;
}

// Leaves `path`, which has a second hard link so that it is rewritten in place, half
// rewritten. Returns its journal.
std::string LeaveHalfRewritten(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  output = info.st_ino;
  diskFull = false;
  quorvane::TextFileWriter writer;
  quorvane::FileError error;
  EXPECT_TRUE(writer.Open(path, error));
  writer.WriteString("new\n");
  quorvane::sysio::Active().ftruncate = CutFillsTheDisk;
  quorvane::sysio::Active().write = WriteFailsOnceFull;
  EXPECT_FALSE(writer.Commit(error));
  quorvane::sysio::Active() = quorvane::sysio::SystemCalls();
  EXPECT_FALSE(error.previousKept);
  return error.otherPath;
}

std::vector<quorvane::FileNotice> heardElsewhere;

void HearElsewhere(const quorvane::FileNotice& notice) { heardElsewhere.push_back(notice); }

// What the file layer does on its own while the command runs is shown, in the dialog's
// words, before the command goes on to write; the handler set before is set again after. A
// file that was written meanwhile is no cut of the rewrite: it and the journal are both kept,
// and the dialog says so and writes nothing.
TEST_F(SetupDialogTest, ShowsWhatTheFileLayerDidOnItsOwn) {
  const struct {
    const char* name;
    bool changedSince;  // the file was written meanwhile: its journal no longer matches it
    std::string (*expected)(const std::string& file, const std::string& journal);
  } cases[] = {
      {"put back", false,
       [](const std::string& file, const std::string& journal) {
         return "NOTE: a rewrite of\n" + file +
                "\nwas cut short and had left it half written.\nIts previous bytes are back, "
                "from\n" +
                journal;
       }},
      {"changed since", true,
       [](const std::string& file, const std::string& journal) {
         return "ERROR:\n" + file +
                "\nwas changed by another program after a rewrite of it was cut short. The "
                "file and the rewrite's journal\n" +
                journal +
                "\n(which holds its previous bytes) are both kept as they are. Nothing was "
                "written.";
       }},
  };
  Init();
  WriteBytes(In(), kPlain);
  ::setenv("XDG_STATE_HOME", tmp_.file("state").c_str(), 1);  // where the journal goes
  for (const auto& c : cases) {
    WriteBytes(Enc(), "previous output\r\n");
    std::filesystem::remove(tmp_.file("other.txt"));
    std::filesystem::create_hard_link(Enc(), tmp_.file("other.txt"));
    const std::string journal = LeaveHalfRewritten(Enc());
    ASSERT_TRUE(std::filesystem::exists(journal)) << c.name;
    if (c.changedSince) WriteBytes(Enc(), "written meanwhile\r\n");
    view_.messages.clear();
    heardElsewhere.clear();
    quorvane::SetFileNoticeHandler(HearElsewhere);

    dlg_.OnOK();
    EXPECT_EQ(quorvane::SetFileNoticeHandler(nullptr), &HearElsewhere) << c.name;
    EXPECT_TRUE(heardElsewhere.empty()) << c.name;
    ASSERT_EQ(view_.messages.size(), 1u) << c.name;
    EXPECT_EQ(view_.messages[0], c.expected(Enc(), journal));
    EXPECT_TRUE(c.changedSince || dlg_.outputWritten()) << c.name;
    EXPECT_EQ(std::filesystem::exists(journal), c.changedSince) << c.name;
    if (c.changedSince) {
      EXPECT_EQ(ReadBytes(Enc()), "written meanwhile\r\n") << "kept as it is";
      std::filesystem::remove(journal);
    }
    EXPECT_EQ(ReadBytes(tmp_.file("other.txt")), ReadBytes(Enc())) << "one file, " << c.name;
  }
  ::unsetenv("XDG_STATE_HOME");
}
#endif

TEST_F(SetupDialogTest, ToolTipNamesTheOutputOnlyAfterAWrite) {
  Init();
  EXPECT_EQ(dlg_.OnToolTipNeedText(IDOK), "");
  WriteBytes(In(), kPlain);
  dlg_.OnOK();
  EXPECT_EQ(dlg_.OnToolTipNeedText(IDOK), "Output file written:\n\n" + Enc());
  // The text follows the operation chosen now, and a later failure keeps the flag.
  ChooseDecrypt();
  WriteBytes(Enc(), "// Station\r\nno block\r\n");
  dlg_.OnOK();
  EXPECT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(dlg_.OnToolTipNeedText(IDOK), "Output file written:\n\n" + Out());
}

TEST_F(SetupDialogTest, ToolTipOfAnyOtherToolIsTheDateAndTime) {
  Init();
  for (const int tool : {0, IDCANCEL, IDC_EDIT_INPUTFILE}) {
    const std::time_t before = std::time(nullptr);
    const std::string text = dlg_.OnToolTipNeedText(tool);
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(text == FormatToolTipTime(before) || text == FormatToolTipTime(after)) << text;
  }
}

TEST_F(SetupDialogTest, LongWorkingFolderIsKeptWholeAndTheToolTipCutAt1999) {
  // A folder path of about 2,400 characters: far beyond 259, and its tip beyond 1999.
  std::filesystem::path deep = tmp_.path();
  for (int i = 0; i < 12; ++i) deep /= std::string(200, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  Init(deep.string());
  EXPECT_EQ(view_.texts[IDC_EDIT_INPUTFILE], deep.string() + "/QuorvaneControlFile_In.txt");
  WriteBytes(In(), kPlain);
  dlg_.OnOK();
  ASSERT_TRUE(view_.messages.empty()) << view_.messages[0];
  ASSERT_TRUE(std::filesystem::exists(Enc()));
  const std::string full = "Output file written:\n\n" + Enc();
  EXPECT_EQ(dlg_.OnToolTipNeedText(IDOK), full.substr(0, kMaxToolTipText));
}

TEST_F(SetupDialogTest, UnreadableWorkingFolderIsReportedAndRefusesTheCommand) {
  CQuorvaneControlFile_SetupDlg dlg(view_, [](std::string&, std::string& error) {
    error = "Permission denied";
    return false;
  });
  dlg.OnInitDialog();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], CurrentDirMessage("Permission denied"));
  EXPECT_EQ(view_.texts[IDC_EDIT_INPUTFILE], "");
  EXPECT_EQ(view_.texts[IDC_EDIT_OUTPUTFILE], "");
  dlg.OnOK();
  EXPECT_EQ(view_.messages.size(), 2u);
  EXPECT_FALSE(dlg.outputWritten());
}

TEST(ReadWorkingDirectoryTest, ReportsAFolderThatWasRemoved) {
  qvtest::TempDir tmp;
  const auto gone = tmp.path() / "gone";
  std::filesystem::create_directory(gone);
  const auto home = std::filesystem::current_path();
  std::filesystem::current_path(gone);
  std::filesystem::remove(gone);
  std::string dir, error;
  const bool read = ReadWorkingDirectory(dir, error);
  std::filesystem::current_path(home);
  EXPECT_FALSE(read);
  EXPECT_EQ(error, "No such file or directory");
}

TEST(FormatToolTipTimeTest, UsesTheCLocaleLayout) {
  const char* zone = getenv("TZ");
  const std::string saved = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatToolTipTime(0), "Thursday January 01 1970  00:00:00");
  EXPECT_EQ(FormatToolTipTime(1700000000), "Tuesday November 14 2023  22:13:20");
  zone ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
  tzset();
}

TEST(ApplicationNameTest, IsTheExecutablesBaseNameWithoutExtension) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/usr/bin/QuorvaneControlFile_Setup", "QuorvaneControlFile_Setup"},
      {"/opt/q/Renamed.exe", "Renamed"},
      {"Setup.v2.bin", "Setup.v2"},
      {"/home/op/.hidden", ".hidden"},
      {"/home/op.d/plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplicationName(c.path), c.name) << c.path;
}

TEST(DialogUnitsTest, ConvertAsTheTemplatesExpect) {
  // 52 letters 338 px wide average 6.5 px, which rounds up to 7.
  EXPECT_EQ(BaseUnitsFromMetrics(338, 16).x, 7);
  EXPECT_EQ(BaseUnitsFromMetrics(337, 16).x, 6);
  const struct {
    DluRect dlu;
    DialogBaseUnits base;
    PixelRect pixels;
  } cases[] = {
      {MainDialogTemplate().rect, {6, 13}, {0, 0, 557, 200}},  // 556.5 and 199.875 round
      {MainDialogTemplate().rect, {8, 15}, {0, 0, 742, 231}},
      {{330, 7, 34, 22}, {8, 15}, {660, 13, 68, 41}},
      {{44, 78, 320, 12}, {8, 15}, {88, 146, 640, 23}},  // 22.5 rounds away from zero
      {AboutDialogTemplate().rect, {6, 12}, {0, 0, 353, 83}},
  };
  for (const auto& c : cases) EXPECT_EQ(MapDialogRect(c.dlu, c.base), c.pixels);
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);
}

// The tool records as the platform's tooltip expects them.
class RecordingToolTip : public CToolTipCtrlEx {
 protected:
  ToolWindow ParentOf(ToolWindow window) const override {
    return static_cast<const char*>(window) - 1;
  }
  bool AddTool(const ToolInfo&) override { return true; }
};

TEST(ToolTipCtrlTest, FillsToolRecordsAndFindsTheToolUnderThePointer) {
  const char windows[4] = {};
  RecordingToolTip tip;
  ASSERT_TRUE(tip.AddWindowTool(&windows[1], LPSTR_TEXTCALLBACK));
  ASSERT_TRUE(tip.AddWindowTool(&windows[2], "tracked", true));
  ASSERT_TRUE(tip.AddRectTool(&windows[3], "corner", {0, 0, 10, 5}, 7));
  const auto& tools = tip.tools();
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0].uFlags, 0x0111u);
  EXPECT_EQ(tools[0].hwnd, &windows[0]);
  EXPECT_EQ(tools[0].uId, reinterpret_cast<std::uintptr_t>(&windows[1]));
  EXPECT_TRUE(tools[0].textCallback);
  EXPECT_EQ(tools[1].uFlags, 0x01A1u);
  EXPECT_EQ(tools[1].text, "tracked");
  EXPECT_EQ(tools[2].uFlags, 0x0010u);
  EXPECT_EQ(tools[2].hwnd, &windows[3]);
  EXPECT_EQ(tools[2].uId, 7u);

  EXPECT_EQ(tip.HitTest(&windows[1], 500, 500), &tools[0]);
  EXPECT_EQ(tip.HitTest(&windows[2], 1, 1), nullptr);  // tracking tools show when placed
  EXPECT_EQ(tip.HitTest(&windows[3], 9, 4), &tools[2]);
  EXPECT_EQ(tip.HitTest(&windows[3], 10, 4), nullptr);
}

}  // namespace
}  // namespace qvsetup

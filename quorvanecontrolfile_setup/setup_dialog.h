// The main dialog's logic, apart from any window toolkit: the working folder, the paths of
// the chosen operation, the write command with its focus rule, the output-written flag
// and the text of the button's tooltip. It talks to its window only through
// SetupDialogView, so tests drive it through a fake and every toolkit shares it.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace qvsetup {

// What the dialog's logic needs of its window.
class SetupDialogView {
 public:
  virtual ~SetupDialogView() = default;
  // Shows `text` in the control `id`.
  virtual void SetDlgItemText(int id, const std::string& text) = 0;
  // The id of the dialog's control that has the keyboard focus, or 0 when none has it.
  virtual int GetFocusedControl() const = 0;
  // Index of the selected radio button of the operation group (0 Encrypt, 1 Decrypt), -1
  // when none is selected.
  virtual int GetCheckedOperation() const = 0;
  // Selects the radio button of index `operation` in the operation group.
  virtual void CheckOperation(int operation) = 0;
  // Shows `text` in a modal message box and returns once the operator has closed it.
  virtual void MessageBox(const std::string& text) = 0;
};

// Reads the process's working directory into `dir`. Returns false with the system's
// reason in `error` when it cannot be read.
using CurrentDirReader = std::function<bool(std::string& dir, std::string& error)>;

// The working directory as the system gives it, whatever its length.
bool ReadWorkingDirectory(std::string& dir, std::string& error);

// The message shown when the working directory could not be read for `error`.
std::string CurrentDirMessage(std::string_view error);

// `when` in local time as "%A %B %d %Y  %H:%M:%S" in the C locale's names.
std::string FormatToolTipTime(std::time_t when);

// The base name of the executable `path` without its extension: the application's name
// and the caption of its message boxes.
std::string ApplicationName(std::string_view path);

// Longest tooltip text, in bytes; longer texts are cut there.
inline constexpr std::size_t kMaxToolTipText = 1999;

class CQuorvaneControlFile_SetupDlg {
 public:
  explicit CQuorvaneControlFile_SetupDlg(SetupDialogView& view,
                                         CurrentDirReader readDir = ReadWorkingDirectory);

  // Selects "Encrypt", reads the working directory once (reporting it when it cannot be
  // read), shows the paths and clears the flag. Returns true: the view then gives the
  // focus to "Write output file".
  bool OnInitDialog();

  // Set the paths of an operation and show them; the operation itself is read from the
  // radio buttons when the command runs.
  void OnBnClickedEncrypt();
  void OnBnClickedDecrypt();

  // The write command. Does nothing unless the focus is on "Write output file"; otherwise
  // runs the shared command, shows what the file layer did on its own meanwhile (a file
  // put back after a rewrite cut short), then the command's message, or sets the flag when
  // it wrote.
  void OnOK();

  // The text for a tip about to show for the tool whose window is the control
  // `toolControlId` (0 for a tool that is not a control window): for "Write output file"
  // the output path once written, else nothing; for any other tool the date and time.
  const std::string& OnToolTipNeedText(int toolControlId);

  const std::string& inputFile() const { return m_szInputFile; }
  const std::string& outputFile() const { return m_szOutputFile; }
  int operation() const { return m_nOperation; }
  bool outputWritten() const { return m_bOutputWritten; }

 private:
  void SetPaths(std::string_view inputName, std::string_view outputName);

  SetupDialogView& view_;
  CurrentDirReader readDir_;
  std::string m_szCurrentDir;
  std::string m_szInputFile;
  std::string m_szOutputFile;
  int m_nOperation = 0;
  std::string m_szToolTipText;
  bool m_bOutputWritten = false;
  bool m_bCurrentDirRead = false;
  std::string m_szCurrentDirError;
};

}  // namespace qvsetup

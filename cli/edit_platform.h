// What edit needs of the platform: the operator's editor, whether a person is at the
// keyboard, and exclusive use of the encrypted file for the whole session.
#pragma once

#include <cstdint>
#include <string>

#include "quorvane/textfile.h"

namespace qvcli {

// The editor when neither $VISUAL nor $EDITOR names one: vi (notepad on Windows).
const char* DefaultEditor();

// Runs `editor` on `file` through the shell, as `sh -c '<editor> "$@"' <editor> <file>`
// (cmd on Windows), and waits for it. Interrupt and quit keys go to the editor meanwhile.
// Returns its exit status, or -1 with `error` when it could not be run or did not exit.
int RunEditor(const std::string& editor, const std::string& file, std::string& error);

// True when standard input is a terminal, so that a question can be asked.
bool StandardInputIsTerminal();

// Exclusive use of a file, taken at once or refused, as the file layer takes it: another
// edit or write command is refused while the hold lasts. Released by Release or the
// destructor.
class FileHold {
 public:
  FileHold() = default;
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;
  ~FileHold() { Release(); }

  // Opens and holds `path`, and reads its text into `text` under the file layer's reading
  // rules and bounds. Returns false with fileExc filled (cause locked when another program
  // holds it, or a content error such as a zero byte).
  bool Take(const std::string& path, std::string& text, quorvane::FileError& fileExc);

  // Gives the file up, so that a write command may replace it.
  void Release();

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace qvcli

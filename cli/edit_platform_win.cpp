// edit's platform needs on Windows: cmd, _isatty, a handle shared with no one.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "cli/edit_platform.h"
#include "quorvane/textfile_internal_win.h"

namespace qvcli {

const char* DefaultEditor() { return "notepad"; }

int RunEditor(const std::string& editor, const std::string& file, std::string& error) {
  // cmd /c takes everything after it, outer quotes stripped, as the command line.
  const std::string command = "\"" + editor + " \"" + file + "\"\"";
  const int status = std::system(command.c_str());
  if (status < 0) error = "cannot run the editor " + editor;
  return status;
}

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

bool FileHold::Take(const std::string& path, std::string& text, quorvane::FileError& fileExc) {
  fileExc.fileName = path;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    fileExc.cause = held ? quorvane::FileErrorCause::locked : quorvane::FileErrorCause::open;
    fileExc.osError = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
                      : error == ERROR_ACCESS_DENIED                                 ? EACCES
                                                                                     : EIO;
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  // Read through the held handle with the file layer's rules and bounds, so that the text
  // is the one the hold protects and a device or an endless file is refused.
  if (!quorvane::detail::ReadOpenHandle(file, path, fileExc, text)) {
    Release();
    return false;
  }
  return true;
}

void FileHold::Release() {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace qvcli

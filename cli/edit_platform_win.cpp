// edit's platform needs on Windows: cmd and _isatty.
// A closed console or Ctrl+Break reaches the editor from the console itself.
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "cli/edit_platform.h"

namespace qvcli {

const char* DefaultEditor() { return "notepad"; }

EditorRun RunEditor(const std::string& editor, const std::string& file) {
  EditorRun run;
  // cmd /c takes everything after it, outer quotes stripped, as the command line.
  const std::string command = "\"" + editor + " \"" + file + "\"\"";
  run.status = std::system(command.c_str());
  if (run.status < 0) {
    run.status = -1;
    run.error = "cannot run the editor " + editor;
  }
  return run;
}

void EndBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

bool StandardStreamsAreTerminals() {
  return _isatty(_fileno(stdin)) != 0 && _isatty(_fileno(stdout)) != 0;
}

}  // namespace qvcli

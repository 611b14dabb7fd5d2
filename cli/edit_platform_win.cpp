// edit's platform needs on Windows: cmd and _isatty.
// A closed console or Ctrl+Break reaches the editor from the console itself. The command
// line reaches cmd in UTF-16: the file's path is UTF-8, the editor's name comes from the
// environment in the system's code page.
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "cli/edit_platform.h"
#include "quorvane/sysio_win.h"

namespace qvcli {

std::string DefaultEditor() { return "notepad"; }

const char* DefaultEditorNames() { return "notepad"; }

// Notepad keeps no file of its own, and cmd runs the default as it runs the operator's.
EditorRun RunEditor(const std::string& editor, bool, const std::string& file) {
  EditorRun run;
  // cmd /c takes everything after it, outer quotes stripped, as the command line.
  std::wstring program(static_cast<std::size_t>(::MultiByteToWideChar(
                           CP_ACP, 0, editor.data(), static_cast<int>(editor.size()), nullptr, 0)),
                       L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, editor.data(), static_cast<int>(editor.size()), program.data(),
                        static_cast<int>(program.size()));
  const std::wstring command = L"\"" + program + L" \"" + quorvane::sysio::Wide(file) + L"\"\"";
  run.status = ::_wsystem(command.c_str());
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

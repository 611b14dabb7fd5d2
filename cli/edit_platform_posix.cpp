// edit's platform needs on POSIX systems: the default editor found on PATH, /bin/sh for the
// operator's, signals passed on to the editor, isatty.
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "cli/edit_platform.h"
#include "quorvane/tempfile.h"

extern char** environ;

namespace qvcli {

namespace {

// Waits for `child` to end without reaping it, so that its process id cannot be given to
// another process while an ending signal may still be passed on to it.
void WaitUntilEnded(pid_t child) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
}

// True when `editor` is one simple command, a program with its arguments, which the shell
// may replace itself with: the editor is then this process's own child, and a signal passed
// on reaches it rather than a shell that would end and leave it running. Anything more
// (several commands, redirections, variables, assignments, reserved words) is left to the
// shell as it stands.
bool IsSimpleCommand(std::string_view editor) {
  if (editor.find_first_of(";&|<>()$`\\\n{}!*?[~#") != std::string_view::npos) return false;
  const auto start = editor.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  const std::string_view first = editor.substr(start, editor.find_first_of(" \t", start) - start);
  for (const std::string_view reserved : {"if", "while", "until", "for", "case", "exec"}) {
    if (first == reserved) return false;
  }
  return first.find('=') == std::string_view::npos;
}

// Where `name` is found as a program, as the shell finds it: itself when it holds a slash,
// else the first file of that name in PATH's folders that may be run; empty when none is.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    start = end + 1;
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// The editors known to keep files of their own beside the one they edit, or in the home.
enum class EditorKind { other, vim, neovim };

// Which editor the program `path` is, by the name of the file its links lead to: `vi` and
// `editor` are links to the one the system chose (vim.basic, vim.tiny, nvi, busybox...).
EditorKind KindOf(const std::string& path) {
  char resolved[PATH_MAX];
  if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr) return EditorKind::other;
  const std::string_view whole(resolved);
  const std::string_view name = whole.substr(whole.find_last_of('/') + 1);
  if (name == "nvim") return EditorKind::neovim;
  if (name == "vim" || name.starts_with("vim.") || name == "vimx") return EditorKind::vim;
  return EditorKind::other;
}

// What makes `kind` keep nothing for the file it edits: no viminfo or shada (-i NONE), no
// swap file (-n), and, once the user's own settings are read (-c), none of these nor a
// backup or undo file. Each vim setting on its own, as a small vim lacks some of them.
std::vector<std::string> KeepNothing(EditorKind kind) {
  switch (kind) {
    case EditorKind::vim:
      return {"-i",
              "NONE",
              "-n",
              "-c",
              "silent! set viminfo=",
              "-c",
              "silent! set noswapfile",
              "-c",
              "silent! set nobackup nowritebackup",
              "-c",
              "silent! set noundofile"};
    case EditorKind::neovim:
      return {"-i", "NONE", "-n", "-c", "set shada= noswapfile nobackup nowritebackup noundofile"};
    case EditorKind::other:
      break;
  }
  return {};
}

// `editor`, a simple command, with `arguments` after its program, each quoted for the shell.
std::string WithArguments(const std::string& editor, const std::vector<std::string>& arguments) {
  const auto start = editor.find_first_not_of(" \t");
  const auto end = std::min(editor.find_first_of(" \t", start), editor.size());
  std::string command = editor.substr(0, end);
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  return command + editor.substr(end);
}

}  // namespace

std::string DefaultEditor() {
  // sensible-editor's order, after $VISUAL and $EDITOR.
  for (const char* name : {"editor", "nano", "nano-tiny", "vi"}) {
    if (std::string path = FindProgram(name); !path.empty()) return path;
  }
  return {};
}

const char* DefaultEditorNames() { return "editor, nano, nano-tiny and vi"; }

EditorRun RunEditor(const std::string& editor, bool program, const std::string& file) {
  EditorRun run;
  std::vector<std::string> arguments;
  if (program) {
    arguments = KeepNothing(KindOf(editor));
    arguments.insert(arguments.begin(), editor);
    arguments.push_back(file);
  } else {
    std::string script = editor;
    if (IsSimpleCommand(editor)) {
      const auto start = editor.find_first_not_of(" \t");
      const std::string name = editor.substr(start, editor.find_first_of(" \t", start) - start);
      script = "exec " + WithArguments(editor, KeepNothing(KindOf(FindProgram(name))));
    }
    arguments = {"sh", "-c", script + " \"$@\"", editor, file};
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // As a shell does for a foreground job: Ctrl+C and Ctrl+\ belong to the editor, which
  // handles them itself, and must not end this process and remove the file it edits. A
  // request to end goes to the editor first, so that no editor is left holding the text
  // once it is removed.
  quorvane::EndingSignalsPassedOn passedOn;
  // The editor itself gets the default dispositions and none of the ending signals blocked,
  // which this process blocks in every thread for the one that takes them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, signal);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigdelset(&mask, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  const std::string started = program ? editor : "/bin/sh";
  const int spawned =
      posix_spawn(&child, started.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    run.error = "cannot run " + started + ": " + quorvane::SystemErrorText(spawned);
    run.notStarted = true;
  } else {
    passedOn.SetChild(child);
    WaitUntilEnded(child);
    passedOn.SetChild(0);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
      run.status = WEXITSTATUS(status);
      // The shell's word for a command it could not find (127) or run (126).
      run.notStarted = !program && (run.status == 127 || run.status == 126);
    } else {
      run.error = "the editor was ended by signal " + std::to_string(WTERMSIG(status));
    }
  }
  run.endingSignal = passedOn.signal();
  return run;
}

void EndBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool StandardStreamsAreTerminals() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

}  // namespace qvcli

// edit's platform needs on POSIX systems: /bin/sh, signals passed on to the editor, isatty.
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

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

}  // namespace

const char* DefaultEditor() { return "vi"; }

EditorRun RunEditor(const std::string& editor, const std::string& file) {
  EditorRun run;
  const std::string script = (IsSimpleCommand(editor) ? "exec " : "") + editor + " \"$@\"";
  const char* argv[] = {"sh", "-c", script.c_str(), editor.c_str(), file.c_str(), nullptr};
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
  const int spawned =
      posix_spawn(&child, "/bin/sh", nullptr, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    run.error = "cannot run /bin/sh: " + quorvane::SystemErrorText(spawned);
  } else {
    passedOn.SetChild(child);
    WaitUntilEnded(child);
    passedOn.SetChild(0);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
      run.status = WEXITSTATUS(status);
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

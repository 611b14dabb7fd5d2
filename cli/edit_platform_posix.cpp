// edit's platform needs on POSIX systems: /bin/sh, isatty, flock.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "cli/edit_platform.h"
#include "quorvane/textfile_internal_posix.h"

extern char** environ;

namespace qvcli {

const char* DefaultEditor() { return "vi"; }

int RunEditor(const std::string& editor, const std::string& file, std::string& error) {
  const std::string script = editor + " \"$@\"";
  const char* argv[] = {"sh", "-c", script.c_str(), editor.c_str(), file.c_str(), nullptr};
  // As a shell does for a foreground job: Ctrl+C and Ctrl+\ belong to the editor, which
  // handles them itself, and must not end this process and remove the file it edits.
  struct sigaction ignore {
  }, previousInt{}, previousQuit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &previousInt);
  sigaction(SIGQUIT, &ignore, &previousQuit);
  // The editor itself gets the default dispositions back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  int status = 0;
  int spawned =
      posix_spawn(&child, "/bin/sh", nullptr, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  int result = -1;
  if (spawned != 0) {
    error = "cannot run /bin/sh: " + quorvane::SystemErrorText(spawned);
  } else {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
      result = WEXITSTATUS(status);
    } else {
      error = "the editor was ended by signal " + std::to_string(WTERMSIG(status));
    }
  }
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGQUIT, &previousQuit, nullptr);
  return result;
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool FileHold::Take(const std::string& path, std::string& text, quorvane::FileError& fileExc) {
  fileExc.fileName = path;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fileExc.cause = quorvane::FileErrorCause::open;
    fileExc.osError = errno;
    return false;
  }
  handle_ = fd;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    fileExc.cause =
        errno == EWOULDBLOCK ? quorvane::FileErrorCause::locked : quorvane::FileErrorCause::open;
    fileExc.osError = errno;
    Release();
    return false;
  }
  // Read through the held descriptor with the file layer's rules and bounds, so that the
  // text is the one the hold protects and a device or an endless file is refused.
  if (!quorvane::detail::ReadOpenFile(fd, 0, path, fileExc, text)) {
    Release();
    return false;
  }
  return true;
}

void FileHold::Release() {
  if (handle_ < 0) return;
  close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace qvcli

/*
 * Starts a child with the limits, folder, streams and identity a test asks for, and reports how it
 * ended. StartProcess forks and points streams 0 to 2 at /dev/null, then PrepareChild replaces
 * those the options name. If PrepareChild or the exec fails, the child exits with 127, which the
 * caller sees only through WaitForEnd. HoldsFileIn inspects a running process through /proc.
 */
#include "process_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace qvtest {

namespace {

bool Redirect(const std::string& path, int fd, int flags) {
  // Close-on-exec covers only this descriptor; the copy dup2 makes at `fd` survives the exec.
  const int opened = ::open(path.c_str(), flags | O_CLOEXEC);
  if (opened < 0) return false;
  const bool moved = ::dup2(opened, fd) == fd;
  ::close(opened);
  return moved;
}

bool Limit(int resource, long long bytes) {
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  return ::setrlimit(resource, &limit) == 0;
}

}  // namespace

bool PrepareChild(const ProcessOptions& options) {
  // A signal that dumps core must not leave a core file in the folder under test.
  if (!Limit(RLIMIT_CORE, 0)) return false;
  // Comes before the redirections, so relative stream paths start from this folder.
  if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) return false;
  // With SIGXFSZ ignored, which exec preserves, a write past the limit fails with EFBIG instead of
  // killing the program.
  if (options.fileSizeLimit >= 0) {
    ::signal(SIGXFSZ, options.fileSizeSignalDefault ? SIG_DFL : SIG_IGN);
    if (!Limit(RLIMIT_FSIZE, options.fileSizeLimit)) return false;
  }
  if (options.memoryLimit >= 0 && !Limit(RLIMIT_AS, options.memoryLimit)) return false;
  // A folder opens read-only, so standard input can be one.
  if (!options.inputFile.empty() && !Redirect(options.inputFile, 0, O_RDONLY)) return false;
  if (!options.outputFile.empty() && !Redirect(options.outputFile, 1, O_WRONLY)) return false;
  // Once both pipe ends are closed, only stream 1 still writes to it and nobody reads, so output
  // meets a broken pipe.
  if (options.outputReaderGone) {
    int pipe[2];
    if (::pipe(pipe) != 0 || ::dup2(pipe[1], 1) != 1) return false;
    ::close(pipe[0]);
    ::close(pipe[1]);
  }
  // Groups go before the user: after setuid gives up root, setgroups and setgid would be refused.
  if (options.group >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(options.group) != 0)) {
    return false;
  }
  if (options.user >= 0 && ::setuid(options.user) != 0) return false;
  if (options.closeInput) ::close(0);
  if (options.closeOutput) ::close(1);
  if (options.closeError) ::close(2);
  return true;
}

pid_t StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    Redirect("/dev/null", 0, O_RDONLY);
    Redirect("/dev/null", 1, O_WRONLY);
    Redirect("/dev/null", 2, O_WRONLY);
    if (!PrepareChild(options)) ::_exit(127);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

ProcessEnd WaitForEnd(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid");
  }
  ProcessEnd end;
  if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

bool HoldsFileIn(pid_t pid, const std::string& folder, const std::string& except) {
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    const auto target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error) continue;
    // The added slash keeps folder /tmp/a from matching /tmp/ab/x.
    if (target.starts_with(folder + "/") && target != except) return true;
  }
  return false;
}

}  // namespace qvtest

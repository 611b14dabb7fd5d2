// Runs part of a test in a forked child, so that what it changes of the process (its user,
// its mount namespace, the fault table) ends with it, and brings back what it found.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

namespace qvtest {

// Runs `work` in a child process and puts what it returned in `result`: a plain struct,
// which the child sends through a pipe. Returns false when the child ended without sending
// it (a crash, or a failed fork).
template <typename Result, typename Work>
bool RunForked(Work work, Result& result) {
  static_assert(std::is_trivially_copyable_v<Result>);
  int ends[2];
  if (::pipe(ends) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  if (pid == 0) {
    ::close(ends[0]);
    const Result found = work();
    const bool sent = ::write(ends[1], &found, sizeof found) == static_cast<ssize_t>(sizeof found);
    ::_exit(sent ? 0 : 1);
  }
  ::close(ends[1]);
  Result got{};
  std::size_t have = 0;
  while (have < sizeof got) {
    const ssize_t n = ::read(ends[0], reinterpret_cast<char*>(&got) + have, sizeof got - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (have != sizeof got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  result = got;
  return true;
}

}  // namespace qvtest

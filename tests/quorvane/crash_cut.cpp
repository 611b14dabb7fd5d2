// The cutting fault table and the child runs of the crash simulator (see crash_cut.h).
#include "crash_cut.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include "quorvane/sysio.h"

#ifdef __SANITIZE_ADDRESS__
// The sanitizer run-time's own (its allocator interface, which GCC ships no header of).
extern "C" void __sanitizer_purge_allocator();
#endif

namespace qvcrash {

namespace {

namespace sysio = quorvane::sysio;

// The state of the one child run of this process.
long calls = 0;
Cut plan;
Fault fault;
ino_t file = 0;
bool recording = false;
std::vector<Call> log;

const sysio::Calls& Real() { return sysio::SystemCalls(); }

Target TargetOf(int fd) {
  struct stat info {};
  if (Real().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return Target::other;
  if (info.st_ino == file) return Target::file;
  char link[4096] = {};
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(self.c_str(), link, sizeof link - 1);
  const std::string_view name(link, length > 0 ? static_cast<std::size_t>(length) : 0);
  return name.find(".journal") != std::string_view::npos ? Target::journal : Target::temporary;
}

// Counts one call; ends the run when it is the one to end at. Returns true when the call
// is a write to let through in part: the caller writes plan.within bytes and ends.
bool Step(char kind, int fd, std::int64_t size) {
  const long index = calls++;
  if (recording) {
    Call call{kind, Target::other, 0, size};
    if (kind != 'o' && fd >= 0) {
      call.target = TargetOf(fd);
      if (kind == 'w') call.position = Real().lseek(fd, 0, SEEK_CUR);
    }
    log.push_back(call);
  }
  if (index != plan.at) return false;
  if (plan.signal != 0) {
    ::raise(plan.signal);
    return false;
  }
  if (kind == 'w' && plan.within > 0) return true;
  ::_exit(kCutStatus);
}

// Every entry but the ones below: counted, then the real call.
template <auto Member>
struct Counted;
// (A read call is a member of the read calls' part of the table.)
template <typename Table, typename R, typename... A, R (*Table::*Member)(A...)>
struct Counted<Member> {
  static R Call(A... args) {
    Step('o', -1, 0);
    return (Real().*Member)(args...);
  }
};

ssize_t Write(int fd, const void* data, std::size_t size) {
  if (Step('w', fd, static_cast<std::int64_t>(size))) {
    const std::size_t part = std::min(size, static_cast<std::size_t>(plan.within));
    Real().write(fd, data, part);
    ::_exit(kCutStatus);
  }
  if (fault.failFirstFileWrite && TargetOf(fd) == Target::file) {
    fault.failFirstFileWrite = false;
    errno = ENOSPC;
    return -1;
  }
  return Real().write(fd, data, size);
}

// Counted, not made: what a process wrote outlives its end whether or not it was flushed,
// and flushes would make each run slow. What a flush is for shows in the power-cut model.
int Fsync(int fd) {
  Step('s', fd, 0);
  return 0;
}

int Ftruncate(int fd, off_t length) {
  Step('t', fd, length);
  return Real().ftruncate(fd, length);
}

void Install() {
  sysio::Calls& t = sysio::Active();
  t.open = Counted<&sysio::Calls::open>::Call;
  t.read = Counted<&sysio::Calls::read>::Call;
  t.write = Write;
  t.fsync = Fsync;
  t.close = Counted<&sysio::Calls::close>::Call;
  t.flock = Counted<&sysio::Calls::flock>::Call;
  t.fstat = Counted<&sysio::Calls::fstat>::Call;
  t.fchmod = Counted<&sysio::Calls::fchmod>::Call;
  t.unlink = Counted<&sysio::Calls::unlink>::Call;
  t.lstat = Counted<&sysio::Calls::lstat>::Call;
  t.fchown = Counted<&sysio::Calls::fchown>::Call;
  t.ftruncate = Ftruncate;
  t.lseek = Counted<&sysio::Calls::lseek>::Call;
  t.linkat = Counted<&sysio::Calls::linkat>::Call;
  t.openat = Counted<&sysio::Calls::openat>::Call;
  t.unlinkat = Counted<&sysio::Calls::unlinkat>::Call;
  t.renameat = Counted<&sysio::Calls::renameat>::Call;
  t.stat = Counted<&sysio::Calls::stat>::Call;
  t.fstatat = Counted<&sysio::Calls::fstatat>::Call;
  t.mkdir = Counted<&sysio::Calls::mkdir>::Call;
  t.mkdirat = Counted<&sysio::Calls::mkdirat>::Call;
  t.readlink = Counted<&sysio::Calls::readlink>::Call;
  t.statx = Counted<&sysio::Calls::statx>::Call;
  t.getversion = Counted<&sysio::Calls::getversion>::Call;
  t.fsetxattr = Counted<&sysio::Calls::fsetxattr>::Call;
  t.fgetxattr = Counted<&sysio::Calls::fgetxattr>::Call;
  t.fremovexattr = Counted<&sysio::Calls::fremovexattr>::Call;
  t.flistxattr = Counted<&sysio::Calls::flistxattr>::Call;
}

bool ReadAll(int fd, std::string& bytes) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got < 0 && errno != EINTR) return false;
    if (got > 0) bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace

End RunCut(const std::function<bool()>& work, ino_t fileInode, const Cut& cut, const Fault& with,
           int user, bool record) {
  int pipe[2];
  if (::pipe(pipe) != 0) return {};
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer keeps the memory this process freed (up to 256 MB) to catch a use
  // after it is freed, and a fork copies and then tears down all of it: with thousands of
  // runs, the kernel's work was most of the simulator's time. What this test freed since
  // the last run is let go before each; the child starts with the whole quarantine for the
  // code it runs.
  __sanitizer_purge_allocator();
#endif
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    // A signal that dumps core must leave no core file, and take no time to write one.
    const struct rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (user >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) {
      ::_exit(127);
    }
    calls = 0;
    plan = cut;
    fault = with;
    file = fileInode;
    recording = record;
    Install();
    const bool done = work();
    sysio::Active() = sysio::SystemCalls();
    const auto bytes = log.size() * sizeof(Call);
    for (std::size_t put = 0; put < bytes;) {
      const ssize_t n =
          ::write(pipe[1], reinterpret_cast<const char*>(log.data()) + put, bytes - put);
      if (n <= 0) break;
      put += static_cast<std::size_t>(n);
    }
    ::_exit(done ? 0 : 1);
  }
  ::close(pipe[1]);
  std::string bytes;
  ReadAll(pipe[0], bytes);
  ::close(pipe[0]);
  End end;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  end.cut = end.status == kCutStatus;
  end.calls.resize(bytes.size() / sizeof(Call));
  // A run that made no call sent nothing, and an empty vector's data may be null.
  if (!end.calls.empty()) {
    std::memcpy(end.calls.data(), bytes.data(), end.calls.size() * sizeof(Call));
  }
  return end;
}

std::vector<std::int64_t> CutsWithin(const Call& call, std::int64_t oldSize, std::int64_t newSize,
                                     bool everyPage) {
  if (call.kind != 'w' || call.target == Target::other) return {};
  const std::int64_t start = call.position, end = call.position + call.size;
  std::set<std::int64_t> offsets = {start + 1, 4096, end - 1};
  if (call.target == Target::file) {
    offsets = {start + 1, 4096, oldSize - 1, oldSize, oldSize + 1, newSize - 1};
  }
  if (everyPage) {
    for (std::int64_t page = (start / 4096 + 1) * 4096; page < end; page += 4096) {
      offsets.insert(page);
    }
  }
  std::vector<std::int64_t> within;
  for (const std::int64_t offset : offsets) {
    if (offset > start && offset < end) within.push_back(offset - start);
  }
  return within;
}

std::string Text(char letter, std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "NetworkEntry " + std::to_string(i) + " " + std::string(40, letter) + "\r\n";
  }
  text.resize(size - 2);
  return text + "\r\n";
}

}  // namespace qvcrash

// POSIX side of the use of a file: an advisory lock (flock) on the open file, shared by
// readers and exclusive for a writer, taken at once or within the process's lock wait, and,
// when it cannot be had, the process that holds it as /proc/locks tells.
//
// A waiting writer declares itself with a second lock, an open-file-description lock on one
// byte far past any control file's end, which readers look at before they take theirs:
// flock grants a shared lock whenever no exclusive one is held, so readers that overlap
// (two monitoring loops of verify) would otherwise keep a writer out for ever. The two kinds
// of lock do not interact on Linux, and nothing else takes record locks on these files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "quorvane/sysio.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_posix.h"

namespace quorvane::detail {

namespace {

using Clock = std::chrono::steady_clock;

// The byte that a waiting writer locks: beyond the largest file this format allows, so that
// no lock on the file's own bytes (another program's) ever meets it.
constexpr off_t kWaitingWriterByte = off_t{1} << 62;

// The most characters of a holder's command line that a message repeats.
constexpr std::size_t kMaxCommand = 120;

struct flock WaitingWriterRange(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = kWaitingWriterByte;
  range.l_len = 1;
  return range;
}

#ifdef F_OFD_SETLK
// Declares that a writer waits for `fd`. Returns true when the declaration is this one's
// (another writer may have made it already, which serves as well).
bool DeclareWaitingWriter(int fd) {
  struct flock range = WaitingWriterRange(F_WRLCK);
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

void WithdrawWaitingWriter(int fd) {
  struct flock range = WaitingWriterRange(F_UNLCK);
  ::fcntl(fd, F_OFD_SETLK, &range);
}

// True when another open of the file declared a waiting writer.
bool WriterWaits(int fd) {
  struct flock range = WaitingWriterRange(F_RDLCK);
  return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}
#else
// Without open-file-description locks a writer waits as readers do, first come first served.
bool DeclareWaitingWriter(int) { return false; }
void WithdrawWaitingWriter(int) {}
bool WriterWaits(int) { return false; }
#endif

// The start of a file of /proc, up to `most` bytes; empty when it cannot be read (the
// process it tells of may end at any moment, and the read then fails with ESRCH).
std::string ReadProcFile(const std::string& path, std::size_t most) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char chunk[4096];
  while (bytes.size() < most) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return bytes;
}

// The command line of process `pid`, its arguments joined by blanks, or its name.
std::string CommandOf(long pid) {
  const std::string folder = "/proc/" + std::to_string(pid);
  std::string command = ReadProcFile(folder + "/cmdline", 4096);
  while (!command.empty() && command.back() == '\0') command.pop_back();
  if (command.empty()) {
    command = ReadProcFile(folder + "/comm", 64);
    while (!command.empty() && command.back() == '\n') command.pop_back();
  }
  std::replace_if(
      command.begin(), command.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
  if (command.size() > kMaxCommand) command = command.substr(0, kMaxCommand - 3) + "...";
  return command;
}

// Fills the holder of `fd`'s file into fileExc from /proc/locks: the first process that
// holds a flock on it in a way that excludes a lock of `operation`, other than this one.
// Where the system does not tell (no /proc, a holder in another pid namespace), nothing.
void NameHolder(int fd, int operation, FileError& fileExc) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  std::istringstream locks(ReadProcFile("/proc/locks", std::size_t{1} << 20));
  const long self = static_cast<long>(::getpid());
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    long pid = 0;
    fields >> number >> kind;
    if (kind == "->") continue;  // a lock that is waited for, not held
    fields >> mode >> access >> pid >> device;
    if (!fields || kind != "FLOCK" || pid <= 0 || pid == self) continue;
    if (operation == LOCK_SH && access != "WRITE") continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (major != ::major(info.st_dev) || minor != ::minor(info.st_dev) ||
        inode != static_cast<unsigned long long>(info.st_ino)) {
      continue;
    }
    fileExc.holderProcess = pid;
    fileExc.holderCommand = CommandOf(pid);
    return;
  }
}

// Takes the lock `operation` (LOCK_SH or LOCK_EX) on `fd`, waiting up to the process's lock
// wait. Returns 0, EWOULDBLOCK when it is still held by then, or the errno of the failure.
int TakeLock(int fd, int operation) {
  const auto deadline = Clock::now() + LockWait();
  bool declared = false;
  auto pause = std::chrono::milliseconds(2);
  int error = 0;
  for (;;) {
    if (operation == LOCK_SH && WriterWaits(fd)) {
      error = EWOULDBLOCK;
    } else if (sysio::Active().flock(fd, operation | LOCK_NB) == 0) {
      error = 0;
      break;
    } else if ((error = errno) != EWOULDBLOCK && error != EINTR) {
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline) break;
    if (operation == LOCK_EX && !declared) declared = DeclareWaitingWriter(fd);
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
  if (declared) WithdrawWaitingWriter(fd);
  return error;
}

bool Lock(int fd, int operation, FileError& fileExc, const std::string& name) {
  const int error = TakeLock(fd, operation);
  if (error == 0) return true;
  if (error != EWOULDBLOCK && error != EINTR) {
    return Fail(fileExc, FileErrorCause::open, error, name);
  }
  Fail(fileExc, FileErrorCause::locked, EWOULDBLOCK, name);
  NameHolder(fd, operation, fileExc);
  return false;
}

}  // namespace

bool LockExclusive(int fd, FileError& fileExc, const std::string& name) {
  return Lock(fd, LOCK_EX, fileExc, name);
}

bool LockShared(int fd, FileError& fileExc, const std::string& name) {
  return Lock(fd, LOCK_SH, fileExc, name);
}

}  // namespace quorvane::detail

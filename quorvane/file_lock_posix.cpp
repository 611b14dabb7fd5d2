// POSIX side of the use of a file: an advisory lock (flock) on the open file, shared by
// readers and exclusive for a writer, taken at once or within the process's lock wait, and,
// when it cannot be had, the process that holds it as /proc/locks tells.
//
// A waiting writer declares itself with a second lock, an open-file-description lock on one
// byte far past any control file's end (the byte of its process number), which readers look
// at before they take theirs: flock grants a shared lock whenever no exclusive one is held,
// so readers that overlap (two monitoring loops of verify) would otherwise keep a writer out
// for ever. The two kinds of lock do not interact on Linux, and nothing else takes record
// locks on these files. A writer that is stopped (job control, a debugger) waits for
// nothing, and readers do not give way to it.
#include <dirent.h>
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
#include <vector>

#include "quorvane/sysio.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_posix.h"

namespace quorvane::detail {

namespace {

using Clock = std::chrono::steady_clock;

// The first byte that waiting writers lock: beyond the largest file this format allows, so
// that no lock on the file's own bytes (another program's) ever meets theirs. Each locks the
// byte this far past it by its process number, for the readers to know who waits.
constexpr off_t kWaitingWriterByte = off_t{1} << 62;

// How many bytes from there process numbers take: Linux's highest pid_max.
constexpr off_t kProcessNumbers = off_t{1} << 22;

// The most waiting writers a reader looks at, and the most open files of a process it reads
// to be sure that one of them is the writer.
constexpr std::size_t kMostWaitingWriters = 16;
constexpr std::size_t kMostOpenFiles = 1024;

// The most characters of a holder's command line that a message repeats.
constexpr std::size_t kMaxCommand = 120;

struct flock WaitingWriterRange(short type, off_t start, off_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return range;
}

// The byte that this process declares on.
off_t OwnWaitingWriterByte() {
  const off_t pid = ::getpid();
  return kWaitingWriterByte + (pid < kProcessNumbers ? pid : 0);
}

#ifdef F_OFD_SETLK
// Declares that a writer waits for `fd`. Returns true when the declaration is made.
bool DeclareWaitingWriter(int fd) {
  struct flock range = WaitingWriterRange(F_WRLCK, OwnWaitingWriterByte(), 1);
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

void WithdrawWaitingWriter(int fd) {
  struct flock range = WaitingWriterRange(F_UNLCK, OwnWaitingWriterByte(), 1);
  ::fcntl(fd, F_OFD_SETLK, &range);
}

// Adds the bytes in [from, to) that other opens of `fd`'s file declare a waiting writer on
// to `bytes` (a lock of more than one byte, not a writer's, as its first), up to
// kMostWaitingWriters.
void FindDeclarations(int fd, off_t from, off_t to, std::vector<off_t>& bytes) {
  if (from >= to || bytes.size() >= kMostWaitingWriters) return;
  struct flock range = WaitingWriterRange(F_RDLCK, from, to - from);
  if (::fcntl(fd, F_OFD_GETLK, &range) != 0 || range.l_type == F_UNLCK) return;
  const off_t start = std::max(range.l_start, from);
  const off_t end = range.l_len == 0 ? to : std::min(range.l_start + range.l_len, to);
  bytes.push_back(start);
  FindDeclarations(fd, from, start, bytes);
  FindDeclarations(fd, end, to, bytes);
}
#else
// Without open-file-description locks a writer waits as readers do, first come first served.
bool DeclareWaitingWriter(int) { return false; }
void WithdrawWaitingWriter(int) {}
void FindDeclarations(int, off_t, off_t, std::vector<off_t>&) {}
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

// True when `device` ("fe:00:10952892", as /proc tells a lock's file) is the file `info`.
bool IsFile(const std::string& device, const struct stat& info) {
  unsigned major = 0, minor = 0;
  unsigned long long inode = 0;
  return std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 &&
         major == ::major(info.st_dev) && minor == ::minor(info.st_dev) &&
         inode == static_cast<unsigned long long>(info.st_ino);
}

// False when the open files of process `pid` (/proc/PID/fdinfo, where this process may read
// them) hold no record lock on `byte` of the file `info`: the writer that declared it is then
// another process of that number, in another pid namespace.
bool MayDeclare(long pid, const struct stat& info, off_t byte) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fdinfo";
  DIR* files = ::opendir(folder.c_str());
  if (files == nullptr) return errno == EACCES;
  bool found = false;
  std::size_t seen = 0;
  while (const dirent* entry = ::readdir(files)) {
    if (entry->d_name[0] == '.') continue;
    if (++seen > kMostOpenFiles) break;
    std::istringstream lines(ReadProcFile(folder + "/" + entry->d_name, 4096));
    for (std::string line; !found && std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string label, number, kind, mode, access, owner, device;
      long long start = -1;
      fields >> label >> number >> kind >> mode >> access >> owner >> device >> start;
      found = label == "lock:" && kind == "OFDLCK" && access == "WRITE" && start == byte &&
              IsFile(device, info);
    }
    if (found) break;
  }
  ::closedir(files);
  return found;
}

// True when process `pid` is stopped (by a signal or a debugger), as /proc/PID/stat tells.
bool IsStopped(long pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat", 1024);
  const auto name = stat.rfind(')');  // the name, in parentheses, may hold anything
  if (name == std::string::npos || name + 2 >= stat.size()) return false;
  const char state = stat[name + 2];
  return state == 'T' || state == 't';
}

// The waiting writer that a reader of `fd` gives way to: true when another open declares
// one whose process is not seen to be stopped, with `pid` set to that process, or to 0 where
// the system does not tell.
bool RunningWriterWaits(int fd, long& pid) {
  std::vector<off_t> bytes;
  FindDeclarations(fd, kWaitingWriterByte, kWaitingWriterByte + kProcessNumbers, bytes);
  if (bytes.empty()) return false;
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  for (const off_t byte : bytes) {
    const long declared = static_cast<long>(byte - kWaitingWriterByte);
    if (declared <= 0 || !known || !MayDeclare(declared, info, byte)) {
      pid = 0;
      return true;
    }
    if (!IsStopped(declared)) {
      pid = declared;
      return true;
    }
  }
  return false;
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
    if (!IsFile(device, info)) continue;
    fileExc.holderProcess = pid;
    fileExc.holderCommand = CommandOf(pid);
    return;
  }
}

// Takes the lock `operation` (LOCK_SH or LOCK_EX) on `fd`, waiting up to the process's lock
// wait. Returns 0, EWOULDBLOCK when it is still held by then, or the errno of the failure;
// `waiter` is the waiting writer that a reader gave way to last (-1 for none, 0 for one the
// system does not name).
int TakeLock(int fd, int operation, long& waiter) {
  const auto deadline = Clock::now() + LockWait();
  bool declared = false;
  auto pause = std::chrono::milliseconds(2);
  int error = 0;
  for (;;) {
    long writer = 0;
    waiter = -1;
    if (operation == LOCK_SH && RunningWriterWaits(fd, writer)) {
      waiter = writer;
      error = EWOULDBLOCK;
    } else if (sysio::ActiveReads().flock(fd, operation | LOCK_NB) == 0) {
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
  long waiter = -1;
  const int error = TakeLock(fd, operation, waiter);
  if (error == 0) return true;
  if (error != EWOULDBLOCK && error != EINTR) {
    return Fail(fileExc, FileErrorCause::open, error, name);
  }
  Fail(fileExc, FileErrorCause::locked, EWOULDBLOCK, name);
  if (waiter < 0) {
    NameHolder(fd, operation, fileExc);
  } else {
    fileExc.holderWaits = true;
    if (waiter > 0) {
      fileExc.holderProcess = waiter;
      fileExc.holderCommand = CommandOf(waiter);
    }
  }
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

// POSIX side of the temporary-file module. The table of registered entries is fixed, so that
// the signal handler and the exit hook need no memory of their own and make only
// async-signal-safe calls; each row names its entry relative to a folder descriptor that the
// row owns, so neither a change of working folder nor a renamed parent misleads them. A
// lock is flock(2): on a second descriptor of a file, so that the file's own descriptor can
// be closed (and its close checked) while the lock still holds, and on the folder itself.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/syscall.h>
#endif

#include "quorvane/sysio.h"
#include "quorvane/tempfile.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

namespace {

sysio::Calls& Sys() { return sysio::Active(); }

#ifndef O_TMPFILE
constexpr int O_TMPFILE = 0;  // no unnamed files here
#endif

enum SlotState : int { kFree = 0, kFile = 1, kFolder = 2, kFilling = 3 };

struct Slot {
  std::atomic<int> state;         // kFree, kFilling, kFile or kFolder; set last when filled
  volatile sig_atomic_t guarded;  // left alone by the signal handler and the exit hook
  pid_t owner;                    // a forked child must not remove its parent's entries
  int folderFd;
  char name[NAME_MAX + 1];
};

Slot slots[64];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kMaxDepth = 32;

// The lock that says "alive": shared, so that the process itself (and any reader) may still
// open and lock the entry for reading; a sweep or a repair asks for the exclusive lock,
// which it gets only once no one holds this one.
constexpr int kAlive =
    LOCK_SH | LOCK_NB;  // folders deeper than this inside a temporary folder stay

bool IsDots(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

int RemoveTree(int parentFd, const char* name, int depth);

// Removes what the open folder `fd` holds. Only async-signal-safe calls on Linux; links are
// removed as links. Entries are read again until a pass finds nothing, since removing
// entries while the folder is read may make the listing skip some.
void RemoveContents(int fd, int depth) {
#ifdef __linux__
  for (int pass = 0; pass < 8; ++pass) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return;
    bool found = false;
    alignas(8) char entries[2048];
    for (;;) {
      const long got = ::syscall(SYS_getdents64, fd, entries, sizeof entries);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
        unsigned short length;
        std::memcpy(&length, entries + at + 16, sizeof length);
        const unsigned char type = static_cast<unsigned char>(entries[at + 18]);
        const char* entry = entries + at + 19;
        at += length;
        if (IsDots(entry)) continue;
        found = true;
        if (type == DT_DIR || (::unlinkat(fd, entry, 0) != 0 && errno == EISDIR)) {
          RemoveTree(fd, entry, depth + 1);
        }
      }
    }
    if (!found) return;
  }
#else
  const int copy = ::dup(fd);
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    if (IsDots(entry->d_name)) continue;
    if (::unlinkat(fd, entry->d_name, 0) != 0 && (errno == EISDIR || errno == EPERM)) {
      RemoveTree(fd, entry->d_name, depth + 1);
    }
  }
  ::closedir(listing);
#endif
}

// Removes the folder `name` in `parentFd` with all it holds, following no link.
int RemoveTree(int parentFd, const char* name, int depth) {
  if (depth < kMaxDepth) {
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      RemoveContents(fd, depth);
      ::close(fd);
    }
  }
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

void RemoveSlot(Slot& slot) {
  if (slot.state == kFile) ::unlinkat(slot.folderFd, slot.name, 0);
  if (slot.state == kFolder) RemoveTree(slot.folderFd, slot.name, 0);
}

void RemoveRegistered() {
  const pid_t self = ::getpid();
  for (auto& slot : slots) {
    if (!slot.guarded && slot.owner == self) RemoveSlot(slot);
  }
}

void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  RemoveRegistered();
  // End with the signal's own status, as if there had been no handler.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  errno = savedErrno;
}

// Installs the handler and the exit hook once, leaving alone a signal that the process was
// told to ignore (as nohup does for SIGHUP).
void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RemoveRegistered);
  for (const int signal : kEndingSignals) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signal, &action, nullptr);
  }
}

// Opens `folder` for calls relative to it, or duplicates `folderFd` when the caller has it
// open. Returns the descriptor, or -1 with errno.
int OpenFolder(const std::string& folder, int folderFd) {
  if (folderFd >= 0) return ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  return Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `name` in `folderFd` is still the file or folder open as `fd`.
bool StillNamed(int folderFd, const char* name, int fd) {
  struct stat named {
  }, open{};
  return Sys().fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         Sys().fstat(fd, &open) == 0 && SameFile(named, open);
}

// Opens `name` in `folderFd` once more and locks it. A sweep by another run may have
// removed the entry between its making and this lock; that shows as a lock on a file that
// no longer has the name, and the caller then makes another. Returns the locked
// descriptor, or -1.
int LockByName(int folderFd, const char* name, int fd, bool folder) {
  const int flags = folder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
  const int lock = Sys().openat(folderFd, name, flags | O_NOFOLLOW | O_CLOEXEC, 0);
  if (lock < 0) return -1;
  if (folder) {
    Sys().close(lock);
    if (Sys().flock(fd, kAlive) != 0 || !StillNamed(folderFd, name, fd)) return -1;
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  }
  if (Sys().flock(lock, kAlive) != 0 || !StillNamed(folderFd, name, fd)) {
    Sys().close(lock);
    return -1;
  }
  return lock;
}

std::string FolderEntryName(unsigned long pid, unsigned attempt) {
  return "quorvane-" + std::to_string(pid) + "-" + std::to_string(attempt);
}

bool IsFolderEntryName(std::string_view name) {
  if (!name.starts_with("quorvane-")) return false;
  name.remove_prefix(9);
  const auto dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i != dash && (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

// A counter shared by every entry of the process, so that names are not tried twice.
unsigned NextAttempt() {
  static unsigned next = 0;
  return next++;
}

// Makes `path` a folder of mode 0700 that belongs to the caller and that no one else may
// write to, creating it (and, with `parents`, the folders above it, 0700) as needed.
// Returns 0 or the errno of the failure: EPERM when it is another user's, EACCES when
// others may write to it, ELOOP when it is a link.
int EnsurePrivateFolder(const std::string& path, bool parents) {
  if (Sys().mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (errno != ENOENT || !parents) return errno;
    // The folders above are made as mkdir -p makes them, private as well.
    for (auto slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      if (Sys().mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    if (Sys().mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  const int fd = Sys().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  struct stat info {};
  const int error = Sys().fstat(fd, &info) != 0                 ? errno
                    : info.st_uid != ::geteuid()                ? EPERM
                    : (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? EACCES
                                                                : 0;
  Sys().close(fd);
  return error;
}

}  // namespace

TempEntry::~TempEntry() { Remove(); }

int TempEntry::Register() {
  InstallHandlers();
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    slots[i].guarded = 0;
    slots[i].owner = ::getpid();
    slots[i].folderFd = folderFd_;
    std::memcpy(slots[i].name, name_.c_str(), name_.size() + 1);
    slots[i].state = folder_ ? kFolder : kFile;  // the row is complete before it counts
    return i;
  }
  return -1;  // a full table: the entry is still removed by its object and by sweeps
}

void TempEntry::Guard(bool on) {
  if (slot_ >= 0) slots[slot_].guarded = on ? 1 : 0;
}

int TempEntry::CloseFile() {
  if (fd_ < 0 || fd_ == lockFd_) return 0;
  const int result = Sys().close(static_cast<int>(std::exchange(fd_, -1)));
  return result == 0 ? 0 : errno;
}

void TempEntry::Release() {
  if (slot_ >= 0) slots[std::exchange(slot_, -1)].state = kFree;
  CloseFile();
  if (lockFd_ >= 0) Sys().close(static_cast<int>(lockFd_));
  if (folderFd_ >= 0) Sys().close(folderFd_);
  fd_ = lockFd_ = folderFd_ = -1;
  folder_ = false;
  path_.clear();
  name_.clear();
  folderPath_.clear();
}

int TempEntry::Remove() {
  int error = 0;
  // Removed while still locked, so that no sweep takes it for a leftover meanwhile.
  if (lockFd_ >= 0 && !name_.empty()) {
    if (folder_) {
      error = RemoveTree(folderFd_, name_.c_str(), 0);
    } else if (Sys().unlinkat(folderFd_, name_.c_str(), 0) != 0) {
      error = errno;
    }
  }
  Release();
  return error;
}

int TempEntry::CreateNamedFile(const std::string& folder, const std::string& name, int folderFd) {
  Remove();
  // From the name's creation until the table knows it, so that no ending signal leaves it.
  const EndingSignalsHeld held;
  folderFd_ = OpenFolder(folder, folderFd);
  if (folderFd_ < 0) return errno;
  const int fd = Sys().openat(folderFd_, name.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    Release();
    return error;
  }
  const int lock = LockByName(folderFd_, name.c_str(), fd, false);
  if (lock < 0) {  // a sweep by another run took it at once
    Sys().close(fd);
    Release();
    return EEXIST;
  }
  Adopt(fd, lock, false, folder, name, folder + "/" + name);
  return 0;
}

int TempEntry::CreateFile(const std::string& folder, int folderFd) {
  for (int attempt = 0;; ++attempt) {
    const auto name = detail::TemporaryFileName(::getpid(), NextAttempt());
    const int error = CreateNamedFile(folder, name, folderFd);
    if (error != EEXIST || attempt == 100) return error;
  }
}

int TempEntry::CreateUnnamed(const std::string& folder, int folderFd) {
  Remove();
  if (O_TMPFILE == 0 || ::access("/proc/self/fd", X_OK) != 0) return EOPNOTSUPP;
  folderFd_ = OpenFolder(folder, folderFd);
  if (folderFd_ < 0) return errno;
  const std::string self = "/proc/self/fd/" + std::to_string(folderFd_);
  const int fd = Sys().open(self.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : 0;
  // Only a file system without unnamed files is worth a named try.
  if (error == EISDIR || error == EINVAL) error = EOPNOTSUPP;
  if (error != 0) {
    Release();
    return error;
  }
  fd_ = fd;
  path_ = "/proc/self/fd/" + std::to_string(fd);
  folderPath_ = folder;
  // Locked before it ever has a name, so that it is never seen unlocked.
  lockFd_ = Sys().open(path_.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (lockFd_ < 0 || Sys().flock(static_cast<int>(lockFd_), kAlive) != 0) {
    error = errno;
    Release();
    return error;
  }
  return 0;
}

int TempEntry::GiveName() {
  if (lockFd_ < 0 || !name_.empty()) return EINVAL;
  const EndingSignalsHeld held;  // from the name's creation until the table knows it
  for (int attempt = 0;; ++attempt) {
    const auto name = detail::TemporaryFileName(::getpid(), NextAttempt());
    if (Sys().linkat(AT_FDCWD, path_.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      Adopt(fd_, lockFd_, false, folderPath_, name, folderPath_ + "/" + name);
      return 0;
    }
    if (errno != EEXIST || attempt == 100) return errno;
  }
}

int TempEntry::CreateFolder(const std::string& parent) {
  Remove();
  const EndingSignalsHeld held;  // from the folder's creation until the table knows it
  for (int attempt = 0;; ++attempt) {
    folderFd_ = OpenFolder(parent, -1);
    if (folderFd_ < 0) return errno;
    const auto name = FolderEntryName(::getpid(), NextAttempt());
    if (Sys().mkdirat(folderFd_, name.c_str(), 0700) != 0) {
      const int error = errno;
      Release();
      if (error != EEXIST || attempt == 100) return error;
      continue;
    }
    const int fd =
        Sys().openat(folderFd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0 && Sys().flock(fd, kAlive) == 0 && StillNamed(folderFd_, name.c_str(), fd)) {
      Adopt(fd, fd, true, parent, name, parent + "/" + name);
      return 0;
    }
    if (fd >= 0) Sys().close(fd);  // a sweep by another run took it at once
    Release();
    if (attempt == 100) return EEXIST;
  }
}

int SweepLeftovers(const std::string& folder, int folderFd) {
  const int fd = OpenFolder(folder, folderFd);
  if (fd < 0) return 0;
  std::vector<std::string> candidates;
  const int listingFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr) {
    while (const dirent* entry = ::readdir(listing)) {
      unsigned long pid = 0;
      if (detail::IsTemporaryFileName(entry->d_name, pid) || IsFolderEntryName(entry->d_name)) {
        candidates.emplace_back(entry->d_name);
      }
    }
    ::closedir(listing);
  } else if (listingFd >= 0) {
    ::close(listingFd);
  }
  int removed = 0;
  const uid_t self = ::geteuid();
  for (const auto& name : candidates) {
    const bool isFolder = IsFolderEntryName(name);
    struct stat info {};
    if (Sys().fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != self ||
        !(isFolder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))) {
      continue;  // another user's, or not what this module makes
    }
    const int flags = isFolder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
    const int entry = Sys().openat(fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0);
    if (entry < 0) continue;
    // Its lock free means that no live run holds it, whatever its process id says.
    if (Sys().flock(entry, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, name.c_str(), entry)) {
      const int error = isFolder ? RemoveTree(fd, name.c_str(), 0)
                                 : (Sys().unlinkat(fd, name.c_str(), 0) == 0 ? 0 : errno);
      if (error == 0) ++removed;
    }
    Sys().close(entry);
  }
  Sys().close(fd);
  return removed;
}

namespace {

bool IsAbsoluteFolder(const char* value) {
  struct stat info {};
  return value != nullptr && value[0] == '/' && Sys().stat(value, &info) == 0 &&
         S_ISDIR(info.st_mode);
}

}  // namespace

int PrivateTemporaryArea(std::string& path) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); IsAbsoluteFolder(runtime)) {
    path = runtime;  // the user's own already, and emptied when the user logs out
  } else {
    const char* temporary = std::getenv("TMPDIR");
    path = std::string(IsAbsoluteFolder(temporary) ? temporary : "/tmp") +
           "/quorvane-controlfile-" + std::to_string(::geteuid());
  }
  return EnsurePrivateFolder(path, false);
}

int PrivateStateFolder(std::string& path, bool create) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    path = std::string(state) + "/quorvane-controlfile";
  } else if (::geteuid() == 0) {
    path = "/var/lib/quorvane-controlfile";
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* entry = ::getpwuid(::geteuid());
      home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
      path = "~/.local/state/quorvane-controlfile";
      return ENOENT;
    }
    path = std::string(home) + "/.local/state/quorvane-controlfile";
  }
  if (create) return EnsurePrivateFolder(path, true);
  struct stat info {};
  if (Sys().lstat(path.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (info.st_uid != ::geteuid()) return EPERM;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? EACCES : 0;
}

EndingSignalsHeld::EndingSignalsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof saved_);
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : kEndingSignals) sigaddset(&ending, signal);
  ::pthread_sigmask(SIG_BLOCK, &ending, reinterpret_cast<sigset_t*>(saved_));
}

EndingSignalsHeld::~EndingSignalsHeld() {
  ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
}

}  // namespace quorvane

// POSIX side of the temporary-file module: the table of registered entries, their making,
// the sweeps and the private folders. Each row of the table names its entry relative to a
// folder descriptor that the row owns, so that neither a change of working folder nor a
// renamed parent misleads the removal. The table has a lock of its own: the thread that
// takes the ending signals removes what is registered while other threads may still be
// making or giving up entries. A lock that says "alive" is flock(2): on a second
// descriptor of a file, so that the file's own descriptor can be closed (and its close
// checked) while the lock still holds, and on the folder itself.
//
// The mark that proves a temporary file to be this module's is an extended attribute that
// names the file. Others cannot put it on a file of this user's that they cannot write,
// and a file system without extended attributes leaves a named leftover unproven: it is
// then left where it is, not guessed at.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "quorvane/sysio.h"
#include "quorvane/tempfile.h"
#include "quorvane/tempfile_internal_posix.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

namespace {

sysio::Calls& Sys() { return sysio::Active(); }

#ifndef O_TMPFILE
constexpr int O_TMPFILE = 0;  // no unnamed files here
#endif

// The extended attribute that marks a temporary file as this module's; its value is the
// file's name.
constexpr char kMark[] = "user.quorvane-controlfile";

enum SlotState : int { kFree = 0, kFile = 1, kFolder = 2 };

struct Slot {
  int state;     // kFree, kFile or kFolder
  bool guarded;  // left alone by the signal thread and the exit hook
  pid_t owner;   // a forked child must not remove its parent's entries
  int folderFd;
  char name[NAME_MAX + 1];
};

Slot slots[64];
pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;
bool tableClosed = false;  // the process is ending: the table takes no new entry

// The lock that says "alive": shared, so that the process itself (and any reader) may still
// open and lock the entry for reading; a sweep or a repair asks for the exclusive lock,
// which it gets only once no one holds this one.
constexpr int kAlive = LOCK_SH | LOCK_NB;

struct TableLock {
  TableLock() {
    ++detail::moduleLocks;
    pthread_mutex_lock(&tableLock);
  }
  ~TableLock() {
    pthread_mutex_unlock(&tableLock);
    --detail::moduleLocks;
    detail::StopIfEnding(false);
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
};

void RemoveAtExit() { detail::RemoveRegisteredEntries(false); }

// 64 random bits for a name. Early in boot the system's pool may not be ready yet; names
// need only differ from each other then, which the clock, the process and a counter give.
std::uint64_t RandomBits() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) {
    return value;
  }
  static std::uint64_t counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  value = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
          (static_cast<std::uint64_t>(::getpid()) << 20) ^ (++counter * 0x9E3779B97F4A7C15u);
  value ^= value >> 31;
  return value * 0xBF58476D1CE4E5B9u;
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
int LockByName(int folderFd, const char* name, int fd) {
  const int lock = Sys().openat(folderFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  if (lock < 0) return -1;
  if (Sys().flock(lock, kAlive) != 0 || !StillNamed(folderFd, name, fd)) {
    Sys().close(lock);
    return -1;
  }
  return lock;
}

// Marks the open file `fd` as this module's temporary file named `name`. Best effort: a file
// system without extended attributes keeps the file unmarked, and no sweep takes it.
void Mark(int fd, const std::string& name) {
  Sys().fsetxattr(fd, kMark, name.data(), name.size(), 0);
}

// True when the open file `fd` carries the mark for `name`.
bool IsMarked(int fd, const std::string& name) {
  char value[NAME_MAX + 1];
  const ssize_t length = Sys().fgetxattr(fd, kMark, value, sizeof value);
  return length == static_cast<ssize_t>(name.size()) &&
         name.compare(0, name.size(), value, name.size()) == 0;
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

// Removes from the open folder `fd` what dead runs of this user left there: marked
// temporary files, and with `folders` temporary folders with all they hold. Only in a
// folder of the caller's own: the owner of a folder can rename any entry in it to a name
// of ours, and nothing of the caller's is left to such a folder's owner to choose. Returns
// how many entries went.
int Sweep(int fd, bool folders) {
  const uid_t self = ::geteuid();
  struct stat here {};
  if (Sys().fstat(fd, &here) != 0 || here.st_uid != self) return 0;
  std::vector<std::string> candidates;
  const int listingFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr) {
    while (const dirent* entry = ::readdir(listing)) {
      if (detail::IsTemporaryFileName(entry->d_name) ||
          (folders && detail::IsTemporaryFolderName(entry->d_name))) {
        candidates.emplace_back(entry->d_name);
      }
    }
    ::closedir(listing);
  } else if (listingFd >= 0) {
    ::close(listingFd);
  }
  int removed = 0;
  for (const auto& name : candidates) {
    const bool isFolder = detail::IsTemporaryFolderName(name);
    struct stat info {};
    if (Sys().fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != self ||
        !(isFolder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))) {
      continue;  // another user's, or not what this module makes
    }
    const int flags = isFolder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
    const int entry = Sys().openat(fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0);
    if (entry < 0) continue;
    // Its lock free means that no live run holds it, whatever its process id says; a file
    // must carry the mark besides.
    if (Sys().flock(entry, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, name.c_str(), entry) &&
        (isFolder || IsMarked(entry, name))) {
      const int error = isFolder ? detail::RemoveFolderTree(fd, name.c_str())
                                 : (Sys().unlinkat(fd, name.c_str(), 0) == 0 ? 0 : errno);
      if (error == 0) ++removed;
    }
    Sys().close(entry);
  }
  return removed;
}

}  // namespace

namespace detail {

void RemoveRegisteredEntries(bool forGood) {
  pthread_mutex_lock(&tableLock);
  tableClosed = true;
  const pid_t self = ::getpid();
  for (auto& slot : slots) {
    if (slot.state == kFree || slot.guarded || slot.owner != self) continue;
    if (slot.state == kFile) ::unlinkat(slot.folderFd, slot.name, 0);
    if (slot.state == kFolder) RemoveFolderTree(slot.folderFd, slot.name);
  }
  // For the signal thread, which ends the process right after, the table stays locked:
  // nothing is registered or given up meanwhile.
  if (!forGood) pthread_mutex_unlock(&tableLock);
}

}  // namespace detail

TempEntry::~TempEntry() { Remove(); }

int TempEntry::Register() {
  static const bool hooked = std::atexit(RemoveAtExit) == 0;
  (void)hooked;
  detail::StartEndingSignalThread();
  const TableLock locked;
  if (tableClosed) return -1;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    if (slots[i].state != kFree) continue;
    slots[i].guarded = false;
    slots[i].owner = ::getpid();
    slots[i].folderFd = folderFd_;
    std::memcpy(slots[i].name, name_.c_str(), name_.size() + 1);
    slots[i].state = folder_ ? kFolder : kFile;
    return i;
  }
  return -1;  // a full table: the entry is still removed by its object and by sweeps
}

void TempEntry::Guard(bool on) {
  if (slot_ < 0) return;
  const TableLock locked;
  slots[slot_].guarded = on;
}

int TempEntry::CloseFile() {
  if (fd_ < 0 || fd_ == lockFd_) return 0;
  const int result = Sys().close(static_cast<int>(std::exchange(fd_, -1)));
  return result == 0 ? 0 : errno;
}

void TempEntry::Release() {
  if (slot_ >= 0) {
    const TableLock locked;
    slots[std::exchange(slot_, -1)].state = kFree;
  }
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
  // Removed while still locked, so that no sweep takes it for a leftover meanwhile; and
  // under the table's lock, so that an ending signal that comes meanwhile waits for this
  // bounded removal rather than making a second one beside it.
  if (lockFd_ >= 0 && !name_.empty()) {
    const TableLock locked;
    if (folder_) {
      error = detail::RemoveFolderTree(folderFd_, name_.c_str());
    } else if (Sys().unlinkat(folderFd_, name_.c_str(), 0) != 0) {
      error = errno;
    }
    if (slot_ >= 0) slots[std::exchange(slot_, -1)].state = kFree;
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
  const int lock = LockByName(folderFd_, name.c_str(), fd);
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
    const int error = CreateNamedFile(folder, detail::TemporaryFileName(RandomBits()), folderFd);
    if (error == 0) Mark(static_cast<int>(fd_), name_);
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

int TempEntry::CreateInMemory() {
  Remove();
  const int fd = ::memfd_create("quorvane-controlfile", MFD_CLOEXEC);
  if (fd < 0) return errno == ENOSYS || errno == EINVAL ? EOPNOTSUPP : errno;
  fd_ = lockFd_ = fd;  // nothing to lock: no one else can find it
  path_ = "/proc/self/fd/" + std::to_string(fd);
  return 0;
}

int TempEntry::GiveName() {
  if (lockFd_ < 0 || !name_.empty() || folderFd_ < 0) return EINVAL;
  const EndingSignalsHeld held;  // from the name's creation until the table knows it
  for (int attempt = 0;; ++attempt) {
    const auto name = detail::TemporaryFileName(RandomBits());
    Mark(static_cast<int>(fd_), name);
    if (Sys().linkat(AT_FDCWD, path_.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      Adopt(fd_, lockFd_, false, folderPath_, name, folderPath_ + "/" + name);
      return 0;
    }
    if (errno != EEXIST || attempt == 100) return errno;
  }
}

void TempEntry::Unmark() {
  if (!folder_ && lockFd_ >= 0 && !name_.empty())
    Sys().fremovexattr(static_cast<int>(lockFd_), kMark);
}

int TempEntry::CreateFolder(const std::string& parent) {
  Remove();
  const EndingSignalsHeld held;  // from the folder's creation until the table knows it
  for (int attempt = 0;; ++attempt) {
    folderFd_ = OpenFolder(parent, -1);
    if (folderFd_ < 0) return errno;
    const auto name = detail::TemporaryFolderName(RandomBits());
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
  const int removed = Sweep(fd, false);
  Sys().close(fd);
  return removed;
}

int SweepPrivateArea(const std::string& area) {
  const int fd = Sys().open(area.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  struct stat info {};
  // Only the area as it is made: nothing but this tool writes in it.
  const bool isPrivate = Sys().fstat(fd, &info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  const int removed = isPrivate ? Sweep(fd, true) : 0;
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
    // The user's own already, and emptied when the user logs out; a folder of the tool's
    // own in it, where nothing else writes.
    path = std::string(runtime) + "/quorvane-controlfile";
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

}  // namespace quorvane

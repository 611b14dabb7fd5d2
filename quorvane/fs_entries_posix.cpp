// The seam's temporary entries on POSIX. A lock that says "alive" is flock(2): shared, on a
// second descriptor of a file, so that the file's own descriptor can be closed (and its
// close checked) while the lock still holds, and on the folder itself; a sweep asks for the
// exclusive lock, which it gets only once no one holds the shared one. What a run ended by
// kill -9 or a power cut left is known to be dead by that lock alone, never by a process
// id (ids repeat, and pid namespaces hide them). Nothing is written on the entry itself (no
// extended attribute, which some file systems lack): its name, its owner and its free lock
// are the proof on every file system, since whoever could give a file of this user's such a
// name in a folder of this user's could as well have removed it.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "quorvane/fs_entries.h"
#include "quorvane/sysio.h"
#include "quorvane/tempfile_internal.h"

namespace quorvane::fs {

namespace {

sysio::Calls& Sys() { return sysio::Active(); }

#ifndef O_TMPFILE
constexpr int O_TMPFILE = 0;  // no unnamed files here
#endif

constexpr int kAlive = LOCK_SH | LOCK_NB;

int Fd(Handle handle) { return static_cast<int>(handle); }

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

// Locks the entry open as `fd` as alive, once it is seen still to have `name`: a sweep by
// another run may have removed it between its making and this lock.
bool LockAlive(int folderFd, const char* name, int fd) {
  return Sys().flock(fd, kAlive) == 0 && StillNamed(folderFd, name, fd);
}

int OpenFolderNoFollow(const std::string& path) {
  return Sys().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
}

// EPERM for another user's folder, EACCES for one that others may write to.
int CheckOwnPrivate(const struct stat& info) {
  if (info.st_uid != ::geteuid()) return EPERM;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? EACCES : 0;
}

// Magic numbers of the file systems that keep their files in memory (linux/magic.h).
constexpr long kTmpfsMagic = 0x01021994;
constexpr long kRamfsMagic = static_cast<long>(0x858458f6);

bool InMemoryFd(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return false;
  const long type = static_cast<long>(info.f_type);
  return type == kTmpfsMagic || type == kRamfsMagic;
}

// The folder that `usual` is named in, and the start of its stand-ins' names there.
std::string ParentOf(const std::string& usual) {
  const auto slash = usual.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : usual.substr(0, slash);
}

std::string StandInPrefix() { return "quorvane-controlfile-" + std::to_string(::geteuid()) + "-"; }

// 16 lower-case hexadecimal digits, as in the temporary-file module's own names.
std::string RandomDigits() {
  std::string digits(16, '0');
  std::uint64_t random = RandomBits();
  for (std::size_t i = digits.size(); i-- > 0; random >>= 4) {
    digits[i] = "0123456789abcdef"[random & 0xF];
  }
  return digits;
}

bool IsStandInName(const std::string& name) {
  const std::string prefix = StandInPrefix();
  return name.size() == prefix.size() + 16 && name.starts_with(prefix) &&
         std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// 0 when `name` in the folder `parentFd` is a stand-in the caller may use: a folder, no
// link, the caller's own, open to no one else, and with `inMemory` in memory.
int CheckStandIn(int parentFd, const std::string& name, bool inMemory) {
  const int fd =
      Sys().openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  struct stat info {};
  int error = Sys().fstat(fd, &info) != 0 ? errno : 0;
  if (error == 0 && info.st_uid != ::geteuid()) error = EPERM;
  if (error == 0 && (info.st_mode & 077) != 0) error = EACCES;
  if (error == 0 && inMemory && !InMemoryFd(fd)) error = ENODEV;
  Sys().close(fd);
  return error;
}

// True when `value` is the absolute path of a folder that this user may make entries in:
// under su or runuser the environment may still name the other user's folders.
bool IsUsableFolder(const char* value) {
  struct stat info {};
  return value != nullptr && value[0] == '/' && Sys().stat(value, &info) == 0 &&
         S_ISDIR(info.st_mode) && ::faccessat(AT_FDCWD, value, W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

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

long long ProcessId() { return ::getpid(); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

int CloseChecked(Handle file) { return Sys().close(Fd(file)) == 0 ? 0 : errno; }

int OpenEntryFolder(const std::string& path, Handle open, Handle& folder) {
  const int fd = open != kNoFile ? ::fcntl(Fd(open), F_DUPFD_CLOEXEC, 0)
                                 : Sys().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  folder = fd;
  return fd < 0 ? errno : 0;
}

std::string PlaceOf(const std::string&, const std::string& name) { return name; }

int MakeFile(Handle folder, const std::string&, const std::string& name, bool, Handle& file,
             Handle& lock) {
  const int fd = Sys().openat(Fd(folder), name.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const int locked =
      Sys().openat(Fd(folder), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  if (locked < 0 || !LockAlive(Fd(folder), name.c_str(), locked)) {
    if (locked >= 0) Sys().close(locked);
    Sys().close(fd);
    return EEXIST;  // a sweep by another run took it at once: another name
  }
  file = fd;
  lock = locked;
  return 0;
}

int MakeFolder(Handle parent, const std::string&, const std::string& name, Handle& hold) {
  if (Sys().mkdirat(Fd(parent), name.c_str(), 0700) != 0) return errno;
  const int fd =
      Sys().openat(Fd(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0 || !LockAlive(Fd(parent), name.c_str(), fd)) {
    if (fd >= 0) Sys().close(fd);
    return EEXIST;  // a sweep by another run took it at once
  }
  hold = fd;
  return 0;
}

int MakeUnnamed(Handle folder, Handle& file, Handle& lock, std::string& path) {
  if (O_TMPFILE == 0 || ::access("/proc/self/fd", X_OK) != 0) return EOPNOTSUPP;
  const std::string self = "/proc/self/fd/" + std::to_string(Fd(folder));
  const int fd = Sys().open(self.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Only a file system without unnamed files is worth a named try.
    return errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno;
  }
  path = "/proc/self/fd/" + std::to_string(fd);
  // Locked before it ever has a name, so that it is never seen unlocked.
  const int locked = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (locked < 0 || Sys().flock(locked, kAlive) != 0) {
    const int error = errno;
    if (locked >= 0) Sys().close(locked);
    Sys().close(fd);
    path.clear();
    return error;
  }
  file = fd;
  lock = locked;
  return 0;
}

int Link(const std::string& path, Handle folder, const std::string& name) {
  return Sys().linkat(AT_FDCWD, path.c_str(), Fd(folder), name.c_str(), AT_SYMLINK_FOLLOW) == 0
             ? 0
             : errno;
}

int RemoveEntry(Handle folder, const char* place, bool isFolder, Handle&) {
  if (isFolder) return detail::RemoveFolderTree(Fd(folder), place);
  return Sys().unlinkat(Fd(folder), place, 0) == 0 ? 0 : errno;
}

int OpenSweptFolder(const std::string& path, Handle open, bool privateArea, Handle& folder) {
  Handle opened = kNoFile;
  if (privateArea) {
    opened = OpenFolderNoFollow(path);
  } else if (OpenEntryFolder(path, open, opened) != 0) {
    return errno;
  }
  const int fd = Fd(opened);
  if (fd < 0) return errno;
  struct stat info {};
  int error = Sys().fstat(fd, &info) != 0 ? errno : CheckOwnPrivate(info);
  // Beside an output only the owner matters; the private area must be as it is made, where
  // nothing but this tool writes.
  if (!privateArea && error == EACCES) error = 0;
  if (error != 0) {
    Sys().close(fd);
    return error;
  }
  folder = fd;
  return 0;
}

int ListFolder(Handle folder, const std::string&, std::vector<FolderEntry>& entries) {
  const int listingFd = ::fcntl(Fd(folder), F_DUPFD_CLOEXEC, 0);
  DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
  if (listing == nullptr) {
    const int error = errno;
    if (listingFd >= 0) ::close(listingFd);
    return error;
  }
  while (const dirent* entry = ::readdir(listing)) {
    unsigned char type = entry->d_type;
    struct stat info {};
    // A file system that does not say what an entry is is asked.
    if (type == DT_UNKNOWN &&
        Sys().fstatat(Fd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    entries.push_back({entry->d_name, type == DT_REG   ? EntryKind::file
                                      : type == DT_DIR ? EntryKind::folder
                                                       : EntryKind::other});
  }
  ::closedir(listing);
  return 0;
}

bool RemoveIfDead(Handle folder, const std::string&, const std::string& name, bool isFolder) {
  struct stat info {};
  if (Sys().fstatat(Fd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      info.st_uid != ::geteuid() || !(isFolder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))) {
    return false;  // another user's, or not what the module makes
  }
  const int flags = isFolder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
  const int entry = Sys().openat(Fd(folder), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0);
  if (entry < 0) return false;
  // Its lock free means that no live run holds it, whatever its process id says; and it is
  // removed only while still the entry that was locked.
  bool removed = false;
  if (Sys().flock(entry, LOCK_EX | LOCK_NB) == 0 && StillNamed(Fd(folder), name.c_str(), entry)) {
    Handle open = entry;
    removed = RemoveEntry(folder, name.c_str(), isFolder, open) == 0;
  }
  Sys().close(entry);
  return removed;
}

std::string PrivateTemporaryAreaPath() {
  // The user's own already, and emptied when the user logs out; a folder of the tool's own
  // in it, where nothing else writes.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); IsUsableFolder(runtime)) {
    return std::string(runtime) + "/quorvane-controlfile";
  }
  const char* temporary = std::getenv("TMPDIR");
  return std::string(IsUsableFolder(temporary) ? temporary : "/tmp") + "/quorvane-controlfile-" +
         std::to_string(::geteuid());
}

int PrivateStateFolderPath(std::string& path) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    path = std::string(state) + "/quorvane-controlfile";
    return 0;
  }
  if (::geteuid() == 0) {
    path = "/var/lib/quorvane-controlfile";
    return 0;
  }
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
  return 0;
}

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
  const int fd = OpenFolderNoFollow(path);
  if (fd < 0) {
    // Linux says ENOTDIR for a link that O_NOFOLLOW stopped at, as for a file.
    const int error = errno;
    struct stat link {};
    return error == ENOTDIR && Sys().lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)
               ? ELOOP
               : error;
  }
  struct stat info {};
  const int error = Sys().fstat(fd, &info) != 0 ? errno : CheckOwnPrivate(info);
  Sys().close(fd);
  return error;
}

int CheckPrivateFolder(const std::string& path) {
  struct stat info {};
  if (Sys().lstat(path.c_str(), &info) != 0) return errno;
  if (S_ISLNK(info.st_mode)) return ELOOP;
  return S_ISDIR(info.st_mode) ? CheckOwnPrivate(info) : ENOTDIR;
}

bool InMemory(const std::string& path) {
  const int fd = Sys().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool inMemory = InMemoryFd(fd);
  Sys().close(fd);
  return inMemory;
}

std::vector<std::string> StandInFolders(const std::string& usual, bool inMemory) {
  std::vector<std::string> folders;
  const std::string parent = ParentOf(usual);
  const int parentFd = Sys().open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (parentFd < 0) return folders;
  std::vector<FolderEntry> entries;
  ListFolder(parentFd, parent, entries);
  for (const auto& entry : entries) {
    if (entry.kind == EntryKind::folder && IsStandInName(entry.name) &&
        CheckStandIn(parentFd, entry.name, inMemory) == 0) {
      folders.push_back(JoinPath(parent, entry.name));
    }
  }
  Sys().close(parentFd);
  std::sort(folders.begin(), folders.end());
  return folders;
}

int MakeStandInFolder(const std::string& usual, bool inMemory, std::string& path) {
  const std::string parent = ParentOf(usual);
  path = parent;
  const int parentFd = Sys().open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (parentFd < 0) return errno;
  int error = EEXIST;
  std::string name;
  // A fresh name each time: what others made in a folder open to all is never taken.
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    name = StandInPrefix() + RandomDigits();
    error = Sys().mkdirat(parentFd, name.c_str(), 0700) == 0 ? 0 : errno;
  }
  if (error == 0) {
    error = CheckStandIn(parentFd, name, inMemory);
    if (error != 0) ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);  // empty, never used
  }
  Sys().close(parentFd);
  if (error == 0) path = JoinPath(parent, name);
  return error;
}

}  // namespace quorvane::fs

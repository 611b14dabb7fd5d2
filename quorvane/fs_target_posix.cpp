// The seam's target of a write on POSIX descriptors (see fs.h). The path is opened as the
// kernel follows it, so that its link protections (fs.protected_symlinks,
// fs.protected_regular) apply as they would to any program; the file to replace and its
// folder are learnt from what was opened, never from a path resolved here. The temporary
// file takes the target's owner and group, extended attributes, mode and access list, and
// then its place by a rename relative to the opened folder, once the name is seen still to
// lead to the opened file; where any of these cannot be kept, or the target is a mount
// point that no rename replaces, the caller rewrites the target in place under the rollback
// journal kept here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "quorvane/fs.h"
#include "quorvane/fs_attributes_posix.h"
#include "quorvane/rewrite_journal.h"
#include "quorvane/sysio.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_posix.h"

namespace quorvane::fs {

struct Target::Kept {
  std::string name;  // the file's name in its folder
  struct stat info {};
  detail::RewriteJournal journal;
};

Target::Target() : kept(std::make_unique<Kept>()) {}

Target::~Target() { CloseTarget(*this); }

namespace {

using detail::Fail;

sysio::Calls& Sys() { return sysio::Active(); }

FileKind KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return FileKind::folder;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::device;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISSOCK(mode)) return FileKind::socket;
  return FileKind::other;
}

bool FailNotAFile(FileError& fileExc, mode_t mode, const std::string& path) {
  Fail(fileExc, FileErrorCause::notAFile, S_ISDIR(mode) ? EISDIR : EINVAL, path);
  fileExc.kind = KindOf(mode);
  return false;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The kernel's setting `name` under /proc/sys/fs, or 0 where there is none.
int KernelSetting(const char* name) {
  std::ifstream setting(std::string("/proc/sys/fs/") + name);
  int value = 0;
  return setting >> value ? value : 0;
}

// True when the link `path` is one that fs.protected_symlinks keeps the kernel from
// following for this user: a link in a sticky folder that all may write to, owned neither
// by this user nor by the folder's owner.
bool IsProtectedLink(const std::string& path) {
  struct stat link {
  }, folder{};
  if (Sys().lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  if (Sys().stat(FolderOf(path).c_str(), &folder) != 0) return false;
  return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH) && link.st_uid != ::geteuid() &&
         link.st_uid != folder.st_uid;
}

// True when fs.protected_regular keeps this user from opening `file` as a new output
// (O_CREAT) in the folder open as `folderFd`: another user's file, not the folder's owner's,
// in a sticky folder that all (at level 2: its group too) may write to.
bool IsProtectedFile(int folderFd, const struct stat& file) {
  struct stat folder {};
  if (Sys().fstat(folderFd, &folder) != 0 || !(folder.st_mode & S_ISVTX)) return false;
  if (file.st_uid == ::geteuid() || file.st_uid == folder.st_uid) return false;
  const int level = KernelSetting("protected_regular");
  return (level >= 1 && (folder.st_mode & S_IWOTH)) || (level >= 2 && (folder.st_mode & S_IWGRP));
}

// The path the kernel gives for the open `fd`; empty when it gives none.
std::string OpenedPath(int fd) {
  char target[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = Sys().readlink(self.c_str(), target, sizeof target - 1);
  if (length <= 0 || target[0] != '/') return {};
  return std::string(target, static_cast<std::size_t>(length));
}

// Opens the regular file that the O_PATH descriptor `handle` stands for (found at `path`),
// for reading and writing where it may be read, else for writing only (`readable` says
// which). Through /proc/self/fd the kernel opens that very file, checking its access as for
// any open. Only where there is no /proc is the path opened once more (without waiting, so
// that a FIFO put there meanwhile cannot hold the run), and the caller compares what was
// opened with what the handle showed. Returns the descriptor, or -1 with errno.
int OpenHandle(int handle, const std::string& path, bool& readable) {
  const std::string self = "/proc/self/fd/" + std::to_string(handle);
  const bool viaProc = ::access("/proc/self/fd", X_OK) == 0;
  const std::string& name = viaProc ? self : path;
  constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  readable = true;
  int fd = Sys().open(name.c_str(), O_RDWR | kFlags, 0);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = Sys().open(name.c_str(), O_WRONLY | kFlags, 0);
  }
  return fd;
}

// Opening the target for writing, without truncating it, is how we learn that it may be
// written at all; keeping it open holds the lock until the new text is in place. The path
// is looked up once, by the kernel, links and all, into a handle that opens nothing
// (O_PATH); what the handle is, not what the name is a moment later, decides, and only a
// regular file is opened for writing, through the handle itself. So no FIFO or device is
// ever opened, whatever is swapped in at the path meanwhile.
bool OpenFile(Target& t, FileError& fileExc) {
  const std::string& path = t.path;
  const int handle = Sys().open(path.c_str(), O_PATH | O_CLOEXEC, 0);
  if (handle < 0) {
    const int error = errno;
    struct stat link {};
    const bool isLink = Sys().lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (error == EACCES && IsProtectedLink(path)) {
      return Fail(fileExc, FileErrorCause::protectedLink, error, path);
    }
    if (isLink) return Fail(fileExc, FileErrorCause::badLink, error, path);
    if (error == ENOENT) return true;  // a new file; a missing folder shows when it is opened
    return Fail(fileExc, FileErrorCause::open, error, path);
  }
  struct HandleCloser {
    int fd;
    ~HandleCloser() { Sys().close(fd); }
  } closer{handle};
  struct stat info {};
  if (Sys().fstat(handle, &info) != 0) return Fail(fileExc, FileErrorCause::open, errno, path);
  if (!S_ISREG(info.st_mode)) return FailNotAFile(fileExc, info.st_mode, path);
  const int fd = OpenHandle(handle, path, t.readable);
  if (fd < 0) return Fail(fileExc, FileErrorCause::open, errno, path);
  t.file = fd;
  struct stat& own = t.kept->info;
  if (Sys().fstat(fd, &own) != 0) return Fail(fileExc, FileErrorCause::open, errno, path);
  if (!S_ISREG(own.st_mode)) return FailNotAFile(fileExc, own.st_mode, path);
  if (!SameFile(own, info)) return Fail(fileExc, FileErrorCause::movedMeanwhile, ENOENT, path);
  t.links = own.st_nlink;
  return detail::LockExclusive(fd, fileExc, path);
}

// True when the open file `fd` (with `file` its facts) is mounted over its name in the
// folder open as `folderFd`, as containers mount a configuration file: it is on another
// mount than its folder. The mount ids tell a bind mount from the same file system apart,
// which the devices cannot; where the system gives no mount id, the devices decide.
bool IsMountPoint(int fd, int folderFd, const struct stat& file) {
  struct statx own {
  }, folder{};
  if (Sys().statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &own) == 0 &&
      Sys().statx(folderFd, "", AT_EMPTY_PATH, STATX_MNT_ID, &folder) == 0 &&
      (own.stx_mask & folder.stx_mask & STATX_MNT_ID) != 0) {
    return own.stx_mnt_id != folder.stx_mnt_id;
  }
  struct stat folderInfo {};
  return Sys().fstat(folderFd, &folderInfo) == 0 && folderInfo.st_dev != file.st_dev;
}

// Opens the folder the text goes to: the one the kernel found the target in, or the new
// file's folder as the path names it.
bool OpenFolder(Target& t, FileError& fileExc) {
  const std::string& path = t.path;
  const bool exists = t.file != kNoFile;
  const std::string real = exists ? OpenedPath(static_cast<int>(t.file)) : std::string();
  std::string& name = t.kept->name;
  if (exists && real.empty()) {
    // No /proc here: the path is resolved as the kernel did, and checked below.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return Fail(fileExc, FileErrorCause::open, errno, path);
    t.folder = FolderOf(resolved);
    name = NameOf(resolved);
    std::free(resolved);
  } else {
    t.folder = FolderOf(exists ? real : path);
    name = NameOf(exists ? real : path);
  }
  const int folderFd = Sys().open(t.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folderFd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM)
      return Fail(fileExc, FileErrorCause::folder, error, t.folder);
    return Fail(fileExc, FileErrorCause::open, error, path);
  }
  t.folderFile = folderFd;
  if (!exists) return true;
  struct stat named {};
  if (Sys().fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(named, t.kept->info)) {
    return Fail(fileExc, FileErrorCause::movedMeanwhile, ENOENT, path);
  }
  if (IsProtectedFile(folderFd, t.kept->info)) {
    return Fail(fileExc, FileErrorCause::protectedFile, EACCES, path);
  }
  t.mountPoint = IsMountPoint(static_cast<int>(t.file), folderFd, t.kept->info);
  return true;
}

// True when the target's name, in its folder and through the caller's path, still leads to
// the file that was opened (or, for a new file, to nothing): a file put there meanwhile or
// a link swapped in is not replaced.
bool StillTheTarget(const Target& t) {
  struct stat named {
  }, followed{};
  const bool inFolder = Sys().fstatat(static_cast<int>(t.folderFile), t.kept->name.c_str(), &named,
                                      AT_SYMLINK_NOFOLLOW) == 0;
  if (t.file == kNoFile) {
    return !inFolder && errno == ENOENT && Sys().lstat(t.path.c_str(), &followed) != 0 &&
           errno == ENOENT;
  }
  return inFolder && SameFile(named, t.kept->info) && Sys().stat(t.path.c_str(), &followed) == 0 &&
         SameFile(followed, t.kept->info);
}

}  // namespace

bool OpenTarget(const std::string& path, Target& target, FileError& fileExc) {
  CloseTarget(target);
  target.path = path;
  if (!OpenFile(target, fileExc) || !OpenFolder(target, fileExc)) return false;
  return target.file == kNoFile ||
         detail::RecoverInterruptedRewrite(static_cast<int>(target.file), target.readable,
                                           static_cast<int>(target.folderFile), path, fileExc);
}

void CloseTarget(Target& target) {
  target.kept->journal.Drop();
  if (target.file != kNoFile) Sys().close(static_cast<int>(std::exchange(target.file, kNoFile)));
  if (target.folderFile != kNoFile) {
    Sys().close(static_cast<int>(std::exchange(target.folderFile, kNoFile)));
  }
  target.readable = false;
  target.links = 1;
  target.mountPoint = false;
}

int CreateTemporary(const std::string& folder, Handle folderFile, bool, TempEntry& temp,
                    std::string& readBack) {
  const int folderFd = static_cast<int>(folderFile);
  int error = temp.CreateUnnamed(folder, folderFd);
  if (error == EOPNOTSUPP) error = temp.CreateTemporaryFile(folder, folderFd);
  if (error == 0) readBack = temp.path();
  return error;
}

// A new file's mode is the one the system gives new files, or 0600 for a private one. A
// replacement takes the target's owner and group first (which clears what a change of owner
// clears), then its extended attributes, then its mode, and its access list last: the list
// sets the group's and others' access, which until then stay closed, and a mode set after
// it would make its mask the owning group's own access.
bool GiveAccess(const TempEntry& temp, const Target& target, NewFileAccess access, bool& allKept,
                FileError& fileExc) {
  const int fd = static_cast<int>(temp.fd());
  mode_t mode = 0600;
  allKept = true;
  std::string accessList;
  // Whatever this file cannot be given here, a rewrite in place keeps.
  const auto notKept = [&] {
    allKept = false;
    return true;
  };
  if (target.file != kNoFile) {
    const struct stat& info = target.kept->info;
    struct stat own {};
    if (Sys().fstat(fd, &own) != 0) return Fail(fileExc, FileErrorCause::open, errno, target.path);
    if ((own.st_uid != info.st_uid || own.st_gid != info.st_gid) &&
        Sys().fchown(fd, info.st_uid, info.st_gid) != 0) {
      if (errno != EPERM) return Fail(fileExc, FileErrorCause::open, errno, target.path);
      return notKept();
    }
    if (const int error = detail::MatchAttributes(static_cast<int>(target.file), fd, accessList);
        error != 0) {
      if (detail::CannotHold(error)) return notKept();
      return Fail(fileExc, FileErrorCause::open, error, target.path);
    }
    mode = info.st_mode & 07777;
    if (!accessList.empty()) mode &= ~mode_t{077};
  } else if (access == NewFileAccess::usual) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (Sys().fchmod(fd, mode) != 0) return Fail(fileExc, FileErrorCause::open, errno, target.path);
  if (!accessList.empty() &&
      Sys().fsetxattr(fd, detail::kAccessList, accessList.data(), accessList.size(), 0) != 0) {
    if (detail::CannotHold(errno)) return notKept();
    return Fail(fileExc, FileErrorCause::open, errno, target.path);
  }
  return true;
}

bool Replace(TempEntry& temp, Target& target, FileError& fileExc) {
  const std::string& path = target.path;
  // An unnamed file gets a name only now, for the moment before the rename.
  if (temp.name().empty()) {
    if (const int error = temp.GiveName(); error != 0) {
      return Fail(fileExc, FileErrorCause::replace, error, path);
    }
  }
  if (const int error = temp.CloseFile(); error != 0) {
    return Fail(fileExc, FileErrorCause::flush, error, path);
  }
  if (!StillTheTarget(target)) return Fail(fileExc, FileErrorCause::movedMeanwhile, EEXIST, path);
  const int folderFd = static_cast<int>(target.folderFile);
  if (Sys().renameat(temp.folderFd(), temp.name().c_str(), folderFd, target.kept->name.c_str()) !=
      0) {
    return Fail(fileExc, FileErrorCause::replace, errno, path);
  }
  temp.Release();
  // Makes the rename durable. Best effort: the new file is complete whether or not this works.
  Sys().fsync(folderFd);
  return true;
}

bool PrepareRewrite(Target& target, FileError& fileExc) {
  // The old bytes must be kept aside, in a journal: without a place for it, or without
  // reading them, there is no rewrite in place.
  if (!target.readable) {
    Fail(fileExc, FileErrorCause::noJournal, EACCES, target.path);
    fileExc.otherPath = target.path;
    return false;
  }
  return target.kept->journal.Create(static_cast<int>(target.file),
                                     static_cast<int>(target.folderFile), target.folder,
                                     target.path, fileExc);
}

// Copies the checked text over the target under the rollback journal.
bool Rewrite(const TempEntry& temp, Target& target, FileError& fileExc) {
  const std::string& path = target.path;
  std::string text;
  std::string previous;
  if (const int error = detail::ReadWhole(static_cast<int>(temp.fd()), text); error != 0) {
    return Fail(fileExc, FileErrorCause::write, error, path);
  }
  if (const int error = detail::ReadWhole(static_cast<int>(target.file), previous); error != 0) {
    return Fail(fileExc, FileErrorCause::replace, error, path);
  }
  if (!StillTheTarget(target)) return Fail(fileExc, FileErrorCause::movedMeanwhile, EEXIST, path);
  return target.kept->journal.Rewrite(static_cast<int>(target.file), previous, text, path, fileExc);
}

}  // namespace quorvane::fs

// POSIX side of the text-file writer. The path is opened as the kernel follows it, so that
// its link protections (fs.protected_symlinks, fs.protected_regular) apply as they would
// to any program; the file to replace and its folder are learnt from what was opened, never
// from a path resolved here. The text goes to a private temporary file of the temporary-
// file module, beside the target: on Linux an unnamed one (O_TMPFILE), which nothing can
// leave behind. It takes the target's mode, owner and group and then its place by a rename
// relative to the opened folder, once the name is seen still to lead to the opened file;
// or, where a rename would lose one of them, the target is rewritten in place under a
// rollback journal.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "quorvane/crlf_buffer.h"
#include "quorvane/rewrite_journal.h"
#include "quorvane/sysio.h"
#include "quorvane/tempfile.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_posix.h"

namespace quorvane {

namespace {

using detail::Fail;
using detail::kFileChunk;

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

// Makes a rename durable. Best effort: the new file is complete whether or not this works.
void SyncFolder(int folderFd) { Sys().fsync(folderFd); }

// True when the open files `a` and `b` hold the same bytes.
bool SameBytes(int a, int b) {
  if (Sys().lseek(a, 0, SEEK_SET) != 0 || Sys().lseek(b, 0, SEEK_SET) != 0) return false;
  char left[kFileChunk], right[kFileChunk];
  for (;;) {
    const ssize_t got = Sys().read(a, left, sizeof left);
    if (got < 0) return false;
    std::size_t have = 0;
    while (have < static_cast<std::size_t>(got)) {
      const ssize_t more = Sys().read(b, right + have, static_cast<std::size_t>(got) - have);
      if (more <= 0) return false;
      have += static_cast<std::size_t>(more);
    }
    if (std::memcmp(left, right, have) != 0) return false;
    if (got == 0) return Sys().read(b, right, 1) == 0;
  }
}

}  // namespace

struct TextFileWriter::State {
  std::string path;    // the target as the caller named it, for messages
  std::string folder;  // the folder of the file that is replaced, with links followed
  std::string name;    // the file's name in it
  int folderFd = -1;   // that folder, opened: renames and checks are made relative to it
  int targetFd = -1;   // held open (and locked) while the target exists
  struct stat targetInfo {};
  bool targetExists = false;
  bool readable = false;  // targetFd may be read: the old bytes can be compared and kept
  bool inPlace = false;   // the target is rewritten in place rather than replaced
  bool changed = true;    // the last Commit changed the target
  TempEntry temp;
  std::string readBack;  // where the flushed text can be read
  detail::RewriteJournal journal;
  FileError failure;  // first write failure
  CrLfBuffer buffer{[this](std::string_view bytes) { return WriteOut(bytes); }};

  bool WriteOut(std::string_view bytes);
  bool OpenTarget(FileError& fileExc);
  bool OpenFolder(FileError& fileExc);
  int CreateTemporary(const std::string& where, int whereFd);
  bool GiveFinalAccess(NewFileAccess access, FileError& fileExc);
  bool StillTheTarget() const;
  bool PlaceByRename(FileError& fileExc);
  bool RewriteInPlace(FileError& fileExc);
};

// Opening the target for writing, without truncating it, is how we learn that it may be
// written at all; keeping it open holds the lock until the new text is in place. The path
// is looked up once, by the kernel, links and all, into a handle that opens nothing
// (O_PATH); what the handle is, not what the name is a moment later, decides, and only a
// regular file is opened for writing, through the handle itself. So no FIFO or device is
// ever opened, whatever is swapped in at the path meanwhile.
bool TextFileWriter::State::OpenTarget(FileError& fileExc) {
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
  targetFd = OpenHandle(handle, path, readable);
  if (targetFd < 0) return Fail(fileExc, FileErrorCause::open, errno, path);
  if (Sys().fstat(targetFd, &targetInfo) != 0) {
    return Fail(fileExc, FileErrorCause::open, errno, path);
  }
  if (!S_ISREG(targetInfo.st_mode)) return FailNotAFile(fileExc, targetInfo.st_mode, path);
  if (!SameFile(targetInfo, info))
    return Fail(fileExc, FileErrorCause::movedMeanwhile, ENOENT, path);
  targetExists = true;
  return detail::LockExclusive(targetFd, fileExc, path);
}

// Opens the folder the text goes to: the one the kernel found the target in, or the new
// file's folder as the path names it.
bool TextFileWriter::State::OpenFolder(FileError& fileExc) {
  const std::string real = targetExists ? OpenedPath(targetFd) : std::string();
  if (targetExists && real.empty()) {
    // No /proc here: the path is resolved as the kernel did, and checked below.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return Fail(fileExc, FileErrorCause::open, errno, path);
    folder = FolderOf(resolved);
    name = NameOf(resolved);
    std::free(resolved);
  } else {
    folder = FolderOf(targetExists ? real : path);
    name = NameOf(targetExists ? real : path);
  }
  folderFd = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folderFd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM)
      return Fail(fileExc, FileErrorCause::folder, error, folder);
    return Fail(fileExc, FileErrorCause::open, error, path);
  }
  if (!targetExists) return true;
  struct stat named {};
  if (Sys().fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(named, targetInfo)) {
    return Fail(fileExc, FileErrorCause::movedMeanwhile, ENOENT, path);
  }
  if (IsProtectedFile(folderFd, targetInfo)) {
    return Fail(fileExc, FileErrorCause::protectedFile, EACCES, path);
  }
  return true;
}

// Creates a private temporary file in `where`, unnamed where the system allows, after
// removing what dead runs of this user left there. Returns 0 or the errno of the failure.
int TextFileWriter::State::CreateTemporary(const std::string& where, int whereFd) {
  SweepLeftovers(where, whereFd);
  const int error = temp.CreateUnnamed(where, whereFd);
  if (error != EOPNOTSUPP) {
    if (error == 0) readBack = temp.path();
    return error;
  }
  if (const int named = temp.CreateFile(where, whereFd); named != 0) return named;
  readBack = temp.path();
  return 0;
}

// Gives the temporary file the target's owner, group and mode, or a new file's mode. When
// the owner cannot be kept, the target is rewritten in place instead.
bool TextFileWriter::State::GiveFinalAccess(NewFileAccess access, FileError& fileExc) {
  const int fd = static_cast<int>(temp.fd());
  mode_t mode = 0600;
  if (targetExists) {
    struct stat own {};
    if (Sys().fstat(fd, &own) != 0) return Fail(fileExc, FileErrorCause::open, errno, path);
    if ((own.st_uid != targetInfo.st_uid || own.st_gid != targetInfo.st_gid) &&
        Sys().fchown(fd, targetInfo.st_uid, targetInfo.st_gid) != 0) {
      if (errno != EPERM) return Fail(fileExc, FileErrorCause::open, errno, path);
      inPlace = true;  // the temporary file stays private: it only carries the text
      return true;
    }
    mode = targetInfo.st_mode & 07777;
  } else if (access == NewFileAccess::usual) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (Sys().fchmod(fd, mode) != 0) return Fail(fileExc, FileErrorCause::open, errno, path);
  return true;
}

// True when the target's name, in its folder and through the caller's path, still leads to
// the file that was opened (or, for a new file, to nothing): a file put there meanwhile or
// a link swapped in is not replaced.
bool TextFileWriter::State::StillTheTarget() const {
  struct stat named {
  }, followed{};
  const bool inFolder = Sys().fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
  if (!targetExists) {
    return !inFolder && errno == ENOENT && Sys().lstat(path.c_str(), &followed) != 0 &&
           errno == ENOENT;
  }
  return inFolder && SameFile(named, targetInfo) && Sys().stat(path.c_str(), &followed) == 0 &&
         SameFile(followed, targetInfo);
}

bool TextFileWriter::State::PlaceByRename(FileError& fileExc) {
  // An unnamed file gets a name only now, for the moment before the rename.
  if (temp.name().empty()) {
    if (const int error = temp.GiveName(); error != 0) {
      return Fail(fileExc, FileErrorCause::replace, error, path);
    }
  }
  if (const int error = temp.CloseFile(); error != 0) {
    return Fail(fileExc, FileErrorCause::flush, error, path);
  }
  if (!StillTheTarget()) return Fail(fileExc, FileErrorCause::movedMeanwhile, EEXIST, path);
  if (Sys().renameat(temp.folderFd(), temp.name().c_str(), folderFd, name.c_str()) != 0) {
    return Fail(fileExc, FileErrorCause::replace, errno, path);
  }
  // The mark comes off only once the file has its place: until the rename a run ended at
  // any moment leaves a marked file that the next sweep can prove ours. A run ended between
  // the two leaves the mark on the output, where it names another file and so claims nothing.
  temp.Unmark();
  temp.Release();
  SyncFolder(folderFd);
  return true;
}

// Copies the checked text over the target under the rollback journal.
bool TextFileWriter::State::RewriteInPlace(FileError& fileExc) {
  std::string text;
  std::string previous;
  if (const int error = detail::ReadWhole(static_cast<int>(temp.fd()), text); error != 0) {
    return Fail(fileExc, FileErrorCause::write, error, path);
  }
  if (const int error = detail::ReadWhole(targetFd, previous); error != 0) {
    return Fail(fileExc, FileErrorCause::replace, error, path);
  }
  if (!StillTheTarget()) return Fail(fileExc, FileErrorCause::movedMeanwhile, EEXIST, path);
  return journal.Rewrite(targetFd, previous, text, path, fileExc);
}

TextFileWriter::TextFileWriter() : state_(std::make_unique<State>()) {}

TextFileWriter::~TextFileWriter() { Abandon(); }

bool TextFileWriter::Open(const std::string& path, FileError& fileExc, NewFileAccess access) {
  Abandon();
  State& s = *state_;
  s.path = path;
  s.failure = FileError{};
  const auto failed = [&] {
    Abandon();
    return false;
  };
  if (!s.OpenTarget(fileExc) || !s.OpenFolder(fileExc)) return failed();
  if (s.targetExists &&
      !detail::RecoverInterruptedRewrite(s.targetFd, s.readable, s.folderFd, path, fileExc)) {
    return failed();
  }
  s.inPlace = s.targetExists && s.targetInfo.st_nlink > 1;  // a rename would split the links

  int error = s.inPlace ? EACCES : s.CreateTemporary(s.folder, s.folderFd);
  if ((error == EACCES || error == EPERM) && s.targetExists) {
    // A folder that takes no new file still lets its writable files be rewritten. The text
    // waits in memory meanwhile: a rewrite in place keeps nothing in any folder, and so
    // needs none but the journal's.
    s.inPlace = true;
    error = s.temp.CreateInMemory();
    if (error == 0) s.readBack = s.temp.path();
    if (error == EOPNOTSUPP) {
      std::string area;
      error = PrivateTemporaryArea(area);
      if (error != 0) {
        Fail(fileExc, FileErrorCause::folder, error, area);
        return failed();
      }
      error = s.CreateTemporary(area, -1);
    }
  } else if (error == EACCES || error == EPERM || error == EROFS) {
    Fail(fileExc, FileErrorCause::folder, error, s.folder);
    return failed();
  }
  if (error != 0) {
    Fail(fileExc, FileErrorCause::open, error, path);
    return failed();
  }
  if (!s.inPlace && !s.GiveFinalAccess(access, fileExc)) return failed();
  if (s.inPlace) {
    // The old bytes must be kept aside, in a journal: without a place for it, or without
    // reading them, there is no rewrite in place.
    if (!s.readable) {
      Fail(fileExc, FileErrorCause::noJournal, EACCES, path);
      fileExc.otherPath = path;
      return failed();
    }
    if (!s.journal.Create(s.targetFd, s.folderFd, s.folder, path, fileExc)) return failed();
  }
  return true;
}

void TextFileWriter::WriteString(std::string_view text) {
  State& s = *state_;
  if (s.temp.fd() < 0 || s.failure.cause != FileErrorCause::none) return;
  s.buffer.Append(text);
}

// Writes `bytes` to the temporary file. The first failure is kept, and nothing is written
// after it.
bool TextFileWriter::State::WriteOut(std::string_view bytes) {
  while (!bytes.empty() && failure.cause == FileErrorCause::none) {
    const ssize_t put = Sys().write(static_cast<int>(temp.fd()), bytes.data(), bytes.size());
    if (put >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (errno != EINTR) {
      Fail(failure, FileErrorCause::write, errno, path);
    }
  }
  return failure.cause == FileErrorCause::none;
}

bool TextFileWriter::Flush(FileError& fileExc) {
  State& s = *state_;
  if (s.temp.fd() < 0) return Fail(fileExc, FileErrorCause::write, EBADF, s.path);
  if (!s.buffer.Drain()) {
    fileExc = s.failure;
    return false;
  }
  if (Sys().fsync(static_cast<int>(s.temp.fd())) != 0) {
    Fail(s.failure, FileErrorCause::flush, errno, s.path);
    fileExc = s.failure;
    return false;
  }
  return true;
}

const std::string& TextFileWriter::temporaryPath() const { return state_->readBack; }

bool TextFileWriter::Commit(FileError& fileExc) {
  State& s = *state_;
  bool placed = Flush(fileExc);
  // A target that already holds these very bytes is left as it is: same inode, times and
  // mode, and nothing for a watcher or a backup to see.
  s.changed = !(placed && s.targetExists && s.readable &&
                SameBytes(static_cast<int>(s.temp.fd()), s.targetFd));
  if (placed && s.changed)
    placed = s.inPlace ? s.RewriteInPlace(fileExc) : s.PlaceByRename(fileExc);
  const bool changed = s.changed;
  Abandon();  // drops what is left of the temporary file and releases the target's lock
  s.changed = changed;
  return placed;
}

bool TextFileWriter::changed() const { return state_->changed; }

void TextFileWriter::Abandon() {
  State& s = *state_;
  s.temp.Remove();
  s.journal.Drop();
  s.readBack.clear();
  if (s.targetFd >= 0) Sys().close(std::exchange(s.targetFd, -1));
  if (s.folderFd >= 0) Sys().close(std::exchange(s.folderFd, -1));
  s.targetExists = false;
  s.readable = false;
  s.inPlace = false;
  s.changed = true;
  s.buffer.Clear();
}

}  // namespace quorvane

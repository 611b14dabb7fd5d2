// POSIX side of the text-file writer. The text goes to a private temporary file: on Linux
// an unnamed one (O_TMPFILE), which nothing can leave behind, not even kill -9; elsewhere a
// named one of mode 0600 that a signal ending the run removes. It takes the target's mode,
// owner and group and then its place by a rename, or, where a rename would lose one of
// them, its bytes are copied over the target in place.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "quorvane/sysio.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

namespace {

using detail::Fail;
using detail::kFileChunk;

sysio::Calls& Sys() { return sysio::Active(); }

#ifndef O_TMPFILE
constexpr int O_TMPFILE = 0;  // no unnamed files here: named ones are used
#endif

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

// The path of an open descriptor, through which an unnamed file can be read and linked.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool HaveDescriptorPaths() {
  static const bool have = ::access("/proc/self/fd", X_OK) == 0;
  return have;
}

// Removes the temporary files in `folder` that runs ended by kill -9 or a power loss left:
// those whose process is gone. A live process's file is never touched.
void RemoveLeftovers(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    unsigned long pid = 0;
    if (!detail::IsTemporaryFileName(entry->d_name, pid)) continue;
    if (pid == static_cast<unsigned long>(::getpid()) || pid > INT_MAX) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    Sys().unlink((folder + "/" + entry->d_name).c_str());
  }
  ::closedir(listing);
}

// Makes a rename durable. Best effort: the new file is complete whether or not this works.
void SyncFolder(const std::string& folder) {
  const int fd = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  Sys().fsync(fd);
  Sys().close(fd);
}

// Reads all of `fd` from its start into `bytes`. Returns 0 or the errno of the failure.
int ReadWhole(int fd, std::string& bytes) {
  if (Sys().lseek(fd, 0, SEEK_SET) != 0) return errno;
  bytes.clear();
  char chunk[kFileChunk];
  for (;;) {
    const ssize_t got = Sys().read(fd, chunk, sizeof chunk);
    if (got > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

// Makes `fd` hold exactly `bytes`, on disk. Returns 0 or the errno of the failure.
int WriteWhole(int fd, std::string_view bytes) {
  const auto size = static_cast<off_t>(bytes.size());
  if (Sys().lseek(fd, 0, SEEK_SET) != 0) return errno;
  while (!bytes.empty()) {
    const ssize_t put = Sys().write(fd, bytes.data(), bytes.size());
    if (put >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (errno != EINTR) {
      return errno;
    }
  }
  if (Sys().ftruncate(fd, size) != 0) return errno;
  return 0;
}

}  // namespace

struct TextFileWriter::State {
  std::string path;    // the target as the caller named it, for messages
  std::string target;  // the file that is replaced, with links followed
  std::string folder;  // the target's folder
  int targetFd = -1;   // held open (and locked) while the target exists
  struct stat targetInfo {};
  bool targetExists = false;
  bool inPlace = false;  // the target is rewritten in place rather than replaced
  int tempFd = -1;
  std::string tempName;  // a named temporary file, or empty
  int tempSlot = -1;     // its slot in the table of paths that a signal removes
  std::string readBack;  // where the flushed text can be read
  std::string buffer;
  FileError failure;  // first write failure

  bool ResolveTarget(FileError& fileExc);
  bool OpenTarget(FileError& fileExc);
  int CreateTemporary(const std::string& where, bool allowUnnamed);
  bool GiveFinalAccess(NewFileAccess access, FileError& fileExc);
  bool PlaceByRename(FileError& fileExc);
  bool RewriteInPlace(FileError& fileExc);
  void DropTemporary();
};

// Follows a symbolic link at the path to the file it finally names, which is replaced in its
// own folder so that the link stays a link.
bool TextFileWriter::State::ResolveTarget(FileError& fileExc) {
  target = path;
  struct stat info {};
  if (Sys().lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;  // a new file; a missing folder shows when it is made
    return Fail(fileExc, FileErrorCause::open, errno, path);
  }
  if (S_ISLNK(info.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return Fail(fileExc, FileErrorCause::badLink, errno, path);
    target = resolved;
    std::free(resolved);
    if (Sys().lstat(target.c_str(), &info) != 0) {
      return Fail(fileExc, FileErrorCause::badLink, errno, path);
    }
  }
  if (!S_ISREG(info.st_mode)) return FailNotAFile(fileExc, info.st_mode, path);
  targetExists = true;
  return true;
}

// Opening the target for writing, without truncating it, is how we learn that it may be
// written at all; keeping it open holds the lock until the new text is in place. Nothing
// here can block: a FIFO or device put there meanwhile is refused, not opened for good.
bool TextFileWriter::State::OpenTarget(FileError& fileExc) {
  const int readable = ::access(target.c_str(), R_OK) == 0 ? O_RDWR : O_WRONLY;
  targetFd = Sys().open(target.c_str(), readable | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (targetFd < 0) {
    if (errno == ENOENT) {  // gone since it was looked at: a new file after all
      targetExists = false;
      return true;
    }
    return Fail(fileExc, FileErrorCause::open, errno, path);
  }
  if (Sys().fstat(targetFd, &targetInfo) != 0)
    return Fail(fileExc, FileErrorCause::open, errno, path);
  if (!S_ISREG(targetInfo.st_mode)) return FailNotAFile(fileExc, targetInfo.st_mode, path);
  return detail::LockExclusive(targetFd, fileExc, path);
}

// Creates a temporary file of mode 0600 in `where`, unnamed where the system allows.
// Returns 0 or the errno of the failure.
int TextFileWriter::State::CreateTemporary(const std::string& where, bool allowUnnamed) {
  RemoveLeftovers(where);
  if (allowUnnamed && O_TMPFILE != 0 && HaveDescriptorPaths()) {
    tempFd = Sys().open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (tempFd >= 0) {
      readBack = DescriptorPath(tempFd);
      return 0;
    }
    // Only a file system without unnamed files is worth a named try.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  for (unsigned attempt = 0;; ++attempt) {
    tempName = where + "/" + detail::TemporaryFileName(::getpid(), attempt);
    tempSlot = detail::RemoveOnSignal(tempName, false);
    tempFd = Sys().open(tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (tempFd >= 0) break;
    const int error = errno;
    detail::KeepOnSignal(std::exchange(tempSlot, -1));
    tempName.clear();
    if (error != EEXIST || attempt == 100) return error;
  }
  readBack = tempName;
  return 0;
}

// Gives the temporary file the target's owner, group and mode, or a new file's mode. When
// the owner cannot be kept, the target is rewritten in place instead.
bool TextFileWriter::State::GiveFinalAccess(NewFileAccess access, FileError& fileExc) {
  mode_t mode = 0600;
  if (targetExists) {
    struct stat own {};
    if (Sys().fstat(tempFd, &own) != 0) return Fail(fileExc, FileErrorCause::open, errno, path);
    if ((own.st_uid != targetInfo.st_uid || own.st_gid != targetInfo.st_gid) &&
        Sys().fchown(tempFd, targetInfo.st_uid, targetInfo.st_gid) != 0) {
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
  if (Sys().fchmod(tempFd, mode) != 0) return Fail(fileExc, FileErrorCause::open, errno, path);
  return true;
}

bool TextFileWriter::State::PlaceByRename(FileError& fileExc) {
  if (tempName.empty()) {
    // An unnamed file gets a name only now, for the moment before the rename.
    for (unsigned attempt = 0; tempName.empty(); ++attempt) {
      tempName = folder + "/" + detail::TemporaryFileName(::getpid(), attempt);
      tempSlot = detail::RemoveOnSignal(tempName, false);
      if (Sys().linkat(AT_FDCWD, readBack.c_str(), AT_FDCWD, tempName.c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        break;
      }
      const int error = errno;
      detail::KeepOnSignal(std::exchange(tempSlot, -1));
      tempName.clear();
      if (error != EEXIST || attempt == 100) {
        return Fail(fileExc, FileErrorCause::replace, error, path);
      }
    }
  }
  if (Sys().close(std::exchange(tempFd, -1)) != 0) {
    return Fail(fileExc, FileErrorCause::flush, errno, path);
  }
  if (Sys().rename(tempName.c_str(), target.c_str()) != 0) {
    return Fail(fileExc, FileErrorCause::replace, errno, path);
  }
  detail::KeepOnSignal(std::exchange(tempSlot, -1));
  tempName.clear();
  SyncFolder(folder);
  return true;
}

// Copies the checked text over the target, keeping the old bytes to put back if any step
// fails: the write, the flush, or a read-back that differs.
bool TextFileWriter::State::RewriteInPlace(FileError& fileExc) {
  std::string text;
  std::string previous;
  if (const int error = ReadWhole(tempFd, text); error != 0) {
    return Fail(fileExc, FileErrorCause::write, error, path);
  }
  if ((::fcntl(targetFd, F_GETFL) & O_ACCMODE) != O_RDWR) {
    return Fail(fileExc, FileErrorCause::replace, EACCES, path);  // no copy of the old bytes
  }
  if (const int error = ReadWhole(targetFd, previous); error != 0) {
    return Fail(fileExc, FileErrorCause::replace, error, path);
  }
  int error = WriteWhole(targetFd, text);
  if (error == 0 && Sys().fsync(targetFd) != 0) error = errno;
  std::string written;
  if (error == 0 && (error = ReadWhole(targetFd, written)) == 0 && written != text) error = EIO;
  if (error == 0) return true;
  Fail(fileExc, FileErrorCause::write, error, path);
  fileExc.previousKept = WriteWhole(targetFd, previous) == 0 && Sys().fsync(targetFd) == 0;
  return false;
}

void TextFileWriter::State::DropTemporary() {
  if (tempFd >= 0) Sys().close(std::exchange(tempFd, -1));
  if (!tempName.empty()) Sys().unlink(tempName.c_str());
  detail::KeepOnSignal(std::exchange(tempSlot, -1));
  tempName.clear();
  readBack.clear();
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
  if (!s.ResolveTarget(fileExc)) return failed();
  if (s.targetExists && !s.OpenTarget(fileExc)) return failed();
  s.folder = FolderOf(s.target);
  s.inPlace = s.targetExists && s.targetInfo.st_nlink > 1;  // a rename would split the links

  int error = s.inPlace ? EACCES : s.CreateTemporary(s.folder, true);
  if ((error == EACCES || error == EPERM) && s.targetExists) {
    // A folder that takes no new file still lets its writable files be rewritten.
    s.inPlace = true;
    error = s.CreateTemporary(detail::PrivateTemporaryFolder(), true);
  } else if (error == EACCES || error == EPERM || error == EROFS) {
    Fail(fileExc, FileErrorCause::folder, error, s.folder);
    return failed();
  }
  if (error != 0) {
    Fail(fileExc, FileErrorCause::open, error, path);
    return failed();
  }
  if (!s.inPlace && !s.GiveFinalAccess(access, fileExc)) return failed();
  return true;
}

void TextFileWriter::WriteString(std::string_view text) {
  State& s = *state_;
  if (s.tempFd < 0 || s.failure.cause != FileErrorCause::none) return;
  detail::AppendWithCrLf(s.buffer, text);
  if (s.buffer.size() >= kFileChunk) Drain();
}

bool TextFileWriter::Drain() {
  State& s = *state_;
  std::string_view pending = s.buffer;
  while (!pending.empty() && s.failure.cause == FileErrorCause::none) {
    const ssize_t put = Sys().write(s.tempFd, pending.data(), pending.size());
    if (put >= 0) {
      pending.remove_prefix(static_cast<std::size_t>(put));
    } else if (errno != EINTR) {
      Fail(s.failure, FileErrorCause::write, errno, s.path);
    }
  }
  s.buffer.clear();
  return s.failure.cause == FileErrorCause::none;
}

bool TextFileWriter::Flush(FileError& fileExc) {
  State& s = *state_;
  if (s.tempFd < 0) return Fail(fileExc, FileErrorCause::write, EBADF, s.path);
  if (!Drain()) {
    fileExc = s.failure;
    return false;
  }
  if (Sys().fsync(s.tempFd) != 0) {
    Fail(s.failure, FileErrorCause::flush, errno, s.path);
    fileExc = s.failure;
    return false;
  }
  return true;
}

const std::string& TextFileWriter::temporaryPath() const { return state_->readBack; }

bool TextFileWriter::Commit(FileError& fileExc) {
  State& s = *state_;
  const bool placed =
      Flush(fileExc) && (s.inPlace ? s.RewriteInPlace(fileExc) : s.PlaceByRename(fileExc));
  Abandon();  // drops what is left of the temporary file and releases the target's lock
  return placed;
}

void TextFileWriter::Abandon() {
  State& s = *state_;
  s.DropTemporary();
  if (s.targetFd >= 0) Sys().close(std::exchange(s.targetFd, -1));
  s.targetExists = false;
  s.inPlace = false;
  s.buffer.clear();
}

}  // namespace quorvane

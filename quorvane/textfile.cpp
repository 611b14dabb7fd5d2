// POSIX side of the text-file layer. "Exclusive use" is a non-blocking advisory lock
// (flock): a file that another program holds locked is refused, not waited for.
#include "quorvane/textfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "quorvane/sysio.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

namespace {

using detail::Fail;
using detail::kFileChunk;

sysio::Calls& Sys() { return sysio::Active(); }

// Takes the lock that stands for exclusive use; a held lock is reported, not waited for.
bool LockExclusive(int fd, FileError& fileExc, const std::string& name) {
  if (Sys().flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  const int error = errno;
  const auto cause = (error == EWOULDBLOCK) ? FileErrorCause::locked : FileErrorCause::open;
  return Fail(fileExc, cause, error, name);
}

// Reads everything from fd into bytes. Returns 0 or the errno of the failed read.
int ReadAll(int fd, std::size_t sizeHint, std::string& bytes) {
  bytes.reserve(sizeHint);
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

// Makes a rename durable. Best effort: the new file is complete whether or not this works.
void SyncFolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  Sys().fsync(fd);
  Sys().close(fd);
}

}  // namespace

bool ReadTextFile(const std::string& path, FileError& fileExc, std::string& text) {
  const int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return Fail(fileExc, FileErrorCause::open, errno, path);

  struct FdCloser {
    int fd;
    ~FdCloser() { Sys().close(fd); }
  } closer{fd};

  struct stat info {};
  if (Sys().fstat(fd, &info) != 0) return Fail(fileExc, FileErrorCause::open, errno, path);
  if (S_ISDIR(info.st_mode)) return Fail(fileExc, FileErrorCause::open, EISDIR, path);
  if (!LockExclusive(fd, fileExc, path)) return false;

  std::string bytes;
  try {
    const auto hint = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    if (const int error = ReadAll(fd, hint, bytes); error != 0) {
      return Fail(fileExc, FileErrorCause::read, error, path);
    }
    if (!detail::TakeFileText(std::move(bytes), path, fileExc, text)) return false;
  } catch (const std::bad_alloc&) {
    return Fail(fileExc, FileErrorCause::tooLarge, ENOMEM, path);
  }
  return true;
}

// ---- TextFileWriter -------------------------------------------------------------------

TextFileWriter::~TextFileWriter() { Abandon(); }

bool TextFileWriter::Open(const std::string& path, FileError& fileExc) {
  Abandon();
  path_ = path;
  failure_ = FileError{};

  // Opening the target for writing, without truncating it, is how we learn that it may be
  // written at all; keeping it open holds the lock until the replacement is in place.
  targetFd_ = Sys().open(path.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (targetFd_ >= 0) {
    struct stat info {};
    if (Sys().fstat(targetFd_, &info) != 0) {
      const int error = errno;
      Abandon();
      return Fail(fileExc, FileErrorCause::open, error, path);
    }
    if (!LockExclusive(targetFd_, fileExc, path)) {
      Abandon();
      return false;
    }
    targetExists_ = true;
    targetMode_ = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Fail(fileExc, FileErrorCause::open, errno, path);
  }

  // The temporary file sits beside the target so that the final rename stays within one
  // file system and is atomic.
  for (unsigned attempt = 0; tempFd_ < 0; ++attempt) {
    tempPath_ = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    tempFd_ = Sys().open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (tempFd_ < 0 && (errno != EEXIST || attempt == 100)) {
      const int error = errno;
      tempPath_.clear();
      Abandon();
      return Fail(fileExc, FileErrorCause::open, error, path);
    }
  }
  if (targetExists_ && Sys().fchmod(tempFd_, targetMode_) != 0) {
    const int error = errno;
    Abandon();
    return Fail(fileExc, FileErrorCause::open, error, path);
  }
  return true;
}

void TextFileWriter::WriteString(std::string_view text) {
  if (tempFd_ < 0 || failure_.cause != FileErrorCause::none) return;
  detail::AppendWithCrLf(buffer_, text);
  if (buffer_.size() >= kFileChunk) Drain();
}

bool TextFileWriter::Drain() {
  std::string_view pending = buffer_;
  while (!pending.empty() && failure_.cause == FileErrorCause::none) {
    const ssize_t put = Sys().write(tempFd_, pending.data(), pending.size());
    if (put >= 0) {
      pending.remove_prefix(static_cast<std::size_t>(put));
    } else if (errno != EINTR) {
      Fail(failure_, FileErrorCause::write, errno, path_);
    }
  }
  buffer_.clear();
  return failure_.cause == FileErrorCause::none;
}

bool TextFileWriter::Flush(FileError& fileExc) {
  if (tempFd_ < 0) return Fail(fileExc, FileErrorCause::write, EBADF, path_);
  if (!Drain()) {
    fileExc = failure_;
    return false;
  }
  if (Sys().fsync(tempFd_) != 0) {
    Fail(failure_, FileErrorCause::flush, errno, path_);
    fileExc = failure_;
    return false;
  }
  return true;
}

bool TextFileWriter::Commit(FileError& fileExc) {
  if (!Flush(fileExc)) {
    Abandon();
    return false;
  }
  const int fd = std::exchange(tempFd_, -1);
  if (Sys().close(fd) != 0) {
    const int error = errno;
    Abandon();
    return Fail(fileExc, FileErrorCause::flush, error, path_);
  }
  if (Sys().rename(tempPath_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    Abandon();
    return Fail(fileExc, FileErrorCause::replace, error, path_);
  }
  tempPath_.clear();
  Abandon();  // releases the old target's lock; the temporary file is gone already
  SyncFolderOf(path_);
  return true;
}

void TextFileWriter::Abandon() {
  if (tempFd_ >= 0) Sys().close(std::exchange(tempFd_, -1));
  if (!tempPath_.empty()) Sys().unlink(tempPath_.c_str());
  tempPath_.clear();
  if (targetFd_ >= 0) Sys().close(std::exchange(targetFd_, -1));
  targetExists_ = false;
  buffer_.clear();
}

}  // namespace quorvane

// POSIX side of the file hold: the reader's lock (flock, shared) on a descriptor kept open,
// and stamps made of the inode and a hash of the bytes. Every call goes through the
// replaceable system-call table, so that tests can make each one fail.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "quorvane/file_hold.h"
#include "quorvane/stored_hash.h"
#include "quorvane/sysio.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_posix.h"

namespace quorvane {

namespace {

using detail::Fail;

sysio::Calls& Sys() { return sysio::Active(); }

void Identify(const struct stat& info, FileStamp& stamp) {
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.file = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.written = static_cast<std::int64_t>(info.st_mtime);
}

// Compares the bytes of `fd` from where it stands with the stamp's.
StampMatch CompareBytes(int fd, const FileStamp& stamp, const std::string& path,
                        FileError& fileExc) {
  detail::StoredHash hash;
  char chunk[detail::kFileChunk];
  for (;;) {
    const ssize_t got = Sys().read(fd, chunk, sizeof chunk);
    if (got > 0) {
      hash.Update({chunk, static_cast<std::size_t>(got)});
      if (hash.bytes() > stamp.size) return StampMatch::changed;  // it grew: no need to go on
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      Fail(fileExc, FileErrorCause::read, errno, path);
      return StampMatch::unreadable;
    }
  }
  return hash.bytes() == stamp.size && hash.Value() == stamp.hash ? StampMatch::same
                                                                  : StampMatch::changed;
}

}  // namespace

StampMatch CompareWithStamp(const std::string& path, const FileStamp& stamp, FileError& fileExc) {
  // Non-blocking, so that a FIFO put in the file's place cannot stall the look.
  const int fd = Sys().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT) return StampMatch::changed;
    Fail(fileExc, FileErrorCause::open, errno, path);
    return StampMatch::unreadable;
  }
  struct stat info {};
  FileStamp now;
  StampMatch match = StampMatch::changed;
  if (Sys().fstat(fd, &info) != 0) {
    Fail(fileExc, FileErrorCause::open, errno, path);
    match = StampMatch::unreadable;
  } else if (Identify(info, now); S_ISREG(info.st_mode) && now.device == stamp.device &&
                                  now.file == stamp.file && now.size == stamp.size) {
    match = CompareBytes(fd, stamp, path, fileExc);
  }
  Sys().close(fd);
  return match;
}

bool FileHold::Take(const std::string& path, std::string& text, FileError& fileExc) {
  Release();
  std::uint64_t hint = 0;
  const int fd = detail::OpenForReading(path, hint, fileExc);
  if (fd < 0) return false;
  handle_ = fd;
  struct stat info {};
  if (Sys().fstat(fd, &info) != 0) {
    Fail(fileExc, FileErrorCause::open, errno, path);
    Release();
    return false;
  }
  FileStamp stamp;
  Identify(info, stamp);
  // The text and the stamp come from one reading, so that the stamp stands for exactly
  // the bytes that the text was made of.
  detail::StoredHash hash;
  if (!detail::ReadOpenFile(fd, hint, path, fileExc, text, &hash)) {
    Release();
    return false;
  }
  stamp.size = hash.bytes();
  stamp.hash = hash.Value();
  stamp_ = stamp;
  return true;
}

void FileHold::Release() {
  if (handle_ < 0) return;
  Sys().close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace quorvane

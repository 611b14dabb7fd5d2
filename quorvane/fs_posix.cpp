// The seam's operations on POSIX descriptors (see fs.h) but those on the target of a write
// (fs_target_posix.cpp): every call through the table of sysio.h. A reader's use of a file
// is the shared lock of file_lock_posix.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quorvane/fs.h"
#include "quorvane/rewrite_journal.h"
#include "quorvane/sysio.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_posix.h"

namespace quorvane {

namespace {

sysio::Calls& Sys() { return sysio::Active(); }

}  // namespace

std::string LastSystemErrorText() { return SystemErrorText(errno); }

namespace detail {
ReadRepair readRepair = nullptr;
}  // namespace detail

namespace fs {

Handle OpenForReading(const std::string& path, std::uint64_t& size, FileError& fileExc) {
  const int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    detail::Fail(fileExc, FileErrorCause::open, errno, path);
    return kNoFile;
  }
  struct stat info {};
  if (Sys().fstat(fd, &info) != 0) {
    detail::Fail(fileExc, FileErrorCause::open, errno, path);
  } else if (S_ISDIR(info.st_mode)) {
    detail::Fail(fileExc, FileErrorCause::open, EISDIR, path);
  } else if ((detail::readRepair == nullptr || detail::readRepair(fd, false, -1, path, fileExc)) &&
             detail::LockShared(fd, fileExc, path)) {
    size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    return fd;
  }
  Sys().close(fd);
  return kNoFile;
}

Handle OpenToReadBack(const std::string& path, int& osError) {
  const int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) osError = errno;
  return fd < 0 ? kNoFile : fd;
}

Handle OpenToLook(const std::string& path, int& osError) {
  const int fd = Sys().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) osError = errno;
  return fd < 0 ? kNoFile : fd;
}

int Read(Handle file, char* out, std::size_t size, std::size_t& got) {
  for (;;) {
    const ssize_t read = Sys().read(static_cast<int>(file), out, size);
    if (read >= 0) {
      got = static_cast<std::size_t>(read);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int Rewind(Handle file) {
  return Sys().lseek(static_cast<int>(file), 0, SEEK_SET) == 0 ? 0 : errno;
}

int FactsOf(Handle file, Facts& facts) {
  struct stat info {};
  if (Sys().fstat(static_cast<int>(file), &info) != 0) return errno;
  facts.device = static_cast<std::uint64_t>(info.st_dev);
  facts.file = static_cast<std::uint64_t>(info.st_ino);
  facts.size = static_cast<std::uint64_t>(info.st_size);
  facts.written = static_cast<std::int64_t>(info.st_mtime);
  facts.regular = S_ISREG(info.st_mode);
  return 0;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return Sys().stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void Close(Handle file) { Sys().close(static_cast<int>(file)); }

int WriteAll(Handle file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = Sys().write(static_cast<int>(file), bytes.data(), bytes.size());
    if (put >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int Flush(Handle file) { return Sys().fsync(static_cast<int>(file)) == 0 ? 0 : errno; }

bool SameBytes(Handle a, Handle b) {
  const int left = static_cast<int>(a), right = static_cast<int>(b);
  if (Sys().lseek(left, 0, SEEK_SET) != 0 || Sys().lseek(right, 0, SEEK_SET) != 0) return false;
  char ours[detail::kFileChunk], theirs[detail::kFileChunk];
  for (;;) {
    const ssize_t got = Sys().read(left, ours, sizeof ours);
    if (got < 0) return false;
    std::size_t have = 0;
    while (have < static_cast<std::size_t>(got)) {
      const ssize_t more = Sys().read(right, theirs + have, static_cast<std::size_t>(got) - have);
      if (more <= 0) return false;
      have += static_cast<std::size_t>(more);
    }
    if (std::memcmp(ours, theirs, have) != 0) return false;
    if (got == 0) return Sys().read(right, theirs, 1) == 0;
  }
}

}  // namespace fs

}  // namespace quorvane

// The seam's reading operations on POSIX descriptors (see fs.h): every call through the read
// calls of sysio.h's table, and a reader's use of a file is the shared lock of
// file_lock_posix.cpp. The writer's own operations are in fs_write_posix.cpp and
// fs_target_posix.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "quorvane/fs.h"
#include "quorvane/rewrite_journal.h"
#include "quorvane/sysio.h"
#include "quorvane/sysio_read_posix.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_posix.h"

namespace quorvane {

namespace {

// Reads go through the read calls alone, so that a program that only reads links no other.
sysio::ReadCalls& Sys() { return sysio::ActiveReads(); }

}  // namespace

// Reads errno as it stands, so call it before anything else can overwrite the failed call's value.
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
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one.
  const int fd = Sys().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) osError = errno;
  return fd < 0 ? kNoFile : fd;
}

// May return fewer bytes than asked; `got` of 0 for a nonzero `size` means end of file.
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

}  // namespace fs

}  // namespace quorvane

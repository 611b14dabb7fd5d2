// POSIX side of the text-file layer's reading. "Exclusive use" is a non-blocking advisory
// lock (flock): a file that another program holds locked is refused, not waited for.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "quorvane/rewrite_journal.h"
#include "quorvane/sysio.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_internal.h"
#include "quorvane/textfile_internal_posix.h"

namespace quorvane {

namespace {

using detail::Fail;
using detail::kFileChunk;

sysio::Calls& Sys() { return sysio::Active(); }

}  // namespace

std::string LastSystemErrorText() { return SystemErrorText(errno); }

namespace detail {

bool LockExclusive(int fd, FileError& fileExc, const std::string& name) {
  if (Sys().flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  const int error = errno;
  const auto cause = (error == EWOULDBLOCK) ? FileErrorCause::locked : FileErrorCause::open;
  return Fail(fileExc, cause, error, name);
}

bool LockShared(int fd, FileError& fileExc, const std::string& name) {
  if (Sys().flock(fd, LOCK_SH | LOCK_NB) == 0) return true;
  const int error = errno;
  const auto cause = (error == EWOULDBLOCK) ? FileErrorCause::locked : FileErrorCause::open;
  return Fail(fileExc, cause, error, name);
}

bool ReadOpenFile(int fd, std::uint64_t sizeHint, const std::string& name, FileError& fileExc,
                  std::string& text) {
  if (sizeHint > kMaxTextFileBytes) return Fail(fileExc, FileErrorCause::tooLarge, EFBIG, name);
  TextAccumulator accumulator;
  FileError content;
  try {
    char chunk[kFileChunk];
    bool reserved = false;
    while (!accumulator.ended()) {
      const ssize_t got = Sys().read(fd, chunk, sizeof chunk);
      if (got > 0) {
        if (!accumulator.Add({chunk, static_cast<std::size_t>(got)}, content)) {
          return FailContent(fileExc, content, name);
        }
        // Room for the whole file only once its start has shown it to be text.
        if (!reserved) accumulator.Reserve(sizeHint);
        reserved = true;
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        return Fail(fileExc, FileErrorCause::read, errno, name);
      }
    }
    if (!accumulator.Finish(content, text)) return FailContent(fileExc, content, name);
  } catch (const std::bad_alloc&) {
    return Fail(fileExc, FileErrorCause::tooLarge, ENOMEM, name);
  }
  return true;
}

}  // namespace detail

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
  if (!detail::RecoverInterruptedRewrite(fd, false, -1, path, fileExc)) return false;
  if (!detail::LockShared(fd, fileExc, path)) return false;
  const auto hint = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  return detail::ReadOpenFile(fd, hint, path, fileExc, text);
}

}  // namespace quorvane

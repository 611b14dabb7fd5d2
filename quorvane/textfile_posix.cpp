// POSIX side of the text-file layer's reading: a file opened under the reader's lock
// (file_lock_posix.cpp) and read under the reading rules and the bound on input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "quorvane/rewrite_journal.h"
#include "quorvane/stored_hash.h"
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

namespace {

// Reads the rest of `fd` into `allBytes` only: the bytes after the end of input, which
// are no part of the text but still part of the file. Returns 0 or the errno of the
// failure (EFBIG beyond `limit`).
int HashRest(int fd, std::uint64_t already, std::uint64_t limit, StoredHash& allBytes) {
  char chunk[kFileChunk];
  for (;;) {
    const ssize_t got = Sys().read(fd, chunk, sizeof chunk);
    if (got > 0) {
      allBytes.Update({chunk, static_cast<std::size_t>(got)});
      if ((already += static_cast<std::uint64_t>(got)) > limit) return EFBIG;
    } else if (got == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

}  // namespace

int OpenForReading(const std::string& path, std::uint64_t& sizeHint, FileError& fileExc) {
  const int fd = Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    Fail(fileExc, FileErrorCause::open, errno, path);
    return -1;
  }
  struct stat info {};
  if (Sys().fstat(fd, &info) != 0) {
    Fail(fileExc, FileErrorCause::open, errno, path);
  } else if (S_ISDIR(info.st_mode)) {
    Fail(fileExc, FileErrorCause::open, EISDIR, path);
  } else if (RecoverInterruptedRewrite(fd, false, -1, path, fileExc) &&
             LockShared(fd, fileExc, path)) {
    sizeHint = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    return fd;
  }
  Sys().close(fd);
  return -1;
}

bool ReadOpenFile(int fd, std::uint64_t sizeHint, const std::string& name, FileError& fileExc,
                  std::string& text, StoredHash* allBytes) {
  const std::uint64_t limit = TextFileLimit();
  if (sizeHint > limit) return Fail(fileExc, FileErrorCause::tooLarge, EFBIG, name);
  TextAccumulator accumulator(limit);
  FileError content;
  std::uint64_t total = 0;
  try {
    char chunk[kFileChunk];
    bool reserved = false;
    while (!accumulator.ended()) {
      const ssize_t got = Sys().read(fd, chunk, sizeof chunk);
      if (got > 0) {
        const std::string_view piece(chunk, static_cast<std::size_t>(got));
        if (allBytes != nullptr) allBytes->Update(piece);
        total += piece.size();
        if (!accumulator.Add(piece, content)) return FailContent(fileExc, content, name);
        // Room for the whole file only once its start has shown it to be text.
        if (!reserved) accumulator.Reserve(sizeHint);
        reserved = true;
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        return Fail(fileExc, FileErrorCause::read, errno, name);
      }
    }
    if (accumulator.ended() && allBytes != nullptr) {
      if (const int error = HashRest(fd, total, limit, *allBytes); error != 0) {
        return Fail(fileExc, error == EFBIG ? FileErrorCause::tooLarge : FileErrorCause::read,
                    error, name);
      }
    }
    if (!accumulator.Finish(content, text)) return FailContent(fileExc, content, name);
  } catch (const std::bad_alloc&) {
    Fail(fileExc, FileErrorCause::outOfMemory, ENOMEM, name);
    fileExc.bytesRead = total;
    return false;
  }
  return true;
}

}  // namespace detail

bool ReadTextFile(const std::string& path, FileError& fileExc, std::string& text) {
  std::uint64_t hint = 0;
  const int fd = detail::OpenForReading(path, hint, fileExc);
  if (fd < 0) return false;
  const bool read = detail::ReadOpenFile(fd, hint, path, fileExc, text);
  Sys().close(fd);
  return read;
}

}  // namespace quorvane

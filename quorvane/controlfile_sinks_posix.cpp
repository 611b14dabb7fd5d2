// Reading a file back on POSIX systems, through the same system-call table as the text-file
// layer, so that the tests' injected faults reach it too.
#include <fcntl.h>

#include <cerrno>

#include "quorvane/controlfile_sinks_internal.h"
#include "quorvane/sysio.h"

namespace quorvane::detail {

std::intptr_t OpenForReadBack(const std::string& path, int& osError) {
  const int fd = sysio::Active().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) osError = errno;
  return fd;
}

std::ptrdiff_t ReadBackSome(std::intptr_t file, char* out, std::size_t n, int& osError) {
  for (;;) {
    const ssize_t got = sysio::Active().read(static_cast<int>(file), out, n);
    if (got >= 0) return got;
    if (errno != EINTR) {
      osError = errno;
      return -1;
    }
  }
}

void CloseReadBack(std::intptr_t file) { sysio::Active().close(static_cast<int>(file)); }

}  // namespace quorvane::detail

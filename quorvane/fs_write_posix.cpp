// The seam's operations on POSIX descriptors that only a writer makes (see fs.h): writing,
// flushing, rewinding and comparing the bytes of open files, every call through the table of
// sysio.h.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quorvane/fs.h"
#include "quorvane/sysio.h"
#include "quorvane/textfile_internal.h"

namespace quorvane::fs {

namespace {

sysio::Calls& Sys() { return sysio::Active(); }

}  // namespace

int Rewind(Handle file) {
  return Sys().lseek(static_cast<int>(file), 0, SEEK_SET) == 0 ? 0 : errno;
}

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

}  // namespace quorvane::fs

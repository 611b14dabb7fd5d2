// The read calls' own part of the POSIX table (sysio_posix.h): what a program that only reads
// links. Not part of the layer's interface.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorvane/sysio_posix.h"

namespace quorvane::sysio {

namespace detail {

inline int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

// Makes the reads go through `table`'s: the whole table's, once it is linked.
void TakeReads(ReadCalls& table);

}  // namespace detail

// The real read calls.
inline constexpr ReadCalls kSystemReads = {detail::OpenFile, ::read, ::close, ::flock,
                                           ::fstat,          ::stat, ::lseek, ::readlink};

}  // namespace quorvane::sysio

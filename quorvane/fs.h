// The file layer's seam to the system: the few operations on files that the layer above it
// (the reader, the hold, the read-back, the writer) is written on, once for every platform.
// fs_posix.cpp does them on descriptors, fs_win.cpp on handles; both make every call through
// the table of sysio.h, which the tests use as their fault table. Errors are the C library's
// error numbers on both (a Win32 error as the C runtime translates it). No platform type
// appears here: an open file is an opaque Handle. Not part of the layer's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane/file_error.h"

namespace quorvane::fs {

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;

// No open file.
inline constexpr Handle kNoFile = -1;

// What an open file is: its identity (device and inode; volume and file index on Windows),
// its size and its time of last write (in the platform's own unit).
struct Facts {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t written = 0;
  bool regular = false;  // a regular file, not a device, FIFO or socket
};

// True where a file can be read while a writer holds it (POSIX); Windows lets no one read a
// writer's file, so a look at it sees only its facts.
#ifdef _WIN32
inline constexpr bool kReadableUnderWriter = false;
#else
inline constexpr bool kReadableUnderWriter = true;
#endif

// Opens `path` for reading, shared with other readers and excluding a writer (waiting for
// one as long as LockWait() says), after undoing a rewrite in place that a run ended early
// left half done. Returns the file, with `size` the size of a regular file (else 0), or
// kNoFile with fileExc filled (a folder is cause open with EISDIR; a writer's file, locked).
Handle OpenForReading(const std::string& path, std::uint64_t& size, FileError& fileExc);

// Opens `path` (or the writer's temporary file that a temporaryPath() names) for reading
// what was written to it, without taking part in the use of files. Returns the file, or
// kNoFile with `osError` set.
Handle OpenToReadBack(const std::string& path, int& osError);

// Opens `path` to look at its facts and, where kReadableUnderWriter, its bytes, whoever holds
// it, and without waiting for a FIFO. Returns the file, or kNoFile with `osError` (ENOENT
// when there is no file).
Handle OpenToLook(const std::string& path, int& osError);

// Reads up to `size` bytes at the file's position. Returns 0 with `got` the count (0 at the
// end, or once the writing end of a pipe has closed), or the error number.
int Read(Handle file, char* out, std::size_t size, std::size_t& got);

// The facts of the open `file`. Returns 0, or the error number.
int FactsOf(Handle file, Facts& facts);

// True when `path` names a folder.
bool IsFolder(const std::string& path);

// Closes `file`; what closing finds is of no use to its callers.
void Close(Handle file);

}  // namespace quorvane::fs

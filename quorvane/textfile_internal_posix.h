// What the POSIX files of the text-file layer share that works on descriptors: the locks
// that stand for a reader's and a writer's use of a file, and opening and reading a file
// under the reading rules. Not part of the layer's interface.
#pragma once

#include <cstdint>
#include <string>

#include "quorvane/textfile.h"

namespace quorvane::detail {

class StoredHash;

// Takes the lock that stands for exclusive use of `fd`, a writer's, waiting for it as long
// as LockWait() says; one still held then is reported (cause locked, with its holder where
// the system tells).
bool LockExclusive(int fd, FileError& fileExc, const std::string& name);

// Takes the lock of a reader on `fd`, which other readers share and a writer's excludes, as
// does a writer that waits for the file; waits and reports as LockExclusive.
bool LockShared(int fd, FileError& fileExc, const std::string& name);

// Opens `path` for reading under the reader's lock. Returns the descriptor, with `sizeHint`
// the size of a regular file (else 0), or -1 with fileExc filled (a folder is refused with
// EISDIR).
int OpenForReading(const std::string& path, std::uint64_t& sizeHint, FileError& fileExc);

// Reads the open file `fd`, whose size is `sizeHint` when known (else 0), under the reading
// rules and bounds. Returns true with `text`, or false with fileExc naming `name` (cause
// read with the error number, or a content error). `allBytes`, when given, is fed every
// byte of the file, those after the end of input too, so that it stands for the file as it
// is rather than for its text.
bool ReadOpenFile(int fd, std::uint64_t sizeHint, const std::string& name, FileError& fileExc,
                  std::string& text, StoredHash* allBytes = nullptr);

}  // namespace quorvane::detail

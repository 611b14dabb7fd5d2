// What the POSIX files of the text-file layer share that works on descriptors: the locks
// that stand for a reader's and a writer's use of a file, and reading an open file under
// the reading rules. Not part of the layer's interface.
#pragma once

#include <cstdint>
#include <string>

#include "quorvane/textfile.h"

namespace quorvane::detail {

// Takes the lock that stands for exclusive use of `fd`; a lock that another program holds
// is reported (cause locked), not waited for.
bool LockExclusive(int fd, FileError& fileExc, const std::string& name);

// Takes the lock that readers share: a reader never keeps another reader out, while a
// writer's exclusive lock keeps readers out (cause locked) and is kept out by them.
bool LockShared(int fd, FileError& fileExc, const std::string& name);

// Reads the open file `fd`, whose size is `sizeHint` when known (else 0), under the
// reading rules and bounds. Returns true with `text`, or false with fileExc naming `name`
// (cause read with the error number, or a content error).
bool ReadOpenFile(int fd, std::uint64_t sizeHint, const std::string& name, FileError& fileExc,
                  std::string& text);

}  // namespace quorvane::detail

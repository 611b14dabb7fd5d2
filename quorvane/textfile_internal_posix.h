// What the POSIX files of the text-file layer share that works on descriptors: the locks
// that stand for a reader's and a writer's use of a file. Not part of the layer's interface.
#pragma once

#include <string>

#include "quorvane/textfile.h"

namespace quorvane::detail {

// Takes the lock that stands for exclusive use of `fd`, a writer's, waiting for it as long
// as LockWait() says; one still held then is reported (cause locked, with its holder where
// the system tells).
bool LockExclusive(int fd, FileError& fileExc, const std::string& name);

// Takes the lock of a reader on `fd`, which other readers share and a writer's excludes, as
// does a writer that waits for the file and is not stopped; waits and reports as
// LockExclusive (a reader kept out by a waiting writer names that writer, holderWaits).
bool LockShared(int fd, FileError& fileExc, const std::string& name);

}  // namespace quorvane::detail

// What the files of the temporary-file module share: the table's removal of what is
// registered, the thread (POSIX) or handler (Windows) that takes the ending signals, and,
// on POSIX, the removal of a folder with all it holds. Not part of the module's interface.
#pragma once

#include <cstddef>

#include "quorvane/tempfile.h"

namespace quorvane::detail {

// Removes every unguarded entry that this process registered, and stops the table from
// taking new ones. For the exit hook, and (`forGood`, the table then stays locked) for the
// thread that takes the ending signals, just before it ends the process.
void RemoveRegisteredEntries(bool forGood);

// Starts the thread that takes the ending signals, once per process (Windows: installs the
// console's handler); see TakeEndingSignals.
void StartEndingSignalThread();

// The module's locks this thread holds now: while it holds one, it must go on to leave it.
extern thread_local int moduleLocks;

// Stops the calling thread for good when the process is ending (`surely`: it is, an ending
// signal was just handed on), unless the thread is within a hold or holds a lock of the
// module: the signal thread ends the process, and nothing of this thread's runs after a
// signal that ends the run, as with the signal's default action. Nothing on Windows, where
// the system ends the other threads.
void StopIfEnding(bool surely);

// True when `error`, from making sure of a private folder at its usual name, says that
// what stands there is not the user's to use (EPERM, EACCES, ELOOP, ENOTDIR), which a
// stand-in mends.
bool CallsForStandIn(int error);

// The private folder in place of `usual`, which was refused for `error`: the user's first
// stand-in beside it, else (with `create`) a new one. Returns 0 with `path` and `detour`
// (when given) filled; `error` itself when it calls for no stand-in or, without `create`,
// none is there; or the errno of the failure with `path` naming what failed.
int TakeStandIn(const std::string& usual, int error, bool create, bool inMemory, std::string& path,
                PrivateAreaDetour* detour);

#ifndef _WIN32
// Removes the folder `name` in the folder open as `parentFd`, with all it holds, following
// no link and holding at most two descriptors at any depth. Goes through at most `bound`
// entries, the folder's own included. Returns 0; ENOTEMPTY when the bound was reached or
// the folder kept filling (what is left stays); ESTALE when a folder was moved out of the
// tree meanwhile (the removal stops there); or the errno of the failure.
int RemoveFolderTree(int parentFd, const char* name, std::size_t bound = kMaxRemovedEntries);
#endif

}  // namespace quorvane::detail

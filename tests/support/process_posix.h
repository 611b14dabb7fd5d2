// POSIX-only process helpers: a child started without waiting, so that a test can signal
// it mid-run, and a look at the files it holds open.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "run_process.h"

namespace qvtest {

// Sets up the child side of `options` (folder, limits, user, standard streams) after fork.
// Returns false when a step failed; the child should then _exit.
bool PrepareChild(const ProcessOptions& options);

// Starts argv[0] with the arguments argv, its output streams to the null device unless
// `options` says otherwise. Throws std::runtime_error when it cannot.
pid_t StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

struct ProcessEnd {
  int exitStatus = -1;  // when it exited, else -1
  int signal = 0;       // the signal that ended it, else 0
};

// Waits for `pid` to end.
ProcessEnd WaitForEnd(pid_t pid);

// True when `pid` has a file open in `folder` other than `except` (an unnamed file counts).
bool HoldsFileIn(pid_t pid, const std::string& folder, const std::string& except);

}  // namespace qvtest

// Runs a program as a child process with given standard input, in a given folder, and
// collects its exit status and both output streams.
#pragma once

#include <string>
#include <vector>

namespace qvtest {

struct ProcessResult {
  int exitStatus = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::string folder;            // working folder; empty keeps the current one
  std::string input;             // bytes for standard input
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ ignored), -1 for none
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace qvtest

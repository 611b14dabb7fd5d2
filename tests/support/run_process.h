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
  // POSIX only; Windows refuses them.
  bool fileSizeSignalDefault = false;  // leave SIGXFSZ at its default with fileSizeLimit
  long long memoryLimit = -1;          // RLIMIT_AS in bytes, -1 for none
  std::string inputFile;               // standard input opened from this path instead
  std::string outputFile;              // standard output written to this path instead
  bool outputReaderGone = false;       // standard output a pipe whose reader has closed
  bool closeInput = false;             // standard input closed
  bool closeOutput = false;            // standard output closed
  bool closeError = false;             // standard error closed
  int user = -1;                       // run as this user and group, with no other groups
  int group = -1;
};

// Whether fileSizeLimit works here: Windows has no limit on the size of a process's files.
#ifdef _WIN32
inline constexpr bool kFileSizeLimitSupported = false;
#else
inline constexpr bool kFileSizeLimitSupported = true;
#endif

// Runs argv[0] with the arguments argv and waits for it to end; exitStatus is -1 when a
// signal ended it. Throws std::runtime_error when the pipes or the
// process cannot be made, or when options ask for what the platform cannot do.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace qvtest

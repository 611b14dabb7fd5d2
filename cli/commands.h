// The commands of quorvane-controlfile. Each writes to the streams it is handed, so tests
// run them in-process as well as through the executable, and returns the exit status.
#pragma once

#include <iosfwd>
#include <string>

#include "quorvanecontrolfile_setup/write_command.h"

namespace qvcli {

// Exit statuses of the tool.
enum ExitStatus : int { kSuccess = 0, kFailure = 1, kUsage = 2 };

// The streams of one run: data in and out (used only for "-") and the operator's messages.
struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// encrypt and decrypt: the dialog's write command for `operation`. Empty paths take the
// operation's fixed file names in `folder`; "-" stands for standard input or output.
int RunTransform(qvsetup::Operation operation, const std::string& folder, const std::string& input,
                 const std::string& output, Streams streams);

// verify: reads an encrypted control file, writes nothing, reports on it. An empty `file`
// means QuorvaneControlFile.txt in `folder`.
int RunVerify(const std::string& folder, const std::string& file, Streams streams);

// The whole tool: parses argv and runs the command it names.
int RunCommandLine(int argc, const char* const* argv, Streams streams);

}  // namespace qvcli

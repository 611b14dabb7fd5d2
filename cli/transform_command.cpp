// encrypt and decrypt: the dialog's write command, with files named on the command line.
#include <ostream>

#include "cli/commands.h"

namespace qvcli {

int RunTransform(qvsetup::Operation operation, const std::string& folder, const std::string& input,
                 const std::string& output, Streams streams) {
  qvsetup::WriteRequest request;
  request.operation = operation;
  request.inputPath =
      input.empty() ? qvsetup::JoinPath(folder, qvsetup::InputFileName(operation)) : input;
  request.outputPath =
      output.empty() ? qvsetup::JoinPath(folder, qvsetup::OutputFileName(operation)) : output;
  if (request.inputPath == "-") request.inputStream = &streams.in;
  if (request.outputPath == "-") request.outputStream = &streams.out;

  const auto outcome = qvsetup::RunWriteCommand(request);
  if (!outcome.written) {
    streams.err << outcome.message << '\n';
    return kFailure;
  }
  if (request.outputStream == nullptr)
    streams.err << "Output file written: " << request.outputPath << '\n';
  return kSuccess;
}

}  // namespace qvcli

// verify: says whether an encrypted control file is sound, without writing anything.
#include <iomanip>
#include <ostream>

#include "cli/commands.h"
#include "quorvane/controlfile_subs.h"
#include "quorvanecontrolfile_setup/messages.h"

namespace qvcli {

int RunVerify(const std::string& folder, const std::string& file, Streams streams) {
  const std::string path =
      file.empty() ? qvsetup::JoinPath(folder, qvsetup::OutputFileName(qvsetup::Operation::encrypt))
                   : file;
  qvsetup::ControlInput input;
  std::string message;
  if (!qvsetup::ReadControlInput(path, path == "-" ? &streams.in : nullptr, input, message)) {
    streams.err << message << '\n';
    return kFailure;
  }
  if (!quorvane::IsCommentLine(input.initialComment)) {
    streams.err << input.name << ":\n" << qvsetup::kCommentRuleMessage << '\n';
    return kFailure;
  }

  quorvane::LineList decoded;
  const auto report = quorvane::DecodeControlFileChecked(input.key, input.lines, decoded);
  auto& out = streams.err;
  out << input.name << '\n'
      << "  clear lines:      " << report.clearLines << '\n'
      << "  network entries:  " << report.networkEntries << '\n'
      << "  block bytes:      " << report.blockBytes << '\n'
      << std::uppercase << std::hex;
  if (report.checksumFound) {
    out << "  checksum:         stored " << report.storedChecksum << ", computed "
        << report.computedChecksum << '\n';
  } else {
    out << "  checksum:         missing, computed " << report.computedChecksum << '\n';
  }
  out << std::dec;
  if (report.status != quorvane::DecodeStatus::ok) {
    out << "  decrypts:         no\n\n" << qvsetup::DecodeErrorMessage(report, input.name) << '\n';
    return kFailure;
  }
  out << "  decrypts:         yes, to network entries under its first line\n";
  return kSuccess;
}

}  // namespace qvcli

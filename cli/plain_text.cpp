#include "cli/plain_text.h"

#include "cli/messages.h"
#include "quorvanecontrolfile_setup/write_command.h"

namespace qvcli {

bool DecryptToText(const std::string& path, const std::string& text, std::string& plain,
                   std::ostream& err) {
  quorvane::FileError fileExc;
  qvsetup::ControlInput input;
  qvsetup::ReadControlInput(path, nullptr, &text, input, fileExc);
  if (!quorvane::IsCommentLine(input.initialComment)) {
    err << CommentRuleMessage(path) << '\n';
    return false;
  }
  quorvane::DecodedControlText decoded;
  const auto report = quorvane::DecodeControlFileChecked(input.key, input.lines, decoded);
  if (report.status != quorvane::DecodeStatus::ok) {
    err << Message(path, report.line, "cannot decrypt: " + DecodeReason(report)) << '\n';
    return false;
  }
  quorvane::StringSink lines;
  decoded.WriteTo(lines);
  plain = lines.text();
  return true;
}

std::string WithFirstLine(const std::string& plain, const std::string& comment) {
  std::size_t start = 0;
  while (start < plain.size() && plain[start] == '\n') ++start;
  std::size_t end = plain.find('\n', start);
  if (end == std::string::npos) end = plain.size();
  return plain.substr(0, start) + comment + plain.substr(end);
}

bool EncryptInto(const std::string& path, const std::string& name, const std::string& plain,
                 std::ostream& err) {
  qvsetup::WriteRequest request;
  request.operation = qvsetup::Operation::encrypt;
  request.inputPath = name;
  request.inputText = &plain;
  request.outputPath = path;
  const auto outcome = qvsetup::RunWriteCommand(request);
  if (outcome.written()) return true;
  err << OutcomeMessage(outcome) << '\n';
  return false;
}

}  // namespace qvcli

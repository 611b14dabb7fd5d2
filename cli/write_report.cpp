#include "cli/write_report.h"

#include <ostream>

#include "cli/json_writer.h"
#include "cli/messages.h"

namespace qvcli {

using qvcore::WriteStatus;

const char* StatusName(WriteStatus status) {
  switch (status) {
    case WriteStatus::written:
      return "written";
    case WriteStatus::fileError:
      return "file_error";
    case WriteStatus::notAComment:
      return "not_a_comment";
    case WriteStatus::cannotDecrypt:
      return "cannot_decrypt";
    case WriteStatus::blockTooLarge:
      return "block_too_large";
    case WriteStatus::markerLine:
      return "marker_line";
    case WriteStatus::alreadyEncrypted:
      return "already_encrypted";
    case WriteStatus::readBack:
      return "read_back";
    case WriteStatus::outputChanged:
      return "output_changed";
    case WriteStatus::outputNewer:
      return "output_newer";
    case WriteStatus::outOfMemory:
      return "out_of_memory";
    case WriteStatus::unexpected:
      break;
  }
  return "unexpected";
}

void WriteJsonOutcome(std::ostream& out, const std::string& output,
                      const qvcore::WriteOutcome& outcome, std::optional<bool> keyChanged) {
  JsonWriter json(out);
  json.BeginObject();
  json.Key("output");
  json.String(output);
  json.Key("changed");
  json.Bool(outcome.written() && outcome.changed);
  if (keyChanged) {
    json.Key("key_changed");
    json.Bool(outcome.written() && *keyChanged);
  }
  if (!outcome.written()) {
    const OutcomeText reason = OutcomeReason(outcome);
    json.Key("error");
    json.BeginObject();
    json.Key("status");
    json.String(StatusName(outcome.status));
    json.Key("file");
    json.String(reason.file);
    json.Key("line");
    json.Number(reason.line);
    json.Key("reason");
    json.String(reason.text);
    json.EndObject();
  }
  json.EndObject();
  out << '\n';
}

int ReportOutcome(const RunContext& context, const std::string& output,
                  const qvcore::WriteOutcome& outcome, const std::string& message,
                  std::optional<bool> keyChanged) {
  if (!outcome.written()) {
    context.streams.err << (message.empty() ? OutcomeMessage(outcome) : message) << '\n';
  }
  // Said once for each line, as it is written nowhere else: the encrypted file keeps the
  // line, and the next decrypt, of edit as of decrypt, leaves it out.
  for (const auto& dropped : outcome.droppedLines) {
    context.streams.err << Message(outcome.inputName, dropped.line,
                                   "warning: \"" + dropped.text +
                                       "\" is kept in the encrypted file, but decrypt drops a "
                                       "line that begins with \"Version\"")
                        << '\n';
  }
  if (context.json && !context.quiet)
    WriteJsonOutcome(context.streams.out, output, outcome, keyChanged);
  return outcome.written() ? kSuccess : kFailure;
}

}  // namespace qvcli

#include "cli/write_report.h"

#include <ostream>
#include <vector>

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
    case WriteStatus::bothChanged:
      return "both_changed";
    case WriteStatus::outOfMemory:
      return "out_of_memory";
    case WriteStatus::unexpected:
      break;
  }
  return "unexpected";
}

std::vector<std::string_view> FailureStatusNames() {
  // WriteStatus runs from written to unexpected; every value after written is a failure.
  std::vector<std::string_view> names;
  // Relies on the enumerators being consecutive: a status declared after unexpected would be
  // missing from the list. Starting at written + 1 keeps "written" out.
  for (int value = static_cast<int>(WriteStatus::written) + 1;
       value <= static_cast<int>(WriteStatus::unexpected); ++value) {
    names.push_back(StatusName(static_cast<WriteStatus>(value)));
  }
  names.push_back(kNoEditorStatus);
  names.push_back(kEditorFailedStatus);
  names.push_back(kUnreadableTextStatus);
  return names;
}

void WriteJsonObject(std::ostream& out, const std::string& output, bool changed,
                     std::optional<bool> keyChanged, const JsonFailure* failure) {
  JsonWriter json(out);
  json.BeginObject();
  json.Key("output");
  json.String(output);
  json.Key("changed");
  json.Bool(changed);
  if (keyChanged) {
    json.Key("key_changed");
    json.Bool(*keyChanged);
  }
  if (failure != nullptr) WriteJsonError(json, *failure);
  json.EndObject();
  out << '\n';
}

void WriteJsonError(JsonWriter& json, const JsonFailure& failure) {
  json.Key("error");
  json.BeginObject();
  json.Key("status");
  json.String(failure.status);
  if (!failure.reason.file.empty()) {
    json.Key("file");
    json.String(failure.reason.file);
  }
  if (failure.reason.line != 0) {
    json.Key("line");
    json.Number(failure.reason.line);
  }
  json.Key("reason");
  json.String(failure.reason.text);
  json.EndObject();
}

JsonFailure OutcomeFailure(const qvcore::WriteOutcome& outcome) {
  if (outcome.written()) return {};
  return {StatusName(outcome.status), OutcomeReason(outcome)};
}

void WriteJsonOutcome(std::ostream& out, const std::string& output,
                      const qvcore::WriteOutcome& outcome, std::optional<bool> keyChanged) {
  const JsonFailure failure = OutcomeFailure(outcome);
  // An empty value stays empty, so the member stays out; a held true becomes false when the write
  // failed, since no new key reached the file.
  if (keyChanged) keyChanged = outcome.written() && *keyChanged;
  WriteJsonObject(out, output, outcome.written() && outcome.changed, keyChanged,
                  outcome.written() ? nullptr : &failure);
}

int ReportOutcome(const RunContext& context, const std::string& output,
                  const qvcore::WriteOutcome& outcome, const std::string& message,
                  std::optional<bool> keyChanged) {
  // Not silenced by -q, and neither are the warnings below; -q holds back only the JSON object.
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

// What a write command (encrypt, decrypt, rekey, edit) reports with --json: one object that
// names the output and says whether its bytes changed, with the failure's facts when it
// failed, so that automation knows what happened without reading messages.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/messages.h"
#include "core/write_command.h"

namespace qvcli {

class JsonWriter;

// A failure as --json reports it: its status name and the facts of its message.
struct JsonFailure {
  std::string_view status;
  OutcomeText reason;
};

// {"output": OUTPUT, "changed": true|false} for a written output; for a failure also
// "error": {"status": NAME, "file": FILE, "line": N, "reason": WHY}, where WHY is the
// message's text without the tool's name and the file. A member that does not apply is
// left out: "file" and "line" when the failure names none, "error" after a success.
// rekey adds "key_changed": true|false, whether the new first line made another key (false
// when nothing was written). docs/quorvane-controlfile.1 lists every member and status.
void WriteJsonObject(std::ostream& out, const std::string& output, bool changed,
                     std::optional<bool> keyChanged, const JsonFailure* failure);

// The member "error" of an open object, as above.
void WriteJsonError(JsonWriter& json, const JsonFailure& failure);

// The object above for a write command's outcome.
void WriteJsonOutcome(std::ostream& out, const std::string& output,
                      const qvcore::WriteOutcome& outcome,
                      std::optional<bool> keyChanged = std::nullopt);

// The failure of a write command's outcome; for one that wrote, the status is empty.
JsonFailure OutcomeFailure(const qvcore::WriteOutcome& outcome);

// Reports what a write command did: a failure's message on standard error (`message` when
// the command words it itself, else the usual one) and, with --json and without -q, the
// object above on standard output. Returns the exit status.
int ReportOutcome(const RunContext& context, const std::string& output,
                  const qvcore::WriteOutcome& outcome, const std::string& message = {},
                  std::optional<bool> keyChanged = std::nullopt);

// The name of a status in JSON: "written", "file_error", "not_a_comment"...
const char* StatusName(qvcore::WriteStatus status);

// The statuses of edit's own failures, besides those of its write.
inline constexpr std::string_view kNoEditorStatus = "no_editor";
inline constexpr std::string_view kEditorFailedStatus = "editor_failed";
inline constexpr std::string_view kUnreadableTextStatus = "unreadable_text";

// Every name that "error"'s "status" may hold, in no particular order.
std::vector<std::string_view> FailureStatusNames();

}  // namespace qvcli

// What a write command (encrypt, decrypt, rekey, edit) reports with --json: one object that
// names the output and says whether its bytes changed, with the failure's facts when it
// failed, so that automation knows what happened without reading messages.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "core/write_command.h"

namespace qvcli {

// {"output": OUTPUT, "changed": true|false} for a written output; for a failure also
// "error": {"status": NAME, "file": FILE, "line": N, "reason": WHY}, where WHY is the
// message's text without the tool's name and the file.
// rekey adds "key_changed": true|false, whether the new first line made another key (false
// when nothing was written).
void WriteJsonOutcome(std::ostream& out, const std::string& output,
                      const qvcore::WriteOutcome& outcome,
                      std::optional<bool> keyChanged = std::nullopt);

// Reports what a write command did: a failure's message on standard error (`message` when
// the command words it itself, else the usual one) and, with --json and without -q, the
// object above on standard output. Returns the exit status.
int ReportOutcome(const RunContext& context, const std::string& output,
                  const qvcore::WriteOutcome& outcome, const std::string& message = {},
                  std::optional<bool> keyChanged = std::nullopt);

// The name of a status in JSON: "written", "file_error", "not_a_comment"...
const char* StatusName(qvcore::WriteStatus status);

}  // namespace qvcli

// What a write command (encrypt, decrypt, rekey, edit) reports with --json: one object that
// names the output and says whether its bytes changed, with the failure's facts when it
// failed, so that automation knows what happened without reading messages.
#pragma once

#include <iosfwd>
#include <string>

#include "core/write_command.h"

namespace qvcli {

// {"output": OUTPUT, "changed": true|false} for a written output; for a failure also
// "error": {"status": NAME, "file": FILE, "line": N, "reason": WHY}, where WHY is the
// message's text without the tool's name and the file.
void WriteJsonOutcome(std::ostream& out, const std::string& output,
                      const qvcore::WriteOutcome& outcome);

// The name of a status in JSON: "written", "file_error", "not_a_comment"...
const char* StatusName(qvcore::WriteStatus status);

}  // namespace qvcli

/*
 * Runs the core's decrypt and encrypt steps for commands that change a file in place, and turns
 * their outcomes into a bool plus one message line.
 */
#include "cli/plain_text.h"

#include "cli/messages.h"
#include "core/plain_text.h"

namespace qvcli {

namespace {

// Writes to `err` only on failure, so a success stays silent.
bool Reported(const qvcore::WriteOutcome& outcome, std::ostream& err) {
  if (outcome.written()) return true;
  err << OutcomeMessage(outcome) << '\n';
  return false;
}

}  // namespace

bool DecryptToText(const std::string& path, const std::string& text, std::string& plain,
                   std::ostream& err) {
  return Reported(qvcore::DecryptToText(path, text, plain), err);
}

bool EncryptInto(const std::string& path, const std::string& name, const std::string& plain,
                 std::ostream& err) {
  return Reported(qvcore::EncryptInto(path, name, plain), err);
}

}  // namespace qvcli

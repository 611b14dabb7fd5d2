/*
 * Builds the advice for a plain file and its encrypted partner that no longer agree. PairSteps
 * picks shell commands by which side changed, and PairStepLines makes message lines of them. Where
 * there are steps, the first is one without --force, and the forced ones that give up a change
 * follow.
 */
#include "cli/pair_advice.h"

#include "cli/commands.h"
#include "cli/messages.h"

namespace qvcli {

using qvcore::PairChange;

std::string Quoted(const std::string& path) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and opens
  // it again: it's becomes 'it'\''s'.
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<PairStep> PairSteps(PairChange change, const std::string& encrypted,
                                const std::string& plain) {
  const std::string tool = std::string(kTool) + " ";
  const std::string encrypt =
      tool + "encrypt --input " + Quoted(plain) + " --output " + Quoted(encrypted);
  const std::string decrypt =
      tool + "decrypt --input " + Quoted(encrypted) + " --output " + Quoted(plain);
  const std::string forceEncrypt =
      tool + "encrypt --force --input " + Quoted(plain) + " --output " + Quoted(encrypted);
  const std::string forceDecrypt =
      tool + "decrypt --force --input " + Quoted(encrypted) + " --output " + Quoted(plain);
  switch (change) {
    case PairChange::same:
      return {};
    case PairChange::plainChanged:
      // The second step needs --force because it overwrites the side that holds the change.
      return {{"to keep that change, encrypt it", encrypt},
              {"to replace the plain copy from the encrypted file instead", forceDecrypt}};
    case PairChange::encryptedChanged:
      return {{"to keep that change, bring the plain copy up to date", decrypt},
              {"to replace it from the plain copy instead", forceEncrypt}};
    case PairChange::bothChanged:
      break;
  }
  // Output "-" prints the text and touches neither file, so both changes survive until the
  // operator chooses.
  return {
      {"to see the encrypted file's text, so as to carry one side's change into the other",
       tool + "decrypt --input " + Quoted(encrypted) + " --output -"},
      {"then, to keep the plain copy's text and drop the encrypted file's change", forceEncrypt},
      {"or, to keep the encrypted file's text and drop the plain copy's change", forceDecrypt}};
}

std::string PairStepLines(const std::vector<PairStep>& steps) {
  std::string lines;
  // Appended piece by piece: GCC 12 takes `"\n" + Message(...)` for an overlapping copy
  // (-Wrestrict), a false report inside the standard library.
  for (const auto& step : steps) {
    // The line end comes first, so the result can follow a message that has none; no steps give an
    // empty string.
    lines.append("\n").append(Message({}, 0, step.what + ": " + step.command));
  }
  return lines;
}

}  // namespace qvcli

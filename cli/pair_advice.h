// What the command line tells an operator about a plain/encrypted pair whose sides disagree:
// which side holds a change, and the commands that bring the other side up to date (or, where
// both changed, the two ways out). The refusals of encrypt and decrypt and the report of
// status give the same commands from here, so that they can never disagree.
#pragma once

#include <string>
#include <vector>

#include "core/pair_state.h"

namespace qvcli {

// One way out: what it does, and the command line that does it.
struct PairStep {
  std::string what;
  std::string command;
};

// `path` quoted for a POSIX shell, as the commands a message gives are to be copied.
std::string Quoted(const std::string& path);

// The ways out for a pair of the encrypted file `encrypted` and its plain copy `plain` in
// the state `change`, the one that keeps every change first; none for `same`.
std::vector<PairStep> PairSteps(qvcore::PairChange change, const std::string& encrypted,
                                const std::string& plain);

// The steps as lines of messages ("quorvane-controlfile: WHAT: COMMAND"), each after a line
// end.
std::string PairStepLines(const std::vector<PairStep>& steps);

}  // namespace qvcli

// Suggestions for a mistyped command or option: the known name nearest to what was typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvcli {

// The number of single-character insertions, deletions, substitutions and swaps of two
// neighbours that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The name of `known` nearest to `typed`, or empty when none is near enough to be what was
// meant (at most a third of the longer name differs, and at least one character).
std::string NearestName(std::string_view typed, const std::vector<std::string>& known);

}  // namespace qvcli

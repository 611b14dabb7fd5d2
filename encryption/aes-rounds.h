// Runs a block kernel unrolled for the key's round count, shared by the hardware
// implementations: their kernels take the count as a template argument so that every round
// key stays a fixed operand of a straight run of instructions.
#pragma once

#include <type_traits>

// Calls run(std::integral_constant<int, R>{}) with R = 10, 12 or 14. Any other count,
// which no successful key expansion gives, runs as 14.
template <class Run>
inline void WithRounds(int rounds, Run run) {
  if (rounds == 10) return run(std::integral_constant<int, 10>{});
  if (rounds == 12) return run(std::integral_constant<int, 12>{});
  run(std::integral_constant<int, 14>{});
}

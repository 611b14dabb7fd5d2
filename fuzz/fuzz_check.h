// The one assertion of the fuzz targets. A failed check prints what failed and aborts, so
// that libFuzzer keeps the input as a crash and the replay test of the normal build stops
// on it with the same message. The targets check properties, not examples, so a message
// names the property that an input broke.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace qvfuzz {

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace qvfuzz

#define QV_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::qvfuzz::CheckFailed(#condition, __FILE__, __LINE__))

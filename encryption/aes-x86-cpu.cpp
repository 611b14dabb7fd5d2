// CPU feature detection for the x86-64 implementations. CPUID says what the processor
// has; XGETBV says whether the operating system saves the wider registers on a context
// switch, without which AVX code must not run even on a processor that has it.
#include "encryption/aes-x86-cpu.h"

#if defined(__x86_64__)

#include <cpuid.h>

#include <cstdint>

namespace {

struct Features {
  bool aesni = false;
  bool vaes = false;
};

// The operating system's extended-state mask (XCR0); only valid when OSXSAVE is set.
std::uint64_t ExtendedStateMask() {
  std::uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t{high} << 32 | low;
}

Features Detect() {
  Features f;
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  const bool ssse3 = (c & bit_SSSE3) != 0;
  const bool sse41 = (c & bit_SSE4_1) != 0;
  const bool aes = (c & bit_AES) != 0;
  const bool osxsave = (c & bit_OSXSAVE) != 0;
  const bool avx = (c & bit_AVX) != 0;
  f.aesni = aes && ssse3 && sse41;

  // SSE and AVX state (bits 1 and 2 of XCR0) must both be enabled.
  const bool ymmSaved = osxsave && avx && (ExtendedStateMask() & 0x6) == 0x6;
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid_count(7, 0, a, b, c, d);
  const bool avx2 = (b & bit_AVX2) != 0;
  const bool vaes = (c & (1u << 9)) != 0;
  f.vaes = f.aesni && ymmSaved && avx2 && vaes;
  return f;
}

const Features& Cpu() {
  static const Features features = Detect();
  return features;
}

}  // namespace

bool AesCpuHasAesni() { return Cpu().aesni; }
bool AesCpuHasVaes() { return Cpu().vaes; }

#else

bool AesCpuHasAesni() { return false; }
bool AesCpuHasVaes() { return false; }

#endif

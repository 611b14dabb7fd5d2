// What an x86-64 CPU and its operating system let the cipher use, read once with CPUID and
// XGETBV. On other hosts every answer is false.
#pragma once

// AES-NI with SSSE3 byte shuffles and SSE4.1.
bool AesCpuHasAesni();

// VAES on 256-bit registers: AES-NI plus AVX2 and VAES, with the YMM state saved by the
// operating system.
bool AesCpuHasVaes();

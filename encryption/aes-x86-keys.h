// Round keys in the byte order of the x86 AES instructions, shared by the AES-NI and VAES
// implementations. The schedules of aes-core.h pack each word most significant byte first,
// while the instructions take the state's bytes in order in memory; one byte shuffle per
// round key turns the one into the other.
#pragma once

#include <immintrin.h>

#include <cstdint>

inline constexpr int kAesMaxRounds = 14;

// Fills k[0..rounds] from the schedule words; never more than kAesMaxRounds + 1 keys.
__attribute__((target("ssse3"))) inline void LoadRoundKeys(const std::uint32_t* roundKeys,
                                                           int rounds, __m128i* k) {
  const __m128i reverseWords = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  const int last = rounds < kAesMaxRounds ? rounds : kAesMaxRounds;
  for (int r = 0; r <= last; ++r) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys + 4 * r));
    k[r] = _mm_shuffle_epi8(words, reverseWords);
  }
}

// Finding line ends eight bytes at a time in a plain 64-bit word. Control files are mostly
// short lines (hexadecimal lines hold 80 digits), for which a library call per line costs
// more than the search itself.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvane::detail {

// The eight bytes at `at`, in memory order.
inline std::uint64_t LoadWord(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The top bit of each byte of `word` that is an LF, and no other bit.
inline std::uint64_t LfMask(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  const std::uint64_t x = word ^ 0x0A0A0A0A0A0A0A0A;  // zero where the byte is an LF
  // Adding 0x7F to the low seven bits carries into the top bit unless they are all zero;
  // no carry crosses into the next byte, so every byte is judged on its own.
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// How many bytes `mask` (from LfMask) marks.
inline std::size_t MarkedBytes(std::uint64_t mask) {
  // Each byte becomes 0 or 1; the multiplication sums them into the top byte.
  return static_cast<std::size_t>(((mask >> 7) * 0x0101010101010101) >> 56);
}

// How many bytes of memory come before the first byte that `mask` (not 0) marks.
inline int FirstMarkedByte(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(mask) / 8;
  return std::countl_zero(mask) / 8;
}

// The first LF in [pos, end), or `end` when there is none. The first few words are looked
// at here, the rest of a long line by memchr.
inline const char* FindLf(const char* pos, const char* end) {
  for (int words = 0; words < 16 && end - pos >= 8; ++words, pos += 8) {
    if (const std::uint64_t lf = LfMask(LoadWord(pos)); lf != 0) return pos + FirstMarkedByte(lf);
  }
  const auto* lf = static_cast<const char*>(std::memchr(pos, '\n', end - pos));
  return lf != nullptr ? lf : end;
}

}  // namespace quorvane::detail

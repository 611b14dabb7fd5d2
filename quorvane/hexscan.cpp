// Hexadecimal scanning with the C library's formatted-input rules, for the encrypted
// control file. See hexscan.h for why it must match sscanf byte for byte.
#include "quorvane/hexscan.h"

#include <array>

namespace quorvane {
namespace {

// Digit values, or -1 for a byte that is not a hexadecimal digit.
constexpr std::array<signed char, 256> MakeDigitTable() {
  std::array<signed char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if (c >= '0' && c <= '9') {
      table[c] = static_cast<signed char>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      table[c] = static_cast<signed char>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      table[c] = static_cast<signed char>(c - 'A' + 10);
    } else {
      table[c] = -1;
    }
  }
  return table;
}
constexpr std::array<signed char, 256> kDigit = MakeDigitTable();

int DigitAt(std::string_view text, std::size_t pos) {
  return pos < text.size() ? kDigit[static_cast<unsigned char>(text[pos])] : -1;
}

// The byte at `pos`, or a zero byte past the end: the scans treat both as the end.
unsigned char ByteAt(std::string_view text, std::size_t pos) {
  return pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0;
}

std::size_t SkipSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsScanSpace(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

}  // namespace

bool IsScanSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool ScanHexFieldAt(std::string_view text, std::size_t pos, std::size_t width, unsigned& value) {
  // The conversion gathers an optional sign, an optional "0x" after a leading 0 and then
  // digits, each character counting toward the width. The number is kept modulo 2^32,
  // however many digits it has, and '-' negates it in 32 bits. (The C library's unsigned
  // conversion saturates a number beyond 64 bits instead; the file format keeps the low
  // 32 bits on every platform, see docs/format.md, "Scan rules".) The 'x' itself is
  // consumed but not kept, so "0x" alone is the number 0.
  bool negative = false;
  unsigned char c = ByteAt(text, pos);
  if (c == '+' || c == '-') {
    negative = c == '-';
    ++pos;
    --width;
  }
  bool anyDigit = false;
  if (width != 0 && ByteAt(text, pos) == '0') {
    anyDigit = true;
    ++pos;
    --width;
    const unsigned char x = ByteAt(text, pos);
    if (width != 0 && (x == 'x' || x == 'X')) {
      ++pos;
      --width;
    }
  }
  std::uint32_t number = 0;
  for (int digit; width != 0 && (digit = DigitAt(text, pos)) >= 0; ++pos, --width) {
    anyDigit = true;
    number = (number << 4) | static_cast<unsigned>(digit);
  }
  if (!anyDigit) return false;
  value = negative ? 0 - number : number;
  return true;
}

unsigned ScanHexPair(std::string_view line, std::size_t d, unsigned v) {
  ScanHexFieldAt(line, SkipSpace(line, d), 2, v);
  return v;
}

std::uint8_t* ScanHexLine(std::string_view line, unsigned& v, std::uint8_t* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  // Pairs of two hexadecimal digits, all that an encoder writes, scan as themselves: read
  // them straight from the table until the first other pair.
  std::size_t d = 0;
  for (; d + 1 < n; d += 2) {
    const int high = kDigit[bytes[d]];
    const int low = kDigit[bytes[d + 1]];
    if ((high | low) < 0) break;
    *out++ = static_cast<std::uint8_t>(high << 4 | low);
  }
  if (d > 0) v = out[-1];

  // First non-space position at or after the last position that needed it. Positions
  // only grow, so reusing it keeps a line of blanks linear rather than quadratic.
  std::size_t nonSpace = SkipSpace(line, d);
  for (; d < n; d += 2) {
    const int high = DigitAt(line, d);
    const int low = DigitAt(line, d + 1);
    if (high >= 0 && low >= 0) {
      v = static_cast<unsigned>(high * 16 + low);
    } else {
      if (nonSpace < d) nonSpace = SkipSpace(line, d);
      ScanHexFieldAt(line, nonSpace, 2, v);
    }
    *out++ = static_cast<std::uint8_t>(v);
  }
  return out;
}

bool ScanChecksumLine(std::string_view line, std::uint32_t& cksum) {
  constexpr std::string_view kWord = "Checksum";
  if (line.substr(0, kWord.size()) != kWord) return false;
  unsigned value = 0;
  if (!ScanHexFieldAt(line, SkipSpace(line, kWord.size()), kNoFieldWidth, value)) return false;
  cksum = value;
  return true;
}

}  // namespace quorvane

// The reference for the checksum scan: the C library's sscanf(line, "Checksum %X", ...),
// which the Quorvane program uses, with the file format's one correction. The format keeps
// the number modulo 2^32 whatever its length, while C libraries saturate a number that
// overflows their conversion (the GNU library beyond sixteen digits, MinGW's beyond eight).
// Such a number has the same low 32 bits as its last eight digits, so the field is cut to
// those before the library scans it; for every other line the library's scan is unchanged.
// Shared by the scanner's tests and its fuzz target.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "quorvane/hexscan.h"

namespace qvfuzz {

// What sscanf(line, "Checksum %X", &cksum) returns, on the line with a long field cut.
inline int ReferenceChecksumScan(std::string line, unsigned& cksum) {
  constexpr std::string_view kWord = "Checksum";
  constexpr std::size_t kKeptDigits = 8;
  if (line.starts_with(kWord)) {
    std::size_t p = kWord.size();
    while (p < line.size() && quorvane::IsScanSpace(static_cast<unsigned char>(line[p]))) ++p;
    if (p < line.size() && (line[p] == '+' || line[p] == '-')) ++p;
    if (p + 1 < line.size() && line[p] == '0' && (line[p + 1] == 'x' || line[p + 1] == 'X')) {
      p += 2;
    }
    std::size_t end = p;
    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
    if (end - p > kKeptDigits) line.erase(p, end - p - kKeptDigits);
  }
  return std::sscanf(line.c_str(), "Checksum %X", &cksum);
}

}  // namespace qvfuzz

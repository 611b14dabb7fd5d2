// Hexadecimal scanning exactly as the C library's formatted input reads the encrypted
// control file: "%2X" at each even position of a hexadecimal line and "Checksum %X" on the
// checksum line. The Quorvane program reads the file with those two scans, so every byte
// and every checksum must come out as they would from sscanf in the "C" locale, however
// odd the line; these functions do that without sscanf's cost, and in linear time over a
// line. The rules are written down in docs/format.md ("Scan rules").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane {

// White space of the "C" locale: blank, tab, LF, vertical tab, form feed, CR.
bool IsScanSpace(unsigned char c);

// A field width that does not limit the field.
inline constexpr std::size_t kNoFieldWidth = static_cast<std::size_t>(-1);

// Reads one "%X" field of at most `width` characters starting at `pos`, where white space
// has already been skipped. Returns true with `value` set when the field converts; returns
// false with `value` unchanged when it does not (no digit, or a sign alone).
bool ScanHexFieldAt(std::string_view text, std::size_t pos, std::size_t width, unsigned& value);

// The value of `v` after sscanf(line + d, "%2X", &v), where the line ends at its end or
// at its first zero byte, whichever comes first. `d` may equal the line's length.
unsigned ScanHexPair(std::string_view line, std::size_t d, unsigned v);

// Stores the low byte of `v` after the "%2X" scan at each position 0, 2, 4, ... of the
// line, carrying `v` from one scan to the next (and out again), into `out`, which holds
// (line length + 1) / 2 bytes. Returns the position after the last byte stored.
std::uint8_t* ScanHexLine(std::string_view line, unsigned& v, std::uint8_t* out);

// The effect of sscanf(line, "Checksum %X", &cksum): true with `cksum` set when a value
// converts, false with `cksum` unchanged otherwise. The number is kept modulo 2^32 however
// long it is, where C libraries saturate one that overflows their conversion.
bool ScanChecksumLine(std::string_view line, std::uint32_t& cksum);

}  // namespace quorvane

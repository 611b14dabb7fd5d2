// Small helpers shared by the codec's tests: encode lines to text, split text into lines,
// read the hexadecimal block back, and keep a file's checksum line in step with its block
// so that a test can damage one thing at a time.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/controlfile_internal.h"
#include "quorvane/controlfile_subs.h"

namespace quorvane::test {

// The key words a control file with this first line gets.
inline KeyWords KeyOf(std::string_view firstLine) {
  KeyWords words;
  MakeKeyWords(firstLine, words);
  return words;
}

// Lines of text as the reader splits them.
inline LineList SplitLines(std::string_view text) {
  LineList lines;
  for (std::string_view line : ControlText(std::string(text))) lines.emplace_back(line);
  return lines;
}

// The text of lines, each followed by LF, as a ControlText holds them.
inline std::string JoinLines(const LineList& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// The encrypted control file for `plain`, keyed by its first line, as lines.
inline LineList EncodeLines(const LineList& plain) {
  StringSink sink;
  WriteEncryptedControlFile(plain, KeyOf(plain.at(0)), sink);
  return SplitLines(sink.text());
}

// The checked decoder over lines, held as the tool holds them: on ok the plain lines are
// appended to `linesOut`, which is otherwise left alone.
inline DecodeReport DecodeChecked(const KeyWords& encrypt, const LineList& lines,
                                  LineList& linesOut, std::size_t maxBlockBytes = kMaxBlockBytes) {
  const ControlText text(JoinLines(lines));
  DecodedControlText decoded;
  const DecodeReport report =
      detail::DecodeControlFileCheckedLimited(encrypt, text, decoded, maxBlockBytes);
  StringSink plain;
  decoded.WriteTo(plain);
  for (std::string& line : SplitLines(plain.text())) linesOut.push_back(std::move(line));
  return report;
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Index of the block's "Network" line: the last one, since hexadecimal lines never equal
// it while clear lines before the block may.
inline std::size_t BlockStart(const LineList& lines) {
  std::size_t i = lines.size();
  while (i > 0 && lines[i - 1] != "Network") --i;
  return i - 1;
}

// The bytes of well-formed hexadecimal lines between the block's "Network" line and its
// checksum line (an odd last digit counts as a byte of its own).
inline std::vector<std::uint8_t> BlockBytes(const LineList& lines) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = BlockStart(lines) + 1; i < lines.size() && !lines[i].starts_with("Checksum");
       ++i) {
    const std::string& line = lines[i];
    for (std::size_t d = 0; d < line.size(); d += 2) {
      const int high = HexValue(line[d]);
      bytes.push_back(static_cast<std::uint8_t>(
          d + 1 < line.size() ? high * 16 + HexValue(line[d + 1]) : high));
    }
  }
  return bytes;
}

inline std::uint32_t Crc(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

inline std::string ChecksumLine(std::uint32_t crc) {
  char text[32];
  std::snprintf(text, sizeof text, "Checksum %X", unsigned{crc});
  return text;
}

// Rewrites the checksum line to match the block as it now stands.
inline void FixChecksum(LineList& lines) {
  std::size_t i = BlockStart(lines) + 1;
  while (!lines.at(i).starts_with("Checksum")) ++i;
  lines[i] = ChecksumLine(Crc(BlockBytes(lines)));
}

// Hexadecimal lines of 40 bytes for `bytes`, upper case, the last one shorter.
inline LineList HexLines(const std::vector<std::uint8_t>& bytes) {
  LineList lines;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 40 == 0) lines.emplace_back();
    lines.back() += kDigits[bytes[i] >> 4];
    lines.back() += kDigits[bytes[i] & 15];
  }
  return lines;
}

}  // namespace quorvane::test

// The decoder: turns the lines of an encrypted control file back into the plain lines.
// Version lines are dropped, the hexadecimal block after "Network" is read with the same
// scans the Quorvane program uses, checked against its checksum line and decrypted, and
// its network-entry lines follow the clear lines. The format is in docs/format.md.
//
// One walk over the lines serves both decoders: DecodeControlFile keeps the results the
// Quorvane program relies on, DecodeControlFileChecked names what is wrong with a file.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "encryption/aes-api.h"
#include "quorvane/controlfile_internal.h"
#include "quorvane/hexscan.h"

namespace quorvane {
namespace {

constexpr std::size_t kCipherBlockBytes = 16;
// Bytes handed to the cipher at a time when decrypting in place; a multiple of 16.
constexpr std::size_t kSliceBytes = 64 * 1024;

// Decrypts `length` bytes (a multiple of 16) in place, a slice at a time through a small
// buffer, so the block never needs a second copy of itself; ECB treats every 16 bytes
// alone, so slicing changes nothing. Returns 0 or the cipher's negative code.
int DecryptInPlace(const KeyWords& encrypt, std::uint8_t* data, std::size_t length) {
  std::vector<std::uint8_t> slice(std::min(length, kSliceBytes));
  for (std::size_t done = 0; done < length; done += kSliceBytes) {
    const std::size_t n = std::min(length - done, kSliceBytes);
    const int r = DecryptWithKeyWords(encrypt, static_cast<int>(n), data + done, slice.data());
    if (r < 0) return r;
    std::memcpy(data + done, slice.data(), n);
  }
  return 0;
}

// Finds the clear lines, the first block and its checksum line. The block runs from the
// line after "Network" to the first line that begins with "Checksum", or to the end; its
// lines are never taken for markers, and the walk goes on after the checksum line.
detail::ControlScan ScanControlLines(const LineList& lines) {
  detail::ControlScan scan;
  const std::size_t count = lines.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& line = lines[i];
    if (line.starts_with(kVersionPrefix)) continue;
    if (line != kNetworkMarker) {
      scan.clearLines.push_back(i);
      continue;
    }
    ++scan.blocks;
    std::size_t end = i + 1;
    std::size_t bytes = 0;
    for (; end < count && !lines[end].starts_with(kChecksumPrefix); ++end) {
      bytes += (lines[end].size() + 1) / 2;
    }
    if (scan.blocks == 1) {
      scan.networkLine = i;
      scan.hexBegin = i + 1;
      scan.hexEnd = end;
      scan.blockBytes = bytes;
      if (end < count) {
        scan.checksumLineFound = true;
        scan.checksumLine = end;
        scan.checksumScanned = ScanChecksumLine(lines[end], scan.storedChecksum);
      }
    } else if (scan.blocks == 2) {
      scan.secondNetworkLine = i;
    }
    i = end;
  }
  return scan;
}

// Appends the clear lines and, when the block was decrypted, each LF-terminated run of it
// without its LF; what follows the last LF (the zero fill) is dropped. Room for every line
// is made at once, so a large file costs no repeated growth. Returns the runs appended.
std::size_t AppendDecodedLines(const LineList& linesIn, const detail::DecodedLines& decoded,
                               LineList& linesOut) {
  const std::string_view block(reinterpret_cast<const char*>(decoded.plain.get()),
                               decoded.plain ? decoded.scan.blockBytes : 0);
  const auto runs = static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
  linesOut.reserve(linesOut.size() + decoded.scan.clearLines.size() + runs);
  for (std::size_t i : decoded.scan.clearLines) linesOut.push_back(linesIn[i]);
  for (std::size_t pos = 0, lf; (lf = block.find('\n', pos)) != std::string_view::npos;
       pos = lf + 1) {
    linesOut.emplace_back(block.substr(pos, lf - pos));
  }
  return runs;
}

// True when the decrypted block is exactly what the encoder writes: lines that begin with
// "NetworkEntry", each ending with LF, then fewer than 16 zero bytes. Anything else in
// practice means the key is not the one the file was encrypted with.
bool IsEncoderBlock(const std::uint8_t* plain, std::size_t length) {
  const std::string_view text(reinterpret_cast<const char*>(plain), length);
  std::size_t pos = 0;
  for (std::size_t lf; (lf = text.find('\n', pos)) != std::string_view::npos; pos = lf + 1) {
    if (!text.substr(pos, lf - pos).starts_with(kNetworkEntryPrefix)) return false;
  }
  const std::string_view fill = text.substr(pos);
  return fill.size() < kCipherBlockBytes && fill.find_first_not_of('\0') == std::string_view::npos;
}

}  // namespace

int DecryptWithKeyWords(const KeyWords& encrypt, int length, const std::uint8_t* cipher,
                        std::uint8_t* plain) {
  char key[kKeyTextSize];
  FormatKeyText(encrypt, key);
  return DecryptBuffer(key, cipher, length, plain);
}

namespace detail {

DecodedLines DecodeLines(const KeyWords& encrypt, const LineList& linesIn,
                         std::size_t maxBlockBytes) {
  DecodedLines result;
  const ControlScan& scan = result.scan = ScanControlLines(linesIn);
  // No block is a checksum of no bytes (0) against the untouched 0xFFFFFFFF: a mismatch
  // in any case. Of several blocks none can be trusted to be the one meant, so such a
  // file is refused before any of them is read.
  if (scan.blocks == 0) {
    result.status = DecodeStatus::noBlock;
    return result;
  }
  if (scan.blocks > 1) {
    result.status = DecodeStatus::severalBlocks;
    return result;
  }
  if (scan.blockBytes >= maxBlockBytes) {
    result.status = DecodeStatus::blockTooLarge;
    return result;
  }

  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(scan.blockBytes);
  unsigned v = 0;  // the value a first pair that does not scan leaves behind
  std::uint8_t* out = block.get();
  for (std::size_t i = scan.hexBegin; i < scan.hexEnd; ++i) out = ScanHexLine(linesIn[i], v, out);
  result.computedChecksum =
      static_cast<std::uint32_t>(crc32(0, block.get(), static_cast<uInt>(scan.blockBytes)));

  if (result.computedChecksum != scan.storedChecksum) {
    result.status = DecodeStatus::checksumMismatch;
  } else if (scan.blockBytes % kCipherBlockBytes != 0) {
    // The cipher would refuse it and leave the plain buffer unwritten.
    result.status = DecodeStatus::badBlockLength;
  } else if (DecryptInPlace(encrypt, block.get(), scan.blockBytes) != 0) {
    // Key words always make a valid key text, so this stays out of reach.
    result.status = DecodeStatus::notNetworkEntries;
  } else {
    result.plain = std::move(block);
  }
  return result;
}

int DecodeControlFileLimited(const KeyWords& encrypt, const LineList& linesIn, LineList& linesOut,
                             std::size_t maxBlockBytes) {
  const DecodedLines decoded = DecodeLines(encrypt, linesIn, maxBlockBytes);
  // The clear lines go out whatever the outcome, as the Quorvane program expects.
  const std::size_t entries = AppendDecodedLines(linesIn, decoded, linesOut);
  if (decoded.status != DecodeStatus::ok) return -1;
  return static_cast<int>(decoded.scan.clearLines.size() + entries);
}

DecodeReport DecodeControlFileCheckedLimited(const KeyWords& encrypt, const LineList& linesIn,
                                             LineList& linesOut, std::size_t maxBlockBytes) {
  const DecodedLines decoded = DecodeLines(encrypt, linesIn, maxBlockBytes);
  const ControlScan& scan = decoded.scan;
  DecodeReport report;
  report.status = decoded.status;
  report.clearLines = scan.clearLines.size();
  report.blockBytes = scan.blocks > 0 ? scan.blockBytes : 0;
  report.checksumFound = scan.checksumScanned;
  report.storedChecksum = scan.checksumScanned ? scan.storedChecksum : 0;
  report.computedChecksum = decoded.computedChecksum;

  // The plain decoder compares a missing checksum as 0xFFFFFFFF; here a block needs one.
  const bool checksumCompared = report.status == DecodeStatus::checksumMismatch ||
                                report.status == DecodeStatus::badBlockLength ||
                                report.status == DecodeStatus::ok;
  if (checksumCompared && !scan.checksumScanned) report.status = DecodeStatus::noChecksum;

  if (report.status == DecodeStatus::ok && !IsEncoderBlock(decoded.plain.get(), scan.blockBytes)) {
    report.status = DecodeStatus::notNetworkEntries;
  }

  const std::size_t networkLine = scan.networkLine + 1;
  switch (report.status) {
    case DecodeStatus::ok:
    case DecodeStatus::noBlock:
      break;
    case DecodeStatus::severalBlocks:
      report.line = scan.secondNetworkLine + 1;
      break;
    case DecodeStatus::noChecksum:
    case DecodeStatus::checksumMismatch:
      report.line = scan.checksumLineFound ? scan.checksumLine + 1 : networkLine;
      break;
    case DecodeStatus::badBlockLength:
    case DecodeStatus::blockTooLarge:
    case DecodeStatus::notNetworkEntries:
      report.line = networkLine;
      break;
  }
  if (report.status != DecodeStatus::ok) return report;

  report.networkEntries = AppendDecodedLines(linesIn, decoded, linesOut);
  return report;
}

}  // namespace detail

int DecodeControlFile(const KeyWords& encrypt, const LineList& linesIn, LineList& linesOut) {
  return detail::DecodeControlFileLimited(encrypt, linesIn, linesOut, kMaxBlockBytes);
}

DecodeReport DecodeControlFileChecked(const KeyWords& encrypt, const LineList& linesIn,
                                      LineList& linesOut) {
  return detail::DecodeControlFileCheckedLimited(encrypt, linesIn, linesOut, kMaxBlockBytes);
}

}  // namespace quorvane

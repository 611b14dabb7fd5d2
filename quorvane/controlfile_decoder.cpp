// The decoder: turns the lines of an encrypted control file back into the plain lines.
// Version lines are dropped, the hexadecimal block after "Network" is read with the same
// scans the Quorvane program uses, checked against its checksum line and decrypted, and
// its network-entry lines follow the clear lines. The format is in docs/format.md.
//
// The same walk over the lines (controlfile_walk.h) serves both decoders: DecodeControlFile
// (controlfile_subs.cpp) keeps the results the Quorvane program relies on,
// DecodeControlFileChecked names what is wrong with a file. The lines are walked again
// rather than remembered, so that a file of short lines costs no index of its lines.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "encryption/aes-api.h"
#include "quorvane/controlfile_internal.h"
#include "quorvane/hexscan.h"
#include "quorvane/large_buffer.h"

namespace quorvane {
namespace {

using detail::LineRole;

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

// True when `line` is hexadecimal digits only, as every line the encoder writes between
// "Network" and "Checksum" is.
bool IsHexText(std::string_view line) {
  return line.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

// Finds the clear lines, the blocks and the last block's checksum line.
detail::ControlScan ScanControlLines(const ControlText& lines) {
  detail::ControlScan scan;
  detail::WalkControlLines(
      lines, [&](LineRole role, std::string_view line, std::size_t index, std::size_t) {
        switch (role) {
          case LineRole::clear:
            ++scan.clearLines;
            break;
          case LineRole::version:
            break;
          case LineRole::network:
            if (++scan.blocks == 2) scan.secondNetworkLine = index;
            scan.earlierBlockBytes += scan.blockBytes;
            scan.networkLine = index;
            scan.blockBytes = 0;
            scan.checksumLineFound = false;
            scan.checksumScanned = false;
            scan.notHexFound = false;
            break;
          case LineRole::hex:
            scan.blockBytes += detail::HexLineBytes(line);
            if (!scan.notHexFound && !IsHexText(line)) {
              scan.notHexFound = true;
              scan.notHexLine = index;
            }
            break;
          case LineRole::checksum:
            scan.checksumLineFound = true;
            scan.checksumLine = index;
            scan.checksumScanned = ScanChecksumLine(line, scan.storedChecksum);
            break;
        }
      });
  return scan;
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

// The 1-based line of the plain text that holds the first zero byte or 0x1A of the
// decrypted block's lines, or 0; the fill after the block's last LF is no line.
std::size_t FirstUnreadableByteLine(const detail::DecodedLines& decoded) {
  const auto* plain = reinterpret_cast<const char*>(decoded.plain.get());
  const std::string_view block(plain, decoded.scan.blockBytes);
  const std::size_t lineBytes = block.rfind('\n') + 1;  // 0 when there is no LF
  if (lineBytes == 0) return 0;
  const char* zero = static_cast<const char*>(std::memchr(plain, '\0', lineBytes));
  const std::size_t before = zero != nullptr ? static_cast<std::size_t>(zero - plain) : lineBytes;
  const char* stop = static_cast<const char*>(std::memchr(plain, 0x1A, before));
  const char* first = stop != nullptr ? stop : zero;
  if (first == nullptr) return 0;
  return decoded.scan.clearLines + static_cast<std::size_t>(std::count(plain, first, '\n')) + 1;
}

// The checked decoder's verdict on what the walk found, before any line is handed out.
DecodeReport MakeReport(const detail::DecodedLines& decoded) {
  const detail::ControlScan& scan = decoded.scan;
  DecodeReport report;
  report.status = decoded.status;
  report.clearLines = scan.clearLines;
  report.blockBytes = scan.blocks > 0 ? scan.blockBytes : 0;
  report.checksumFound = scan.checksumScanned;
  report.storedChecksum = scan.checksumScanned ? scan.storedChecksum : 0;
  report.computedChecksum = decoded.computedChecksum;

  // The plain decoder compares whatever value the checksum lines left behind; here the
  // block needs a checksum line of its own whose value reads.
  const bool checksumCompared = report.status == DecodeStatus::checksumMismatch ||
                                report.status == DecodeStatus::badBlockLength ||
                                report.status == DecodeStatus::ok;
  // Without a checksum line the block runs to the end of the file; a line in it that is
  // no hexadecimal, such as "Checksun 1A2B", is where the checksum line was damaged, while
  // a block of hexadecimal lines alone was cut short.
  if (checksumCompared && !scan.checksumScanned) {
    report.status = scan.checksumLineFound ? DecodeStatus::checksumNotANumber
                    : scan.notHexFound     ? DecodeStatus::notHexLine
                                           : DecodeStatus::noChecksum;
  }
  if (report.status == DecodeStatus::ok) {
    if (IsEncoderBlock(decoded.plain.get(), scan.blockBytes)) {
      report.unreadableByteLine = FirstUnreadableByteLine(decoded);
    } else {
      report.status = DecodeStatus::notNetworkEntries;
    }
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
    case DecodeStatus::checksumNotANumber:
    case DecodeStatus::checksumMismatch:
      report.line = scan.checksumLineFound ? scan.checksumLine + 1 : networkLine;
      break;
    case DecodeStatus::notHexLine:
      report.line = scan.notHexLine + 1;
      break;
    case DecodeStatus::badBlockLength:
    case DecodeStatus::blockTooLarge:
    case DecodeStatus::notNetworkEntries:
      report.line = networkLine;
      break;
  }
  return report;
}

}  // namespace

int DecryptWithKeyWords(const KeyWords& encrypt, int length, const std::uint8_t* cipher,
                        std::uint8_t* plain) {
  char key[kKeyTextSize];
  FormatKeyText(encrypt, key);
  return DecryptBuffer(key, cipher, length, plain);
}

namespace detail {

DecodedLines DecodeLines(const KeyWords& encrypt, const ControlText& textIn,
                         std::size_t maxBlockBytes) {
  DecodedLines result;
  const ControlScan& scan = result.scan = ScanControlLines(textIn);
  // No block is a checksum of no bytes (0) against the untouched 0xFFFFFFFF: a mismatch
  // in any case. Blocks before the last are harmless only when they hold no bytes: the
  // Quorvane program sizes the last block's buffer as the blocks together while it fills
  // it from the last alone, so any earlier byte leaves part of it unread.
  if (scan.blocks == 0) {
    result.status = DecodeStatus::noBlock;
    return result;
  }
  if (scan.earlierBlockBytes != 0) {
    result.status = DecodeStatus::severalBlocks;
    return result;
  }
  if (scan.blockBytes >= maxBlockBytes) {
    result.status = DecodeStatus::blockTooLarge;
    return result;
  }

  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(scan.blockBytes);
  AdviseLargeBuffer(block.get(), scan.blockBytes);
  unsigned v = 0;  // the value a first pair that does not scan leaves behind
  std::uint8_t* out = block.get();
  WalkControlLines(textIn,
                   [&](LineRole role, std::string_view line, std::size_t, std::size_t blockNumber) {
                     if (role == LineRole::hex && blockNumber == scan.blocks)
                       out = ScanHexLine(line, v, out);
                   });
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

DecodeReport DecodeControlFileCheckedLimited(const KeyWords& encrypt, const ControlText& textIn,
                                             DecodedControlText& decoded,
                                             std::size_t maxBlockBytes) {
  DecodedLines lines = DecodeLines(encrypt, textIn, maxBlockBytes);
  DecodeReport report = MakeReport(lines);
  decoded = DecodedControlText{};
  if (report.status != DecodeStatus::ok) return report;
  const auto* plain = lines.plain.get();
  report.networkEntries =
      static_cast<std::size_t>(std::count(plain, plain + lines.scan.blockBytes, '\n'));
  decoded.source = &textIn;
  decoded.plain = std::move(lines.plain);
  decoded.plainBytes = lines.scan.blockBytes;
  return report;
}

}  // namespace detail

void DecodedControlText::WriteTo(TextSink& textOut) const {
  if (source == nullptr) return;
  detail::LineWriter writer(textOut);
  detail::EmitDecodedLines(*source, plain.get(), plainBytes,
                           [&](std::string_view line) { writer.Line(line); });
}

DecodeReport DecodeControlFileChecked(const KeyWords& encrypt, const ControlText& textIn,
                                      DecodedControlText& decoded) {
  return detail::DecodeControlFileCheckedLimited(encrypt, textIn, decoded, kMaxBlockBytes);
}

DecodeReport CheckControlFile(const KeyWords& encrypt, const ControlText& textIn) {
  DecodedControlText decoded;
  return DecodeControlFileChecked(encrypt, textIn, decoded);
}

}  // namespace quorvane

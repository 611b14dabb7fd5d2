// The decoder: turns the lines of an encrypted control file back into the plain lines.
// Version lines are dropped, the hexadecimal block after "Network" is read with the same
// scans the Quorvane program uses, checked against its checksum line and decrypted, and
// its network-entry lines follow the clear lines. The format is in docs/format.md.
//
// The same walk over the lines (controlfile_walk.h) serves both decoders and both forms of
// the lines: DecodeControlFile keeps the results the Quorvane program relies on,
// DecodeControlFileChecked names what is wrong with a file. The lines are walked again
// rather than remembered, so that a file of short lines costs no index of its lines.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "encryption/aes-api.h"
#include "quorvane/controlfile_internal.h"
#include "quorvane/controlfile_walk.h"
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

// Finds the clear lines, the blocks and the last block's checksum line.
template <class Lines>
detail::ControlScan ScanControlLines(const Lines& lines) {
  using detail::LineRole;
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
            break;
          case LineRole::hex:
            scan.blockBytes += detail::HexLineBytes(line);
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

// Hands `emit` the clear lines and, when the block was decrypted, each LF-terminated run
// of it without its LF; what follows the last LF (the zero fill) is dropped. Returns the
// runs handed over.
template <class Lines, class Emit>
std::size_t EmitDecodedLines(const Lines& lines, const std::uint8_t* plain, std::size_t plainBytes,
                             Emit&& emit) {
  detail::WalkControlLines(
      lines, [&](detail::LineRole role, std::string_view line, std::size_t, std::size_t) {
        if (role == detail::LineRole::clear) emit(line);
      });
  const std::string_view block(reinterpret_cast<const char*>(plain), plain ? plainBytes : 0);
  std::size_t runs = 0;
  for (std::size_t pos = 0, lf; (lf = block.find('\n', pos)) != std::string_view::npos;
       pos = lf + 1, ++runs) {
    emit(block.substr(pos, lf - pos));
  }
  return runs;
}

// Appends the decoded lines to a list, making room for all of them at once so that a
// large file costs no repeated growth. Returns the runs of the block appended.
template <class Lines>
std::size_t AppendDecodedLines(const Lines& lines, const detail::DecodedLines& decoded,
                               LineList& linesOut) {
  const std::size_t blockBytes = decoded.plain ? decoded.scan.blockBytes : 0;
  const auto* plain = decoded.plain.get();
  linesOut.reserve(linesOut.size() + decoded.scan.clearLines +
                   static_cast<std::size_t>(std::count(plain, plain + blockBytes, '\n')));
  return EmitDecodedLines(lines, plain, blockBytes,
                          [&](std::string_view line) { linesOut.emplace_back(line); });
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

// True when a reader of the encrypted file of these plain lines reaches the file's own
// block: the clear lines, as a reader sorts them, end outside a block and hold no block
// with bytes, so the encoder's block is the last one and every earlier one is empty.
template <class Lines>
bool ClearLinesLeaveTheBlock(const Lines& plainLines) {
  detail::LineSorter sorter;
  std::size_t bytes = 0;
  for (std::string_view line : plainLines) {
    if (line.starts_with(kNetworkEntryPrefix)) continue;
    if (sorter.Sort(line) == detail::LineRole::hex) bytes += detail::HexLineBytes(line);
  }
  return !sorter.inBlock() && bytes == 0;
}

template <class Lines>
detail::DecodedLines DecodeAnyLines(const KeyWords& encrypt, const Lines& linesIn,
                                    std::size_t maxBlockBytes) {
  detail::DecodedLines result;
  const detail::ControlScan& scan = result.scan = ScanControlLines(linesIn);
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
  unsigned v = 0;  // the value a first pair that does not scan leaves behind
  std::uint8_t* out = block.get();
  detail::WalkControlLines(linesIn, [&](detail::LineRole role, std::string_view line, std::size_t,
                                        std::size_t blockNumber) {
    if (role == detail::LineRole::hex && blockNumber == scan.blocks) {
      out = ScanHexLine(line, v, out);
    }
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
  return report;
}

template <class Lines>
int DecodeToList(const KeyWords& encrypt, const Lines& linesIn, LineList& linesOut,
                 std::size_t maxBlockBytes) {
  const detail::DecodedLines decoded = DecodeAnyLines(encrypt, linesIn, maxBlockBytes);
  // The clear lines go out whatever the outcome, as the Quorvane program expects.
  const std::size_t entries = AppendDecodedLines(linesIn, decoded, linesOut);
  if (decoded.status != DecodeStatus::ok) return -1;
  return static_cast<int>(decoded.scan.clearLines + entries);
}

template <class Lines>
DecodeReport DecodeCheckedToList(const KeyWords& encrypt, const Lines& linesIn, LineList& linesOut,
                                 std::size_t maxBlockBytes) {
  const detail::DecodedLines decoded = DecodeAnyLines(encrypt, linesIn, maxBlockBytes);
  DecodeReport report = MakeReport(decoded);
  if (report.status == DecodeStatus::ok) {
    report.networkEntries = AppendDecodedLines(linesIn, decoded, linesOut);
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

DecodedLines DecodeLines(const KeyWords& encrypt, const LineList& linesIn,
                         std::size_t maxBlockBytes) {
  return DecodeAnyLines(encrypt, linesIn, maxBlockBytes);
}

DecodedLines DecodeLines(const KeyWords& encrypt, const ControlText& textIn,
                         std::size_t maxBlockBytes) {
  return DecodeAnyLines(encrypt, textIn, maxBlockBytes);
}

int DecodeControlFileLimited(const KeyWords& encrypt, const LineList& linesIn, LineList& linesOut,
                             std::size_t maxBlockBytes) {
  return DecodeToList(encrypt, linesIn, linesOut, maxBlockBytes);
}

DecodeReport DecodeControlFileCheckedLimited(const KeyWords& encrypt, const LineList& linesIn,
                                             LineList& linesOut, std::size_t maxBlockBytes) {
  return DecodeCheckedToList(encrypt, linesIn, linesOut, maxBlockBytes);
}

DecodeReport DecodeControlFileCheckedLimited(const KeyWords& encrypt, const ControlText& textIn,
                                             DecodedControlText& decoded,
                                             std::size_t maxBlockBytes) {
  DecodedLines lines = DecodeAnyLines(encrypt, textIn, maxBlockBytes);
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
  EmitDecodedLines(*source, plain.get(), plainBytes,
                   [&](std::string_view line) { writer.Line(line); });
}

int DecodeControlFile(const KeyWords& encrypt, const LineList& linesIn, LineList& linesOut) {
  return detail::DecodeControlFileLimited(encrypt, linesIn, linesOut, kMaxBlockBytes);
}

int DecodeControlFile(const KeyWords& encrypt, const ControlText& textIn, TextSink& textOut) {
  const detail::DecodedLines decoded = DecodeAnyLines(encrypt, textIn, kMaxBlockBytes);
  detail::LineWriter writer(textOut);
  const std::size_t entries = EmitDecodedLines(textIn, decoded.plain.get(), decoded.scan.blockBytes,
                                               [&](std::string_view line) { writer.Line(line); });
  if (decoded.status != DecodeStatus::ok) return -1;
  return static_cast<int>(decoded.scan.clearLines + entries);
}

DecodeReport DecodeControlFileChecked(const KeyWords& encrypt, const LineList& linesIn,
                                      LineList& linesOut) {
  return detail::DecodeControlFileCheckedLimited(encrypt, linesIn, linesOut, kMaxBlockBytes);
}

DecodeReport DecodeControlFileChecked(const KeyWords& encrypt, const ControlText& textIn,
                                      LineList& linesOut) {
  return DecodeCheckedToList(encrypt, textIn, linesOut, kMaxBlockBytes);
}

DecodeReport DecodeControlFileChecked(const KeyWords& encrypt, const ControlText& textIn,
                                      DecodedControlText& decoded) {
  return detail::DecodeControlFileCheckedLimited(encrypt, textIn, decoded, kMaxBlockBytes);
}

bool DecodesAfterEncoding(const LineList& linesIn) { return ClearLinesLeaveTheBlock(linesIn); }

bool DecodesAfterEncoding(const ControlText& textIn) { return ClearLinesLeaveTheBlock(textIn); }

}  // namespace quorvane

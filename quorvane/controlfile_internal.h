// The walk that the decoders share, and the seams the codec's tests use to show limits
// without building blocks of 2 GiB. Not part of the codec's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "quorvane/controlfile_codec.h"
#include "quorvane/controlfile_walk.h"

namespace quorvane::detail {

// WriteEncryptedControlFile with the block limit as a parameter, so that tests can show
// the refusal of a block that is too large without building one of 2 GiB.
EncodeStatus WriteEncryptedControlFileLimited(const ControlText& textIn, const KeyWords& encrypt,
                                              TextSink& fOut, std::size_t maxBlockBytes);

// What one walk over the lines of an encrypted control file finds. The block read is the
// last one; earlier blocks are allowed only when they hold no bytes, as the file of a plain
// text without entries does when it is encrypted once more (docs/format.md, "Several
// blocks"). Line numbers are indices from 0.
struct ControlScan {
  std::size_t clearLines = 0;         // lines copied in clear
  std::size_t blocks = 0;             // "Network" lines outside a block
  std::size_t earlierBlockBytes = 0;  // bytes of the blocks before the last
  std::size_t networkLine = 0;        // the last block's "Network" line
  std::size_t secondNetworkLine = 0;  // the second "Network" line, when blocks > 1
  std::size_t blockBytes = 0;         // bytes of the last block's lines
  bool checksumLineFound = false;     // the last block ends with a "Checksum" line
  std::size_t checksumLine = 0;       // its index
  bool checksumScanned = false;       // its value converted
  bool notHexFound = false;           // a line of the last block holds more than hex digits
  std::size_t notHexLine = 0;         // the first such line's index
  // Every checksum line scans into this one value, as the Quorvane program's does: a
  // checksum line whose value does not convert leaves what an earlier one stored.
  std::uint32_t storedChecksum = 0xFFFFFFFF;
};

// The outcome of decoding the lines, before any line is handed out. `status` uses the
// plain decoder's rules (the stored checksum is compared whether or not the last block's
// checksum line converted); the checked decoder adds its own tests on top.
struct DecodedLines {
  ControlScan scan;
  DecodeStatus status = DecodeStatus::ok;
  std::uint32_t computedChecksum = 0;
  std::unique_ptr<std::uint8_t[]> plain;  // the decrypted block when status is ok
};

// Walks the lines, collects and checks the block and decrypts it, refusing a block of
// `maxBlockBytes` or more before allocating it.
DecodedLines DecodeLines(const KeyWords& encrypt, const ControlText& textIn,
                         std::size_t maxBlockBytes);

// DecodeControlFileChecked with the block limit as a parameter.
DecodeReport DecodeControlFileCheckedLimited(const KeyWords& encrypt, const ControlText& textIn,
                                             DecodedControlText& decoded,
                                             std::size_t maxBlockBytes);

// DecodeControlFile with the block limit as a parameter.
int DecodeControlFileLimited(const KeyWords& encrypt, const LineList& linesIn, LineList& linesOut,
                             std::size_t maxBlockBytes);

// Hands `emit` each clear line of `text` and then each LF-terminated run of the decrypted
// block without its LF; what follows the block's last LF (the zero fill) is dropped.
// Returns the runs of the block handed over.
template <class Emit>
std::size_t EmitDecodedLines(const ControlText& text, const std::uint8_t* plain,
                             std::size_t plainBytes, Emit&& emit) {
  WalkControlLines(text, [&](LineRole role, std::string_view line, std::size_t, std::size_t) {
    if (role == LineRole::clear) emit(line);
  });
  const std::string_view block(reinterpret_cast<const char*>(plain), plain ? plainBytes : 0);
  std::size_t runs = 0;
  for (std::size_t pos = 0, lf; (lf = block.find('\n', pos)) != std::string_view::npos;
       pos = lf + 1, ++runs) {
    emit(block.substr(pos, lf - pos));
  }
  return runs;
}

}  // namespace quorvane::detail

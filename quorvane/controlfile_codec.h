// The control-file codec over a file held as one buffer (ControlText): the reader, the
// encoder and the checked decoder that this tool's commands use. A large file then costs
// its own size and little more. The format is described in docs/format.md; the Quorvane
// program's line-list form of the same functions is quorvane/controlfile_subs.h.
//
// Nothing here talks to the operator: results say what happened, front ends say it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "quorvane/controlfile_subs.h"
#include "quorvane/controlfile_text.h"
#include "quorvane/textfile.h"

namespace quorvane {

// What marks a line in the encrypted file (docs/format.md, "Encrypted control file" and
// "Markers").
inline constexpr std::string_view kNetworkEntryPrefix = "NetworkEntry";
inline constexpr std::string_view kVersionPrefix = "Version";
inline constexpr std::string_view kNetworkMarker = "Network";
inline constexpr std::string_view kChecksumPrefix = "Checksum";
inline constexpr std::string_view kCommentPrefix = "//";
// Bytes of the block on each hexadecimal line (docs/format.md, "Encrypted control file").
inline constexpr int kHexBytesPerLine = 40;
// The cipher's lengths are ints: a block must stay below 2 GiB (docs/format.md, "Limits").
inline constexpr std::size_t kMaxBlockBytes = 0x7FFFFFF0;
static_assert(kMaxTextFileBytes > std::uint64_t{kMaxBlockBytes} * 2 / 80 * 82,
              "the reader's bound must leave room for the largest block's hex lines");

// ---- Reader ---------------------------------------------------------------------------

// ReadControlFile (quorvane/controlfile_subs.h) keeping the text in one buffer: `textIn`
// receives the whole text. The same results and the same untouched outputs on failure.
bool ReadControlFile(const std::string& path, FileError& fileExc, ControlText& textIn,
                     std::string& initialComment, KeyWords& encrypt);

// Takes text that already follows the file layer's reading rules (lines end in LF; a last
// line without LF is still a line) as the control text, without copying it, and finds its
// first non-empty line and key words as ReadControlFile does.
void TakeControlText(std::string text, ControlText& textIn, std::string& initialComment,
                     KeyWords& encrypt);

// Applies the file layer's reading rules to raw file bytes in place and takes the result as
// the control text. Returns false with fileExc.cause (zeroByte with line, or utf16) set and
// the outputs untouched; the file's name is left to the caller.
bool TakeControlBytes(std::string bytes, FileError& fileExc, ControlText& textIn,
                      std::string& initialComment, KeyWords& encrypt);

// ---- Encoder --------------------------------------------------------------------------

// WriteEncryptedControlFile over the text held in one buffer; the same bytes.
EncodeStatus WriteEncryptedControlFile(const ControlText& textIn, const KeyWords& encrypt,
                                       TextSink& fOut);

// True when the encrypted file of this plain text decodes back to it: no clear line
// "Network" opens a block that holds bytes or lacks its checksum line, either of which
// would keep a reader from the file's own block (docs/format.md, "Several blocks").
bool DecodesAfterEncoding(const ControlText& textIn);

// ---- Checked decoder ------------------------------------------------------------------

// Why the checked decoder rejected a file.
enum class DecodeStatus {
  ok,
  noBlock,             // no "Network" line
  severalBlocks,       // a block with bytes before the last one (line: the second "Network")
  noChecksum,          // the block has no "Checksum" line: the file is cut short
  notHexLine,          // the block has no "Checksum" line, and a line in it is not hexadecimal:
                       // the checksum line is damaged, "Checksun 1A2B" say (line: that line)
  checksumNotANumber,  // the Checksum line's value does not read as a number
  checksumMismatch,    // stored and computed checksums differ
  badBlockLength,      // the block is not a multiple of 16 bytes
  blockTooLarge,       // the block is 2 GiB or more
  notNetworkEntries    // the block does not decrypt to network-entry lines: wrong key
};

// The outcome of the checked decoder, with what a report needs.
struct DecodeReport {
  DecodeStatus status = DecodeStatus::ok;
  std::size_t line = 0;            // 1-based line the status refers to, 0 when none
  std::size_t clearLines = 0;      // lines copied in clear
  std::size_t networkEntries = 0;  // lines decrypted from the block
  std::size_t blockBytes = 0;      // bytes of the encrypted block
  bool checksumFound = false;      // the checksum line was found and its value read
  std::uint32_t storedChecksum = 0;
  std::uint32_t computedChecksum = 0;
  // On ok: the 1-based line of the plain text that holds the first zero byte or 0x1A among
  // the network entries, or 0 when none does. The format allows such bytes in a network entry, but
  // the reading rules refuse a zero byte and stop at 0x1A, so plain text holding one does not read
  // back as it was written and cannot be encrypted again as it is.
  std::size_t unreadableByteLine = 0;
};

// The plain text of a control text that the checked decoder accepted, kept as the clear
// lines in the encrypted text and the decrypted block, so that it can be written (and
// written again, to compare) without a copy of its own.
struct DecodedControlText {
  const ControlText* source = nullptr;  // the encrypted text; must outlive this
  std::unique_ptr<std::uint8_t[]> plain;
  std::size_t plainBytes = 0;

  // Writes every plain line and "\n": the clear lines, then the network entries.
  void WriteTo(TextSink& textOut) const;
};

// Decodes like DecodeControlFile (quorvane/controlfile_subs.h) but also insists that the
// file has its checksum line and that the block decrypts to what the encoder writes: lines
// that each begin with "NetworkEntry" and end with LF, then fewer than 16 zero bytes. On
// ok `decoded` holds the plain text; otherwise it is empty.
DecodeReport DecodeControlFileChecked(const KeyWords& encrypt, const ControlText& textIn,
                                      DecodedControlText& decoded);

// The checked decoder's verdict alone, for a check that writes nothing: the same report,
// and no plain text kept beyond the call.
DecodeReport CheckControlFile(const KeyWords& encrypt, const ControlText& textIn);

}  // namespace quorvane

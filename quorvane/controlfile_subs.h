// The control-file codec: reads a control file into lines, makes the key from its first
// non-empty line, writes the encrypted control file (clear lines, version line, "Network",
// hexadecimal block, checksum line) and turns such a file back into plain lines. The format
// is described in docs/format.md. The decoder is shared with the Quorvane program itself.
//
// Nothing here talks to the operator: results say what happened, front ends say it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/controlfile_text.h"
#include "quorvane/textfile.h"

namespace quorvane {

// A line is any bytes without the line end. Every function that takes a LineList has a
// twin that takes a ControlText (quorvane/controlfile_text.h), the compact form of the same
// lines, for files too large to hold as a string per line.
using LineList = std::vector<std::string>;

// Eight 32-bit words made from the first non-empty line; they are the AES-256 key
// (docs/format.md, "Key words").
struct KeyWords {
  std::uint32_t word[8] = {};
};

// Key text: 64 lower-case hexadecimal digits and a terminating zero (docs/format.md,
// "Key text").
inline constexpr std::size_t kKeyTextSize = 65;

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

// ---- Reader and key words -------------------------------------------------------------

// Reads `path` for exclusive use into `linesIn` (every line, empty ones included), copies
// its first non-empty line into `initialComment` and makes `encrypt` from it. Returns
// true when the file was read to its end. Returns false when it could not be opened or
// read, or was refused (zero byte, UTF-16); then only `fileExc` is meaningful and the
// other outputs are untouched. A file with no non-empty line leaves `encrypt` untouched.
bool ReadControlFile(const std::string& path, FileError& fileExc, LineList& linesIn,
                     std::string& initialComment, KeyWords& encrypt);

// ReadControlFile keeping the text in one buffer.
bool ReadControlFile(const std::string& path, FileError& fileExc, ControlText& textIn,
                     std::string& initialComment, KeyWords& encrypt);

// The line-splitting half of ReadControlFile, over text that already follows the reading
// rules of the file layer (lines end in LF; a last line without LF is still a line).
void SplitControlText(std::string_view text, LineList& linesIn, std::string& initialComment,
                      KeyWords& encrypt);

// The same for the compact form: `textIn` takes over `text` without copying it.
void TakeControlText(std::string text, ControlText& textIn, std::string& initialComment,
                     KeyWords& encrypt);

// Applies the file layer's reading rules to raw file bytes in place and takes the result as
// the control text. Returns false with fileExc.cause (zeroByte with line, or utf16) set and
// the outputs untouched; the file's name is left to the caller.
bool TakeControlBytes(std::string bytes, FileError& fileExc, ControlText& textIn,
                      std::string& initialComment, KeyWords& encrypt);

// True when `initialComment` begins with "//": the only acceptable first line.
bool IsCommentLine(std::string_view initialComment);

// Fills the key words from a non-empty line: the line is repeated until it holds at least
// 32 bytes and word i is bytes 4i..4i+3, the first of them least significant.
void MakeKeyWords(std::string_view line, KeyWords& encrypt);

// Writes the 64-digit key text of the key words, word 0 first, most significant digit
// first, and a terminating zero.
void FormatKeyText(const KeyWords& encrypt, char key[kKeyTextSize]);

// ---- Encoder --------------------------------------------------------------------------

// AES-256 ECB of `length` bytes under the key words; `cipher` holds the length rounded up
// to 16. Returns that padded length or a negative AES_ERR_ code.
int EncryptWithKeyWords(const KeyWords& encrypt, int length, const std::uint8_t* plain,
                        std::uint8_t* cipher);

enum class EncodeStatus {
  ok,
  blockTooLarge,  // the network entries need a block of 2 GiB or more
  cipherFailed,   // the cipher refused the key (cannot happen with key words)
};

// Writes the encrypted control file for `linesIn` to `fOut`: the clear lines, the version
// line, "Network", the block as hexadecimal lines and the checksum line. Nothing is
// written unless the result is ok.
EncodeStatus WriteEncryptedControlFile(const LineList& linesIn, const KeyWords& encrypt,
                                       TextSink& fOut);
EncodeStatus WriteEncryptedControlFile(const ControlText& textIn, const KeyWords& encrypt,
                                       TextSink& fOut);

// True when the encrypted file of these plain lines decodes back to them: no clear line
// "Network" opens a block that holds bytes or lacks its checksum line, either of which
// would keep a reader from the file's own block (docs/format.md, "Several blocks").
bool DecodesAfterEncoding(const LineList& linesIn);
bool DecodesAfterEncoding(const ControlText& textIn);

// ---- Decoder --------------------------------------------------------------------------

// Decrypts `length` bytes (a multiple of 16) under the key words into `plain`. Returns 0
// or a negative AES_ERR_ code.
int DecryptWithKeyWords(const KeyWords& encrypt, int length, const std::uint8_t* cipher,
                        std::uint8_t* plain);

// Appends the plain lines of an encrypted control file to `linesOut`: the clear lines
// (less "Version" lines), then the network entries. Returns the number of lines appended,
// or -1 when the file is rejected (no block, a block with bytes before the last one,
// checksum mismatch, a block whose length is not a multiple of 16); the clear lines
// already appended then stay.
int DecodeControlFile(const KeyWords& encrypt, const LineList& linesIn, LineList& linesOut);
// The same over the compact form, writing each line and "\n" to `textOut`.
int DecodeControlFile(const KeyWords& encrypt, const ControlText& textIn, TextSink& textOut);

// Why the detailed decoder rejected a file.
enum class DecodeStatus {
  ok,
  noBlock,           // no "Network" line
  severalBlocks,     // a block with bytes before the last one (line: the second "Network")
  noChecksum,        // the block has no "Checksum" line
  checksumMismatch,  // stored and computed checksums differ
  badBlockLength,    // the block is not a multiple of 16 bytes
  blockTooLarge,     // the block is 2 GiB or more
  notNetworkEntries  // the block does not decrypt to network-entry lines: wrong key
};

// The outcome of DecodeControlFileChecked, with what a report needs.
struct DecodeReport {
  DecodeStatus status = DecodeStatus::ok;
  std::size_t line = 0;            // 1-based line the status refers to, 0 when none
  std::size_t clearLines = 0;      // lines copied in clear
  std::size_t networkEntries = 0;  // lines decrypted from the block
  std::size_t blockBytes = 0;      // bytes of the encrypted block
  bool checksumFound = false;
  std::uint32_t storedChecksum = 0;
  std::uint32_t computedChecksum = 0;
};

// Decodes like DecodeControlFile but also insists that the block decrypts to what the
// encoder writes: lines that each begin with "NetworkEntry" and end with LF, then fewer
// than 16 zero bytes. On ok `linesOut` receives all lines; otherwise it is untouched.
DecodeReport DecodeControlFileChecked(const KeyWords& encrypt, const LineList& linesIn,
                                      LineList& linesOut);
DecodeReport DecodeControlFileChecked(const KeyWords& encrypt, const ControlText& textIn,
                                      LineList& linesOut);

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

// The checked decoder over the compact form. On ok `decoded` holds the plain text;
// otherwise it is empty.
DecodeReport DecodeControlFileChecked(const KeyWords& encrypt, const ControlText& textIn,
                                      DecodedControlText& decoded);

}  // namespace quorvane

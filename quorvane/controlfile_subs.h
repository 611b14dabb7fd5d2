// The control-file codec as the Quorvane program uses it: read a control file into a list
// of lines, make the key from its first non-empty line, write the encrypted control file
// of a list of lines, and turn the lines of an encrypted control file back into the plain
// lines. The format is described in docs/format.md.
//
// Stable: every declaration in this header. Its names, arguments and results are those the
// Quorvane program relies on; a change to any of them is a new major version. The
// functions keep no state between calls and may run on several threads at once (each
// thread with its own arguments). Nothing here talks to the operator: results say what
// happened, the caller says it.
//
// This tool itself holds a file as one buffer and works on that (quorvane/controlfile_codec.h);
// the line-list functions here read and write through the same code, so both give the same
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/file_error.h"
#include "quorvane/text_sink.h"

namespace quorvane {

// A control file's lines in file order. A line is any bytes but LF, without its line end;
// empty lines are empty strings.
using LineList = std::vector<std::string>;

// Eight 32-bit words made from the first non-empty line; they are the AES-256 key
// (docs/format.md, "Key words").
struct KeyWords {
  std::uint32_t word[8] = {};
};

// Key text: 64 lower-case hexadecimal digits and a terminating zero (docs/format.md,
// "Key text").
inline constexpr std::size_t kKeyTextSize = 65;

// ---- Reader and key words -------------------------------------------------------------

// Reads `path` for exclusive use into `linesIn` (every line, empty ones included; what it
// held before is dropped), copies its first non-empty line into `initialComment` and makes
// `encrypt` from it. Returns true when the file was read to its end. Returns false when it
// could not be opened or read, or was refused (zero byte, UTF-16, too large); then only
// `fileExc` is meaningful and the other outputs are untouched. A file with no non-empty
// line leaves `encrypt` untouched and `initialComment` empty.
bool ReadControlFile(const std::string& path, FileError& fileExc, LineList& linesIn,
                     std::string& initialComment, KeyWords& encrypt);

// True when `initialComment` begins with "//": the only acceptable first line.
bool IsCommentLine(std::string_view initialComment);

// Fills the key words from a non-empty line: the line is repeated until it holds at least
// 32 bytes and word i is bytes 4i..4i+3, the first of them least significant. An empty
// line leaves `encrypt` untouched.
void MakeKeyWords(std::string_view line, KeyWords& encrypt);

// Writes the 64-digit key text of the key words, word 0 first, most significant digit
// first, and a terminating zero.
void FormatKeyText(const KeyWords& encrypt, char key[kKeyTextSize]);

// ---- Encoder --------------------------------------------------------------------------

// AES-256 ECB of `length` bytes under the key words; `cipher` holds the length rounded up
// to 16. Returns that padded length or a negative AES_ERR_ code (encryption/aes-api.h).
int EncryptWithKeyWords(const KeyWords& encrypt, int length, const std::uint8_t* plain,
                        std::uint8_t* cipher);

enum class EncodeStatus {
  ok,
  blockTooLarge,  // the network entries need a block of 2 GiB or more
  cipherFailed,   // the cipher refused the key (cannot happen with key words)
};

// Writes the encrypted control file for `linesIn` to `fOut`: the clear lines, the version
// line, "Network", the block of the lines that begin with "NetworkEntry" as hexadecimal
// lines, and the checksum line. Nothing is written unless the result is ok.
EncodeStatus WriteEncryptedControlFile(const LineList& linesIn, const KeyWords& encrypt,
                                       TextSink& fOut);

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

}  // namespace quorvane

// The write command that both front ends run: read the input control file, apply the
// comment rule, encrypt or decrypt, and write the output file so that nothing is ever
// lost. It returns what happened as data, a status with its facts; each front end phrases
// it in its own voice and shows it. It never shows anything itself and raises nothing.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_names.h"
#include "quorvane/controlfile_codec.h"
#include "quorvane/file_hold.h"
#include "quorvane/textfile.h"

namespace qvcore {

// One run of the write command. A stream, when given, takes the place of its path:
// standard input or output for the command-line tool's "-" (the process's own std::cin,
// std::cout and std::cerr are read and written through their descriptors, so that a
// failure has its cause). `outputDescriptor`, when not -1, is an open descriptor written
// in place of the output path, which then only names it. `inputText`, when given, is the
// input itself, already under the reading rules (LF line ends), so that text made in
// memory never touches the disk; `inputPath` is then only the name shown for it.
struct WriteRequest {
  Operation operation = Operation::encrypt;
  std::string inputPath;
  std::string outputPath;
  std::istream* inputStream = nullptr;
  std::ostream* outputStream = nullptr;
  const std::string* inputText = nullptr;
  // When given, the output file must still be the one stamped, byte for byte, once the
  // command holds it for writing; otherwise nothing is written (status outputChanged).
  // This is how a session that read the file long before it writes keeps another program's
  // change that came meanwhile.
  const quorvane::FileStamp* outputStamp = nullptr;
  int outputDescriptor = -1;
  // When set, an output file written after the input file that says something else is kept
  // and nothing is written (status outputNewer): writing would undo a change made to it on
  // its own (core/newer_output.h). Streams and text in memory are not looked at.
  bool keepNewerOutput = false;
};

// What a write command ended with.
enum class WriteStatus {
  written,           // the output holds the whole new text
  fileError,         // a file could not be opened, read or written: fileError says which and why
  notAComment,       // the input's first non-empty line is not a "//" comment (file: the input)
  cannotDecrypt,     // the decoder rejected the encrypted input: decode says why (file: input)
  blockTooLarge,     // the input's network entries need a block of 2 GiB or more (file: input)
  markerLine,        // plain line `line` of the input is "Network", so the output would not read
                     // back (file: input)
  alreadyEncrypted,  // the input to encrypt is an encrypted control file (file: input)
  outputChanged,     // the output is no longer the file of outputStamp; it was kept as it is
  outputNewer,       // the output was written after the input and says something else; it was
                     // kept as it is (file: the output, newerThan: the input)
  readBack,          // the new output did not read back as written: detail says what differed
  outOfMemory,       // an allocation failed; nothing was written
  unexpected,        // any other exception ended the command: detail holds its text
};

// A clear line of a plain input that a decrypt of the encrypted file will not give back: one
// that begins with "Version" (docs/format.md, "Markers").
struct DroppedLine {
  std::size_t line = 0;  // 1-based, in the input
  std::string text;
};

// The outcome of a write command with the facts that a message needs. `file` is the file
// the status is about (for fileError: fileError.fileName).
struct WriteOutcome {
  WriteStatus status = WriteStatus::written;
  std::string file;
  quorvane::FileError fileError;
  quorvane::DecodeReport decode;
  std::size_t line = 0;
  std::string detail;
  std::string newerThan;
  // The output was a file that existed when the command started, so a failure left a
  // previous file as it was; false for a new file or a stream.
  bool previousOutput = false;
  // Written: whether the output's bytes changed (a stream's always do).
  bool changed = true;
  // Written by a decrypt: the decrypted entries hold a zero byte or a byte 0x1A, which the
  // reading rules refuse or stop at, so the output will not encrypt back as it is.
  bool unreadableBytes = false;
  // Written by an encrypt: the input's clear lines that a decrypt will drop, in order, and
  // the name of that input.
  std::vector<DroppedLine> droppedLines;
  std::string inputName;

  bool written() const { return status == WriteStatus::written; }
};

// A control file read into one buffer of lines, with the name to show for it.
struct ControlInput {
  std::string name;
  quorvane::ControlText lines;
  std::string initialComment;
  quorvane::KeyWords key;
};

// Reads the control file `path`, or `stream` in its place when given, or takes `text`
// (reading rules applied) when given, named `path`. Returns false with fileExc filled.
bool ReadControlInput(const std::string& path, std::istream* stream, const std::string* text,
                      ControlInput& input, quorvane::FileError& fileExc);

// Runs the command. On success the output holds exactly the text meant for it, checked by
// reading it back before it replaced the previous file; on any failure, exceptions and
// exhausted memory included, the previous output is as it was and the outcome says why.
WriteOutcome RunWriteCommand(const WriteRequest& request) noexcept;

}  // namespace qvcore

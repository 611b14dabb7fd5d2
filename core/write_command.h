// The write command that both front ends run: take a control file already read, apply the
// comment rule, encrypt or decrypt, and write the output file so that nothing is ever lost,
// or hand the text to a sink that stands for a stream. It returns what happened as data, a
// status with its facts; each front end phrases it in its own voice and shows it. It never
// shows anything itself and raises nothing.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_names.h"
#include "quorvane/controlfile_codec.h"
#include "quorvane/controlfile_sinks.h"
#include "quorvane/file_hold.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_stdio.h"

namespace qvcore {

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
  outputNewer,       // the output holds a change that the input lacks (core/pair_state.h); it
                     // was kept as it is (file: the output, newerThan: the input)
  bothChanged,       // the output and the input each hold a change of their own since the
                     // pair's last encrypt or decrypt (certain); both were
                     // kept as they are (file: the output, newerThan: the input)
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

// The outcome of a write command, or of reading its input, with the facts that a message
// needs. `file` is the file the status is about (for fileError: fileError.fileName).
struct WriteOutcome {
  WriteStatus status = WriteStatus::written;
  std::string file;
  quorvane::FileError fileError;
  quorvane::DecodeReport decode;
  std::size_t line = 0;
  std::string detail;
  std::string newerThan;
  // outputNewer, bothChanged: decided by the record of the pair's last encrypt or decrypt,
  // rather than by the file times alone.
  bool certain = false;
  // The output was a file that existed when the command started, so a failure left a
  // previous file as it was; false for a new file or a sink.
  bool previousOutput = false;
  // Written: whether the output's bytes changed (a sink's always do).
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

// The input of a write command: a control file read into one buffer of lines, with the name
// to show for it.
struct ControlInput {
  std::string name;
  // Read from the file `name`, the other side of a pair with the output (core/pair_state.h);
  // false for standard input and text made in memory.
  bool isFile = false;
  quorvane::ControlText lines;
  std::string initialComment;
  quorvane::KeyWords key;
};

// The ways to get a ControlInput. Each returns status written with `input` filled, or the
// failure (fileError, outOfMemory, unexpected); none throws.
// Reads the control file `path`.
WriteOutcome ReadControlFile(const std::string& path, ControlInput& input) noexcept;
// Reads the process's standard input through its descriptor, so that a failure has its cause.
WriteOutcome ReadStandardInput(ControlInput& input) noexcept;
// Takes `bytes` read from elsewhere (a stream), named `name`, under the reading rules and bound.
WriteOutcome TakeControlBytes(const std::string& name, std::string bytes,
                              ControlInput& input) noexcept;
// Takes `text` that is under the reading rules already (LF line ends), named `name`: text
// made in memory, which never touches the disk.
WriteOutcome TakeControlText(const std::string& name, const std::string& text,
                             ControlInput& input) noexcept;

// Status written when `text` (reading rules applied) is within the bound on plain text
// (quorvane::TextFileLimit, counted by quorvane::PlainTextBytes), else fileError tooLarge
// with plainText about `name`: the check an encrypt makes before it writes anything.
WriteOutcome CheckPlainTextBound(const std::string& name, std::string_view text) noexcept;

// Where the text goes when the output is no file: a stream, or standard output as the
// front end writes it. The command writes all of the text to it, then finishes it.
class OutputSink : public quorvane::TextSink {
 public:
  // Writes out what is held back. Returns false with fileExc (the sink's name, the cause)
  // when any write failed.
  virtual bool Finish(quorvane::FileError& fileExc) = 0;
};

// A C++ stream, which gets the bytes a file would hold; a failed write is told as EIO.
class StreamSink final : public OutputSink {
 public:
  explicit StreamSink(std::ostream& out,
                      std::string name = std::string(quorvane::kStandardOutputName))
      : sink_(out), name_(std::move(name)) {}
  void WriteString(std::string_view text) override { sink_.WriteString(text); }
  bool Finish(quorvane::FileError& fileExc) override;

 private:
  quorvane::CrLfStreamSink sink_;
  std::string name_;
};

// How a write from a file guards a change of the output that the input lacks (the pair's
// decision, core/pair_state.h). Sinks and inputs that are no file are not looked at.
enum class OutputGuard {
  none,     // the output is replaced whatever it holds (--force)
  certain,  // kept where the pair's record shows for certain that the output changed
  full,     // kept where the output changed, by the record or, without one, by the times
};

// Where and how one run of the write command writes.
struct WriteRequest {
  Operation operation = Operation::encrypt;
  // The file to write; with a sink, only the name an outcome gives the output.
  std::string outputPath;
  // When given, the text goes to it in place of a file.
  OutputSink* outputSink = nullptr;
  // When given, the output file must still be the one stamped, byte for byte, once the
  // command holds it for writing; otherwise nothing is written (status outputChanged).
  // This is how a session that read the file long before it writes keeps another program's
  // change that came meanwhile.
  const quorvane::FileStamp* outputStamp = nullptr;
  // Whether an output that holds a change the input lacks is kept (status outputNewer or
  // bothChanged) rather than replaced, which would undo that change. Decided once the writer
  // holds the output, so that no writer can come between the decision and the write.
  OutputGuard guard = OutputGuard::none;
};

// Runs the command on `input`. On success the output holds exactly the text meant for it,
// checked by reading it back before it replaced the previous file, and a write from a file
// to a file records what the pair now says (core/pair_state.h); on any failure, exceptions
// and exhausted memory included, the previous output is as it was and the outcome says why.
// An encrypt refuses, before it writes anything, a plain text larger than the bound on plain
// text (fileError tooLarge with plainText, about the input), so that every read takes what it
// writes (quorvane::TextFileLimit).
WriteOutcome RunWriteCommand(const ControlInput& input, const WriteRequest& request) noexcept;

}  // namespace qvcore

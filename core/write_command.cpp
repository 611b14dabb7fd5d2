// The write command. Input and output go through the text-file layer; the output is
// written to a temporary file, read back and checked, and only then put in place. A file
// is held once, as one buffer, and the output is made and checked a slice at a time.
#include "core/write_command.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/pair_state.h"
#include "quorvane/controlfile_codec.h"
#include "quorvane/controlfile_sinks.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_stdio.h"

namespace qvcore {

namespace {

using quorvane::DecodedControlText;
using quorvane::FileError;

WriteOutcome Failure(WriteStatus status, std::string file) {
  WriteOutcome outcome;
  outcome.status = status;
  outcome.file = std::move(file);
  return outcome;
}

WriteOutcome Failure(const FileError& fileExc) {
  WriteOutcome outcome = Failure(WriteStatus::fileError, fileExc.fileName);
  outcome.fileError = fileExc;
  return outcome;
}

// The 1-based number of the first line of a plain file that the decoder would take for the
// start of the encrypted block, or 0.
std::size_t FirstMarkerLine(const quorvane::ControlText& plain) {
  std::size_t number = 0;
  for (std::string_view line : plain) {
    ++number;
    if (line == quorvane::kNetworkMarker) return number;
  }
  return 0;
}

// Writes the output text for the operation to `sink`. Returns false with the outcome.
bool Produce(const WriteRequest& request, const ControlInput& input,
             const DecodedControlText& decrypted, quorvane::TextSink& sink, WriteOutcome& failure) {
  if (request.operation == Operation::decrypt) {
    decrypted.WriteTo(sink);
    return true;
  }
  if (quorvane::WriteEncryptedControlFile(input.lines, input.key, sink) !=
      quorvane::EncodeStatus::ok) {
    failure = Failure(WriteStatus::blockTooLarge, input.name);
    return false;
  }
  return true;
}

// Reads the written file back and checks that it says what was meant, a slice at a time.
// Returns an empty string when it does, else what differed.
//
// "Decrypt": the file is compared byte for byte with the output made once more from the
// decrypted block that is still held.
// "Encrypt": the 64-bit hash and the length of the file must equal those of the bytes
// handed to the writer (`stored`). That catches every changed byte (every changed 8-byte
// word, in fact) and any other change but for one chance in about 2^64, at a fraction of what
// making the output again would cost (a second cipher pass, the hexadecimal text and the line
// ends). Whether the bytes decode back to the input depends only on how a reader sorts the lines,
// which CheckEncodable has checked on the plain lines before anything was written; decrypting the
// file again would only repeat the cipher's known-answer tests.
std::string CheckReadBack(const std::string& path, const WriteRequest& request,
                          const DecodedControlText& decrypted,
                          const quorvane::StoredHashTee& stored) {
  int osError = 0;
  if (request.operation == Operation::encrypt) {
    std::uint64_t hash = 0;
    std::uint64_t bytes = 0;
    if (!quorvane::StoredHashOf(path, hash, bytes, osError)) {
      return "it could not be read: " + quorvane::SystemErrorText(osError);
    }
    return hash == stored.hash() && bytes == stored.bytes()
               ? ""
               : "its bytes differ from the encrypted text";
  }
  quorvane::ReadBackSink back(path);
  decrypted.WriteTo(back);
  switch (back.Finish(osError)) {
    case quorvane::ReadBackSink::Result::same:
      return "";
    case quorvane::ReadBackSink::Result::unreadable:
      return "it could not be read: " + quorvane::SystemErrorText(osError);
    case quorvane::ReadBackSink::Result::differs:
      break;
  }
  return "its lines differ from the decrypted lines";
}

// Whether the encrypted file of a plain input would decode back to it, decided on the plain
// lines before a byte is written. Returns true, or false with the outcome: the input's
// "Network" line, or the input being an encrypted file already.
bool CheckEncodable(const WriteRequest& request, const ControlInput& input, WriteOutcome& failure) {
  if (quorvane::DecodesAfterEncoding(input.lines)) return true;
  DecodedControlText decoded;
  if (quorvane::DecodeControlFileChecked(input.key, input.lines, decoded).status ==
      quorvane::DecodeStatus::ok) {
    failure = Failure(WriteStatus::alreadyEncrypted, input.name);
    return false;
  }
  if (const auto line = FirstMarkerLine(input.lines); line != 0) {
    failure = Failure(WriteStatus::markerLine, input.name);
    failure.line = line;
    return false;
  }
  failure = Failure(WriteStatus::readBack, request.outputPath);
  failure.detail = "it does not decrypt: a clear line opens a block of its own";
  return false;
}

// The clear lines of the plain `lines` that a decrypt drops: those that begin with "Version".
std::vector<DroppedLine> DroppedByDecrypt(const quorvane::ControlText& lines) {
  std::vector<DroppedLine> dropped;
  std::size_t number = 0;
  for (std::string_view line : lines) {
    ++number;
    if (line.starts_with(quorvane::kVersionPrefix)) {
      dropped.push_back({number, std::string(line)});
    }
  }
  return dropped;
}

// True when the decrypted network entries hold a byte that the reading rules refuse (a zero
// byte) or stop at (0x1A). The zero bytes after the last entry are the block's padding.
bool HoldsUnreadableBytes(const DecodedControlText& decrypted) {
  const std::string_view plain(reinterpret_cast<const char*>(decrypted.plain.get()),
                               decrypted.plainBytes);
  const auto end = plain.rfind('\n');
  if (end == std::string_view::npos) return false;
  return plain.substr(0, end).find_first_of(std::string_view("\0\x1A", 2)) !=
         std::string_view::npos;
}

// True when the output is a file that is there already (a link counts as the file it leads
// to), so that a failure leaves a previous file as it was.
bool OutputExists(const WriteRequest& request) {
  if (request.outputSink != nullptr) return false;
  std::error_code error;
  return std::filesystem::exists(request.outputPath, error);
}

// The two paths of the pair that a write from the file `input` to `request`'s output makes:
// the encrypted file first.
std::pair<std::string, std::string> PairOf(const ControlInput& input, const WriteRequest& request) {
  if (request.operation == Operation::encrypt) return {request.outputPath, input.name};
  return {input.name, request.outputPath};
}

// Decides, with the output held by `writer`, whether it holds a change that the input lacks
// and the guard keeps it. `inputText` is what the input says (nothing when it has no text,
// which leaves the decision to the command's own checks). Returns true when the write may go
// on, or false with the outcome.
bool PairAllows(const ControlInput& input, const WriteRequest& request,
                const std::optional<PairText>& inputText, quorvane::TextFileWriter& writer,
                WriteOutcome& failure) {
  if (request.guard == OutputGuard::none || !inputText) return true;
  bool exists = false;
  std::string held;
  FileError fileExc;
  std::optional<PairText> outputText;
  const bool toEncrypted = request.operation == Operation::encrypt;
  if (writer.ReadTarget(exists, held, fileExc)) {
    if (!exists) return true;
    outputText = SideTextOf(std::move(held), toEncrypted);
  } else if (fileExc.cause != quorvane::FileErrorCause::zeroByte &&
             fileExc.cause != quorvane::FileErrorCause::utf16) {
    failure = Failure(fileExc);
    return false;
  }  // else bytes that are no text say something else than any text
  const auto [encrypted, plain] = PairOf(input, request);
  const auto& plainText = toEncrypted ? inputText : outputText;
  const auto& encryptedText = toEncrypted ? outputText : inputText;
  const PairDecision decision =
      DecidePair(plainText, encryptedText, LoadPairRecord(encrypted, plain),
                 WhichWrittenLater(plain, encrypted));
  const PairChange outputChange =
      toEncrypted ? PairChange::encryptedChanged : PairChange::plainChanged;
  const bool certain = decision.evidence == PairEvidence::record;
  if (decision.change != outputChange && decision.change != PairChange::bothChanged) return true;
  if (request.guard == OutputGuard::certain && !certain) return true;
  // Without a record, only an output written after the input is taken for changed: where
  // the times are equal (two writes in one tick of the clock, as a script makes them),
  // nothing tells, and the write goes on as it always did.
  if (!certain && decision.change == PairChange::bothChanged) return true;
  failure = Failure(decision.change == PairChange::bothChanged ? WriteStatus::bothChanged
                                                               : WriteStatus::outputNewer,
                    request.outputPath);
  failure.newerThan = input.name;
  failure.certain = certain;
  return false;
}

WriteOutcome Run(const ControlInput& input, const WriteRequest& request) {
  if (!quorvane::IsCommentLine(input.initialComment)) {
    return Failure(WriteStatus::notAComment, input.name);
  }

  quorvane::TextFileWriter writer;
  // Decrypted text is plain text: a new file of it is for its owner's eyes only.
  const auto access = request.operation == Operation::decrypt
                          ? quorvane::NewFileAccess::privateToOwner
                          : quorvane::NewFileAccess::usual;
  const bool toSink = request.outputSink != nullptr;
  WriteOutcome failure;
  FileError fileExc;
  if (request.operation == Operation::encrypt && !CheckEncodable(request, input, failure)) {
    return failure;
  }
  // Within the bound on plain text, the encrypted file stays within what every read takes.
  if (request.operation == Operation::encrypt) {
    if (WriteOutcome bound = CheckPlainTextBound(input.name, input.lines.text());
        !bound.written()) {
      return bound;
    }
  }
  if (!toSink && !writer.Open(request.outputPath, fileExc, access)) return Failure(fileExc);

  DecodedControlText decrypted;
  if (request.operation == Operation::decrypt) {
    const auto report = quorvane::DecodeControlFileChecked(input.key, input.lines, decrypted);
    if (report.status != quorvane::DecodeStatus::ok) {
      WriteOutcome outcome = Failure(WriteStatus::cannotDecrypt, input.name);
      outcome.decode = report;
      return outcome;
    }
  }
  // A write from a file to a file is one of a pair: what the pair says is taken now, and
  // whether the output holds a change of its own is decided now that the writer holds it.
  const bool paired = !toSink && input.isFile;
  std::optional<PairText> inputText;
  if (paired) {
    inputText =
        request.operation == Operation::decrypt ? DecodedText(decrypted) : PlainSideText(input);
  }
  if (paired && !PairAllows(input, request, inputText, writer, failure)) return failure;

  // Found before a byte is written, so that nothing after the write can fail.
  WriteOutcome outcome;
  outcome.unreadableBytes =
      request.operation == Operation::decrypt && HoldsUnreadableBytes(decrypted);
  if (request.operation == Operation::encrypt) outcome.droppedLines = DroppedByDecrypt(input.lines);
  outcome.inputName = input.name;
  if (toSink) {
    // A sink has no previous text to keep and nothing to read back.
    if (!Produce(request, input, decrypted, *request.outputSink, failure)) return failure;
    if (!request.outputSink->Finish(fileExc)) return Failure(fileExc);
  } else {
    // What the encrypted file's read-back check compares with is taken on the way out.
    quorvane::StoredHashTee stored(writer);
    quorvane::TextSink& out =
        request.operation == Operation::encrypt ? static_cast<quorvane::TextSink&>(stored) : writer;
    if (!Produce(request, input, decrypted, out, failure)) return failure;
    if (!writer.Flush(fileExc)) return Failure(fileExc);
    if (const auto why = CheckReadBack(writer.temporaryPath(), request, decrypted, stored);
        !why.empty()) {
      failure = Failure(WriteStatus::readBack, request.outputPath);
      failure.detail = why;
      return failure;
    }
    // As late as can be, and under the writer's hold, so that no other writer comes between.
    if (request.outputStamp != nullptr) {
      switch (quorvane::CompareWithStamp(request.outputPath, *request.outputStamp, fileExc)) {
        case quorvane::StampMatch::same:
          break;
        case quorvane::StampMatch::changed:
          return Failure(WriteStatus::outputChanged, request.outputPath);
        case quorvane::StampMatch::unreadable:
          return Failure(fileExc);
      }
    }
    if (!writer.Commit(fileExc)) return Failure(fileExc);
    outcome.changed = writer.changed();
    if (inputText) {
      const auto [encrypted, plain] = PairOf(input, request);
      SavePairRecord(encrypted, plain, *inputText);
    }
  }
  return outcome;
}

// Runs `step` inside a boundary: whatever it throws ends it here as an outcome, built with
// as little memory as can be, since memory may be short. Any file writer of the step has
// removed its temporary file by then and left the previous output alone.
template <typename Step>
WriteOutcome Guarded(Step&& step) noexcept {
  WriteOutcome outcome;
  try {
    return step();
  } catch (const std::bad_alloc&) {
    outcome.status = WriteStatus::outOfMemory;
  } catch (const std::exception& error) {
    outcome.status = WriteStatus::unexpected;
    try {
      outcome.detail = error.what();
    } catch (...) {
    }
  } catch (...) {
    outcome.status = WriteStatus::unexpected;
  }
  return outcome;
}

}  // namespace

bool StreamSink::Finish(FileError& fileExc) {
  if (sink_.Flush()) return true;
  fileExc.cause = quorvane::FileErrorCause::write;
  fileExc.osError = EIO;
  fileExc.fileName = name_;
  return false;
}

WriteOutcome ReadControlFile(const std::string& path, ControlInput& input) noexcept {
  return Guarded([&] {
    input.name = path;
    input.isFile = true;
    FileError fileExc;
    return quorvane::ReadControlFile(path, fileExc, input.lines, input.initialComment, input.key)
               ? WriteOutcome{}
               : Failure(fileExc);
  });
}

WriteOutcome ReadStandardInput(ControlInput& input) noexcept {
  return Guarded([&] {
    input.name = quorvane::kStandardInputName;
    FileError fileExc;
    std::string text;
    if (!quorvane::ReadStandardInput(fileExc, text)) return Failure(fileExc);
    quorvane::TakeControlText(std::move(text), input.lines, input.initialComment, input.key);
    return WriteOutcome{};
  });
}

WriteOutcome TakeControlBytes(const std::string& name, std::string bytes,
                              ControlInput& input) noexcept {
  return Guarded([&] {
    input.name = name;
    FileError fileExc;
    fileExc.fileName = name;
    if (bytes.size() > quorvane::TextReadLimit()) {
      fileExc.cause = quorvane::FileErrorCause::tooLarge;
      fileExc.osError = EFBIG;
      return Failure(fileExc);
    }
    if (quorvane::TakeControlBytes(std::move(bytes), fileExc, input.lines, input.initialComment,
                                   input.key)) {
      return WriteOutcome{};
    }
    return Failure(fileExc);
  });
}

WriteOutcome TakeControlText(const std::string& name, const std::string& text,
                             ControlInput& input) noexcept {
  return Guarded([&] {
    input.name = name;
    quorvane::TakeControlText(text, input.lines, input.initialComment, input.key);
    return WriteOutcome{};
  });
}

WriteOutcome CheckPlainTextBound(const std::string& name, std::string_view text) noexcept {
  return Guarded([&] {
    if (quorvane::PlainTextBytes(text) <= quorvane::TextFileLimit()) return WriteOutcome{};
    FileError fileExc;
    fileExc.cause = quorvane::FileErrorCause::tooLarge;
    fileExc.osError = EFBIG;
    fileExc.fileName = name;
    fileExc.plainText = true;
    return Failure(fileExc);
  });
}

WriteOutcome RunWriteCommand(const ControlInput& input, const WriteRequest& request) noexcept {
  bool existed = false;
  WriteOutcome outcome = Guarded([&] {
    existed = OutputExists(request);
    return Run(input, request);
  });
  outcome.previousOutput = existed;
  return outcome;
}

}  // namespace qvcore

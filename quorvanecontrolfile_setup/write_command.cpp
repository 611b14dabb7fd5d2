// The write command. Input and output go through the text-file layer; the output is
// written to a temporary file, read back and checked, and only then put in place.
#include "quorvanecontrolfile_setup/write_command.h"

#include <cerrno>
#include <exception>
#include <iostream>
#include <istream>
#include <iterator>
#include <new>
#include <ostream>

#include "quorvane/controlfile_subs.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_stdio.h"
#include "quorvanecontrolfile_setup/messages.h"

namespace qvsetup {

namespace {

using quorvane::FileError;
using quorvane::KeyWords;
using quorvane::LineList;

constexpr std::string_view kStandardInput = "standard input";
constexpr std::string_view kStandardOutput = "standard output";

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

// True when `decoded` is what the encrypted file of `plain` must decode to: the clear lines
// that the decoder keeps, in order, then the network entries in order. Compared in place,
// so that a large file is not copied once more.
bool IsExpectedDecode(const LineList& plain, const LineList& decoded) {
  std::size_t next = 0;
  const auto matchAll = [&](auto&& belongs) {
    for (const auto& line : plain) {
      if (!belongs(line)) continue;
      if (next == decoded.size() || decoded[next] != line) return false;
      ++next;
    }
    return true;
  };
  const auto isEntry = [](const std::string& line) {
    return line.starts_with(quorvane::kNetworkEntryPrefix);
  };
  const auto isKeptClear = [&](const std::string& line) {
    return !isEntry(line) && !line.starts_with(quorvane::kVersionPrefix);
  };
  return matchAll(isKeptClear) && matchAll(isEntry) && next == decoded.size();
}

// The 1-based number of the first line of a plain file that the decoder would take for the
// start of the encrypted block, or 0.
std::size_t FirstMarkerLine(const LineList& plain) {
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == quorvane::kNetworkMarker) return i + 1;
  }
  return 0;
}

// Reads the written file back and checks that it says what was meant: the decrypted lines,
// or what the plain lines encrypt to. Returns an empty string when it does, else what
// differed.
std::string CheckReadBack(const std::string& path, const WriteRequest& request,
                          const LineList& plain, const LineList& decrypted) {
  FileError fileExc;
  ControlInput back;
  if (!quorvane::ReadControlFile(path, fileExc, back.lines, back.initialComment, back.key)) {
    return "it could not be read: " + quorvane::SystemErrorText(fileExc.osError);
  }
  if (request.operation == Operation::decrypt) {
    return back.lines == decrypted ? "" : "its lines differ from the decrypted lines";
  }
  LineList decoded;
  const auto report = quorvane::DecodeControlFileChecked(back.key, back.lines, decoded);
  if (report.status != quorvane::DecodeStatus::ok) {
    return "it does not decrypt: " + DecodeProblem(report);
  }
  return IsExpectedDecode(plain, decoded) ? "" : "it decrypts to other lines than the input's";
}

// Writes the output text for the operation to `sink`. Returns false with the outcome.
bool Produce(const WriteRequest& request, const ControlInput& input, const LineList& decrypted,
             quorvane::TextSink& sink, WriteOutcome& failure) {
  if (request.operation == Operation::decrypt) {
    for (const auto& line : decrypted) {
      sink.WriteString(line);
      sink.WriteString("\n");
    }
    return true;
  }
  if (quorvane::WriteEncryptedControlFile(input.lines, input.key, sink) !=
      quorvane::EncodeStatus::ok) {
    failure = Failure(WriteStatus::blockTooLarge, input.name);
    return false;
  }
  return true;
}

WriteOutcome WriteToStream(const WriteRequest& request, const ControlInput& input,
                           const LineList& decrypted) {
  // The process's standard output is written directly, so that a failure has its cause.
  if (request.outputStream->rdbuf() == std::cout.rdbuf()) {
    std::cout.flush();
    quorvane::StandardOutputSink out;
    WriteOutcome failure;
    FileError fileExc;
    if (!Produce(request, input, decrypted, out, failure)) return failure;
    if (!out.Finish(fileExc)) return Failure(fileExc);
    return {};
  }
  quorvane::StringSink text;
  WriteOutcome failure;
  if (!Produce(request, input, decrypted, text, failure)) return failure;
  // The stream gets the bytes that the file would hold.
  std::string bytes;
  bytes.reserve(text.text().size() + text.text().size() / 16);
  for (const char c : text.text()) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  request.outputStream->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  request.outputStream->flush();
  if (!*request.outputStream) {
    FileError fileExc;
    fileExc.cause = quorvane::FileErrorCause::write;
    fileExc.osError = EIO;
    fileExc.fileName = kStandardOutput;
    return Failure(fileExc);
  }
  return {};
}

}  // namespace

bool ReadControlInput(const std::string& path, std::istream* stream, const std::string* text,
                      ControlInput& input, FileError& fileExc) {
  if (text != nullptr) {
    input.name = path;
    quorvane::SplitControlText(*text, input.lines, input.initialComment, input.key);
    return true;
  }
  if (stream == nullptr) {
    input.name = path;
    return quorvane::ReadControlFile(path, fileExc, input.lines, input.initialComment, input.key);
  }
  input.name = kStandardInput;
  if (stream->rdbuf() == std::cin.rdbuf()) {
    std::string decoded;
    if (!quorvane::ReadStandardInput(fileExc, decoded)) return false;
    quorvane::SplitControlText(decoded, input.lines, input.initialComment, input.key);
    return true;
  }
  const std::string bytes{std::istreambuf_iterator<char>(*stream), {}};
  std::string decoded;
  if (stream->bad()) {
    fileExc.cause = quorvane::FileErrorCause::read;
    fileExc.osError = EIO;
    fileExc.fileName = input.name;
    return false;
  }
  if (!quorvane::DecodeTextBytes(bytes, fileExc, decoded)) {
    fileExc.fileName = input.name;
    return false;
  }
  quorvane::SplitControlText(decoded, input.lines, input.initialComment, input.key);
  return true;
}

std::string_view InputFileName(Operation operation) {
  return operation == Operation::encrypt ? "QuorvaneControlFile_In.txt" : "QuorvaneControlFile.txt";
}

std::string_view OutputFileName(Operation operation) {
  return operation == Operation::encrypt ? "QuorvaneControlFile.txt"
                                         : "QuorvaneControlFile_Out.txt";
}

std::string JoinPath(std::string_view folder, std::string_view name) {
#ifdef _WIN32
  constexpr char kSeparator = '\\';
#else
  constexpr char kSeparator = '/';
#endif
  std::string path(folder);
  path.push_back(kSeparator);
  path.append(name);
  return path;
}

namespace {

WriteOutcome Run(const WriteRequest& request) {
  ControlInput input;
  FileError fileExc;
  if (!ReadControlInput(request.inputPath, request.inputStream, request.inputText, input,
                        fileExc)) {
    return Failure(fileExc);
  }
  if (!quorvane::IsCommentLine(input.initialComment)) {
    return Failure(WriteStatus::notAComment, input.name);
  }

  quorvane::TextFileWriter writer;
  // Decrypted text is plain text: a new file of it is for its owner's eyes only.
  const auto access = request.operation == Operation::decrypt
                          ? quorvane::NewFileAccess::privateToOwner
                          : quorvane::NewFileAccess::usual;
  if (request.outputStream == nullptr && !writer.Open(request.outputPath, fileExc, access)) {
    return Failure(fileExc);
  }

  LineList decrypted;
  if (request.operation == Operation::decrypt) {
    const auto report = quorvane::DecodeControlFileChecked(input.key, input.lines, decrypted);
    if (report.status != quorvane::DecodeStatus::ok) {
      WriteOutcome outcome = Failure(WriteStatus::cannotDecrypt, input.name);
      outcome.decode = report;
      return outcome;
    }
  }
  if (request.outputStream != nullptr) return WriteToStream(request, input, decrypted);

  WriteOutcome failure;
  if (!Produce(request, input, decrypted, writer, failure)) return failure;
  if (!writer.Flush(fileExc)) return Failure(fileExc);
  if (const auto why = CheckReadBack(writer.temporaryPath(), request, input.lines, decrypted);
      !why.empty()) {
    // Only a plain input's "Network" line explains the failure; an encrypted input has
    // one by design, and blaming it would hide the real reason.
    if (const auto line = FirstMarkerLine(input.lines);
        request.operation == Operation::encrypt && line != 0) {
      WriteOutcome outcome = Failure(WriteStatus::markerLine, input.name);
      outcome.line = line;
      return outcome;
    }
    WriteOutcome outcome = Failure(WriteStatus::readBack, request.outputPath);
    outcome.detail = why;
    return outcome;
  }
  if (!writer.Commit(fileExc)) return Failure(fileExc);
  return {};
}

}  // namespace

WriteOutcome RunWriteCommand(const WriteRequest& request) noexcept {
  // The boundary of the command: whatever is thrown below ends the command here, after the
  // writer's destructor has removed its temporary file and left the previous output alone.
  // The outcomes are built with as little memory as can be, since memory may be short.
  try {
    return Run(request);
  } catch (const std::bad_alloc&) {
    WriteOutcome outcome;
    outcome.status = WriteStatus::outOfMemory;
    return outcome;
  } catch (const std::exception& error) {
    WriteOutcome outcome;
    outcome.status = WriteStatus::unexpected;
    try {
      outcome.detail = error.what();
    } catch (...) {
    }
    return outcome;
  } catch (...) {
    WriteOutcome outcome;
    outcome.status = WriteStatus::unexpected;
    return outcome;
  }
}

}  // namespace qvsetup

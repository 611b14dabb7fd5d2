// The write command. Input and output go through the text-file layer; the output is
// written to a temporary file, read back and checked, and only then put in place.
#include "quorvanecontrolfile_setup/write_command.h"

#include <cerrno>
#include <iostream>
#include <istream>
#include <iterator>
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

WriteOutcome Failure(std::string message) { return {false, std::move(message)}; }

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

// Writes the output text for the operation to `sink`. Returns false with the message.
bool Produce(const WriteRequest& request, const ControlInput& input, const LineList& decrypted,
             quorvane::TextSink& sink, std::string& message) {
  if (request.operation == Operation::decrypt) {
    for (const auto& line : decrypted) {
      sink.WriteString(line);
      sink.WriteString("\n");
    }
    return true;
  }
  if (quorvane::WriteEncryptedControlFile(input.lines, input.key, sink) !=
      quorvane::EncodeStatus::ok) {
    message = BlockTooLargeMessage(input.name);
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
    std::string message;
    FileError fileExc;
    if (!Produce(request, input, decrypted, out, message)) return Failure(message);
    if (!out.Finish(fileExc)) {
      return Failure(Printf("ERROR: %s\nwhile writing\n%s",
                            quorvane::SystemErrorText(fileExc.osError).c_str(),
                            fileExc.fileName.c_str()));
    }
    return {true, {}};
  }
  quorvane::StringSink text;
  std::string message;
  if (!Produce(request, input, decrypted, text, message)) return Failure(message);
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
    return Failure(Printf("ERROR: %s\nwhile writing\n%s", quorvane::SystemErrorText(EIO).c_str(),
                          std::string(kStandardOutput).c_str()));
  }
  return {true, {}};
}

}  // namespace

bool ReadControlInput(const std::string& path, std::istream* stream, ControlInput& input,
                      std::string& message) {
  FileError fileExc;
  if (stream == nullptr) {
    input.name = path;
    if (quorvane::ReadControlFile(path, fileExc, input.lines, input.initialComment, input.key)) {
      return true;
    }
    message = FileErrorMessage(fileExc);
    return false;
  }
  input.name = kStandardInput;
  if (stream->rdbuf() == std::cin.rdbuf()) {
    std::string text;
    if (!quorvane::ReadStandardInput(fileExc, text)) {
      message = FileErrorMessage(fileExc);
      return false;
    }
    quorvane::SplitControlText(text, input.lines, input.initialComment, input.key);
    return true;
  }
  const std::string bytes{std::istreambuf_iterator<char>(*stream), {}};
  std::string text;
  if (stream->bad()) {
    message = Printf("ERROR: %s\nwhile reading\n%s", quorvane::SystemErrorText(EIO).c_str(),
                     input.name.c_str());
    return false;
  }
  if (!quorvane::DecodeTextBytes(bytes, fileExc, text)) {
    fileExc.fileName = input.name;
    message = FileErrorMessage(fileExc);
    return false;
  }
  quorvane::SplitControlText(text, input.lines, input.initialComment, input.key);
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

WriteOutcome RunWriteCommand(const WriteRequest& request) {
  ControlInput input;
  std::string message;
  if (!ReadControlInput(request.inputPath, request.inputStream, input, message))
    return Failure(message);
  if (!quorvane::IsCommentLine(input.initialComment)) return Failure(kCommentRuleMessage);

  quorvane::TextFileWriter writer;
  FileError fileExc;
  // Decrypted text is plain text: a new file of it is for its owner's eyes only.
  const auto access = request.operation == Operation::decrypt
                          ? quorvane::NewFileAccess::privateToOwner
                          : quorvane::NewFileAccess::usual;
  if (request.outputStream == nullptr && !writer.Open(request.outputPath, fileExc, access)) {
    return Failure(FileErrorMessage(fileExc));
  }

  LineList decrypted;
  if (request.operation == Operation::decrypt) {
    const auto report = quorvane::DecodeControlFileChecked(input.key, input.lines, decrypted);
    if (report.status != quorvane::DecodeStatus::ok) {
      return Failure(DecodeErrorMessage(report, input.name));
    }
  }
  if (request.outputStream != nullptr) return WriteToStream(request, input, decrypted);

  if (!Produce(request, input, decrypted, writer, message)) return Failure(message);
  if (!writer.Flush(fileExc)) return Failure(WriteErrorMessage(fileExc));
  if (const auto why = CheckReadBack(writer.temporaryPath(), request, input.lines, decrypted);
      !why.empty()) {
    // Only a plain input's "Network" line explains the failure; an encrypted input has
    // one by design, and blaming it would hide the real reason.
    if (const auto line = FirstMarkerLine(input.lines);
        request.operation == Operation::encrypt && line != 0) {
      return Failure(MarkerLineMessage(line, input.name));
    }
    return Failure(ReadBackMessage(request.outputPath, why));
  }
  if (!writer.Commit(fileExc)) return Failure(WriteErrorMessage(fileExc));
  return {true, {}};
}

}  // namespace qvsetup

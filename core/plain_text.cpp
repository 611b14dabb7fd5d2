/*
 * Decrypts a control file's text into memory, swaps its first line and encrypts the result again,
 * into a file or into lines in memory. The text first becomes a ControlInput, which both
 * encrypting functions hand to RunWriteCommand, so that its checks apply here too. A step that
 * fails ends the function with that step's outcome.
 */
#include "core/plain_text.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <utility>

namespace qvcore {

WriteOutcome DecryptToText(const std::string& path, const std::string& text, std::string& plain) {
  WriteOutcome outcome;
  outcome.file = path;
  ControlInput input;
  if (WriteOutcome taken = TakeControlText(path, text, input); !taken.written()) return taken;
  if (!quorvane::IsCommentLine(input.initialComment)) {
    outcome.status = WriteStatus::notAComment;
    return outcome;
  }
  quorvane::DecodedControlText decoded;
  outcome.decode = quorvane::DecodeControlFileChecked(input.key, input.lines, decoded);
  if (outcome.decode.status != quorvane::DecodeStatus::ok) {
    outcome.status = WriteStatus::cannotDecrypt;
    return outcome;
  }
  quorvane::StringSink sink;
  decoded.WriteTo(sink);
  // Set only here, so a failure leaves the caller's string as it was.
  plain = sink.text();
  return outcome;
}

std::string FirstLine(const std::string& plain) {
  std::size_t start = 0;
  while (start < plain.size() && plain[start] == '\n') ++start;
  // With no further LF, find gives npos, and the count is still large enough for substr to take
  // the rest.
  return plain.substr(start, plain.find('\n', start) - start);
}

std::string KeyBytes(std::string_view line) {
  // An empty line would keep the loop below from ending. A 5-byte line is appended 7 times, to 35
  // bytes, then cut to 32.
  if (line.empty()) return {};
  std::string bytes;
  while (bytes.size() < 32) bytes.append(line);
  return bytes.substr(0, 32);
}

bool SameKey(std::string_view a, std::string_view b) {
  quorvane::KeyWords first{};
  quorvane::KeyWords second{};
  quorvane::MakeKeyWords(a, first);
  quorvane::MakeKeyWords(b, second);
  return std::equal(std::begin(first.word), std::end(first.word), std::begin(second.word));
}

std::string WithFirstLine(const std::string& plain, const std::string& comment) {
  std::size_t start = 0;
  while (start < plain.size() && plain[start] == '\n') ++start;
  std::size_t end = plain.find('\n', start);
  if (end == std::string::npos) end = plain.size();
  // The old line's LF stays: "\nold\nrest" with "new" gives "\nnew\nrest". Where no line has text,
  // `comment` goes at the end.
  return plain.substr(0, start) + comment + plain.substr(end);
}

WriteOutcome EncryptInto(const std::string& path, const std::string& name, const std::string& plain,
                         const quorvane::FileStamp* read) {
  ControlInput input;
  if (WriteOutcome taken = TakeControlText(name, plain, input); !taken.written()) return taken;
  WriteRequest request;
  request.outputPath = path;
  request.outputStamp = read;
  return RunWriteCommand(input, request);
}

WriteOutcome EncryptInMemory(const std::string& plainPath, quorvane::ControlText& lines) {
  ControlInput input;
  if (WriteOutcome read = ReadControlFile(plainPath, input); !read.written()) return read;
  std::ostringstream bytes;
  StreamSink sink(bytes);
  WriteRequest request;
  // With a sink set, the command opens no output file and skips the read-back check.
  request.outputSink = &sink;
  const WriteOutcome outcome = RunWriteCommand(input, request);
  if (!outcome.written()) return outcome;
  quorvane::FileError fileExc;
  std::string text;
  quorvane::DecodeTextBytes(bytes.str(), fileExc, text);
  std::string comment;
  quorvane::KeyWords key{};
  quorvane::TakeControlText(std::move(text), lines, comment, key);
  return outcome;
}

}  // namespace qvcore

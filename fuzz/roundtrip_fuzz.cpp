// Encode, then decode, over arbitrary plain control files, through the codec over one buffer
// and through the Quorvane program's line-list form. The encrypted file must decode to the plain
// lines less those that begin with "Version", with the network entries last and in their order, by
// both decoders. When the file passes the comment rule, as every file the write command encrypts
// does, the same must hold after the encrypted text has been stored with CR LF and read again, key
// and all; and the write command itself, run on streams, must encrypt to exactly those bytes and
// decrypt them back to the expected lines. A file that fails the comment rule must be refused with
// the rule's message.
//
// A clear line that is exactly "Network" opens a block of its own where the reader looks
// for the real one, so such a file cannot come back; the write command refuses it when it
// reads the new file back, and it is skipped here.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "core/write_command.h"
#include "fuzz_check.h"
#include "quorvane/controlfile_codec.h"
#include "quorvane/textfile.h"

namespace {

using quorvane::DecodeStatus;
using quorvane::KeyWords;
using quorvane::LineList;

bool SameKey(const KeyWords& a, const KeyWords& b) {
  return std::equal(a.word, a.word + 8, b.word);
}

// The lines an encrypted file of `plain` decodes to.
LineList ExpectedLines(const LineList& plain) {
  LineList clear;
  LineList entries;
  for (const auto& line : plain) {
    if (line.starts_with(quorvane::kNetworkEntryPrefix)) {
      entries.push_back(line);
    } else if (!line.starts_with(quorvane::kVersionPrefix)) {
      clear.push_back(line);
    }
  }
  clear.insert(clear.end(), entries.begin(), entries.end());
  return clear;
}

std::string JoinLines(const LineList& lines) {
  std::string text;
  for (const auto& line : lines) text += line + '\n';
  return text;
}

// The lines of a text, as the reader walks them.
LineList LinesOf(const quorvane::ControlText& text) { return LineList(text.begin(), text.end()); }

// Both decoders accept `lines` under `key` and give `expected`.
void CheckDecodes(const KeyWords& key, const quorvane::ControlText& text,
                  const LineList& expected) {
  quorvane::DecodedControlText decoded;
  const auto report = quorvane::DecodeControlFileChecked(key, text, decoded);
  QV_FUZZ_CHECK(report.status == DecodeStatus::ok);
  quorvane::StringSink checked;
  decoded.WriteTo(checked);
  QV_FUZZ_CHECK(checked.text() == JoinLines(expected));
  const LineList lines = LinesOf(text);
  LineList plain;
  QV_FUZZ_CHECK(quorvane::DecodeControlFile(key, lines, plain) ==
                static_cast<int>(expected.size()));
  QV_FUZZ_CHECK(plain == expected);
}

std::string AsWritten(std::string_view text) {
  std::string bytes;
  for (const char c : text) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
}

// Runs the write command on streams. Returns its status, with the bytes it wrote.
qvcore::WriteStatus RunOnStreams(qvcore::Operation operation, const std::string& in,
                                 std::string& out) {
  std::ostringstream output;
  qvcore::StreamSink sink(output);
  qvcore::ControlInput input;
  auto outcome = qvcore::TakeControlBytes(std::string(quorvane::kStandardInputName), in, input);
  if (outcome.written()) {
    qvcore::WriteRequest request;
    request.operation = operation;
    request.outputPath = "-";
    request.outputSink = &sink;
    outcome = qvcore::RunWriteCommand(input, request);
  }
  out = output.str();
  QV_FUZZ_CHECK(outcome.written() || out.empty());
  return outcome.status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  quorvane::FileError error;
  std::string text;
  if (!quorvane::DecodeTextBytes(bytes, error, text)) return 0;

  quorvane::ControlText plainText;
  std::string first;
  KeyWords key;
  quorvane::TakeControlText(text, plainText, first, key);
  const LineList plain = LinesOf(plainText);
  if (std::find(plain.begin(), plain.end(), quorvane::kNetworkMarker) != plain.end()) return 0;

  quorvane::StringSink sink;
  QV_FUZZ_CHECK(quorvane::WriteEncryptedControlFile(plainText, key, sink) ==
                quorvane::EncodeStatus::ok);
  quorvane::StringSink fromList;
  QV_FUZZ_CHECK(quorvane::WriteEncryptedControlFile(plain, key, fromList) ==
                quorvane::EncodeStatus::ok);
  QV_FUZZ_CHECK(fromList.text() == sink.text());
  QV_FUZZ_CHECK(quorvane::DecodesAfterEncoding(plainText));
  const LineList expected = ExpectedLines(plain);

  quorvane::ControlText encrypted;
  std::string encryptedFirst;
  KeyWords encryptedKey;
  quorvane::TakeControlText(sink.text(), encrypted, encryptedFirst, encryptedKey);
  CheckDecodes(key, encrypted, expected);

  std::string written;
  if (!quorvane::IsCommentLine(first)) {
    QV_FUZZ_CHECK(RunOnStreams(qvcore::Operation::encrypt, std::string(bytes), written) ==
                  qvcore::WriteStatus::notAComment);
    return 0;
  }
  // The comment line comes first in the encrypted file too, so the key is the same.
  QV_FUZZ_CHECK(encryptedFirst == first);
  std::string stored;
  QV_FUZZ_CHECK(quorvane::DecodeTextBytes(AsWritten(sink.text()), error, stored));
  QV_FUZZ_CHECK(stored == sink.text());
  quorvane::ControlText back;
  std::string backFirst;
  KeyWords backKey;
  quorvane::TakeControlText(stored, back, backFirst, backKey);
  QV_FUZZ_CHECK(SameKey(backKey, key));
  CheckDecodes(backKey, back, expected);

  QV_FUZZ_CHECK(RunOnStreams(qvcore::Operation::encrypt, std::string(bytes), written) ==
                qvcore::WriteStatus::written);
  QV_FUZZ_CHECK(written == AsWritten(sink.text()));
  std::string decrypted;
  QV_FUZZ_CHECK(RunOnStreams(qvcore::Operation::decrypt, written, decrypted) ==
                qvcore::WriteStatus::written);
  QV_FUZZ_CHECK(decrypted == AsWritten(JoinLines(expected)));
  return 0;
}

// The reader over arbitrary bytes: the file layer's reading rules (DecodeTextBytes), the
// control text's line walk (TakeControlText) and the Quorvane program's line list read from
// the same bytes. Beyond not crashing, the text must follow the rules it claims, the lines must
// join back into the text, the key must come from the first non-empty line, and text written the
// way the file writer writes it (CR LF) must read back unchanged, which the write command's
// read-back check relies on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "quorvane/controlfile_codec.h"
#include "quorvane/textfile.h"

namespace {

using quorvane::FileError;
using quorvane::FileErrorCause;

bool StartsWithByteOrderMark(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") || text.starts_with("\xFF\xFE") ||
         text.starts_with("\xFE\xFF");
}

// The text as the file writer stores it: each LF becomes CR LF.
std::string AsWritten(std::string_view text) {
  std::string bytes;
  for (const char c : text) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
}

void CheckRefusal(std::string_view bytes, const FileError& error) {
  if (error.cause == FileErrorCause::utf16) {
    QV_FUZZ_CHECK(bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"));
    return;
  }
  QV_FUZZ_CHECK(error.cause == FileErrorCause::zeroByte);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  bytes = bytes.substr(0, bytes.find('\x1A'));
  const auto zero = bytes.find('\0');
  QV_FUZZ_CHECK(zero != std::string_view::npos);
  const auto before = bytes.substr(0, zero);
  QV_FUZZ_CHECK(error.line ==
                1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')));
}

void CheckLines(std::string_view text) {
  quorvane::ControlText lines;
  std::string first;
  quorvane::KeyWords key;
  quorvane::TakeControlText(std::string(text), lines, first, key);

  std::string joined;
  bool firstFound = false;
  for (std::string_view line : lines) {
    QV_FUZZ_CHECK(line.find('\n') == std::string::npos);
    joined += line;
    joined += '\n';
    if (!firstFound && !line.empty()) {
      firstFound = true;
      QV_FUZZ_CHECK(first == line);
    }
  }
  if (!text.empty() && text.back() != '\n') joined.pop_back();
  QV_FUZZ_CHECK(joined == text);
  QV_FUZZ_CHECK(firstFound != first.empty());
  if (firstFound) {
    quorvane::KeyWords expected;
    quorvane::MakeKeyWords(first, expected);
    QV_FUZZ_CHECK(std::equal(key.word, key.word + 8, expected.word));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FileError error;
  std::string text = "untouched";
  if (!quorvane::DecodeTextBytes(bytes, error, text)) {
    QV_FUZZ_CHECK(text == "untouched");
    CheckRefusal(bytes, error);
    // The line walk takes any bytes, zero bytes included, even where the file layer would
    // refuse them.
    CheckLines(bytes);
    return 0;
  }
  QV_FUZZ_CHECK(text.find('\0') == std::string::npos);
  QV_FUZZ_CHECK(text.find('\x1A') == std::string::npos);
  QV_FUZZ_CHECK(text.size() <= bytes.size());
  CheckLines(text);

  // A text that begins with a mark would lose it on reading back. The write command never
  // writes one: such a first line is not empty and is not a "//" comment.
  if (!StartsWithByteOrderMark(text)) {
    FileError again;
    std::string back;
    QV_FUZZ_CHECK(quorvane::DecodeTextBytes(AsWritten(text), again, back));
    QV_FUZZ_CHECK(back == text);
  }
  return 0;
}

// The text rules of the text-file layer, the same on every platform: how file bytes become
// text, how text is stored, and the system's words for an error number.
#include <algorithm>
#include <cstring>
#include <utility>

#include "quorvane/textfile.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

namespace {

constexpr char kEndOfInput = 0x1A;

}  // namespace

std::string SystemErrorText(int osError) { return std::strerror(osError); }

bool DecodeTextBytes(std::string_view bytes, FileError& fileExc, std::string& text) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    fileExc.cause = FileErrorCause::utf16;
    return false;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  bytes = bytes.substr(0, bytes.find(kEndOfInput));

  if (const auto zero = bytes.find('\0'); zero != std::string_view::npos) {
    const auto before = bytes.substr(0, zero);
    fileExc.cause = FileErrorCause::zeroByte;
    fileExc.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    return false;
  }

  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto cr = bytes.find("\r\n");
    out.append(bytes.substr(0, cr));
    if (cr == std::string_view::npos) break;
    out.push_back('\n');
    bytes.remove_prefix(cr + 2);
  }
  text = std::move(out);
  return true;
}

namespace detail {

bool Fail(FileError& fileExc, FileErrorCause cause, int osError, const std::string& name) {
  fileExc.cause = cause;
  fileExc.osError = osError;
  fileExc.fileName = name;
  fileExc.line = 0;
  return false;
}

bool TakeFileText(std::string_view bytes, const std::string& path, FileError& fileExc,
                  std::string& text) {
  FileError content;
  std::string decoded;
  if (!DecodeTextBytes(bytes, content, decoded)) {
    Fail(fileExc, content.cause, -1, path);
    fileExc.line = content.line;
    return false;
  }
  text = std::move(decoded);
  return true;
}

void AppendWithCrLf(std::string& buffer, std::string_view text) {
  for (;;) {
    const auto lf = text.find('\n');
    buffer.append(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    buffer.append("\r\n");
    text.remove_prefix(lf + 1);
  }
}

}  // namespace detail

}  // namespace quorvane

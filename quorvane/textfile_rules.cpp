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

// Applies the reading rules to `bytes` in place, so that a large file is never held twice.
bool ApplyReadingRules(std::string& bytes, FileError& fileExc) {
  const std::string_view all(bytes);
  if (all.starts_with("\xFF\xFE") || all.starts_with("\xFE\xFF")) {
    fileExc.cause = FileErrorCause::utf16;
    return false;
  }
  const std::size_t begin = all.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::size_t end = std::min(all.find(kEndOfInput, begin), all.size());
  const std::string_view input = all.substr(begin, end - begin);

  if (const auto zero = input.find('\0'); zero != std::string_view::npos) {
    const auto before = input.substr(0, zero);
    fileExc.cause = FileErrorCause::zeroByte;
    fileExc.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    return false;
  }

  // Each CR LF becomes LF; the text only ever moves towards the front. Bytes up to the next
  // CR go a few at a time, then as one run found with memchr, so that neither long lines
  // nor a file of empty lines cost a call for each byte or each line.
  char* const data = bytes.data();
  std::size_t kept = 0;
  for (std::size_t read = begin; read < end;) {
    const std::size_t near = std::min(end, read + 16);
    while (read < near && data[read] != '\r') data[kept++] = data[read++];
    if (read == near && read < end) {
      const auto* cr = static_cast<const char*>(std::memchr(data + read, '\r', end - read));
      const std::size_t run = (cr != nullptr ? static_cast<std::size_t>(cr - data) : end) - read;
      if (kept != read) std::memmove(data + kept, data + read, run);
      kept += run;
      read += run;
    }
    if (read == end) break;
    // A CR: dropped when an LF follows it, kept otherwise.
    if (read + 1 >= end || data[read + 1] != '\n') data[kept++] = '\r';
    ++read;
  }
  bytes.resize(kept);
  return true;
}

}  // namespace

std::string SystemErrorText(int osError) { return std::strerror(osError); }

bool DecodeTextBytes(std::string_view bytes, FileError& fileExc, std::string& text) {
  std::string decoded(bytes);
  if (!ApplyReadingRules(decoded, fileExc)) return false;
  text = std::move(decoded);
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

bool TakeFileText(std::string&& bytes, const std::string& path, FileError& fileExc,
                  std::string& text) {
  FileError content;
  if (!ApplyReadingRules(bytes, content)) {
    Fail(fileExc, content.cause, -1, path);
    fileExc.line = content.line;
    return false;
  }
  text = std::move(bytes);
  return true;
}

void AppendWithCrLf(std::string& buffer, std::string_view text) {
  // Sized once and filled with memchr and memcpy: files of short or empty lines store
  // as fast as files of long ones.
  const auto lfs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  std::size_t at = buffer.size();
  buffer.resize(at + text.size() + lfs);
  char* out = buffer.data();
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in != end) {
    const auto* lf = static_cast<const char*>(std::memchr(in, '\n', end - in));
    const std::size_t run = (lf != nullptr ? lf : end) - in;
    std::memcpy(out + at, in, run);
    at += run;
    in += run;
    // Line ends in a row (empty lines) without a memchr call each.
    for (; in != end && *in == '\n'; ++in) {
      out[at++] = '\r';
      out[at++] = '\n';
    }
  }
}

}  // namespace detail

}  // namespace quorvane

// The text rules of the text-file layer, the same on every platform: how file bytes become
// text, how text is stored, how temporary files are named, and the system's words for an
// error number.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "quorvane/large_buffer.h"
#include "quorvane/lf_scan.h"
#include "quorvane/textfile.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {

namespace {

constexpr char kEndOfInput = 0x1A;

bool IsUtf16(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

constexpr std::string_view kTemporaryPrefix = ".qv";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kTemporaryFolderPrefix = "quorvane-";
constexpr std::size_t kRandomDigits = 16;

// The random part of a temporary name: 16 lower-case hexadecimal digits.
std::string RandomPart(std::uint64_t random) {
  std::string digits(kRandomDigits, '0');
  for (std::size_t i = kRandomDigits; i-- > 0; random >>= 4) {
    digits[i] = "0123456789abcdef"[random & 0xF];
  }
  return digits;
}

bool IsRandomPart(std::string_view part) {
  return part.size() == kRandomDigits && std::all_of(part.begin(), part.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Keeps bytes [begin, end) of `bytes`, each CR LF among them made LF.
void DropCrBeforeLf(std::string& bytes, std::size_t begin, std::size_t end) {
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
}

}  // namespace

std::string SystemErrorText(int osError) { return std::strerror(osError); }

bool ApplyReadingRules(std::string& bytes, FileError& fileExc) {
  const std::string_view all(bytes);
  if (IsUtf16(all)) {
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

  DropCrBeforeLf(bytes, begin, end);
  return true;
}

bool DecodeTextBytes(std::string_view bytes, FileError& fileExc, std::string& text) {
  std::string decoded(bytes);
  if (!ApplyReadingRules(decoded, fileExc)) return false;
  text = std::move(decoded);
  return true;
}

namespace {

std::atomic<FileNoticeHandler> noticeHandler{nullptr};
std::atomic<std::uint64_t> textFileLimit{kDefaultTextFileBytes};
std::atomic<std::chrono::milliseconds::rep> lockWait{0};

}  // namespace

std::chrono::milliseconds SetLockWait(std::chrono::milliseconds wait) {
  return std::chrono::milliseconds(
      lockWait.exchange(std::max(wait.count(), decltype(wait.count()){0})));
}

std::chrono::milliseconds LockWait() { return std::chrono::milliseconds(lockWait.load()); }

std::uint64_t SetTextFileLimit(std::uint64_t bytes) {
  return textFileLimit.exchange(std::clamp<std::uint64_t>(bytes, 1, kMaxPlainTextBytes));
}

std::uint64_t TextFileLimit() { return textFileLimit.load(); }

std::uint64_t TextReadLimit() { return EncryptedBound(TextFileLimit()); }

FileNoticeHandler SetFileNoticeHandler(FileNoticeHandler handler) {
  return noticeHandler.exchange(handler);
}

namespace detail {

void Notify(const FileNotice& notice) {
  if (const FileNoticeHandler handler = noticeHandler.load()) handler(notice);
}

bool Fail(FileError& fileExc, FileErrorCause cause, int osError, const std::string& name) {
  fileExc.cause = cause;
  fileExc.osError = osError;
  fileExc.fileName = name;
  fileExc.line = 0;
  fileExc.kind = FileKind::file;
  fileExc.previousKept = true;
  fileExc.otherPath.clear();
  fileExc.bytesRead = 0;
  fileExc.plainText = false;
  fileExc.holderProcess = 0;
  fileExc.holderCommand.clear();
  fileExc.holderWaits = false;
  return false;
}

bool FailContent(FileError& fileExc, const FileError& content, const std::string& name) {
  Fail(fileExc, content.cause, content.osError, name);
  fileExc.line = content.line;
  return false;
}

bool TextAccumulator::Add(std::string_view chunk, FileError& fileExc) {
  if (ended_) return true;
  if (const auto end = chunk.find(kEndOfInput); end != std::string_view::npos) {
    chunk = chunk.substr(0, end);
    ended_ = true;
  }
  if (chunk.size() > limit_ - bytes_.size()) {
    fileExc.cause = FileErrorCause::tooLarge;
    fileExc.osError = EFBIG;
    return false;
  }
  // The room grows by doubling, and once it is past a quarter of the bound, to the bound
  // at once: the room it leaves is then at most half the bound, so that endless input never
  // holds more than one and a half times the bound, the old room and the new, while it moves.
  if (const std::size_t needed = bytes_.size() + chunk.size(); needed > bytes_.capacity()) {
    const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(limit_, SIZE_MAX));
    const std::size_t wanted = std::max(needed, bytes_.capacity() * 2);
    // A fresh string takes the room asked for; growing one in place may take more.
    std::string grown;
    grown.reserve(wanted > limit / 2 ? limit : wanted);
    grown.append(bytes_);
    bytes_.swap(grown);
  }
  bytes_.append(chunk);
  return Check(ended_, fileExc);
}

void TextAccumulator::Reserve(std::uint64_t size) {
  if (size > limit_) return;
  try {
    bytes_.reserve(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    // Room for all of it at once is only a saving: the text grows as it is read, and if
    // memory runs out then, the failure says how much had been read by then.
    return;
  }
  AdviseLargeBuffer(bytes_.data(), bytes_.capacity());
}

bool TextAccumulator::Check(bool final, FileError& fileExc) {
  // A UTF-16 text is full of zero bytes; it is named as what it is once its mark is seen.
  if (bytes_.size() < 2 && !final) return true;
  if (IsUtf16(bytes_)) {
    fileExc.cause = FileErrorCause::utf16;
    return false;
  }
  const std::string_view unchecked = std::string_view(bytes_).substr(checked_);
  const auto zero = unchecked.find('\0');
  const auto before = unchecked.substr(0, zero);
  line_ += static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  checked_ = bytes_.size();
  if (zero == std::string_view::npos) return true;
  fileExc.cause = FileErrorCause::zeroByte;
  fileExc.line = line_;
  return false;
}

bool TextAccumulator::Finish(FileError& fileExc, std::string& text) {
  if (!Check(true, fileExc)) return false;
  // Check has refused a UTF-16 text and zero bytes, and Add kept nothing from the byte
  // that ends the input on: what is left of the rules is the mark and the line ends.
  DropCrBeforeLf(bytes_, std::string_view(bytes_).starts_with("\xEF\xBB\xBF") ? 3 : 0,
                 bytes_.size());
  text = std::move(bytes_);
  bytes_.clear();
  return true;
}

void AppendWithCrLf(std::string& buffer, std::string_view text) {
  // Eight bytes at a time: a word without an LF is copied whole, one with an LF up to it.
  // Lines of any length, the short hexadecimal lines and empty lines among them, cost no
  // call for each line. The buffer is sized once, so the output always has room for the
  // word copied whole: what is left to write is never shorter than what is left to read.
  const char* in = text.data();
  const char* const end = in + text.size();
  std::size_t lfs = 0;
  const char* at = in;
  for (; end - at >= 8; at += 8) lfs += MarkedBytes(LfMask(LoadWord(at)));
  for (; at != end; ++at) lfs += *at == '\n' ? 1 : 0;
  const std::size_t start = buffer.size();
  buffer.resize(start + text.size() + lfs);
  char* out = buffer.data() + start;
  while (end - in >= 8) {
    const std::uint64_t lf = LfMask(LoadWord(in));
    std::memcpy(out, in, 8);
    if (lf == 0) {
      in += 8;
      out += 8;
      continue;
    }
    const int before = FirstMarkedByte(lf);
    out += before;
    *out++ = '\r';
    *out++ = '\n';
    in += before + 1;
  }
  for (; in != end; ++in) {
    if (*in == '\n') *out++ = '\r';
    *out++ = *in;
  }
}

std::string TemporaryFileName(std::uint64_t random) {
  return std::string(kTemporaryPrefix) + RandomPart(random) + std::string(kTemporarySuffix);
}

bool IsTemporaryFileName(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  return IsRandomPart(name);
}

std::string TemporaryFolderName(std::uint64_t random) {
  return std::string(kTemporaryFolderPrefix) + RandomPart(random);
}

bool IsTemporaryFolderName(std::string_view name) {
  return name.starts_with(kTemporaryFolderPrefix) &&
         IsRandomPart(name.substr(kTemporaryFolderPrefix.size()));
}

}  // namespace detail

}  // namespace quorvane

/*
 * Turns file kinds and byte counts into words for messages, with the sizes formatted through the
 * printf-style helper at the end.
 */
#include "core/words.h"

#include <cstdarg>
#include <cstdio>

namespace qvcore {

const char* KindText(quorvane::FileKind kind) {
  switch (kind) {
    case quorvane::FileKind::folder:
      return "a folder";
    case quorvane::FileKind::device:
      return "a device";
    case quorvane::FileKind::fifo:
      return "a FIFO (named pipe)";
    case quorvane::FileKind::socket:
      return "a socket";
    case quorvane::FileKind::file:
    case quorvane::FileKind::other:
      break;
  }
  return "not a regular file";
}

std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1 << 10;
  constexpr std::uint64_t kMiB = 1 << 20;
  const auto whole = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };
  // Zero is a multiple too, and gives "0 MiB".
  if (bytes % kMiB == 0) return Printf("%llu MiB", whole(bytes / kMiB));
  if (bytes >= kMiB) {
    // In whole numbers, so that no locale's decimal comma comes in.
    const std::uint64_t tenths = bytes / kMiB * 10 + (bytes % kMiB * 10 + kMiB / 2) / kMiB;
    return Printf("%llu.%llu MiB", whole(tenths / 10), whole(tenths % 10));
  }
  if (bytes % kKiB == 0) return Printf("%llu KiB", whole(bytes / kKiB));
  return Printf("%llu bytes", whole(bytes));
}

std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up `args`, so the writing pass needs its own copy, taken before it.
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  // The extra byte is the string's own terminator. A failed measurement leaves the text empty.
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace qvcore

// The rollback journal's format as written and read back, and the rule that tells a file
// that a cut of the journal's own rewrite left from one changed by someone else. Shared by
// the rewrite and the repair; not part of the file layer's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane/rewrite_journal.h"

namespace quorvane::detail {

// The longest name a journal keeps (the file's path as it was written).
inline constexpr std::uint64_t kMaxJournalName = 1 << 16;

// A journal as read back; the views point into the bytes it was parsed from.
struct Journal {
  FileIdentity file;
  std::uint64_t oldSize = 0, newSize = 0, oldHash = 0, newHash = 0;
  std::string_view name, previous, text;
};

enum class JournalState {
  noHeader,  // not even its first line is whole: its writing was cut at once
  cut,       // the header is whole, the rest is not: its writing was cut before its flush
  whole,
};

// The hash that a journal keeps of the old and of the new bytes.
std::uint64_t HashOf(std::string_view bytes);

// The journal's first line and the name line, for `file` named `name`.
std::string JournalHeader(const FileIdentity& file, std::string_view name,
                          std::string_view previous, std::string_view text);

// Reads `bytes` as a journal; `journal` holds what could be read.
JournalState ParseJournal(std::string_view bytes, Journal& journal);

// True when `now` is what a cut of an overwrite of `previous` by `text` (or of the undoing
// of one) can leave, by a signal or by a power cut: any size from the smaller to the larger
// of the two, and each byte the old one, the new one or, past the smaller size, a zero byte
// that a block never written reads as. A non-empty file of zero bytes only is taken for
// one only when the file's identity is certain (`certain`): it is what a new file that
// reused a deleted file's inode looks like.
bool IsCutOf(std::string_view now, std::string_view previous, std::string_view text, bool certain);

}  // namespace quorvane::detail

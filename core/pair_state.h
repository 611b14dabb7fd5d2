// Which side of a plain/encrypted pair of control files holds a change that the other lacks,
// decided one way for every command that writes one side from the other (encrypt, decrypt
// --output, the dialog) and for status, which the pre-commit hook asks, so that none of them
// can disagree.
//
// File times alone cannot tell "the plain copy was edited" from "the encrypted file was
// pulled": a checkout makes the file it writes the newer one. So each write of one side from
// the other records, in the user's private state folder, what the pair then said (a hash of
// the text); a side that says something else since has changed. Only a pair without a record
// falls back on the file times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/write_command.h"
#include "quorvane/controlfile_codec.h"

namespace qvcore {

// What one side of a pair says: the hash and length of the text a decrypt writes for it (the
// clear lines, then the network entries, LF line ends), so that line ends, the order of the
// lines and the clear lines a decrypt drops make no difference.
struct PairText {
  std::uint64_t hash = 0;
  std::uint64_t bytes = 0;
  bool operator==(const PairText&) const = default;
};

// The text of the plain control file `input`, or nothing when it cannot be encrypted so that
// it reads back (no comment first, a "Network" line, an encrypted file).
std::optional<PairText> PlainSideText(const ControlInput& input);

// The text of the encrypted control file `input`, or nothing when it does not decrypt.
std::optional<PairText> EncryptedSideText(const ControlInput& input);

// The text of a decrypted control file, as a decrypt writes it.
PairText DecodedText(const quorvane::DecodedControlText& decoded);

// The text of the control file whose text (reading rules applied) is `text`, plain or
// encrypted as `encrypted` says, or nothing when it has none.
std::optional<PairText> SideTextOf(std::string text, bool encrypted);

// Which side has a change that the other lacks.
enum class PairChange {
  same,              // both say the same
  plainChanged,      // the plain copy: encrypt brings the encrypted file up to date
  encryptedChanged,  // the encrypted file (edit, rekey, a pull): decrypt brings the copy up
  bothChanged,       // each has a change of its own: neither write keeps both
};

// What the decision rests on.
enum class PairEvidence {
  record,  // the record of the pair's last encrypt or decrypt: certain
  times,   // no record: the side written later is taken for the changed one
};

struct PairDecision {
  PairChange change = PairChange::same;
  PairEvidence evidence = PairEvidence::times;
};

// Which of the two files was written later.
enum class WrittenLater { plain, encrypted, neither };

// The decision for two sides (nothing: a side with no text, which says something else than
// any record), the record of the pair's last encrypt or decrypt (nothing: none), and which
// file was written later, asked only where there is no record. Equal texts are the same
// whatever the rest says; where the times cannot tell (equal), both count as changed.
PairDecision DecidePair(const std::optional<PairText>& plain,
                        const std::optional<PairText>& encrypted,
                        const std::optional<PairText>& record, WrittenLater later);

// Which of the files `plainPath` and `encryptedPath` was written later; neither when their
// times are equal or one cannot be read.
WrittenLater WhichWrittenLater(const std::string& plainPath, const std::string& encryptedPath);

// The record of what the pair said at its last encrypt or decrypt, or nothing when there is
// none (or it cannot be read: the decision then falls back on the times). The pair is named
// by the two paths as the system resolves them, links followed.
std::optional<PairText> LoadPairRecord(const std::string& encryptedPath,
                                       const std::string& plainPath);

// Records that the pair now says `text`. Best effort: without a state folder the next
// decision falls back on the times, so a failure here fails no write. Never throws.
void SavePairRecord(const std::string& encryptedPath, const std::string& plainPath,
                    const PairText& text) noexcept;

// What status finds for a pair, reading both files and writing nothing.
struct PairReport {
  // Written when every file that is there was read and has a text; else why not (a file
  // that cannot be read, a plain copy that does not encrypt, an encrypted file that does
  // not decrypt).
  WriteOutcome failure;
  bool plainExists = false;
  bool encryptedExists = false;
  // With both files there and read: the decision. With only the plain copy: plainChanged.
  PairDecision decision;
};

// Compares the encrypted file `encryptedPath` with its plain copy `plainPath` as the write
// commands decide. Never throws.
PairReport ComparePair(const std::string& encryptedPath, const std::string& plainPath) noexcept;

}  // namespace qvcore

/*
 * Turns the failure records of the file layer, the decoder and the write command into one-line
 * messages. OutcomeMessage takes the file, line and phrase from OutcomeReason, which leaves file
 * errors to FileErrorReason and decoding failures to DecodeReason; Message then puts the tool's
 * name and the place in front. The phrases are worded to read on after "FILE: ". Nothing is stored
 * here, but TooLarge reads the process's current limits, so its message must be made while the
 * limit that refused the input still stands.
 */
#include "cli/messages.h"

#include <cerrno>
#include <cstdint>

#include "cli/commands.h"
#include "core/words.h"
#include "quorvane/tempfile.h"
#include "quorvane/textfile_stdio.h"

namespace qvcli {

using quorvane::DecodeStatus;
using quorvane::FileErrorCause;
using qvcore::Printf;
using qvcore::SizeText;
using qvcore::WriteStatus;

namespace {

// Starts with its own separator, so it is appended straight to a phrase that has no closing
// punctuation.
constexpr std::string_view kUnchanged = "; the previous file is unchanged";

std::string SystemText(int osError) { return quorvane::SystemErrorText(osError); }

// What became of the previous file after a failed write; a stream or a new file has none.
std::string PreviousFile(const quorvane::FileError& fileExc, bool previous) {
  // The name is checked as well because `previous` is true by default: a caller that leaves it out
  // would otherwise speak of a previous file for standard output.
  if (!previous || fileExc.fileName == quorvane::kStandardOutputName) return {};
  return fileExc.previousKept ? std::string(kUnchanged)
                              : "; the previous file could not be put back and is damaged";
}

// What became of the output after a failure that wrote nothing.
std::string Unchanged(bool previous) {
  return previous ? std::string(kUnchanged) : "; nothing was written";
}

// Who holds a file that was refused as in use, or waits to write it, as far as the system
// tells.
std::string Holder(const quorvane::FileError& fileExc) {
  // A process number of 0 or less means the holder is not known. The command is added only when
  // there is one, as in "process 412 (vi)".
  if (fileExc.holderProcess <= 0) return "another program";
  std::string holder = "process " + std::to_string(fileExc.holderProcess);
  if (!fileExc.holderCommand.empty()) holder += " (" + fileExc.holderCommand + ")";
  return holder;
}

// Input beyond the bound on plain text, or a file beyond what the encrypted file of that much
// plain text can be: the bound, and how to raise it while it can be raised.
std::string TooLarge(const quorvane::FileError& fileExc) {
  const std::uint64_t plain = quorvane::TextFileLimit();
  // At the format's ceiling ParseSize takes no larger SIZE, so the advice to raise the bound is
  // dropped there.
  const bool raisable = plain < quorvane::kMaxPlainTextBytes;
  const std::string raise = raisable ? "; --max-input SIZE raises it" : "";
  // Plain text is measured against the bound itself; any other input is measured against
  // TextReadLimit, the size its encrypted form may reach, so the two cases name different numbers.
  if (fileExc.plainText) {
    return "holds more than " + SizeText(plain) + " of plain text, the bound on input" + raise;
  }
  if (!raisable) return "is larger than any control file can be";
  return "is larger than " + SizeText(quorvane::TextReadLimit()) +
         ", more than the encrypted file of " + SizeText(plain) +
         " of plain text (the bound on input) can be" + raise;
}

// What the operator can do about a file system mounted read-only (EROFS), which no write
// gets past; nothing for any other error.
std::string ReadOnlyHint(int osError, std::string_view elsewhere) {
  // `elsewhere` finishes the sentence after "or", so a caller passes an instruction such as
  // "choose another folder".
  if (osError != EROFS) return {};
  return "; its file system is mounted read-only: remount it read-write, or " +
         std::string(elsewhere);
}

}  // namespace

std::string Message(std::string_view file, std::size_t line, std::string_view text) {
  std::string message = std::string(kTool) + ": ";
  // The line number is written only together with a file; with an empty name a line of 7 is
  // dropped, since it would point nowhere.
  if (!file.empty()) {
    message.append(file);
    // Appended piece by piece: GCC 12 at -O3 takes `":" + std::to_string(line)` for an
    // overlapping copy (-Wrestrict), a false report inside the standard library.
    if (line != 0) message.append(":").append(std::to_string(line));
    message += ": ";
  }
  message.append(text);
  return message;
}

// `previous` changes the text only for write, flush and replace, the causes that go through
// PreviousFile. The other phrases either state the result themselves or say nothing about it.
std::string FileErrorReason(const quorvane::FileError& fileExc, bool previous) {
  switch (fileExc.cause) {
    case FileErrorCause::open:
      return "cannot open: " + SystemText(fileExc.osError) +
             ReadOnlyHint(fileExc.osError, "write to a file elsewhere");
    case FileErrorCause::locked:
      // Here the named process is waiting for its turn to write and need not have the file open,
      // so "once it is closed" would be the wrong advice.
      if (fileExc.holderWaits) {
        return "in use: " + Holder(fileExc) +
               " waits to write it, and readers give way to it; try again once it has written "
               "it, or wait for it with --wait SECONDS";
      }
      return "in use by " + Holder(fileExc) +
             "; try again once it is closed, or wait for it with --wait SECONDS";
    case FileErrorCause::read:
      return "cannot read: " + SystemText(fileExc.osError);
    case FileErrorCause::zeroByte:
      return "holds a zero byte, which a text file cannot hold; remove it and try again";
    case FileErrorCause::utf16:
      return "is UTF-16 text; save it as UTF-8 or ANSI text and try again";
    case FileErrorCause::tooLarge:
      return TooLarge(fileExc);
    case FileErrorCause::outOfMemory:
      // Decimal megabytes, rounded down: 1999999 bytes are shown as 1 MB.
      return Printf("not enough memory (%llu MB read)", fileExc.bytesRead / 1000000);
    case FileErrorCause::write:
    case FileErrorCause::flush:
      return "cannot write: " + SystemText(fileExc.osError) + PreviousFile(fileExc, previous);
    case FileErrorCause::replace:
      return "cannot replace: " + SystemText(fileExc.osError) + PreviousFile(fileExc, previous);
    case FileErrorCause::notAFile:
      return std::string("is ") + qvcore::KindText(fileExc.kind) +
             ", not a file; nothing was written";
    case FileErrorCause::badLink:
      return "the symbolic link leads to no file (" + SystemText(fileExc.osError) +
             "); correct or remove it";
    case FileErrorCause::folder:
      return "cannot create a file in this folder: " + SystemText(fileExc.osError) +
             ReadOnlyHint(fileExc.osError, "choose another folder");
    case FileErrorCause::noJournal:
      // `otherPath` is the place that was tried for the journal and the system error belongs to
      // it, not to the file the message names.
      return "cannot be rewritten in place: no private place takes its old bytes (" +
             fileExc.otherPath + ": " + SystemText(fileExc.osError) + "); nothing was written";
    case FileErrorCause::protectedLink:
      return "is a symbolic link that another user put in a shared folder, which the system "
             "does not follow (fs.protected_symlinks); nothing was written";
    case FileErrorCause::protectedFile:
      return "is another user's file in a shared folder, which the system lets no one else "
             "replace (fs.protected_regular); nothing was written";
    case FileErrorCause::movedMeanwhile:
      return "was replaced, moved or made a link by another program meanwhile; nothing was "
             "written";
    // The file itself is half written at this point, so the path at the end is what leads the
    // operator to the previous bytes; it must stay in the text.
    case FileErrorCause::interrupted:
      return "a rewrite that was cut short left it half written, and its previous bytes could "
             "not be put back: " +
             SystemText(fileExc.osError) + "; they are kept in " + fileExc.otherPath;
    // Unlike `interrupted`, the file now holds another program's change. Putting the journal's
    // bytes back would undo that change, so both are named and left for the operator to compare.
    case FileErrorCause::changedSinceCut:
      return "was changed by another program after a rewrite of it was cut short; the file and "
             "the rewrite's journal " +
             fileExc.otherPath +
             " (which holds its previous bytes) are both kept as they are; nothing was written";
    case FileErrorCause::notRemoved:
      // The parentheses hold the whole choice together: + binds tighter than ?:, so without them
      // the warning about plain text left behind would be added to the second reason only.
      return (fileExc.osError == ENOTEMPTY
                  ? "holds more than " + std::to_string(quorvane::kMaxRemovedEntries) +
                        " entries, or kept filling while it was removed"
                  : "could not be removed: " + SystemText(fileExc.osError)) +
             "; what is left of it stays there and may hold plain text: remove it by hand";
    case FileErrorCause::hardLinked:
      return "has other names (hard links), which replacing it would cut off; nothing was "
             "written (remove the other links, or write to a copy)";
    // Because of this default, -Wswitch stays silent about a cause that has no case, so a new
    // cause needs its phrase added above by hand.
    default:
      // A refusal the file layer knows and this front end does not yet: the system's reason.
      return SystemText(fileExc.osError);
  }
}

std::string FileNoticeMessage(const quorvane::FileNotice& notice) {
  return Message(notice.fileName, 0,
                 "a rewrite that was cut short had left it half written; its previous bytes are "
                 "back (from " +
                     notice.journal + ")");
}

std::string FileErrorMessage(const quorvane::FileError& fileExc, bool previous) {
  return Message(fileExc.fileName, fileExc.line, FileErrorReason(fileExc, previous));
}

std::string DecodeReason(const quorvane::DecodeReport& report) {
  switch (report.status) {
    case DecodeStatus::noBlock:
      return "not an encrypted control file (it has no \"Network\" line)";
    case DecodeStatus::severalBlocks:
      return "a second \"Network\" line; a control file has one";
    case DecodeStatus::noChecksum:
      return "the \"Checksum\" line is missing: the file is cut short";
    case DecodeStatus::notHexLine:
      // Differs from `noChecksum`: there the text ends before a checksum line, here some other
      // line stands where hexadecimal or the checksum was expected, so the advice is to restore or
      // encrypt again.
      return "this line is neither hexadecimal nor the \"Checksum\" line, so the encrypted block "
             "has no checksum line: it was damaged; restore the file from a copy, or encrypt its "
             "plain file again";
    case DecodeStatus::checksumNotANumber:
      return "the Checksum line's value does not read as a number";
    case DecodeStatus::checksumMismatch:
      return Printf("checksum mismatch (stored %X, computed %X): the encrypted block was changed",
                    report.storedChecksum, report.computedChecksum);
    case DecodeStatus::badBlockLength:
      // For example, 40 bytes are two whole units of 16 with 8 left over.
      return Printf("the encrypted block of %zu bytes is not a multiple of 16", report.blockBytes);
    case DecodeStatus::blockTooLarge:
      return "the encrypted block is 2 GiB or more";
    case DecodeStatus::notNetworkEntries:
      // The first line is also the key. Editing it leaves the encrypted block and its checksum as
      // they were, yet the block then decrypts to other bytes, hence the question about that line.
      return "does not decrypt to network entries under its first line (was the first line "
             "edited after encryption?)";
    // Handled without a default, so that a compiler can warn about a status that has no case;
    // success leaves the switch for the phrase below it.
    case DecodeStatus::ok:
      break;
  }
  return "decrypts";
}

OutcomeText OutcomeReason(const qvcore::WriteOutcome& outcome) {
  const bool previous = outcome.previousOutput;
  switch (outcome.status) {
    case WriteStatus::written:
      return {};
    case WriteStatus::fileError:
      // File and line come from the file error, not from `outcome.file`, so that the message names
      // the file the layer failed on.
      return {outcome.fileError.fileName, outcome.fileError.line,
              FileErrorReason(outcome.fileError, previous)};
    case WriteStatus::notAComment:
      return {outcome.file, 0, std::string(kCommentRule)};
    case WriteStatus::cannotDecrypt:
      // The decoder's line is passed on, so the message points at the offending line when the
      // report has one and at the file alone when it is 0.
      return {outcome.file, outcome.decode.line, "cannot decrypt: " + DecodeReason(outcome.decode)};
    case WriteStatus::blockTooLarge:
      return {outcome.file, 0,
              "the network entries need 2 GiB or more, more than one encrypted block holds"};
    // The line comes from the plain text. A second "Network" line is what DecodeReason reports as
    // `severalBlocks`, so such a text is refused before it is written.
    case WriteStatus::markerLine:
      return {
          outcome.file, outcome.line,
          "the line \"Network\" would start the encrypted block; change it" + Unchanged(previous)};
    case WriteStatus::alreadyEncrypted:
      return {outcome.file, 0, "already encrypted: it has a Network block; decrypt it first"};
    // `detail` says what differed or failed on reading back; the ending depends on whether there
    // was an output before.
    case WriteStatus::readBack:
      return {outcome.file, 0,
              "the new file did not read back as written (" + outcome.detail + ")" +
                  Unchanged(previous)};
    case WriteStatus::outputChanged:
      return {outcome.file, 0,
              "changed by another program meanwhile; that version is kept and nothing was "
              "written"};
    case WriteStatus::outputNewer:
      // `file` is the output that would be overwritten and `newerThan` the other side of the pair.
      // `certain` picks the wording: a known change since the last run, or only a later time
      // together with different content.
      return {outcome.file, 0,
              "has a change that " + outcome.newerThan + " lacks (" +
                  (outcome.certain ? "it changed since their last encrypt or decrypt"
                                   : "it was written after it and says something else") +
                  "), which writing would undo; it is kept and nothing was written"};
    // Neither side can be written without losing a change, so both names appear twice, once for
    // what each one lacks.
    case WriteStatus::bothChanged:
      return {outcome.file, 0,
              "has a change that " + outcome.newerThan + " lacks, and " + outcome.newerThan +
                  " has one that it lacks (both changed since their last encrypt or decrypt); "
                  "both are kept and nothing was written"};
    case WriteStatus::outOfMemory:
      // No file is named, so Message goes straight from the tool's name to the text.
      return {{}, 0, "out of memory; nothing was written"};
    case WriteStatus::unexpected:
      break;
  }
  // Reached for `unexpected` and for a status value without a case above, so a failure is never
  // left without a text.
  return {outcome.file, 0, "unexpected error: " + outcome.detail + "; nothing was written"};
}

std::string OutcomeMessage(const qvcore::WriteOutcome& outcome) {
  // Returns before Message is called, which would otherwise turn the empty reason of a success
  // into a line with just the tool's name.
  if (outcome.written()) return {};
  const OutcomeText reason = OutcomeReason(outcome);
  return Message(reason.file, reason.line, reason.text);
}

}  // namespace qvcli

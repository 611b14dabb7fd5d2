/*
 * Turns the result records of a write, read or decode into the text an operator sees.
 * WriteOutcomeMessage is the widest entry point: it picks by status and passes the matching part
 * of the outcome on, a file error to FileErrorMessage and a decode report to DecodeErrorMessage,
 * which wraps the phrase from DecodeProblem. FileErrorMessage in turn leaves write, flush and
 * replace failures to WriteErrorMessage. The functions keep no state between calls and decide
 * nothing about files. What a text claims, such as that nothing was written, therefore holds only
 * if the code that set the status or cause made it so.
 */
#include "quorvanecontrolfile_setup/messages.h"

#include <cerrno>
#include <filesystem>

#include "core/words.h"

namespace qvsetup {

using quorvane::DecodeStatus;
using quorvane::FileErrorCause;
using qvcore::KindText;
using qvcore::Printf;
using qvcore::SizeText;
using qvcore::WriteOutcome;
using qvcore::WriteStatus;

const char kCommentRuleMessage[] =
    "First line of the input control file must be a comment.\n\nTypically, yhis is a "
    "description of the station, author, revision date, etc";

const char kOutOfMemoryMessage[] =
    "ERROR: there was not enough memory to finish.\nThe previous file is unchanged.";

// Picks the text by cause; each cause reads only the fields its text needs, so a field such as
// line, otherPath or bytesRead must be filled in by whoever sets that cause. The strings behind
// the c_str() arguments are temporaries that live until the full expression ends, which is long
// enough for Printf to read them; storing such a pointer in a variable first would leave it
// dangling.
std::string FileErrorMessage(const quorvane::FileError& fileExc) {
  const char* name = fileExc.fileName.c_str();
  switch (fileExc.cause) {
    case FileErrorCause::notAFile:
      // A folder gets the system's wording for EISDIR, whatever osError holds, and the layout of
      // an open error. Other kinds are named through KindText, whose result must fit the sentence
      // "is ..., not a file".
      if (fileExc.kind == quorvane::FileKind::folder) {
        return Printf("ERROR: %s\nwhile attempting to open\n%s\nThat path is a folder, not a file.",
                      quorvane::SystemErrorText(EISDIR).c_str(), name);
      }
      return Printf("ERROR:\n%s\nis %s, not a file. Nothing was written.", name,
                    KindText(fileExc.kind));
    case FileErrorCause::badLink:
      return Printf(
          "ERROR: %s\nwhile following the symbolic link\n%s\nThe link leads to no file; "
          "correct or remove it.",
          quorvane::SystemErrorText(fileExc.osError).c_str(), name);
    // Here fileName is the folder, not the file to be created in it. The advice depends on the
    // error: EROFS suggests a remount, while another code such as EACCES gives "Choose a folder
    // you may write to."
    case FileErrorCause::folder:
      return Printf("ERROR: %s\nwhile attempting to create a file in the folder\n%s\n%s",
                    quorvane::SystemErrorText(fileExc.osError).c_str(), name,
                    fileExc.osError == EROFS ? "Its file system is mounted read-only: remount it "
                                               "read-write, or choose another folder."
                                             : "Choose a folder you may write to.");
    // Uses a fixed phrase in the place where the open error at the end has the system's text, so
    // osError is not consulted.
    case FileErrorCause::locked:
      return Printf("ERROR: %s\nwhile attempting to open\n%s", "File is in use by another program",
                    name);
    case FileErrorCause::read:
      return Printf("ERROR: %s\nwhile reading\n%s",
                    quorvane::SystemErrorText(fileExc.osError).c_str(), name);
    case FileErrorCause::zeroByte:
      return Printf(
          "ERROR: line %zu of\n%s\nholds a zero byte, which a text file cannot hold.\n"
          "Remove it with a text editor and try again.",
          fileExc.line, name);
    case FileErrorCause::utf16:
      return Printf(
          "ERROR:\n%s\nis saved as UTF-16 (Unicode) text.\n"
          "Save it as ANSI or UTF-8 text and try again.",
          name);
    // Two limits lead here. With plainText set, the text quotes TextFileLimit, the bound on plain
    // text; otherwise it quotes TextReadLimit, the bound on the file as read. Swapping them would
    // tell the operator the wrong size to get under.
    case FileErrorCause::tooLarge:
      if (fileExc.plainText) {
        return Printf(
            "ERROR:\n%s\nholds more than %s of plain text, more than a control file "
            "can hold.",
            name, SizeText(quorvane::TextFileLimit()).c_str());
      }
      return Printf("ERROR:\n%s\nis larger than %s, more than a control file can be.", name,
                    SizeText(quorvane::TextReadLimit()).c_str());
    // The count is in decimal megabytes, rounded down by the integer division: 2,900,000 bytes
    // shows as 2 MB, and anything under 1,000,000 as 0 MB.
    case FileErrorCause::outOfMemory:
      return Printf("ERROR: not enough memory (%llu MB read)\nwhile reading\n%s",
                    fileExc.bytesRead / 1000000, name);
    // WriteErrorMessage looks at the cause again to tell replace from the other two, so a flush
    // failure reads as "while writing".
    case FileErrorCause::write:
    case FileErrorCause::flush:
    case FileErrorCause::replace:
      return WriteErrorMessage(fileExc);
    // Two paths appear: fileName is the file to be rewritten, and otherPath the place where its
    // previous bytes were to be kept.
    case FileErrorCause::noJournal:
      return Printf(
          "ERROR: %s\nwhile keeping the previous bytes of\n%s\naside in\n%s\nThe file must be "
          "rewritten in place, and no private place takes them. Nothing was written.",
          quorvane::SystemErrorText(fileExc.osError).c_str(), name, fileExc.otherPath.c_str());
    case FileErrorCause::protectedLink:
      return Printf(
          "ERROR:\n%s\nis a symbolic link that another user put in a shared folder; the system "
          "does not follow it (fs.protected_symlinks). Nothing was written.",
          name);
    case FileErrorCause::protectedFile:
      return Printf(
          "ERROR:\n%s\nis another user's file in a shared folder; the system lets no one else "
          "replace it (fs.protected_regular). Nothing was written.",
          name);
    case FileErrorCause::movedMeanwhile:
      return Printf(
          "ERROR:\n%s\nwas replaced, moved or made a link by another program meanwhile. "
          "Nothing was written.",
          name);
    // The order of the two paths matters: fileName is the file being restored, and otherPath is
    // where the operator finds the surviving bytes.
    case FileErrorCause::interrupted:
      return Printf(
          "ERROR: %s\nwhile putting back the previous bytes of\n%s\nafter a rewrite that was "
          "cut short. They are kept in\n%s",
          quorvane::SystemErrorText(fileExc.osError).c_str(), name, fileExc.otherPath.c_str());
    case FileErrorCause::changedSinceCut:
      return Printf(
          "ERROR:\n%s\nwas changed by another program after a rewrite of it was cut short. The "
          "file and the rewrite's journal\n%s\n(which holds its previous bytes) are both kept as "
          "they are. Nothing was written.",
          name, fileExc.otherPath.c_str());
    case FileErrorCause::hardLinked:
      return Printf(
          "ERROR:\n%s\nhas other names (hard links), which replacing it would cut off. "
          "Nothing was written.",
          name);
    // ENOTEMPTY gets words of its own in place of the system's text. In the other branch the
    // temporary string made inside the conditional still lives until Printf has returned.
    case FileErrorCause::notRemoved:
      return Printf(
          "ERROR:\n%s\ncould not be removed whole (%s). What is left of it stays there and may "
          "hold plain text: remove it by hand.",
          name,
          fileExc.osError == ENOTEMPTY ? "too many entries, or it kept filling"
                                       : quorvane::SystemErrorText(fileExc.osError).c_str());
    // These leave the switch for the general open error below, as would a cause without a case.
    // There is no default label, so a compiler that checks switches over enums can point out a
    // newly added cause.
    case FileErrorCause::open:
    case FileErrorCause::none:
      break;
  }
  return Printf("ERROR: %s\nwhile attempting to open\n%s",
                quorvane::SystemErrorText(fileExc.osError).c_str(), name);
}

std::string WriteErrorMessage(const quorvane::FileError& fileExc) {
  const char* doing =
      fileExc.cause == FileErrorCause::replace ? "while replacing" : "while writing";
  // previousKept alone chooses between reassurance and a damage warning, so it must be true only
  // when the old contents are really still in place.
  const char* outcome = fileExc.previousKept
                            ? "The previous file is unchanged."
                            : "The previous file could not be put back and is damaged.";
  return Printf("ERROR: %s\n%s\n%s\n%s", quorvane::SystemErrorText(fileExc.osError).c_str(), doing,
                fileExc.fileName.c_str(), outcome);
}

// Each phrase begins in lower case and has no closing period, because DecodeErrorMessage puts it
// after the file name and adds the period itself. A report with status ok gives an empty string.
std::string DecodeProblem(const quorvane::DecodeReport& report) {
  switch (report.status) {
    case DecodeStatus::noBlock:
      return "it has no \"Network\" line, so it is not an encrypted control file";
    case DecodeStatus::severalBlocks:
      return Printf("it holds a second \"Network\" line at line %zu; a control file has one",
                    report.line);
    case DecodeStatus::noChecksum:
      return "its \"Checksum\" line is missing: the file is cut short";
    case DecodeStatus::notHexLine:
      return Printf(
          "its line %zu is neither hexadecimal nor the \"Checksum\" line, so the encrypted "
          "block has no checksum line: it was damaged",
          report.line);
    case DecodeStatus::checksumNotANumber:
      return Printf("the Checksum line's value at line %zu does not read as a number", report.line);
    // Both sums print as upper-case hexadecimal without prefix or leading zeros: a stored 0x1F and
    // a computed 0x2A read "stored 1F, computed 2A".
    case DecodeStatus::checksumMismatch:
      return Printf(
          "checksum mismatch at line %zu (stored %X, computed %X): the encrypted "
          "block was changed",
          report.line, report.storedChecksum, report.computedChecksum);
    // The length is reported in bytes: 40, for example, is two units of 16 with 8 left over.
    case DecodeStatus::badBlockLength:
      return Printf("its encrypted block of %zu bytes is not a multiple of 16", report.blockBytes);
    case DecodeStatus::blockTooLarge:
      return "its encrypted block is 2 GiB or more";
    case DecodeStatus::notNetworkEntries:
      return "it does not decrypt to network entries under its first line; the first line was "
             "probably edited after encryption";
    case DecodeStatus::ok:
      break;
  }
  return {};
}

// Each advice text carries its own newline, so an empty one leaves no blank line before "Nothing
// was written." The file name is copied into a std::string because a string_view need not end in
// the zero byte that %s relies on.
std::string DecodeErrorMessage(const quorvane::DecodeReport& report, std::string_view fileName) {
  const char* advice = "Encrypt QuorvaneControlFile_In.txt again to make a new one.\n";
  // Without a "Network" line the file is not taken for an encrypted control file at all, so advice
  // to encrypt again is left out.
  if (report.status == DecodeStatus::noBlock) advice = "";
  // The first line takes part in the decryption, so putting it back may be enough; this advice
  // offers that before encrypting again.
  if (report.status == DecodeStatus::notNetworkEntries) {
    advice = "Restore its first line, or encrypt QuorvaneControlFile_In.txt again.\n";
  }
  return Printf("ERROR: cannot decrypt\n%s\n%s.\n%sNothing was written.",
                std::string(fileName).c_str(), DecodeProblem(report).c_str(), advice);
}

std::string BlockTooLargeMessage(std::string_view fileName) {
  return Printf(
      "ERROR:\n%s\nholds network entries of 2 GiB or more, more than one encrypted "
      "block can hold.\nNothing was written.",
      std::string(fileName).c_str());
}

std::string MarkerLineMessage(std::size_t line, std::string_view fileName) {
  return Printf(
      "ERROR: line %zu of\n%s\nis \"Network\", the line that starts the encrypted block, so "
      "the encrypted file could not be read back.\n"
      "Change that line and try again. The previous file is unchanged.",
      line, std::string(fileName).c_str());
}

// The reason is printed before the file name, the reverse of the parameter order. Both are
// string_view, so the compiler would not notice swapped arguments.
std::string ReadBackMessage(std::string_view fileName, std::string_view why) {
  return Printf(
      "ERROR: the new file did not read back as written (%s)\n%s\n"
      "The previous file is unchanged.",
      std::string(why).c_str(), std::string(fileName).c_str());
}

// Reports a repair that has already succeeded, hence NOTE and not ERROR. The journal path tells
// where the restored bytes came from.
std::string FileNoticeMessage(const quorvane::FileNotice& notice) {
  return Printf(
      "NOTE: a rewrite of\n%s\nwas cut short and had left it half written.\nIts previous "
      "bytes are back, from\n%s",
      notice.fileName.c_str(), notice.journal.c_str());
}

namespace {

// The dialog's Encrypt found that the encrypted file holds a change that the plain file
// lacks (and, for bothChanged, the plain file one of its own): it wrote nothing, and says
// what brings the plain file up to date first.
std::string PairChangeMessage(const WriteOutcome& outcome) {
  // Only bothChanged adds the sentence about the plain file's own change and, after the command,
  // --force with the warning to copy those changes out first. For outputNewer both insertions are
  // empty strings. The command names newerThan without its folder, /data/plain.txt becoming
  // plain.txt, which is why the text says to run it in this folder.
  const bool both = outcome.status == WriteStatus::bothChanged;
  return Printf(
      "ERROR:\n%s\nhas a change that\n%s\nlacks: it was edited, rekeyed or pulled since "
      "the last encrypt or decrypt.\n%s"
      "Encrypting would lose that change, so nothing was written.\n\n"
      "To bring the plain file up to date, run in this folder:\n"
      "quorvane-controlfile decrypt --output %s%s",
      outcome.file.c_str(), outcome.newerThan.c_str(),
      both ? "The plain file was changed too.\n" : "",
      std::filesystem::path(outcome.newerThan).filename().string().c_str(),
      both ? " --force\n(first copy your own changes out of the plain file: this replaces it)"
           : "");
}

}  // namespace

// An empty result means success, so a caller can test for it before showing a box. The other
// statuses decide which members of the outcome are read: fileError, decode, line or detail, mostly
// together with file.
std::string WriteOutcomeMessage(const WriteOutcome& outcome) {
  switch (outcome.status) {
    case WriteStatus::written:
      return {};
    case WriteStatus::fileError:
      return FileErrorMessage(outcome.fileError);
    case WriteStatus::notAComment:
      return kCommentRuleMessage;
    case WriteStatus::cannotDecrypt:
      return DecodeErrorMessage(outcome.decode, outcome.file);
    case WriteStatus::blockTooLarge:
      return BlockTooLargeMessage(outcome.file);
    case WriteStatus::markerLine:
      return MarkerLineMessage(outcome.line, outcome.file);
    case WriteStatus::alreadyEncrypted:
      return Printf(
          "ERROR:\n%s\nis already encrypted: it has a Network block.\nDecrypt it first. "
          "Nothing was written.",
          outcome.file.c_str());
    case WriteStatus::readBack:
      return ReadBackMessage(outcome.file, outcome.detail);
    case WriteStatus::outputChanged:
      return Printf(
          "ERROR: %s was changed by another program meanwhile.\n"
          "That version is kept; nothing was written.",
          outcome.file.c_str());
    // PairChangeMessage reads the status again to tell these two apart, so it needs the whole
    // outcome.
    case WriteStatus::outputNewer:
    case WriteStatus::bothChanged:
      return PairChangeMessage(outcome);
    case WriteStatus::outOfMemory:
      return kOutOfMemoryMessage;
    // Goes on to the closing text, the only one here besides the read-back message that shows
    // detail. A status without a case would end there too.
    case WriteStatus::unexpected:
      break;
  }
  return Printf(
      "ERROR: the command stopped on an unexpected error (%s).\n"
      "The previous file is unchanged.",
      outcome.detail.c_str());
}

}  // namespace qvsetup

// The dialog's message for each outcome of the write command: the fixed texts, each naming
// the file the outcome is about and saying what became of the previous file.
#include "quorvanecontrolfile_setup/messages.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qvsetup {
namespace {

using quorvane::FileErrorCause;
using qvcore::WriteOutcome;
using qvcore::WriteStatus;

// Builds the outcome of a failed file operation from its cause and errno value. The two choose the
// text together: EROFS with the cause open gives only the error and the path, while with the cause
// folder it adds the advice to remount or choose another folder.
WriteOutcome FileOutcome(FileErrorCause cause, int osError, bool previousKept = true) {
  WriteOutcome outcome;
  outcome.status = WriteStatus::fileError;
  // The same path goes here and into fileError.fileName below, so these cases pass whichever of
  // the two the message reads.
  outcome.file = "dir/f.txt";
  outcome.fileError.cause = cause;
  // Most expected texts spell this number in glibc's English words, such as "Permission denied"
  // for EACCES. The locked and tooLarge cases expect fixed wording instead, so EWOULDBLOCK and
  // EFBIG leave no words of their own in the text.
  outcome.fileError.osError = osError;
  outcome.fileError.fileName = "dir/f.txt";
  // Decides the closing sentence of a failed flush: EIO with true expects "The previous file is
  // unchanged.", with false that it "could not be put back and is damaged". The open, folder,
  // locked, read and tooLarge cases leave it true and expect no such sentence.
  outcome.fileError.previousKept = previousKept;
  return outcome;
}

// Builds an outcome that carries no file error. The defaults suit statuses whose text quotes
// neither a line nor a detail; readBack and unexpected pass 0 as the line only to reach the
// detail, which their texts show in parentheses.
WriteOutcome Outcome(WriteStatus status, std::size_t line = 0, std::string detail = {}) {
  WriteOutcome outcome;
  outcome.status = status;
  // Set for every status, though the expected texts of outOfMemory and unexpected do not name the
  // file.
  outcome.file = "dir/f.txt";
  outcome.line = line;
  outcome.detail = std::move(detail);
  return outcome;
}

WriteOutcome DecodeOutcome(quorvane::DecodeStatus status, std::size_t line) {
  WriteOutcome outcome = Outcome(WriteStatus::cannotDecrypt);
  outcome.decode.status = status;
  outcome.decode.line = line;
  return outcome;
}

struct MessageCase {
  // Becomes the last part of the test's name, so GoogleTest needs it unique and made of letters,
  // digits or underscores.
  const char* name;
  WriteOutcome outcome;
  std::string message;
};

class DialogMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(DialogMessageTest, IsTheFixedTextWithTheFile) {
  // Compares the whole text, so line breaks, punctuation and a missing final newline all count.
  // The written status expects an empty string.
  EXPECT_EQ(WriteOutcomeMessage(GetParam().outcome), GetParam().message);
}

// The cases are listed by hand: a status or cause added elsewhere stays untested until it gets an
// entry here.
INSTANTIATE_TEST_SUITE_P(
    EachOutcome, DialogMessageTest,
    testing::Values(
        MessageCase{"Written", Outcome(WriteStatus::written), ""},
        MessageCase{"ChecksumLineCut", DecodeOutcome(quorvane::DecodeStatus::noChecksum, 5),
                    "ERROR: cannot decrypt\ndir/f.txt\nits \"Checksum\" line is missing: the file "
                    "is cut short.\nEncrypt QuorvaneControlFile_In.txt again to make a new one.\n"
                    "Nothing was written."},
        MessageCase{"ChecksumLineDamaged", DecodeOutcome(quorvane::DecodeStatus::notHexLine, 9),
                    "ERROR: cannot decrypt\ndir/f.txt\nits line 9 is neither hexadecimal nor the "
                    "\"Checksum\" line, so the encrypted block has no checksum line: it was "
                    "damaged.\nEncrypt QuorvaneControlFile_In.txt again to make a new one.\n"
                    "Nothing was written."},
        MessageCase{"Open", FileOutcome(FileErrorCause::open, EACCES),
                    "ERROR: Permission denied\nwhile attempting to open\ndir/f.txt"},
        // A read-only file system: the fixed text of a file that cannot be opened, and the
        // folder's own advice.
        MessageCase{"OpenReadOnlyFileSystem", FileOutcome(FileErrorCause::open, EROFS),
                    "ERROR: Read-only file system\nwhile attempting to open\ndir/f.txt"},
        MessageCase{"Folder", FileOutcome(FileErrorCause::folder, EACCES),
                    "ERROR: Permission denied\nwhile attempting to create a file in the folder\n"
                    "dir/f.txt\nChoose a folder you may write to."},
        MessageCase{"FolderReadOnlyFileSystem", FileOutcome(FileErrorCause::folder, EROFS),
                    "ERROR: Read-only file system\nwhile attempting to create a file in the "
                    "folder\ndir/f.txt\nIts file system is mounted read-only: remount it "
                    "read-write, or choose another folder."},
        MessageCase{"Locked", FileOutcome(FileErrorCause::locked, EWOULDBLOCK),
                    "ERROR: File is in use by another program\nwhile attempting to open\n"
                    "dir/f.txt"},
        MessageCase{"Read", FileOutcome(FileErrorCause::read, EIO),
                    "ERROR: Input/output error\nwhile reading\ndir/f.txt"},
        // Under the default bound, which the dialog cannot raise.
        MessageCase{"TooLarge", FileOutcome(FileErrorCause::tooLarge, EFBIG),
                    "ERROR:\ndir/f.txt\nis larger than 131.2 MiB, more than a control file can "
                    "be."},
        MessageCase{"PlainTextTooLarge",
                    [] {
                      // A lambda called on the spot, because FileOutcome has no parameter for
                      // plainText.
                      WriteOutcome outcome = FileOutcome(FileErrorCause::tooLarge, EFBIG);
                      // The only difference from the TooLarge case: it turns "is larger than 131.2
                      // MiB" into "holds more than 64 MiB of plain text".
                      outcome.fileError.plainText = true;
                      return outcome;
                    }(),
                    "ERROR:\ndir/f.txt\nholds more than 64 MiB of plain text, more than a "
                    "control file can hold."},
        MessageCase{"Write", FileOutcome(FileErrorCause::write, ENOSPC),
                    "ERROR: No space left on device\nwhile writing\ndir/f.txt\n"
                    "The previous file is unchanged."},
        MessageCase{"Flush", FileOutcome(FileErrorCause::flush, EIO),
                    "ERROR: Input/output error\nwhile writing\ndir/f.txt\n"
                    "The previous file is unchanged."},
        MessageCase{"FlushInPlaceLost", FileOutcome(FileErrorCause::flush, EIO, false),
                    "ERROR: Input/output error\nwhile writing\ndir/f.txt\n"
                    "The previous file could not be put back and is damaged."},
        MessageCase{"Replace", FileOutcome(FileErrorCause::replace, EXDEV),
                    "ERROR: Invalid cross-device link\nwhile replacing\ndir/f.txt\n"
                    "The previous file is unchanged."},
        MessageCase{"MarkerLine", Outcome(WriteStatus::markerLine, 6),
                    "ERROR: line 6 of\ndir/f.txt\nis \"Network\", the line that starts the "
                    "encrypted block, so the encrypted file could not be read back.\n"
                    "Change that line and try again. The previous file is unchanged."},
        MessageCase{"AlreadyEncrypted", Outcome(WriteStatus::alreadyEncrypted),
                    "ERROR:\ndir/f.txt\nis already encrypted: it has a Network block.\n"
                    "Decrypt it first. Nothing was written."},
        MessageCase{"ReadBack", Outcome(WriteStatus::readBack, 0, "its lines differ"),
                    "ERROR: the new file did not read back as written (its lines differ)\n"
                    "dir/f.txt\nThe previous file is unchanged."},
        MessageCase{"OutOfMemory", Outcome(WriteStatus::outOfMemory),
                    "ERROR: there was not enough memory to finish.\n"
                    "The previous file is unchanged."},
        MessageCase{"Unexpected", Outcome(WriteStatus::unexpected, 0, "disk driver said no"),
                    "ERROR: the command stopped on an unexpected error (disk driver said no).\n"
                    "The previous file is unchanged."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvsetup

// The text-file layer: the same text rules on every platform, and use of the files a
// command works on (shared among readers, exclusive for a writer). Its failures fill the
// error record of file_error.h; its writer is a sink of text_sink.h.
//
// Reading: CR LF counts as LF, a lone CR stays in its line, a byte 0x1A ends the input, a
// UTF-8 byte-order mark at the very start is skipped; a zero byte or a UTF-16 file is
// refused as soon as it is read, and so is input larger than the bound (TextFileLimit).
// Writing: each LF becomes CR LF, and the text goes to a private temporary file that
// takes the target's place only when the whole text is safely on disk; the replaced file
// keeps its mode, owner and group (its attributes on Windows).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "quorvane/file_error.h"
#include "quorvane/text_sink.h"

namespace quorvane {

// What the file layer did on its own that the operator should hear of.
enum class FileNoticeKind {
  rolledBack,      // a rewrite in place that a run ended early had left half done: the old
                   // bytes were put back from its journal
  journalDropped,  // no longer sent: a journal that its file no longer matches is kept, and
                   // the run refuses (FileErrorCause::changedSinceCut)
};

struct FileNotice {
  FileNoticeKind kind = FileNoticeKind::rolledBack;
  std::string fileName;  // the file as the caller named it
  std::string journal;   // the journal's path
};

// Where notices go: a front end words them in its own voice (standard error, a dialog).
using FileNoticeHandler = void (*)(const FileNotice& notice);

// Sets the function that hears of each notice; nullptr, the default, drops them. Returns
// the one set before.
FileNoticeHandler SetFileNoticeHandler(FileNoticeHandler handler);

// The most bytes a text file can have in this format: the hex lines of the largest
// encrypted block (kMaxBlockBytes, two digits a byte, CR LF after every 80 digits) and 1 GiB
// of clear lines. No bound may be set above it.
inline constexpr std::uint64_t kMaxTextFileBytes =
    (std::uint64_t{0x7FFFFFF0} * 2 + 79) / 80 * 82 + (std::uint64_t{1} << 30);

// The bound on what a read takes unless a caller raises it: far more than any control file
// an operator writes by hand, and little enough that endless input (a device, a pipe that
// never ends) is refused long before it costs the machine its memory.
inline constexpr std::uint64_t kDefaultTextFileBytes = std::uint64_t{64} << 20;

// Sets the most bytes that each read of a text file takes, for the whole process: larger
// input is refused (cause tooLarge) as soon as it is seen, and the room a read grows into
// never passes it. `bytes` is clamped to [1, kMaxTextFileBytes]. Returns the bound before.
std::uint64_t SetTextFileLimit(std::uint64_t bytes);

// The bound that reads apply now; kDefaultTextFileBytes until SetTextFileLimit is called.
std::uint64_t TextFileLimit();

// Sets how long opening a file that another program holds waits for it to be given up,
// for the whole process: zero, the default, refuses at once (cause locked, with the holder
// where the system tells). A writer that waits goes before the readers that come after it
// began to wait, so that a steady stream of readers cannot keep it out, for as long as it
// runs: readers do not give way to one that is stopped. Returns the wait before.
std::chrono::milliseconds SetLockWait(std::chrono::milliseconds wait);

// How long opening a held file waits now.
std::chrono::milliseconds LockWait();

// The system's text for the error of the last failed platform call (errno on POSIX,
// GetLastError on Windows).
std::string LastSystemErrorText();

// Reads the whole of `path` and applies the reading rules. Other readers may read it
// meanwhile; a file that a writer holds is refused (cause locked). Returns true with
// `text` holding the text (lines end in LF), or false with `fileExc` filled and `text`
// unchanged.
bool ReadTextFile(const std::string& path, FileError& fileExc, std::string& text);

// Applies the reading rules to raw file bytes in place, so that a large text is never held
// twice. Returns true with `bytes` now the text, or false with fileExc.cause (zeroByte with
// line, or utf16) set and `bytes` unspecified; fileName is left to the caller.
bool ApplyReadingRules(std::string& bytes, FileError& fileExc);

// Applies the reading rules to raw file bytes. Returns true with `text` filled, or false
// with fileExc.cause (zeroByte with line, or utf16) set; fileName is left to the caller.
bool DecodeTextBytes(std::string_view bytes, FileError& fileExc, std::string& text);

// Who may read a file that the writer creates (a replaced file keeps its own access).
enum class NewFileAccess {
  usual,           // as the system makes new files (0666 less the umask)
  privateToOwner,  // only its owner (0600): for decrypted plain text
};

// Writes a text file so that nothing is ever lost: Open checks and locks the target and
// makes a private temporary file; WriteString stores CR LF line ends; Flush forces the
// text to disk, after which it can be read back through temporaryPath(); Commit puts the
// text in the target's place, or leaves the target untouched when it already holds exactly
// these bytes. The path is opened as the kernel follows it, so its link protections apply;
// a symbolic link stays a link, the file it leads to is replaced in its own folder, and
// the name must still lead to the file that was opened when the text takes its place. A
// target that a rename cannot replace with all it had (its folder takes no new file, its
// owner cannot be kept, it has several hard links) is rewritten in place under a rollback
// journal: whatever ends the run, the file then holds its old bytes or the new ones once
// the next run has opened it. Until Commit succeeds the target is untouched, and a writer
// destroyed or abandoned before that leaves no temporary file. Opening a file, to read or
// to write, first undoes a rewrite in place that a run ended early left half done.
class TextFileWriter final : public TextSink {
 public:
  TextFileWriter();
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;
  ~TextFileWriter() override;

  // Opens `path` for writing. Fails, touching nothing, when the target is no regular file
  // (notAFile), a link to nothing (badLink), cannot be written (open), its folder takes no
  // new file (folder), another program holds it (locked), the kernel's link protections
  // refuse it (protectedLink, protectedFile), or it must be rewritten in place and no
  // private place takes the journal (noJournal).
  bool Open(const std::string& path, FileError& fileExc,
            NewFileAccess access = NewFileAccess::usual);

  void WriteString(std::string_view text) override;

  // Writes out what is buffered and forces it to disk. Returns false with fileExc filled
  // (cause write or flush) when any write so far or the flush failed.
  bool Flush(FileError& fileExc);

  // A path that reads the flushed text back before Commit (it may name the open
  // temporary file rather than a file in a folder).
  const std::string& temporaryPath() const;

  // Flushes, then puts the text in the target's place, or leaves the target untouched
  // (inode, times, mode) when it already holds these very bytes. Returns false with fileExc
  // filled and the target as it was.
  bool Commit(FileError& fileExc);

  // After a successful Commit: true when the target's bytes changed (or it was made), false
  // when it already held the new text and was left untouched.
  bool changed() const;

  // Drops the temporary file and releases the target unchanged.
  void Abandon();

 private:
  struct State;  // the platform's handles and what it learnt of the target
  std::unique_ptr<State> state_;
};

}  // namespace quorvane

// The text-file layer: the same text rules on every platform, and use of the files a
// command works on (shared among readers, exclusive for a writer). Its failures fill the
// error record of file_error.h; its writer is a sink of text_sink.h.
//
// Reading: CR LF counts as LF, a lone CR stays in its line, a byte 0x1A ends the input, a
// UTF-8 byte-order mark at the very start is skipped; a zero byte or a UTF-16 file is
// refused as soon as it is read, and so is input larger than the bound on reads
// (TextReadLimit, derived from the bound on plain text, TextFileLimit).
// Writing: each LF becomes CR LF, and the text goes to a private temporary file that
// takes the target's place only when the whole text is safely on disk; the replaced file
// keeps its mode, owner and group, access list and extended attributes (on Windows its
// attributes and access list).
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
  rolledBack,  // a rewrite in place that a run ended early had left half done: the old bytes
               // were put back from its journal (a journal that its file no longer matches
               // is kept, and the run refuses: FileErrorCause::changedSinceCut)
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
// of clear lines. No read takes more.
inline constexpr std::uint64_t kMaxTextFileBytes =
    (std::uint64_t{0x7FFFFFF0} * 2 + 79) / 80 * 82 + (std::uint64_t{1} << 30);

// A bound on the bytes of the encrypted control file that this tool writes for a plain text
// of `plainBytes` bytes (PlainTextBytes), kMaxTextFileBytes at most (docs/format.md). The
// worst case is a text of network entries alone: its block is the text and up to 15 bytes of
// padding (N bytes), written as 2N digits with CR LF after every 80 of them and after the
// last line or the empty line that closes the block, after the Version line (24 bytes with
// its CR LF) and the Network line (9), and before the longest Checksum line (19). A clear line
// costs less: at most 2 bytes for each of its own (an empty line, LF made CR LF). Room is
// added for a UTF-8 byte-order mark (3) that an editor may have put in front. The plain file
// itself, its lines ending in CR LF and with such a mark, is at most twice its plain text and
// 3 bytes, well within.
constexpr std::uint64_t EncryptedBound(std::uint64_t plainBytes) {
  if (plainBytes >= kMaxTextFileBytes) return kMaxTextFileBytes;
  const std::uint64_t block = plainBytes + 15;
  const std::uint64_t hexLines = 2 * block + 2 * (block / 40) + 2;
  const std::uint64_t bound = 24 + 9 + hexLines + 19 + 3;
  return bound < kMaxTextFileBytes ? bound : kMaxTextFileBytes;
}

// The most plain text the bound may be set to: an encrypted file of that much plain text
// still stays within kMaxTextFileBytes.
inline constexpr std::uint64_t kMaxPlainTextBytes = (kMaxTextFileBytes - 88) / 41 * 20;
static_assert(EncryptedBound(kMaxPlainTextBytes) < kMaxTextFileBytes,
              "the encrypted file of the most plain text must stay within what a read takes");

// The bound on plain text unless a caller raises it: far more than any control file an
// operator writes by hand, and little enough that endless input (a device, a pipe that never
// ends) is refused long before it costs the machine its memory.
inline constexpr std::uint64_t kDefaultTextFileBytes = std::uint64_t{64} << 20;

// The bytes of plain text that `text` (reading rules applied, lines end in LF) counts for
// under the bound: its bytes with an LF after its last line too, as a decrypt gives it back.
inline std::uint64_t PlainTextBytes(std::string_view text) {
  return text.size() + (text.empty() || text.back() == '\n' ? 0 : 1);
}

// Sets the bound on plain text for the whole process (cause tooLarge with plainText past it;
// `bytes` is clamped to [1, kMaxPlainTextBytes]) and with it the bound on every read of a
// file or stream, EncryptedBound(bytes): larger input is refused (cause tooLarge) as soon as
// it is seen, and the room a read grows into never passes it. Returns the bound before.
std::uint64_t SetTextFileLimit(std::uint64_t bytes);

// The bound on plain text now; kDefaultTextFileBytes until SetTextFileLimit is called. The
// write command refuses to encrypt a plain text of more bytes (PlainTextBytes), so that
// whatever it writes, every read takes.
std::uint64_t TextFileLimit();

// The bound on the bytes that a read of a file or stream takes now:
// EncryptedBound(TextFileLimit()), so that the encrypted file of any plain text within the
// bound, and the plain file itself, are read whole.
std::uint64_t TextReadLimit();

// Sets how long opening a file that another program holds waits for it to be given up,
// for the whole process: zero, the default, refuses at once (cause locked, with the holder
// where the system tells). A writer that waits goes before the readers that come after it
// began to wait, so that a steady stream of readers cannot keep it out, for as long as it
// runs: readers do not give way to one that is stopped. Returns the wait before.
std::chrono::milliseconds SetLockWait(std::chrono::milliseconds wait);

// How long opening a held file waits now.
std::chrono::milliseconds LockWait();

// Makes every later read of a file first undo a rewrite in place that a run ended early left
// half done, from its journal (a writer always does so before it writes). The tool and the
// dialog turn it on in main(). A program that only reads control files, as Quorvane does,
// leaves it off: its reads then never write a file, look for a journal, start a thread or
// take a signal, and a file that a cut rewrite left torn fails its checksum line there like
// any damaged file until the tool's next run puts it back. Windows rewrites nothing in
// place: there it does nothing.
void RepairRewritesOnRead();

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
// makes a private temporary file; WriteString stores CR LF line ends; Flush forces the text
// to disk, after which it can be read back through temporaryPath(); Commit puts the text in
// the target's place, or leaves the target untouched when it already holds exactly these
// bytes. The path is opened as the kernel follows it, so its link protections apply; a
// symbolic link stays a link, the file it leads to is replaced in its own folder, and the
// name must still lead to the file that was opened when the text takes its place. A target
// that a rename cannot replace with all it had (its folder takes no new file, its owner, an
// attribute or its access list cannot be kept, it has several hard links, it is a mount
// point) is rewritten in place under a rollback journal: whatever ends the run, the file
// then holds its old bytes or the new ones once the next run has opened it. Until Commit
// succeeds the target is untouched, and a writer destroyed or abandoned before that leaves
// no temporary file. Opening a file, to read or to write, first undoes a rewrite in place
// that a run ended early left half done.
class TextFileWriter final : public TextSink {
 public:
  TextFileWriter();
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;
  ~TextFileWriter() override;

  // Opens `path` for writing. Fails, touching nothing, when the target is no regular file
  // (notAFile), a link to nothing (badLink), cannot be written (open; EROFS on a read-only
  // mount), its folder takes no new file (folder), another program holds it (locked), the
  // kernel's link protections refuse it (protectedLink, protectedFile), or it must be
  // rewritten in place and no private place takes the journal (noJournal).
  bool Open(const std::string& path, FileError& fileExc,
            NewFileAccess access = NewFileAccess::usual);

  // Reads the text the target holds now, under the writer's hold, so that a decision taken
  // on it (which side is newer, whether it says something else) cannot be overtaken by
  // another writer. Returns true with `exists` false for a new file, or true with `text` under
  // the reading rules and bound; false with fileExc filled when the target may only be
  // written (open, EACCES), cannot be read, or holds no text (zeroByte, utf16, tooLarge).
  bool ReadTarget(bool& exists, std::string& text, FileError& fileExc);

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

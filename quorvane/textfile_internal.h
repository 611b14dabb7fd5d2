// What the POSIX and the Windows sides of the text-file layer share: recording a failure,
// taking the bytes of a file as they are read, storing line ends, naming temporary files
// and removing them when a signal ends the run. Not part of the layer's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane/textfile.h"

namespace quorvane::detail {

// Size of one read or write of a file, and of the text a writer keeps before writing it.
inline constexpr std::size_t kFileChunk = 1 << 16;

// Fills `fileExc` with the cause, the error number and the file's name. Returns false, so
// that a failing path can end with `return Fail(...)`.
bool Fail(FileError& fileExc, FileErrorCause cause, int osError, const std::string& name);

// Takes the bytes of a text as they are read and applies the reading rules: a UTF-16
// text, a zero byte and input beyond `limit` bytes are refused as soon as they arrive, and
// the byte 0x1A ends the input, so that nothing after it need be read.
class TextAccumulator {
 public:
  explicit TextAccumulator(std::uint64_t limit = kMaxTextFileBytes) : limit_(limit) {}

  // Adds bytes just read. Returns false with fileExc.cause set (utf16, zeroByte with its
  // line, tooLarge with EFBIG) when the text is refused; the caller stops reading then.
  bool Add(std::string_view chunk, FileError& fileExc);

  // True once the byte that ends the input has been read.
  bool ended() const { return ended_; }

  // The bytes of memory the text holds now, its room to grow included.
  std::size_t held() const { return bytes_.capacity(); }

  // Makes room for `size` bytes in one piece, when that is within the limit.
  void Reserve(std::uint64_t size);

  // Applies the rest of the rules to all that was added. Returns true with `text` filled
  // (lines end in LF), or false with fileExc.cause set.
  bool Finish(FileError& fileExc, std::string& text);

 private:
  bool Check(bool final, FileError& fileExc);

  std::string bytes_;
  std::uint64_t limit_;
  std::size_t checked_ = 0;  // bytes already searched for a zero byte
  std::size_t line_ = 1;     // the line that byte `checked_` is on
  bool ended_ = false;
};

// Names the fileName of a content error: the accumulator leaves it to its caller.
bool FailContent(FileError& fileExc, const FileError& content, const std::string& name);

// POSIX: takes the lock that stands for exclusive use of `fd`; a lock that another
// program holds is reported (cause locked), not waited for.
bool LockExclusive(int fd, FileError& fileExc, const std::string& name);

// POSIX: reads the open file `fd`, whose size is `sizeHint` when known (else 0), under
// the reading rules and bounds. Returns true with `text`, or false with fileExc naming
// `name` (cause read with the error number, or a content error).
bool ReadOpenFile(int fd, std::uint64_t sizeHint, const std::string& name, FileError& fileExc,
                  std::string& text);

// The folder for files private to the user when they cannot sit beside their target:
// $XDG_RUNTIME_DIR, else $TMPDIR, else the system's temporary folder.
std::string PrivateTemporaryFolder();

// Windows: reads the open file `handle` (a HANDLE) under the reading rules and bounds.
// Returns true with `text`, or false with fileExc naming `name`.
bool ReadOpenHandle(void* handle, const std::string& name, FileError& fileExc, std::string& text);

// True when standard stream `fd` (0, 1 or 2) was closed when the process started, and
// PrepareProcess put the null device in its place.
bool WasClosedAtStart(int fd);

// Appends `text` to `buffer` with each LF stored as CR LF.
void AppendWithCrLf(std::string& buffer, std::string_view text);

// The name of a temporary file of process `pid`, short enough to fit beside any file name
// the system allows: ".qv<pid>-<attempt>.tmp".
std::string TemporaryFileName(unsigned long pid, unsigned attempt);

// True when `name` (without a folder) is a temporary file's name; `pid` receives the
// process that made it.
bool IsTemporaryFileName(std::string_view name, unsigned long& pid);

// Adds `path` to the fixed table of paths that a signal ending the run removes (a folder
// with the files in it when `folder`). Returns its slot, or -1 when the table is full.
int RemoveOnSignal(const std::string& path, bool folder);

// Takes the path of `slot` out of the table, once it is gone or kept on purpose.
void KeepOnSignal(int slot);

}  // namespace quorvane::detail

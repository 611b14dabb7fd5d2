// What the POSIX and the Windows sides of the text-file layer share: recording a failure,
// taking the bytes of a file as they are read, storing line ends, naming temporary files
// and passing notices on. No platform's types appear here: what works on descriptors is in
// textfile_internal_posix.h, what works on handles in textfile_internal_win.h. Not part of
// the layer's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane/fs.h"
#include "quorvane/textfile.h"

namespace quorvane::detail {

class StoredHash;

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
  explicit TextAccumulator(std::uint64_t limit = TextReadLimit()) : limit_(limit) {}

  // Adds bytes just read. Returns false with fileExc.cause set (utf16, zeroByte with its
  // line, tooLarge with EFBIG) when the text is refused; the caller stops reading then.
  bool Add(std::string_view chunk, FileError& fileExc);

  // True once the byte that ends the input has been read.
  bool ended() const { return ended_; }

  // The bytes of memory the text holds now, its room to grow included.
  std::size_t held() const { return bytes_.capacity(); }

  // Makes room for `size` bytes in one piece, when that is within the limit and the memory;
  // otherwise the room grows as bytes are added.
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

// Reads the open `file`, whose size is `sizeHint` when known (else 0), under the reading
// rules and bounds. Returns true with `text`, or false with fileExc naming `name` (cause
// read with the error number, or a content error). `allBytes`, when given, is fed every
// byte of the file, those after the end of input too, so that it stands for the file as it
// is rather than for its text.
bool ReadOpenFile(fs::Handle file, std::uint64_t sizeHint, const std::string& name,
                  FileError& fileExc, std::string& text, StoredHash* allBytes = nullptr);

// Appends `text` to `buffer` with each LF stored as CR LF.
void AppendWithCrLf(std::string& buffer, std::string_view text);

// The name of a temporary file, short enough to fit beside any file name the system
// allows: ".qv<random>.tmp", the random part `random` as 16 hexadecimal digits.
std::string TemporaryFileName(std::uint64_t random);

// True when `name` (without a folder) is a temporary file's name.
bool IsTemporaryFileName(std::string_view name);

// The name of a temporary folder: "quorvane-<random>", as a temporary file's.
std::string TemporaryFolderName(std::uint64_t random);

// True when `name` (without a folder) is a temporary folder's name.
bool IsTemporaryFolderName(std::string_view name);

// Hands `notice` to the front end's handler, if one is set.
void Notify(const FileNotice& notice);

}  // namespace quorvane::detail

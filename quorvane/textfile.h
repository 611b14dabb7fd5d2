// The text-file layer: the same text rules on every platform, exclusive use of the files
// a command works on, and an error record that names the file and the system's reason.
//
// Reading: CR LF counts as LF, a lone CR stays in its line, a byte 0x1A ends the input, a
// UTF-8 byte-order mark at the very start is skipped; a zero byte or a UTF-16 file is
// refused. Writing: each LF becomes CR LF, and the text goes to a temporary file beside the
// target that replaces the target only when the whole text is safely on disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// Why a file operation failed.
enum class FileErrorCause {
  none,
  open,      // the file could not be opened (osError says why)
  locked,    // another program holds the file
  read,      // a read failed after the file was opened
  zeroByte,  // the text holds a zero byte (line says where)
  utf16,     // the file is UTF-16 text
  tooLarge,  // the file is too large to be a control file
  write,     // a write to the temporary file failed
  flush,     // the text could not be forced to disk
  replace,   // the temporary file could not replace the target
};

// The file error record of one command (`fileExc`): filled by the call that failed.
struct FileError {
  FileErrorCause cause = FileErrorCause::none;
  int osError = -1;      // the system's error number, -1 until one is recorded
  std::string fileName;  // the file as the caller named it
  std::size_t line = 0;  // 1-based line of a content error (zeroByte), else 0
};

// The system's text for an error number, as strerror gives it.
std::string SystemErrorText(int osError);

// Reads the whole of `path` for exclusive use and applies the reading rules. Returns true
// with `text` holding the text (lines end in LF), or false with `fileExc` filled and
// `text` unchanged.
bool ReadTextFile(const std::string& path, FileError& fileExc, std::string& text);

// Applies the reading rules to raw file bytes. Returns true with `text` filled, or false
// with fileExc.cause (zeroByte with line, or utf16) set; fileName is left to the caller.
bool DecodeTextBytes(std::string_view bytes, FileError& fileExc, std::string& text);

// Where text goes: the file writer, or memory in tests. Each "\n" is a line end, stored
// in the sink's own convention. A sink keeps its first failure and ignores what follows.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void WriteString(std::string_view text) = 0;
};

// Text kept in memory exactly as written (LF line ends).
class StringSink final : public TextSink {
 public:
  void WriteString(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Writes a text file so that nothing is ever lost: Open checks and locks the target and
// creates a temporary file beside it; WriteString stores CR LF line ends; Flush forces the
// text to disk, after which the temporary file can be read back; Commit renames the
// temporary file over the target, which keeps its permission bits (its attributes on
// Windows). Until Commit succeeds the target is untouched, and a writer destroyed or
// abandoned before that removes its temporary file.
class TextFileWriter final : public TextSink {
 public:
  TextFileWriter() = default;
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;
  ~TextFileWriter() override;

  // Opens `path` for writing. Fails (cause open or locked, the target's name) when the
  // target is a directory, cannot be written, its folder takes no new file, or another
  // program holds it.
  bool Open(const std::string& path, FileError& fileExc);

  void WriteString(std::string_view text) override;

  // Writes out what is buffered and forces it to disk. Returns false with fileExc filled
  // (cause write or flush) when any write so far or the flush failed.
  bool Flush(FileError& fileExc);

  // The temporary file, for reading back what was written before Commit.
  const std::string& temporaryPath() const { return tempPath_; }

  // Flushes, then replaces the target with the temporary file. Returns false with fileExc
  // filled and the target as it was.
  bool Commit(FileError& fileExc);

  // Drops the temporary file and releases the target unchanged.
  void Abandon();

 private:
  bool Drain();

  std::string path_;
  std::string tempPath_;
#ifdef _WIN32
  void* tempFile_ = nullptr;    // handle of the temporary file while it is open for writing
  void* targetFile_ = nullptr;  // handle that holds the existing target for exclusive use
  unsigned long targetAttributes_ = 0;
#else
  int tempFd_ = -1;
  int targetFd_ = -1;  // held open (and locked) while the target exists
  bool targetExists_ = false;
  unsigned targetMode_ = 0;
#endif
  std::string buffer_;
  FileError failure_;  // first write failure
};

}  // namespace quorvane

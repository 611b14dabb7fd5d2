// A file held for reading for as long as a session lasts (edit holds the encrypted file while
// the operator's editor runs), and a stamp of what was read, so that whoever writes the file
// later can first make sure that nobody changed or replaced it meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "quorvane/textfile.h"

namespace quorvane {

// Which file was read and what it held: its identity (device and inode; volume and file
// index on Windows), its size and time of last write, and a hash of all its bytes.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t written = 0;  // time of the last write, in the platform's own unit
  std::uint64_t hash = 0;
};

// What a path leads to now, against a stamp.
enum class StampMatch {
  same,        // the stamped file, with the same bytes
  changed,     // another file, no file at all, or the same file with other bytes
  unreadable,  // it could not be looked at: fileExc says why
};

// Looks at what `path` leads to now. Takes no lock, so that it may be asked while the
// caller's own writer holds the file for exclusive use. Windows lets nobody else read a file
// that a writer holds: there the bytes are vouched for by the size and the time of the last
// write alone.
StampMatch CompareWithStamp(const std::string& path, const FileStamp& stamp, FileError& fileExc);

// Use of a file shared with other readers, from Take until Release: a writer is refused
// while it lasts, and a file that a writer holds is refused by Take. Neither waits.
class FileHold {
 public:
  FileHold() = default;
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;
  ~FileHold() { Release(); }

  // Opens and holds `path`, reads its text into `text` under the file layer's reading rules
  // and bounds, and stamps what it read. Returns false with fileExc filled (cause locked
  // when a writer holds the file, or a content error such as a zero byte), holding nothing.
  bool Take(const std::string& path, std::string& text, FileError& fileExc);

  // The stamp of the last Take that succeeded.
  const FileStamp& stamp() const { return stamp_; }

  // Gives the file up, so that a writer may take it.
  void Release();

 private:
  std::intptr_t handle_ = -1;
  FileStamp stamp_;
};

}  // namespace quorvane

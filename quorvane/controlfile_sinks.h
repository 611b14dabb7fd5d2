// Where the codec's text goes besides the file writer: a standard stream, and the check
// of a file just written. Both store line ends as CR LF, as the writer does, and work a
// slice at a time, so neither ever holds a whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "quorvane/crlf_buffer.h"
#include "quorvane/stored_hash.h"
#include "quorvane/textfile.h"

namespace quorvane {

// Writes text to a stream with CR LF line ends, in slices. The stream's state tells
// whether every write succeeded once Flush has run.
class CrLfStreamSink final : public TextSink {
 public:
  explicit CrLfStreamSink(std::ostream& out) : out_(out) {}
  void WriteString(std::string_view text) override;
  // Writes what is held back and flushes the stream. Returns false when a write failed.
  bool Flush();

 private:
  bool WriteOut(std::string_view bytes);

  std::ostream& out_;
  CrLfBuffer buffer_{[this](std::string_view bytes) { return WriteOut(bytes); }};
};

// Passes text on to another sink and keeps the hash and the length of the bytes a file
// writer stores for it (CR LF line ends), to be checked against the file when it is read
// back (StoredHashOf).
class StoredHashTee final : public TextSink {
 public:
  explicit StoredHashTee(TextSink& next) : next_(next) {}
  void WriteString(std::string_view text) override;
  // The hash of the stored bytes so far (detail::StoredHash).
  std::uint64_t hash() const { return hash_.Value(); }
  std::uint64_t bytes() const { return hash_.bytes(); }

 private:
  TextSink& next_;
  std::string stored_;  // the current piece of text with CR LF line ends
  detail::StoredHash hash_;
};

// Reads the file `path` a slice at a time for the hash (detail::StoredHash) and the length
// of its bytes. Returns false with `osError` set when it cannot be opened or read.
bool StoredHashOf(const std::string& path, std::uint64_t& hash, std::uint64_t& bytes, int& osError);

// Compares the text written to it, stored as the file writer stores it, with the bytes of
// the file `path`, read back a slice at a time.
class ReadBackSink final : public TextSink {
 public:
  enum class Result {
    same,        // the file holds exactly the text
    differs,     // a byte differs, or the file is longer or shorter
    unreadable,  // the file could not be opened or read (osError says why)
  };

  explicit ReadBackSink(const std::string& path);
  ReadBackSink(const ReadBackSink&) = delete;
  ReadBackSink& operator=(const ReadBackSink&) = delete;
  ~ReadBackSink() override;

  void WriteString(std::string_view text) override;
  // The verdict once all the text has been written; `osError` is set when unreadable.
  Result Finish(int& osError);

 private:
  // Makes at least one unread byte of the file available. Returns false at its end or on
  // a failure (then result_ says so).
  bool Fill();

  std::intptr_t file_ = -1;  // the platform's handle of the open file, or -1
  Result result_ = Result::same;
  int osError_ = 0;
  std::string expected_;           // the current piece of text with CR LF line ends
  std::unique_ptr<char[]> slice_;  // bytes read from the file
  std::size_t sliceUsed_ = 0;
  std::size_t sliceSize_ = 0;
};

}  // namespace quorvane

// Text on its way to a file or a stream: each LF held as CR LF, and handed on a slice of
// 64 KiB or more at a time to a function that writes bytes. The one buffer behind every
// sink that stores text (the file writer, standard output, a C++ stream), so that each of
// them says only how its bytes are written and what a failure is.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane {

class CrLfBuffer {
 public:
  // Writes all of `bytes`, which may be empty. Returns false when the bytes could not all be
  // written; the function keeps why, and ignores what it is given after its first failure.
  using WriteBytes = std::function<bool(std::string_view bytes)>;

  explicit CrLfBuffer(WriteBytes write) : write_(std::move(write)) {}
  // The write function is most often its owner's own, bound to where the owner lives.
  CrLfBuffer(const CrLfBuffer&) = delete;
  CrLfBuffer& operator=(const CrLfBuffer&) = delete;

  // Holds `text` with each LF stored as CR LF; once 64 KiB or more is held, writes it.
  void Append(std::string_view text);

  // Holds `bytes` as they are, for text whose line ends are already what the output takes;
  // once 64 KiB or more is held, writes it.
  void AppendAsIs(std::string_view bytes);

  // Writes what is held, even nothing, so that the write function answers for every write
  // so far. Returns the write function's answer; nothing is held afterwards.
  bool Drain();

  // Drops what is held, unwritten.
  void Clear() { held_.clear(); }

 private:
  WriteBytes write_;
  std::string held_;
};

}  // namespace quorvane

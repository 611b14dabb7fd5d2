// How a reader of the encrypted control file sorts its lines (docs/format.md, "Markers"),
// and how the codec writes lines out. Not part of the codec's interface.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "quorvane/controlfile_codec.h"

namespace quorvane::detail {

// What a line is to a reader.
enum class LineRole {
  clear,     // goes to the output
  version,   // a "Version" line outside a block: dropped
  network,   // a "Network" line outside a block: opens a block
  hex,       // a line inside a block
  checksum,  // the "Checksum" line that closes a block
};

// Sorts the lines of a file one at a time, in file order. A block runs from its "Network"
// line to the first line that begins with "Checksum", or to the end; its lines are never
// taken for markers, and the walk goes on after the checksum line.
class LineSorter {
 public:
  LineRole Sort(std::string_view line) {
    if (inBlock_) {
      inBlock_ = !line.starts_with(kChecksumPrefix);
      return inBlock_ ? LineRole::hex : LineRole::checksum;
    }
    if (line.starts_with(kVersionPrefix)) return LineRole::version;
    if (line != kNetworkMarker) return LineRole::clear;
    ++block_;
    inBlock_ = true;
    return LineRole::network;
  }

  // The "Network" lines met so far: the number of the current block, from 1.
  std::size_t block() const { return block_; }
  // True between a "Network" line and its checksum line.
  bool inBlock() const { return inBlock_; }

 private:
  std::size_t block_ = 0;
  bool inBlock_ = false;
};

// Calls visit(role, line, index, block) for each line in order; `index` counts from 0,
// `block` is LineSorter::block() after the line.
template <class Visit>
void WalkControlLines(const ControlText& lines, Visit&& visit) {
  LineSorter sorter;
  std::size_t index = 0;
  for (std::string_view line : lines) {
    const LineRole role = sorter.Sort(line);
    visit(role, line, index++, sorter.block());
  }
}

// The bytes a hexadecimal line holds: one per pair, and one for an odd last digit.
inline std::size_t HexLineBytes(std::string_view line) { return (line.size() + 1) / 2; }

// Bytes of text handed to a sink at a time: large enough that a sink's cost per call does
// not matter, small enough that its buffer stays small.
inline constexpr std::size_t kWriteBatchBytes = 1 << 16;

// Writes lines to a sink, each followed by "\n". Lines that lie one after another in one
// buffer with an LF between them, as the lines of a ControlText or of a decrypted block
// do, go out as one write; so does a whole file of empty lines. A line must be followed in
// memory by a readable byte: its LF, or the terminating zero of the string that holds it.
class LineWriter {
 public:
  explicit LineWriter(TextSink& out) : out_(out) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter() { Flush(); }

  void Line(std::string_view line) {
    const char* end = begin_ + size_;
    if (begin_ != nullptr && line.data() == end + 1 && *end == '\n' &&
        size_ + 1 + line.size() <= kWriteBatchBytes) {
      size_ += 1 + line.size();
      return;
    }
    Flush();
    if (line.size() >= kWriteBatchBytes) {
      out_.WriteString(line);
      out_.WriteString("\n");
      return;
    }
    begin_ = line.data();
    size_ = line.size();
  }

  // Writes what is pending.
  void Flush() {
    if (begin_ == nullptr) return;
    // The LF after the pending lines is part of the buffer when the lines came from one.
    const char* end = begin_ + size_;
    if (*end == '\n') {
      out_.WriteString(std::string_view(begin_, size_ + 1));
    } else {
      out_.WriteString(std::string_view(begin_, size_));
      out_.WriteString("\n");
    }
    begin_ = nullptr;
    size_ = 0;
  }

 private:
  TextSink& out_;
  const char* begin_ = nullptr;  // the pending lines, joined by their LFs, or none
  std::size_t size_ = 0;
};

}  // namespace quorvane::detail

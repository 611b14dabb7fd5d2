// A control file held compactly: its whole text in one buffer, read by the text rules, and
// its lines walked as views into that buffer. A large file then costs its own size and no
// more; a heap string per line would cost several times that for short lines.
//
// The codec works on this form (quorvane/controlfile_codec.h).
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "quorvane/lf_scan.h"

namespace quorvane {

// The text of a control file: lines that end in LF, and a last line that may have none.
class ControlText {
 public:
  // Walks the lines front to back, finding each line end as it goes.
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    iterator() = default;
    iterator(const char* pos, const char* end) : pos_(pos), end_(end) { FindLineEnd(); }

    // The current line, without its LF.
    std::string_view operator*() const { return {pos_, static_cast<std::size_t>(lineEnd_ - pos_)}; }
    iterator& operator++() {
      pos_ = lineEnd_ == end_ ? end_ : lineEnd_ + 1;
      FindLineEnd();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return pos_ == other.pos_; }

   private:
    void FindLineEnd() {
      // An empty line is told at a glance: files of many of them need no call for each.
      if (pos_ == end_ || *pos_ == '\n') {
        lineEnd_ = pos_;
        return;
      }
      lineEnd_ = detail::FindLf(pos_, end_);
    }

    const char* pos_ = nullptr;
    const char* end_ = nullptr;
    const char* lineEnd_ = nullptr;
  };
  using const_iterator = iterator;

  ControlText() = default;
  // Takes text that already follows the reading rules (see quorvane/textfile.h).
  explicit ControlText(std::string text) : text_(std::move(text)) {}

  iterator begin() const { return {text_.data(), text_.data() + text_.size()}; }
  iterator end() const {
    const char* end = text_.data() + text_.size();
    return {end, end};
  }
  bool empty() const { return text_.empty(); }
  // The whole text, LF line ends included.
  std::string_view text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace quorvane

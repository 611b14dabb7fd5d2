// Where text goes: the file writer, or memory in tests and in a program that wants the
// encrypted control file as a string. The codec's encoder (controlfile_subs.h) writes to
// it, so it is installed with the codec.
//
// Stable: the interface below.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Each "\n" is a line end, stored in the sink's own convention. A sink keeps its first failure and
// ignores what follows.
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

}  // namespace quorvane

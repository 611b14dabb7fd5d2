// What main needs on Windows to keep text UTF-8 inside: the command line taken from the
// system in UTF-16 and made UTF-8 once, and standard error written so that a console shows
// UTF-8 messages as they are.
#pragma once

#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace qvcli {

// The process's arguments (GetCommandLineW, split as the C runtime splits them) in UTF-8,
// for as long as the object lives.
class Utf8Arguments {
 public:
  Utf8Arguments();
  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  // Null-terminated, as main's argv is.
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<char*> pointers_;
};

// While it lives, std::cerr writes through the file layer's standard output sink on
// descriptor 2: to a console as UTF-16 text, elsewhere as the UTF-8 bytes.
class Utf8StandardError {
 public:
  Utf8StandardError();
  ~Utf8StandardError();
  Utf8StandardError(const Utf8StandardError&) = delete;
  Utf8StandardError& operator=(const Utf8StandardError&) = delete;

 private:
  std::unique_ptr<std::streambuf> buffer_;
  std::streambuf* previous_;
};

}  // namespace qvcli

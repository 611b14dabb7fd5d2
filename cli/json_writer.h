// A small JSON writer for the reports of the command line: arrays, objects, strings,
// numbers, booleans, with commas and string escaping done right.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

namespace qvcli {

class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}

  void BeginArray();
  void EndArray();
  void BeginObject();
  void EndObject();
  // The name of the next member of the open object.
  void Key(std::string_view name);
  // Any bytes: valid UTF-8 is kept, control characters, quotes and backslashes are escaped,
  // and each byte that is not part of valid UTF-8 is written as the escape of the lone
  // surrogate U+DC00 + byte, so that a reader can give back the very bytes (as Python's
  // "surrogateescape" does).
  void String(std::string_view text);
  void Number(std::uint64_t value);
  void Bool(bool value);
  void Null();

 private:
  void BeforeValue();

  std::ostream& out_;
  std::vector<bool> first_;  // per open array or object: nothing written in it yet
  bool afterKey_ = false;
};

}  // namespace qvcli

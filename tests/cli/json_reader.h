// A small JSON reader for the tests of the tool's --json reports: enough of RFC 8259 to
// parse what a script would parse, strictly, so that a malformed report fails the test.
// \uDC80..\uDCFF stand for the raw bytes 0x80..0xFF, as the tool writes bytes that are not
// UTF-8; other escapes become UTF-8.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

struct Json {
  enum class Type { null, boolean, number, string, array, object };
  Type type = Type::null;
  bool boolean = false;
  std::uint64_t number = 0;  // the reports hold counts only
  std::string string;
  std::vector<Json> items;
  std::map<std::string, Json> members;
  std::vector<std::string> keys;  // the members' names in the order written

  // The member `name` of an object; throws when there is none.
  const Json& operator[](const std::string& name) const {
    const auto found = members.find(name);
    if (type != Type::object || found == members.end()) {
      throw std::runtime_error("no member \"" + name + "\"");
    }
    return found->second;
  }
  bool has(const std::string& name) const { return members.contains(name); }
};

// Parses one JSON document followed by nothing but white space. Throws std::runtime_error
// on anything else.
Json ParseJson(std::string_view text);

}  // namespace qvtest

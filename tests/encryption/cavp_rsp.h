// A reader for the response files of the NIST AES validation suite (.rsp): header lines
// starting with '#', sections [ENCRYPT] and [DECRYPT], and records of "NAME = value"
// lines that each begin with COUNT.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace cavp {

struct Record {
  bool encrypt = true;  // from the section the record stands in
  int count = -1;
  std::string key;
  std::string iv;  // empty for ECB
  std::string plaintext;
  std::string ciphertext;
};

// Records in file order. Returns nothing for a line that is neither a header, a section, a
// blank line nor a known field, or for a field before the first COUNT.
std::optional<std::vector<Record>> ParseRsp(std::istream& in);

// ParseRsp of a file; nothing when it cannot be opened.
std::optional<std::vector<Record>> ReadRspFile(const std::string& path);

}  // namespace cavp

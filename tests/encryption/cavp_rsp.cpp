// Reader of the validation suite's response files; see cavp_rsp.h.
#include "cavp_rsp.h"

#include <charconv>
#include <fstream>

namespace cavp {
namespace {

// Carriage returns count as blanks, so files with CRLF line ends parse like any other. Text made
// only of blanks becomes empty.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::vector<Record>> ParseRsp(std::istream& in) {
  std::vector<Record> records;
  // The section applies to every record that follows until another header changes it; records
  // before any header count as encryption.
  bool encrypt = true;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line == "[ENCRYPT]" || line == "[DECRYPT]") {
      encrypt = line == "[ENCRYPT]";
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) return std::nullopt;
    const std::string name = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    if (name == "COUNT") {
      int count = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
      // The whole value must be a number: "12x" stops early and an empty value reports an error,
      // and both reject the input.
      if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
      Record record;
      record.encrypt = encrypt;
      record.count = count;
      records.push_back(record);
      continue;
    }
    if (records.empty()) return std::nullopt;
    // Taken anew for each line, because a push_back for a later COUNT may move the records. A
    // repeated field overwrites the earlier value.
    Record& record = records.back();
    if (name == "KEY") {
      record.key = value;
    } else if (name == "IV") {
      record.iv = value;
    } else if (name == "PLAINTEXT") {
      record.plaintext = value;
    } else if (name == "CIPHERTEXT") {
      record.ciphertext = value;
    } else {
      return std::nullopt;
    }
  }
  return records;
}

std::optional<std::vector<Record>> ReadRspFile(const std::string& path) {
  // Binary mode leaves line ends as they are in the file on every platform; Trim removes the
  // carriage returns.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return ParseRsp(in);
}

}  // namespace cavp

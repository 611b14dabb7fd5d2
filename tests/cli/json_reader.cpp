/*
 * Parses one JSON text by recursive descent into a tree of Json values. A Reader serves a single
 * parse: its offset only moves forward while Value picks a branch from the next character, and
 * Object and Array call back into Value for what they hold. Each step must leave the offset just
 * past what it consumed, because the next one starts there. The first breach of the grammar
 * throws, so a caller gets a whole tree or none.
 */
#include "json_reader.h"

#include <cstdlib>

namespace qvtest {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Json Document() {
    Json value = Value();
    Space();
    // White space may follow the value, but "{} x" fails here at byte 3.
    if (at_ != text_.size()) Fail("text after the document");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(what + " at byte " + std::to_string(at_));
  }
  void Space() {
    while (at_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
  }
  // White space is skipped even when the character is not there, so a failing Expect reports the
  // offset of the token that stood in its place.
  bool Take(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected '") + c + "'");
  }
  // Skips no white space, which the surrogate pair in String relies on. Near the end substr gives
  // a shorter piece, which compares unequal.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  Json Value() {
    Space();
    if (at_ == text_.size()) Fail("missing value");
    Json value;
    const char c = text_[at_];
    if (c == '{') return Object();
    if (c == '[') return Array();
    if (c == '"') {
      value.type = Json::Type::string;
      value.string = String();
    } else if (Word("true")) {
      value.type = Json::Type::boolean;
      value.boolean = true;
    } else if (Word("false")) {
      value.type = Json::Type::boolean;
    } else if (Word("null")) {
      value.type = Json::Type::null;
    } else if (c >= '0' && c <= '9') {
      value.type = Json::Type::number;
      // A lone 0 passes, while 07 is refused.
      if (c == '0' && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9') {
        Fail("a number with a leading zero");
      }
      // Only digits are taken: in 1.5 the reading stops at the point, which the caller then
      // rejects. A minus sign never gets here and ends as "not a value".
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
        value.number = value.number * 10 + static_cast<std::uint64_t>(text_[at_++] - '0');
      }
    } else {
      Fail("not a value");
    }
    return value;
  }

  Json Object() {
    Json value;
    value.type = Json::Type::object;
    Expect('{');
    if (Take('}')) return value;
    do {
      Space();
      // Checked after each comma too, so {"a":1,} fails.
      if (at_ == text_.size() || text_[at_] != '"') Fail("expected a name");
      std::string name = String();
      Expect(':');
      if (value.members.contains(name)) Fail("member \"" + name + "\" twice");
      // The name is copied into keys before the next line moves it away; the map sorts by name, so
      // only keys holds the written order.
      value.keys.push_back(name);
      value.members.emplace(std::move(name), Value());
    } while (Take(','));
    Expect('}');
    return value;
  }

  Json Array() {
    Json value;
    value.type = Json::Type::array;
    Expect('[');
    if (Take(']')) return value;
    do {
      value.items.push_back(Value());
    } while (Take(','));
    Expect(']');
    return value;
  }

  unsigned Hex4() {
    if (at_ + 4 > text_.size()) Fail("a cut \\u escape");
    const std::string digits(text_.substr(at_, 4));
    char* end = nullptr;
    const unsigned long code = std::strtoul(digits.c_str(), &end, 16);
    // strtoul stops at the first character that is no hex digit, so for 12G4 the end falls short
    // of four.
    if (end != digits.c_str() + 4) Fail("a bad \\u escape");
    at_ += 4;
    return static_cast<unsigned>(code);
  }

  // Puts six bits in each trailing byte and the rest in the lead byte: 0xE9 gives 0xC3 0xA9.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  std::string String() {
    ++at_;  // the opening quote
    std::string out;
    for (;;) {
      if (at_ == text_.size()) Fail("a string without its end");
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return out;
      if (c < 0x20) Fail("a control character in a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (at_ == text_.size()) Fail("a cut escape");
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          unsigned code = Hex4();
          if (code >= 0xDC80 && code <= 0xDCFF) {
            out.push_back(static_cast<char>(code - 0xDC00));  // a raw byte
          } else if (code >= 0xD800 && code <= 0xDBFF) {
            if (!Word("\\u")) Fail("a lone high surrogate");
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("a bad surrogate pair");
            AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
          } else {
            AppendUtf8(out, code);
          }
          break;
        }
        default:
          Fail("an unknown escape");
      }
    }
  }

  // A view, not a copy: the caller's text must outlive the Reader. The Json returned owns its
  // strings.
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

Json ParseJson(std::string_view text) { return Reader(text).Document(); }

}  // namespace qvtest

/*
 * Writes JSON piece by piece to out_ and places the commas itself, so that callers only give keys
 * and values in order. first_ holds one flag for each open array or object, true until something
 * is written in it, and afterKey_ says that a key awaits its value. BeforeValue reads both ahead
 * of each value. Begin and End calls must pair up, and in an object a Key goes before each value.
 */
#include "cli/json_writer.h"

#include <cstdio>

namespace qvcli {

namespace {

// The length of the valid UTF-8 sequence that starts `text`, or 0 when it does not start
// one (overlong forms, surrogates and code points past U+10FFFF are not valid).
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // Narrowing this range rejects E0 80 80 as overlong (80 is below A0) and ED A0 80 as a surrogate
  // (A0 is above 9F).
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so that a sequence cut short is never read past its end.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void Escape(std::ostream& out, unsigned code) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04X", code);
  out << text;
}

}  // namespace

// In [1,2] the flag is true at 1, so no comma is written, and false at 2, so one is.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ << ',';
    first_.back() = false;
  }
}

void JsonWriter::BeginArray() {
  // This comes before the push, because the comma belongs to the enclosing level.
  BeforeValue();
  out_ << '[';
  first_.push_back(true);
}

void JsonWriter::EndArray() {
  first_.pop_back();
  out_ << ']';
}

void JsonWriter::BeginObject() {
  BeforeValue();
  out_ << '{';
  first_.push_back(true);
}

void JsonWriter::EndObject() {
  first_.pop_back();
  out_ << '}';
}

void JsonWriter::Key(std::string_view name) {
  String(name);
  out_ << ':';
  // Set only after String, whose own BeforeValue call would clear it.
  afterKey_ = true;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  out_ << '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8Length(text.substr(i));
    if (length == 0) {
      Escape(out_, 0xDC00 + c);
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out_ << '\\' << static_cast<char>(c);
    } else if (c == '\n') {
      out_ << "\\n";
    } else if (c == '\r') {
      out_ << "\\r";
    } else if (c == '\t') {
      out_ << "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      Escape(out_, c);
    } else {
      out_.write(text.data() + i, static_cast<std::streamsize>(length));
    }
    i += length;
  }
  out_ << '"';
}

void JsonWriter::Number(std::uint64_t value) {
  BeforeValue();
  out_ << value;
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ << (value ? "true" : "false");
}

void JsonWriter::Null() {
  BeforeValue();
  out_ << "null";
}

}  // namespace qvcli

// Reading a control file and making the key from its first non-empty line. The text
// rules (CR LF, 0x1A, byte-order mark, refused files) belong to the text-file layer; this
// file only takes the text and derives the key words.
#include <cstdio>
#include <utility>

#include "quorvane/controlfile_codec.h"
#include "quorvane/textfile_internal.h"

namespace quorvane {
bool ReadControlFile(const std::string& path, FileError& fileExc, ControlText& textIn,
                     std::string& initialComment, KeyWords& encrypt) {
  std::string text;
  if (!ReadTextFile(path, fileExc, text)) return false;
  TakeControlText(std::move(text), textIn, initialComment, encrypt);
  return true;
}

void TakeControlText(std::string text, ControlText& textIn, std::string& initialComment,
                     KeyWords& encrypt) {
  textIn = ControlText(std::move(text));
  initialComment.clear();
  for (std::string_view line : textIn) {
    if (line.empty()) continue;
    initialComment = line;
    MakeKeyWords(initialComment, encrypt);
    break;
  }
}

bool TakeControlBytes(std::string bytes, FileError& fileExc, ControlText& textIn,
                      std::string& initialComment, KeyWords& encrypt) {
  if (!ApplyReadingRules(bytes, fileExc)) return false;
  TakeControlText(std::move(bytes), textIn, initialComment, encrypt);
  return true;
}

bool IsCommentLine(std::string_view initialComment) {
  return initialComment.starts_with(kCommentPrefix);
}

void MakeKeyWords(std::string_view line, KeyWords& encrypt) {
  // An empty line cannot be repeated up to 32 bytes; the reader never passes one. Byte k
  // of the repeated line is byte k modulo the length of the line itself.
  if (line.empty()) return;
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint32_t word = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const auto byte = static_cast<unsigned char>(line[(4 * i + j) % line.size()]);
      word |= static_cast<std::uint32_t>(byte) << (8 * j);
    }
    encrypt.word[i] = word;
  }
}

void FormatKeyText(const KeyWords& encrypt, char key[kKeyTextSize]) {
  const std::uint32_t* w = encrypt.word;
  std::snprintf(key, kKeyTextSize, "%08x%08x%08x%08x%08x%08x%08x%08x", unsigned{w[0]},
                unsigned{w[1]}, unsigned{w[2]}, unsigned{w[3]}, unsigned{w[4]}, unsigned{w[5]},
                unsigned{w[6]}, unsigned{w[7]});
}

}  // namespace quorvane

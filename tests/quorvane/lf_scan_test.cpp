// Line ends found and stored a word at a time, against a byte-by-byte reference: an LF at
// every offset of a word and beyond the words looked at before memchr, line ends in a row,
// a CR at either end of a piece, bytes one bit away from an LF, text appended to text.
#include "quorvane/lf_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quorvane/textfile_internal.h"

namespace quorvane::detail {
namespace {

std::string ReferenceCrLf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Texts of every length up to a few words: no LF, an LF at each offset, two LFs at each
// pair of offsets; filled with bytes that differ from an LF by one bit (0x0B, 0x8A), CR.
std::vector<std::string> EdgeTexts() {
  std::vector<std::string> texts = {"",     "\n",  "\n\n\n\n\n\n\n\n\n", "\r",
                                    "\r\n", "a\r", "\r\r\n\n\r",         std::string(300, '\n')};
  for (const char fill : {'x', '\x0B', '\x8A', '\r', '\x00', '\xFF'}) {
    for (std::size_t size = 1; size <= 26; ++size) {
      texts.emplace_back(size, fill);
      for (std::size_t at = 0; at < size; ++at) {
        std::string one(size, fill);
        one[at] = '\n';
        texts.push_back(one);
        for (std::size_t second = at + 1; second < size; second += 3) {
          std::string two = one;
          two[second] = '\n';
          texts.push_back(two);
        }
      }
    }
  }
  return texts;
}

TEST(LfScanTest, AppendWithCrLfMatchesTheReference) {
  for (const std::string& text : EdgeTexts()) {
    for (const std::string_view before : {"", "kept\n"}) {
      std::string buffer(before);
      AppendWithCrLf(buffer, text);
      ASSERT_EQ(buffer, std::string(before) + ReferenceCrLf(text))
          << testing::PrintToString(text) << " after " << testing::PrintToString(before);
    }
  }
}

TEST(LfScanTest, AppendWithCrLfOfPiecesIsThatOfTheWhole) {
  // A CR ends one piece and its LF starts the next; the CR stays a byte of its own.
  std::string text;
  for (int i = 0; i < 500; ++i) text += std::string(i % 90, 'h') + (i % 5 ? "\n" : "\r");
  for (const std::size_t piece : {1, 7, 8, 9, 81, 4096}) {
    std::string buffer;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      AppendWithCrLf(buffer, std::string_view(text).substr(at, piece));
    }
    ASSERT_EQ(buffer, ReferenceCrLf(text)) << "pieces of " << piece;
  }
}

TEST(LfScanTest, FindLfFindsTheFirstLineEnd) {
  // Past the words looked at one by one, memchr takes over.
  for (const std::size_t size : {0, 1, 7, 8, 9, 127, 128, 129, 300}) {
    const std::string none(size, '\x8A');
    EXPECT_EQ(FindLf(none.data(), none.data() + size), none.data() + size) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string text = none + "\n";
      text[at] = '\n';
      ASSERT_EQ(FindLf(text.data(), text.data() + size) - text.data(),
                static_cast<std::ptrdiff_t>(at))
          << "LF at " << at << " of " << size;
    }
  }
}

}  // namespace
}  // namespace quorvane::detail

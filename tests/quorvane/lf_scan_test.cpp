// Line ends found and stored a word at a time, against a byte-by-byte reference: an LF at
// every offset of a word and beyond the words looked at before memchr, line ends in a row,
// a CR at either end of a piece, bytes one bit away from an LF, text appended to text; and
// the buffer that every text sink stores its CR LF text in.
#include "quorvane/lf_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quorvane/crlf_buffer.h"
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

// What a CR LF buffer hands its write function: every slice but the one a Drain writes is
// 64 KiB or more, and no more than one piece of text is ever held beyond that; the slices
// together are the whole text with CR LF line ends, wherever the pieces end.
TEST(CrLfBufferTest, HandsOnTheWholeTextInSlicesOfAtLeast64KiB) {
  std::string text;
  for (int i = 0; text.size() < 300'000; ++i) text += std::string(i % 97, 'h') + "\n";
  const std::size_t slice = std::size_t{1} << 16;
  for (const std::size_t piece : {1, 81, 4096, 65'535, 65'536, 200'000}) {
    std::vector<std::string> written;
    CrLfBuffer buffer([&](std::string_view bytes) {
      written.emplace_back(bytes);
      return true;
    });
    for (std::size_t at = 0; at < text.size(); at += piece) {
      buffer.Append(std::string_view(text).substr(at, piece));
    }
    const std::size_t beforeDrain = written.size();
    ASSERT_TRUE(buffer.Drain());
    std::string joined;
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (i < beforeDrain) {
        EXPECT_GE(written[i].size(), slice) << "pieces of " << piece << ", slice " << i;
        EXPECT_LT(written[i].size(), slice + 2 * piece) << "pieces of " << piece;
      }
      joined += written[i];
    }
    EXPECT_EQ(joined, ReferenceCrLf(text)) << "pieces of " << piece;
    EXPECT_EQ(written.size(), beforeDrain + 1) << "pieces of " << piece;
  }
}

// A Drain hands on even nothing, so that a stream that takes no bytes at all is found out,
// and gives back what the write function said; cleared text is never written, and text
// held as it is keeps its LF.
TEST(CrLfBufferTest, DrainAsksTheWriteFunctionEvenWithNothingHeld) {
  for (const bool accepted : {true, false}) {
    std::vector<std::string> written;
    CrLfBuffer buffer([&](std::string_view bytes) {
      written.emplace_back(bytes);
      return accepted;
    });
    buffer.Append("dropped\n");
    buffer.Clear();
    EXPECT_EQ(buffer.Drain(), accepted);
    buffer.Append("a\nb");
    buffer.AppendAsIs("c\n");  // line ends already as the output takes them
    EXPECT_EQ(buffer.Drain(), accepted);
    EXPECT_EQ(written, (std::vector<std::string>{"", "a\r\nbc\n"})) << accepted;
  }
}

}  // namespace
}  // namespace quorvane::detail

// Reading a control file into lines, choosing its first line and making the key from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "quorvane/controlfile_codec.h"
#include "quorvane/controlfile_subs.h"
#include "temp_dir.h"

namespace quorvane {
namespace {

// Key words no reader would make, to show which outputs a call left alone.
KeyWords Sentinel() {
  KeyWords words;
  for (std::uint32_t& w : words.word) w = 0xDEADBEEF;
  return words;
}

bool SameWords(const KeyWords& a, const KeyWords& b) {
  return std::equal(std::begin(a.word), std::end(a.word), std::begin(b.word));
}

LineList LinesOf(const ControlText& text) {
  LineList lines;
  for (std::string_view line : text) lines.emplace_back(line);
  return lines;
}

struct SplitCase {
  const char* name;
  std::string text;  // as the text-file layer hands it over
  LineList lines;
  std::string initialComment;
};

class TakeControlTextTest : public testing::TestWithParam<SplitCase> {};

TEST_P(TakeControlTextTest, KeepsEveryLineAndPicksTheFirstNonEmptyOne) {
  ControlText text(std::string("left over from before"));
  std::string initialComment = "left over";
  KeyWords encrypt = Sentinel();
  TakeControlText(GetParam().text, text, initialComment, encrypt);
  EXPECT_EQ(LinesOf(text), GetParam().lines);
  EXPECT_EQ(initialComment, GetParam().initialComment);
  KeyWords expected = Sentinel();
  if (!initialComment.empty()) MakeKeyWords(initialComment, expected);
  EXPECT_TRUE(SameWords(encrypt, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TakeControlTextTest,
    testing::Values(
        SplitCase{"Empty", "", {}, ""}, SplitCase{"OneEmptyLine", "\n", {""}, ""},
        SplitCase{"LastLineWithoutLineEnd", "//a\nb", {"//a", "b"}, "//a"},
        SplitCase{"FinalLineEndAddsNoLine", "//a\nb\n", {"//a", "b"}, "//a"},
        SplitCase{"LeadingEmptyLinesKeptButSkipped", "\n\n//c\n", {"", "", "//c"}, "//c"},
        SplitCase{"BlanksAreContent", "\n  \n//c\n", {"", "  ", "//c"}, "  "},
        SplitCase{"InnerEmptyLinesKept", "//a\n\n\nb\n", {"//a", "", "", "b"}, "//a"},
        SplitCase{"LoneCrStaysInItsLine", "//a\rb\n", {"//a\rb"}, "//a\rb"},
        SplitCase{"OnlyTheFirstLineCounts", "// one\n// two\n", {"// one", "// two"}, "// one"}),
    [](const auto& info) { return info.param.name; });

class ReadControlFileTest : public testing::Test {
 protected:
  // Writes `bytes` to a file and reads it back as a control file, as one buffer and as the
  // Quorvane program's line list; both, and the bytes taken from a stream, must agree.
  bool Read(std::string_view bytes) {
    const std::string path = dir_.file("control.txt");
    qvtest::WriteBytes(path, bytes);
    ControlText text;
    std::string comment = initialComment_;
    KeyWords key = encrypt_;
    const bool compact = ReadControlFile(path, error_, text, comment, key);
    ControlText taken;
    FileError takenError;
    EXPECT_EQ(TakeControlBytes(std::string(bytes), takenError, taken, comment, key), compact);
    EXPECT_EQ(takenError.cause, error_.cause);
    const bool read = ReadControlFile(path, error_, lines_, initialComment_, encrypt_);
    EXPECT_EQ(compact, read);
    if (read) {
      EXPECT_EQ(LinesOf(text), lines_);
      EXPECT_EQ(LinesOf(taken), lines_);
      EXPECT_EQ(comment, initialComment_);
      EXPECT_TRUE(SameWords(key, encrypt_));
    }
    return read;
  }

  qvtest::TempDir dir_;
  FileError error_;
  LineList lines_ = {"untouched"};
  std::string initialComment_ = "untouched";
  KeyWords encrypt_ = Sentinel();
};

TEST_F(ReadControlFileTest, CrLfAndLfGiveTheSameLines) {
  ASSERT_TRUE(Read("// Station\r\n\r\nNetworkEntry 1\r\nlast"));
  const LineList crlf = lines_;
  const KeyWords crlfWords = encrypt_;
  ASSERT_TRUE(Read("// Station\n\nNetworkEntry 1\nlast"));
  EXPECT_EQ(lines_, crlf);
  EXPECT_EQ(lines_, (LineList{"// Station", "", "NetworkEntry 1", "last"}));
  EXPECT_TRUE(SameWords(encrypt_, crlfWords));
}

TEST_F(ReadControlFileTest, LineEndsAtEveryDistanceGiveTheirLines) {
  // Runs of every length up to well past the reader's short-run limit, ended by CR LF, by
  // a lone CR, by LF or by CR CR LF, so that each way of finding the next CR meets each
  // kind of end.
  std::string bytes = "// Station\r\n";
  for (std::size_t length = 0; length < 40; ++length) {
    for (const char* end : {"\r\n", "\r", "\n", "\r\r\n"}) {
      bytes += std::string(length, static_cast<char>('a' + length % 26)) + end;
    }
  }
  ASSERT_TRUE(Read(bytes));
  // The reference: each CR LF becomes LF, nothing else changes, and LF ends a line.
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  LineList reference;
  for (std::size_t start = 0, lf; start < text.size(); start = lf + 1) {
    lf = text.find('\n', start);
    reference.push_back(text.substr(start, lf - start));
  }
  EXPECT_EQ(lines_, reference);
  EXPECT_EQ(lines_.size(), 1 + 40 * 3u);
}

TEST_F(ReadControlFileTest, EndOfInputByteDropsWhatFollows) {
  ASSERT_TRUE(Read("// Station\r\nkept\x1Alost\r\nlost too\r\n"));
  EXPECT_EQ(lines_, (LineList{"// Station", "kept"}));
}

TEST_F(ReadControlFileTest, EmptyFileGivesNoLinesAndFailsTheCommentRule) {
  ASSERT_TRUE(Read(""));
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(initialComment_, "");
  EXPECT_TRUE(SameWords(encrypt_, Sentinel()));
  EXPECT_FALSE(IsCommentLine(initialComment_));
}

TEST_F(ReadControlFileTest, FileThatCannotBeOpenedLeavesTheOutputsAlone) {
  const std::string path = dir_.file("missing.txt");
  EXPECT_FALSE(ReadControlFile(path, error_, lines_, initialComment_, encrypt_));
  EXPECT_EQ(error_.cause, FileErrorCause::open);
  EXPECT_EQ(error_.fileName, path);
  EXPECT_NE(error_.osError, -1);
  EXPECT_EQ(lines_, LineList{"untouched"});
  EXPECT_EQ(initialComment_, "untouched");
  EXPECT_TRUE(SameWords(encrypt_, Sentinel()));
}

TEST_F(ReadControlFileTest, RefusedFileLeavesTheOutputsAlone) {
  EXPECT_FALSE(Read(std::string_view("// Station\r\nbad\0byte\r\n", 22)));
  EXPECT_EQ(error_.cause, FileErrorCause::zeroByte);
  EXPECT_EQ(lines_, LineList{"untouched"});
  EXPECT_EQ(initialComment_, "untouched");
  EXPECT_TRUE(SameWords(encrypt_, Sentinel()));
}

TEST(IsCommentLine, NeedsTwoSlashesAtTheVeryStart) {
  EXPECT_TRUE(IsCommentLine("//"));
  EXPECT_TRUE(IsCommentLine("// Station A, J. Smith, 3/29/13"));
  EXPECT_TRUE(IsCommentLine("///"));
  EXPECT_FALSE(IsCommentLine(" //"));
  EXPECT_FALSE(IsCommentLine("/"));
  EXPECT_FALSE(IsCommentLine(""));
  EXPECT_FALSE(IsCommentLine("/ /"));
  EXPECT_FALSE(IsCommentLine("  "));
}

TEST(MakeKeyWords, WorkedExample) {
  // "// Station A" is 12 bytes; three copies give 36, of which the first 32 count:
  // "// S" "tati" "on A" "// S" "tati" "on A" "// S" "tati", each group read with its
  // first byte least significant.
  KeyWords words;
  MakeKeyWords("// Station A", words);
  const std::uint32_t expected[8] = {0x53202F2F, 0x69746174, 0x41206E6F, 0x53202F2F,
                                     0x69746174, 0x41206E6F, 0x53202F2F, 0x69746174};
  EXPECT_TRUE(std::equal(std::begin(words.word), std::end(words.word), expected));

  char key[kKeyTextSize];
  std::fill(std::begin(key), std::end(key), 'X');
  FormatKeyText(words, key);
  EXPECT_STREQ(key, "53202f2f6974617441206e6f53202f2f6974617441206e6f53202f2f69746174");
}

TEST(MakeKeyWords, TwoSlashesAreRepeatedSixteenTimes) {
  KeyWords words = Sentinel();
  MakeKeyWords("//", words);
  for (std::uint32_t w : words.word) EXPECT_EQ(w, 0x2F2F2F2Fu);
}

TEST(MakeKeyWords, BytesAreUnsigned) {
  KeyWords words;
  MakeKeyWords("\xFF\x80", words);
  for (std::uint32_t w : words.word) EXPECT_EQ(w, 0x80FF80FFu);
  char key[kKeyTextSize];
  FormatKeyText(words, key);
  EXPECT_STREQ(key, "80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff");
}

TEST(MakeKeyWords, OnlyTheFirst32BytesOfTheRepeatedLineCount) {
  KeyWords shortLine;
  KeyWords longLine;
  MakeKeyWords("//abc", shortLine);  // "//abc" six times and "//"
  MakeKeyWords("//abc//abc//abc//abc//abc//abc//anything after", longLine);
  EXPECT_TRUE(SameWords(shortLine, longLine));

  KeyWords differentAt31;
  MakeKeyWords("//abc//abc//abc//abc//abc//abc/X", differentAt31);
  EXPECT_FALSE(SameWords(shortLine, differentAt31));
}

}  // namespace
}  // namespace quorvane

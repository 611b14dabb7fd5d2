// The encoder's output, line by line: clear lines, version line, "Network", hexadecimal
// lines with the empty-line rule, checksum line; which lines go into the block; the
// refusal of a block that is too large; and the golden files made with other tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "build_path.h"
#include "codec_test_support.h"
#include "quorvane/controlfile_internal.h"

// Where the build put what this test runs and reads.
const std::string kTestDataDir = qvtest::BuildPath(QV_TEST_DATA_DIR);

namespace quorvane {
namespace {

using test::BlockBytes;
using test::Crc;
using test::EncodeLines;
using test::KeyOf;

constexpr const char* kComment = "// Station A, J. Smith, 3/29/13";
constexpr const char* kVersionLine = "Version v0.04  3/29/13";

// A network-entry line of exactly `length` bytes.
std::string EntryOfLength(std::size_t length) {
  std::string entry = "NetworkEntry";
  entry.resize(length, 'x');
  return entry;
}

struct BlockCase {
  const char* name;
  std::vector<std::size_t> entryLengths;
  std::vector<std::size_t> hexLineLengths;  // between "Network" and the checksum line
};

class HexLayoutTest : public testing::TestWithParam<BlockCase> {};

TEST_P(HexLayoutTest, WritesFortyBytesToALineAndAnEmptyLineAfterAFullOne) {
  LineList plain = {kComment, "Mode 1"};
  for (std::size_t length : GetParam().entryLengths) plain.push_back(EntryOfLength(length));
  const LineList lines = EncodeLines(plain);
  // The compact form writes the same text, also after a last line without a line end.
  for (const std::string& text : {test::JoinLines(plain), test::JoinLines(plain) + "x"}) {
    StringSink compact;
    EXPECT_EQ(WriteEncryptedControlFile(ControlText(text), KeyOf(kComment), compact),
              EncodeStatus::ok);
    LineList expected = plain;
    if (text.back() == 'x') expected.push_back("x");
    StringSink fromList;
    WriteEncryptedControlFile(expected, KeyOf(kComment), fromList);
    EXPECT_EQ(compact.text(), fromList.text());
  }

  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], kComment);
  EXPECT_EQ(lines[1], "Mode 1");
  EXPECT_EQ(lines[2], kVersionLine);
  EXPECT_EQ(lines[3], "Network");
  const std::vector<std::string> hex(lines.begin() + 4, lines.end() - 1);
  std::vector<std::size_t> lengths;
  for (const std::string& line : hex) {
    lengths.push_back(line.size());
    EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF"), std::string::npos) << line;
  }
  EXPECT_EQ(lengths, GetParam().hexLineLengths);
  // The checksum is the CRC-32 of the cipher bytes, not of their hexadecimal text.
  EXPECT_EQ(lines.back(), test::ChecksumLine(Crc(BlockBytes(lines))));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, HexLayoutTest,
    testing::Values(BlockCase{"NoEntries", {}, {0}}, BlockCase{"SixteenBytes", {15}, {32}},
                    BlockCase{"ShortEntryPadded", {12}, {32}},
                    BlockCase{"SeventeenBytesTwoBlocks", {16}, {64}},
                    BlockCase{"FortyEightBytes", {47}, {80, 16}},
                    BlockCase{"EightyBytes", {20, 30, 27}, {80, 80, 0}},
                    BlockCase{"NinetySixBytes", {95}, {80, 80, 32}},
                    BlockCase{"OneHundredSixtyBytes", {159}, {80, 80, 80, 80, 0}}),
    [](const auto& info) { return info.param.name; });

TEST(WriteEncryptedControlFile, FileWithoutEntriesEndsWithAnEmptyBlockAndChecksumZero) {
  const LineList lines = EncodeLines({kComment, "", "Mode 1"});
  EXPECT_EQ(lines, (LineList{kComment, "", "Mode 1", kVersionLine, "Network", "", "Checksum 0"}));
}

TEST(WriteEncryptedControlFile, OnlyLinesThatBeginWithTheWordGoIntoTheBlock) {
  const LineList plain = {kComment,
                          "NetworkEntry 1",
                          " NetworkEntry leading blank",
                          "networkentry lower case",
                          "NetworkEntry 2",
                          "Comment about NetworkEntry",
                          "",
                          "NetworkEntry",
                          "Version 7 of this file",
                          "Network",
                          "Checksum 1234",
                          "last"};
  const LineList lines = EncodeLines(plain);

  // Clear lines keep their order and are written unchanged, even those that look like
  // the encoder's own lines.
  const LineList clear = {kComment,
                          " NetworkEntry leading blank",
                          "networkentry lower case",
                          "Comment about NetworkEntry",
                          "",
                          "Version 7 of this file",
                          "Network",
                          "Checksum 1234",
                          "last"};
  ASSERT_GT(lines.size(), clear.size());
  EXPECT_EQ(LineList(lines.begin(), lines.begin() + clear.size()), clear);
  EXPECT_EQ(lines[clear.size()], kVersionLine);
  EXPECT_EQ(lines[clear.size() + 1], "Network");

  // The block holds the entries in their order, each with LF, then zero bytes to 16.
  std::vector<std::uint8_t> cipher = BlockBytes(lines);
  const std::string entries = "NetworkEntry 1\nNetworkEntry 2\nNetworkEntry\n";
  ASSERT_EQ(cipher.size(), (entries.size() + 15) / 16 * 16);
  std::vector<std::uint8_t> plainBlock(cipher.size());
  ASSERT_EQ(DecryptWithKeyWords(KeyOf(kComment), static_cast<int>(cipher.size()), cipher.data(),
                                plainBlock.data()),
            0);
  std::string expected = entries;
  expected.resize(cipher.size(), '\0');
  EXPECT_EQ(std::string(plainBlock.begin(), plainBlock.end()), expected);
}

TEST(WriteEncryptedControlFile, BlockIsAes256EcbUnderTheFirstLinesKey) {
  // Equal 16-byte plain blocks give equal cipher blocks, and the key follows the first
  // line: a one-letter change to it changes every cipher block.
  const std::string entry = EntryOfLength(15);
  const std::vector<std::uint8_t> a = BlockBytes(EncodeLines({"// key one", entry, entry}));
  const std::vector<std::uint8_t> b = BlockBytes(EncodeLines({"// key two", entry, entry}));
  ASSERT_EQ(a.size(), 32u);
  ASSERT_EQ(b.size(), 32u);
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 16, a.begin() + 16));
  EXPECT_FALSE(std::equal(a.begin(), a.begin() + 16, b.begin()));
}

TEST(WriteEncryptedControlFile, LargeBlockIsTheSameAsOneCipherCallOverTheWholeText) {
  // The encoder works a slice at a time; lines that end exactly at a slice's end or run
  // across it must give the same bytes as the whole text encrypted at once.
  for (const bool evenLines : {true, false}) {
    LineList plain = {kComment};
    std::string text;
    for (std::size_t i = 0; text.size() < 300000; ++i) {
      plain.push_back(EntryOfLength(evenLines ? 15 : 12 + i % 53));
      text += plain.back() + "\n";
      if (i % 1000 == 0) plain.push_back("clear " + std::to_string(i));
    }
    std::vector<std::uint8_t> expected((text.size() + 15) / 16 * 16);
    ASSERT_EQ(
        EncryptWithKeyWords(KeyOf(kComment), static_cast<int>(text.size()),
                            reinterpret_cast<const std::uint8_t*>(text.data()), expected.data()),
        static_cast<int>(expected.size()));
    const LineList lines = EncodeLines(plain);
    EXPECT_TRUE(BlockBytes(lines) == expected) << (evenLines ? "even lines" : "uneven lines");
    EXPECT_EQ(lines.back(), test::ChecksumLine(Crc(expected)));
    StringSink compact;
    WriteEncryptedControlFile(ControlText(test::JoinLines(plain)), KeyOf(kComment), compact);
    EXPECT_EQ(compact.text(), test::JoinLines(lines));
  }
}

TEST(WriteEncryptedControlFile, RefusesABlockAtTheLimitAndWritesNothing) {
  // The limit is a parameter here so that the refusal shows without a 2 GiB block.
  const KeyWords key = KeyOf(kComment);
  struct Case {
    std::vector<std::size_t> entryLengths;
    EncodeStatus status;
  };
  const Case cases[] = {
      {{47}, EncodeStatus::ok},             // 48 bytes
      {{48}, EncodeStatus::blockTooLarge},  // 49 bytes, padded to the limit of 64
      {{63}, EncodeStatus::blockTooLarge},
      {{20, 20, 20}, EncodeStatus::blockTooLarge},
      {{70}, EncodeStatus::blockTooLarge},  // a single line beyond the limit
  };
  for (const Case& c : cases) {
    LineList plain = {kComment, "clear"};
    for (std::size_t length : c.entryLengths) plain.push_back(EntryOfLength(length));
    StringSink sink;
    EXPECT_EQ(detail::WriteEncryptedControlFileLimited(ControlText(test::JoinLines(plain)), key,
                                                       sink, 64),
              c.status);
    if (c.status != EncodeStatus::ok) {
      EXPECT_EQ(sink.text(), "");
    }
  }
}

// A plain text of exactly `bytes` bytes (PlainTextBytes): the comment "//", then the lines of
// `cycle` over and over while the next one fits, and a clear line of what is left; the last
// line without its LF when `lastEnd` is false (and it is not empty, so that it is a line).
std::string ShapedText(std::size_t bytes, const std::vector<std::string>& cycle, bool lastEnd) {
  std::string text = "//\n";
  for (std::size_t i = 0; text.size() + cycle[i % cycle.size()].size() + 1 <= bytes; ++i) {
    text += cycle[i % cycle.size()] + "\n";
  }
  if (text.size() < bytes) text += std::string(bytes - text.size() - 1, 'x') + "\n";
  if (!lastEnd && text.size() >= 2 && text[text.size() - 2] != '\n') text.pop_back();
  return text;
}

// The encrypted file of every plain text stays within EncryptedBound of its size, the bound
// that every read takes; the costliest shapes (empty lines, which CR LF doubles; the shortest
// entries and those that pad most, whose hexadecimal lines cost more than twice; both mixed;
// a last line without its LF) come within a few bytes of it, so that it is no looser than it
// need be.
TEST(EncryptedBound, HoldsForTheCostliestPlainTextsAndIsNearlyReached) {
  const std::vector<std::vector<std::string>> shapes = {
      {""},
      {"NetworkEntry"},
      {EntryOfLength(16)},
      {"NetworkEntry", ""},
      {"NetworkEntry", "", "Mode 1"},
  };
  std::vector<std::size_t> sizes;
  for (std::size_t bytes = 3; bytes <= 700; ++bytes) sizes.push_back(bytes);
  for (std::size_t bytes : {4096, 65543, 1 << 20}) sizes.push_back(bytes);
  std::uint64_t closest = UINT64_MAX;
  for (const std::size_t bytes : sizes) {
    std::uint64_t most = 0;
    for (const auto& shape : shapes) {
      for (const bool lastEnd : {true, false}) {
        const std::string text = ShapedText(bytes, shape, lastEnd);
        ASSERT_EQ(PlainTextBytes(text), bytes) << text;
        StringSink out;
        ASSERT_EQ(WriteEncryptedControlFile(ControlText(text), KeyOf("//"), out), EncodeStatus::ok);
        // The file's bytes: each LF stored as CR LF.
        const std::uint64_t fileBytes =
            out.text().size() + std::count(out.text().begin(), out.text().end(), '\n');
        ASSERT_LE(fileBytes, EncryptedBound(bytes)) << bytes << " bytes of " << shape[0];
        most = std::max(most, fileBytes);
      }
    }
    closest = std::min(closest, EncryptedBound(bytes) - most);
  }
  // What is left at the closest: the room for a byte-order mark (3), and the comment line
  // "//", which costs 2 bytes less than as many bytes of entries.
  EXPECT_LE(closest, 5u);
}

std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(kTestDataDir) + "/golden/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// LF line ends become CR LF, as the file writer stores them.
std::string WithCrLf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class GoldenEncodeTest : public testing::TestWithParam<const char*> {};

TEST_P(GoldenEncodeTest, EncodesThePlainFileToTheGoldenBytes) {
  const std::string name = GetParam();
  FileError error;
  LineList linesIn;
  std::string initialComment;
  KeyWords encrypt;
  ASSERT_TRUE(ReadControlFile(std::string(kTestDataDir) + "/golden/" + name + ".in.txt", error,
                              linesIn, initialComment, encrypt));
  ASSERT_TRUE(IsCommentLine(initialComment));
  StringSink sink;
  ASSERT_EQ(WriteEncryptedControlFile(linesIn, encrypt, sink), EncodeStatus::ok);
  EXPECT_EQ(WithCrLf(sink.text()), ReadGolden(name + ".enc.txt"));
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenEncodeTest,
                         testing::Values("station", "minimal", "fullline"));

}  // namespace
}  // namespace quorvane

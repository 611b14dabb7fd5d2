// The decoder: round trips, what it makes of damaged files (DecodeControlFile's -1 and
// DecodeControlFileChecked's reasons), the scan rules as they reach whole files, and the
// golden files made with other tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "build_path.h"
#include "codec_test_support.h"
#include "quorvane/controlfile_internal.h"

// Where the build put what this test runs and reads.
const std::string kTestDataDir = qvtest::BuildPath(QV_TEST_DATA_DIR);

namespace quorvane {
namespace {

using test::BlockStart;
using test::DecodeChecked;
using test::EncodeLines;
using test::KeyOf;

const LineList kPlain = {"// Station B, K. Osei, revised 2024-05-14",
                         "Mode 2",
                         "NetworkEntry 10.0.0.1 5400 uplink",
                         "",
                         "Version 3 of the site sheet",
                         "xVersion stays",
                         "NetworkEntry 10.0.0.2 5400 backup",
                         "Network ",
                         " Network",
                         "last"};
// kPlain decoded: version lines dropped, network entries last.
const LineList kDecoded = {"// Station B, K. Osei, revised 2024-05-14",
                           "Mode 2",
                           "",
                           "xVersion stays",
                           "Network ",
                           " Network",
                           "last",
                           "NetworkEntry 10.0.0.1 5400 uplink",
                           "NetworkEntry 10.0.0.2 5400 backup"};

// An encrypted file whose block decrypts to `plainBlock` (padded with zero bytes to 16).
LineList FileWithBlock(const std::string& firstLine, std::string_view plainBlock) {
  std::vector<std::uint8_t> cipher((plainBlock.size() + 15) / 16 * 16);
  const int n =
      EncryptWithKeyWords(KeyOf(firstLine), static_cast<int>(plainBlock.size()),
                          reinterpret_cast<const std::uint8_t*>(plainBlock.data()), cipher.data());
  EXPECT_EQ(n, static_cast<int>(cipher.size()));
  LineList lines = {firstLine, "Network"};
  for (std::string& hex : test::HexLines(cipher)) lines.push_back(std::move(hex));
  lines.push_back(test::ChecksumLine(test::Crc(cipher)));
  return lines;
}

// Decodes with the key of the file's own first line, as the tool does.
int Decode(const LineList& lines, LineList& out) {
  return DecodeControlFile(KeyOf(lines.at(0)), lines, out);
}

TEST(DecodeControlFile, RoundTripMovesEntriesLastAndDropsVersionLines) {
  const LineList encoded = EncodeLines(kPlain);
  LineList out = {"kept in front"};
  EXPECT_EQ(Decode(encoded, out), static_cast<int>(kDecoded.size()));
  LineList expected = {"kept in front"};
  expected.insert(expected.end(), kDecoded.begin(), kDecoded.end());
  EXPECT_EQ(out, expected);
}

TEST(DecodeControlFile, RoundTripOfABlockLargerThanTheCiphersSlices) {
  LineList plain = {"// big"};
  for (int i = 0; i < 6000; ++i) {
    plain.push_back("NetworkEntry host-" + std::to_string(i) + " port " + std::to_string(i * 7));
    if (i % 100 == 0) plain.push_back("clear " + std::to_string(i));
  }
  LineList out;
  ASSERT_EQ(Decode(EncodeLines(plain), out), static_cast<int>(plain.size()));
  std::stable_partition(plain.begin(), plain.end(),
                        [](const std::string& l) { return !l.starts_with("NetworkEntry"); });
  EXPECT_EQ(out, plain);
}

TEST(DecodeControlFile, FileWithoutEntriesDecodesToItsClearLines) {
  const LineList encoded = EncodeLines({"// no entries", "", "Mode 1"});
  LineList out;
  EXPECT_EQ(Decode(encoded, out), 3);
  EXPECT_EQ(out, (LineList{"// no entries", "", "Mode 1"}));
}

TEST(DecodeControlFile, PlainFileIsRejectedAfterItsClearLines) {
  LineList out;
  EXPECT_EQ(Decode(kPlain, out), -1);
  LineList expected = kPlain;
  std::erase(expected, "Version 3 of the site sheet");
  EXPECT_EQ(out, expected);
}

TEST(DecodeControlFile, NothingAfterNetworkIsCopiedWithoutAChecksumLine) {
  LineList out;
  EXPECT_EQ(Decode({"// k", "Network", "00", "after"}, out), -1);
  EXPECT_EQ(out, LineList{"// k"});
}

TEST(DecodeControlFile, SeveralBlocksAreRejected) {
  // A clear "Network" line in the plain file becomes a second marker in the encrypted one.
  LineList out;
  EXPECT_EQ(Decode(EncodeLines({"// k", "Network", "NetworkEntry 1"}), out), -1);
  // Blocks of different sizes, the second larger, must stay inside their buffers.
  LineList twoBlocks = FileWithBlock("// k", "NetworkEntry 1\n");
  const LineList second = FileWithBlock("// k", std::string(200, 'N') + "\n");
  twoBlocks.insert(twoBlocks.end(), second.begin() + 1, second.end());
  out.clear();
  EXPECT_EQ(Decode(twoBlocks, out), -1);
  EXPECT_EQ(out, LineList{"// k"});
}

// A plain file without entries, encrypted, ends with an empty block ("Network", an empty
// line, "Checksum 0"). Used as the plain file of a later encryption, its empty block stays
// among the clear lines; a reader then reads the last block, and the empty one leaves no
// trace. A block with bytes before the last one is still refused.
TEST(DecodeControlFile, EarlierBlocksWithoutBytesLeaveNoTrace) {
  LineList plain = EncodeLines({"// k", "Mode 1"});
  plain.insert(plain.end(), {"NetworkEntry 1", "tail"});
  ASSERT_TRUE(DecodesAfterEncoding(ControlText(test::JoinLines(plain))));
  const LineList encoded = EncodeLines(plain);
  LineList out;
  EXPECT_EQ(Decode(encoded, out), 4);
  EXPECT_EQ(out, (LineList{"// k", "Mode 1", "tail", "NetworkEntry 1"}));
  LineList checked;
  const DecodeReport report = DecodeChecked(KeyOf("// k"), encoded, checked);
  EXPECT_EQ(report.status, DecodeStatus::ok);
  EXPECT_EQ(checked, out);

  struct Case {
    const char* name;
    LineList before;  // clear lines put before the real block
    bool decodes;
  };
  const Case cases[] = {
      {"two empty blocks", {"Network", "", "Checksum 0", "Network", "Checksum 5"}, true},
      {"empty block with bytes", {"Network", "00", "Checksum 0"}, false},
      {"empty block without its checksum line", {"Network", ""}, false},
  };
  for (const Case& c : cases) {
    LineList file = {"// k"};
    file.insert(file.end(), c.before.begin(), c.before.end());
    file.push_back("NetworkEntry 2");
    EXPECT_EQ(DecodesAfterEncoding(ControlText(test::JoinLines(file))), c.decodes) << c.name;
    LineList decoded;
    EXPECT_EQ(Decode(EncodeLines(file), decoded) >= 0, c.decodes) << c.name;
  }
}

TEST(DecodeControlFile, BlockWithMatchingChecksumButOddLengthIsRejected) {
  // Three bytes AB CD EF with their own checksum: the checksum holds, the length does not.
  const std::vector<std::uint8_t> bytes = {0xAB, 0xCD, 0xEF};
  const LineList lines = {"// k", "Network", "ABCDEF", test::ChecksumLine(test::Crc(bytes))};
  LineList out;
  EXPECT_EQ(Decode(lines, out), -1);
  EXPECT_EQ(out, LineList{"// k"});
  const DecodeReport report = DecodeChecked(KeyOf("// k"), lines, out);
  EXPECT_EQ(report.status, DecodeStatus::badBlockLength);
  EXPECT_EQ(report.storedChecksum, report.computedChecksum);
  EXPECT_EQ(report.blockBytes, 3u);
}

TEST(DecodeControlFile, OddHexLineGivesItsLastDigitAsAByte) {
  // Find an entry whose cipher block ends in a byte below 0x10, and write that byte as a
  // single digit on a line of its own length: 31 digits.
  for (int i = 0; i < 2000; ++i) {
    const std::string entry = "NetworkEntry " + std::to_string(i);
    LineList lines = FileWithBlock("// k", entry + "\n");
    std::string& hex = lines[2];
    ASSERT_EQ(hex.size(), 32u);
    if (hex[30] != '0') continue;
    hex.erase(30, 1);
    LineList out;
    EXPECT_EQ(Decode(lines, out), 2);
    EXPECT_EQ(out, (LineList{"// k", entry}));
    return;
  }
  FAIL() << "no cipher block ended below 0x10";
}

TEST(DecodeControlFile, FirstPairThatDoesNotScanGivesZero) {
  for (int i = 0; i < 20000; ++i) {
    const std::string entry = "NetworkEntry " + std::to_string(i);
    LineList lines = FileWithBlock("// k", entry + "\n");
    if (!lines[2].starts_with("00")) continue;
    lines[2].replace(0, 2, "zz");
    LineList out;
    EXPECT_EQ(Decode(lines, out), 2);
    EXPECT_EQ(out, (LineList{"// k", entry}));
    return;
  }
  FAIL() << "no cipher block began with 00";
}

// One change to a good encrypted file, and what each decoder makes of it.
struct Damage {
  const char* name;
  std::function<void(LineList&)> change;
  int result;           // DecodeControlFile: -1, or the lines beyond kDecoded
  DecodeStatus status;  // DecodeControlFileChecked
  std::function<std::size_t(const LineList&)> line;  // the 1-based line the report names
};

std::size_t NoLine(const LineList&) { return 0; }
std::size_t NetworkLine(const LineList& lines) { return BlockStart(lines) + 1; }
std::size_t LastLine(const LineList& lines) { return lines.size(); }
void ChangeChecksum(LineList& lines, const std::function<std::string(std::string)>& f) {
  lines.back() = "Checksum " + f(lines.back().substr(9));
}

class DamagedFileTest : public testing::TestWithParam<Damage> {
 protected:
  void SetUp() override {
    lines_ = EncodeLines(kPlain);
    GetParam().change(lines_);
  }
  LineList lines_;
};

TEST_P(DamagedFileTest, DecodersAgreeOnTheOutcome) {
  const Damage& damage = GetParam();
  LineList plainOut;
  const int result = Decode(lines_, plainOut);
  EXPECT_EQ(result, damage.result < 0 ? -1 : static_cast<int>(kDecoded.size()) + damage.result);

  LineList checkedOut = {"untouched"};
  const DecodeReport report = DecodeChecked(KeyOf(lines_[0]), lines_, checkedOut);
  EXPECT_EQ(report.status, damage.status);
  EXPECT_EQ(report.line, damage.line(lines_));
  if (report.status == DecodeStatus::ok) {
    LineList expected = {"untouched"};
    expected.insert(expected.end(), plainOut.begin(), plainOut.end());
    EXPECT_EQ(checkedOut, expected);
    EXPECT_EQ(report.networkEntries, 2u);
    EXPECT_EQ(report.clearLines, plainOut.size() - 2);
    EXPECT_TRUE(report.checksumFound);
    EXPECT_EQ(report.storedChecksum, report.computedChecksum);
    EXPECT_EQ(report.blockBytes, 80u);
  } else {
    EXPECT_EQ(checkedOut, LineList{"untouched"});
  }
  if (report.status == DecodeStatus::checksumMismatch) {
    EXPECT_TRUE(report.checksumFound);
    EXPECT_NE(report.storedChecksum, report.computedChecksum);
    EXPECT_EQ(report.computedChecksum, test::Crc(test::BlockBytes(lines_)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DamagedFileTest,
    testing::Values(
        Damage{"Intact", [](LineList&) {}, 0, DecodeStatus::ok, NoLine},
        Damage{"FlippedHexDigit",
               [](LineList& l) {
                 char& digit = l[BlockStart(l) + 1][7];
                 digit = digit == '0' ? '1' : '0';
               },
               -1, DecodeStatus::checksumMismatch, LastLine},
        Damage{"ChecksumOffByOne",
               [](LineList& l) {
                 ChangeChecksum(l, [](std::string v) {
                   const auto value = static_cast<std::uint32_t>(std::stoul(v, nullptr, 16));
                   return test::ChecksumLine(value + 1).substr(9);
                 });
               },
               -1, DecodeStatus::checksumMismatch, LastLine},
        Damage{"ChecksumLowerCase",
               [](LineList& l) {
                 ChangeChecksum(l, [](std::string v) {
                   for (char& c : v) c = static_cast<char>(std::tolower(c));
                   return v;
                 });
               },
               0, DecodeStatus::ok, NoLine},
        Damage{"ChecksumLeadingZerosAndPrefix",
               [](LineList& l) { ChangeChecksum(l, [](std::string v) { return "0x000" + v; }); }, 0,
               DecodeStatus::ok, NoLine},
        Damage{"ChecksumWithoutValue", [](LineList& l) { l.back() = "Checksum"; }, -1,
               DecodeStatus::checksumNotANumber, LastLine},
        Damage{"ChecksumNotANumber", [](LineList& l) { l.back() = "Checksum zz"; }, -1,
               DecodeStatus::checksumNotANumber, LastLine},
        Damage{"ChecksumLineCut", [](LineList& l) { l.pop_back(); }, -1, DecodeStatus::noChecksum,
               NetworkLine},
        // The block then runs to the end, its damaged checksum line taken for hexadecimal.
        Damage{"ChecksumWordChanged", [](LineList& l) { l.back()[7] = 'n'; }, -1,
               DecodeStatus::notHexLine, LastLine},
        Damage{"ChecksumLineCutAndClearLinesAfter",
               [](LineList& l) {
                 l.pop_back();
                 l.insert(l.end(), {"ABCD", "PollInterval 500", "Mode 1"});
               },
               -1, DecodeStatus::notHexLine, [](const LineList& l) { return l.size() - 1; }},
        Damage{"NetworkLineCut", [](LineList& l) { l.erase(l.begin() + BlockStart(l)); }, -1,
               DecodeStatus::noBlock, NoLine},
        Damage{"SecondBlockAfterTheChecksum",
               [](LineList& l) {
                 l.insert(l.end(), {"Network", "", "Checksum 0"});
               },
               -1, DecodeStatus::severalBlocks, [](const LineList& l) { return l.size() - 2; }},
        Damage{"EmptyBlockBeforeTheBlock",
               [](LineList& l) {
                 l.insert(l.begin() + BlockStart(l) - 1, {"Network", "", "Checksum 0"});
               },
               0, DecodeStatus::ok, NoLine},
        Damage{"HexLineShortenedWithItsChecksum",
               [](LineList& l) {
                 l[BlockStart(l) + 2].resize(78);
                 test::FixChecksum(l);
               },
               -1, DecodeStatus::badBlockLength, NetworkLine},
        Damage{"HexLineCut", [](LineList& l) { l.erase(l.begin() + BlockStart(l) + 2); }, -1,
               DecodeStatus::checksumMismatch, LastLine},
        Damage{"LinesAfterTheChecksumAreClear",
               [](LineList& l) {
                 l.insert(l.end(), {"after", "Version 9"});
               },
               1, DecodeStatus::ok, NoLine}),
    [](const auto& info) { return info.param.name; });

TEST(DecodeControlFileChecked, TellsWhenTheBlockIsNotWhatTheEncoderWrites) {
  struct Case {
    const char* block;
    std::size_t size;
    DecodeStatus status;
  };
  const Case cases[] = {
      {"NetworkEntry 1\n", 15, DecodeStatus::ok},
      {"", 0, DecodeStatus::ok},
      {"NetworkEntry 1\nNetworkEntry 2\n", 30, DecodeStatus::ok},
      {"Hello\n", 6, DecodeStatus::notNetworkEntries},
      {"NetworkEntry 1", 14, DecodeStatus::notNetworkEntries},      // no LF
      {"NetworkEntry 1\nXY", 17, DecodeStatus::notNetworkEntries},  // fill not zero
      {"NetworkEntry 1\nNetworkentry 2\n", 30, DecodeStatus::notNetworkEntries},
      {"NetworkEntry 12\n\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32,
       DecodeStatus::notNetworkEntries},  // a whole block of fill
  };
  for (const Case& c : cases) {
    const LineList lines = FileWithBlock("// k", std::string_view(c.block, c.size));
    LineList out;
    const DecodeReport report = DecodeChecked(KeyOf("// k"), lines, out);
    EXPECT_EQ(report.status, c.status) << c.block;
    EXPECT_EQ(report.blockBytes, (c.size + 15) / 16 * 16);
  }
}

TEST(DecodeControlFileChecked, NamesTheFirstLineHoldingAByteThatDoesNotReadBack) {
  struct Case {
    const char* name;
    std::string block;
    std::size_t line;  // 1-based, in the plain text after the one clear line
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"none", "NetworkEntry 1\nNetworkEntry 2\n", 0},
      {"zero byte", "NetworkEntry 1\nNetworkEntry \0 2\n"s, 3},
      {"end-of-input byte", "NetworkEntry \x1A 1\nNetworkEntry 2\n", 2},
      {"the earlier of both", "NetworkEntry 1\nNetworkEntry \0\nNetworkEntry \x1A\n"s, 3},
      {"the earlier of both, the other way", "NetworkEntry \x1A\nNetworkEntry \0\n"s, 2},
      {"zero fill is no line", "NetworkEntry 12\n", 0},
  };
  for (const Case& c : cases) {
    LineList out;
    const DecodeReport report = DecodeChecked(KeyOf("// k"), FileWithBlock("// k", c.block), out);
    EXPECT_EQ(report.status, DecodeStatus::ok) << c.name;
    EXPECT_EQ(report.unreadableByteLine, c.line) << c.name;
  }
}

// Every checksum line scans into one value, so a last checksum line whose value does not
// read leaves what an earlier, empty block's line stored: the plain decoder compares with
// that; the checked decoder names the line.
TEST(DecodeControlFile, ChecksumThatDoesNotReadLeavesTheValueAnEarlierLineStored) {
  LineList lines = FileWithBlock("// k", "NetworkEntry 1\n");
  const std::string checksum = lines.back();
  lines.back() = "Checksum zz";
  lines.insert(lines.begin() + 1, {"Network", checksum});
  LineList out;
  EXPECT_EQ(Decode(lines, out), 2);
  EXPECT_EQ(out, (LineList{"// k", "NetworkEntry 1"}));
  LineList checked;
  const DecodeReport report = DecodeChecked(KeyOf("// k"), lines, checked);
  EXPECT_EQ(report.status, DecodeStatus::checksumNotANumber);
  EXPECT_EQ(report.line, lines.size());
  EXPECT_TRUE(checked.empty());
}

TEST(DecodeControlFileChecked, FirstLineEditedAfterEncryptionMeansAWrongKey) {
  LineList lines = EncodeLines(kPlain);
  // Only the first 32 bytes make the key: change one of them.
  ASSERT_EQ(lines[0][11], 'B');
  lines[0][11] = 'C';
  // The plain decoder cannot tell: the checksum covers the cipher bytes only.
  LineList out;
  EXPECT_NE(Decode(lines, out), -1);
  const DecodeReport report = DecodeChecked(KeyOf(lines[0]), lines, out);
  EXPECT_EQ(report.status, DecodeStatus::notNetworkEntries);
  EXPECT_EQ(report.line, BlockStart(lines) + 1);
  EXPECT_EQ(report.storedChecksum, report.computedChecksum);
}

TEST(DecodeControlFileChecked, RefusesABlockAtTheLimitBeforeReadingIt) {
  // The limit is a parameter here so that the refusal shows without a 2 GiB block.
  const LineList lines = EncodeLines({"// k", "NetworkEntry" + std::string(35, '.'), "x"});
  ASSERT_EQ(test::BlockBytes(lines).size(), 48u);
  LineList out;
  EXPECT_EQ(detail::DecodeControlFileLimited(KeyOf("// k"), lines, out, 48), -1);
  EXPECT_EQ(out, (LineList{"// k", "x"}));
  out = {"untouched"};
  const DecodeReport report = DecodeChecked(KeyOf("// k"), lines, out, 48);
  EXPECT_EQ(report.status, DecodeStatus::blockTooLarge);
  EXPECT_EQ(report.line, BlockStart(lines) + 1);
  EXPECT_EQ(report.blockBytes, 48u);
  EXPECT_EQ(out, LineList{"untouched"});
  EXPECT_EQ(detail::DecodeControlFileLimited(KeyOf("// k"), lines, out, 49), 3);
}

class GoldenDecodeTest : public testing::TestWithParam<const char*> {};

TEST_P(GoldenDecodeTest, DecodesTheGoldenFileToItsPlainLines) {
  const std::string base = std::string(kTestDataDir) + "/golden/" + GetParam();
  FileError error;
  LineList encoded;
  LineList expected;
  std::string first;
  KeyWords encrypt;
  KeyWords unused;
  ASSERT_TRUE(ReadControlFile(base + ".out.txt", error, expected, first, unused));
  ASSERT_TRUE(ReadControlFile(base + ".enc.txt", error, encoded, first, encrypt));
  LineList out;
  EXPECT_EQ(DecodeControlFile(encrypt, encoded, out), static_cast<int>(expected.size()));
  EXPECT_EQ(out, expected);
  LineList checkedOut;
  EXPECT_EQ(DecodeChecked(encrypt, encoded, checkedOut).status, DecodeStatus::ok);
  EXPECT_EQ(checkedOut, expected);
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenDecodeTest,
                         testing::Values("station", "minimal", "fullline"));

}  // namespace
}  // namespace quorvane

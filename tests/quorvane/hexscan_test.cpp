// The hexadecimal scans must give exactly what the C library's sscanf gives, because the
// Quorvane program reads the encrypted file with sscanf. Each check here compares the
// fast scanner with sscanf itself, on hand-picked lines and on many random hostile ones.
#include "quorvane/hexscan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fuzz/hexscan_reference.h"

namespace quorvane {
namespace {

// v after sscanf(line.c_str() + d, "%2X", &v).
unsigned LibraryPair(const std::string& line, std::size_t d, unsigned v) {
  std::sscanf(line.c_str() + d, "%2X", &v);
  return v;
}

// cksum after sscanf(line.c_str(), "Checksum %X", &cksum), with a number of more than
// eight digits kept modulo 2^32 as the file format keeps it (see hexscan_reference.h).
unsigned LibraryChecksum(const std::string& line, unsigned cksum) {
  qvfuzz::ReferenceChecksumScan(line, cksum);
  return cksum;
}

constexpr unsigned kUntouched = 0xA5A5A5A5;

// Behaviours worth knowing by heart; each row is also checked against sscanf.
struct PairCase {
  const char* text;
  unsigned v;  // v after the scan, starting from kUntouched
};

class HexPairTable : public testing::TestWithParam<PairCase> {};

TEST_P(HexPairTable, MatchesTheLibraryAndTheKnownValue) {
  const std::string line = GetParam().text;
  EXPECT_EQ(LibraryPair(line, 0, kUntouched), GetParam().v) << "sscanf on '" << line << "'";
  EXPECT_EQ(ScanHexPair(line, 0, kUntouched), GetParam().v) << "scanner on '" << line << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Known, HexPairTable,
    testing::Values(PairCase{"", kUntouched}, PairCase{"7f", 0x7F}, PairCase{"A", 0x0A},
                    PairCase{"0A", 0x0A}, PairCase{"123", 0x12},
                    // White space is skipped first and does not count toward the width.
                    PairCase{" \t\v\f\r\n7F", 0x7F}, PairCase{"  ", kUntouched},
                    PairCase{"1 2", 0x01},
                    // A sign counts toward the width; '-' negates in 32 bits.
                    PairCase{"-1", 0xFFFFFFFF}, PairCase{"-F", 0xFFFFFFF1}, PairCase{"+F", 0x0F},
                    PairCase{"-", kUntouched}, PairCase{" +", kUntouched},
                    PairCase{"+-1", kUntouched}, PairCase{"-0", 0},
                    // "0x" uses up the width and reads as 0; the digit after it is left.
                    PairCase{"0x", 0}, PairCase{"0X1", 0}, PairCase{"0xF", 0}, PairCase{"-0x", 0},
                    PairCase{"x1", kUntouched}, PairCase{"0g", 0}, PairCase{"g", kUntouched},
                    PairCase{"\xA0"
                             "1",
                             kUntouched}));

struct ChecksumCase {
  const char* text;
  unsigned cksum;  // after the scan, starting from kUntouched
};

class ChecksumTable : public testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumTable, MatchesTheLibraryAndTheKnownValue) {
  const std::string line = GetParam().text;
  EXPECT_EQ(LibraryChecksum(line, kUntouched), GetParam().cksum) << "sscanf on '" << line << "'";
  std::uint32_t cksum = kUntouched;
  EXPECT_EQ(ScanChecksumLine(line, cksum), GetParam().cksum != kUntouched);
  EXPECT_EQ(cksum, GetParam().cksum) << "scanner on '" << line << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Known, ChecksumTable,
    testing::Values(ChecksumCase{"Checksum 1234ABCD", 0x1234ABCD},
                    ChecksumCase{"Checksum 1234abcd", 0x1234ABCD},
                    ChecksumCase{"Checksum 0000000000001F", 0x1F},
                    ChecksumCase{"ChecksumABC", 0xABC}, ChecksumCase{"Checksum\t 0x1F", 0x1F},
                    ChecksumCase{"Checksum 0X", 0}, ChecksumCase{"Checksum 12 34", 0x12},
                    ChecksumCase{"Checksum -10", 0xFFFFFFF0},
                    ChecksumCase{"Checksum -0x10", 0xFFFFFFF0}, ChecksumCase{"Checksum +5", 5},
                    // Values beyond 32 bits keep their low 32 bits, however long; '-' then
                    // negates those in 32 bits.
                    ChecksumCase{"Checksum 123456789", 0x23456789},
                    ChecksumCase{"Checksum FFFFFFFFFFFFFFFF", 0xFFFFFFFF},
                    ChecksumCase{"Checksum -FFFFFFFFFFFFFFFF", 1},
                    ChecksumCase{"Checksum 10000000000000001", 1},
                    ChecksumCase{"Checksum -10000000000000000", 0},
                    ChecksumCase{"Checksum 0x123456789ABCDEF0123456789", 0x23456789},
                    ChecksumCase{"Checksum -00000000000000000000000002", 0xFFFFFFFE},
                    ChecksumCase{"Checksum", kUntouched}, ChecksumCase{"Checksum ", kUntouched},
                    ChecksumCase{"Checksum -", kUntouched}, ChecksumCase{"Checksum x1", kUntouched},
                    ChecksumCase{"Checksumming", kUntouched},
                    ChecksumCase{"checksum 1", kUntouched},
                    ChecksumCase{" Checksum 1", kUntouched}));

// Bytes that matter to the scans, each several times over so that they meet each other
// often, and a few that do not matter at all.
const std::string& HostileAlphabet() {
  static const std::string alphabet = std::string(
                                          "0123456789abcdefABCDEF0000  \t\v\f\r\n++--xxXX0x0X"
                                          "gGzZ.,:;/\x7f\x80\xa0\xff\xe9\x01") +
                                      '\0';
  return alphabet;
}

std::string RandomLine(std::mt19937& rng, std::size_t maxLength) {
  const std::string& alphabet = HostileAlphabet();
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string line(length(rng), ' ');
  for (char& c : line) c = alphabet[pick(rng)];
  return line;
}

TEST(HexScan, EveryShortLineScansAsTheLibraryScansIt) {
  // Every line of up to four bytes over a small alphabet, and every start value class.
  const std::string letters = "0 -+xXaF\tg";
  std::vector<std::string> lines = {""};
  for (std::size_t begin = 0, length = 0; length < 4; ++length) {
    const std::size_t end = lines.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (char c : letters) lines.push_back(lines[i] + c);
    }
    begin = end;
  }
  for (const std::string& line : lines) {
    for (std::size_t d = 0; d <= line.size(); ++d) {
      ASSERT_EQ(ScanHexPair(line, d, kUntouched), LibraryPair(line, d, kUntouched))
          << "line '" << line << "' at " << d;
    }
  }
}

TEST(HexScan, RandomHostileLinesScanAsTheLibraryScansThem) {
  std::mt19937 rng(20130329);
  for (int round = 0; round < 300000; ++round) {
    const std::string line = RandomLine(rng, 12);
    const std::size_t d = line.empty() ? 0 : rng() % (line.size() + 1);
    const unsigned v = rng();
    ASSERT_EQ(ScanHexPair(line, d, v), LibraryPair(line, d, v)) << "line '" << line << "' at " << d;
  }
}

TEST(HexScan, WholeLinesGiveTheBytesOfRepeatedScans) {
  // ScanHexLine carries v from pair to pair and skips runs of blanks once; it must still
  // give the byte that the scan at every even position gives.
  std::mt19937 rng(4);
  for (int round = 0; round < 20000; ++round) {
    std::string line = RandomLine(rng, 90);
    if (round % 3 == 0) line.insert(rng() % (line.size() + 1), std::string(rng() % 40, ' '));
    unsigned libraryV = rng();
    unsigned scannerV = libraryV;
    std::vector<std::uint8_t> expected;
    for (std::size_t d = 0; d < line.size(); d += 2) {
      libraryV = LibraryPair(line, d, libraryV);
      expected.push_back(static_cast<std::uint8_t>(libraryV));
    }
    std::vector<std::uint8_t> bytes((line.size() + 1) / 2);
    const std::uint8_t* end = ScanHexLine(line, scannerV, bytes.data());
    ASSERT_EQ(end, bytes.data() + bytes.size());
    ASSERT_EQ(bytes, expected) << "line '" << line << "'";
    ASSERT_EQ(scannerV, libraryV) << "line '" << line << "'";
  }
}

TEST(HexScan, RandomChecksumLinesScanAsTheLibraryScansThem) {
  std::mt19937 rng(1302);
  const char* heads[] = {"Checksum",    "Checksum ",  "Checksum\t",
                         "Checksum 0x", "Checksum -", "Checksum +0X",
                         "Checksu",     "CHECKSUM ",  "Checksum FFFFFFFFFFFFFFF"};
  for (int round = 0; round < 300000; ++round) {
    const std::string line = heads[rng() % std::size(heads)] + RandomLine(rng, 24);
    const unsigned start = rng();
    std::uint32_t cksum = start;
    const bool converted = ScanChecksumLine(line, cksum);
    unsigned library = start;
    const int fields = qvfuzz::ReferenceChecksumScan(line, library);
    ASSERT_EQ(cksum, library) << "line '" << line << "'";
    ASSERT_EQ(converted, fields == 1) << "line '" << line << "'";
  }
}

TEST(HexScan, LongDigitRunsKeepTheirLow32Bits) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string digits;
    const std::size_t length = 1 + rng() % 40;
    for (std::size_t i = 0; i < length; ++i) digits += "0123456789ABCDEFabcdef"[rng() % 22];
    // The low 32 bits are the last eight digits.
    const auto low = static_cast<std::uint32_t>(
        std::stoul(digits.substr(digits.size() > 8 ? digits.size() - 8 : 0), nullptr, 16));
    for (const char* sign : {"", "-", "+"}) {
      const std::string line = std::string("Checksum ") + sign + digits;
      std::uint32_t cksum = 0;
      ScanChecksumLine(line, cksum);
      ASSERT_EQ(cksum, *sign == '-' ? 0 - low : low) << "line '" << line << "'";
      ASSERT_EQ(cksum, LibraryChecksum(line, 0)) << "line '" << line << "'";
    }
  }
}

}  // namespace
}  // namespace quorvane

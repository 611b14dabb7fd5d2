// Tests of the whole-buffer AES-256 ECB routines: lengths and results, the zero fill of the
// last block, the key text rules, and agreement with the block transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "encryption/aes-api.h"
#include "encryption/aes-core.h"
#include "hex.h"
#include "impl_param.h"

namespace {

using aes_test::Bytes;
using aes_test::FromHex;
using aes_test::ToHex;

// The digits of bytes 00 to 1f, a 256-bit key. The buffer routines take it as text; the comparison
// with the block transform turns it into bytes first.
constexpr const char* kKeyText = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Bytes 0, 1, 2, ... so that every block differs.
Bytes Counting(int length) {
  Bytes data(static_cast<std::size_t>(length));
  // Gives 1, 8, 15 and so on, cut to one byte. As 7 is odd, the values repeat only after 256
  // bytes, so the sixteen blocks within such a run differ from one another.
  for (int i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return data;
}

// A plain length in bytes and the length after filling up to a multiple of 16. A whole number of
// blocks gets no extra block: 16 stays 16 and 0 stays 0.
struct LengthCase {
  int length;
  int padded;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << "length " << c.length; }

class BufferLengthTest : public aes_test::ImplCaseTest<LengthCase> {};

TEST_P(BufferLengthTest, RoundTripReturnsTheDataAndTheZeroFill) {
  const auto [length, padded] = Param();
  const Bytes plain = Counting(length);
  // Sixteen spare bytes of 0xee follow the expected output and show any write past its end.
  Bytes out(static_cast<std::size_t>(padded) + 16, 0xee);
  ASSERT_EQ(EncryptBuffer(kKeyText, plain.data(), length, out.data()), padded);
  EXPECT_EQ(Bytes(out.begin() + padded, out.end()), Bytes(16, 0xee)) << "nothing past N";

  Bytes back(out.size(), 0xee);
  // Success is 0 here, not a length. The zero fill is not removed, so a caller has to remember the
  // plain length.
  ASSERT_EQ(DecryptBuffer(kKeyText, out.data(), padded, back.data()), 0);
  Bytes expected = plain;
  // Builds the expected buffer in two steps. For length 17 it holds 17 data bytes, 15 zeros up to
  // 32, then 16 untouched bytes of 0xee.
  expected.resize(static_cast<std::size_t>(padded), 0);
  expected.resize(back.size(), 0xee);
  EXPECT_EQ(back, expected);
}

// Every implementation runs with every length. The longest, 100001, needs 6251 blocks, hence
// 100016 bytes.
INSTANTIATE_TEST_SUITE_P(
    Lengths, BufferLengthTest,
    testing::Combine(aes_test::AllImpls(),
                     testing::Values(LengthCase{0, 0}, LengthCase{1, 16}, LengthCase{15, 16},
                                     LengthCase{16, 16}, LengthCase{17, 32}, LengthCase{48, 48},
                                     LengthCase{100001, 100016})),
    aes_test::ImplCaseName([](const LengthCase& c) { return std::to_string(c.length); }));

// The routines once per implementation.
class EncryptBufferTest : public aes_test::ImplTest {};
class BuffersTest : public aes_test::ImplTest {};

TEST_P(EncryptBufferTest, MatchesTheAes256ExampleVector) {
  const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
  Bytes out(16);
  ASSERT_EQ(EncryptBuffer(kKeyText, plain.data(), 16, out.data()), 16);
  EXPECT_EQ(ToHex(out), "8ea2b7ca516745bfeafc49904b496089");
  Bytes back(16);
  ASSERT_EQ(DecryptBuffer(kKeyText, out.data(), 16, back.data()), 0);
  EXPECT_EQ(back, plain);
}

TEST_P(EncryptBufferTest, EveryBlockIsTheBlockTransformOfItsZeroFilledInput) {
  // That is 256 whole blocks and 3 bytes, so the 257th block holds 3 data bytes and 13 zeros and
  // the output has 4112 bytes.
  const int length = 4099;
  const Bytes plain = Counting(length);
  Bytes out(4112);
  ASSERT_EQ(EncryptBuffer(kKeyText, plain.data(), length, out.data()), 4112);
  std::uint32_t roundKeys[kAesMaxRoundKeyWords];
  const Bytes key = FromHex(kKeyText);
  ASSERT_EQ(AesExpandEncryptKey(roundKeys, key.data(), 256), 14);
  Bytes filled = plain;
  filled.resize(out.size(), 0);
  for (std::size_t i = 0; i < out.size(); i += 16) {
    std::uint8_t block[16];
    // The reference result: each block is encrypted alone with a schedule expanded here,
    // independent of how the buffer routine groups its blocks.
    AesEncryptBlock(roundKeys, 14, filled.data() + i, block);
    ASSERT_EQ(ToHex(block, 16), ToHex(out.data() + i, 16)) << "block at " << i;
  }
}

TEST_P(EncryptBufferTest, EqualBlocksGiveEqualCipherBlocks) {
  Bytes plain(48, 0x41);
  Bytes out(48), again(16);
  ASSERT_EQ(EncryptBuffer(kKeyText, plain.data(), 48, out.data()), 48);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), Bytes(out.begin() + 16, out.begin() + 32));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), Bytes(out.begin() + 32, out.end()));
  // A separate call must give the same block too, so neither the position in the buffer nor an
  // earlier call has any influence.
  ASSERT_EQ(EncryptBuffer(kKeyText, plain.data(), 16, again.data()), 16);
  EXPECT_EQ(again, Bytes(out.begin(), out.begin() + 16));
}

TEST_P(EncryptBufferTest, KeyTextCaseAndCharactersAfterThe64thChangeNothing) {
  const Bytes plain = Counting(40);
  Bytes lower(48), upper(48), longer(48);
  ASSERT_EQ(EncryptBuffer(kKeyText, plain.data(), 40, lower.data()), 48);
  ASSERT_EQ(EncryptBuffer(Upper(kKeyText).c_str(), plain.data(), 40, upper.data()), 48);
  // The added characters are not hex digits, so the call would fail if anything after the 64th
  // were checked.
  ASSERT_EQ(
      EncryptBuffer((kKeyText + std::string("zz 99")).c_str(), plain.data(), 40, longer.data()),
      48);
  EXPECT_EQ(upper, lower);
  EXPECT_EQ(longer, lower);

  Bytes back(48);
  ASSERT_EQ(DecryptBuffer((Upper(kKeyText) + "!!").c_str(), lower.data(), 48, back.data()), 0);
  // Only 40 bytes are compared, since the last 8 of the 48 are zero fill.
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 40), plain);
}

TEST_P(BuffersTest, InPlaceGivesTheSameResult) {
  // A length of whole blocks, so the buffer has room for the result. In place, 40 bytes would need
  // a buffer of 48.
  const Bytes plain = Counting(64);
  Bytes separate(64), inPlace = plain;
  ASSERT_EQ(EncryptBuffer(kKeyText, plain.data(), 64, separate.data()), 64);
  ASSERT_EQ(EncryptBuffer(kKeyText, inPlace.data(), 64, inPlace.data()), 64);
  EXPECT_EQ(inPlace, separate);
  ASSERT_EQ(DecryptBuffer(kKeyText, inPlace.data(), 64, inPlace.data()), 0);
  EXPECT_EQ(inPlace, plain);
}

INSTANTIATE_TEST_SUITE_P(Impls, EncryptBufferTest, aes_test::AllImpls(), aes_test::ImplName);
INSTANTIATE_TEST_SUITE_P(Impls, BuffersTest, aes_test::AllImpls(), aes_test::ImplName);

}  // namespace

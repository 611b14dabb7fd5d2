// Tests of the AES block transform, its key schedules and its constant tables. The tables
// are checked against a reference computed here the slow way, from a bitwise GF(2^8)
// product, a brute-force inverse and the bitwise affine transform.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "encryption/aes-core.h"
#include "encryption/aes-tables.h"
#include "hex.h"
#include "impl_param.h"

namespace {

using aes_test::Bytes;
using aes_test::FromHex;
using aes_test::ToHex;

// Carry-less product reduced by long division modulo x^8 + x^4 + x^3 + x + 1.
std::uint8_t SlowMul(std::uint8_t a, std::uint8_t b) {
  // Multiplying two bytes without carries sets bit 14 at most, so the reduction starts there. For
  // 0x80 times 2 the product is 0x100; bit 8 is set, and xor with 0x11b leaves 0x1b.
  unsigned product = 0;
  for (int i = 0; i < 8; ++i) {
    if (b >> i & 1) product ^= unsigned{a} << i;
  }
  // The order must be from the top down: clearing one bit flips lower ones, some of them still at
  // bit 8 or above, and those have to be visited afterwards.
  for (int bit = 14; bit >= 8; --bit) {
    if (product >> bit & 1) product ^= 0x11bu << (bit - 8);
  }
  return static_cast<std::uint8_t>(product);
}

struct Reference {
  std::array<std::uint8_t, 256> sbox{};
  std::array<std::uint8_t, 256> inverse{};
};

// Each S-box value is the affine transform of the inverse of x. The inverse table is filled from
// the same loop by swapping index and value, which reaches all 256 entries because the S-box is a
// permutation.
Reference MakeReference() {
  Reference ref;
  for (int x = 0; x < 256; ++x) {
    int inv = 0;
    // Zero has no inverse and keeps inv at 0, so its S-box value is the affine constant alone,
    // 0x63.
    for (int y = 1; y < 256 && x != 0; ++y) {
      if (SlowMul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) inv = y;
    }
    int s = 0;
    for (int i = 0; i < 8; ++i) {
      // Bit i is the xor of five bits of inv, with indices wrapping modulo 8, and bit i of 0x63.
      // The final mask drops the higher bits that the shifts bring along. For x = 1, inv is 1, the
      // five terms give 0x1f, and s is 0x1f ^ 0x63 = 0x7c.
      const int bit = (inv >> i ^ inv >> (i + 4) % 8 ^ inv >> (i + 5) % 8 ^ inv >> (i + 6) % 8 ^
                       inv >> (i + 7) % 8 ^ 0x63 >> i) &
                      1;
      s |= bit << i;
    }
    ref.sbox[x] = static_cast<std::uint8_t>(s);
    ref.inverse[s] = static_cast<std::uint8_t>(x);
  }
  return ref;
}

// The first byte goes on top, matching the word layout of the tables and schedules. The parameters
// are unsigned so that shifting a byte of 0x80 or more by 24 stays well defined.
std::uint32_t Bytes4(unsigned b0, unsigned b1, unsigned b2, unsigned b3) {
  return b0 << 24 | b1 << 16 | b2 << 8 | b3;
}

TEST(AesTables, EveryEntryFollowsItsRule) {
  const Reference ref = MakeReference();
  // The reference itself, against FIPS-197 Figure 7 and Figure 14.
  ASSERT_EQ(ref.sbox[0x53], 0xed);
  ASSERT_EQ(ref.inverse[0x53], 0x50);
  using namespace aes_tables;
  for (int x = 0; x < 256; ++x) {
    SCOPED_TRACE(x);
    const unsigned s = ref.sbox[x];
    // E0 joins the S-box with one MixColumns column, and E1 to E3 are the same word rotated right
    // by one more byte each. For x = 0, s is 0x63, s2 is 0xc6 and s3 is 0xa5, so E0[0] is
    // 0xc66363a5. E4 repeats the plain S-box byte, as the last round has no MixColumns.
    const unsigned s2 = SlowMul(s, 2), s3 = SlowMul(s, 3);
    EXPECT_EQ(E0[x], Bytes4(s2, s, s, s3));
    EXPECT_EQ(E1[x], Bytes4(s3, s2, s, s));
    EXPECT_EQ(E2[x], Bytes4(s, s3, s2, s));
    EXPECT_EQ(E3[x], Bytes4(s, s, s3, s2));
    EXPECT_EQ(E4[x], Bytes4(s, s, s, s));
    // The decryption tables follow the same rotation pattern with the inverse S-box and the
    // InvMixColumns factors. For x = 0, si is 0x52 and D0[0] is 0x51f4a750.
    const std::uint8_t si = ref.inverse[x];
    const unsigned e = SlowMul(si, 0x0e), n = SlowMul(si, 0x09), d = SlowMul(si, 0x0d),
                   b = SlowMul(si, 0x0b);
    EXPECT_EQ(D0[x], Bytes4(e, n, d, b));
    EXPECT_EQ(D1[x], Bytes4(b, e, n, d));
    EXPECT_EQ(D2[x], Bytes4(d, b, e, n));
    EXPECT_EQ(D3[x], Bytes4(n, d, b, e));
    EXPECT_EQ(D4[x], Bytes4(si, si, si, si));
  }
  // Each constant is the previous one doubled in the field, held in the top byte. Doubling 0x80
  // overflows and reduces to 0x1b, then 0x36.
  const std::array<std::uint32_t, 10> rcon = {0x01000000, 0x02000000, 0x04000000, 0x08000000,
                                              0x10000000, 0x20000000, 0x40000000, 0x80000000,
                                              0x1b000000, 0x36000000};
  EXPECT_EQ(kRcon, rcon);
}

// FIPS-197 Appendix C, with the last schedule word of Appendix A for the same key size.
struct ExampleVector {
  const char* name;
  const char* key;
  int rounds;
  const char* ciphertext;
};

void PrintTo(const ExampleVector& v, std::ostream* os) { *os << v.name; }

constexpr const char* kExamplePlaintext = "00112233445566778899aabbccddeeff";

// Each example through every implementation's block functions; the portable one runs
// AesEncryptBlock and AesDecryptBlock.
class AesExampleTest : public aes_test::ImplCaseTest<ExampleVector> {};

TEST_P(AesExampleTest, EncryptsAndDecryptsWithItsRoundCount) {
  const ExampleVector& v = Param();
  const Bytes key = FromHex(v.key);
  const int keyBits = static_cast<int>(key.size()) * 8;
  std::uint32_t enc[kAesMaxRoundKeyWords];
  std::uint32_t dec[kAesMaxRoundKeyWords];
  // These are assertions because the round count tells the block functions how much of the
  // schedule to use; a wrong count would make the later comparisons meaningless.
  ASSERT_EQ(AesExpandEncryptKey(enc, key.data(), keyBits), v.rounds);
  ASSERT_EQ(AesExpandDecryptKey(dec, key.data(), keyBits), v.rounds);

  const Bytes plain = FromHex(kExamplePlaintext);
  std::uint8_t out[16];
  Impl().encryptEcb(enc, v.rounds, plain.data(), out, 1);
  EXPECT_EQ(ToHex(out, 16), v.ciphertext);
  std::uint8_t back[16];
  // Decryption needs its own schedule, dec, and starts from the cipher text just produced. The
  // trailing 1 is a count of blocks, not bytes.
  Impl().decryptEcb(dec, v.rounds, out, back, 1);
  EXPECT_EQ(ToHex(back, 16), kExamplePlaintext);

  // In place gives what a separate output gives.
  std::uint8_t block[16];
  // The first call replaces the plain text in block, so the second one decrypts the result of the
  // first.
  std::copy(plain.begin(), plain.end(), block);
  Impl().encryptEcb(enc, v.rounds, block, block, 1);
  EXPECT_EQ(ToHex(block, 16), v.ciphertext);
  Impl().decryptEcb(dec, v.rounds, block, block, 1);
  EXPECT_EQ(ToHex(block, 16), kExamplePlaintext);
}

INSTANTIATE_TEST_SUITE_P(
    Fips197, AesExampleTest,
    testing::Combine(
        aes_test::AllImpls(),
        testing::Values(
            ExampleVector{"C1", "000102030405060708090a0b0c0d0e0f", 10,
                          "69c4e0d86a7b0430d8cdb78070b4c55a"},
            ExampleVector{"C2", "000102030405060708090a0b0c0d0e0f1011121314151617", 12,
                          "dda97ca4864cdfe06eaf70a0ec0d7191"},
            ExampleVector{"C3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                          14, "8ea2b7ca516745bfeafc49904b496089"})),
    aes_test::ImplCaseName([](const ExampleVector& v) { return std::string(v.name); }));

// FIPS-197 Appendix A: the first and last words of each expansion.
struct ScheduleVector {
  const char* key;
  std::uint32_t first;
  std::uint32_t last;
};

void PrintTo(const ScheduleVector& v, std::ostream* os) { *os << v.key; }

class AesScheduleTest : public testing::TestWithParam<ScheduleVector> {};

TEST_P(AesScheduleTest, PacksBytesByPositionAndEndsAsPublished) {
  const Bytes key = FromHex(GetParam().key);
  const int keyBits = static_cast<int>(key.size()) * 8;
  std::uint32_t enc[kAesMaxRoundKeyWords];
  const int rounds = AesExpandEncryptKey(enc, key.data(), keyBits);
  // First key byte on top, fourth at the bottom, whatever the host's byte order.
  EXPECT_EQ(enc[0], GetParam().first);
  // A schedule has 4 * (rounds + 1) words, so the last index is 43, 51 or 59 for 10, 12 or 14
  // rounds.
  EXPECT_EQ(enc[4 * rounds + 3], GetParam().last);
}

TEST_P(AesScheduleTest, DecryptionScheduleIsTheEquivalentInverseCipher) {
  const Bytes key = FromHex(GetParam().key);
  const int keyBits = static_cast<int>(key.size()) * 8;
  std::uint32_t enc[kAesMaxRoundKeyWords];
  std::uint32_t dec[kAesMaxRoundKeyWords];
  const int rounds = AesExpandEncryptKey(enc, key.data(), keyBits);
  ASSERT_EQ(AesExpandDecryptKey(dec, key.data(), keyBits), rounds);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(dec[j], enc[4 * rounds + j]) << "first round key is the last one of encryption";
    EXPECT_EQ(dec[4 * rounds + j], enc[j]) << "last round key is the cipher key";
  }
  // The middle round keys are InvMixColumns of the reversed encryption round keys.
  for (int k = 1; k < rounds; ++k) {
    for (int j = 0; j < 4; ++j) {
      // Decryption uses the round keys in reverse. With 10 rounds, round key 1 comes from
      // encryption round key 9, words 36 to 39.
      const std::uint32_t w = enc[4 * (rounds - k) + j];
      std::uint8_t a[4] = {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                           static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
      // One output byte of InvMixColumns: a matrix row times the column a, with xor as the
      // addition.
      auto row = [&](int m0, int m1, int m2, int m3) {
        return SlowMul(a[0], m0) ^ SlowMul(a[1], m1) ^ SlowMul(a[2], m2) ^ SlowMul(a[3], m3);
      };
      // Each row of factors is the one above it rotated right by one place.
      EXPECT_EQ(dec[4 * k + j], Bytes4(row(14, 11, 13, 9), row(9, 14, 11, 13), row(13, 9, 14, 11),
                                       row(11, 13, 9, 14)))
          << "round key " << k << " word " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fips197, AesScheduleTest,
    testing::Values(
        ScheduleVector{"2b7e151628aed2a6abf7158809cf4f3c", 0x2b7e1516, 0xb6630ca6},
        ScheduleVector{"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 0x8e73b0f7, 0x01002202},
        ScheduleVector{"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
                       0x603deb10, 0x706c631e}));

TEST(AesSchedule, UnsupportedKeySizesGiveNoRounds) {
  // 64 bytes cover the largest size tried, 512 bits, so key is long enough for every length
  // passed.
  const std::uint8_t key[64] = {};
  std::uint32_t roundKeys[kAesMaxRoundKeyWords];
  // 160 bits is a Rijndael key size that AES leaves out, so being a multiple of 32 is not enough
  // to be accepted.
  for (int keyBits : {0, 64, 160, 512}) {
    EXPECT_EQ(AesExpandEncryptKey(roundKeys, key, keyBits), 0) << keyBits;
    EXPECT_EQ(AesExpandDecryptKey(roundKeys, key, keyBits), 0) << keyBits;
  }
}

}  // namespace

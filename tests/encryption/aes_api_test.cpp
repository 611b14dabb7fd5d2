// Tests of the key and cipher instances: result codes and the order of their checks, what
// a failed call has already set, and the modes ECB, CBC and CFB1 against the example
// vectors of NIST SP 800-38A (AES-128).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "aes128_examples.h"
#include "encryption/aes-api.h"
#include "hex.h"
#include "impl_param.h"

namespace {

using aes_test::Bytes;
using aes_test::FromHex;
using aes_test::kIv;
using aes_test::kKey128;
using aes_test::ToHex;

// Sixty-four hex digits. Tests also cut it down: its first 48 characters serve as a 192-bit key,
// and its first 63 as a key text that is one digit short.
constexpr const char* kKey256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
// Four blocks of 16 bytes. Every block takes 32 hex digits, so an offset into these texts is twice
// the byte offset: kCbcCipher + 64 starts at byte 32, the third block.
constexpr const char* kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
constexpr const char* kEcbCipher =
    "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
    "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4";
constexpr const char* kCbcCipher =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

// One call of AesLoadKey and the code it must return. The direction is held as an int and narrowed
// to one byte in the call; withKey false passes a null instance.
struct LoadKeyCase {
  const char* name;
  bool withKey;
  int direction;
  int keyBits;
  std::string keyText;
  int expected;
};

// GoogleTest finds this overload by argument type and prints the case name when a case fails, not
// the raw bytes of the struct.
void PrintTo(const LoadKeyCase& c, std::ostream* os) { *os << c.name; }

// Takes the text by value, so the shared constants stay as they are; pos must lie inside the text.
std::string WithCharAt(std::string text, std::size_t pos, char c) {
  text[pos] = c;
  return text;
}

class LoadKeyTest : public testing::TestWithParam<LoadKeyCase> {};

// A row may hold several faults at once. The expected code then tells which check comes first, so
// reordering the checks in AesLoadKey breaks a row even if each check still works.
TEST_P(LoadKeyTest, ReturnsTheFirstFailingCheck) {
  const LoadKeyCase& c = GetParam();
  AesKey ki{};
  EXPECT_EQ(AesLoadKey(c.withKey ? &ki : nullptr, static_cast<std::uint8_t>(c.direction), c.keyBits,
                       c.keyText.c_str()),
            c.expected);
}

// The first row has a null instance, direction 2 and size 64, all bad, and expects the missing key
// to win. The second row repairs only the instance, so the direction wins over the size.
// TextTooShort has 63 digits, which makes the terminator the 64th character read. In
// Only32CharsRead the letters after digit 32 are not hex, yet a 128-bit load must succeed.
INSTANTIATE_TEST_SUITE_P(
    Codes, LoadKeyTest,
    testing::Values(
        LoadKeyCase{"NoKeyBeforeDirection", false, 2, 64, kKey256, AES_ERR_NO_KEY},
        LoadKeyCase{"DirectionBeforeSize", true, 2, 64, kKey256, AES_ERR_DIRECTION},
        LoadKeyCase{"Size64", true, 0, 64, kKey256, AES_ERR_KEY},
        LoadKeyCase{"Size512", true, 1, 512, kKey256, AES_ERR_KEY},
        LoadKeyCase{"LastCharNotHex", true, 0, 256, WithCharAt(kKey256, 63, 'g'), AES_ERR_KEY},
        LoadKeyCase{"Space", true, 1, 256, WithCharAt(kKey256, 10, ' '), AES_ERR_KEY},
        LoadKeyCase{"TextTooShort", true, 0, 256, std::string(kKey256, 63), AES_ERR_KEY},
        LoadKeyCase{"Only32CharsRead", true, 0, 128, kKey128 + std::string("xyz"), 0},
        LoadKeyCase{"Key192", true, 1, 192, std::string(kKey256, 48), 0},
        LoadKeyCase{"Key256", true, 0, 256, kKey256, 0}),
    [](const auto& info) { return std::string(info.param.name); });

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(LoadKey, UpperAndLowerCaseTextGiveTheSameKey) {
  for (std::uint8_t direction : {0, 1}) {
    // Both start zeroed, so words of the arrays that a load leaves alone compare equal in the
    // memcmp calls below.
    AesKey lower{}, upper{};
    ASSERT_EQ(AesLoadKey(&lower, direction, 256, kKey256), 0);
    ASSERT_EQ(AesLoadKey(&upper, direction, 256, Upper(kKey256).c_str()), 0);
    EXPECT_EQ(lower.rounds, 14);
    EXPECT_EQ(std::memcmp(lower.roundKeys, upper.roundKeys, sizeof lower.roundKeys), 0);
    EXPECT_EQ(
        std::memcmp(lower.encryptRoundKeys, upper.encryptRoundKeys, sizeof lower.encryptRoundKeys),
        0);
  }
}

// A key instance holding a good 128-bit decryption key, to watch what a failed load keeps.
class LoadKeyEffectsTest : public testing::Test {
 protected:
  // The snapshot is taken after the good load. If that load fails, the fatal assertion keeps the
  // test body from running.
  void SetUp() override {
    ASSERT_EQ(AesLoadKey(&ki_, AES_KEY_DECRYPT, 128, kKey128), 0);
    before_ = ki_;
  }
  // Covers the round count and both key arrays only. Direction, size and text can change in a
  // failed load, so each test checks those itself.
  void ExpectScheduleKept() const {
    EXPECT_EQ(ki_.rounds, before_.rounds);
    EXPECT_EQ(std::memcmp(ki_.roundKeys, before_.roundKeys, sizeof ki_.roundKeys), 0);
    EXPECT_EQ(
        std::memcmp(ki_.encryptRoundKeys, before_.encryptRoundKeys, sizeof ki_.encryptRoundKeys),
        0);
  }
  AesKey ki_{};
  AesKey before_{};
};

// The direction is stored before the size is checked, the size and text after. The instance
// therefore ends up marked for encryption while its schedule is still the one from the 128-bit
// decryption load.
TEST_F(LoadKeyEffectsTest, BadSizeKeepsTheNewDirectionOnly) {
  EXPECT_EQ(AesLoadKey(&ki_, AES_KEY_ENCRYPT, 64, kKey256), AES_ERR_KEY);
  EXPECT_EQ(ki_.keyDirection, AES_KEY_ENCRYPT);
  EXPECT_EQ(ki_.keyBits, 128);
  EXPECT_EQ(std::string(ki_.keyText, 32), kKey128);
  ExpectScheduleKept();
}

TEST_F(LoadKeyEffectsTest, BadCharacterKeepsDirectionSizeAndText) {
  // Position 40 lies beyond the 32 digits of the old key. The whole new text is stored before its
  // digits are judged, so the bad text can be read back, while the schedule is replaced only after
  // every digit has passed.
  const std::string bad = WithCharAt(kKey256, 40, 'x');
  EXPECT_EQ(AesLoadKey(&ki_, AES_KEY_ENCRYPT, 256, bad.c_str()), AES_ERR_KEY);
  EXPECT_EQ(ki_.keyDirection, AES_KEY_ENCRYPT);
  EXPECT_EQ(ki_.keyBits, 256);
  EXPECT_EQ(std::string(ki_.keyText, 64), bad);
  ExpectScheduleKept();
}

// Size and text are good here, so only direction 7 can cause the refusal. The whole instance is
// compared, because this check comes before anything is stored.
TEST_F(LoadKeyEffectsTest, BadDirectionChangesNothing) {
  EXPECT_EQ(AesLoadKey(&ki_, 7, 256, kKey256), AES_ERR_DIRECTION);
  EXPECT_EQ(std::memcmp(&ki_, &before_, sizeof ki_), 0);
}

TEST(LoadKey, CopiesKeyTextLikeABoundedStringCopy) {
  AesKey ki;
  // The Q bytes mark what the load does not write. For 128 bits, 32 characters are written: 3 from
  // the text and 29 terminators, and the other 33 of the 65 checked stay Q.
  std::memset(ki.keyText, 'Q', sizeof ki.keyText);
  EXPECT_EQ(AesLoadKey(&ki, AES_KEY_ENCRYPT, 128, "abc"), AES_ERR_KEY);
  EXPECT_EQ(std::string(ki.keyText, 3), "abc");
  EXPECT_EQ(std::string(ki.keyText + 3, 29), std::string(29, '\0')) << "filled with terminators";
  EXPECT_EQ(std::string(ki.keyText + 32, 33), std::string(33, 'Q')) << "nothing past 32 written";

  // Marked again so that leftovers of the first load cannot pass for results of the second. A
  // 192-bit load writes exactly 48 characters and no terminator after them, so keyText must be
  // read with a length.
  std::memset(ki.keyText, 'Q', sizeof ki.keyText);
  EXPECT_EQ(AesLoadKey(&ki, AES_KEY_ENCRYPT, 192, kKey256), 0);
  EXPECT_EQ(std::string(ki.keyText, 48), std::string(kKey256, 48));
  EXPECT_EQ(std::string(ki.keyText + 48, 17), std::string(17, 'Q'));
}

TEST(LoadKey, NoTextReusesTheTextHeldForTheOtherDirection) {
  AesKey reused{}, fresh{};
  ASSERT_EQ(AesLoadKey(&reused, AES_KEY_ENCRYPT, 256, kKey256), 0);
  // A null text means the stored digits are expanded again, here for the other direction. The size
  // matches the first load, so all 64 digits needed are already held.
  ASSERT_EQ(AesLoadKey(&reused, AES_KEY_DECRYPT, 256, nullptr), 0);
  ASSERT_EQ(AesLoadKey(&fresh, AES_KEY_DECRYPT, 256, kKey256), 0);
  EXPECT_EQ(reused.keyDirection, AES_KEY_DECRYPT);
  EXPECT_EQ(std::memcmp(reused.roundKeys, fresh.roundKeys, sizeof fresh.roundKeys), 0);
}

TEST(LoadCipher, ModesAndIvText) {
  AesCipher ci;
  // Filled with 0x5a so that a field that was not written can be told from one set to zero.
  std::memset(&ci, 0x5a, sizeof ci);
  EXPECT_EQ(AesLoadCipher(&ci, 0, kIv), AES_ERR_MODE);
  EXPECT_EQ(AesLoadCipher(&ci, 4, kIv), AES_ERR_MODE);
  EXPECT_EQ(ci.mode, 0x5a) << "a bad mode is not stored";

  // A null IV text is accepted and gives sixteen zero bytes. They replace the 0x5a fill, so they
  // must really have been written.
  EXPECT_EQ(AesLoadCipher(&ci, AES_CBC, nullptr), 0);
  EXPECT_EQ(ci.mode, AES_CBC);
  EXPECT_EQ(ToHex(ci.iv, 16), std::string(32, '0'));

  EXPECT_EQ(AesLoadCipher(&ci, AES_CFB1, Upper("00a1b2c3d4e5f60718293a4b5c6d7e8f").c_str()), 0);
  EXPECT_EQ(ToHex(ci.iv, 16), "00a1b2c3d4e5f60718293a4b5c6d7e8f");
}

TEST(LoadCipher, BadIvKeepsModeAndTheBytesBeforeIt) {
  AesCipher ci;
  std::memset(&ci, 0x5a, sizeof ci);
  // The low digit of byte 5 is bad: bytes 0..4 are stored, the rest untouched.
  EXPECT_EQ(AesLoadCipher(&ci, AES_CFB1, "0102030405z60708090a0b0c0d0e0f10"), AES_ERR_IV);
  // The mode is stored before the IV text is read, so it stays set although the call fails.
  EXPECT_EQ(ci.mode, AES_CFB1);
  // Ten good digits come before the z and give bytes 01 to 05; the other eleven bytes keep the
  // fill.
  EXPECT_EQ(ToHex(ci.iv, 16), "01020304055a5a5a5a5a5a5a5a5a5a5a");
  // Text that ends early fails at its terminator.
  EXPECT_EQ(AesLoadCipher(&ci, AES_ECB, "0001"), AES_ERR_IV);
}

// Key and cipher instances for every mode and direction of the AES-128 examples, run once
// per implementation.
class ModesTest : public aes_test::ImplTest, protected aes_test::Aes128Instances {
 protected:
  // A fatal failure inside LoadKeys returns only from that helper, but GoogleTest still skips the
  // test body.
  void SetUp() override { LoadKeys(); }
};

TEST_P(ModesTest, OnlyWholeBlocksAreProcessed) {
  AesCipher ci = Cipher(AES_ECB);
  const Bytes in = FromHex(kPlain);
  Bytes out(32, 0xee);
  // Lengths and results are in bits. Of 200 bits one block of 128 is processed and the other 72
  // are ignored without an error; 127 bits hold no whole block and give 0.
  EXPECT_EQ(AesEncryptBlocks(&ci, &enc_, in.data(), 200, out.data()), 128);
  EXPECT_EQ(ToHex(out.data(), 16), std::string(kEcbCipher, 32));
  EXPECT_EQ(ToHex(out.data() + 16, 16), std::string(32, 'e'));
  EXPECT_EQ(AesEncryptBlocks(&ci, &enc_, in.data(), 127, out.data()), 0);
}

TEST_P(ModesTest, EcbAndCbcExamples) {
  for (int mode : {AES_ECB, AES_CBC}) {
    SCOPED_TRACE(mode);
    const std::string expected = mode == AES_ECB ? kEcbCipher : kCbcCipher;
    AesCipher ci = Cipher(mode);
    const Bytes plain = FromHex(kPlain);
    Bytes out(64);
    ASSERT_EQ(AesEncryptBlocks(&ci, &enc_, plain.data(), 512, out.data()), 512);
    EXPECT_EQ(ToHex(out), expected);
    EXPECT_EQ(ToHex(ci.iv, 16), kIv) << "encryption leaves the IV unchanged";
    // One instance serves both directions, which works because encryption left the IV alone. In
    // place, CBC needs each cipher block once more after its plain text has been written over it,
    // so the routine has to keep a copy.
    ASSERT_EQ(AesDecryptBlocks(&ci, &dec_, out.data(), 512, out.data()), 512) << "in place";
    EXPECT_EQ(ToHex(out), kPlain);
  }
}

TEST_P(ModesTest, CbcEncryptRestartsAtTheIvAndDecryptContinues) {
  AesCipher ci = Cipher(AES_CBC);
  const Bytes plain = FromHex(kPlain);
  Bytes second(32);
  ASSERT_EQ(AesEncryptBlocks(&ci, &enc_, plain.data(), 256, second.data()), 256);
  // Overwrites the first call's output on purpose; only the result of the second call matters. It
  // must equal that of a new instance given the same two blocks.
  ASSERT_EQ(AesEncryptBlocks(&ci, &enc_, plain.data() + 32, 256, second.data()), 256);
  AesCipher fresh = Cipher(AES_CBC);
  Bytes alone(32);
  ASSERT_EQ(AesEncryptBlocks(&fresh, &enc_, plain.data() + 32, 256, alone.data()), 256);
  EXPECT_EQ(second, alone);
  EXPECT_NE(ToHex(second), std::string(kCbcCipher + 64)) << "no chaining across calls";

  const Bytes cipher = FromHex(kCbcCipher);
  Bytes out(64);
  // The two encryptions did not move the IV, so ci still starts at the examples' IV here.
  ASSERT_EQ(AesDecryptBlocks(&ci, &dec_, cipher.data(), 256, out.data()), 256);
  EXPECT_EQ(ToHex(ci.iv, 16), std::string(kCbcCipher + 32, 32)) << "IV is the last block";
  // Comes out right only because the previous call left cipher block 2 in the IV, which is what
  // block 3 is chained to.
  ASSERT_EQ(AesDecryptBlocks(&ci, &dec_, cipher.data() + 32, 256, out.data() + 32), 256);
  EXPECT_EQ(ToHex(out), kPlain);
}

// SP 800-38A F.3.1: CFB1 over the first 16 bits. Each output bit depends only on the bits
// before it, so the first two bytes of a full block carry the published example.
TEST_P(ModesTest, Cfb1ExampleMostSignificantBitFirst) {
  AesCipher ci = Cipher(AES_CFB1);
  const Bytes plain = FromHex(kPlain);
  std::uint8_t out[32];
  ASSERT_EQ(AesEncryptBlocks(&ci, &enc_, plain.data(), 256, out), 256);
  EXPECT_EQ(ToHex(out, 2), "68b3");
  // The register holds the last 128 cipher-text bits.
  EXPECT_EQ(ToHex(ci.iv, 16), ToHex(out + 16, 16));

  // The same 32 bytes in two calls of 128 bits. The second call is right only if the first left
  // its last cipher-text bits in the register.
  AesCipher split = Cipher(AES_CFB1);
  std::uint8_t parts[32];
  std::memcpy(parts, plain.data(), 32);
  ASSERT_EQ(AesEncryptBlocks(&split, &enc_, parts, 128, parts), 128);
  ASSERT_EQ(AesEncryptBlocks(&split, &enc_, parts + 16, 128, parts + 16), 128);
  EXPECT_EQ(ToHex(parts, 32), ToHex(out, 32)) << "two calls continue one stream, in place";

  // CFB decryption runs the block cipher forwards, so a decryption key must carry the encryption
  // schedule as well. The instance is made anew each time because the register moves on with the
  // data.
  for (const AesKey* ki : {&enc_, &dec_}) {
    AesCipher back = Cipher(AES_CFB1);
    ASSERT_EQ(AesDecryptBlocks(&back, ki, out, 256, parts), 256);
    EXPECT_EQ(ToHex(parts, 32), std::string(kPlain, 64));
  }
}

INSTANTIATE_TEST_SUITE_P(Impls, ModesTest, aes_test::AllImpls(), aes_test::ImplName);

}  // namespace

// Tests of the padded operations: a final block of 1 to 16 pad bytes each holding the pad
// length, the checks of a pad on decryption, and what they leave in the output and IV.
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

// 64 bytes as 128 hex digits. Tests cut it by characters, two per byte, so std::string(kPlain, 32)
// is the first 16 bytes.
constexpr const char* kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Over (implementation, mode).
class PaddedTest : public aes_test::ImplCaseTest<int>, protected aes_test::Aes128Instances {
 protected:
  void SetUp() override { LoadKeys(); }
  // Cipher text of the given plain blocks without any pad added, in the mode under test.
  Bytes EncryptRaw(const Bytes& plain) {
    // A local cipher instance keeps the caller's IV out of this, so each call starts its chain
    // afresh. AesEncryptBlocks takes and returns lengths in bits, while the padded functions count
    // bytes.
    AesCipher ci = Cipher(Param());
    Bytes out(plain.size());
    EXPECT_EQ(
        AesEncryptBlocks(&ci, &enc_, plain.data(), static_cast<int>(plain.size()) * 8, out.data()),
        static_cast<int>(plain.size()) * 8);
    return out;
  }
};

TEST_P(PaddedTest, SixteenBytesGainAWholePadBlock) {
  AesCipher ci = Cipher(Param());
  const Bytes plain = FromHex(kPlain);
  Bytes out(32);
  // Input that already fills its blocks still gains a pad, sixteen bytes of 0x10; otherwise
  // decryption could not tell a pad from data.
  ASSERT_EQ(AesEncryptPadded(&ci, &enc_, plain.data(), 16, out.data()), 32);
  EXPECT_EQ(ToHex(ci.iv, 16), kIv) << "encryption leaves the IV unchanged";
  EXPECT_EQ(out, EncryptRaw(FromHex(std::string(kPlain, 32) + Repeat("10", 16))));

  // A 32-byte cipher text holds at most 31 plain bytes, since at least one is pad. The 0xee
  // filling shows which bytes were written.
  Bytes back(31, 0xee);
  // The same instance serves for decryption, which works in CBC only because encryption left the
  // IV as it was.
  ASSERT_EQ(AesDecryptPadded(&ci, &dec_, out.data(), 32, back.data()), 16);
  EXPECT_EQ(ToHex(back.data(), 16), std::string(kPlain, 32));
  EXPECT_EQ(ToHex(back.data() + 16, 15), Repeat("ee", 15)) << "the pad is not written";
}

TEST_P(PaddedTest, PartialBlocksRoundTrip) {
  for (int length : {1, 15, 17, 31, 33, 64}) {
    SCOPED_TRACE(length);
    AesCipher ci = Cipher(Param());
    const Bytes plain = FromHex(kPlain);
    // Rounds up to the next block and adds a whole one when length is already a multiple of 16: 15
    // gives 16, 17 gives 32 and 64 gives 80.
    Bytes out((length / 16 + 1) * 16);
    const int size = static_cast<int>(out.size());
    ASSERT_EQ(AesEncryptPadded(&ci, &enc_, plain.data(), length, out.data()), size);
    const int padLen = size - length;
    // The expected text is built by hand and encrypted without padding. For length 17, size is 32
    // and padLen is 15, so fifteen bytes of 0x0f follow the data.
    EXPECT_EQ(out,
              EncryptRaw(FromHex(std::string(kPlain, 2 * length) +
                                 Repeat(ToHex(Bytes{static_cast<std::uint8_t>(padLen)}), padLen))));
    Bytes back(size);
    ASSERT_EQ(AesDecryptPadded(&ci, &dec_, out.data(), size, back.data()), length);
    EXPECT_EQ(ToHex(back.data(), length), std::string(kPlain, 2 * length));
  }
}

TEST_P(PaddedTest, NoInputWritesNothing) {
  AesCipher ci = Cipher(Param());
  const Bytes plain = FromHex(kPlain);
  Bytes out(16, 0xee);
  // An empty message is a special case: it gives no output at all rather than a block of sixteen
  // pad bytes.
  EXPECT_EQ(AesEncryptPadded(&ci, &enc_, plain.data(), 0, out.data()), 0);
  EXPECT_EQ(AesDecryptPadded(&ci, &dec_, plain.data(), 0, out.data()), 0);
  EXPECT_EQ(out, Bytes(16, 0xee));
}

TEST_P(PaddedTest, BadPadsAreRejectedAfterTheLeadingBlocksAreWritten) {
  const std::string first(kPlain, 32);
  // A valid pad length is 1 to 16, which the first three cases break. The fourth claims three
  // bytes but ends in 03 02 03, and the fifth claims sixteen while its first byte is 0f, so the
  // check must cover the whole pad.
  const struct {
    const char* name;
    std::string last;
  } cases[] = {
      {"final byte 0", "000102030405060708090a0b0c0d0e00"},
      {"final byte 17", "00000000000000000000000000000011"},
      {"final byte 255", "000000000000000000000000000000ff"},
      {"pad bytes differ", "0001020304050607080909090a030203"},
      {"sixteen but one differs", "0f" + Repeat("10", 15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Encrypting the bad pad raw gives cipher text that decrypts to exactly these bytes, so the
    // pad is the only thing wrong with it.
    const Bytes cipher = EncryptRaw(FromHex(first + c.last));
    AesCipher ci = Cipher(Param());
    Bytes out(31, 0xee);
    EXPECT_EQ(AesDecryptPadded(&ci, &dec_, cipher.data(), 32, out.data()), AES_ERR_DATA);
    // An error does not mean untouched output: the block before the pad has already been written.
    EXPECT_EQ(ToHex(out.data(), 16), first);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PaddedTest,
                         testing::Combine(aes_test::AllImpls(), testing::Values(AES_ECB, AES_CBC)),
                         aes_test::ImplCaseName([](int mode) {
                           return std::string(mode == AES_ECB ? "Ecb" : "Cbc");
                         }));

// The IV after padded CBC, once per implementation.
class PaddedCbc : public aes_test::ImplTest {};

TEST_P(PaddedCbc, DecryptLeavesTheLastBlockButOneInTheIv) {
  AesKey enc{}, dec{};
  ASSERT_EQ(AesLoadKey(&enc, AES_KEY_ENCRYPT, 128, kKey128), 0);
  ASSERT_EQ(AesLoadKey(&dec, AES_KEY_DECRYPT, 128, kKey128), 0);
  AesCipher ci{};
  ASSERT_EQ(AesLoadCipher(&ci, AES_CBC, kIv), 0);
  const Bytes plain = FromHex(kPlain);
  Bytes cipher(48), out(47);
  // 40 bytes pad to three blocks. After decryption the IV is expected to be the second of them, at
  // offset 16, not the last.
  ASSERT_EQ(AesEncryptPadded(&ci, &enc, plain.data(), 40, cipher.data()), 48);

  ASSERT_EQ(AesDecryptPadded(&ci, &dec, cipher.data(), 48, out.data()), 40);
  EXPECT_EQ(ToHex(ci.iv, 16), ToHex(cipher.data() + 16, 16));

  // The decryption above moved the IV on. Without this reload the next message would start from
  // that cipher block, and the comparison with kIv below would fail.
  ASSERT_EQ(AesLoadCipher(&ci, AES_CBC, kIv), 0);
  ASSERT_EQ(AesEncryptPadded(&ci, &enc, plain.data(), 5, cipher.data()), 16);
  ASSERT_EQ(AesDecryptPadded(&ci, &dec, cipher.data(), 16, out.data()), 5);
  EXPECT_EQ(ToHex(ci.iv, 16), kIv) << "a single block leaves the IV";
  EXPECT_EQ(ToHex(out.data(), 5), std::string(kPlain, 10));
}

INSTANTIATE_TEST_SUITE_P(Impls, PaddedCbc, aes_test::AllImpls(), aes_test::ImplName);

}  // namespace

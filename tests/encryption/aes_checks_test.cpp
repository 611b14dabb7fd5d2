// Tests of the checks the cipher interface makes before any block is touched: missing
// instances, key direction, mode, lengths and key text. They come first, so every
// implementation must give the same code and write nothing: each table runs under each
// implementation in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "aes128_examples.h"
#include "encryption/aes-api.h"
#include "hex.h"
#include "impl_param.h"

namespace {

using aes_test::Bytes;
using aes_test::FromHex;

// Sixty-four bytes, or 512 bits, the longest input used below. Decryption cases read it as well,
// since only result codes and untouched output are checked, not the decrypted text.
constexpr const char* kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
constexpr const char* kKeyText = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

class CheckTest : public testing::Test, protected aes_test::Aes128Instances {
 protected:
  void SetUp() override { LoadKeys(); }
};

TEST_F(CheckTest, KeyDirectionAndModeOfTheBlockOperations) {
  struct Case {
    const char* name;
    bool decrypt;
    int mode;
    int keyDirection;
    int expected;
  };
  // The rules behind the table: encryption needs an encryption key in every mode, and ECB and CBC
  // decryption need a decryption key. CFB1 decryption takes either and returns the 512 bits it
  // processed.
  const Case cases[] = {
      {"EncryptWithDecryptKey", false, AES_ECB, 1, AES_ERR_STATE},
      {"EncryptCfbWithDecryptKey", false, AES_CFB1, 1, AES_ERR_STATE},
      {"EncryptBadMode", false, 9, 0, AES_ERR_STATE},
      {"DecryptEcbWithEncryptKey", true, AES_ECB, 0, AES_ERR_STATE},
      {"DecryptCbcWithEncryptKey", true, AES_CBC, 0, AES_ERR_STATE},
      {"DecryptCfbWithEncryptKey", true, AES_CFB1, 0, 512},
      {"DecryptCfbWithDecryptKey", true, AES_CFB1, 1, 512},
      {"DecryptBadMode", true, 0, 1, AES_ERR_STATE},
  };
  const Bytes in = FromHex(kPlain);
  for (const AesImpl* impl : aes_test::AvailableImpls()) {
    // Has to be a named local that lives to the end of the loop body; an unnamed temporary would
    // be gone before the first case ran.
    const aes_test::UsingImpl using_(impl);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(impl->name) + " " + c.name);
      AesCipher ci = Cipher(AES_ECB);
      // The mode is written straight into a good instance, because Cipher expects its load to
      // succeed and a mode such as 0 is refused there.
      ci.mode = static_cast<std::uint8_t>(c.mode);
      const AesKey& ki = c.keyDirection == AES_KEY_ENCRYPT ? enc_ : dec_;
      Bytes out(64, 0xee);
      const int r = c.decrypt ? AesDecryptBlocks(&ci, &ki, in.data(), 512, out.data())
                              : AesEncryptBlocks(&ci, &ki, in.data(), 512, out.data());
      EXPECT_EQ(r, c.expected);
      // The two CFB1 decryptions succeed and fill the output, so only refused calls are checked
      // for untouched bytes.
      if (r < 0) {
        EXPECT_EQ(out, Bytes(64, 0xee)) << "nothing written";
      }
    }
  }
}

// Each call is refused, or given nothing to do, before a block is touched: its result is
// the code expected and the output keeps its 0xee bytes.
TEST_F(CheckTest, ArgumentsOfEveryOperationComeFirstAndWriteNothing) {
  using Call = std::function<int(const std::uint8_t* in, std::uint8_t* out)>;
  struct Case {
    std::string name;
    int expected;
    Call call;
  };
  // Local pointers, so the [=] lambdas copy plain addresses. They point into the fixture, which
  // outlives the table.
  const AesKey* enc = &enc_;
  const AesKey* dec = &dec_;
  // A fresh instance of the mode; 9 is no mode at all.
  auto cipher = [this](int mode) {
    // Mode 9 is loaded as ECB first, so the load itself passes, and is then written over.
    AesCipher ci = Cipher(mode == 9 ? AES_ECB : mode);
    ci.mode = static_cast<std::uint8_t>(mode);
    return ci;
  };
  // Built once and run under each implementation, so each lambda makes its own cipher instance
  // when called and no state passes from one run to the next.
  std::vector<Case> cases = {
      {"EncryptNoCipher", AES_ERR_STATE,
       [=](auto in, auto out) { return AesEncryptBlocks(nullptr, enc, in, 128, out); }},
      {"EncryptNoKey", AES_ERR_STATE,
       [=](auto in, auto out) {
         AesCipher ci = cipher(AES_ECB);
         return AesEncryptBlocks(&ci, nullptr, in, 128, out);
       }},
      {"DecryptNoCipher", AES_ERR_STATE,
       [=](auto in, auto out) { return AesDecryptBlocks(nullptr, dec, in, 128, out); }},
      {"DecryptNoKey", AES_ERR_STATE,
       [=](auto in, auto out) {
         AesCipher ci = cipher(AES_ECB);
         return AesDecryptBlocks(&ci, nullptr, in, 128, out);
       }},
      {"EncryptPaddedNoKey", AES_ERR_STATE,
       [=](auto in, auto out) {
         AesCipher ci = cipher(AES_ECB);
         // The padded operations count bytes, so 16 is one block here; the block operations above
         // say 128 for the same amount.
         return AesEncryptPadded(&ci, nullptr, in, 16, out);
       }},
      {"DecryptPaddedNoCipher", AES_ERR_STATE,
       [=](auto in, auto out) { return AesDecryptPadded(nullptr, dec, in, 16, out); }},
      // Nothing to do is seen before the mode, here one that does not exist.
      {"EncryptNoBits", 0,
       [=](auto in, auto out) {
         AesCipher ci = cipher(9);
         return AesEncryptBlocks(&ci, enc, in, 0, out);
       }},
      {"EncryptNoInput", 0,
       [=](auto, auto out) {
         AesCipher ci = cipher(9);
         return AesEncryptBlocks(&ci, enc, nullptr, 128, out);
       }},
      {"DecryptNegativeBits", 0,
       [=](auto in, auto out) {
         AesCipher ci = cipher(9);
         // -128 is a whole number of blocks in size, so it is the sign alone that makes this a
         // call with nothing to do.
         return AesDecryptBlocks(&ci, dec, in, -128, out);
       }},
      {"EncryptPaddedNoBytes", 0,
       [=](auto in, auto out) {
         AesCipher ci = cipher(9);
         return AesEncryptPadded(&ci, enc, in, 0, out);
       }},
      {"DecryptPaddedNoInput", 0,
       [=](auto, auto out) {
         AesCipher ci = cipher(9);
         return AesDecryptPadded(&ci, dec, nullptr, 16, out);
       }},
      // CFB1 takes no pad, but a length is checked first.
      {"EncryptPaddedCfb1", AES_ERR_STATE,
       [=](auto in, auto out) {
         AesCipher ci = cipher(AES_CFB1);
         return AesEncryptPadded(&ci, enc, in, 16, out);
       }},
      {"DecryptPaddedCfb1", AES_ERR_STATE,
       [=](auto in, auto out) {
         AesCipher ci = cipher(AES_CFB1);
         return AesDecryptPadded(&ci, dec, in, 16, out);
       }},
      {"DecryptPaddedCfb1Length15", AES_ERR_DATA,
       [=](auto in, auto out) {
         AesCipher ci = cipher(AES_CFB1);
         return AesDecryptPadded(&ci, dec, in, 15, out);
       }},
      {"EncryptPaddedCfb1NoBytes", 0,
       [=](auto in, auto out) {
         // With the two cases before it this fixes the order for CFB1 decryption and encryption:
         // 15 bytes fail on length, 16 on the mode, and an empty input returns 0 before the mode
         // is considered.
         AesCipher ci = cipher(AES_CFB1);
         return AesEncryptPadded(&ci, enc, in, 0, out);
       }},
  };
  for (const int mode : {AES_ECB, AES_CBC}) {
    const std::string name = mode == AES_ECB ? "Ecb" : "Cbc";
    // One byte below or above a whole number of blocks. Key direction and mode are right, so the
    // code can come only from the length.
    for (const int length : {15, 17, 33}) {
      // Mode and length are captured by value, because the loop variables no longer exist when the
      // case is run.
      cases.push_back({"DecryptPadded" + name + "Length" + std::to_string(length), AES_ERR_DATA,
                       [=](auto in, auto out) {
                         AesCipher ci = cipher(mode);
                         return AesDecryptPadded(&ci, dec, in, length, out);
                       }});
    }
    cases.push_back(
        {"EncryptPadded" + name + "WithDecryptKey", AES_ERR_STATE, [=](auto in, auto out) {
           AesCipher ci = cipher(mode);
           return AesEncryptPadded(&ci, dec, in, 16, out);
         }});
    cases.push_back(
        {"DecryptPadded" + name + "WithEncryptKey", AES_ERR_STATE, [=](auto in, auto out) {
           AesCipher ci = cipher(mode);
           return AesDecryptPadded(&ci, enc, in, 32, out);
         }});
  }
  // The whole-buffer routines: a length that is no whole number of blocks is refused
  // before the key text is looked at; a bad key text is refused at any length.
  for (const int length : {1, 15, 17, 31}) {
    // The good key and the one ending in g must give the same length error. The last two
    // characters, 1f or 1g, go into the case name to keep the two apart.
    for (const std::string& key : {std::string(kKeyText), std::string(kKeyText, 63) + "g"}) {
      cases.push_back({"DecryptBufferLength" + std::to_string(length) + "Key" + key.substr(62),
                       AES_ERR_BUFFER_LENGTH, [=](auto in, auto out) {
                         return DecryptBuffer(key.c_str(), in, length, out);
                       }});
    }
  }
  std::string cutShort(kKeyText);
  // The std::string still holds all 64 characters, but a reader of the C text meets the terminator
  // after 32 digits. Good digits follow it, so a routine that skipped over the terminator without
  // refusing it would go on to read them.
  cutShort[32] = '\0';
  // The three faults are a bad last digit, a space in place of the first digit, and a text that
  // ends early. The first two keep the full 64 characters, so the length of the text is not what
  // fails.
  const std::string badKeys[] = {std::string(kKeyText, 63) + "g", std::string(" ") + (kKeyText + 1),
                                 cutShort};
  for (int k = 0; k < 3; ++k) {
    const std::string key = badKeys[k];
    // 32 bytes are two whole blocks, so the length check passes. With 0 bytes there is nothing to
    // process, yet the key text must still be refused.
    for (const int length : {32, 0}) {
      const std::string suffix = std::to_string(k) + "Length" + std::to_string(length);
      cases.push_back({"EncryptBufferBadKey" + suffix, AES_ERR_KEY, [=](auto in, auto out) {
                         // The pointer comes from the lambda's own copy of the string, which keeps
                         // the characters after an embedded terminator.
                         return EncryptBuffer(key.data(), in, length, out);
                       }});
      cases.push_back({"DecryptBufferBadKey" + suffix, AES_ERR_KEY, [=](auto in, auto out) {
                         return DecryptBuffer(key.data(), in, length, out);
                       }});
    }
  }

  const Bytes in = FromHex(kPlain);
  for (const AesImpl* impl : aes_test::AvailableImpls()) {
    const aes_test::UsingImpl using_(impl);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(impl->name) + " " + c.name);
      // A new buffer for each case, so a stray write is charged to the call that made it. Its 64
      // bytes exceed the longest length passed, 33.
      Bytes out(64, 0xee);
      EXPECT_EQ(c.call(in.data(), out.data()), c.expected);
      // Checked for every case, including those that return 0, since none of them may produce
      // output.
      EXPECT_EQ(out, Bytes(64, 0xee)) << "nothing written";
    }
  }
}

}  // namespace

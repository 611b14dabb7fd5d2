// The AES-128 key and IV of the NIST SP 800-38A examples, and the key and cipher instances
// that the mode and padding tests make from them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "encryption/aes-api.h"

namespace aes_test {

inline constexpr const char* kKey128 = "2b7e151628aed2a6abf7158809cf4f3c";
inline constexpr const char* kIv = "000102030405060708090a0b0c0d0e0f";

// Keys of both directions for the examples; mixed into a test fixture, loaded in SetUp.
class Aes128Instances {
 protected:
  void LoadKeys() {
    ASSERT_EQ(AesLoadKey(&enc_, AES_KEY_ENCRYPT, 128, kKey128), 0);
    ASSERT_EQ(AesLoadKey(&dec_, AES_KEY_DECRYPT, 128, kKey128), 0);
  }
  // A fresh cipher instance of `mode` with the examples' IV.
  AesCipher Cipher(int mode) {
    AesCipher ci{};
    EXPECT_EQ(AesLoadCipher(&ci, static_cast<std::uint8_t>(mode), kIv), 0);
    return ci;
  }
  AesKey enc_{};
  AesKey dec_{};
};

}  // namespace aes_test

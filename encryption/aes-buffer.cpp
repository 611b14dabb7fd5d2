// The whole-buffer AES-256 ECB routines that the control-file codec calls. Each call makes
// its own key and cipher instance from 64 characters of key text and keeps nothing.
//
// Whole blocks go straight from the input to the output in large runs; only a final
// partial block passes through a zero-filled local block. ECB treats every block alone, so
// the result is the same as running every block through the local blocks one at a time.
#include <cstring>

#include "encryption/aes-api.h"

namespace {

constexpr int kBlockBytes = 16;
constexpr int kKeyChars = 64;

// Blocks per interface call, small enough that the length in bits fits an int.
constexpr int kRunBlocks = 1 << 20;

// Makes the AES-256 ECB key and cipher instance of one call from the first 64 characters
// of the key text. Returns 0 or the interface's code.
int LoadEcbKey(const char* keyText, std::uint8_t direction, AesKey& ki, AesCipher& ci) {
  // The key text need not be terminated after its 64th character, and the key instance
  // reads no further than that.
  char keyMaterial[kKeyChars];
  std::memcpy(keyMaterial, keyText, kKeyChars);
  const int r = AesLoadKey(&ki, direction, 256, keyMaterial);
  return r != 0 ? r : AesLoadCipher(&ci, AES_ECB, nullptr);
}

}  // namespace

int EncryptBuffer(const char* keyText, const std::uint8_t* input, int length,
                  std::uint8_t* output) {
  AesKey ki;
  AesCipher ci;
  if (const int r = LoadEcbKey(keyText, AES_KEY_ENCRYPT, ki, ci); r != 0) return r;

  const int blocks = (length + 15) / kBlockBytes;
  const int wholeBlocks = blocks > 0 ? length / kBlockBytes : 0;
  for (int done = 0; done < wholeBlocks;) {
    const int run = wholeBlocks - done < kRunBlocks ? wholeBlocks - done : kRunBlocks;
    const std::size_t offset = static_cast<std::size_t>(done) * kBlockBytes;
    if (AesEncryptBlocks(&ci, &ki, input + offset, run * 128, output + offset) != run * 128) {
      return AES_ERR_ENCRYPT_BLOCK;
    }
    done += run;
  }
  if (blocks > wholeBlocks) {
    const std::size_t offset = static_cast<std::size_t>(wholeBlocks) * kBlockBytes;
    const int remaining = length - wholeBlocks * kBlockBytes;
    std::uint8_t inputBlock[kBlockBytes] = {};
    std::uint8_t outputBlock[kBlockBytes];
    std::memcpy(inputBlock, input + offset, static_cast<std::size_t>(remaining));
    if (AesEncryptBlocks(&ci, &ki, inputBlock, 128, outputBlock) != 128) {
      return AES_ERR_ENCRYPT_BLOCK;
    }
    std::memcpy(output + offset, outputBlock, kBlockBytes);
  }
  return kBlockBytes * blocks;
}

int DecryptBuffer(const char* keyText, const std::uint8_t* input, int length,
                  std::uint8_t* output) {
  if (length % kBlockBytes != 0) return AES_ERR_BUFFER_LENGTH;
  AesKey ki;
  AesCipher ci;
  if (const int r = LoadEcbKey(keyText, AES_KEY_DECRYPT, ki, ci); r != 0) return r;

  const int blocks = length / kBlockBytes;
  for (int done = 0; done < blocks;) {
    const int run = blocks - done < kRunBlocks ? blocks - done : kRunBlocks;
    const std::size_t offset = static_cast<std::size_t>(done) * kBlockBytes;
    if (AesDecryptBlocks(&ci, &ki, input + offset, run * 128, output + offset) != run * 128) {
      return AES_ERR_DECRYPT_BLOCK;
    }
    done += run;
  }
  return 0;
}

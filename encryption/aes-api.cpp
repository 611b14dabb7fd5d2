// The cipher interface: key and cipher instances made from hexadecimal text, and the
// modes ECB, CBC and CFB1 over whole 16-byte blocks, plain and padded. The checks run in a
// fixed order and the first failing one decides the code, so callers can rely on which
// code they see and on which fields a failed call has already set.
#include "encryption/aes-api.h"

#include <cstring>

#include "encryption/aes-core.h"
#include "encryption/aes-impl.h"

namespace {

constexpr int kBlockBytes = 16;

// Value of one hexadecimal digit, or -1 for any other character (a terminator included).
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Value of the two digits at text, high digit first, or -1. The second character is not
// read when the first is bad, so a terminator stops the parse where it stands.
int HexByte(const char* text) {
  const int high = HexValue(text[0]);
  if (high < 0) return -1;
  const int low = HexValue(text[1]);
  if (low < 0) return -1;
  return high << 4 | low;
}

void XorBlock(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b) {
  for (int i = 0; i < kBlockBytes; ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

// Shifts the register left by one bit as one 128-bit number and takes in the given bit.
void ShiftInBit(std::uint8_t iv[kBlockBytes], int bit) {
  for (int i = 0; i < kBlockBytes - 1; ++i) {
    iv[i] = static_cast<std::uint8_t>(iv[i] << 1 | iv[i + 1] >> 7);
  }
  iv[kBlockBytes - 1] = static_cast<std::uint8_t>(iv[kBlockBytes - 1] << 1 | bit);
}

// Bit k of a block, most significant bit of byte 0 first.
int BitAt(const std::uint8_t* block, int k) { return block[k >> 3] >> (7 - (k & 7)) & 1; }

// One block of CFB with 1-bit segments; block holds the input on entry and the output on
// return, so input and output may be the same buffer.
void Cfb1Block(const AesImpl& impl, AesCipher* ci, const AesKey* ki, std::uint8_t* block,
               bool decrypt) {
  std::uint8_t keystream[kBlockBytes];
  for (int k = 0; k < 128; ++k) {
    impl.encryptEcb(ki->encryptRoundKeys, ki->rounds, ci->iv, keystream, 1);
    const int pad = keystream[0] >> 7;
    // Either way the cipher-text bit feeds the register: the input bit when decrypting,
    // the output bit when encrypting.
    const int cipherBit = decrypt ? BitAt(block, k) : BitAt(block, k) ^ pad;
    block[k >> 3] ^= static_cast<std::uint8_t>(pad << (7 - (k & 7)));
    ShiftInBit(ci->iv, cipherBit);
  }
}

void CopyBlock(std::uint8_t* out, const std::uint8_t* in) {
  if (out != in) std::memmove(out, in, kBlockBytes);
}

// CBC encryption of n whole blocks from the chaining value iv, which stays unchanged.
// Returns the last cipher-text block (iv itself when n is 0).
const std::uint8_t* CbcEncrypt(const AesImpl& impl, const AesCipher* ci, const AesKey* ki,
                               const std::uint8_t* input, int n, std::uint8_t* output) {
  impl.encryptCbc(ki->roundKeys, ki->rounds, ci->iv, input, output, static_cast<std::size_t>(n));
  return n > 0 ? output + kBlockBytes * (n - 1) : ci->iv;
}

}  // namespace

int AesLoadKey(AesKey* ki, std::uint8_t direction, int keyBits, const char* keyText) {
  if (ki == nullptr) return AES_ERR_NO_KEY;
  if (direction != AES_KEY_ENCRYPT && direction != AES_KEY_DECRYPT) return AES_ERR_DIRECTION;
  ki->keyDirection = direction;
  if (keyBits != 128 && keyBits != 192 && keyBits != 256) return AES_ERR_KEY;
  ki->keyBits = keyBits;
  const int keyChars = keyBits / 4;
  // A bounded copy that fills with terminators and never writes past keyChars.
  if (keyText != nullptr) std::strncpy(ki->keyText, keyText, static_cast<std::size_t>(keyChars));

  std::uint8_t cipherKey[32];
  for (int i = 0; i < keyChars / 2; ++i) {
    const int value = HexByte(ki->keyText + 2 * i);
    if (value < 0) return AES_ERR_KEY;
    cipherKey[i] = static_cast<std::uint8_t>(value);
  }
  ki->rounds = direction == AES_KEY_ENCRYPT
                   ? AesExpandEncryptKey(ki->roundKeys, cipherKey, keyBits)
                   : AesExpandDecryptKey(ki->roundKeys, cipherKey, keyBits);
  AesExpandEncryptKey(ki->encryptRoundKeys, cipherKey, keyBits);
  return 0;
}

int AesLoadCipher(AesCipher* ci, std::uint8_t mode, const char* ivText) {
  if (mode != AES_ECB && mode != AES_CBC && mode != AES_CFB1) return AES_ERR_MODE;
  ci->mode = mode;
  if (ivText == nullptr) {
    std::memset(ci->iv, 0, sizeof ci->iv);
    return 0;
  }
  // Each byte is stored as soon as it is read, so a failure leaves the ones before it.
  for (int i = 0; i < kBlockBytes; ++i) {
    const int value = HexByte(ivText + 2 * i);
    if (value < 0) return AES_ERR_IV;
    ci->iv[i] = static_cast<std::uint8_t>(value);
  }
  return 0;
}

int AesEncryptBlocks(AesCipher* ci, const AesKey* ki, const std::uint8_t* input, int inputBits,
                     std::uint8_t* output) {
  if (ci == nullptr || ki == nullptr || ki->keyDirection == AES_KEY_DECRYPT) return AES_ERR_STATE;
  if (input == nullptr || inputBits <= 0) return 0;
  const int n = inputBits / 128;
  const AesImpl& impl = AesActiveImpl();
  switch (ci->mode) {
    case AES_ECB:
      impl.encryptEcb(ki->roundKeys, ki->rounds, input, output, static_cast<std::size_t>(n));
      break;
    case AES_CBC:
      CbcEncrypt(impl, ci, ki, input, n, output);
      break;
    case AES_CFB1:
      for (int i = 0; i < n; ++i) {
        CopyBlock(output + kBlockBytes * i, input + kBlockBytes * i);
        Cfb1Block(impl, ci, ki, output + kBlockBytes * i, false);
      }
      break;
    default:
      return AES_ERR_STATE;
  }
  return n * 128;
}

int AesDecryptBlocks(AesCipher* ci, const AesKey* ki, const std::uint8_t* input, int inputBits,
                     std::uint8_t* output) {
  if (ci == nullptr || ki == nullptr) return AES_ERR_STATE;
  if (ci->mode != AES_CFB1 && ki->keyDirection == AES_KEY_ENCRYPT) return AES_ERR_STATE;
  if (input == nullptr || inputBits <= 0) return 0;
  const int n = inputBits / 128;
  const AesImpl& impl = AesActiveImpl();
  switch (ci->mode) {
    case AES_ECB:
      impl.decryptEcb(ki->roundKeys, ki->rounds, input, output, static_cast<std::size_t>(n));
      break;
    case AES_CBC:
      impl.decryptCbc(ki->roundKeys, ki->rounds, ci->iv, input, output,
                      static_cast<std::size_t>(n));
      break;
    case AES_CFB1:
      for (int i = 0; i < n; ++i) {
        CopyBlock(output + kBlockBytes * i, input + kBlockBytes * i);
        Cfb1Block(impl, ci, ki, output + kBlockBytes * i, true);
      }
      break;
    default:
      return AES_ERR_STATE;
  }
  return n * 128;
}

int AesEncryptPadded(AesCipher* ci, const AesKey* ki, const std::uint8_t* input, int inputOctets,
                     std::uint8_t* output) {
  if (ci == nullptr || ki == nullptr || ki->keyDirection == AES_KEY_DECRYPT) return AES_ERR_STATE;
  if (input == nullptr || inputOctets <= 0) return 0;
  const int n = inputOctets / kBlockBytes;
  const AesImpl& impl = AesActiveImpl();
  const int padLen = kBlockBytes - (inputOctets - kBlockBytes * n);
  std::uint8_t block[kBlockBytes];
  std::memcpy(block, input + kBlockBytes * n, static_cast<std::size_t>(kBlockBytes - padLen));
  std::memset(block + kBlockBytes - padLen, padLen, static_cast<std::size_t>(padLen));
  std::uint8_t* last = output + kBlockBytes * n;
  switch (ci->mode) {
    case AES_ECB:
      impl.encryptEcb(ki->roundKeys, ki->rounds, input, output, static_cast<std::size_t>(n));
      impl.encryptEcb(ki->roundKeys, ki->rounds, block, last, 1);
      break;
    case AES_CBC:
      XorBlock(block, block, CbcEncrypt(impl, ci, ki, input, n, output));
      impl.encryptEcb(ki->roundKeys, ki->rounds, block, last, 1);
      break;
    default:
      return AES_ERR_STATE;
  }
  return kBlockBytes * (n + 1);
}

int AesDecryptPadded(AesCipher* ci, const AesKey* ki, const std::uint8_t* input, int inputOctets,
                     std::uint8_t* output) {
  if (ci == nullptr || ki == nullptr || ki->keyDirection == AES_KEY_ENCRYPT) return AES_ERR_STATE;
  if (input == nullptr || inputOctets <= 0) return 0;
  if (inputOctets % kBlockBytes != 0) return AES_ERR_DATA;
  const int n = inputOctets / kBlockBytes;
  const AesImpl& impl = AesActiveImpl();
  const std::uint8_t* lastIn = input + kBlockBytes * (n - 1);
  std::uint8_t block[kBlockBytes];
  switch (ci->mode) {
    case AES_ECB:
      impl.decryptEcb(ki->roundKeys, ki->rounds, input, output, static_cast<std::size_t>(n - 1));
      impl.decryptEcb(ki->roundKeys, ki->rounds, lastIn, block, 1);
      break;
    case AES_CBC:
      impl.decryptCbc(ki->roundKeys, ki->rounds, ci->iv, input, output,
                      static_cast<std::size_t>(n - 1));
      impl.decryptEcb(ki->roundKeys, ki->rounds, lastIn, block, 1);
      XorBlock(block, block, ci->iv);
      break;
    default:
      return AES_ERR_STATE;
  }
  const int padLen = block[kBlockBytes - 1];
  if (padLen < 1 || padLen > kBlockBytes) return AES_ERR_DATA;
  for (int i = kBlockBytes - padLen; i < kBlockBytes; ++i) {
    if (block[i] != padLen) return AES_ERR_DATA;
  }
  std::memcpy(output + kBlockBytes * (n - 1), block,
              static_cast<std::size_t>(kBlockBytes - padLen));
  return kBlockBytes * n - padLen;
}

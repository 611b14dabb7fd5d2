// The portable implementation: the table-driven block transform of aes-core.cpp, one block
// at a time. It runs on every host but not in constant time (see aes-core.h).
#include <cstring>

#include "encryption/aes-core.h"
#include "encryption/aes-impl.h"

namespace {

// Runs whole 16-byte blocks through the AES block functions in ECB and CBC, and hands the four
// loops out as one constant table. Lengths are counts of blocks, so n = 3 covers 48 bytes. Nothing
// is kept here between calls; a CBC chain lives in the caller's buffers.
constexpr int kBlockBytes = 16;

void XorBlock(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b) {
  for (int i = 0; i < kBlockBytes; ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

void EncryptEcb(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* input,
                std::uint8_t* output, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    AesEncryptBlock(roundKeys, rounds, input + kBlockBytes * i, output + kBlockBytes * i);
  }
}

void DecryptEcb(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* input,
                std::uint8_t* output, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    AesDecryptBlock(roundKeys, rounds, input + kBlockBytes * i, output + kBlockBytes * i);
  }
}

void EncryptCbc(const std::uint32_t* roundKeys, int rounds, const std::uint8_t iv[16],
                const std::uint8_t* input, std::uint8_t* output, std::size_t n) {
  // Points at the previous cipher-text block rather than copying it; the caller's iv is never
  // updated.
  const std::uint8_t* chain = iv;
  std::uint8_t block[kBlockBytes];
  for (std::size_t i = 0; i < n; ++i) {
    XorBlock(block, input + kBlockBytes * i, chain);
    AesEncryptBlock(roundKeys, rounds, block, output + kBlockBytes * i);
    chain = output + kBlockBytes * i;
  }
}

void DecryptCbc(const std::uint32_t* roundKeys, int rounds, std::uint8_t iv[16],
                const std::uint8_t* input, std::uint8_t* output, std::size_t n) {
  // Decrypting into a local block keeps the cipher text readable when input and output are the
  // same buffer.
  std::uint8_t block[kBlockBytes];
  for (std::size_t i = 0; i < n; ++i) {
    AesDecryptBlock(roundKeys, rounds, input + kBlockBytes * i, block);
    // At this point iv holds the preceding cipher-text block; after the loop it holds the last, so
    // another call can continue the chain.
    XorBlock(block, block, iv);
    // The cipher-text block is saved before the output may overwrite it.
    std::memcpy(iv, input + kBlockBytes * i, kBlockBytes);
    std::memcpy(output + kBlockBytes * i, block, kBlockBytes);
  }
}

constexpr AesImpl kPortable = {"portable", false, EncryptEcb, DecryptEcb, EncryptCbc, DecryptCbc};

}  // namespace

// Never null, unlike AesVaesImpl, which depends on the CPU.
const AesImpl* AesPortableImpl() { return &kPortable; }

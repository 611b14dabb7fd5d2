// The cipher's padded decryption over arbitrary blocks, in ECB and CBC, with the key size,
// key and IV taken from the input. The output buffer is exactly as large as the interface
// promises to need (input length - 1), so AddressSanitizer stops any write beyond it. An
// accepted input must come back unchanged when its plain text is encrypted again, and the
// input, taken as plain text, must survive encryption and decryption. Every implementation
// of the block work that the machine offers must give the portable one's codes and bytes.
//
// Input: one byte of settings (bit 0: CBC, bits 1-2: key size), 32 key bytes, 16 IV
// bytes, then the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "encryption/aes-api.h"
#include "encryption/aes-impl.h"
#include "fuzz_check.h"

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kIvBytes = 16;
constexpr std::size_t kHeaderBytes = 1 + kKeyBytes + kIvBytes;
// The cipher counts in ints; a fuzz input never comes near.
constexpr std::size_t kMaxData = 1 << 20;

// Hexadecimal text of `n` bytes, as the interface takes keys and IVs.
void HexText(const std::uint8_t* bytes, std::size_t n, char* text) {
  for (std::size_t i = 0; i < n; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
}

struct Settings {
  std::uint8_t mode;
  int keyBits;
  char keyText[2 * kKeyBytes + 1];
  char ivText[2 * kIvBytes + 1];
};

AesCipher MakeCipher(const Settings& s) {
  AesCipher cipher;
  QV_FUZZ_CHECK(AesLoadCipher(&cipher, s.mode, s.ivText) == 0);
  return cipher;
}

AesKey MakeKey(const Settings& s, std::uint8_t direction) {
  AesKey key;
  QV_FUZZ_CHECK(AesLoadKey(&key, direction, s.keyBits, s.keyText) == 0);
  return key;
}

// Decrypts `data` into a buffer of exactly the promised size. Returns the result code and
// the plain bytes.
int Decrypt(const Settings& s, const std::uint8_t* data, int n,
            std::unique_ptr<std::uint8_t[]>& out) {
  out = std::make_unique<std::uint8_t[]>(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  AesCipher cipher = MakeCipher(s);
  const AesKey key = MakeKey(s, AES_KEY_DECRYPT);
  return AesDecryptPadded(&cipher, &key, data, n, out.get());
}

// Encrypts into a buffer of exactly the promised size.
int Encrypt(const Settings& s, const std::uint8_t* data, int n,
            std::unique_ptr<std::uint8_t[]>& out) {
  out = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(n / 16 + 1) * 16);
  AesCipher cipher = MakeCipher(s);
  const AesKey key = MakeKey(s, AES_KEY_ENCRYPT);
  return AesEncryptPadded(&cipher, &key, data, n, out.get());
}

// The results of one implementation: padded encryption of the data and padded decryption
// of the data taken as cipher text.
struct Outcome {
  int encrypted;
  int decrypted;
  std::unique_ptr<std::uint8_t[]> cipher;
  std::unique_ptr<std::uint8_t[]> plain;
};

Outcome Run(const AesImpl* impl, const Settings& s, const std::uint8_t* data, int n) {
  AesUseImpl(impl);
  Outcome o;
  o.encrypted = Encrypt(s, data, n, o.cipher);
  o.decrypted = Decrypt(s, data, n, o.plain);
  AesUseImpl(nullptr);
  return o;
}

void CompareImplementations(const Settings& s, const std::uint8_t* data, int n) {
  const AesImpl* portable = AesImplFor("portable");
  const Outcome expected = Run(portable, s, data, n);
  // After a bad pad the blocks before the last are written all the same; after a bad
  // length nothing is.
  const int plainBytes = expected.decrypted >= 0 ? expected.decrypted : n % 16 == 0 ? n - 16 : 0;
  for (const char* name : kAesImplNames) {
    const AesImpl* impl = AesImplFor(name);
    if (impl == nullptr || impl == portable) continue;
    const Outcome got = Run(impl, s, data, n);
    QV_FUZZ_CHECK(got.encrypted == expected.encrypted);
    QV_FUZZ_CHECK(std::memcmp(got.cipher.get(), expected.cipher.get(),
                              static_cast<std::size_t>(expected.encrypted)) == 0);
    QV_FUZZ_CHECK(got.decrypted == expected.decrypted);
    QV_FUZZ_CHECK(plainBytes <= 0 || std::memcmp(got.plain.get(), expected.plain.get(),
                                                 static_cast<std::size_t>(plainBytes)) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes || size - kHeaderBytes > kMaxData) return 0;
  Settings s;
  s.mode = (data[0] & 1) != 0 ? AES_CBC : AES_ECB;
  static constexpr int kKeyBits[] = {128, 192, 256, 256};
  s.keyBits = kKeyBits[(data[0] >> 1) & 3];
  HexText(data + 1, kKeyBytes, s.keyText);
  HexText(data + 1 + kKeyBytes, kIvBytes, s.ivText);
  const std::uint8_t* input = data + kHeaderBytes;
  const int n = static_cast<int>(size - kHeaderBytes);

  std::unique_ptr<std::uint8_t[]> plain;
  const int got = Decrypt(s, input, n, plain);
  if (n == 0) {
    QV_FUZZ_CHECK(got == 0);
  } else if (got < 0) {
    QV_FUZZ_CHECK(got == AES_ERR_DATA);
  } else if (got == 0) {
    // A lone pad block; encrypting no input gives nothing, so there is nothing to compare.
    QV_FUZZ_CHECK(n == 16);
  } else {
    QV_FUZZ_CHECK(n % 16 == 0 && got < n && got >= n - 16);
    std::unique_ptr<std::uint8_t[]> again;
    QV_FUZZ_CHECK(Encrypt(s, plain.get(), got, again) == n);
    QV_FUZZ_CHECK(std::memcmp(again.get(), input, static_cast<std::size_t>(n)) == 0);
  }

  std::unique_ptr<std::uint8_t[]> cipher;
  const int written = Encrypt(s, input, n, cipher);
  QV_FUZZ_CHECK(written == (n == 0 ? 0 : (n / 16 + 1) * 16));
  if (written == 0) return 0;
  std::unique_ptr<std::uint8_t[]> back;
  QV_FUZZ_CHECK(Decrypt(s, cipher.get(), written, back) == n);
  QV_FUZZ_CHECK(std::memcmp(back.get(), input, static_cast<std::size_t>(n)) == 0);

  CompareImplementations(s, input, n);
  return 0;
}

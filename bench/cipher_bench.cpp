// Cipher throughput: the portable block transform, the whole-buffer routines on 32 MB and
// on small buffers (where making the key each call counts), and OpenSSL's EVP aes-256-ecb
// over the same 32 MB for comparison. The whole-buffer results are labelled with the
// implementation that ran; set QUORVANE_AES_IMPL to pick one, and
// OPENSSL_ia32cap="~0x200020200000000" to compare against OpenSSL's portable code.
// bench/cipher_ratios.sh runs every combination and prints the ratios.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "encryption/aes-api.h"
#include "encryption/aes-core.h"
#include "encryption/aes-impl.h"

namespace {

constexpr char kKeyText[] = "2f2f2053746174696f6e20416c7068612c20726576203132206f6620323032362d";
constexpr std::size_t kBufferBytes = 32 << 20;

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

void BM_AesEncryptBlock(benchmark::State& state) {
  AesKey key{};
  AesLoadKey(&key, AES_KEY_ENCRYPT, 256, kKeyText);
  std::uint8_t block[16] = {1, 2, 3};
  for (auto _ : state) {
    AesEncryptBlock(key.roundKeys, key.rounds, block, block);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(BM_AesEncryptBlock);

void BM_AesDecryptBlock(benchmark::State& state) {
  AesKey key{};
  AesLoadKey(&key, AES_KEY_DECRYPT, 256, kKeyText);
  std::uint8_t block[16] = {1, 2, 3};
  for (auto _ : state) {
    AesDecryptBlock(key.roundKeys, key.rounds, block, block);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(BM_AesDecryptBlock);

// The argument is the buffer length in bytes.
void BM_EncryptBuffer(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const auto plain = Pattern(length);
  std::vector<std::uint8_t> cipher(length);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        EncryptBuffer(kKeyText, plain.data(), static_cast<int>(length), cipher.data()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
  state.SetLabel(AesActiveImpl().name);
}
BENCHMARK(BM_EncryptBuffer)->Arg(kBufferBytes)->Arg(4096)->Arg(64);

void BM_DecryptBuffer(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  const auto cipher = Pattern(length);
  std::vector<std::uint8_t> plain(length);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        DecryptBuffer(kKeyText, cipher.data(), static_cast<int>(length), plain.data()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
  state.SetLabel(AesActiveImpl().name);
}
BENCHMARK(BM_DecryptBuffer)->Arg(kBufferBytes)->Arg(4096)->Arg(64);

// What every whole-buffer call pays before its first block: the key text parsed and both
// schedules built (the decryption key adds InvMixColumns).
void BM_AesLoadKey(benchmark::State& state) {
  AesKey key{};
  const auto direction = static_cast<std::uint8_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(AesLoadKey(&key, direction, 256, kKeyText));
  state.SetLabel(direction == AES_KEY_ENCRYPT ? "encrypt" : "decrypt");
}
BENCHMARK(BM_AesLoadKey)->Arg(AES_KEY_ENCRYPT)->Arg(AES_KEY_DECRYPT);

// OpenSSL with the same key bytes, no padding, one call per buffer.
void BM_OpenSslAes256Ecb(benchmark::State& state) {
  const bool encrypt = state.range(0) == 1;
  std::uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 3);
  const auto input = Pattern(kBufferBytes);
  std::vector<std::uint8_t> output(kBufferBytes + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int produced = 0;
    EVP_CipherUpdate(ctx, output.data(), &produced, input.data(), static_cast<int>(input.size()));
    benchmark::DoNotOptimize(produced);
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBufferBytes));
  state.SetLabel(encrypt ? "encrypt" : "decrypt");
}
BENCHMARK(BM_OpenSslAes256Ecb)->Arg(1)->Arg(0);

}  // namespace

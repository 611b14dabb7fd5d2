// Cipher throughput: the block transform, the whole-buffer routines, and OpenSSL's EVP
// aes-256-ecb over the same bytes for comparison. Run with
// OPENSSL_ia32cap="~0x200020200000000" to compare against OpenSSL's portable code.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "encryption/aes-api.h"
#include "encryption/aes-core.h"

namespace {

constexpr char kKeyText[] = "2f2f2053746174696f6e20416c7068612c20726576203132206f6620323032362d";
constexpr std::size_t kBufferBytes = 1 << 20;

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

void BM_EncryptBuffer(benchmark::State& state) {
  const auto plain = Pattern(kBufferBytes);
  std::vector<std::uint8_t> cipher(kBufferBytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        EncryptBuffer(kKeyText, plain.data(), static_cast<int>(plain.size()), cipher.data()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBufferBytes));
}
BENCHMARK(BM_EncryptBuffer);

void BM_DecryptBuffer(benchmark::State& state) {
  const auto cipher = Pattern(kBufferBytes);
  std::vector<std::uint8_t> plain(kBufferBytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        DecryptBuffer(kKeyText, cipher.data(), static_cast<int>(cipher.size()), plain.data()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBufferBytes));
}
BENCHMARK(BM_DecryptBuffer);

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

// The VAES implementation for x86-64: the AES instructions on 256-bit registers, two
// blocks per instruction, sixteen blocks in flight for ECB and CBC decryption. Like AES-NI
// it runs in constant time. CBC encryption cannot run blocks side by side and takes the
// AES-NI code, which every VAES processor also runs.
//
// Only the functions of this file are compiled for AVX2 and VAES (target attributes), and
// the table is offered only when the CPU has both and the operating system saves the YMM
// registers.
#include "encryption/aes-impl.h"
#include "encryption/aes-rounds.h"
#include "encryption/aes-x86-cpu.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "encryption/aes-x86-keys.h"

#define QV_VAES __attribute__((target("aes,vaes,avx2")))

const AesImpl* AesAesniImpl();

namespace {

// Registers in flight, two blocks each.
constexpr std::size_t kInFlight = 8;
constexpr std::size_t kGroupBytes = 32 * kInFlight;

inline QV_VAES __m256i Load2(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline QV_VAES void Store2(std::uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

template <int R, bool Decrypt>
inline QV_VAES __m256i Transform(const __m256i* k, __m256i b) {
  b = _mm256_xor_si256(b, k[0]);
#pragma GCC unroll 14
  for (int r = 1; r < R; ++r) {
    b = Decrypt ? _mm256_aesdec_epi128(b, k[r]) : _mm256_aesenc_epi128(b, k[r]);
  }
  return Decrypt ? _mm256_aesdeclast_epi128(b, k[R]) : _mm256_aesenclast_epi128(b, k[R]);
}

template <int R, bool Decrypt>
inline QV_VAES void TransformGroup(const __m256i* k, __m256i* b) {
#pragma GCC unroll 8
  for (std::size_t j = 0; j < kInFlight; ++j) b[j] = _mm256_xor_si256(b[j], k[0]);
#pragma GCC unroll 14
  for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) {
      b[j] = Decrypt ? _mm256_aesdec_epi128(b[j], k[r]) : _mm256_aesenc_epi128(b[j], k[r]);
    }
  }
#pragma GCC unroll 8
  for (std::size_t j = 0; j < kInFlight; ++j) {
    b[j] = Decrypt ? _mm256_aesdeclast_epi128(b[j], k[R]) : _mm256_aesenclast_epi128(b[j], k[R]);
  }
}

// The blocks after the last whole group: pairs, then a last single block in the low lane.
template <int R, bool Decrypt>
QV_VAES void EcbTail(const __m256i* k, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  for (; n >= 2; n -= 2, in += 32, out += 32) Store2(out, Transform<R, Decrypt>(k, Load2(in)));
  if (n == 0) return;
  const __m128i one = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m256i b = Transform<R, Decrypt>(k, _mm256_castsi128_si256(one));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(b));
}

template <int R, bool Decrypt>
QV_VAES void Ecb(const __m256i* k, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  // One block first when the output sits half-way into 32 bytes: then no 256-bit store
  // of the run straddles two cache lines, which costs memory bandwidth on large buffers.
  if (n > 2 * kInFlight && (reinterpret_cast<std::uintptr_t>(out) & 16) != 0) {
    EcbTail<R, Decrypt>(k, in, out, 1);
    in += 16;
    out += 16;
    --n;
  }
  for (; n >= 2 * kInFlight; n -= 2 * kInFlight, in += kGroupBytes, out += kGroupBytes) {
    __m256i b[kInFlight];
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) b[j] = Load2(in + 32 * j);
    TransformGroup<R, Decrypt>(k, b);
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) Store2(out + 32 * j, b[j]);
  }
  EcbTail<R, Decrypt>(k, in, out, n);
}

template <int R>
QV_VAES void CbcDecrypt(const __m256i* k, std::uint8_t* iv, const std::uint8_t* in,
                        std::uint8_t* out, std::size_t n) {
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  for (; n >= 2 * kInFlight; n -= 2 * kInFlight, in += kGroupBytes, out += kGroupBytes) {
    // Each pair is combined with the cipher-text blocks one position earlier; they are all
    // read before any output is written, for in-place use.
    __m256i b[kInFlight], previous[kInFlight];
    previous[0] = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), chain);
#pragma GCC unroll 8
    for (std::size_t j = 1; j < kInFlight; ++j) previous[j] = Load2(in + 32 * j - 16);
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) b[j] = Load2(in + 32 * j);
    chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + kGroupBytes - 16));
    TransformGroup<R, true>(k, b);
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) {
      Store2(out + 32 * j, _mm256_xor_si256(b[j], previous[j]));
    }
  }
  for (; n > 0; --n, in += 16, out += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m256i b = Transform<R, true>(k, _mm256_castsi128_si256(c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_xor_si128(_mm256_castsi256_si128(b), chain));
    chain = c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), chain);
}

// The schedule in the instructions' byte order, each round key in both lanes.
QV_VAES void LoadWideRoundKeys(const std::uint32_t* roundKeys, int rounds, __m256i* wide) {
  __m128i k[kAesMaxRounds + 1];
  LoadRoundKeys(roundKeys, rounds, k);
  for (int r = 0; r <= kAesMaxRounds; ++r) wide[r] = _mm256_broadcastsi128_si256(k[r]);
}

template <bool Decrypt>
QV_VAES void EcbEntry(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* input,
                      std::uint8_t* output, std::size_t n) {
  __m256i k[kAesMaxRounds + 1];
  LoadWideRoundKeys(roundKeys, rounds, k);
  WithRounds(rounds, [&](auto r) { Ecb<decltype(r)::value, Decrypt>(k, input, output, n); });
}

QV_VAES void CbcDecryptEntry(const std::uint32_t* roundKeys, int rounds, std::uint8_t iv[16],
                             const std::uint8_t* input, std::uint8_t* output, std::size_t n) {
  __m256i k[kAesMaxRounds + 1];
  LoadWideRoundKeys(roundKeys, rounds, k);
  WithRounds(rounds, [&](auto r) { CbcDecrypt<decltype(r)::value>(k, iv, input, output, n); });
}

}  // namespace

const AesImpl* AesVaesImpl() {
  if (!AesCpuHasVaes()) return nullptr;
  static const AesImpl vaes = {
      "vaes", true, EcbEntry<false>, EcbEntry<true>, AesAesniImpl()->encryptCbc, CbcDecryptEntry};
  return &vaes;
}

#else

const AesImpl* AesVaesImpl() { return nullptr; }

#endif

// The AES-NI implementation for x86-64: one AESENC or AESDEC instruction per round, so it
// runs in constant time. ECB and CBC decryption keep eight blocks in flight, because the
// instructions take several cycles each but start a new one every cycle; CBC encryption
// chains each block on the one before and runs one block at a time.
//
// Only the functions of this file are compiled for AES-NI (target attributes), so the rest
// of the program runs on any x86-64 and this table is offered only when the CPU has it.
#include "encryption/aes-impl.h"
#include "encryption/aes-rounds.h"
#include "encryption/aes-x86-cpu.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "encryption/aes-x86-keys.h"

#define QV_AESNI __attribute__((target("aes,sse4.1")))

namespace {

constexpr std::size_t kInFlight = 8;

inline QV_AESNI __m128i Load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline QV_AESNI void Store(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// One block through all R rounds; Decrypt selects AESDEC with the decryption schedule.
template <int R, bool Decrypt>
inline QV_AESNI __m128i Transform(const __m128i* k, __m128i b) {
  b = _mm_xor_si128(b, k[0]);
#pragma GCC unroll 14
  for (int r = 1; r < R; ++r) b = Decrypt ? _mm_aesdec_si128(b, k[r]) : _mm_aesenc_si128(b, k[r]);
  return Decrypt ? _mm_aesdeclast_si128(b, k[R]) : _mm_aesenclast_si128(b, k[R]);
}

// kInFlight blocks side by side, each round on all of them before the next round.
template <int R, bool Decrypt>
inline QV_AESNI void TransformGroup(const __m128i* k, __m128i* b) {
#pragma GCC unroll 8
  for (std::size_t j = 0; j < kInFlight; ++j) b[j] = _mm_xor_si128(b[j], k[0]);
#pragma GCC unroll 14
  for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) {
      b[j] = Decrypt ? _mm_aesdec_si128(b[j], k[r]) : _mm_aesenc_si128(b[j], k[r]);
    }
  }
#pragma GCC unroll 8
  for (std::size_t j = 0; j < kInFlight; ++j) {
    b[j] = Decrypt ? _mm_aesdeclast_si128(b[j], k[R]) : _mm_aesenclast_si128(b[j], k[R]);
  }
}

template <int R, bool Decrypt>
QV_AESNI void Ecb(const __m128i* k, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  for (; n >= kInFlight; n -= kInFlight, in += 16 * kInFlight, out += 16 * kInFlight) {
    __m128i b[kInFlight];
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) b[j] = Load(in + 16 * j);
    TransformGroup<R, Decrypt>(k, b);
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) Store(out + 16 * j, b[j]);
  }
  for (; n > 0; --n, in += 16, out += 16) Store(out, Transform<R, Decrypt>(k, Load(in)));
}

template <int R>
QV_AESNI void CbcEncrypt(const __m128i* k, const std::uint8_t* iv, const std::uint8_t* in,
                         std::uint8_t* out, std::size_t n) {
  __m128i chain = Load(iv);
  for (; n > 0; --n, in += 16, out += 16) {
    chain = Transform<R, false>(k, _mm_xor_si128(Load(in), chain));
    Store(out, chain);
  }
}

template <int R>
QV_AESNI void CbcDecrypt(const __m128i* k, std::uint8_t* iv, const std::uint8_t* in,
                         std::uint8_t* out, std::size_t n) {
  __m128i chain = Load(iv);
  for (; n >= kInFlight; n -= kInFlight, in += 16 * kInFlight, out += 16 * kInFlight) {
    // The cipher-text blocks are all read before any output is written, for in-place use.
    __m128i c[kInFlight], b[kInFlight];
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) b[j] = c[j] = Load(in + 16 * j);
    TransformGroup<R, true>(k, b);
    Store(out, _mm_xor_si128(b[0], chain));
#pragma GCC unroll 8
    for (std::size_t j = 1; j < kInFlight; ++j) Store(out + 16 * j, _mm_xor_si128(b[j], c[j - 1]));
    chain = c[kInFlight - 1];
  }
  for (; n > 0; --n, in += 16, out += 16) {
    const __m128i c = Load(in);
    Store(out, _mm_xor_si128(Transform<R, true>(k, c), chain));
    chain = c;
  }
  Store(iv, chain);
}

// The entries of the table: load the schedule in the instructions' byte order, then run
// the kernel unrolled for the key's round count.
template <bool Decrypt>
QV_AESNI void EcbEntry(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* input,
                       std::uint8_t* output, std::size_t n) {
  __m128i k[kAesMaxRounds + 1];
  LoadRoundKeys(roundKeys, rounds, k);
  WithRounds(rounds, [&](auto r) { Ecb<decltype(r)::value, Decrypt>(k, input, output, n); });
}

QV_AESNI void CbcEncryptEntry(const std::uint32_t* roundKeys, int rounds, const std::uint8_t iv[16],
                              const std::uint8_t* input, std::uint8_t* output, std::size_t n) {
  __m128i k[kAesMaxRounds + 1];
  LoadRoundKeys(roundKeys, rounds, k);
  WithRounds(rounds, [&](auto r) { CbcEncrypt<decltype(r)::value>(k, iv, input, output, n); });
}

QV_AESNI void CbcDecryptEntry(const std::uint32_t* roundKeys, int rounds, std::uint8_t iv[16],
                              const std::uint8_t* input, std::uint8_t* output, std::size_t n) {
  __m128i k[kAesMaxRounds + 1];
  LoadRoundKeys(roundKeys, rounds, k);
  WithRounds(rounds, [&](auto r) { CbcDecrypt<decltype(r)::value>(k, iv, input, output, n); });
}

constexpr AesImpl kAesni = {"aesni",         true,           EcbEntry<false>, EcbEntry<true>,
                            CbcEncryptEntry, CbcDecryptEntry};

}  // namespace

const AesImpl* AesAesniImpl() { return AesCpuHasAesni() ? &kAesni : nullptr; }

#else

const AesImpl* AesAesniImpl() { return nullptr; }

#endif

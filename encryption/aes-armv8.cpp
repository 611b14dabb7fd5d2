// The ARMv8 Cryptography Extensions implementation for aarch64: AESE/AESMC and
// AESD/AESIMC, one pair per round, so it runs in constant time. ECB and CBC decryption keep
// eight blocks in flight; CBC encryption runs one block at a time.
//
// Only the functions of this file are compiled for the extensions (target attributes), and
// the table is offered only when the kernel reports them.
#include "encryption/aes-impl.h"
#include "encryption/aes-rounds.h"

#if defined(__aarch64__) && defined(__linux__)

#include <arm_neon.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>

#define QV_ARMV8 __attribute__((target("+crypto")))

namespace {

constexpr int kMaxRounds = 14;
constexpr std::size_t kInFlight = 8;

// The schedule words are packed most significant byte first; the instructions take the
// state's bytes in memory order, so each word's bytes are reversed once per call.
QV_ARMV8 void LoadRoundKeys(const std::uint32_t* roundKeys, int rounds, uint8x16_t* k) {
  const int last = rounds < kMaxRounds ? rounds : kMaxRounds;
  for (int r = 0; r <= last; ++r) {
    k[r] = vrev32q_u8(vreinterpretq_u8_u32(vld1q_u32(roundKeys + 4 * r)));
  }
}

// AESE adds the round key before SubBytes and ShiftRows, so the last key is added alone
// after the final round; the decryption schedule of the equivalent inverse cipher fits
// AESD and AESIMC the same way.
template <int R, bool Decrypt>
inline QV_ARMV8 uint8x16_t Transform(const uint8x16_t* k, uint8x16_t b) {
#pragma GCC unroll 14
  for (int r = 0; r < R - 1; ++r) {
    b = Decrypt ? vaesimcq_u8(vaesdq_u8(b, k[r])) : vaesmcq_u8(vaeseq_u8(b, k[r]));
  }
  b = Decrypt ? vaesdq_u8(b, k[R - 1]) : vaeseq_u8(b, k[R - 1]);
  return veorq_u8(b, k[R]);
}

template <int R, bool Decrypt>
inline QV_ARMV8 void TransformGroup(const uint8x16_t* k, uint8x16_t* b) {
#pragma GCC unroll 14
  for (int r = 0; r < R - 1; ++r) {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) {
      b[j] = Decrypt ? vaesimcq_u8(vaesdq_u8(b[j], k[r])) : vaesmcq_u8(vaeseq_u8(b[j], k[r]));
    }
  }
#pragma GCC unroll 8
  for (std::size_t j = 0; j < kInFlight; ++j) {
    b[j] = veorq_u8(Decrypt ? vaesdq_u8(b[j], k[R - 1]) : vaeseq_u8(b[j], k[R - 1]), k[R]);
  }
}

template <int R, bool Decrypt>
QV_ARMV8 void Ecb(const uint8x16_t* k, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  for (; n >= kInFlight; n -= kInFlight, in += 16 * kInFlight, out += 16 * kInFlight) {
    uint8x16_t b[kInFlight];
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) b[j] = vld1q_u8(in + 16 * j);
    TransformGroup<R, Decrypt>(k, b);
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) vst1q_u8(out + 16 * j, b[j]);
  }
  for (; n > 0; --n, in += 16, out += 16) vst1q_u8(out, Transform<R, Decrypt>(k, vld1q_u8(in)));
}

template <int R>
QV_ARMV8 void CbcEncrypt(const uint8x16_t* k, const std::uint8_t* iv, const std::uint8_t* in,
                         std::uint8_t* out, std::size_t n) {
  uint8x16_t chain = vld1q_u8(iv);
  for (; n > 0; --n, in += 16, out += 16) {
    chain = Transform<R, false>(k, veorq_u8(vld1q_u8(in), chain));
    vst1q_u8(out, chain);
  }
}

template <int R>
QV_ARMV8 void CbcDecrypt(const uint8x16_t* k, std::uint8_t* iv, const std::uint8_t* in,
                         std::uint8_t* out, std::size_t n) {
  uint8x16_t chain = vld1q_u8(iv);
  for (; n >= kInFlight; n -= kInFlight, in += 16 * kInFlight, out += 16 * kInFlight) {
    // All cipher-text blocks are read before any output is written, for in-place use.
    uint8x16_t c[kInFlight], b[kInFlight];
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kInFlight; ++j) b[j] = c[j] = vld1q_u8(in + 16 * j);
    TransformGroup<R, true>(k, b);
    vst1q_u8(out, veorq_u8(b[0], chain));
#pragma GCC unroll 8
    for (std::size_t j = 1; j < kInFlight; ++j) vst1q_u8(out + 16 * j, veorq_u8(b[j], c[j - 1]));
    chain = c[kInFlight - 1];
  }
  for (; n > 0; --n, in += 16, out += 16) {
    const uint8x16_t c = vld1q_u8(in);
    vst1q_u8(out, veorq_u8(Transform<R, true>(k, c), chain));
    chain = c;
  }
  vst1q_u8(iv, chain);
}

template <bool Decrypt>
QV_ARMV8 void EcbEntry(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* input,
                       std::uint8_t* output, std::size_t n) {
  uint8x16_t k[kMaxRounds + 1];
  LoadRoundKeys(roundKeys, rounds, k);
  WithRounds(rounds, [&](auto r) { Ecb<decltype(r)::value, Decrypt>(k, input, output, n); });
}

QV_ARMV8 void CbcEncryptEntry(const std::uint32_t* roundKeys, int rounds, const std::uint8_t iv[16],
                              const std::uint8_t* input, std::uint8_t* output, std::size_t n) {
  uint8x16_t k[kMaxRounds + 1];
  LoadRoundKeys(roundKeys, rounds, k);
  WithRounds(rounds, [&](auto r) { CbcEncrypt<decltype(r)::value>(k, iv, input, output, n); });
}

QV_ARMV8 void CbcDecryptEntry(const std::uint32_t* roundKeys, int rounds, std::uint8_t iv[16],
                              const std::uint8_t* input, std::uint8_t* output, std::size_t n) {
  uint8x16_t k[kMaxRounds + 1];
  LoadRoundKeys(roundKeys, rounds, k);
  WithRounds(rounds, [&](auto r) { CbcDecrypt<decltype(r)::value>(k, iv, input, output, n); });
}

constexpr AesImpl kArmv8 = {"armv8",         true,           EcbEntry<false>, EcbEntry<true>,
                            CbcEncryptEntry, CbcDecryptEntry};

}  // namespace

const AesImpl* AesArmv8Impl() { return (getauxval(AT_HWCAP) & HWCAP_AES) != 0 ? &kArmv8 : nullptr; }

#else

const AesImpl* AesArmv8Impl() { return nullptr; }

#endif

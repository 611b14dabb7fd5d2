// The AES block transform and its two key schedules, word by word over the constant
// tables of aes-tables.h. A full round is sixteen table look-ups and sixteen
// exclusive-ors; the final round masks the single S-box byte it needs out of E4 or D4.
#include "encryption/aes-core.h"

#include "encryption/aes-tables.h"

namespace {

using namespace aes_tables;

// Bytes are packed by position, most significant first, so no host byte order leaks in.
inline std::uint32_t Load(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline void Store(std::uint8_t* p, std::uint32_t w) {
  p[0] = static_cast<std::uint8_t>(w >> 24);
  p[1] = static_cast<std::uint8_t>(w >> 16);
  p[2] = static_cast<std::uint8_t>(w >> 8);
  p[3] = static_cast<std::uint8_t>(w);
}

inline std::uint8_t B0(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 24); }
inline std::uint8_t B1(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 16); }
inline std::uint8_t B2(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 8); }
inline std::uint8_t B3(std::uint32_t w) { return static_cast<std::uint8_t>(w); }

// The four S-box bytes of a word, in place.
inline std::uint32_t SubWord(std::uint32_t w) {
  return (E4[B0(w)] & 0xff000000) ^ (E4[B1(w)] & 0x00ff0000) ^ (E4[B2(w)] & 0x0000ff00) ^
         (E4[B3(w)] & 0x000000ff);
}

// SubWord of the word rotated left by one byte, in one step.
inline std::uint32_t RotSub(std::uint32_t w) {
  return (E4[B1(w)] & 0xff000000) ^ (E4[B2(w)] & 0x00ff0000) ^ (E4[B3(w)] & 0x0000ff00) ^
         (E4[B0(w)] & 0x000000ff);
}

// InvMixColumns of a round-key word: D0..D3 contain the inverse S-box, so the byte is sent
// through the S-box first to cancel it.
inline std::uint32_t InvMixColumn(std::uint32_t w) {
  return D0[E4[B0(w)] & 0xff] ^ D1[E4[B1(w)] & 0xff] ^ D2[E4[B2(w)] & 0xff] ^ D3[E4[B3(w)] & 0xff];
}

}  // namespace

int AesExpandEncryptKey(std::uint32_t roundKeys[kAesMaxRoundKeyWords],
                        const std::uint8_t* cipherKey, int keyBits) {
  std::uint32_t* w = roundKeys;
  if (keyBits != 128 && keyBits != 192 && keyBits != 256) return 0;
  for (int j = 0; j < 4; ++j) w[j] = Load(cipherKey + 4 * j);
  if (keyBits == 128) {
    for (int i = 0; i < 10; ++i, w += 4) {
      w[4] = w[0] ^ RotSub(w[3]) ^ kRcon[i];
      w[5] = w[1] ^ w[4];
      w[6] = w[2] ^ w[5];
      w[7] = w[3] ^ w[6];
    }
    return 10;
  }
  w[4] = Load(cipherKey + 16);
  w[5] = Load(cipherKey + 20);
  if (keyBits == 192) {
    for (int i = 0;; ++i, w += 6) {
      w[6] = w[0] ^ RotSub(w[5]) ^ kRcon[i];
      w[7] = w[1] ^ w[6];
      w[8] = w[2] ^ w[7];
      w[9] = w[3] ^ w[8];
      if (i == 7) return 12;
      w[10] = w[4] ^ w[9];
      w[11] = w[5] ^ w[10];
    }
  }
  w[6] = Load(cipherKey + 24);
  w[7] = Load(cipherKey + 28);
  for (int i = 0;; ++i, w += 8) {
    w[8] = w[0] ^ RotSub(w[7]) ^ kRcon[i];
    w[9] = w[1] ^ w[8];
    w[10] = w[2] ^ w[9];
    w[11] = w[3] ^ w[10];
    if (i == 6) return 14;
    w[12] = w[4] ^ SubWord(w[11]);
    w[13] = w[5] ^ w[12];
    w[14] = w[6] ^ w[13];
    w[15] = w[7] ^ w[14];
  }
}

int AesExpandDecryptKey(std::uint32_t roundKeys[kAesMaxRoundKeyWords],
                        const std::uint8_t* cipherKey, int keyBits) {
  const int rounds = AesExpandEncryptKey(roundKeys, cipherKey, keyBits);
  for (int k = 0, m = rounds; k < m; ++k, --m) {
    for (int j = 0; j < 4; ++j) {
      const std::uint32_t t = roundKeys[4 * k + j];
      roundKeys[4 * k + j] = roundKeys[4 * m + j];
      roundKeys[4 * m + j] = t;
    }
  }
  for (int i = 4; i < 4 * rounds; ++i) roundKeys[i] = InvMixColumn(roundKeys[i]);
  return rounds;
}

void AesEncryptBlock(const std::uint32_t* roundKeys, int rounds, const std::uint8_t input[16],
                     std::uint8_t output[16]) {
  const std::uint32_t* rk = roundKeys;
  std::uint32_t s0 = Load(input) ^ rk[0];
  std::uint32_t s1 = Load(input + 4) ^ rk[1];
  std::uint32_t s2 = Load(input + 8) ^ rk[2];
  std::uint32_t s3 = Load(input + 12) ^ rk[3];
  std::uint32_t t0, t1, t2, t3;
  // Rounds in pairs, s into t and t back into s, so the state is never copied; the last
  // pass leaves after its first round for the final round.
  for (int pass = rounds >> 1;;) {
    t0 = E0[B0(s0)] ^ E1[B1(s1)] ^ E2[B2(s2)] ^ E3[B3(s3)] ^ rk[4];
    t1 = E0[B0(s1)] ^ E1[B1(s2)] ^ E2[B2(s3)] ^ E3[B3(s0)] ^ rk[5];
    t2 = E0[B0(s2)] ^ E1[B1(s3)] ^ E2[B2(s0)] ^ E3[B3(s1)] ^ rk[6];
    t3 = E0[B0(s3)] ^ E1[B1(s0)] ^ E2[B2(s1)] ^ E3[B3(s2)] ^ rk[7];
    rk += 8;
    if (--pass == 0) break;
    s0 = E0[B0(t0)] ^ E1[B1(t1)] ^ E2[B2(t2)] ^ E3[B3(t3)] ^ rk[0];
    s1 = E0[B0(t1)] ^ E1[B1(t2)] ^ E2[B2(t3)] ^ E3[B3(t0)] ^ rk[1];
    s2 = E0[B0(t2)] ^ E1[B1(t3)] ^ E2[B2(t0)] ^ E3[B3(t1)] ^ rk[2];
    s3 = E0[B0(t3)] ^ E1[B1(t0)] ^ E2[B2(t1)] ^ E3[B3(t2)] ^ rk[3];
  }
  Store(output, (E4[B0(t0)] & 0xff000000) ^ (E4[B1(t1)] & 0x00ff0000) ^ (E4[B2(t2)] & 0x0000ff00) ^
                    (E4[B3(t3)] & 0x000000ff) ^ rk[0]);
  Store(output + 4, (E4[B0(t1)] & 0xff000000) ^ (E4[B1(t2)] & 0x00ff0000) ^
                        (E4[B2(t3)] & 0x0000ff00) ^ (E4[B3(t0)] & 0x000000ff) ^ rk[1]);
  Store(output + 8, (E4[B0(t2)] & 0xff000000) ^ (E4[B1(t3)] & 0x00ff0000) ^
                        (E4[B2(t0)] & 0x0000ff00) ^ (E4[B3(t1)] & 0x000000ff) ^ rk[2]);
  Store(output + 12, (E4[B0(t3)] & 0xff000000) ^ (E4[B1(t0)] & 0x00ff0000) ^
                         (E4[B2(t1)] & 0x0000ff00) ^ (E4[B3(t2)] & 0x000000ff) ^ rk[3]);
}

void AesDecryptBlock(const std::uint32_t* roundKeys, int rounds, const std::uint8_t input[16],
                     std::uint8_t output[16]) {
  const std::uint32_t* rk = roundKeys;
  std::uint32_t s0 = Load(input) ^ rk[0];
  std::uint32_t s1 = Load(input + 4) ^ rk[1];
  std::uint32_t s2 = Load(input + 8) ^ rk[2];
  std::uint32_t s3 = Load(input + 12) ^ rk[3];
  std::uint32_t t0, t1, t2, t3;
  // The inverse ShiftRows takes bytes from the neighbouring words in the other direction.
  for (int pass = rounds >> 1;;) {
    t0 = D0[B0(s0)] ^ D1[B1(s3)] ^ D2[B2(s2)] ^ D3[B3(s1)] ^ rk[4];
    t1 = D0[B0(s1)] ^ D1[B1(s0)] ^ D2[B2(s3)] ^ D3[B3(s2)] ^ rk[5];
    t2 = D0[B0(s2)] ^ D1[B1(s1)] ^ D2[B2(s0)] ^ D3[B3(s3)] ^ rk[6];
    t3 = D0[B0(s3)] ^ D1[B1(s2)] ^ D2[B2(s1)] ^ D3[B3(s0)] ^ rk[7];
    rk += 8;
    if (--pass == 0) break;
    s0 = D0[B0(t0)] ^ D1[B1(t3)] ^ D2[B2(t2)] ^ D3[B3(t1)] ^ rk[0];
    s1 = D0[B0(t1)] ^ D1[B1(t0)] ^ D2[B2(t3)] ^ D3[B3(t2)] ^ rk[1];
    s2 = D0[B0(t2)] ^ D1[B1(t1)] ^ D2[B2(t0)] ^ D3[B3(t3)] ^ rk[2];
    s3 = D0[B0(t3)] ^ D1[B1(t2)] ^ D2[B2(t1)] ^ D3[B3(t0)] ^ rk[3];
  }
  Store(output, (D4[B0(t0)] & 0xff000000) ^ (D4[B1(t3)] & 0x00ff0000) ^ (D4[B2(t2)] & 0x0000ff00) ^
                    (D4[B3(t1)] & 0x000000ff) ^ rk[0]);
  Store(output + 4, (D4[B0(t1)] & 0xff000000) ^ (D4[B1(t0)] & 0x00ff0000) ^
                        (D4[B2(t3)] & 0x0000ff00) ^ (D4[B3(t2)] & 0x000000ff) ^ rk[1]);
  Store(output + 8, (D4[B0(t2)] & 0xff000000) ^ (D4[B1(t1)] & 0x00ff0000) ^
                        (D4[B2(t0)] & 0x0000ff00) ^ (D4[B3(t3)] & 0x000000ff) ^ rk[2]);
  Store(output + 12, (D4[B0(t3)] & 0xff000000) ^ (D4[B1(t2)] & 0x00ff0000) ^
                         (D4[B2(t1)] & 0x0000ff00) ^ (D4[B3(t0)] & 0x000000ff) ^ rk[3]);
}

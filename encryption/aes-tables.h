// The constant tables of the AES block transform, made by the compiler from the rules of
// the cipher: the S-box from the multiplicative inverse in GF(2^8) and the affine
// transform, the round tables from products in GF(2^8) and byte rotations. Nothing here
// runs when the program starts; every table is read-only data fixed at build time.
//
// Each table holds 256 words indexed by a byte value. E0..E3 fold SubBytes and MixColumns
// into one look-up per byte, D0..D3 fold InvSubBytes and InvMixColumns, and E4 and D4 hold
// the plain S-box and inverse S-box byte in all four positions for the final rounds and
// the key schedules.
#pragma once

#include <array>
#include <cstdint>

namespace aes_tables {

using Table = std::array<std::uint32_t, 256>;

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
    b >>= 1;
  }
  return product;
}

// Multiplicative inverse as x^254, with 0 mapped to 0 as the cipher requires.
constexpr std::uint8_t GfInverse(std::uint8_t x) {
  std::uint8_t result = 1;
  std::uint8_t power = x;
  for (int exponent = 254; exponent != 0; exponent >>= 1) {
    if (exponent & 1) result = GfMul(result, power);
    power = GfMul(power, power);
  }
  return x == 0 ? 0 : result;
}

constexpr std::uint8_t RotateByteLeft(std::uint8_t b, int n) {
  return static_cast<std::uint8_t>((b << n) | (b >> (8 - n)));
}

constexpr std::array<std::uint8_t, 256> MakeSbox() {
  std::array<std::uint8_t, 256> sbox{};
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t b = GfInverse(static_cast<std::uint8_t>(x));
    sbox[x] = b ^ RotateByteLeft(b, 1) ^ RotateByteLeft(b, 2) ^ RotateByteLeft(b, 3) ^
              RotateByteLeft(b, 4) ^ 0x63;
  }
  return sbox;
}

constexpr std::array<std::uint8_t, 256> Invert(const std::array<std::uint8_t, 256>& sbox) {
  std::array<std::uint8_t, 256> inverse{};
  for (int x = 0; x < 256; ++x) inverse[sbox[x]] = static_cast<std::uint8_t>(x);
  return inverse;
}

inline constexpr std::array<std::uint8_t, 256> kSbox = MakeSbox();
inline constexpr std::array<std::uint8_t, 256> kInvSbox = Invert(kSbox);

// Bytes listed from the most significant down.
constexpr std::uint32_t Word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return std::uint32_t{b0} << 24 | std::uint32_t{b1} << 16 | std::uint32_t{b2} << 8 | b3;
}

constexpr std::uint32_t RotateRight(std::uint32_t w, int n) {
  return n == 0 ? w : (w >> n) | (w << (32 - n));
}

// The column (c0, c1, c2, c3) times box[x], rotated right by 8 * turn bits.
constexpr Table MakeRoundTable(const std::array<std::uint8_t, 256>& box, std::uint8_t c0,
                               std::uint8_t c1, std::uint8_t c2, std::uint8_t c3, int turn) {
  Table table{};
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t s = box[x];
    table[x] = RotateRight(Word(GfMul(c0, s), GfMul(c1, s), GfMul(c2, s), GfMul(c3, s)), 8 * turn);
  }
  return table;
}

constexpr Table MakeByteTable(const std::array<std::uint8_t, 256>& box) {
  return MakeRoundTable(box, 1, 1, 1, 1, 0);
}

// Rcon[1..10]: successive powers of x in GF(2^8), in the top byte.
constexpr std::array<std::uint32_t, 10> MakeRoundConstants() {
  std::array<std::uint32_t, 10> rcon{};
  std::uint8_t power = 1;
  for (auto& word : rcon) {
    word = std::uint32_t{power} << 24;
    power = GfMul(power, 2);
  }
  return rcon;
}

alignas(64) inline constexpr Table E0 = MakeRoundTable(kSbox, 2, 1, 1, 3, 0);
alignas(64) inline constexpr Table E1 = MakeRoundTable(kSbox, 2, 1, 1, 3, 1);
alignas(64) inline constexpr Table E2 = MakeRoundTable(kSbox, 2, 1, 1, 3, 2);
alignas(64) inline constexpr Table E3 = MakeRoundTable(kSbox, 2, 1, 1, 3, 3);
alignas(64) inline constexpr Table E4 = MakeByteTable(kSbox);
alignas(64) inline constexpr Table D0 = MakeRoundTable(kInvSbox, 0x0e, 0x09, 0x0d, 0x0b, 0);
alignas(64) inline constexpr Table D1 = MakeRoundTable(kInvSbox, 0x0e, 0x09, 0x0d, 0x0b, 1);
alignas(64) inline constexpr Table D2 = MakeRoundTable(kInvSbox, 0x0e, 0x09, 0x0d, 0x0b, 2);
alignas(64) inline constexpr Table D3 = MakeRoundTable(kInvSbox, 0x0e, 0x09, 0x0d, 0x0b, 3);
alignas(64) inline constexpr Table D4 = MakeByteTable(kInvSbox);
inline constexpr std::array<std::uint32_t, 10> kRcon = MakeRoundConstants();

// Known entries of FIPS-197, so a fault in the generators stops the build.
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xed && kSbox[0xff] == 0x16);
static_assert(kInvSbox[0x00] == 0x52 && kInvSbox[0x63] == 0x00);
static_assert(E0[0x00] == 0xC66363A5 && E0[0xff] == 0x2C16163A);
static_assert(E1[0x00] == 0xA5C66363 && E2[0x00] == 0x63A5C663 && E3[0x00] == 0x6363A5C6);
static_assert(E4[0x00] == 0x63636363 && E4[0x01] == 0x7C7C7C7C);
static_assert(D0[0x00] == 0x51F4A750 && D0[0xff] == 0xD0B85742);
static_assert(D1[0x00] == 0x5051F4A7 && D2[0x00] == 0xA75051F4 && D3[0x00] == 0xF4A75051);
static_assert(D4[0x00] == 0x52525252 && D4[0xff] == 0x7D7D7D7D);
static_assert(kRcon[0] == 0x01000000 && kRcon[7] == 0x80000000 && kRcon[8] == 0x1B000000 &&
              kRcon[9] == 0x36000000);

}  // namespace aes_tables

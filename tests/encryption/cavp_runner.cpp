// The validation suite's procedures, driven through the cipher interface only. CFB1 works
// on whole 128-bit blocks there, while the suite's CFB1 records are a few bits long: every
// output bit depends only on the input bits before it, so the bits are run as the start
// of a full block and the rest of the output is ignored.
#include "cavp_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "encryption/aes-api.h"
#include "hex.h"

namespace cavp {
namespace {

using aes_test::Bytes;
using aes_test::FromHex;
using aes_test::ToHex;

// Bits as '0'/'1' characters, most significant bit of byte 0 first.
std::string BitsOf(const Bytes& bytes, std::size_t count) {
  std::string bits;
  for (std::size_t k = 0; k < count; ++k) bits += (bytes[k / 8] >> (7 - k % 8) & 1) ? '1' : '0';
  return bits;
}

// Whole blocks holding the bits, zero bits after them.
Bytes PackBits(const std::string& bits) {
  Bytes bytes((bits.size() + 127) / 128 * 16, 0);
  for (std::size_t k = 0; k < bits.size(); ++k) {
    if (bits[k] == '1') bytes[k / 8] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
  }
  return bytes;
}

// A key and cipher instance loaded from the record's own text, as a caller would.
struct Instances {
  AesKey ki{};
  AesCipher ci{};
};

Instances Load(int mode, const Record& record) {
  Instances in;
  const int keyBits = static_cast<int>(record.key.size()) * 4;
  const std::uint8_t direction = record.encrypt ? AES_KEY_ENCRYPT : AES_KEY_DECRYPT;
  EXPECT_EQ(AesLoadKey(&in.ki, direction, keyBits, record.key.c_str()), 0) << record.key;
  const char* iv = record.iv.empty() ? nullptr : record.iv.c_str();
  EXPECT_EQ(AesLoadCipher(&in.ci, static_cast<std::uint8_t>(mode), iv), 0) << record.iv;
  return in;
}

// One call of the interface in the record's direction; data is transformed in place.
void Run(Instances& in, bool encrypt, Bytes& data) {
  const int bits = static_cast<int>(data.size()) * 8;
  const int r = encrypt ? AesEncryptBlocks(&in.ci, &in.ki, data.data(), bits, data.data())
                        : AesDecryptBlocks(&in.ci, &in.ki, data.data(), bits, data.data());
  EXPECT_EQ(r, bits);
}

// The key of the next record: the key xor the last key-length bytes of the outputs.
std::string NextKey(const std::string& keyText, const Bytes& outputs) {
  Bytes key = FromHex(keyText);
  const std::size_t offset = outputs.size() - key.size();
  for (std::size_t i = 0; i < key.size(); ++i) key[i] ^= outputs[offset + i];
  return ToHex(key);
}

MonteCarloResult BlockMonteCarlo(int mode, const Record& record) {
  Instances in = Load(mode, record);
  const bool encrypt = record.encrypt;
  Bytes data = FromHex(encrypt ? record.plaintext : record.ciphertext);
  const Bytes iv = FromHex(record.iv);
  Bytes last, beforeLast;
  for (int j = 0; j < 1000; ++j) {
    Run(in, encrypt, data);
    beforeLast = last;
    last = data;
    if (mode == AES_CBC) {
      // The chain runs on across the inner loop. Decryption carries it in the IV itself;
      // encryption restarts at the IV on every call, so the caller moves it on.
      if (encrypt) std::memcpy(in.ci.iv, last.data(), 16);
      data = j == 0 ? iv : beforeLast;
    }
  }
  Bytes outputs = beforeLast;
  outputs.insert(outputs.end(), last.begin(), last.end());
  if (mode == AES_ECB) return {ToHex(last), NextKey(record.key, outputs), "", ToHex(last)};
  return {ToHex(last), NextKey(record.key, outputs), ToHex(last), ToHex(beforeLast)};
}

// CFB1: the input bit stream is the record's one input bit, then the 128 IV bits, then
// the output stream delayed by 129 bits; the output of a block only feeds later blocks.
MonteCarloResult BitMonteCarlo(const Record& record) {
  Instances in = Load(AES_CFB1, record);
  const std::string ivBits = BitsOf(FromHex(record.iv), 128);
  std::string input = (record.encrypt ? record.plaintext : record.ciphertext) + ivBits;
  std::string output;
  while (output.size() < 1000) {
    const std::size_t start = output.size();
    while (input.size() < start + 128) input += output[input.size() - 129];
    Bytes block = PackBits(input.substr(start, 128));
    Run(in, record.encrypt, block);
    output += BitsOf(block, 128);
  }
  output.resize(1000);
  const auto tail = [&](std::size_t bits) { return PackBits(output.substr(1000 - bits)); };
  const std::size_t keyBits = record.key.size() * 4;
  Bytes keyTail = tail(keyBits);
  keyTail.resize(keyBits / 8);
  const Bytes ivTail = tail(128);
  return {output.substr(999), NextKey(record.key, keyTail), ToHex(ivTail), output.substr(871, 1)};
}

}  // namespace

std::string RunKnownAnswer(int mode, const Record& record) {
  Instances in = Load(mode, record);
  const std::string& input = record.encrypt ? record.plaintext : record.ciphertext;
  if (mode != AES_CFB1) {
    Bytes data = FromHex(input);
    Run(in, record.encrypt, data);
    return ToHex(data);
  }
  Bytes data = PackBits(input);
  Run(in, record.encrypt, data);
  return BitsOf(data, input.size());
}

MonteCarloResult RunMonteCarlo(int mode, const Record& record) {
  return mode == AES_CFB1 ? BitMonteCarlo(record) : BlockMonteCarlo(mode, record);
}

}  // namespace cavp

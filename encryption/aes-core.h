// The AES block transform (FIPS-197) and its key schedules, word by word over constant
// tables. Keys of 128, 192 and 256 bits, blocks of 16 bytes. No state of its own: every
// function works on its arguments and read-only tables, and all are reentrant.
//
// Bytes are packed into words most significant first (byte 4j is the top byte of word j),
// by position, so the results are the same on every host.
#pragma once

#include <cstdint>

// Largest schedule: 4 words for each of 14 + 1 rounds.
inline constexpr int kAesMaxRoundKeyWords = 60;

// Fills roundKeys with the encryption schedule of the keyBits/8 bytes at cipherKey.
// Returns the round count (10, 12 or 14), or 0 for any other keyBits.
int AesExpandEncryptKey(std::uint32_t roundKeys[kAesMaxRoundKeyWords],
                        const std::uint8_t* cipherKey, int keyBits);

// Fills roundKeys with the schedule of the equivalent inverse cipher. Same results.
int AesExpandDecryptKey(std::uint32_t roundKeys[kAesMaxRoundKeyWords],
                        const std::uint8_t* cipherKey, int keyBits);

// Encrypts one block with an encryption schedule and the round count its expansion
// returned. input and output may be the same block.
void AesEncryptBlock(const std::uint32_t* roundKeys, int rounds, const std::uint8_t input[16],
                     std::uint8_t output[16]);

// Decrypts one block with a decryption schedule. input and output may be the same block.
void AesDecryptBlock(const std::uint32_t* roundKeys, int rounds, const std::uint8_t input[16],
                     std::uint8_t output[16]);

// The AES block transform (FIPS-197) and its key schedules, word by word over constant
// tables. Keys of 128, 192 and 256 bits, blocks of 16 bytes. No state of its own: every
// function works on its arguments and read-only tables, and all are reentrant.
//
// Bytes are packed into words most significant first (byte 4j is the top byte of word j),
// by position, so the results are the same on every host.
//
// This table code is the portable implementation of the block work (aes-impl.h) and does
// NOT run in constant time: its look-ups index the tables with key- and data-dependent
// bytes, so their timing can leak through the cache. The hardware implementations, AES-NI
// and VAES on x86-64 (aes-aesni.cpp, aes-vaes.cpp) and the ARMv8 Cryptography Extensions
// (aes-armv8.cpp), do run in constant time; the interface prefers them wherever the CPU
// has them. Their key schedules are the ones built here, whatever implementation runs.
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

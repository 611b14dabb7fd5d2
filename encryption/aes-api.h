// The cipher interface: AES key instances made from hexadecimal key text, cipher
// instances with a mode and an initialisation vector, ECB, CBC and CFB1 over whole
// 16-byte blocks, PKCS#7-style padded operations, and the whole-buffer AES-256 ECB
// routines that the control-file codec uses.
//
// Every operation returns 0 or a non-negative count on success and a negative AES_ERR_
// code on failure. Nothing allocates memory or keeps state of its own beyond the choice,
// made once per process, of the code that runs the blocks (aes-impl.h); the caller owns
// the key and cipher instances and every buffer. Pointers for output are not checked: the
// caller provides the room that each declaration states.
//
// Stable: EncryptBuffer and DecryptBuffer, their codes and the AES_ERR_ values; a change
// to them is a new major version of the library. The instance-level routines are the
// cipher's own and may change with a minor version.
#pragma once

#include <cstdint>

enum : int { AES_KEY_ENCRYPT = 0, AES_KEY_DECRYPT = 1 };
enum : int { AES_ECB = 1, AES_CBC = 2, AES_CFB1 = 3 };
enum : int {
  AES_ERR_DIRECTION = -1,       // direction neither 0 nor 1
  AES_ERR_KEY = -2,             // key size not 128/192/256, or key text not hexadecimal
  AES_ERR_NO_KEY = -3,          // no key instance given
  AES_ERR_MODE = -4,            // mode not ECB, CBC or CFB1
  AES_ERR_STATE = -5,           // missing instance, key of the wrong direction, unsupported mode
  AES_ERR_IV = -7,              // IV text not hexadecimal
  AES_ERR_DATA = -8,            // padded input not a multiple of 16, or a bad pad
  AES_ERR_ENCRYPT_BLOCK = -13,  // a block did not encrypt as 128 bits
  AES_ERR_DECRYPT_BLOCK = -14,  // a block did not decrypt as 128 bits
  AES_ERR_BUFFER_LENGTH = -15   // whole-buffer decrypt of a length not a multiple of 16
};

// A key for one direction. roundKeys holds the schedule of keyDirection; the encryption
// schedule is kept as well because CFB1 encrypts the IV in both directions.
struct AesKey {
  std::uint8_t keyDirection;
  std::int32_t keyBits;
  char keyText[65];
  std::int32_t rounds;
  std::uint32_t roundKeys[60];
  std::uint32_t encryptRoundKeys[60];
};

// A mode and its chaining value. CBC decryption and CFB1 update iv in place, so one
// instance may not serve two such calls at the same time.
struct AesCipher {
  std::uint8_t mode;
  std::uint8_t iv[16];
};

// Makes a key from keyBits/4 hexadecimal characters (either case). With keyText null the
// text already held in ki->keyText is parsed again, e.g. to make the other direction.
// Returns 0, AES_ERR_NO_KEY, AES_ERR_DIRECTION or AES_ERR_KEY (checked in that order).
int AesLoadKey(AesKey* ki, std::uint8_t direction, int keyBits, const char* keyText);

// Selects a mode and an IV of 32 hexadecimal characters; a null ivText gives a zero IV.
// ci must not be null. Returns 0, AES_ERR_MODE or AES_ERR_IV.
int AesLoadCipher(AesCipher* ci, std::uint8_t mode, const char* ivText);

// Encrypts the whole 128-bit blocks of inputBits bits; output holds (inputBits/128)*16
// bytes. Returns the number of bits processed (a multiple of 128, 0 for no input) or
// AES_ERR_STATE.
int AesEncryptBlocks(AesCipher* ci, const AesKey* ki, const std::uint8_t* input, int inputBits,
                     std::uint8_t* output);

// Decrypts as AesEncryptBlocks encrypts. ECB and CBC need a decryption key; CFB1 takes
// either. Input and output may be the same buffer. Same results.
int AesDecryptBlocks(AesCipher* ci, const AesKey* ki, const std::uint8_t* input, int inputBits,
                     std::uint8_t* output);

// Encrypts inputOctets bytes in ECB or CBC with a final pad block of 1 to 16 bytes, each
// holding the pad length; output holds (inputOctets/16 + 1)*16 bytes. Returns the bytes
// written (0 for no input) or AES_ERR_STATE.
int AesEncryptPadded(AesCipher* ci, const AesKey* ki, const std::uint8_t* input, int inputOctets,
                     std::uint8_t* output);

// Decrypts what AesEncryptPadded wrote and strips the pad; output holds inputOctets - 1
// bytes. Returns the plain bytes written, AES_ERR_STATE, or AES_ERR_DATA for a length that
// is not a multiple of 16 or a bad pad (the blocks before the last are already written).
int AesDecryptPadded(AesCipher* ci, const AesKey* ki, const std::uint8_t* input, int inputOctets,
                     std::uint8_t* output);

// AES-256 ECB over a whole buffer under the first 64 characters of keyText. The last
// block is filled with zero bytes; output holds ((length + 15)/16)*16 bytes. Returns that
// padded length, AES_ERR_KEY or AES_ERR_ENCRYPT_BLOCK.
int EncryptBuffer(const char* keyText, const std::uint8_t* input, int length, std::uint8_t* output);

// Decrypts length bytes (a multiple of 16) into output. Returns 0 on success (not a
// length), AES_ERR_BUFFER_LENGTH before anything is read, AES_ERR_KEY or
// AES_ERR_DECRYPT_BLOCK.
int DecryptBuffer(const char* keyText, const std::uint8_t* input, int length, std::uint8_t* output);

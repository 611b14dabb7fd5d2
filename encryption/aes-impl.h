// The seam between the cipher interface and the code that runs the block transform. Each
// implementation is a small table of functions over whole 16-byte blocks; the interface
// picks one once, at first use, by what the CPU offers, and calls it for every mode.
//
// All implementations take the schedules exactly as AesKey holds them (aes-core.h: words
// packed most significant byte first, the decryption schedule in the order of the
// equivalent inverse cipher) and derive any layout of their own from them on each call,
// which costs a few instructions per call and leaves the key instance untouched.
//
// The environment variable QUORVANE_AES_IMPL (portable, aesni, vaes, armv8) forces one
// implementation for tests and benchmarks; a name this machine cannot run, or an unknown
// one, gives the best available implementation without a word.
#pragma once

#include <cstddef>
#include <cstdint>

// n blocks, each alone (ECB), with a schedule and its round count. input and output may be
// the same buffer.
using AesBlocksFn = void (*)(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* input,
                             std::uint8_t* output, std::size_t n);

// CBC encryption of n blocks chained from iv, which is only read. In place allowed.
using AesCbcEncryptFn = void (*)(const std::uint32_t* roundKeys, int rounds,
                                 const std::uint8_t iv[16], const std::uint8_t* input,
                                 std::uint8_t* output, std::size_t n);

// CBC decryption of n blocks; iv ends as the last cipher-text block. In place allowed.
using AesCbcDecryptFn = void (*)(const std::uint32_t* roundKeys, int rounds, std::uint8_t iv[16],
                                 const std::uint8_t* input, std::uint8_t* output, std::size_t n);

// One implementation of the block work of every mode. CFB1 runs on encryptEcb, one block
// per bit, because its feedback allows nothing in parallel.
struct AesImpl {
  const char* name;   // the value of QUORVANE_AES_IMPL that selects it
  bool constantTime;  // no table look-ups or branches that depend on key or data
  AesBlocksFn encryptEcb;
  AesBlocksFn decryptEcb;  // takes the decryption schedule
  AesCbcEncryptFn encryptCbc;
  AesCbcDecryptFn decryptCbc;  // takes the decryption schedule
};

// The implementation of that name, or null when the name is unknown or this CPU (or this
// build) cannot run it.
const AesImpl* AesImplFor(const char* name);

// The implementation named `requested` when this machine runs it, otherwise the fastest
// one it runs. requested may be null.
const AesImpl& AesChooseImpl(const char* requested);

// The implementation the interface uses: the one set by AesUseImpl, otherwise the one
// chosen at first use from QUORVANE_AES_IMPL or, failing that, the fastest available.
const AesImpl& AesActiveImpl();

// Makes the interface use impl from now on, for every thread; null returns to the
// implementation chosen at first use. For tests and benchmarks that compare
// implementations in one process.
void AesUseImpl(const AesImpl* impl);

// The names of all implementations, fastest first, whether or not this machine runs them.
inline constexpr const char* kAesImplNames[] = {"vaes", "aesni", "armv8", "portable"};

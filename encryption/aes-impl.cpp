// Chooses the implementation of the block work once per process: the one named by
// QUORVANE_AES_IMPL when this machine can run it, otherwise the fastest this machine runs.
#include "encryption/aes-impl.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// Each implementation's source file offers its table, or null when the CPU lacks the
// instructions or the build has no code for them.
const AesImpl* AesVaesImpl();
const AesImpl* AesAesniImpl();
const AesImpl* AesArmv8Impl();
const AesImpl* AesPortableImpl();

namespace {

// Fastest first, in the order of kAesImplNames.
using ImplGetter = const AesImpl* (*)();
constexpr ImplGetter kImpls[] = {AesVaesImpl, AesAesniImpl, AesArmv8Impl, AesPortableImpl};

std::atomic<const AesImpl*> forcedImpl{nullptr};

}  // namespace

const AesImpl* AesImplFor(const char* name) {
  if (name == nullptr) return nullptr;
  for (ImplGetter get : kImpls) {
    const AesImpl* impl = get();
    if (impl != nullptr && std::strcmp(impl->name, name) == 0) return impl;
  }
  return nullptr;
}

const AesImpl& AesChooseImpl(const char* requested) {
  if (const AesImpl* impl = AesImplFor(requested)) return *impl;
  for (ImplGetter get : kImpls) {
    if (const AesImpl* impl = get()) return *impl;
  }
  return *AesPortableImpl();
}

const AesImpl& AesActiveImpl() {
  if (const AesImpl* forced = forcedImpl.load(std::memory_order_relaxed)) return *forced;
  // A function-local static: the first caller chooses, every other thread waits for it.
  static const AesImpl& chosen = AesChooseImpl(std::getenv("QUORVANE_AES_IMPL"));
  return chosen;
}

void AesUseImpl(const AesImpl* impl) { forcedImpl.store(impl, std::memory_order_relaxed); }

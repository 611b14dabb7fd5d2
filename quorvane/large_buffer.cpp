#include "quorvane/large_buffer.h"

#include <cstdint>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace quorvane {

void AdviseLargeBuffer(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  // Only whole huge pages inside the buffer can be backed by them, and only the pages the
  // advice covers: advise from the first 2 MiB boundary to the last one inside it.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace quorvane

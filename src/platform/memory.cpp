/*
 * Sets glibc's mmap and trim thresholds to 64 MiB, so smaller buffers stay in the heap.
 */
#include "platform/memory.h"

#include <malloc.h>

namespace quillon {

void KeepLargeAllocations() {
  constexpr int kThresholdBytes = 64 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kThresholdBytes);
  mallopt(M_TRIM_THRESHOLD, kThresholdBytes);
}

}  // namespace quillon

#include "core/heap.h"

#include <malloc.h>

namespace {

// glibc caps the mmap threshold at 32 MiB on 64-bit systems; the driver's per-draw blocks
// are far smaller. The top pad makes each heap growth big enough for a whole frame.
constexpr int MMAP_THRESHOLD = 32 * 1024 * 1024;
constexpr int TRIM_THRESHOLD = 256 * 1024 * 1024;
constexpr int TOP_PAD = 16 * 1024 * 1024;

} // namespace

bool heap_keep_warm() {
    bool ok = mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD) == 1;
    ok = mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD) == 1 && ok;
    ok = mallopt(M_TOP_PAD, TOP_PAD) == 1 && ok;
    return ok;
}

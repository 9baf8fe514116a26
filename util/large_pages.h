// Asks the kernel to back a large static table with 2 MB pages. The search reads its
// tables (trajectory records, transposition entries) at random addresses over tens or
// hundreds of megabytes: with 4 KB pages nearly every such read also misses the TLB and
// waits for a page walk. Call before the table is first written, so that its pages are
// faulted in large. Only the 2 MB-aligned middle of the range is advised; where the
// kernel offers no large pages the call does nothing and the table works as before.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Pebbleton {

inline constexpr std::size_t kLargePage = std::size_t{2} << 20;

inline void adviseLargePages([[maybe_unused]] void* start, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t a = reinterpret_cast<uintptr_t>(start);
    const uintptr_t first = (a + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t last = (a + bytes) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// Writes every 4 KB page of the range once, leaving its bytes as they were, so that the
// kernel backs it now rather than on a later first write. Each first write into a range
// advised above faults in a whole 2 MB page (zeroed, and on a busy machine after the
// kernel has compacted memory to find one): done at random addresses in the middle of a
// search, those faults cost the first search of a process about a second. Call it
// while no other thread uses the range.
inline void faultInPages(void* start, std::size_t bytes) {
    volatile unsigned char* p = static_cast<unsigned char*>(start);
    for (std::size_t i = 0; i < bytes; i += 4096) p[i] = p[i];
    if (bytes > 0) p[bytes - 1] = p[bytes - 1];
}

}  // namespace Pebbleton

// Asks the kernel to back a large static table with 2 MB pages. The search reads its
// tables (trajectory records, transposition entries) at random addresses over tens or
// hundreds of megabytes: with 4 KB pages nearly every such read also misses the TLB and
// waits for a page walk. Call before the table is first written, so that its pages are
// faulted in large. Only the 2 MB-aligned middle of the range is advised; where the
// kernel offers no large pages the call does nothing and the table works as before.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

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

// Zeroed memory for a large table, aligned to a large page and advised as above. Pages
// are backed as they are first written (faultInPages backs them at once), so a table that
// a program never fills costs it little. Owns the memory; moves, never copies.
class LargePageBlock {
  public:
    LargePageBlock() = default;
    explicit LargePageBlock(std::size_t bytes) : bytes_(bytes + kLargePage) {
#if defined(__linux__)
        void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : p;
#else
        base_ = std::calloc(bytes_, 1);
#endif
        if (base_ == nullptr) {
            bytes_ = 0;
            return;
        }
        const uintptr_t a = reinterpret_cast<uintptr_t>(base_);
        data_ = reinterpret_cast<void*>((a + kLargePage - 1) & ~(kLargePage - 1));
        adviseLargePages(data_, bytes);
    }
    LargePageBlock(LargePageBlock&& o) noexcept { swap(o); }
    LargePageBlock& operator=(LargePageBlock&& o) noexcept {
        LargePageBlock gone(std::move(*this));
        swap(o);
        return *this;
    }
    LargePageBlock(LargePageBlock const&) = delete;
    LargePageBlock& operator=(LargePageBlock const&) = delete;
    ~LargePageBlock() {
        if (base_ == nullptr) return;
#if defined(__linux__)
        munmap(base_, bytes_);
#else
        std::free(base_);
#endif
    }
    // Null when the memory could not be had.
    void* data() const { return data_; }

  private:
    void swap(LargePageBlock& o) noexcept {
        std::swap(base_, o.base_);
        std::swap(data_, o.data_);
        std::swap(bytes_, o.bytes_);
    }
    void* base_ = nullptr;
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
};

}  // namespace Pebbleton

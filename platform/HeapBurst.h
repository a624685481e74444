#pragma once
// A burst of many small allocations that stay (a large score's objects as it is opened): for its duration
// the heap grows in one step by what the burst is expected to take, on huge pages where the system allows
// them. Memory that was never touched costs nothing, so the expectation may be generous; what the burst
// takes beyond it is allocated as usual.
#include <cstddef>

namespace platform {

class HeapBurst {
public:
    // Nothing for a burst of fewer than kMinBytes. A worker's heap (not the program's main heap) is grown
    // ahead too, in large blocks taken and given back.
    explicit HeapBurst(size_t bytes);
    // The heap is padded as usual again: what the burst did not take goes back to the system with the
    // next release at its top.
    ~HeapBurst();
    HeapBurst(const HeapBurst&) = delete;
    HeapBurst& operator=(const HeapBurst&) = delete;

    // Below this the faults saved are not worth touching the allocator's settings.
    static constexpr size_t kMinBytes = size_t{32} << 20;

    // True while the heap is grown ahead for this burst.
    bool Active() const { return active_; }

private:
    bool active_ = false;
    // Holds the heap's small pages below its first huge page while the burst lasts (never touched).
    void* filler_ = nullptr;
};

// True on this thread while a burst it made is active: large buffers of the burst's own may then come from
// the heap too, where what they leave when freed is used again by what the burst builds next.
bool InHeapBurst() noexcept;
// The largest block that the burst's own buffers and the small-object pool's slabs take from the heap during
// a burst: one size, so that the hole a freed buffer leaves fits a slab.
inline constexpr size_t kBurstBlockBytes = size_t{256} << 10;

// Memory of its own mapping for a large buffer that lives for only a while outside a burst: freed, it goes
// back to the system at once, instead of leaving holes in the heap that later, larger blocks do not fit.
// Blocks of kHugeBlockBytes or more lie on huge pages where the system allows them. Under AddressSanitizer
// the block comes from the heap, where it is checked.
void* MapBlock(size_t bytes);
// `bytes` as given to MapBlock.
void UnmapBlock(void* block, size_t bytes) noexcept;
inline constexpr size_t kHugeBlockBytes = size_t{2} << 20;
// Gives the pages of [begin, begin + bytes) back to the system; they read as zeros if touched again. The
// range is page-aligned and lies within one block of memory that stays allocated.
void DiscardPages(void* begin, size_t bytes) noexcept;

} // namespace platform

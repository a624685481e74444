#include "platform/HeapBurst.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The allocator's own padding of a heap growth (its default).
constexpr size_t kDefaultTopPad = size_t{128} << 10;
// Once any of its settings is made the allocator stops adapting its thresholds to the blocks it sees, so
// they are set where that adapting ends: blocks up to 32 MB come from the heap, and up to 64 MB of free
// space stays at its top before it is given back.
constexpr int kMmapThreshold = 32 << 20;
constexpr int kTrimThreshold = 64 << 20;
// The blocks that move the heap's top until it grows: below any threshold the allocator may have, so they
// never get a mapping of their own.
constexpr size_t kProbeBytes = size_t{32} << 10;
// A top with more free space than this many blocks take is not grown ahead: it is mostly memory that was
// touched before.
constexpr size_t kMaxProbes = 256;
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// AddressSanitizer's allocator has heaps of its own, which none of this grows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerHeaps = true;
#else
constexpr bool kSanitizerHeaps = false;
#endif

// A worker's heap is one or more mappings of this size, each aligned to it, made usable from its start on.
constexpr uintptr_t kWorkerHeapSpan = uintptr_t{64} << 20;
// A worker's heap is grown ahead in blocks of this size: under the mmap threshold, so that they come from
// the heap, and a quarter of a worker heap's mapping, so that few are lost at a mapping's end.
constexpr size_t kWorkerBlock = kWorkerHeapSpan / 4;

// The bursts this thread made that are still active.
thread_local int burstsActive = 0;

uintptr_t Break() {
    return reinterpret_cast<uintptr_t>(sbrk(0));
}

// True when this thread's small blocks come from below the program break, the heap grown by sbrk.
bool OnBreakHeap() {
    void* probe = std::malloc(1);
    const bool below = probe && reinterpret_cast<uintptr_t>(probe) < Break();
    std::free(probe);
    return below;
}

// Takes blocks from the heap until its top grows past the break, then gives them back. Returns the break
// before the growth, or 0 when the heap did not grow.
uintptr_t GrowTop() {
    const uintptr_t before = Break();
    std::array<void*, kMaxProbes> probes{};
    size_t taken = 0;
    while (taken < kMaxProbes && Break() == before) {
        probes[taken] = std::malloc(kProbeBytes);
        if (!probes[taken])
            break;
        ++taken;
    }
    const bool grown = Break() != before;
    while (taken > 0)
        std::free(probes[--taken]);
    return grown ? before : 0;
}

// Huge pages back only whole, aligned 2 MB ranges not touched yet: the range from the first boundary on
// (the allocator wrote only a block header or two near its start).
void AdviseHugePages(uintptr_t begin, uintptr_t end) {
    const uintptr_t from = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t to = end & ~(kHugePage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// The heap's free top starts below the first huge-page boundary of its growth, where the burst's first
// megabytes would be faulted a small page at a time (a few hundred faults, each far dearer than a huge one).
// A block that is never touched fills that stretch for as long as the burst lasts, so that the burst starts
// on huge pages. Returns the block, or null when the top starts too near the boundary (or past it) to bother.
void* FillToHugePages(uintptr_t before) {
    const uintptr_t boundary = (before + kHugePage - 1) & ~(kHugePage - 1);
    void* probe = std::malloc(kProbeBytes);
    const auto at = reinterpret_cast<uintptr_t>(probe);
    std::free(probe);
    // The probe came from the top's start. A block asked for in its place, less the allocator's size word,
    // leaves the next block's header just below the boundary and the block itself on it.
    constexpr uintptr_t kChunkOverhead = 8;
    if (!probe || at >= boundary || boundary - at < kProbeBytes + kChunkOverhead)
        return nullptr;
    return std::malloc(boundary - at - kChunkOverhead);
}

// A worker's heap is a chain of mappings that the allocator makes usable a few pages at a time, as blocks
// are taken (a call to the system and page faults each time). Large blocks taken and given back make it
// usable ahead, a block at a time; the blocks given back are carved into the burst's small ones.
void GrowWorkerHeap(size_t bytes) {
    std::vector<void*> blocks;
    blocks.reserve(bytes / kWorkerBlock + 1);
    for (size_t taken = 0; taken < bytes; taken += kWorkerBlock) {
        void* block = std::malloc(kWorkerBlock);
        if (!block)
            break;
        blocks.push_back(block);
    }
    for (void* block : blocks)
        std::free(block);
    // Advised only now that the allocator has written its block headers: a header written into an advised
    // range faulted a whole huge page in for a few bytes (some 2 MB of memory and its clearing per block).
    // To the mapping's end, so that what is made usable after the blocks is on huge pages too.
    for (void* block : blocks) {
        const auto at = reinterpret_cast<uintptr_t>(block);
        AdviseHugePages(at, (at | (kWorkerHeapSpan - 1)) + 1);
    }
}

} // namespace

HeapBurst::HeapBurst(size_t bytes) {
    if (kSanitizerHeaps || bytes < kMinBytes || bytes > size_t{INT32_MAX})
        return;
    const bool breakHeap = OnBreakHeap();
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    // Each growth of the heap while the burst lasts takes what the burst expects, so that it grows once.
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    active_ = true;
    ++burstsActive;
    if (!breakHeap) {
        GrowWorkerHeap(bytes);
        return;
    }
    const uintptr_t before = GrowTop();
    if (before == 0)
        return;
    AdviseHugePages(before, Break());
    filler_ = FillToHugePages(before);
}

HeapBurst::~HeapBurst() {
    if (active_) {
        std::free(filler_);
        --burstsActive;
        mallopt(M_TOP_PAD, static_cast<int>(kDefaultTopPad));
    }
}

bool InHeapBurst() noexcept {
    return burstsActive > 0;
}

void* MapBlock(size_t bytes) {
    if (kSanitizerHeaps)
        return ::operator new(bytes, std::nothrow);
    if (bytes < kHugeBlockBytes) {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
    // Mapped with a huge page's room to spare, then trimmed to a huge-page boundary at both ends.
    const size_t mapped = bytes + kHugePage;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > begin)
        munmap(raw, aligned - begin);
    const uintptr_t end = begin + mapped;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    AdviseHugePages(aligned, aligned + bytes);
    return reinterpret_cast<void*>(aligned);
}

void UnmapBlock(void* block, size_t bytes) noexcept {
    if (!block)
        return;
    if (kSanitizerHeaps)
        ::operator delete(block);
    else
        munmap(block, bytes);
}

void DiscardPages(void* begin, size_t bytes) noexcept {
    if (bytes > 0)
        madvise(begin, bytes, MADV_DONTNEED);
}

} // namespace platform

// A burst of small allocations grows the heap it takes them from ahead of them: the main heap once, a
// worker's heap in large blocks; small bursts leave the heap alone.
#include "platform/HeapBurst.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::HeapBurst;

namespace {

// AddressSanitizer hands out blocks from its own allocator, which has no heap at the program break: there
// no burst is active, and the tests check that it grows nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBreakHeap = false;
#else
constexpr bool kBreakHeap = true;
#endif

uintptr_t Break() {
    return reinterpret_cast<uintptr_t>(sbrk(0));
}

// The length of the writable memory around `p` (0 when none holds it), from the process's own map: the
// writable mappings next to each other count as one, since advice on part of a mapping splits it.
size_t WritableMappingAround(const void* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    std::string range;
    std::string perms;
    std::string rest;
    uintptr_t runBegin = 0;
    uintptr_t runEnd = 0;
    bool holds = false;
    while (maps >> range >> perms && std::getline(maps, rest)) {
        const size_t dash = range.find('-');
        const uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        const bool writable = perms.rfind("rw", 0) == 0;
        if (writable && begin == runEnd) {
            runEnd = end;
        } else {
            if (holds)
                break;
            runBegin = writable ? begin : 0;
            runEnd = writable ? end : 0;
        }
        holds = holds || (writable && at >= begin && at < end);
    }
    return holds ? runEnd - runBegin : 0;
}

} // namespace

TEST(HeapBurst, ALargeBurstGrowsTheMainHeapOnceAhead) {
    constexpr size_t kBlock = 1024;
    const uintptr_t before = Break();
    const HeapBurst burst(HeapBurst::kMinBytes);
    EXPECT_EQ(burst.Active(), kBreakHeap);
    const uintptr_t grown = Break();
    if (kBreakHeap)
        EXPECT_GE(grown - before, HeapBurst::kMinBytes);
    else
        EXPECT_EQ(grown, before);
    // Half the burst in small blocks fits in what was grown: the heap does not grow again (nor does it under
    // the sanitizer, whose blocks never come from it).
    std::vector<void*> blocks;
    for (size_t taken = 0; taken < HeapBurst::kMinBytes / 2; taken += kBlock)
        blocks.push_back(std::malloc(kBlock));
    EXPECT_EQ(Break(), grown);
    for (void* block : blocks)
        std::free(block);
}

TEST(HeapBurst, SmallBurstsLeaveTheHeapAlone) {
    const uintptr_t before = Break();
    const HeapBurst small(HeapBurst::kMinBytes - 1);
    EXPECT_FALSE(small.Active());
    EXPECT_EQ(Break(), before);
}

TEST(HeapBurst, AWorkersOwnHeapIsGrownAheadToo) {
    // A worker allocates from a heap of its own, which the allocator makes usable a few pages at a time.
    bool active = !kBreakHeap;
    size_t before = 0;
    size_t grown = 0;
    std::thread worker([&] {
        void* first = std::malloc(64);
        before = WritableMappingAround(first);
        std::free(first);
        const HeapBurst burst(HeapBurst::kMinBytes);
        active = burst.Active();
        void* block = std::malloc(64);
        grown = WritableMappingAround(block);
        std::free(block);
    });
    worker.join();
    EXPECT_EQ(active, kBreakHeap);
    if (kBreakHeap) {
        EXPECT_LT(before, HeapBurst::kMinBytes / 4);
        EXPECT_GE(grown, HeapBurst::kMinBytes / 2);
    } else {
        // The sanitizer's own heap grows as it always does, by far less than a burst's blocks.
        EXPECT_LT(grown, before + HeapBurst::kMinBytes / 4);
    }
}

TEST(HeapBurst, OnlyTheThreadThatMadeABurstIsInIt) {
    EXPECT_FALSE(platform::InHeapBurst());
    {
        const HeapBurst small(HeapBurst::kMinBytes - 1);
        EXPECT_FALSE(platform::InHeapBurst());
    }
    {
        const HeapBurst burst(HeapBurst::kMinBytes);
        EXPECT_EQ(platform::InHeapBurst(), kBreakHeap);
        bool elsewhere = true;
        std::thread other([&] { elsewhere = platform::InHeapBurst(); });
        other.join();
        EXPECT_FALSE(elsewhere);
    }
    EXPECT_FALSE(platform::InHeapBurst());
}

// The heap's free top below its first huge-page boundary is held for the burst's duration: what the burst
// takes starts on huge pages, not in small pages faulted one at a time.
TEST(HeapBurst, TheBurstStartsOnAHugePage) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    constexpr size_t kHeld = size_t{32} << 10;
    // Blocks held until the heap grows leave little free at its top (an earlier burst may have left much),
    // so that the burst grows it afresh. Under the sanitizer no block comes from this heap.
    std::vector<void*> held;
    const uintptr_t start = Break();
    while (kBreakHeap && Break() == start)
        held.push_back(std::malloc(kHeld));
    const uintptr_t before = Break();
    const uintptr_t boundary = (before + kHugePage - 1) & ~(kHugePage - 1);
    {
        const HeapBurst burst(HeapBurst::kMinBytes);
        // Larger than any hole the test program's heap has, so that it comes from the top.
        void* block = std::malloc(size_t{1} << 20);
        const auto at = reinterpret_cast<uintptr_t>(block);
        if (kBreakHeap) {
            EXPECT_GE(at, boundary);
            EXPECT_LT(at, boundary + kHugePage);
        } else {
            EXPECT_EQ(Break(), before);
        }
        std::free(block);
    }
    for (void* block : held)
        std::free(block);
}

#include "services/SmallPool.h"

#include "platform/HeapBurst.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define BV_SMALL_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_SMALL_POOL_ASAN 1
#endif
#endif

#ifdef BV_SMALL_POOL_ASAN
#include <sanitizer/asan_interface.h>
#else
#include <sys/mman.h>
#endif

namespace {

void Poison(void* block, std::size_t bytes) {
#ifdef BV_SMALL_POOL_ASAN
    ASAN_POISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

void Unpoison(void* block, std::size_t bytes) {
#ifdef BV_SMALL_POOL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

using smallpool::kGrain;
constexpr std::size_t kClasses = smallpool::kMaxBytes / kGrain;
// A batch is what moves between a thread and the shared store at once: one lock for many blocks.
constexpr std::size_t kBatchBytes = std::size_t(128) * 1024;
// A thread's first slab is small (most threads take little); each next one twice the last, up to a huge
// page, which the system clears and maps in one fault instead of 512.
constexpr std::size_t kFirstSlabBytes = std::size_t(64) * 1024;
constexpr std::size_t kHugePage = std::size_t(2) * 1024 * 1024;
// During a heap burst (a large load) slabs come from the heap, whose growth is already on huge pages: one
// region of memory fills instead of two, each with a huge page partly used at its end, and a slab fits the
// holes that the load's freed buffers of the same size leave.
constexpr std::size_t kBurstSlabBytes = platform::kBurstBlockBytes;
// A thread that ends leaves the uncut end of its slab to the next thread that needs memory.
constexpr std::size_t kMinLeftover = smallpool::kMaxBytes;

constexpr std::size_t ClassOf(std::size_t size) {
    return size == 0 ? 0 : (size - 1) / kGrain;
}

constexpr std::size_t BytesOf(std::size_t c) {
    return (c + 1) * kGrain;
}

constexpr std::size_t BatchOf(std::size_t c) {
    return kBatchBytes / BytesOf(c);
}

struct FreeBlock {
    FreeBlock* next;
};

// Free blocks of one class, linked through their first word.
struct Chain {
    FreeBlock* head = nullptr;
    std::size_t count = 0;
};

// The next block of a free list, read with only the link made addressable.
FreeBlock* NextOf(FreeBlock* block) {
    Unpoison(block, sizeof(FreeBlock));
    FreeBlock* next = block->next;
    Poison(block, sizeof(FreeBlock));
    return next;
}

// Links a free block in front of the chain and poisons it whole.
void Push(Chain& chain, void* block, std::size_t bytes) {
    auto* freed = static_cast<FreeBlock*>(block);
    Unpoison(freed, sizeof(FreeBlock));
    freed->next = chain.head;
    Poison(freed, bytes);
    chain.head = freed;
    ++chain.count;
}

// The first block of a non-empty chain, made addressable. Blocks freed long ago lie cold in memory, and
// reading a block's link waits for it: the new head is fetched ahead, while the caller builds its object
// in this one, so that the next request of the class finds it at hand.
void* Pop(Chain& chain, std::size_t bytes) {
    FreeBlock* block = chain.head;
    chain.head = NextOf(block);
    --chain.count;
    if (chain.head)
        __builtin_prefetch(chain.head, 1);
    Unpoison(block, bytes);
    return block;
}

// Whole batches that threads handed over, and (under the sanitizer) every slab, so that the memory and
// what the objects in it point to stay reachable for the leak checker.
struct Shared {
    std::mutex lock;
    std::vector<Chain> spare[kClasses];
    // How many chains `spare` holds, kept under the lock but read without it: a thread whose class has
    // none to take cuts new memory without locking at all, which is every request while a new model is
    // built on a pool that has nothing to give back yet.
    std::atomic<std::size_t> spareChains[kClasses] = {};
    std::vector<void*> slabs;
    // The uncut ends of the slabs of threads that ended.
    std::vector<std::pair<char*, char*>> leftovers;
    std::atomic<std::size_t> slabBytes{0};
};

// After a change of a class's spare chains, under the lock.
void Counted(Shared& shared, std::size_t c) {
    shared.spareChains[c].store(shared.spare[c].size(), std::memory_order_relaxed);
}

Shared& GetShared() {
    // Never destroyed: pooled objects may be freed by other static objects' destructors.
    static Shared* shared = new Shared;
    return *shared;
}

// Trivially destructible, so that it stays usable after the thread's exit handlers ran (a model freed by
// a late destructor); once retired every request goes through the shared store.
struct ThreadCache {
    // Blocks are taken from `list`; `reserve` is a full batch kept back, so that a thread freeing and
    // taking around a batch boundary does not move batches to and fro.
    Chain list[kClasses];
    Chain reserve[kClasses];
    char* cursor = nullptr;
    char* end = nullptr;
    std::size_t nextSlabBytes = kFirstSlabBytes;
    // 0 until the thread first uses the pool, 1 while it runs, 2 after it ended.
    unsigned char state = 0;
};

constexpr unsigned char kFresh = 0;
constexpr unsigned char kRunning = 1;
constexpr unsigned char kRetired = 2;

constinit thread_local ThreadCache cache;

// Hands a thread's free blocks over to the shared store when the thread ends.
struct CacheReturn {
    ~CacheReturn() {
        Shared& shared = GetShared();
        std::lock_guard<std::mutex> guard(shared.lock);
        for (std::size_t c = 0; c < kClasses; ++c) {
            for (Chain* chain : {&cache.list[c], &cache.reserve[c]}) {
                if (chain->count)
                    shared.spare[c].push_back(*chain);
                *chain = Chain();
            }
            Counted(shared, c);
        }
        if (std::size_t(cache.end - cache.cursor) >= kMinLeftover)
            shared.leftovers.emplace_back(cache.cursor, cache.end);
        cache.cursor = cache.end = nullptr;
        cache.state = kRetired;
    }
};

void Register() {
    static thread_local CacheReturn handBack;
    (void)handBack;
    cache.state = kRunning;
}

// Fresh memory for the pool, poisoned whole; never given back (a slab of the heap is never freed either).
char* NewSlab(std::size_t bytes) {
    Shared& shared = GetShared();
    shared.slabBytes.fetch_add(bytes, std::memory_order_relaxed);
#ifdef BV_SMALL_POOL_ASAN
    // From the heap, so that the leak checker looks inside it.
    char* slab = static_cast<char*>(::operator new(bytes));
    {
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.slabs.push_back(slab);
    }
    Poison(slab, bytes);
    return slab;
#else
    if (platform::InHeapBurst()) {
        void* slab = std::malloc(bytes);
        if (!slab)
            throw std::bad_alloc();
        return static_cast<char*>(slab);
    }
    if (bytes < kHugePage) {
        void* slab = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (slab == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<char*>(slab);
    }
    // A huge page must start on its own boundary: map one more and cut the ends off.
    const std::size_t mapped = bytes + kHugePage;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto rawStart = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (rawStart + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (start > rawStart)
        munmap(raw, start - rawStart);
    const uintptr_t tail = start + bytes;
    if (rawStart + mapped > tail)
        munmap(reinterpret_cast<void*>(tail), rawStart + mapped - tail);
    madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(start);
#endif
}

// Takes the uncut end of an ended thread's slab (every one holds at least kMaxBytes).
bool TakeLeftover() {
    Shared& shared = GetShared();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.leftovers.empty())
        return false;
    std::tie(cache.cursor, cache.end) = shared.leftovers.back();
    shared.leftovers.pop_back();
    return true;
}

// Cuts a block of class `c` from the thread's slab. The cursor stays on a 16-byte boundary: a block whose
// size is a multiple of 16 (the only size a type needing that alignment can have) starts on one, and a
// block of an odd multiple of 8 is cut with a second one beside it, which waits in the class's list for the
// next request (the list is empty, or the caller would have taken a block from it).
void* Cut(std::size_t c) {
    const std::size_t bytes = BytesOf(c);
    const std::size_t span = bytes % 16 == 0 ? bytes : 2 * bytes;
    while (std::size_t(cache.end - cache.cursor) < span) {
        if (TakeLeftover())
            continue;
        const std::size_t slabBytes =
            platform::InHeapBurst() ? std::min(cache.nextSlabBytes, kBurstSlabBytes) : cache.nextSlabBytes;
        cache.cursor = NewSlab(slabBytes);
        cache.end = cache.cursor + slabBytes;
        if (cache.nextSlabBytes < kHugePage)
            cache.nextSlabBytes *= 2;
    }
    char* block = cache.cursor;
    cache.cursor += span;
    if (span != bytes)
        Push(cache.list[c], block + bytes, bytes);
    Unpoison(block, bytes);
    return block;
}

void* Refill(std::size_t c) {
    const std::size_t bytes = BytesOf(c);
    if (cache.state == kFresh)
        Register();
    Shared& shared = GetShared();
    if (cache.state == kRetired) {
        std::lock_guard<std::mutex> guard(shared.lock);
        std::vector<Chain>& spare = shared.spare[c];
        if (spare.empty())
            return ::operator new(bytes);
        void* block = Pop(spare.back(), bytes);
        if (!spare.back().count)
            spare.pop_back();
        Counted(shared, c);
        return block;
    }
    Chain& list = cache.list[c];
    if (cache.reserve[c].count) {
        list = cache.reserve[c];
        cache.reserve[c] = Chain();
        return Pop(list, bytes);
    }
    if (shared.spareChains[c].load(std::memory_order_relaxed) != 0) {
        std::lock_guard<std::mutex> guard(shared.lock);
        std::vector<Chain>& spare = shared.spare[c];
        if (!spare.empty()) {
            list = spare.back();
            spare.pop_back();
            Counted(shared, c);
        }
    }
    if (list.count)
        return Pop(list, bytes);
    return Cut(c);
}

// The thread's list of the class reached a batch: it becomes the reserve, and a reserve already there
// goes to the shared store.
void Spill(std::size_t c) {
    Chain& reserve = cache.reserve[c];
    if (reserve.count) {
        Shared& shared = GetShared();
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.spare[c].push_back(reserve);
        Counted(shared, c);
    }
    reserve = cache.list[c];
    cache.list[c] = Chain();
}

void ReleaseRetired(void* block, std::size_t c) {
    Shared& shared = GetShared();
    std::lock_guard<std::mutex> guard(shared.lock);
    std::vector<Chain>& spare = shared.spare[c];
    if (spare.empty() || spare.back().count >= BatchOf(c))
        spare.emplace_back();
    Push(spare.back(), block, BytesOf(c));
    Counted(shared, c);
}

} // namespace

namespace smallpool {

void* Allocate(std::size_t size) {
    const std::size_t c = ClassOf(size);
    if (c >= kClasses)
        return ::operator new(size);
    Chain& list = cache.list[c];
    if (list.count)
        return Pop(list, BytesOf(c));
    return Refill(c);
}

void Release(void* block, std::size_t size) noexcept {
    if (!block)
        return;
    const std::size_t c = ClassOf(size);
    if (c >= kClasses) {
        ::operator delete(block);
        return;
    }
    if (cache.state != kRunning) {
        if (cache.state == kFresh)
            Register();
        if (cache.state == kRetired) {
            ReleaseRetired(block, c);
            return;
        }
    }
    Chain& list = cache.list[c];
    Push(list, block, BytesOf(c));
    if (list.count >= BatchOf(c))
        Spill(c);
}

void* AllocateObject(std::size_t size) {
#ifdef BV_SMALL_POOL_ASAN
    return ::operator new(size);
#else
    return Allocate(size);
#endif
}

void ReleaseObject(void* block, std::size_t size) noexcept {
#ifdef BV_SMALL_POOL_ASAN
    ::operator delete(block, size);
#else
    Release(block, size);
#endif
}

Stats GetStats(std::size_t size) {
    Stats stats;
    const std::size_t c = ClassOf(size);
    Shared& shared = GetShared();
    stats.slabBytes = shared.slabBytes.load(std::memory_order_relaxed);
    if (c >= kClasses)
        return stats;
    stats.cachedBlocks = cache.list[c].count + cache.reserve[c].count;
    std::lock_guard<std::mutex> guard(shared.lock);
    for (const Chain& chain : shared.spare[c])
        stats.sharedBlocks += chain.count;
    return stats;
}

std::size_t BatchBlocks(std::size_t size) {
    return BatchOf(ClassOf(size));
}

} // namespace smallpool

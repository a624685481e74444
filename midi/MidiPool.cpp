#include "midi/MidiPool.h"

#include <mutex>
#include <new>
#include <vector>

// Under AddressSanitizer the pool runs as everywhere else, so that the sanitizer build tests the pool
// itself: a block is addressable only while it is handed out (and while its free-list link is read), so a
// use after free or a write past an object is still found.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_MIDI_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BV_MIDI_POOL_ASAN 1
#endif

#ifdef BV_MIDI_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

void Poison(void* block, std::size_t bytes) {
#ifdef BV_MIDI_POOL_ASAN
    ASAN_POISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

void Unpoison(void* block, std::size_t bytes) {
#ifdef BV_MIDI_POOL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

// Sizes in steps of 16 bytes (the heap's own alignment) up to 512; larger requests use the heap.
constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = 32;
constexpr std::size_t kSlabBytes = std::size_t(64) * 1024;

struct FreeBlock {
    FreeBlock* next;
};

// The next block of a free list, read with only the link made addressable.
FreeBlock* NextOf(FreeBlock* block) {
    Unpoison(block, sizeof(FreeBlock));
    FreeBlock* next = block->next;
    Poison(block, sizeof(FreeBlock));
    return next;
}

// Links a free block in front of `head` and poisons it whole.
void Link(FreeBlock* block, FreeBlock* head, std::size_t bytes) {
    Unpoison(block, sizeof(FreeBlock));
    block->next = head;
    Poison(block, bytes);
}

// What threads leave behind when they end, for the next one that runs short; and every slab, so that the
// memory stays reachable.
struct Shared {
    std::mutex lock;
    FreeBlock* spare[kClasses] = {};
    std::vector<void*> slabs;
};

Shared& GetShared() {
    // Never destroyed: model objects may be freed by other static objects' destructors.
    static Shared* shared = new Shared;
    return *shared;
}

// Trivially destructible, so that it stays usable after the thread's exit handlers ran (a model freed by
// a late destructor); once retired every request goes through the shared lists.
struct ThreadCache {
    FreeBlock* free[kClasses];
    char* cursor;
    char* end;
    // 0 until the thread first uses the pool, 1 while it runs, 2 after it ended.
    unsigned char state;
};

constexpr unsigned char kFresh = 0;
constexpr unsigned char kRunning = 1;
constexpr unsigned char kRetired = 2;

thread_local ThreadCache cache;

constexpr std::size_t BytesOf(std::size_t c) {
    return (c + 1) * kGrain;
}

// Hands a thread's free blocks over to the shared lists when the thread ends.
struct CacheReturn {
    ~CacheReturn() {
        Shared& shared = GetShared();
        std::lock_guard<std::mutex> guard(shared.lock);
        for (std::size_t c = 0; c < kClasses; ++c) {
            while (FreeBlock* block = cache.free[c]) {
                cache.free[c] = NextOf(block);
                Link(block, shared.spare[c], BytesOf(c));
                shared.spare[c] = block;
            }
        }
        cache.state = kRetired;
    }
};

void Register() {
    static thread_local CacheReturn handBack;
    (void)handBack;
    cache.state = kRunning;
}

void* Refill(std::size_t c) {
    const std::size_t bytes = BytesOf(c);
    if (cache.state == kFresh)
        Register();
    Shared& shared = GetShared();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (FreeBlock* block = shared.spare[c]) {
        if (cache.state == kRetired) {
            shared.spare[c] = NextOf(block);
        } else {
            // The whole list moves over: one lock for many blocks.
            shared.spare[c] = nullptr;
            cache.free[c] = NextOf(block);
        }
        Unpoison(block, bytes);
        return block;
    }
    if (cache.state == kRetired)
        return ::operator new(bytes);
    if (std::size_t(cache.end - cache.cursor) < bytes) {
        cache.cursor = static_cast<char*>(::operator new(kSlabBytes));
        cache.end = cache.cursor + kSlabBytes;
        shared.slabs.push_back(cache.cursor);
        Poison(cache.cursor, kSlabBytes);
    }
    void* block = cache.cursor;
    cache.cursor += bytes;
    Unpoison(block, bytes);
    return block;
}

} // namespace

namespace midipool {

void* Allocate(std::size_t size) {
    const std::size_t c = size == 0 ? 0 : (size - 1) / kGrain;
    if (c >= kClasses)
        return ::operator new(size);
    if (FreeBlock* block = cache.free[c]) {
        cache.free[c] = NextOf(block);
        Unpoison(block, BytesOf(c));
        return block;
    }
    return Refill(c);
}

void Release(void* block, std::size_t size) noexcept {
    if (!block)
        return;
    const std::size_t c = size == 0 ? 0 : (size - 1) / kGrain;
    if (c >= kClasses) {
        ::operator delete(block);
        return;
    }
    auto* freed = static_cast<FreeBlock*>(block);
    if (cache.state == kFresh)
        Register();
    if (cache.state == kRetired) {
        Shared& shared = GetShared();
        std::lock_guard<std::mutex> guard(shared.lock);
        Link(freed, shared.spare[c], BytesOf(c));
        shared.spare[c] = freed;
        return;
    }
    Link(freed, cache.free[c], BytesOf(c));
    cache.free[c] = freed;
}

} // namespace midipool

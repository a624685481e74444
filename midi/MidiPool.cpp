#include "midi/MidiPool.h"

#include <mutex>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_MIDI_POOL_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BV_MIDI_POOL_OFF 1
#endif

#ifdef BV_MIDI_POOL_OFF

namespace midipool {

void* Allocate(std::size_t size) {
    return ::operator new(size);
}

void Release(void* block, std::size_t) noexcept {
    ::operator delete(block);
}

} // namespace midipool

#else

namespace {

// Sizes in steps of 16 bytes (the heap's own alignment) up to 512; larger requests use the heap.
constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = 32;
constexpr std::size_t kSlabBytes = std::size_t(64) * 1024;

struct FreeBlock {
    FreeBlock* next;
};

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

// Hands a thread's free blocks over to the shared lists when the thread ends.
struct CacheReturn {
    ~CacheReturn() {
        Shared& shared = GetShared();
        std::lock_guard<std::mutex> guard(shared.lock);
        for (std::size_t c = 0; c < kClasses; ++c) {
            while (FreeBlock* block = cache.free[c]) {
                cache.free[c] = block->next;
                block->next = shared.spare[c];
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
    const std::size_t bytes = (c + 1) * kGrain;
    if (cache.state == kFresh)
        Register();
    Shared& shared = GetShared();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (FreeBlock* block = shared.spare[c]) {
        if (cache.state == kRetired) {
            shared.spare[c] = block->next;
        } else {
            // The whole list moves over: one lock for many blocks.
            shared.spare[c] = nullptr;
            cache.free[c] = block->next;
        }
        return block;
    }
    if (cache.state == kRetired)
        return ::operator new(bytes);
    if (std::size_t(cache.end - cache.cursor) < bytes) {
        cache.cursor = static_cast<char*>(::operator new(kSlabBytes));
        cache.end = cache.cursor + kSlabBytes;
        shared.slabs.push_back(cache.cursor);
    }
    void* block = cache.cursor;
    cache.cursor += bytes;
    return block;
}

} // namespace

namespace midipool {

void* Allocate(std::size_t size) {
    const std::size_t c = size == 0 ? 0 : (size - 1) / kGrain;
    if (c >= kClasses)
        return ::operator new(size);
    if (FreeBlock* block = cache.free[c]) {
        cache.free[c] = block->next;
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
        freed->next = shared.spare[c];
        shared.spare[c] = freed;
        return;
    }
    freed->next = cache.free[c];
    cache.free[c] = freed;
}

} // namespace midipool

#endif

#pragma once
// Memory for the program's many small objects: the MIDI model's events, list nodes, measures and columns,
// the score's objects and the undo history's operations. A converted or loaded score holds hundreds of
// thousands of them, built and torn down whole; the general heap spent much of that time searching and
// merging its free blocks, and the system as long again clearing the fresh pages it touched one by one.
//
// Blocks come in size classes of 8-byte steps up to kMaxBytes (larger requests go to the heap): many of
// the score's objects are an odd multiple of 8 bytes long, which steps of 16 rounded up by 8. A block whose
// class is a multiple of 16 bytes is aligned to 16 (a type that needs that alignment has such a size), any
// other to 8. Each thread keeps the blocks it freed for its own next requests, up to two batches a class;
// beyond that whole batches go to a shared store that any thread takes from before it cuts new memory. So a
// block may be freed on another thread than the one that took it (a score read on a worker is freed on the
// interface thread), and what is freed is always used again: the pool holds no more than the most that was
// ever in use at once and the threads' batches. Its memory is never handed back to the system.
//
// Under AddressSanitizer the pool runs as everywhere else (so that the sanitizer build tests it), with a
// block addressable only while it is handed out: a use after free or a write past a block is still found
// until the block is handed out again. Classes whose misuse the sanitizer should see fully take their
// objects from the heap there instead (AllocateObject).
#include <cstddef>

namespace smallpool {

// Requests of up to this many bytes are served from the size classes.
inline constexpr std::size_t kMaxBytes = 1024;
inline constexpr std::size_t kGrain = 8;

// A block of at least `size` bytes, aligned to 16 bytes when its class's size is a multiple of 16, to 8
// otherwise. `size` 0 counts as 1.
void* Allocate(std::size_t size);
// Gives back a block of Allocate(size); `size` must be what was asked for (or within its class).
void Release(void* block, std::size_t size) noexcept;

// For containers of many small nodes.
template <typename T> struct Allocator {
    using value_type = T;
    Allocator() noexcept = default;
    template <typename U> Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { Release(p, n * sizeof(T)); }
    template <typename U> bool operator==(const Allocator<U>&) const noexcept { return true; }
};

// Class-scope allocation for a hierarchy with a virtual destructor (the sized delete then names the
// object's own size): from the pool, or from the heap under AddressSanitizer, which keeps freed objects
// out of use for a while and so finds more uses after free than the pool can.
void* AllocateObject(std::size_t size);
void ReleaseObject(void* block, std::size_t size) noexcept;

// A base for the small records an object makes on first use and drops again (its rarely set members): they
// come from the pool like the objects holding them.
struct Pooled {
    static void* operator new(std::size_t size) { return Allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { Release(block, size); }
};

// Counts of the calling thread and of the shared store, for tests.
struct Stats {
    std::size_t cachedBlocks = 0; // free blocks the calling thread holds in the class
    std::size_t sharedBlocks = 0; // free blocks in the shared store in the class
    std::size_t slabBytes = 0;    // memory cut for the pool so far, every class and thread
};
Stats GetStats(std::size_t size);
// How many blocks of the class make one batch.
std::size_t BatchBlocks(std::size_t size);

} // namespace smallpool

#pragma once
// Memory for the MIDI model's small objects: events, their list nodes, measures and columns. A long
// score's model holds hundreds of thousands of them and is built and torn down whole on every conversion;
// the general heap spent most of that time searching and merging its free blocks. Blocks freed here are
// kept per size for the next object of that size (per thread) and never handed back. Under
// AddressSanitizer a free block is poisoned, so that the sanitizer still sees a use after free.
#include <cstddef>

namespace midipool {

void* Allocate(std::size_t size);
void Release(void* block, std::size_t size) noexcept;

// For containers of the model (the event lists' nodes).
template <typename T> struct Allocator {
    using value_type = T;
    Allocator() noexcept = default;
    template <typename U> Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { Release(p, n * sizeof(T)); }
    template <typename U> bool operator==(const Allocator<U>&) const noexcept { return true; }
};

} // namespace midipool

#include "notation/SymbolFilters.h"

#include <atomic>

namespace symfilter {

namespace {
// Relaxed: the word is set and read on the program thread; atomic only so that a layout on another
// thread reads a whole word.
std::atomic<uint32_t> hitAreaMode{0};
} // namespace

void SetHitAreaMode(uint32_t modeWord) {
    hitAreaMode.store(modeWord, std::memory_order_relaxed);
}

uint32_t HitAreaMode() {
    return hitAreaMode.load(std::memory_order_relaxed);
}

} // namespace symfilter

#pragma once
// The edit-mode bits the measure symbols and span segments of the expression kinds test in their filters.
#include <cstdint>

namespace symfilter {

inline constexpr uint32_t kModeInsert = 0x10;
inline constexpr uint32_t kModeDelete = 0x40;
inline constexpr uint32_t kModeSelect = 0x100;
inline constexpr uint32_t kModeHiddenSymbols = 0x10000;
inline constexpr uint32_t kModeProperties = 0x100000;

// Inserting with hidden symbols shown reaches every symbol under the generic tool.
inline bool HiddenInsert(uint32_t modeWord, int paletteId) {
    return (modeWord & kModeInsert) && (modeWord & kModeHiddenSymbols) && paletteId == 0;
}

} // namespace symfilter

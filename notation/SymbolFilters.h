#pragma once
// The edit-mode bits the symbols test in their filters (the editor's mode word), and the filter flags.
#include <cstdint>

namespace symfilter {

inline constexpr uint32_t kModeInsert = 0x10;
inline constexpr uint32_t kModeDelete = 0x40;
inline constexpr uint32_t kModeSelect = 0x100;
inline constexpr uint32_t kModeVoice = 0x400;
inline constexpr uint32_t kModePaste = 0x1000;
inline constexpr uint32_t kModePasteReplace = 0x2000;
inline constexpr uint32_t kModeHiddenSymbols = 0x10000;
inline constexpr uint32_t kModeProperties = 0x100000;

// Filter flag: the symbol may be picked whatever the mode and tool.
inline constexpr uint32_t kPickAlways = 0x1;

// Inserting with hidden symbols shown reaches every symbol under the generic tool.
inline bool HiddenInsert(uint32_t modeWord, int paletteId) {
    return (modeWord & kModeInsert) && (modeWord & kModeHiddenSymbols) && paletteId == 0;
}

// The edit-mode word that hit rectangles are built for. Hidden symbols, barlines, rests and stems get
// hit rectangles only while it carries the hidden-symbols bit. The palette publishes its word here
// because the layout, which builds the rectangles, cannot ask the editor.
void SetHitAreaMode(uint32_t modeWord);
uint32_t HitAreaMode();
inline bool HitAreasShowHidden() {
    return (HitAreaMode() & kModeHiddenSymbols) != 0;
}

} // namespace symfilter

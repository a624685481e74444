#pragma once
// The music font's glyph table: glyph number -> one-byte character code of "Tavrin11".
#include <cstdint>

namespace render {

constexpr int kGlyphCount = 144;
extern const uint8_t kGlyphCodes[kGlyphCount];

// The character code of a glyph number; 0 for a number outside the table.
inline uint8_t GlyphCode(int glyph) {
    return glyph >= 0 && glyph < kGlyphCount ? kGlyphCodes[glyph] : 0;
}

// Character codes the metronome mark writes besides the table's.
constexpr uint8_t kMetronomeQuarterCode = 0x3E; // filled head with stem
constexpr uint8_t kMetronomeHalfCode = 0x40;    // hollow head with stem
constexpr uint8_t kMetronomeWholeCode = 0x44;
constexpr uint8_t kMetronomeDotCode = 0x42;
constexpr uint8_t kMetronomeNoFlag = 0x58;

// Face name of the music font.
constexpr const char* kMusicFontFace = "Tavrin11";

// Registers the music font from the program's data folder, once; false when it cannot be found.
bool EnsureMusicFontLoaded();

} // namespace render

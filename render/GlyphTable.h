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

// Glyph numbers the drawers write, by what they draw. Where a drawer picks among a run of glyphs, the name
// is the run's base and the drawer adds its index.
enum MusicGlyph : int {
    kGlyphLongNoteBase = 9, // + value 1 (breve) or 2
    kGlyphHollowHead = 12,
    kGlyphFilledHead = 13,
    kGlyphFlagUpBase = 13,   // + flag count 1-5
    kGlyphFlagDownBase = 18, // + flag count 1-5
    kGlyphTrebleClef = 24,
    kGlyphBassClef = 25,
    kGlyphCClef = 26,
    kGlyphSmallClefOffset = 3, // a clef's small form follows it at this distance
    kGlyphAccidentalBase = 31, // + accidental index
    kGlyphCommonTime = 41,
    kGlyphCutTime = 42,
    kGlyphRestBase = 42, // + rest kind 1-9
    kGlyphDot = 52,      // also the staccato
    kGlyphTenuto = 53,
    kGlyphSoftAccentAbove = 54,
    kGlyphSoftAccentBelow = 55,
    kGlyphAccent = 56,
    kGlyphMordent = 57,
    kGlyphInvertedMordent = 58,
    kGlyphSegno = 67,
    kGlyphFermataAbove = 68,
    kGlyphFermataBelow = 69,
    kGlyphTrill = 70,
    kGlyphTrillSharp = 71,
    kGlyphTrillFlat = 72,
    kGlyphTrillNatural = 73,
    kGlyphTremoloBase = 73, // + stroke count 1-4
    kGlyphSmallHead = 88,
    kGlyphSmallFlag1Up = 89, // each small flag's stem-down form follows it
    kGlyphMultiRest = 91,
    kGlyphBracketHookTop = 92,
    kGlyphBracketHookBottom = 93,
    kGlyphTrillWave = 94,
    kGlyphSmallAccidentalBase = 95,       // + accidental index / 2, the plain forms
    kGlyphSmallParenAccidentalBase = 100, // + accidental index / 2, the parenthesised forms
    kGlyphRehearsalBase = 105,            // + digit 0-9
    kGlyphPedalDown = 116,                // the release is the glyph before it
    kGlyphCoda = 117,
    kGlyphMeasureSign = 118,
    kGlyphPercussionClef = 119,
    kGlyphTurn = 120,
    kGlyphDownBow = 121,
    kGlyphUpBow = 122,
    kGlyphBreath = 123,
    kGlyphSmallFlag2Up = 124,
    kGlyphSmallFlag3Up = 126,
    kGlyphArpeggioWave = 128,
    kGlyphAltRehearsalBase = 129, // + digit 0-9
    kGlyphShapedHeadBase = 138,   // + head shape 1-5
};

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

#pragma once
// The lyrics under a line of vertical events: each verse's syllable at its event, hyphens between
// syllables of one word and extender lines after the last.
#include <cstdint>
#include <functional>

namespace platform {
class DeviceContext;
}
class CScoreDrawContext;
class CVerticalEventChunk;
class ITextStyleFonts;

// One event of a line as the line layout places it.
struct CLyricEntry {
    int32_t x = 0;
    const CVerticalEventChunk* event = nullptr;
};

// What the line gives its lyrics: the score's text styles (style 1 sets lyrics), the zoom, the line's
// right edge and where the text of each verse stands (its bottom).
struct CLyricLine {
    const ITextStyleFonts* styles = nullptr;
    double zoom = 100.0;
    int32_t lineEnd = 0;
    std::function<int(int verse)> verseY;
};

inline constexpr int kLyricTextStyle = 1;

// Draws the event's syllables between its neighbours on the line (either may be null), skipping the
// verse being edited in place.
void DrawVerticalEventLyrics(CScoreDrawContext& context, const CLyricEntry& entry,
                             const CLyricEntry* previous, const CLyricEntry* next, const CLyricLine& line);
// Stores in each syllable its width in the lyric style at scale 100.
void MeasureVerticalEventSyllables(platform::DeviceContext* dc, CVerticalEventChunk& event,
                                   const ITextStyleFonts* styles);

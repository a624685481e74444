/*
 * Draws each verse of one vertical event in turn: a word centred at the event, or a run of hyphens
 * or underscores reaching toward the neighbouring events. The neighbours' positions and syllable
 * widths bound those runs, and the line's edge stands in where no event follows. Measuring uses
 * the same text helper as drawing, so both apply the same style.
 */
#include "render/painters/LyricsPainter.h"

#include "notation/VerticalEventChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/TextBlock.h"
#include "render/painters/StaffUnits.h"

#include <string>
#include <vector>

namespace {

// One string in the lyric style: measured and drawn centred or from its left edge.
class LyricText {
public:
    LyricText(platform::DeviceContext* dc, const ITextStyleFonts* styles, double zoom, std::string text,
              bool centred)
        : lines_{std::move(text)} {
        // Without a device, styles or a lyric style in range there is no block: Width then gives 0
        // and Draw does nothing.
        if (dc && styles && kLyricTextStyle < styles->StyleCount())
            block_ = std::make_unique<CTextBlock>(dc, &lines_, kLyricTextStyle, styles, zoom, centred);
    }
    int Width() { return block_ ? block_->MeasureLine(0) : 0; }
    // y is the bottom of the verse's text.
    void Draw(int x, int y) {
        if (block_)
            block_->Draw(x, y + block_->FontHeight());
    }

private:
    // The block is given the address of this vector, so it is declared first: it is built before
    // the block and destroyed after it.
    std::vector<std::string> lines_;
    std::unique_ptr<CTextBlock> block_;
};

// Fills [from, to) with copies of the text; in hyphen mode both ends snap to multiples of its width, so
// that the hyphens of neighbouring words line up.
void Repeat(CScoreDrawContext& context, const CLyricLine& line, int32_t from, int32_t to, int y,
            const std::string& text, bool hyphenMode) {
    LyricText copy(context.DC(), line.styles, line.zoom, text, false);
    // A width of zero would divide by zero below and keep the loop from advancing.
    const int32_t w = copy.Width();
    if (w <= 0)
        return;
    if (hyphenMode) {
        // Both ends snap inward, the start up and the end down. With a width of 30, 100 to 200
        // becomes 120 to 180 and holds two copies. The negative branches keep that direction,
        // since integer division rounds toward zero: a start of -100 becomes -90, an end of -100
        // becomes -120.
        from = (from >= 0 ? (from + w - 1) / w : -(-from / w)) * w;
        to = (to >= 0 ? to / w : -((-to + w - 1) / w)) * w;
    }
    // Only whole copies are drawn, so a range narrower than one stays empty.
    for (int32_t x = from; x + w <= to; x += w)
        copy.Draw(painters::StaffX(context, x), y);
}

bool HasSyllable(const CLyricEntry* entry, int verse) {
    return entry && entry->event && !entry->event->GetSyllable(verse).IsEmpty();
}

} // namespace

void DrawVerticalEventLyrics(CScoreDrawContext& context, const CLyricEntry& entry,
                             const CLyricEntry* previous, const CLyricEntry* next, const CLyricLine& line) {
    if (!entry.event || !context.DC())
        return;
    const CVerticalEventChunk& event = *entry.event;
    const int32_t x = entry.x;
    for (int verse = 0; verse < static_cast<int>(event.Syllables().size()); ++verse) {
        const CLyricSyllable syllable = event.GetSyllable(verse);
        if (verse == event.GetEditedVerse() || syllable.IsEmpty())
            continue;
        const int y = line.verseY ? line.verseY(verse) : 0;
        // Syllables are centred on their event, so half the width reaches the edge: a previous one
        // at 100 and 40 wide ends at 120. Without a previous event the run starts halfway between
        // 0 and x.
        const int32_t previousEnd =
            previous ? previous->x +
                           (HasSyllable(previous, verse) ? previous->event->GetSyllableWidth(verse) / 2 : 0)
                     : x / 2;
        // Without a next event the run stops halfway to the line's end: for x 800 and an end at
        // 1000, at 900.
        const int32_t nextStart =
            next ? next->x - (HasSyllable(next, verse) ? next->event->GetSyllableWidth(verse) / 2 : 0)
                 : x + (line.lineEnd - x) / 2;
        const std::string& text = syllable.GetText();
        // A syllable that is just an underscore extends the previous one up to this event, while a
        // lone hyphen fills the whole gap between both neighbours.
        if (text == "_") {
            Repeat(context, line, previousEnd, x, y, "_", false);
        } else if (text == "-") {
            Repeat(context, line, previousEnd, nextStart, y, " - ", true);
        } else {
            LyricText(context.DC(), line.styles, line.zoom, text, true).Draw(painters::StaffX(context, x), y);
            const bool nextIsHyphen = next && next->event && next->event->GetSyllable(verse).GetText() == "-";
            // A next syllable that is itself a hyphen fills this gap when its own event is drawn,
            // so a single hyphen here would double it.
            if (syllable.GetSeparator() == '-' && !nextIsHyphen) {
                const int32_t end = next ? next->x : line.lineEnd;
                LyricText(context.DC(), line.styles, line.zoom, "-", true)
                    .Draw(painters::StaffX(context, (x + end) / 2), y);
            }
        }
        // Only the last event of a line draws its trailing extender here, from the syllable's
        // right edge.
        if (!next && syllable.GetSeparator() == '_')
            Repeat(context, line, x + event.GetSyllableWidth(verse) / 2, nextStart, y, "_", false);
    }
}

void MeasureVerticalEventSyllables(platform::DeviceContext* dc, CVerticalEventChunk& event,
                                   const ITextStyleFonts* styles) {
    event.MeasureSyllables([dc, styles](const std::string& text) {
        return static_cast<int32_t>(LyricText(dc, styles, 100.0, text, false).Width());
    });
}

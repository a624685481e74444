#pragma once
// The barline stage's shared vocabulary: the entry kinds of the barline and space-barline tables, access
// to their blocks, barline codes and styles, and the lines of staves that the measures are cut in.
//
// A table block belongs to one stave: 150 entries of five 16-bit words. Entry 0 is the header (word 0 the
// number of entries in use plus one), entries 1 onward are rectangles {left, top, right, bottom} with a
// kind word.
#include "recognition/control/PageModel.h"

#include <cstdint>
#include <vector>

namespace recognition {

// Kinds of a barline-table entry.
enum : int16_t {
    kBarRejected = 0,
    kBarWeak = 1, // a barline of lesser evidence
    kBarThin = 2,
    kBarThick = 4,
    kBarStaveStart = 8, // the line at the stave's left end
    kBarDots = 0x10,    // repeat dots stand beside the line
    kBarTooWide = 32,   // what the system-line measure answers for a block
};
// Kind of a space-barline entry left of the stave's start that measured thin or thick.
inline constexpr int16_t kSpaceBarLeftOfStave = 0x20;

// Barline styles of the page score (the style word of a barline).
enum : int {
    kStyleSingle = 1,
    kStyleDouble = 2,
    kStyleEnding = 3,
    kStyleRepeatLeft = 4,
    kStyleRepeatRight = 5,
    kStyleRepeatDouble = 6,
};
// The style a barline code gives.
int BarlineStyleOfCode(int code);
const char* BarlineStyleName(int style);

// Views of one stave's block of a barline table.
inline int16_t* BlockEntry(int16_t* block, int entry) {
    return block + entry * kBarlineEntryWords;
}
inline int BlockCount(const int16_t* block) {
    return block[0];
}
// Removes entry i (the later entries move down) and lowers the count.
void RemoveBlockEntry(int16_t* block, int i);
// Inserts a copy of `words` as entry i (the later entries move up) and raises the count; false when full.
bool InsertBlockEntry(int16_t* block, int i, const int16_t words[kBarlineEntryWords]);

// A stave as the page score locates it: the first sample's x, the top line's y at the first sample, the
// last sample's x and the bottom line's y at the first sample; with its index in the page record.
struct TRecogStave {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
    int16_t staveIndex = 0;
    bool ossia = false;
};

// The lines (systems) of the page score with their staves and measure columns, as the systems-and-measures
// stage walks them. The page score builder serves them from the score it builds; CPageMeasureLines is the
// stand-alone form.
class IRecogLines {
public:
    virtual ~IRecogLines() = default;
    virtual int CountLines() const = 0;
    virtual int CountLineStaves(int line) const = 0;
    virtual const TRecogStave* GetLineStave(int line, int item) const = 0;
    // Cuts the line's measure column at x (pixels from the line's first stave's left end) and answers the
    // barline there: a new one, or the column's own edge barline within half a stave height of an edge.
    // -1 when x lies outside the line's columns.
    virtual int SplitColumnAt(int line, int x) = 0;
    virtual void SetBarlineStyle(int line, int barline, int style) = 0;
};

// Lines of staves taken from the page record (a line is a stave and the staves joined below it) with
// their measure columns kept as pixel intervals.
class CPageMeasureLines : public IRecogLines {
public:
    struct TBarlineMark {
        int x = 0; // pixels from the line's left edge
        int style = kStyleSingle;
    };
    struct TLine {
        std::vector<TRecogStave> staves;
        int left = 0;                       // page x of the line's left edge (first stave's left)
        int width = 0;                      // last sample's x minus first sample's x of the line's last stave
        std::vector<TBarlineMark> barlines; // column edges in x order: left edge, cuts, right edge
    };

    explicit CPageMeasureLines(const TPageRecord& page);

    int CountLines() const override { return static_cast<int>(lines_.size()); }
    int CountLineStaves(int line) const override;
    const TRecogStave* GetLineStave(int line, int item) const override;
    int SplitColumnAt(int line, int x) override;
    void SetBarlineStyle(int line, int barline, int style) override;

    const TLine& Line(int line) const { return lines_[line]; }

private:
    std::vector<TLine> lines_;
};

class CPageRecognizer;

// The barline stages of a page whose staves were found: the barlines, and when they were found the systems
// and measures of `lines`. Answers 1 when both ran, 0 when the barlines could not be had.
int FindBarlinesAndMeasures(CPageRecognizer& recognizer, IRecogLines& lines);

} // namespace recognition

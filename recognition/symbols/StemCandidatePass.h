#pragma once
// The stem candidate pass: thin vertical strokes found measure by measure in the bands above, on and below
// a stave, checked for height, width and nearness to their stave, kept away from chord diagrams, clefs and
// dynamic or pedal marks, and filed right to left for the stave's stem pass.
#include "recognition/control/PageModel.h"
#include "recognition/control/RleImage.h"
#include "recognition/control/ShortRect.h"

#include <vector>

namespace recognition {

class CLocalizer;
class CLocMgr;

class CStemCandidatePass {
public:
    static constexpr int kMaxCandidates = 1000;

    CStemCandidatePass() = default;
    CStemCandidatePass(const CRleImage* rle, const TPageRecord* page, const CLocalizer* localizer)
        : rle_(rle), page_(page), localizer_(localizer) {}

    void Reset() { table_.clear(); }
    // A new stave number empties the table.
    void SelectStave(int stave);
    void SetManagers(const CLocMgr* guitar, const CLocMgr* clef) {
        guitar_ = guitar;
        clef_ = clef;
    }
    // Scans boxes 1, 2 and 3 of one measure. The profile buffers are at least as long as the page's larger
    // side. 1.
    int Run(const TStaveRecord* previous, const TStaveRecord* current, const TStaveRecord* next,
            int16_t* profile1, int16_t* profile2, const TShortRect boxes[4]);
    // Drops each entry that lies inside its neighbour in the table.
    void RemoveContained();
    // Files a stroke; exposed for the tests of the table's order and merging.
    void AddCandidate(const TShortRect& stroke);

    int Stave() const { return stave_; }
    int Count() const { return static_cast<int>(table_.size()); }
    const TShortRect& Candidate(int i) const { return table_[i]; }

private:
    struct TStroke {
        int left, top, right, bottom; // right and bottom exclusive
    };
    void ScanBox(const TShortRect& box);
    int ColumnRise(int f) const;
    // The stroke through (x, y): false with *y moved past the white gap there when the gap is longer
    // than g.
    bool GrowVertically(int x, int* y, int* top, int* bottom) const;
    void CheckAndFile(TStroke s);
    bool HeightCheck(TStroke* s) const;
    bool WidthCheck(TStroke* s) const;
    bool StaveCheck(const TStroke& s) const;
    bool ItemCheck(TStroke* s, const CLocMgr* items) const;
    bool IsBlack(int x, int y, int* start, int* end) const;

    const CRleImage* rle_ = nullptr;
    const TPageRecord* page_ = nullptr;
    const CLocalizer* localizer_ = nullptr;
    const CLocMgr* guitar_ = nullptr;
    const CLocMgr* clef_ = nullptr;
    int stave_ = 0;
    // Working values of the current stave, set by Run.
    static constexpr int K = 1; // look-ahead in columns
    static constexpr int n = 4; // extra columns of the height check
    int s_ = 0;                 // staff space
    int m_ = 0;                 // minimum column rise
    int g_ = 0;                 // largest white gap bridged inside a stroke
    int wMax_ = 0;              // width limit
    int16_t* profile1_ = nullptr;
    int16_t* profile2_ = nullptr;
    const TStaveRecord* previous_ = nullptr;
    const TStaveRecord* current_ = nullptr;
    const TStaveRecord* next_ = nullptr;
    const TShortRect* boxes_ = nullptr;
    const TShortRect* box_ = nullptr; // the box being scanned
    int lastBottom_ = 0;              // the bottom of the last stroke checked
    // Where the last column search ended: strokes are followed across neighbouring columns, so the next
    // run sought mostly lies beside it.
    mutable int runHint_ = 0;
    std::vector<TShortRect> table_; // by left edge descending, then top descending
};

} // namespace recognition

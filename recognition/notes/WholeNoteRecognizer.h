#pragma once
// The whole-note recogniser of the second sign pass: hollow stemless noteheads in a candidate box, several
// stacked or side by side into a chord, each checked against the stave (staff position, ledger lines). Up
// to ten accepted noteheads of the last candidate are kept for the pending stem records.
#include "recognition/control/LocStem.h"
#include "recognition/control/PageModel.h"
#include "recognition/control/RleImage.h"
#include "recognition/control/StaveParams.h"

namespace recognition {

class CLocalizer;

class CWholeNoteRecognizer {
public:
    static constexpr int kMaxResults = 10;

    CWholeNoteRecognizer(const CRleImage* rle, const TPageRecord* page, int16_t* buffer, int length,
                         CLocalizer* localizer);

    // True when at least one notehead was accepted in the box; `out` is set to 0.
    bool Recognize(const TLocRect& box, int stave, int* out, const CStaveParams& params);
    int GetCount() const { return count_; }
    const TLocRect& Box(int i) const { return boxes_[i]; }
    int Position(int i) const { return positions_[i]; }

    // The steps (exposed for the tests): the box shrunk to a notehead, and the notehead test that gives
    // its staff position.
    bool Refine(TLocRect* box) const;
    bool Test(const TLocRect& box, int* position);

private:
    bool TryBox(TLocRect* box);
    bool TryNeighbours(const TLocRect& box);
    int VerticalRun(int x, int y) const;
    int LedgerLinesBetween(const TLocRect& box, int position, const int32_t lines[6]);
    // Steps of Test: the line through the box, the hole, the staff position, the strokes and the measures.
    struct TLineThrough {
        bool onLine = false;
        int top = 0;
        int bottom = 0;
    };
    struct THole {
        double height = 0;
        double widest = 0;
        double mean = 0;
        double ragged = 0;
    };
    TLineThrough FindLineThrough(const TLocRect& box) const;
    THole MeasureHole(const TLocRect& box, int from, int to, int* thinRows) const;
    double RaggedEdge(int holeLeft, int holeRight, int centreRow) const;
    bool HoleBetweenLines(const TLocRect& box, THole* hole) const;
    bool HoleAcrossLine(const TLocRect& box, const TLineThrough& line, THole* hole) const;
    int StaffPosition(int mid, bool onLine, const int32_t lines[6]) const;
    int CountStrokes(const TLocRect& box, bool onLine) const;
    bool HeadMeasuresFit(const TLocRect& box, bool onLine, const THole& hole) const;
    // Steps of Refine.
    void GuessWidth(TLocRect* box) const;
    void TrimRows(TLocRect* box) const;
    void TrimColumns(TLocRect* box) const;
    void GrowToSpace(TLocRect* box) const;
    void TakeNarrowingRows(TLocRect* box) const;

    const CRleImage* rle_;
    const TPageRecord* page_;
    int16_t* buffer_;
    int length_;
    CLocalizer* localizer_;
    const TStaveRecord* stave_ = nullptr;
    int staveIndex_ = 0;
    double s_ = 1;
    int ink_ = 0;
    int count_ = 0;
    TLocRect boxes_[kMaxResults];
    int positions_[kMaxResults] = {};
    // Running means of the accepted noteheads of the whole pass.
    double meanHeight_ = 0;
    double meanWidth_ = 0;
    int meanCount_ = 0;
    // Where VerticalRun's last search ended: it is asked along a row, column by column, and neighbouring
    // columns cross the same strokes.
    mutable int runHint_ = 0;
};

} // namespace recognition

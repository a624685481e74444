/*
 * Turns a rough candidate box into an accepted mark or a refusal. RecognizeCandidate drops boxes
 * already tried or already covered by a mark, has FitBox move the edges onto the ink, has
 * ComputeFeatures fill features_, then passes itself to the symbols so that they can read those
 * features while scoring. FitBox also leaves in stem_ any thin stroke running down into the box,
 * and ComputeFeatures relies on it, so the two must run in that order for the same box. Box edges
 * are inclusive here, while run ends are exclusive.
 */
#include "recognition/symbols/DynamicsRecognizer.h"

#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/MomentFeatures.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <cmath>

namespace recognition {

CDynamicsRecognizer::CDynamicsRecognizer(const CRleImage* rle, const TPageRecord* page, int16_t* buffer,
                                         int length, CLocalizer* localizer)
    : rle_(rle), page_(page), buffer_(buffer), length_(length), localizer_(localizer) {
    // Without a localizer the pedals stay off and the symbol slots stay null, which the loops over
    // the symbols allow for.
    if (localizer_)
        pedals_ = localizer_->Options().pedals;
    WireSymbols();
}

void CDynamicsRecognizer::WireSymbols() {
    threshold_ = kThreshold;
    if (!localizer_)
        return;
    CLocalizer& l = *localizer_;
    // The order is part of the logic: RecognizeCandidate addresses the symbols by index, with 3 as
    // the plain p, 4 to 12 as the second round and 13 and 14 as the pedal signs. It also settles
    // ties, as the symbol asked first keeps an equal score.
    CSymbol* order[kSymbols] = {&l.dynamicPPPP, &l.dynamicPPP, &l.dynamicPP,  &l.dynamicP,  &l.dynamicMP,
                                &l.dynamicFP,   &l.dynamicMF,  &l.dynamicF,   &l.dynamicFF, &l.dynamicFFF,
                                &l.dynamicFFFF, &l.dynamicSF,  &l.dynamicSFZ, &l.pedalPed,  &l.pedalStar};
    std::copy(order, order + kSymbols, symbols_);
}

void CDynamicsRecognizer::SetFeatures(const int values[7]) {
    std::copy(values, values + 7, features_);
}

// Never below 1, even for an unknown stave, so limits derived from it cannot collapse to zero.
int CDynamicsRecognizer::StaffSpace(int stave) const {
    if (!page_ || stave < 0 || stave >= page_->staveCount)
        return 1;
    return std::max(page_->staves[stave].spacing, 1);
}

// Each symbol gets a fresh copy of the box, so nothing FindOverlap writes into it reaches the next
// symbol or the caller.
bool CDynamicsRecognizer::OverlapsMark(const TLocBox& box) const {
    for (CSymbol* symbol : symbols_) {
        TLocBox probe = box;
        if (symbol && symbol->FindOverlap(&probe))
            return true;
    }
    return false;
}

// One probe is enough: the column is blank when the white run through `top` also covers `bottom`.
// A column off the page counts as not blank, so loops that grow a box must check the page edge
// themselves.
bool CDynamicsRecognizer::BlankColumn(int x, int top, int bottom) const {
    if (x < 0 || x >= rle_->Width())
        return false;
    int s = 0, e = 0;
    return !probe::ColumnRun(*rle_, x, top, &s, &e) && s <= top && e > bottom;
}

bool CDynamicsRecognizer::BlankRow(int y, int left, int right) const {
    if (y < 0 || y >= rle_->Height())
        return false;
    int s = 0, e = 0;
    return !probe::RowRun(*rle_, left, y, &s, &e) && s <= left && e > right;
}

// A row that holds one stroke no wider than a fifth of a space and nothing else up to the right edge. A
// stroke that wide is still thin: engraved stems standing on a mark are that wide at common resolutions.
bool CDynamicsRecognizer::ThinStrokeRow(int y, int left, int right, int s, int* start, int* end) const {
    // If the left edge is white, the stroke is sought where that white run ends. With a space of
    // 20 it may be at most 4 pixels wide.
    int a = 0, b = 0;
    if (!probe::RowRun(*rle_, left, y, &a, &b)) {
        if (b > right || !probe::RowRun(*rle_, b, y, &a, &b))
            return false;
    }
    if (b - a > 0.2 * s)
        return false;
    int ws = 0, we = 0;
    if (b <= right && (probe::RowRun(*rle_, b, y, &ws, &we) || we <= right))
        return false;
    *start = a;
    *end = b;
    return true;
}

// The top moves up over rows that hold more than a thin stroke of ink left of a clear rest of the row.
bool CDynamicsRecognizer::TopOut(TLocBox* box, int s, int M) const {
    // Ends at the page edge, a blank row or a stem; only growth beyond M is a failure.
    for (;;) {
        const int y = box->top - 1;
        if (y < 0 || BlankRow(y, box->left, box->right))
            return true;
        int start = 0, end = 0;
        if (ThinStrokeRow(y, box->left, box->right, s, &start, &end)) {
            FollowStemDown(start, end, box->top, s);
            return true;
        }
        --box->top;
        if (box->bottom - box->top > M)
            return false;
    }
}

// The stem goes on down beside the mark's own ink as long as the run under it stays as thin and no wider
// than the stem (a pixel either side).
void CDynamicsRecognizer::FollowStemDown(int start, int end, int top, int s) const {
    int left = start, right = end, y = top;
    for (; y < rle_->Height(); ++y) {
        int a = 0, b = 0;
        if (!probe::RowRun(*rle_, (start + end) / 2, y, &a, &b) || a < start - 1 || b > end + 1 ||
            b - a > 0.2 * s)
            break;
        left = std::min(left, a);
        right = std::max(right, b);
    }
    // A stem that does not continue into the box leaves stem_ unchanged.
    if (y > top)
        stem_ = {left, right, y};
}

// A candidate cut out with a stem standing on the mark starts with the stem: its rows go, as the top
// would not climb them. A stroke shorter than half a space is the mark's own (the tip of an f's hook).
void CDynamicsRecognizer::ShedStemAbove(TLocBox* box, int s) const {
    int rows = 0, previousStart = 0, previousEnd = 0;
    for (int y = box->top; y < box->bottom; ++y) {
        int start = 0, end = 0;
        if (!ThinStrokeRow(y, box->left, box->right, s, &start, &end))
            break;
        if (rows > 0 && (end <= previousStart || start >= previousEnd))
            break;
        previousStart = start;
        previousEnd = end;
        ++rows;
    }
    // With a space of 20, ten thin rows are cut off but nine stay.
    if (2 * rows >= s)
        box->top += rows;
}

bool CDynamicsRecognizer::FitBox(TLocBox* box, int stave) const {
    if (!page_ || page_->staveCount <= 0 || stave < 0 || stave >= page_->staveCount)
        return false;
    const int s = StaffSpace(stave);
    const int M = 4 * s;
    const int cx = (box->left + box->right) / 2;
    // Element 0 carries the x position in; the line positions are read from elements 1 to 5.
    int32_t first[6] = {cx}, last[6] = {cx}, own[6] = {cx};
    CPageRecognizer::GetStaveLinesAtX(first, &page_->staves[0]);
    CPageRecognizer::GetStaveLinesAtX(last, &page_->staves[page_->staveCount - 1]);
    // Only candidates within four spaces of the outermost staves are fitted.
    if (box->bottom < first[1] - 4 * StaffSpace(0) ||
        box->top > last[5] + 4 * StaffSpace(page_->staveCount - 1))
        return false;
    // Clears the stem of the previous candidate, which ComputeFeatures would otherwise apply to
    // this box.
    stem_ = {};
    ShedStemAbove(box, s);
    while (BlankColumn(box->left, box->top, box->bottom)) {
        if (++box->left >= box->right)
            return false;
    }
    // Used twice, because the set of blank columns depends on the box's rows, and these change in
    // between. With a space of 20 the fit fails once right - left exceeds 80.
    auto rightOut = [&]() {
        while (box->right + 1 < rle_->Width() && !BlankColumn(box->right + 1, box->top, box->bottom)) {
            ++box->right;
            if (box->right - box->left > M)
                return false;
        }
        return true;
    };
    if (!rightOut())
        return false;
    while (box->left - 1 >= 0 && !BlankColumn(box->left - 1, box->top, box->bottom)) {
        --box->left;
        if (box->right - box->left > M)
            return false;
    }
    while (box->bottom + 1 < rle_->Height() && !BlankRow(box->bottom + 1, box->left, box->right)) {
        ++box->bottom;
        if (box->bottom - box->top > M)
            return false;
    }
    if (!TopOut(box, s, M))
        return false;
    CPageRecognizer::GetStaveLinesAtX(own, &page_->staves[stave]);
    // A box with the stave's fifth line strictly inside it is refused.
    if (box->top < own[5] && own[5] < box->bottom)
        return false;
    const probe::TProfileStats rows =
        probe::Rows(*rle_, box->left, box->top, box->right + 1, box->bottom + 1, buffer_);
    // Ink above a gap in the upper half is cut away. For rows 100 to 140 with rows 106 and 107
    // empty, lastEmpty is 7 and the top becomes 107; the trimming below then moves it to 108.
    if (rows.length > 0 && rows.minimum == 0) {
        int lastEmpty = 0;
        for (int i = 0; i < (box->bottom - box->top) / 2 && i < rows.length; ++i)
            if (buffer_[i] == 0)
                lastEmpty = i;
        box->top += lastEmpty;
    }
    while (box->top < box->bottom && BlankRow(box->top, box->left, box->right))
        ++box->top;
    while (box->bottom > box->top && BlankRow(box->bottom, box->left, box->right))
        --box->bottom;
    if (!rightOut())
        return false;
    while (BlankColumn(box->right, box->top, box->bottom)) {
        if (--box->right <= box->left)
            return false;
    }
    // The columns may have changed since the first climb, so the row above can now hold ink that
    // was outside the box.
    if (!TopOut(box, s, M))
        return false;
    return box->bottom - box->top >= s;
}

void CDynamicsRecognizer::ComputeFeatures(const TLocBox& box) {
    CMomentFeatures m(rle_);
    // The stem's ink is left out only when it reaches into this box and lies within its columns;
    // stem_.right is exclusive, hence the + 1.
    if (stem_.bottom > box.top && stem_.left >= box.left && stem_.right <= box.right + 1)
        m.IgnoreInk(stem_.left, stem_.right, stem_.bottom);
    // The fitted box's right and bottom are its last ink column and row.
    m.Compute(box.left, box.top, box.right + 1, box.bottom + 1);
    // A box without enough ink has no defined invariants: its features are 0.
    auto feature = [](double v) {
        // Scaled to thousandths and truncated, so 0.1639 becomes 163; the clamp keeps the
        // conversion within the range of int.
        return std::isfinite(v) ? static_cast<int>(std::clamp(1000 * v, -1e9, 1e9)) : 0;
    };
    features_[0] = feature(m.Invariant1());
    features_[1] = feature(m.Invariant2Root());
    features_[2] = feature(m.Invariant3Root());
    features_[3] = feature(m.Invariant4Root());
    features_[4] = feature(m.Invariant5Root());
    features_[5] = feature(m.Invariant6Root());
    features_[6] = m.InkCount();
}

bool CDynamicsRecognizer::RecognizeCandidate(TLocBox* box, int stave) {
    // A candidate wholly inside a box already tried for the same stave is not measured again.
    for (const auto& tried : tried_)
        if (tried.key == stave && tried.box.left <= box->left && tried.box.top <= box->top &&
            box->right <= tried.box.right && box->bottom <= tried.box.bottom)
            return false;
    if (OverlapsMark(*box))
        return false;
    TLocBox fitted = *box;
    CLocMgr::TLocMgrData record;
    record.key = stave;
    if (!FitBox(&fitted, stave)) {
        // A failed fit is recorded too, with the edges as far as they had moved.
        record.box = fitted;
        tried_.push_back(record);
        return false;
    }
    if (OverlapsMark(fitted))
        return false;
    record.box = fitted;
    tried_.push_back(record);
    ComputeFeatures(fitted);
    int best = threshold_;
    CSymbol* winner = nullptr;
    auto ask = [&](CSymbol* symbol) {
        if (!symbol)
            return;
        const int r = symbol->Recognize(fitted, stave, this);
        // Negative scores are refusals. The comparison is strict, so a score equal to the
        // threshold does not win.
        if (r >= 0 && r < best) {
            best = r;
            winner = symbol;
        }
    };
    for (int i = 0; i < 4; ++i)
        ask(symbols_[i]);
    if (winner == symbols_[3]) {
        // A p may be the right half of a wider mark: the box grown leftwards by its own width.
        TLocBox wide{2 * fitted.left - fitted.right, fitted.top, fitted.right, fitted.bottom};
        FitBox(&wide, stave);
        // A second recogniser holds the wide box's features, so this one's still describe the
        // fitted box if the wider marks fail and the later symbols are asked. For columns 100 to
        // 120 the wide box starts at 80 before fitting.
        CDynamicsRecognizer extended(rle_, page_, buffer_, length_, localizer_);
        extended.ComputeFeatures(wide);
        int wideBest = threshold_;
        CSymbol* wideWinner = nullptr;
        for (CSymbol* symbol : {symbols_[2], symbols_[4], symbols_[5]}) {
            if (!symbol)
                continue;
            const int r = symbol->Recognize(wide, stave, &extended);
            if (r >= 0 && r < wideBest) {
                wideBest = r;
                wideWinner = symbol;
            }
        }
        // Any wide score under the threshold beats the p, however low the p's own score was.
        if (wideWinner) {
            wideWinner->AddMark(stave, wide);
            *box = wide;
            return true;
        }
    }
    // `best` carries over from the first round, so after a p at 40 these symbols must score below
    // 40.
    for (int i = 4; i <= 12; ++i)
        ask(symbols_[i]);
    if (pedals_)
        ask(symbols_[13]);
    if (pedals_)
        ask(symbols_[14]);
    if (!winner)
        return false;
    // Filing the mark is what lets OverlapsMark turn away later candidates on the same ink.
    winner->AddMark(stave, fitted);
    *box = fitted;
    return true;
}

} // namespace recognition

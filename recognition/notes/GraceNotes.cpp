// Grace notes: small notes just left of a normal note, whose heads the notehead stage does not find. The
// strip left of every stem is narrowed to a short stem with a small head at its foot, and the grace-note
// classifier judges the cut-out.
#include "recognition/control/GlyphClassifier.h"
#include "recognition/control/GlyphPicture.h"
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/LocMgr.h"

#include <algorithm>
#include <cmath>

namespace recognition {

namespace {

// The strip sought reaches one and a half open noteheads left of the stem's chord, and stops short of it.
constexpr double kStripNoteheads = 1.5;
constexpr int kStripGap = 5;
// Runs reaching above the box lift its top only while it is lower than this many staff spaces.
constexpr double kGrowLimitSpaces = 8.0;
// A grace stem's bounds in staff spaces: its column at least this tall, its run within these, and with
// its head no taller than the last.
constexpr double kStemMinColumnSpaces = 1.6;
constexpr double kStemMinSpaces = 1.5;
constexpr double kStemMaxSpaces = 3.1;
constexpr double kWithHeadMaxSpaces = 3.5;
// The head at the stem's foot is followed down through rows of at least this share of the box's width.
constexpr double kHeadRunShare = 0.2;
// Staff steps: the bottom line, and the space above the top line.
constexpr int kBottomLineStep = 128;
constexpr int kAboveTopLineStep = 137;
// The classifier's answer for "no grace note".
constexpr char kNoGraceNote = '0';

int StaffSpace(const CStaveParams& params) {
    return params.stave ? params.stave->spacing : params.height / 4;
}

void LinesAt(const CStaveParams& params, int x, int32_t lines[6]) {
    lines[0] = x;
    if (params.stave)
        CPageRecognizer::GetStaveLinesAtX(lines, params.stave);
}

} // namespace

bool CLocStem::RefineGraceBox(const CRleImage& rle, TLocRect* box, const CStaveParams& params) {
    const int o = params.avg2;
    const int S = StaffSpace(params);
    TLocRect& B = *box;
    if (B.IsEmpty() || S <= 0)
        return false;
    // 1. The ink of the box's columns, whole runs counted; runs from above lift a box that is still low.
    long ink = 0;
    for (int x = B.left; x < B.right; ++x)
        CRleImage::ForEachInkRun(rle.GetColumn(x), B.top, B.bottom, [&](int start, int end) {
            ink += end - start;
            if (start < B.top && B.bottom - B.top < kGrowLimitSpaces * S)
                B.top = start;
        });
    if (ink < long(o) * o)
        return false;
    // 2. The tallest column is the stem.
    int tallest = 0, at = B.left;
    for (int x = B.left; x < B.right; ++x) {
        const int n = CRleImage::CountBlackInSpan(B.top, B.bottom, rle.GetColumn(x));
        if (n > tallest)
            tallest = n, at = x;
    }
    if (tallest < kStemMinColumnSpaces * S)
        return false;
    // 3. Its longest run inside the box's rows.
    int runTop = 0, runBottom = 0;
    CRleImage::ForEachInkRun(rle.GetColumn(at), B.top, B.bottom, [&](int start, int end) {
        start = std::max(start, B.top);
        end = std::min(end, B.bottom);
        if (end - start > runBottom - runTop)
            runTop = start, runBottom = end;
    });
    B = {at - o / 2, runTop, at + o / 2, runBottom};
    if (B.Height() > kStemMaxSpaces * S || B.Height() < kStemMinSpaces * S)
        return false;
    // 4. Down through the small head at the stem's foot.
    TShortRect grown;
    SetShortRect(&grown, std::max(B.left, 0), B.top, std::min(B.right, rle.Width() - 1), B.bottom);
    rle.GrowRectDown(&grown, std::max(1, int(kHeadRunShare * B.Width())));
    B.bottom = grown.bottom;
    return B.Height() <= kWithHeadMaxSpaces * S;
}

int CLocStem::GraceStaffStep(const CStaveParams& params, const TLocRect& box) {
    const int c = (box.top + box.bottom) / 2;
    int32_t lines[6] = {};
    LinesAt(params, (box.left + box.right) / 2, lines);
    const int y1 = lines[1], y5 = lines[5];
    const int d = std::max(1, StaffSpace(params) / 2);
    if (c < y1 - d)
        return kAboveTopLineStep + (y1 - d - c) / d;
    if (c > y5 + d)
        return kBottomLineStep - 1 - (c - y5 - d) / d;
    // Inside: up from the bottom line, line by line and space by space, while the next is no farther.
    int step = kBottomLineStep;
    int y = y5;
    for (int line = 5; line >= 1; --line) {
        const int space = lines[line] - d;
        if (std::abs(space - c) > std::abs(y - c))
            return step;
        step += 1, y = space;
        if (line == 1)
            break;
        if (std::abs(lines[line - 1] - c) > std::abs(y - c))
            return step;
        step += 1, y = lines[line - 1];
    }
    return step;
}

bool CLocStem::FindGraceNote(const CRleImage& rle, const CStaveParams& params, TLocRect* box,
                             int* step) const {
    const int o = params.avg2;
    const TLocRect& F = fullBox;
    TLocRect B{std::max(0, F.left - int(kStripNoteheads * o)), F.top, F.left - kStripGap, F.bottom};
    if (B.right <= B.left)
        return false;
    int32_t lines[6] = {};
    LinesAt(params, (B.left + B.right) / 2, lines);
    B.top = std::min<int>(B.top, lines[1]);
    B.bottom = std::max<int>(B.bottom, lines[5]);
    if (!RefineGraceBox(rle, &B, params))
        return false;
    const std::unique_ptr<CImage> picture = CutOutInk(rle, B);
    if (!picture)
        return false;
    CGraceNoteClassifier classifier;
    if (classifier.Classify(*picture) == kNoGraceNote)
        return false;
    // The small head sits at the stem's foot: the lowest half notehead of the box.
    TLocRect head = B;
    head.top = B.bottom - o / 2;
    *step = GraceStaffStep(params, head);
    *box = B;
    return true;
}

void CLocalizer::RecognizeGraceNotes() {
    if (!rle_ || !GraceNoteModel().trained)
        return;
    try {
        for (int s = 0; s < CountStaves(); ++s) {
            CLocStave* stave = GetStave(s);
            if (!stave)
                break;
            for (int i = 0; i < stave->StemCount(); ++i) {
                const CLocStem copy = stave->Stem(i);
                TLocRect box;
                int step = 0;
                if (copy.FindGraceNote(*rle_, stave->Params(), &box, &step))
                    graceNotes.AddGraceNote(s, box, step);
            }
        }
    } catch (const CLocExc&) {
        // The grace notes found so far stay.
    } catch (const CLocExc_BadNum&) {
    }
}

} // namespace recognition

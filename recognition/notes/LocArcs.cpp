// The arc driver: each stave's band is scanned for horizontal seed runs, top down and then bottom up, and
// every seed is offered to the endings, the tuplet brackets, the hairpins and the curves in turn.
#include "recognition/notes/LocArcs.h"

#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/RleImage.h"
#include "recognition/symbols/PageScoreEmitter.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {
// The band above a page's first stave and below its last, in staff heights.
constexpr int kBandAboveFirst = 2;
// Counted from the last stave's top line, so with 3 the band reaches two staff heights below its
// bottom line.
constexpr int kBandBelowLast = 3;
} // namespace

// --- records ---------------------------------------------------------------------------------------------

bool CArcheInfo::SameAs(const CArcheInfo& o) const {
    // Only box, code and stave are compared; two records with different ends, extent or shape
    // still count as the same.
    return box.left == o.box.left && box.top == o.box.top && box.right == o.box.right &&
           box.bottom == o.box.bottom && code == o.code && stave == o.stave;
}

// The ends bound the extent on one side and the box on the other: a sagging arc runs from its
// higher end to the box bottom, a crowned one from the box top to its lower end. The extent is
// stored, so it goes stale when the ends or the box change until this is called again.
void CArcheInfo::RebaseExtent() {
    extent.left = leftEnd.x;
    extent.right = rightEnd.x;
    if (shape == 1) {
        extent.top = std::min(leftEnd.y, rightEnd.y);
        extent.bottom = box.bottom;
    } else {
        extent.top = box.top;
        extent.bottom = std::max(leftEnd.y, rightEnd.y);
    }
}

int CArcheInfo::LineY(const TArcPoint line[2], int x) {
    // A vertical pair has no slope and would divide by zero; the first point's y stands for it.
    if (line[0].x == line[1].x)
        return line[0].y;
    // The line continues past both points, and the offset is cut toward zero: from (10, 20) to
    // (30, 25) the slope is 0.25, so x = 18 gives 20 + 2 = 22.
    const double slope = static_cast<double>(line[1].y - line[0].y) / (line[1].x - line[0].x);
    return line[0].y + static_cast<int>(slope * (x - line[0].x));
}

// The first half set becomes the whole box. After that the rows only widen, while the left edge is
// replaced outright and the right edge stays with what is already held.
void CTriplet::SetLeftHalf(const TLocRect& r) {
    leftHalf = r;
    if (box.IsEmpty()) {
        box = r;
        return;
    }
    box.top = std::min(box.top, r.top);
    box.bottom = std::max(box.bottom, r.bottom);
    box.left = r.left;
}

void CTriplet::SetRightHalf(const TLocRect& r) {
    rightHalf = r;
    if (box.IsEmpty()) {
        box = r;
        return;
    }
    box.top = std::min(box.top, r.top);
    box.bottom = std::max(box.bottom, r.bottom);
    box.right = r.right;
}

// The columns come from the halves, the rows from the box. With both halves it is the space
// between them and `width` is ignored; a lone half needs a positive width, and without a usable
// half the result is empty.
TLocRect CTriplet::GapRect(int width) const {
    TLocRect g;
    if (!leftHalf.IsEmpty() && !rightHalf.IsEmpty()) {
        g.left = leftHalf.right + 1;
        g.right = rightHalf.left;
    } else if (!leftHalf.IsEmpty() && width > 0) {
        g.left = leftHalf.right;
        g.right = leftHalf.right + width;
    } else if (!rightHalf.IsEmpty() && width > 0) {
        g.left = rightHalf.left - width;
        g.right = rightHalf.left;
    } else {
        return {};
    }
    // The rows are stretched by one box height to the side's direction, with side 0 treated like
    // above: a box of rows 100 to 120 gives 100 to 140 for side 1 and 80 to 120 otherwise.
    const int height = box.Height();
    if (side == 1) {
        g.top = box.top;
        g.bottom = box.bottom + height;
    } else {
        g.top = box.top - height;
        g.bottom = box.bottom;
    }
    return g;
}

// --- container -------------------------------------------------------------------------------------------

CLocArcs::~CLocArcs() {
    Clear();
}

// Recognize does not empty the arrays itself, so a new page needs this call first. The run image
// and the staves are borrowed and are just let go; the localizer stays set, so Init need not be
// repeated.
void CLocArcs::Clear() {
    arcs_.clear();
    tuplets_.clear();
    endings_.clear();
    rle_ = nullptr;
    staves_ = nullptr;
    staveCount_ = 0;
}

bool CLocArcs::InsideTuplet(const TLocRect& r) const {
    // Numbers and hooks stand a little apart from the bracket's own box.
    constexpr int kMargin = 10;
    // The whole rectangle must fit within the margin; tuplets with just one half are passed over,
    // as their box does not yet span the group.
    for (const auto& t : tuplets_)
        if (t->IsComplete() && r.left >= t->box.left - kMargin && r.right <= t->box.right + kMargin &&
            r.top >= t->box.top - kMargin && r.bottom <= t->box.bottom + kMargin)
            return true;
    return false;
}

bool CLocArcs::InsideEnding(const TLocRect& r) const {
    for (const auto& e : endings_)
        if (r.left >= e->box.left && r.right <= e->box.right && r.top >= e->box.top &&
            r.bottom <= e->box.bottom)
            return true;
    return false;
}

// --- pixels ------------------------------------------------------------------------------------------------

int CLocArcs::Width() const {
    return rle_ ? rle_->Width() : 0;
}

int CLocArcs::Height() const {
    return rle_ ? rle_->Height() : 0;
}

bool CLocArcs::RowRun(int x, int y, int* start, int* end) const {
    if (!rle_ || x < 0 || y < 0 || x >= Width() || y >= Height())
        return false;
    // `a` goes in as the column asked for and comes back as the run's start. The outputs are
    // written only on success, so a caller's values survive a false.
    int16_t a = static_cast<int16_t>(x);
    int16_t e = 0;
    if (rle_->GetRunInRow(&a, &e, y) != 0 || e <= a)
        return false;
    *start = a;
    *end = e;
    return true;
}

bool CLocArcs::ColumnRun(int x, int y, int* top, int* bottom) const {
    if (!rle_ || x < 0 || y < 0 || x >= Width() || y >= Height())
        return false;
    int16_t a = static_cast<int16_t>(y);
    int16_t e = 0;
    if (rle_->GetRunInColumn(x, &a, &e) != 0 || e <= a)
        return false;
    *top = a;
    *bottom = e;
    return true;
}

bool CLocArcs::Ink(int x, int y) const {
    int a = 0, e = 0;
    return RowRun(x, y, &a, &e);
}

// --- driver ------------------------------------------------------------------------------------------------

bool CLocArcs::LoadStave(int i, TStave* out) const {
    if (i < 0 || i >= staveCount_ || !localizer_)
        return false;
    const TStaveRecord& r = staves_[i];
    // The first sample supplies the origin of the top line, so a stave without samples cannot be
    // loaded.
    if (r.sampleCount < 1)
        return false;
    const CLocStave* stave = localizer_->FindStave(i);
    TStave st;
    st.index = i;
    st.record = &r;
    st.x0 = r.samples[0].x;
    st.y0 = r.samples[0].y[0];
    st.s2 = std::max(r.spacing, 1);
    st.s = std::max(r.lineWeight, 1);
    if (stave && stave->Params().set) {
        const CStaveParams& p = stave->Params();
        st.h = p.height;
        st.n = p.avg2;
        st.b = p.avg3;
        st.tilt = p.slope;
    }
    // A stave the note stages never set up still has its geometry.
    if (st.h <= 0)
        st.h = r.samples[0].y[4] - r.samples[0].y[0];
    // A notehead is taken as 1.3 staff spaces: a spacing of 20 gives 26.
    if (st.n <= 0)
        st.n = st.s2 * 13 / 10;
    if (st.b <= 0)
        st.b = std::max(st.s2 / 2, 2);
    // A slope of exactly 0 counts as not measured and is taken from the top line's first and last
    // samples: a drop of 12 over a width of 2400 gives 0.005.
    if (st.tilt == 0 && r.sampleCount > 1 && r.right > r.left)
        st.tilt = static_cast<double>(r.samples[r.sampleCount - 1].y[0] - st.y0) / (r.right - r.left);
    // The floors keep later thresholds and divisions by these sizes from meeting zero. `out` is
    // written only after them, so a failed load leaves the caller's stave as it was.
    st.h = std::max(st.h, 4);
    st.n = std::max(st.n, 2);
    st.b = std::max(st.b, 1);
    *out = st;
    return true;
}

void CLocArcs::Recognize(const CRleImage& rle, const TStaveRecord* staves, int count,
                         const TArcOptions& options) {
    rle_ = &rle;
    staves_ = staves;
    // A null stave array, checked below, also ends with a count of 0, so the loop and the later
    // steps see no staves.
    staveCount_ = std::clamp(count, 0, CLocalizer::kMaxStaves);
    options_ = options;
    if (!staves_)
        staveCount_ = 0;
    for (int i = 0; i < staveCount_; ++i) {
        if (!LoadStave(i, &st_))
            continue;
        const TStaveRecord& r = staves_[i];
        TLocRect band;
        band.left = std::max(r.samples[0].x, 0);
        band.right = std::min(r.samples[r.sampleCount - 1].x, Width());
        const int x0 = st_.x0;
        if (i == 0) {
            band.top = std::max(st_.Top(x0) - kBandAboveFirst * st_.h, 0);
        } else {
            // Slot 0 carries x in; slots 1 to 5 come back as the line heights, top line first.
            int32_t above[6] = {x0};
            CPageRecognizer::GetStaveLinesAtX(above, &staves_[i - 1]);
            // Neighbouring staves share the space between them at its middle: a bottom line at 400
            // above a top line at 600 puts the limit at 500. Each stave measures at its own x0, so
            // on tilted staves the two bands may not meet exactly.
            band.top = (above[5] + st_.Top(x0)) / 2;
        }
        if (i == staveCount_ - 1) {
            band.bottom = std::min(Height(), st_.Top(x0) + kBandBelowLast * st_.h);
        } else {
            int32_t below[6] = {x0};
            CPageRecognizer::GetStaveLinesAtX(below, &staves_[i + 1]);
            band.bottom = (st_.Bottom(x0) + below[1]) / 2;
        }
        band.top = std::max(band.top, 0);
        band.bottom = std::min(band.bottom, Height());
        if (!band.IsEmpty())
            ScanBand(band);
    }
    // These steps work on the whole page's records and so wait until every band is scanned. From
    // here `st_` holds the last stave that loaded, not the stave of the record at hand.
    PruneArcs();
    if (options_.triplets) {
        CompleteTupletHalves();
        TupletsFromBeams();
    }
}

void CLocArcs::ScanBand(const TLocRect& band) {
    const int rows = band.Height();
    profile_.assign(static_cast<size_t>(rows), 0);
    TShortRect r;
    SetShortRect(&r, static_cast<int16_t>(band.left), static_cast<int16_t>(band.top),
                 static_cast<int16_t>(band.right), static_cast<int16_t>(band.bottom));
    int low = 0, high = 0, mean = 0;
    rle_->ProfileRows(r, &low, &high, &mean, profile_.data());
    const int n = st_.n;
    // The row profile is a quick filter that spares most rows the walk through their runs. A seed
    // must be strictly longer than a notehead: with n = 26 a run of 26 is dropped and one of 27
    // kept.
    auto seedRow = [&](int y, bool firstPass) {
        if (profile_[static_cast<size_t>(y - band.top)] <= n)
            return;
        std::vector<std::pair<int, int>> runs;
        // Runs are reported whole, so a seed can begin left of the band or end right of it.
        CRleImage::ForEachInkRun(rle_->GetRow(y), band.left, band.right, [&](int a, int e) {
            if (e - a > n)
                runs.emplace_back(a, e);
        });
        for (const auto& [a, e] : runs) {
            // Reset for each seed of the downward pass only; the upward pass works with the value
            // it finds.
            if (firstPass)
                minOverhang_ = n / 2;
            AnalyzeSeed(a, e, y, firstPass);
        }
    };
    for (int y = band.top; y < band.bottom; ++y)
        seedRow(y, true);
    // The band's top row is left out here, having been seeded in the downward pass alone.
    for (int y = band.bottom - 1; y > band.top; --y)
        seedRow(y, false);
}

bool CLocArcs::OnStaffLine(int x, int y) const {
    int32_t lines[6] = {x};
    CPageRecognizer::GetStaveLinesAtX(lines, st_.record);
    // Integer steps: line ink below 10 allows one pixel either way, 10 to 19 allows two at 10 to
    // 14 and two at 15 to 19.
    const int tolerance = (st_.s / 5 + 2) / 2;
    for (int k = 1; k <= 5; ++k)
        if (std::abs(y - lines[k]) <= tolerance)
            return true;
    return false;
}

bool CLocArcs::InsideHeldArc(int x1, int x2, int y) const {
    // Any shared column is enough, and the box's bottom row counts as inside here.
    for (const auto& a : arcs_)
        if (a->box.top <= y && y <= a->box.bottom && x1 < a->box.right && a->box.left < x2)
            return true;
    return false;
}

void CLocArcs::AnalyzeSeed(int x1, int x2, int y, bool firstPass) {
    // Only the seed's midpoint is tested against the staff lines. The held-arc test keeps the many
    // rows of one thick or curved stroke from starting it anew.
    if (OnStaffLine((x1 + x2) / 2, y) || InsideHeldArc(x1, x2, y))
        return;
    // Neither call reports back, so a seed that made an ending or a bracket still goes on to the
    // hairpins and curves.
    if (firstPass) {
        if (options_.endings)
            EndingFromSeed(x1, x2, y);
        if (options_.triplets)
            BracketFromSeed(x1, x2, y);
    }
    // The crescendo is tried first, and a hairpin of either kind ends the search for this seed.
    if (TryHairpin(x1, x2, y, true) || TryHairpin(x1, x2, y, false))
        return;
    AnalyzeArcSeed(x1, x2, y, firstPass);
}

// --- emission ----------------------------------------------------------------------------------------------

bool CLocArcs::SkipAtEmission(const CArcheInfo& arc) const {
    if (InsideTuplet(arc.extent))
        return true;
    if (localizer_ && localizer_->IsInsideStemOrRestFermata(arc.extent))
        return true;
    return arc.IsHairpin() && CoveredByTwin(arc);
}

bool CLocArcs::EmitArc(IPageScoreEmitter& builder, int cursor, CArcheInfo& arc, bool fallback) {
    if (!builder.SeekCursor(cursor, arc.stave))
        return false;
    if (arc.IsHairpin()) {
        builder.AddHairpin(cursor, arc.box, arc.code == kArcCrescendo);
        arc.emitted = true;
        return true;
    }
    if (!arc.IsCurve())
        return false;
    // The builder may change the code, so it works on a copy; a refused arc keeps its own code for
    // the second attempt.
    int code = arc.code;
    if (builder.AddSlurOrTie(cursor, arc.leftEnd.x, arc.leftEnd.y, arc.rightEnd.x, arc.rightEnd.y, arc.shape,
                             arc.box, arc.extent, fallback, &code)) {
        arc.code = code;
        arc.emitted = true;
        return true;
    }
    return false;
}

void CLocArcs::EmitToScore(IPageScoreEmitter& builder, int cursor) {
    // First attempt without the fallback; arcs refused here stay unmarked and are taken up by the
    // next loop.
    for (auto& arc : arcs_)
        if (!SkipAtEmission(*arc))
            EmitArc(builder, cursor, *arc, false);
    // What no tie took becomes a slur, unless ties above and below it show it is the inside of a tie pair.
    for (auto& arc : arcs_) {
        if (arc->emitted || SkipAtEmission(*arc))
            continue;
        // Only ties on the same stave that share columns with the arc count. The arc may meet
        // itself here, but the strict comparisons keep it from counting as its own neighbour.
        bool above = false, below = false;
        for (const auto& t : arcs_) {
            if (t->stave != arc->stave || t->code != kArcTie || t->extent.right <= arc->extent.left ||
                arc->extent.right <= t->extent.left)
                continue;
            above = above || t->box.top < arc->box.top;
            below = below || t->box.bottom > arc->box.bottom;
        }
        EmitArc(builder, cursor, *arc, !(above && below));
    }
    for (const auto& t : tuplets_)
        if (t->IsComplete())
            EmitTuplet(builder, cursor, *t);
    for (const auto& e : endings_) {
        if (!builder.SeekCursor(cursor, e->stave))
            continue;
        // The area test gets a copy, so the ending's own box is what reaches the score.
        TLocBox area = e->box;
        if (localizer_ && localizer_->MatchGuitarArea(&area))
            continue;
        builder.AddEnding(cursor, e->box, e->leftHook, e->rightHook);
    }
}

} // namespace recognition

// The beams of a page: their lines, the joining of traced pieces, the stems each beam joins, and the
// building passes from the stems' beam ends to the checked beams that are erased and emitted.
#include "recognition/notes/LocBeam.h"

#include "recognition/control/Localizer.h"
#include "recognition/control/RleImage.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/TakenAreaEraser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace recognition {

namespace {

// The result is cut toward zero, so callers add 0.5 first to round a positive offset. The clamp to
// 1e9 either way keeps the cast inside the range of int, where an oversized double would be
// undefined behaviour; infinities and NaN give 0.
int Trunc(double v) {
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

// Black pixels in the rectangle [left, right) x [top, bottom); 0 outside the page.
long BlackIn(const CRleImage& rle, int left, int top, int right, int bottom) {
    // The clipping comes before the narrowing below: the corners are cast to int16_t, so the
    // page's width and height must fit 16 bits. It also sizes the profile, which holds one count
    // per remaining row.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, rle.Width());
    bottom = std::min(bottom, rle.Height());
    if (left >= right || top >= bottom)
        return 0;
    std::vector<int16_t> profile(static_cast<size_t>(bottom - top));
    int low = 0, high = 0, mean = 0;
    const TShortRect r{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                       static_cast<int16_t>(bottom)};
    rle.ProfileRows(r, &low, &high, &mean, profile.data());
    long sum = 0;
    for (int16_t v : profile)
        sum += v;
    return sum;
}

} // namespace

// --- the line ---------------------------------------------------------------------------------------------

TLocBeamSegment TLocBeamSegment::FromStemEnd(const TBeamSegment& s) {
    // A traced piece may run either way from its stem, so the ends are ordered here and leftX <=
    // rightX holds afterwards. A piece from (120, 40) to (80, 44) becomes left (80, 44), right
    // (120, 40). The slope needs no change, as swapping the ends of a line does not alter it.
    TLocBeamSegment b;
    b.found = s.found;
    b.leftX = std::min(s.startX, s.farX);
    b.leftY = s.startX <= s.farX ? s.startY : s.farY;
    b.rightX = std::max(s.startX, s.farX);
    b.rightY = s.startX <= s.farX ? s.farY : s.startY;
    b.thickness = s.thickness;
    b.lineCount = s.lineCount;
    b.slope = s.slope;
    b.intercept = s.intercept;
    return b;
}

int TLocBeamSegment::YAtX(int x) const {
    // The line is anchored at the left end and follows `slope`; neither the right end nor
    // `intercept` takes part. With the left end at (100, 50) and slope 0.1, x = 137 gives 3.7 +
    // 0.5 = 4.2, cut to 4, so y = 54. While the slope is a fitted or mixed one, the value at
    // rightX can differ from rightY.
    return leftY + Trunc((static_cast<double>(x) - leftX) * slope + 0.5);
}

void TLocBeamSegment::SetEnds(int x1, int x2) {
    // Both y values are worked out before a field is written, because YAtX reads leftX and leftY.
    // Storing the new left end first would shift the anchor under the second call.
    const int y1 = x1 != leftX ? YAtX(x1) : leftY;
    const int y2 = x2 != rightX ? YAtX(x2) : rightY;
    leftX = x1;
    leftY = y1;
    rightX = x2;
    rightY = y2;
}

void TLocBeamSegment::UpdateSlope() {
    // A line whose ends share one x keeps its former slope, which avoids a division by zero. The
    // intercept is left as it was.
    if (rightX != leftX)
        slope = static_cast<double>(rightY - leftY) / (rightX - leftX);
}

// The longer line counts for more: extents 30 and 10 give w = 0.75, so slopes 0.1 and 0.3 mix to
// 0.15. A line of no extent has no say, and if both have none the other's values are taken. The
// weights come from the current ends, so this has to run before a caller moves them.
void TLocBeamSegment::MixSlopes(const TLocBeamSegment& other) {
    const int own = std::abs(rightX - leftX);
    const int theirs = std::abs(other.rightX - other.leftX);
    double w = 0;
    if (own == 0)
        w = 0;
    else if (theirs == 0)
        w = 1;
    else
        w = static_cast<double>(own) / (theirs + own);
    slope = w * slope + (1 - w) * other.slope;
    intercept = w * intercept + (1 - w) * other.intercept;
}

// The distance is vertical, measured in column px between the point and the line through (ox, oy);
// it is not the perpendicular distance.
int TLocBeamSegment::DistanceToLine(int px, int py, int ox, int oy, double slope) {
    return std::abs(oy + Trunc((static_cast<double>(px) - ox) * slope + 0.5) - py);
}

bool TLocBeamSegment::SlopesClose(const TLocBeamSegment& other) const {
    // This is a coarse filter: slopes 0.2 and 1.0 still pass. JoinSegment gets its precision from
    // the four end distances it checks afterwards.
    return std::fabs(slope - other.slope) < 0.9;
}

bool TLocBeamSegment::IsGapFilled(const CRleImage& rle, int left, int top, int right, int bottom) {
    // The pixels are counted with right and bottom excluded. A width or height below 3, including
    // a negative one left by a caller's clipping, counts as filled without looking at the image.
    // Otherwise a 10 x 4 gap needs (200 + 4) / 8 = 25 black pixels. Callers clip to the page
    // first, since the area is taken from the arguments while off-page pixels never count as
    // black.
    const long w = right - left;
    const long h = bottom - top;
    if (w < 3 || h < 3)
        return true;
    return BlackIn(rle, left, top, right, bottom) >= (5 * w * h + 4) / 8;
}

// The cheap geometric tests run first and the pixel count last. Nothing is written until they have
// all passed, so a false result leaves this line unchanged and the caller can go on to try
// another.
bool TLocBeamSegment::JoinSegment(const TLocBeamSegment& b, int gap, const CRleImage& rle) {
    if (leftX > b.rightX + gap || b.leftX > rightX + gap)
        return false;
    if (std::min(b.leftY, b.rightY) > std::max(leftY, rightY) + thickness ||
        std::min(leftY, rightY) > std::max(b.leftY, b.rightY) + b.thickness)
        return false;
    // Integer halves set the limit: thicknesses 9 and 4 are accepted because 9 / 2 is 4, while 9
    // and 3 are refused.
    if (thickness < b.thickness / 2 || b.thickness < thickness / 2)
        return false;
    if (!SlopesClose(b))
        return false;
    // Each piece's two ends are measured against the other piece's line, so a short piece cannot
    // pass merely by crossing a long one at an angle. The tolerance follows this line's own
    // thickness: 8 gives 7 pixels.
    const int t = 3 * thickness / 4 + 1;
    if (DistanceToLine(b.leftX, b.leftY, leftX, leftY, slope) > t ||
        DistanceToLine(b.rightX, b.rightY, leftX, leftY, slope) > t ||
        DistanceToLine(leftX, leftY, b.leftX, b.leftY, b.slope) > t ||
        DistanceToLine(rightX, rightY, b.leftX, b.leftY, b.slope) > t)
        return false;
    // Only pieces that are apart need the ink test; pieces overlapping in x have no gap between
    // them.
    if (rightX < b.leftX || b.rightX < leftX) {
        const TLocBeamSegment& l = rightX < b.leftX ? *this : b;
        const TLocBeamSegment& r = rightX < b.leftX ? b : *this;
        // One column at the end of the left piece and one at the start of the right piece, each over its
        // band, united.
        const int x0 = l.rightX;
        const int x1 = r.leftX;
        // Both edges of both bands enter the minimum and the maximum because a negative thickness
        // puts the second edge above the first.
        int top = std::min({l.rightY, l.rightY + l.thickness, r.leftY, r.leftY + r.thickness});
        int bottom = std::max({l.rightY, l.rightY + l.thickness, r.leftY, r.leftY + r.thickness});
        int left = std::min(x0, x1 - 1);
        int right = std::max(x0 + 1, x1);
        // Widths of 1, 2 and 3 grow to 5, 4 and 5. Without this a gap of one or two columns would
        // fall under the width limit of IsGapFilled and pass with no ink looked at.
        if (right - left <= 3) {
            const int widen = (5 - (right - left)) / 2;
            left -= widen;
            right += widen;
        }
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, rle.Width());
        bottom = std::min(bottom, rle.Height());
        if (!IsGapFilled(rle, left, top, right, bottom))
            return false;
    }
    // The mixing must precede the end updates below, since its weights are the extents of the two
    // pieces before they are united.
    MixSlopes(b);
    // The outer end on either side is copied from the piece that reaches farther, so the joined
    // line spans both. The slope stays the mixed one and is not refitted to the new ends.
    if (b.leftX < leftX) {
        leftX = b.leftX;
        leftY = b.leftY;
    }
    if (b.rightX > rightX) {
        rightX = b.rightX;
        rightY = b.rightY;
    }
    thickness = (thickness + b.thickness + 1) / 2;
    return true;
}

// --- the beam's stems -------------------------------------------------------------------------------------

void CLocBeamPage::Init() {
    // Only the stem list and foundStems are reset. The line itself stays, which lets AddBeamEnd
    // copy a segment into the beam before calling this.
    entryCount_ = 0;
    foundStems = 0;
    for (TEntry& e : entries_)
        e = TEntry{};
}

CLocBeamPage::TEntry CLocBeamPage::GetEntry(int i) const {
    if (i < 0 || i >= entryCount_)
        throw CLocExc_BadNumStem(i);
    return entries_[i];
}

void CLocBeamPage::SetEntry(int i, int stave, int stem, int end) {
    if (i < 0 || i >= entryCount_)
        throw CLocExc_BadNumStem(i);
    entries_[i] = {stave, stem, end};
}

int CLocBeamPage::AddStem(int stave, int stem, int end) {
    // Duplicates are not looked for here; the callers in this class and the manager check with
    // HoldsStem first or start from an empty beam.
    if (entryCount_ >= kMaxEntries)
        return 0;
    entries_[entryCount_++] = {stave, stem, end};
    return 1;
}

bool CLocBeamPage::FindEntry(int stave, int stem, int end, int* index) const {
    for (int i = 0; i < entryCount_; ++i)
        if (entries_[i].stave == stave && entries_[i].stem == stem && entries_[i].end == end) {
            *index = i;
            return true;
        }
    *index = entryCount_;
    return false;
}

bool CLocBeamPage::HoldsStem(int stave, int stem) const {
    for (int i = 0; i < entryCount_; ++i)
        if (entries_[i].stave == stave && entries_[i].stem == stem)
            return true;
    return false;
}

void CLocBeamPage::RemoveEntry(int i) {
    if (i < 0 || i >= entryCount_)
        throw CLocExc_BadNumStem(i);
    // The later entries close up, so their order is kept and the next entry now stands at index i.
    // A loop that removes must therefore not advance its index after the call.
    for (int k = i; k + 1 < entryCount_; ++k)
        entries_[k] = entries_[k + 1];
    --entryCount_;
    entries_[entryCount_] = TEntry{};
}

void CLocBeamPage::SortEntries() {
    for (int i = 0; i + 1 < entryCount_; ++i) {
        int best = i;
        for (int k = i + 1; k < entryCount_; ++k) {
            const TEntry& a = entries_[k];
            const TEntry& b = entries_[best];
            // Entries (stave 0, stem 3), (1, 2), (0, 5) end up as (0, 5), (0, 3), (1, 2).
            if (a.stave < b.stave || (a.stave == b.stave && a.stem > b.stem))
                best = k;
        }
        std::swap(entries_[i], entries_[best]);
    }
}

void CLocBeamPage::MergeEntries(const CLocBeamPage& other) {
    // The comparison ignores the end, so a stem already held keeps the end recorded in this beam
    // even if the other beam has it at the opposite one.
    for (int i = 0; i < other.entryCount_; ++i)
        if (!HoldsStem(other.entries_[i].stave, other.entries_[i].stem))
            AddStem(other.entries_[i].stave, other.entries_[i].stem, other.entries_[i].end);
}

void CLocBeamPage::GetMajority(int* stave, int* end) const {
    if (entryCount_ == 0)
        throw CLocExc_NoStemsInBeam();
    int best = entries_[0].stave;
    int bestCount = 0;
    int lower = 0;
    for (int i = 0; i < entryCount_; ++i) {
        lower += entries_[i].end == 1;
        int count = 0;
        for (int k = 0; k < entryCount_; ++k)
            count += entries_[k].stave == entries_[i].stave;
        // The strict comparison is what lets the first stave met win a tie. For the end, two lower
        // entries out of four give 2 >= 2 and so end 1.
        if (count > bestCount) {
            bestCount = count;
            best = entries_[i].stave;
        }
    }
    *stave = best;
    *end = lower >= entryCount_ - lower ? 1 : 0;
}

// The stem must first stand within reach, then be linked by ink if it lies beyond the beam's end,
// then have one of its ends placed at the band, and finally agree with the stems already held.
// `*end` is written before that last check, so it may be set although the result is false; callers
// use it only on true.
bool CLocBeamPage::TestStem(const TLocRect& stem, int reach, int h, const CRleImage& rle, int* end) const {
    if (stem.left > rightX + reach || stem.right < leftX - reach)
        return false;
    // Up to this many pixels past the beam's end no bridging ink is asked for. A staff height of
    // 80 gives 4, and one of 130 gives 7.
    const int f = std::max(4, (h + 10) / 20);
    // This is the beam's edge in the stem's middle column, extrapolated along the slope when the
    // stem stands outside the beam's ends.
    const int y =
        leftY + Trunc((static_cast<double>((stem.left + stem.right + 1) / 2) - leftX) * slope + 0.5);
    if (stem.left > rightX + f || stem.right < leftX - f) {
        // A stem beyond the beam's end is joined only by ink bridging the gap.
        const bool right = stem.left > rightX + f;
        const int endY = right ? rightY : leftY;
        int top = std::min(y, endY);
        int bottom = std::max(y, endY) + thickness;
        // A negative thickness can carry the second edge above the first, which would otherwise
        // make the height negative and count as filled.
        if (top > bottom)
            std::swap(top, bottom);
        // The tested columns lie strictly between the beam's end and the stem's box, so neither
        // the beam's nor the stem's own ink helps to fill the gap.
        const int x0 = right ? rightX + 1 : stem.right + 1;
        const int x1 = right ? stem.left - 1 : leftX - 1;
        if (!IsGapFilled(rle, std::max(x0, 0), std::max(top, 0), std::min(x1 + 1, rle.Width()),
                         std::min(bottom, rle.Height())))
            return false;
    }
    const int half = (thickness + 1) / 2;
    // A stem shorter than the staff height gets twice the slack on the side where it falls short
    // of the band: thickness 7 gives half = 4 and v = 8.
    const int v = stem.bottom - stem.top < h ? 2 * half : half;
    int decided = 0;
    // The upper end is tried first, so a short stem with both ends near the band is taken as
    // joined at its upper end.
    if (stem.top >= y - half && stem.top <= y + thickness + v) {
        decided = 0;
    } else if (stem.bottom >= y - v && stem.bottom <= y + thickness + half) {
        decided = 1;
    } else if (stem.top < y && stem.top < y + thickness && y < stem.bottom && y + thickness < stem.bottom) {
        // The band runs through the stem, so the end nearer to the band's middle is chosen. For a
        // stem from 100 to 200 with y = 170 and thickness 8, the distances are 74 to the top and
        // 26 to the bottom, which gives end 1.
        decided = thickness / 2 + y - stem.top >= stem.bottom - thickness / 2 - y ? 1 : 0;
    } else {
        // The stem stops short of the band. It may be up to one staff height away, provided the
        // rows between are mostly inked across the stem's width.
        if (y + h < stem.top || stem.bottom < y - h)
            return false;
        const bool above = y < stem.top;
        decided = above ? 0 : 1;
        const int from = above ? y : stem.bottom;
        const int to = above ? stem.top : y;
        const int left = std::max<int>(stem.left, 0);
        const int right = std::min<int>(stem.right, rle.Width());
        int empty = 0;
        for (int row = std::max(from, 0); row < std::min(to, rle.Height()); ++row)
            empty += BlackIn(rle, left, row, right, row + 1) == 0;
        // A gap of 30 rows with v = 8 tolerates max(8, 32 / 3) = 10 rows without ink; an eleventh
        // refuses the stem.
        if (empty > std::max(v, (to - from + 2) / 3))
            return false;
    }
    *end = decided;
    // A stem whose box really meets the beam's band is accepted whatever ends the other stems
    // have.
    const int bandTop = std::min(y, y + thickness);
    const int bandBottom = std::max(y, y + thickness);
    if (bandTop <= stem.bottom && bandBottom >= stem.top && leftX <= stem.right && rightX >= stem.left)
        return true;
    // A stem that does not touch the band is weaker evidence, so it has to join at the same end as
    // the stems already held. Only a beam with both kinds of entry accepts either end.
    int upper = 0, lower = 0;
    for (int i = 0; i < entryCount_; ++i)
        (entries_[i].end == 0 ? upper : lower) += 1;
    if (upper > 0 && lower > 0)
        return true;
    return decided == (upper == 0 ? 1 : 0);
}

// --- the manager ------------------------------------------------------------------------------------------

CLocStem& CLocMgrBeam::StemOf(const CLocBeamPage::TEntry& e) const {
    // Entries hold stave and stem numbers, not pointers, and are looked up on each use. They must
    // therefore be renumbered through RemoveStem or RenumberForInsertedStem whenever stem records
    // shift.
    return localizer_->GetStem(e.stave, e.stem);
}

CStaveParams& CLocMgrBeam::ParamsOf(int stave) const {
    return localizer_->GetStave(stave)->Params();
}

int CLocMgrBeam::HeightOf(int stave) const {
    return ParamsOf(stave).height;
}

int CLocMgrBeam::GetStemCount(int beam) const {
    return beam >= 0 && beam < GetBeamCount() ? beams_[beam].EntryCount() : -1;
}

int CLocMgrBeam::GetMajority(int beam, int* stave, int* end) const {
    // A bad beam number sets only `*stave`, leaving `*end` untouched. An empty beam is not caught
    // here: the exception of the beam's own GetMajority passes through.
    if (beam < 0 || beam >= GetBeamCount()) {
        *stave = -1;
        return -1;
    }
    beams_[beam].GetMajority(stave, end);
    return *stave;
}

int CLocMgrBeam::GetLeftEnd(int beam, int* x, int* y) const {
    if (beam < 0 || beam >= GetBeamCount())
        return -1;
    *x = beams_[beam].leftX;
    *y = beams_[beam].leftY;
    return 0;
}

int CLocMgrBeam::GetRightEnd(int beam, int* x, int* y) const {
    if (beam < 0 || beam >= GetBeamCount())
        return -1;
    *x = beams_[beam].rightX;
    *y = beams_[beam].rightY;
    return 0;
}

bool CLocMgrBeam::FindBeam(TLocBox* r) const {
    for (const CLocBeamPage& b : beams_) {
        // The box covers the end points alone, without the thickness, so for a level beam it is a
        // single row high. The first hit is the leftmost one, as the beams are in order of left x.
        const TLocBox box{b.leftX, std::min(b.leftY, b.rightY), b.rightX, std::max(b.leftY, b.rightY)};
        if (LocBoxesOverlap(box, *r)) {
            *r = box;
            return true;
        }
    }
    return false;
}

// One beam is moved to its place by neighbour swaps; the others must already be in order.
// References and indices to beams may name a different beam afterwards, so callers stop using
// theirs after this call.
void CLocMgrBeam::ResortBeam(int i) {
    if (i < 0 || i >= GetBeamCount())
        return;
    while (i > 0 && beams_[i - 1].leftX > beams_[i].leftX) {
        std::swap(beams_[i - 1], beams_[i]);
        --i;
    }
    while (i + 1 < GetBeamCount() && beams_[i + 1].leftX < beams_[i].leftX) {
        std::swap(beams_[i + 1], beams_[i]);
        ++i;
    }
}

void CLocMgrBeam::AddBeamEnd(int s, int j) {
    if (!localizer_ || !localizer_->Rle())
        return;
    const CRleImage& rle = *localizer_->Rle();
    try {
        CLocStem& stem = localizer_->GetStem(s, j);
        if (stem.stemless)
            return;
        const int h = HeightOf(s);
        for (int e = 0; e < 2; ++e) {
            if (!stem.endSegments[e].found)
                continue;
            const TLocBeamSegment segment = TLocBeamSegment::FromStemEnd(stem.GetEndSegment(e));
            // This is the farthest left x at which a beam can still matter to the piece: a sixth
            // of the staff height past the piece or the stem, whichever reaches farther right,
            // kept within the page.
            const int limit =
                std::min(h / 6 + std::max<int>(segment.rightX, stem.stemBox.right), rle.Width() - 1);
            bool joined = false;
            for (int i = 0; i < GetBeamCount(); ++i) {
                CLocBeamPage& beam = beams_[i];
                // Beams are sorted by left x, so once one begins past the limit the later ones do
                // too. Meeting a beam that already holds this stem also ends the search, and the
                // piece then starts a beam of its own.
                if (beam.leftX > limit || beam.HoldsStem(s, j))
                    break;
                if (beam.JoinSegment(segment, h / 6, rle) && beam.AddStem(s, j, e)) {
                    // Joining may have moved the beam's left end to the left, and the early exits
                    // of the scans depend on the order.
                    ResortBeam(i);
                    joined = true;
                    break;
                }
            }
            if (joined)
                continue;
            CLocBeamPage beam;
            static_cast<TLocBeamSegment&>(beam) = segment;
            beam.Init();
            beam.AddStem(s, j, e);
            beams_.push_back(beam);
            ResortBeam(GetBeamCount() - 1);
        }
    } catch (const CLocExc&) {
    }
}

void CLocMgrBeam::BuildBeams() {
    if (!localizer_)
        return;
    // Staves are numbered without holes, so the first one not found ends the loop. Existing beams
    // are not cleared here; a rebuild needs RemoveAll first, or the new beams are added to the
    // old.
    for (int s = 0; s < CLocalizer::kMaxStaves && localizer_->FindStave(s); ++s)
        for (int j = 0; j < localizer_->FindStave(s)->StemCount(); ++j)
            AddBeamEnd(s, j);
    // AddBeamEnd adds nothing when there is no page image. On a list that started empty, this
    // return therefore also keeps the steps below from dereferencing a null Rle().
    if (beams_.empty())
        return;
    // The order matters: clipping needs the attached stems, the length test needs the clipped ends
    // and foundStems, and the final check uses the stave thickness that UnifyBeamThickness may
    // have reset.
    AttachCrossingStems();
    JoinCollinearBeams();
    ClipBeamsToStems();
    DropShortAndStackedBeams();
    UnifyBeamThickness();
    UpdateStemBeamLines();
    VerifyBeamStems();
}

void CLocMgrBeam::AttachCrossingStems() {
    const CRleImage& rle = *localizer_->Rle();
    // The count has to be taken before stems are attached, because DropShortAndStackedBeams asks
    // more length of a beam that began with fewer than two traced stems.
    for (CLocBeamPage& beam : beams_)
        beam.foundStems = beam.EntryCount();
    for (int s = 0; s < CLocalizer::kMaxStaves && localizer_->FindStave(s); ++s) {
        CLocStave& stave = *localizer_->GetStave(s);
        const int h = stave.Params().height;
        const int q = h / 4;
        for (int j = 0; j < stave.StemCount(); ++j) {
            const CLocStem& stem = stave.Stem(j);
            if (stem.stemless)
                continue;
            for (CLocBeamPage& beam : beams_) {
                // The margin equals the reach passed to TestStem, so the beams skipped here would
                // be refused there as well. Adding a stem does not move the beam's ends, so the
                // order holds during the loop.
                if (beam.leftX - q > stem.stemBox.right)
                    break;
                if (beam.HoldsStem(s, j))
                    continue;
                int end = 0;
                if (beam.TestStem(stem.stemBox, q, h, rle, &end))
                    beam.AddStem(s, j, end);
            }
        }
    }
}

bool CLocMgrBeam::IsContainedBeam(int ia, int ib) {
    const CLocBeamPage& a = beams_[ia];
    const CLocBeamPage& b = beams_[ib];
    if (a.leftX > b.leftX || b.rightX > a.rightX)
        return false;
    // The sum of both thicknesses is the vertical tolerance, looser than that of JoinSegment,
    // since here beam b already lies within the horizontal extent of beam a.
    const int T = a.thickness + b.thickness;
    if (std::min(a.leftY, a.rightY) > std::max(b.leftY, b.rightY) + T ||
        std::min(b.leftY, b.rightY) > std::max(a.leftY, a.rightY) + T)
        return false;
    if (TLocBeamSegment::DistanceToLine(b.leftX, b.leftY, a.leftX, a.leftY, a.slope) > T ||
        TLocBeamSegment::DistanceToLine(b.rightX, b.rightY, a.leftX, a.leftY, a.slope) > T)
        return false;
    if (b.EntryCount() == 0)
        return false;
    // Lying inside is not enough: beam a must also have a stem within about a quarter staff height
    // of beam b, 20 pixels for a height of 80. The entry check above is needed because the height
    // is read from the first entry of b.
    const int r = (HeightOf(b.GetEntry(0).stave) + 2) / 4;
    for (int k = 0; k < a.EntryCount(); ++k) {
        const CLocStem& stem = StemOf(a.GetEntry(k));
        if (stem.stemBox.left < b.rightX + r && stem.stemBox.right > b.leftX - r)
            return true;
    }
    return false;
}

void CLocMgrBeam::JoinCollinearBeams() {
    const CRleImage& rle = *localizer_->Rle();
    for (int i = 0; i < GetBeamCount(); ++i) {
        bool again = true;
        // After each union beam i may be longer and thicker, so the tolerance is recomputed
        // (thickness 8 gives 12) and the search restarts just behind i. Beams passed over earlier
        // may now be in reach.
        while (again) {
            again = false;
            const int t = (3 * beams_[i].thickness + 1) / 2;
            for (int j = i + 1; j < GetBeamCount() && beams_[j].leftX < beams_[i].rightX + t; ++j) {
                const TLocBeamSegment other = beams_[j];
                // JoinSegment extends the line of beam i, whereas a contained beam only hands over
                // its stems. Beam j starts no farther left than i, so a join does not move the
                // left end of i and the list stays sorted.
                if (beams_[i].JoinSegment(other, t, rle) || IsContainedBeam(i, j)) {
                    beams_[i].MergeEntries(beams_[j]);
                    RemoveBeam(j);
                    again = true;
                    break;
                }
            }
        }
    }
}

void CLocMgrBeam::ClipBeamsToStems() {
    for (CLocBeamPage& beam : beams_) {
        if (beam.EntryCount() == 0)
            continue;
        // The start values are the opposite ends, so the first stem replaces them unless it lies
        // beyond them. The clip can only shorten: a beam from 100 to 300 with stem boxes 110-114
        // and 280-284 becomes 110 to 284.
        int smallest = beam.rightX;
        int largest = beam.leftX;
        for (int k = 0; k < beam.EntryCount(); ++k) {
            const CLocStem& stem = StemOf(beam.GetEntry(k));
            smallest = std::min<int>(smallest, stem.stemBox.left);
            largest = std::max<int>(largest, stem.stemBox.right);
        }
        const int left = std::max<int>(beam.leftX, smallest);
        const int right = std::min<int>(beam.rightX, largest);
        if (left != beam.leftX || right != beam.rightX)
            beam.SetEnds(left, right);
    }
    // Clipping moves left ends independently of one another, so the order that the next steps scan
    // by has to be restored.
    std::stable_sort(beams_.begin(), beams_.end(),
                     [](const CLocBeamPage& a, const CLocBeamPage& b) { return a.leftX < b.leftX; });
}

void CLocMgrBeam::UpdateExtents(CLocBeamPage& beam) {
    if (beam.EntryCount() < 2)
        return;
    // Starting from the beam's own ends means this can only lengthen the line, the reverse of
    // ClipBeamsToStems. The new y values follow the current slope, so the slopes must be mixed
    // before the call.
    int smallest = beam.leftX;
    int largest = beam.rightX;
    for (int k = 0; k < beam.EntryCount(); ++k) {
        const CLocStem& stem = StemOf(beam.GetEntry(k));
        smallest = std::min<int>(smallest, stem.stemBox.left);
        largest = std::max<int>(largest, stem.stemBox.right);
    }
    beam.SetEnds(smallest, largest);
}

int CLocMgrBeam::MergeStacked(int ia, int ib) {
    CLocBeamPage& a = beams_[ia];
    CLocBeamPage& b = beams_[ib];
    int shared = 0;
    int lower = 0;
    for (int k = 0; k < a.EntryCount(); ++k) {
        const CLocBeamPage::TEntry e = a.GetEntry(k);
        int index = 0;
        shared += b.FindEntry(e.stave, e.stem, e.end, &index);
        lower += e.end == 1;
    }
    for (int k = 0; k < b.EntryCount(); ++k)
        lower += b.GetEntry(k).end == 1;
    // Two beams count as stacked only if they share a stem at the same end. Neighbouring beams
    // with no such entry are left alone.
    if (shared == 0)
        return 0;
    // Both heights are compared in one column, the left end of a. With a lower-end entry in either
    // beam, a.leftY = 200 and b at 215, a is absorbed and the lower line survives; with upper ends
    // only, the upper one does. Equal heights absorb b.
    const int y = a.YAtXOf(a.leftX, b);
    // Of two stacked lines the one farther from the noteheads survives.
    const bool absorbA = lower > 0 ? a.leftY < y : a.leftY > y;
    CLocBeamPage& survivor = absorbA ? b : a;
    const CLocBeamPage& absorbed = absorbA ? a : b;
    int held = 0;
    for (int k = 0; k < absorbed.EntryCount(); ++k) {
        const CLocBeamPage::TEntry e = absorbed.GetEntry(k);
        int index = 0;
        held += survivor.FindEntry(e.stave, e.stem, e.end, &index);
    }
    // If the survivor already has each of the absorbed entries, its line is left exactly as
    // measured.
    if (held < absorbed.EntryCount()) {
        survivor.MixSlopes(absorbed);
        survivor.MergeEntries(absorbed);
        UpdateExtents(survivor);
    }
    // Neither beam is erased here. The caller has to remove the one named by the result, or the
    // absorbed beam stays in the list.
    return absorbA ? 1 : 2;
}

void CLocMgrBeam::DropShortAndStackedBeams() {
    for (int i = 0; i < GetBeamCount();) {
        const CLocBeamPage& beam = beams_[i];
        bool drop = beam.EntryCount() < 2;
        if (!drop) {
            const int h = HeightOf(beam.GetEntry(0).stave);
            // For a staff height of 80, a beam with fewer than two traced stems must be longer
            // than 40 pixels, while one with two or more needs more than 27.
            const int shortest = beam.foundStems < 2 ? (h + 1) / 2 : (h + 2) / 3;
            drop = beam.rightX - beam.leftX <= shortest;
        }
        if (drop)
            RemoveBeam(i);
        else
            ++i;
    }
    for (int i = 0; i < GetBeamCount(); ++i) {
        for (int j = i + 1;
             j < GetBeamCount() && beams_[j].leftX - 2 * beams_[j].thickness < beams_[i].rightX;) {
            const int merged = MergeStacked(i, j);
            if (merged == 2) {
                RemoveBeam(j);
                continue;
            }
            if (merged == 1) {
                // With beam i gone, the next beam takes its index, so the scan begins again behind
                // it. The check below covers the case where i was followed by nothing more.
                RemoveBeam(i);
                j = i + 1;
                if (i >= GetBeamCount())
                    break;
                continue;
            }
            ++j;
        }
    }
    // UpdateExtents may have moved a survivor's left end during the merging.
    std::stable_sort(beams_.begin(), beams_.end(),
                     [](const CLocBeamPage& a, const CLocBeamPage& b) { return a.leftX < b.leftX; });
}

void CLocMgrBeam::UnifyBeamThickness() {
    const int n = localizer_->CountStaves();
    if (n == 0)
        return;
    const int h0 = HeightOf(0);
    for (int s = 1; s < n; ++s) {
        const int h = HeightOf(s);
        // The heights must agree within about a sixth, tested both ways round. With h0 = 80 a
        // stave of 75 passes, but one of 95 fails, and a single failure leaves the thickness of
        // the whole page as it was.
        if (!((5 * h0 + 3) / 6 < h && h < (7 * h0 + 3) / 6 && (5 * h + 3) / 6 < h0 && h0 < (7 * h + 3) / 6))
            return;
    }
    long sum = 0;
    int k = 0;
    // Staves with a weight below 2 do not contribute to the mean, yet they receive it below.
    // Averages of 7, 8 and 8 give (1 + 23) / 3 = 8.
    for (int s = 0; s < n; ++s)
        if (ParamsOf(s).avg3Weight >= 2) {
            sum += ParamsOf(s).avg3;
            ++k;
        }
    if (k == 0)
        return;
    const int mean = static_cast<int>((k / 2 + sum) / k);
    for (int s = 0; s < n; ++s)
        ParamsOf(s).ResetAvg3(mean);
}

void CLocMgrBeam::UpdateStemBeamLines() {
    for (CLocBeamPage& beam : beams_)
        for (int k = 0; k < beam.EntryCount(); ++k) {
            const CLocBeamPage::TEntry e = beam.GetEntry(k);
            StemOf(e).ReestimateLineCount(e.end, ParamsOf(e.stave));
        }
}

void CLocMgrBeam::VerifyBeamStems() {
    for (int i = 0; i < GetBeamCount();) {
        CLocBeamPage& beam = beams_[i];
        beam.SortEntries();
        // Clipping and merging moved the ends while the slope stayed fitted or mixed. It is now
        // taken from the final end points, so that YAtX follows the line between them in the
        // checks below.
        beam.UpdateSlope();
        for (int k = 0; k < beam.EntryCount();) {
            const CLocBeamPage::TEntry e = beam.GetEntry(k);
            CLocStem& stem = StemOf(e);
            const int y = beam.YAtX((stem.stemBox.left + stem.stemBox.right) / 2);
            // The stave's average counts twice against the beam's own thickness, which dampens one
            // badly measured beam: 7 and an average of 8 give (7 + 1 + 16) / 3 = 8.
            const int t = (beam.thickness + 1 + 2 * ParamsOf(e.stave).avg3) / 3;
            if (stem.CheckAgainstBeam(y, beam.leftX, beam.rightX, t, beam.slope, e.end))
                ++k;
            else
                beam.RemoveEntry(k);
        }
        // Empty beams must not stay, because GetMajority throws on them later. A beam left with
        // one stem is kept here and dealt with in EmitAll.
        if (beam.EntryCount() == 0)
            RemoveBeam(i);
        else
            ++i;
    }
}

void CLocMgrBeam::AssembleBeams() {
    if (!localizer_ || !localizer_->Rle())
        return;
    for (CLocBeamPage& beam : beams_) {
        int stave = 0, end = 0;
        beam.GetMajority(&stave, &end);
        for (int k = 0; k < beam.EntryCount(); ++k) {
            const CLocBeamPage::TEntry e = beam.GetEntry(k);
            if (e.end != end)
                StemOf(e).RemeasureBeamLines(e.end, ParamsOf(e.stave), *localizer_->Rle());
        }
    }
}

void CLocMgrBeam::RemoveStem(int stave, int stem) {
    for (int i = 0; i < GetBeamCount();) {
        CLocBeamPage& beam = beams_[i];
        for (int k = 0; k < beam.EntryCount();) {
            const CLocBeamPage::TEntry e = beam.GetEntry(k);
            // The removed stem may be held at either end, so the scan runs on after a hit.
            // Removing stem 4 drops its entries, turns stem 5 of the same stave into 4 and leaves
            // stem 3 alone.
            if (e.stave == stave && e.stem == stem) {
                beam.RemoveEntry(k);
                continue;
            }
            if (e.stave == stave && e.stem > stem)
                beam.SetEntry(k, e.stave, e.stem - 1, e.end);
            ++k;
        }
        if (beam.EntryCount() == 0)
            RemoveBeam(i);
        else
            ++i;
    }
}

void CLocMgrBeam::RenumberForInsertedStem(int stave, int stem, int split) {
    for (CLocBeamPage& beam : beams_)
        for (int k = 0; k < beam.EntryCount(); ++k) {
            const CLocBeamPage::TEntry e = beam.GetEntry(k);
            if (e.stave != stave || e.stem < stem)
                continue;
            // Inserting at 4 turns an entry for stem 5 into 6. An entry for stem 4 itself becomes
            // 5 without a split; with one, it does so only at end 1, and an end 0 entry stays with
            // stem 4.
            if (e.stem > stem || !split || e.end == 1)
                beam.SetEntry(k, e.stave, e.stem + 1, e.end);
        }
}

void CLocMgrBeam::MarkTaken(CTakenAreaEraser& eraser) {
    for (CLocBeamPage& beam : beams_) {
        if (beam.EntryCount() == 0)
            continue;
        try {
            const int n = beam.EntryCount();
            int uStave = beam.GetEntry(0).stave;
            for (int i = 0; i + 1 < n; ++i) {
                int best = i;
                // Entries are put in order of their stems' left edges, across staves, so that
                // neighbours in the list are neighbours on the page. This replaces the order made
                // by SortEntries and remains after the call.
                for (int k = i + 1; k < n; ++k)
                    if (StemOf(beam.GetEntry(k)).stemBox.left < StemOf(beam.GetEntry(best)).stemBox.left)
                        best = k;
                if (best != i) {
                    const CLocBeamPage::TEntry a = beam.GetEntry(i);
                    const CLocBeamPage::TEntry b = beam.GetEntry(best);
                    beam.SetEntry(i, b.stave, b.stem, b.end);
                    beam.SetEntry(best, a.stave, a.stem, a.end);
                }
                if (i == n - 2)
                    uStave = beam.GetEntry(i).stave;
            }
            // The erased area is widened above and below by a third of the average thickness; an
            // average of 8 adds 2 pixels on each side.
            const int u = ParamsOf(uStave).avg3 / 3;
            for (int k = 0; k + 1 < n; ++k) {
                const CLocBeamPage::TEntry a = beam.GetEntry(k);
                const CLocBeamPage::TEntry b = beam.GetEntry(k + 1);
                int x0 = 0, top0 = 0, bottom0 = 0, x1 = 0, top1 = 0, bottom1 = 0;
                // The beam is erased piece by piece between neighbouring stems, using the band
                // measured at each stem rather than the beam's straight line. A pair lacking a
                // measured column, or whose columns do not run left to right, is skipped. An
                // exception gives up the rest of this beam only.
                if (StemOf(a).GetBeamColumn(a.end, 1, &x0, &top0, &bottom0) &&
                    StemOf(b).GetBeamColumn(b.end, 0, &x1, &top1, &bottom1) && x1 > x0)
                    eraser.EraseQuadrilateral(x0, top0 - u, bottom0 + u, x1, top1 - u, bottom1 + u);
            }
        } catch (const CLocExc&) {
        }
    }
}

void CLocMgrBeam::EmitAll(IPageScoreEmitter& builder, int cursor) {
    for (int i = 0; i < GetBeamCount();) {
        CLocBeamPage& beam = beams_[i];
        int major = 0, majorEnd = 0;
        // The majority is read before stems are dropped, since the loop below may empty the beam
        // and GetMajority would then throw.
        beam.GetMajority(&major, &majorEnd);
        if (!builder.SeekCursor(cursor, major))
            return;
        auto hasLines = [](const TStemEnd& e) { return e.leftLines > 0 || e.rightLines > 0; };
        for (int k = 0; k < beam.EntryCount();) {
            const CLocStem& stem = StemOf(beam.GetEntry(k));
            if (!hasLines(stem.endBeams[0]) && !hasLines(stem.endBeams[1]))
                beam.RemoveEntry(k);
            else
                ++k;
        }
        // Fewer than two stems make no beam. The remaining stem's lines at that end are cleared
        // before the beam is removed, so no lines stay behind for a beam that is not emitted.
        if (beam.EntryCount() < 2) {
            for (int k = 0; k < beam.EntryCount(); ++k)
                StemOf(beam.GetEntry(k)).ClearBeamLines(beam.GetEntry(k).end);
            RemoveBeam(i);
            continue;
        }
        beam.emittedBeam = builder.AddBeam(cursor, beam.leftY, beam.rightY);
        for (int k = 0; k < beam.EntryCount(); ++k) {
            const CLocBeamPage::TEntry e = beam.GetEntry(k);
            CLocStem& stem = StemOf(e);
            // A stem held by two beams is emitted with the first.
            if (stem.emitted || !stem.valid)
                continue;
            try {
                // The stave is passed relative to the majority stave where the cursor was placed:
                // stave 2 in a beam of stave 1 gives 1. A stem that throws is passed over, and the
                // beam's other stems are still emitted.
                stem.EmitNotes(builder, cursor, e.stave - major, e.end, beam.emittedBeam);
            } catch (const CLocExc&) {
            }
        }
        ++i;
    }
}

} // namespace recognition

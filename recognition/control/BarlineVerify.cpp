// Barline verification: whether a column run that crosses a stave is a barline rather than a stem, a clef
// stroke, a brace or a letter. A barline is as tall as the stave, its ink stops at the stave's top and
// bottom (unless it runs on into a joined stave), and it stands free: no note head or flag clings to one
// side of it.
//
// The tests run in order; each either answers (and writes the entry's kind) or lets the run go on to the
// next. A lone stave's run takes the same path with a few tests left out or made stricter, since no other
// stave of a system confirms its lines.
#include "recognition/control/BarlineStageNames.h"
#include "recognition/control/BarlineWidthRule.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace recognition {

namespace {

// The profile buffers hold this many counts; a wider search box is no barline.
constexpr int kProfileLimitPixels = 2000;
// The through-stave measure is made only this many q (about a spacing) right of the stave's start.
constexpr int kThroughLineStartQ = 4;
// A line within this many U of the stave's start stands at its start.
constexpr int kStaveStartUnits = 4;
constexpr int kStaveStartLineUnits = 2;
// A stem's ink runs on up to this many U beyond the stave's top or bottom line.
constexpr int kStemBandUnits = 8;
// The strips beside the line where note heads, flags and dots would cling, in U.
constexpr int kSideStripUnits = 2;

int OneAndAHalf(int v) {
    return v + (v >> 1);
}

// A profile of a box: its clipped rectangle and the least, most and mean ink count of its columns or rows.
struct TBoxProfile {
    TShortRect box{};
    int minimum = 0;
    int maximum = 0;
    int mean = 0;
    int Height() const { return box.bottom - box.top; }
};

// The run under test and its neighbours in the stave's column-run list.
struct TRunCandidate {
    int x = 0;
    int width = 0;
    bool hasPrev = false;
    bool hasNext = false;
    int prevEnd = 0; // where the run before it ends
    int nextX = 0;   // where the run after it starts, or the page width
};

} // namespace

class CBarlineVerifier {
public:
    CBarlineVerifier(CBarlineStage& recognizer, int n, int q, int16_t* entry, bool lone)
        : r_(recognizer), stave_(*recognizer.page_->currentStave), U_(recognizer.lineUnit_),
          W_(recognizer.Width()), H_(recognizer.Height()), sp_(stave_.spacing), lw_(stave_.lineWeight), n_(n),
          q_(q), entry_(entry), lone_(lone), profile_(recognizer.BarProfile(1)),
          strip_(recognizer.BarProfile(2)) {}

    int Verify(int k);

private:
    int Answer(int kind) {
        entry_[kEntryKind] = static_cast<int16_t>(kind);
        return kind;
    }
    TBoxProfile Columns(int left, int top, int right, int bottom, int16_t* buffer) {
        TBoxProfile p;
        p.box = r_.ProfileBox(left, top, right, bottom, &p.minimum, &p.maximum, &p.mean, buffer);
        return p;
    }
    TBoxProfile Rows(int left, int top, int right, int bottom) {
        TBoxProfile p;
        p.box = r_.RowProfileBox(left, top, right, bottom, &p.minimum, &p.maximum, &p.mean, strip_);
        return p;
    }
    int ColumnMin(int left, int top, int right, int bottom) {
        return Columns(left, top, right, bottom, strip_).minimum;
    }

    void FindSearchBox();
    std::optional<int> ThroughStave();
    std::optional<int> MeasureInSearchBox();
    void TraceLoneStaveLine();
    std::optional<int> HeightAndPlace();
    bool InkRunsBeyondStave();
    std::optional<int> SideInk();
    std::optional<int> JudgeSides(int mL, int mR, int xL, int xR);
    bool HeadsAtEnds();
    bool Symmetric();
    int ContrastAtEnds();

    CBarlineStage& r_;
    const TStaveRecord& stave_;
    const int U_, W_, H_, sp_, lw_, n_, q_;
    int16_t* entry_;
    const bool lone_;
    int16_t* profile_;
    int16_t* strip_;

    TRunCandidate run_;
    int y1_ = 0, y5_ = 0; // the stave's top and bottom line at the run
    struct {
        int left, top, right, bottom;
    } search_{}; // the box the line is measured in, before clipping
    // The measured line: its left x, width and kind, and the search box's profile.
    int x0_ = 0, w_ = 0, kind_ = 0;
    TBoxProfile measured_;
    int lineMax_ = 0; // the line's column maximum, last measured by the symmetry test
};

// The box around the run, reaching half a q to each side but not into its neighbours, and a unit beyond
// the stave's top and bottom lines.
void CBarlineVerifier::FindSearchBox() {
    const int half = q_ >> 1;
    int left = std::max(0, run_.x - half);
    if (run_.hasPrev && run_.prevEnd > left)
        left = run_.prevEnd;
    int right = std::min({W_, run_.x + run_.width + half, run_.nextX});
    // Neighbours that touch leave no room: a box of half a unit each side of where they meet.
    if (left >= right) {
        const int g = std::max(1, U_ >> 1);
        const int oldLeft = left;
        left = std::max(0, right - g);
        right = std::min(W_, oldLeft + g);
    }
    search_ = {left, std::max(0, y1_ - U_), right, std::min(H_, y5_ + U_)};
}

// A line through the stave and a spacing beyond it (a system's line into a joined stave) is measured on
// the taller box at once: its ink must fill that box, and the stave's own box save the two units beyond.
std::optional<int> CBarlineVerifier::ThroughStave() {
    if (run_.x <= stave_.left + kThroughLineStartQ * q_)
        return std::nullopt;
    const int half = q_ >> 1;
    const int left = std::max(0, run_.x - half);
    const int right = std::min(W_, run_.x + run_.width + half);
    const int inner = Columns(left, std::max(0, y1_), right, std::min(H_, y5_), profile_).maximum;
    const TBoxProfile outer = Columns(left, std::max(0, y1_ - q_), right, std::min(H_, y5_ + q_), profile_);
    const int h2 = outer.Height();
    const int tol = OneAndAHalf(U_);
    const int innerExpected = h2 - 2 * U_;
    if (h2 <= 0 || outer.maximum < h2 - tol || outer.maximum > h2 + tol || inner < innerExpected - U_ ||
        inner > innerExpected + U_)
        return std::nullopt;
    const int t = lone_ ? lw_ + (lw_ >> 2) : std::max(lw_ + (lw_ >> 2), outer.mean);
    int x0, w;
    const int kind = r_.MeasureThroughLine(outer.box, profile_, t, outer.maximum, &x0, &w);
    if (kind == kBarRejected)
        return std::nullopt;
    SetEntryBox(entry_, x0, std::max(0, y1_ - U_), x0 + w, std::min(H_, y5_ + U_));
    // The same line as the entry before: not taken, and the kind word is left for the caller to clear.
    if (n_ > 1 && std::abs(x0 - BlockEntry(entry_, -1)[kEntryLeft]) < U_)
        return kBarRejected;
    return Answer(kind);
}

// The line's left x, width and kind in the search box; the entry gets its rectangle.
std::optional<int> CBarlineVerifier::MeasureInSearchBox() {
    if (search_.right - search_.left >= kProfileLimitPixels)
        return Answer(kBarRejected);
    measured_ = Columns(search_.left, search_.top, search_.right, search_.bottom, profile_);
    if (IsShortRectEmpty(&measured_.box))
        return Answer(kBarRejected);
    // Twice the line weight short of a quarter; a heavy weight on thin lines is raised by half a unit.
    int t = 2 * lw_ - (lw_ >> 2);
    if (lw_ > sp_)
        t += U_ >> 1;
    if (r_.dpi_ > kLowResolutionDpi)
        t = std::max(t, 2 * sp_);
    const TShortRect& box = measured_.box;
    kind_ = lone_ ? r_.MeasureLineWidthOrZero(box, profile_, t, measured_.maximum, measured_.mean, &x0_, &w_)
                  : r_.MeasureLineWidth(box, profile_, t, measured_.maximum, measured_.mean, &x0_, &w_);
    if (kind_ < 0)
        return Answer(kBarRejected);
    SetEntryBox(entry_, x0_, std::max(0, y1_ - U_), x0_ + w_, box.top + measured_.maximum);
    if (lone_)
        TraceLoneStaveLine();
    return std::nullopt;
}

// A lone stave's line must run unbroken nearly four spacings, from its top line to its bottom line and no
// further; a stem starts inside the stave or runs on to its note head beyond it.
void CBarlineVerifier::TraceLoneStaveLine() {
    TShortRect r = r_.ClippedBox(std::max(0, x0_ - U_), std::max(0, y1_ - U_), std::min(W_, x0_ + w_ + U_),
                                 std::min(H_, y5_ + U_));
    TLinePoint a, b;
    if (IsShortRectEmpty(&r)) {
        kind_ = 0;
    } else {
        r_.rle_.TraceLongestVerticalLine(r, sp_ >> 1, &a, &b);
        if (b.y - a.y < 4 * sp_ - (sp_ >> 1))
            kind_ = 0;
    }
    r = r_.ClippedBox(std::max(0, x0_ - U_), std::max(0, y1_ - sp_), std::min(W_, x0_ + w_ + U_),
                      std::min(H_, y5_ + sp_));
    if (kind_ != 0 && !IsShortRectEmpty(&r)) {
        r_.rle_.TraceLongestVerticalLine(r, sp_ >> 1, &a, &b);
        if (a.y < y1_ - 2 * U_ || b.y > y5_ + 2 * U_ || a.y > y1_ + (sp_ >> 2) || b.y < y5_ - (sp_ >> 2))
            kind_ = 0;
    }
}

// The line's place and height: at the stave's start the width decides the kind; elsewhere a line must be
// measured, be about as tall as the stave, and not stand where the clef does.
std::optional<int> CBarlineVerifier::HeightAndPlace() {
    const int left = stave_.left;
    if (!lone_ && x0_ - kStaveStartUnits * U_ < left) {
        kind_ = StaveStartBarKindOfWidth(w_, U_, lw_);
    } else if (lone_ && x0_ - kStaveStartLineUnits * U_ < left && w_ >= kThickBarlineUnits * U_) {
        kind_ = kBarThick;
    } else if (kind_ == 0) {
        return Answer(kBarRejected);
    }
    const int M = measured_.maximum;
    // The start line itself: weak unless it reaches two spacings beyond the lines' weight.
    if (x0_ - kStaveStartLineUnits * U_ < left)
        return Answer(M >= lw_ + 2 * sp_ ? kind_ : kBarWeak);
    // Short of a spacing and a half: a thin line is kept as weak, a thick one is not a line.
    if (M < sp_ + (sp_ >> 1) + lw_) {
        if (kind_ != kBarThin)
            return Answer(kBarRejected);
        kind_ = kBarWeak;
    }
    const int h = measured_.Height();
    if (M < (h >> 1) - (h >> 3))
        return Answer(kBarRejected);
    // The clef stands here.
    if (x0_ > left + (sp_ >> 1) && x0_ < left + 2 * sp_)
        return Answer(kBarRejected);
    return std::nullopt;
}

// A stem's ink goes on beyond the stave: each band beyond an end line must have a row without ink.
bool CBarlineVerifier::InkRunsBeyondStave() {
    const int g = (U_ >> 1) < 2 ? 2 : U_ >> 1;
    const int left = std::max(0, x0_ - U_);
    const int right = std::min(W_, x0_ + w_ + g);
    const int above = Rows(left, std::max(0, y1_ - kStemBandUnits * U_), right, y1_ + U_).minimum;
    const int below = Rows(left, y5_ - U_, right, std::min(H_, y5_ + kStemBandUnits * U_)).minimum;
    return above != 0 || below != 0;
}

// Ink beside the line, where the line stands clear of the stave's neighbours above and below: note heads,
// flags and dots cling to one side, a barline stands free.
std::optional<int> CBarlineVerifier::SideInk() {
    const int left = std::max(0, x0_);
    const int right = std::min(W_, x0_ + w_);
    const TBoxProfile above = Columns(left, std::max(0, y1_ - U_ - sp_), right, std::max(0, y1_), strip_);
    const TBoxProfile below = Columns(left, std::min(H_, y5_), right, std::min(H_, y5_ + U_ + sp_), strip_);
    const int gapAbove = above.Height() - above.maximum;
    const int gapBelow = below.Height() - below.maximum;
    if (gapAbove <= U_ || gapBelow <= U_)
        return std::nullopt;
    const int rowTop = std::max(0, y1_ - ((U_ + 1) >> 1));
    const int rowBottom = std::min(H_, y5_ + ((U_ + 1) >> 1));
    const TBoxProfile sideL =
        Columns(std::max(0, x0_ - kSideStripUnits * U_), rowTop, left, rowBottom, strip_);
    const TBoxProfile sideR = Columns(std::min(W_, x0_ + w_), rowTop,
                                      std::min(W_, x0_ + w_ + kSideStripUnits * U_), rowBottom, strip_);
    const int mL = sideL.minimum, mR = sideR.minimum;
    // Ink in every row beside the line, more than a weight and a half: a beam or a head cluster.
    if (std::max(mL, mR) > OneAndAHalf(lw_))
        return Answer(kBarRejected);
    return JudgeSides(mL, mR, sideL.maximum, sideR.maximum);
}

// The two sides' least ink counts, mL and mR (their most, xL and xR), judged against each other.
std::optional<int> CBarlineVerifier::JudgeSides(int mL, int mR, int xL, int xR) {
    if (!lone_) {
        // A side beside a close neighbour run may carry that run's ink; another side less than 4/5 of a
        // spacing or 6/5 of the line weight.
        const int farLimit = std::max((4 * sp_ + 3) / 5, (6 * lw_ + 3) / 5);
        const int closeGap = U_ + ((U_ + 1) >> 1);
        const bool leftClose = run_.hasPrev && run_.x - run_.prevEnd < closeGap;
        const bool rightClose = run_.hasNext && run_.nextX - (run_.x + run_.width) < closeGap;
        const int limitL = leftClose ? std::max(sp_, lw_) : farLimit;
        const int limitR = rightClose ? std::max(sp_, lw_) : farLimit;
        if (mL > limitL || mR > limitR)
            return Answer(kBarRejected);
        // Beside a close neighbour, the far side carrying a unit to a spacing more is a head's edge.
        if (leftClose || rightClose) {
            const int d = leftClose ? mR - mL : mL - mR;
            if (d > 0 && d < sp_ && d >= U_)
                return Answer(kBarRejected);
            return std::nullopt;
        }
    }
    const int d = std::abs(mL - mR);
    if (!lone_) {
        // One side inkier by a fifth of a light weight (else two units), at least a unit and a half: not a
        // line, unless it ends the stave.
        int Wd = (lw_ > 0 && lw_ <= ((sp_ + 1) >> 1)) ? (lw_ + 3) / 5 : 2 * U_;
        Wd = std::max(Wd, OneAndAHalf(U_));
        if (d >= Wd && std::abs(run_.x - stave_.right) > U_ &&
            std::abs(run_.x + run_.width - stave_.right) > U_)
            return Answer(kBarRejected);
    }
    if (d < U_)
        return std::nullopt;
    // At the stave's right end the line must stand a weight and a half and a spacing tall.
    if (std::abs(x0_ + w_ - stave_.right) < 2 * U_) {
        const int tall = Columns(std::max(0, x0_ - (U_ >> 1)), std::max(0, y1_),
                                 std::min(W_, x0_ + w_ + (U_ >> 1)), std::min(H_, y5_), strip_)
                             .maximum;
        return Answer(tall > OneAndAHalf(lw_) + sp_ ? kind_ : kBarRejected);
    }
    if (d > OneAndAHalf(U_)) {
        if (std::max(mL, mR) > lw_ - (d >> 2) - U_)
            return Answer(kBarRejected);
    } else if (std::max(xL, xR) < ((y5_ - y1_) >> 1)) {
        kind_ = kBarWeak;
    }
    return std::nullopt;
}

// Note heads at the ends of the line: when one side holds more ink than the other near an end, the band
// at that end must have a row without ink.
bool CBarlineVerifier::HeadsAtEnds() {
    const int c = (y1_ + y5_) >> 1;
    const int left = std::max(0, x0_ - U_);
    const int right = std::min(W_, x0_ + w_ + U_);
    const int upperTop = std::max(0, y1_ - sp_);
    const int mL1 = ColumnMin(left, upperTop, x0_, c + (sp_ >> 1));
    const int mR1 = ColumnMin(x0_ + w_, upperTop, right, c + (sp_ >> 1));
    if (std::abs(mL1 - mR1) > (lw_ >> 1) &&
        Rows(left, std::max(0, y1_ - (sp_ >> 1)), right, y1_ + U_).minimum != 0)
        return false;
    const int lowerBottom = std::min(H_, y5_ + sp_);
    const int mL2 = ColumnMin(left, c - (sp_ >> 1), x0_, lowerBottom);
    const int mR2 = ColumnMin(x0_ + w_, c - (sp_ >> 1), right, lowerBottom);
    if (std::abs(mL2 - mR2) > (lw_ >> 1) &&
        Rows(left, std::max(0, y5_ - U_), right, std::min(H_, y5_ + (sp_ >> 1))).minimum != 0)
        return false;
    return true;
}

// Symmetry of the ink on both sides, upper half then lower half; the line stands clear of both sides by
// two units above and by half a weight below. A system's line may fall back to the lower quarter.
bool CBarlineVerifier::Symmetric() {
    if (!lone_ && !run_.hasNext && std::abs(run_.x + run_.width - stave_.right) <= U_)
        return true;
    const int c = (y1_ + y5_) >> 1;
    int mL, mR;
    auto sides = [&](int rowTop, int rowBottom) {
        mL = ColumnMin(x0_ - U_, rowTop, x0_, rowBottom);
        mR = ColumnMin(x0_ + w_, rowTop, x0_ + w_ + U_, rowBottom);
        lineMax_ = Columns(x0_, rowTop, x0_ + w_, rowBottom, strip_).maximum;
    };
    sides(y1_, c);
    if (std::abs(mR - mL) > U_ || lineMax_ - std::max(mL, mR) < 2 * U_)
        return false;
    sides(c, y5_);
    if (std::abs(mR - mL) <= (lw_ >> 1) && lineMax_ - std::max(mL, mR) > (lw_ >> 1))
        return true;
    if (lone_)
        return false;
    const int quarterTop = (c + y5_) >> 1;
    mL = ColumnMin(x0_ - U_, quarterTop, x0_, y5_);
    mR = ColumnMin(x0_ + w_, quarterTop, x0_ + w_ + U_, y5_);
    return std::abs(mR - mL) <= (lw_ >> 1);
}

// Contrast at the ends of the line: in the lowest and highest quarter of the stave the line's columns must
// differ from the space around it by a unit, unless the line falls two units short of the quarter.
int CBarlineVerifier::ContrastAtEnds() {
    const int e = (y5_ - y1_) >> 2;
    const int left = x0_ - (U_ >> 1);
    const int right = x0_ + w_ + (U_ >> 1);
    const TBoxProfile low = Columns(left, y5_ - e, right, y5_, strip_);
    const int hLow = low.Height();
    // Both ends are judged against the lower box's height.
    const bool judged = 2 * U_ >= hLow - lineMax_;
    int c1 = hLow;
    if (judged) {
        c1 = low.maximum - low.minimum;
        if (c1 < U_)
            return Answer(kBarRejected);
    }
    const TBoxProfile high = Columns(left, y1_, right, y1_ + e, strip_);
    int c2 = hLow;
    if (judged) {
        c2 = high.maximum - high.minimum;
        if (c2 < U_)
            return Answer(kBarRejected);
    }
    return Answer(c1 + c2 >= U_ ? kind_ : kBarRejected);
}

int CBarlineVerifier::Verify(int k) {
    const int16_t* runs = r_.columnRuns.data();
    const int count = runs[0] / 2;
    if (k < 1 || k > count)
        return kBarRejected;
    run_.x = runs[2 * k];
    run_.width = runs[2 * k + 1];
    run_.hasPrev = k > 1;
    run_.hasNext = k < count;
    run_.prevEnd = run_.hasPrev ? runs[2 * k - 2] + runs[2 * k - 1] : 0;
    run_.nextX = run_.hasNext ? runs[2 * k + 2] : W_;
    int32_t points[6] = {run_.x};
    r_.GetCurrentStaveLinesAtX(points);
    y1_ = points[1];
    y5_ = points[5];
    FindSearchBox();

    if (const std::optional<int> answer = ThroughStave())
        return *answer;
    if (const std::optional<int> answer = MeasureInSearchBox())
        return *answer;
    if (const std::optional<int> answer = HeightAndPlace())
        return *answer;
    if (InkRunsBeyondStave())
        return Answer(kBarRejected);
    // Below 193 dpi the pixels beside a line are too rough for the tests that follow.
    if (r_.dpi_ <= kLowResolutionDpi)
        return Answer(kind_);
    if (const std::optional<int> answer = SideInk())
        return *answer;
    if (!HeadsAtEnds() || !Symmetric())
        return Answer(kBarRejected);
    return ContrastAtEnds();
}

int CBarlineStage::VerifyLoneStaveBarline(int k, int n, int q, int16_t* entry) {
    return VerifyBarline(k, n, q, entry, true);
}

int CBarlineStage::VerifyBarline(int k, int n, int q, int16_t* entry, bool lone) {
    return CBarlineVerifier(*this, n, q, entry, lone).Verify(k);
}

} // namespace recognition

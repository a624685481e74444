// The renderers of notes, rests and signatures: page-unit x values from the origin and staff positions of
// the current staff become device coordinates, and the glyphs are sized from the staff's line spacing.
#include "notation/ArticulationRecord.h"
#include "render/ScoreDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace platform;

namespace {

// Value codes: 1 breve, 2 whole, 3 half, 4 quarter, 5 eighth and shorter with value - 4 flags.
constexpr int kFirstStemmedValue = 3;
constexpr int kFirstFlaggedValue = 5;
// Flag counts are taken from this value: an eighth, value 5, gets 5 - 4 = 1 flag.
constexpr int kFirstBlackValue = 4;
// The outer ledger-line positions of a five-line staff.
constexpr int32_t kFirstLedgerBelow = 0x7FFE;
// Steps are half spaces, so with the bottom line at 0x8000 and the top line at 0x8008 each of
// these two lies one full space outside the staff.
constexpr int32_t kFirstLedgerAbove = 0x800A;
// Ornaments keep clear of the staff: one and a half spaces above the top line, one below the bottom line.
constexpr int32_t kOrnamentAboveLimit = 0x8800B;
// The ornament limits contain the this-staff selector 0x80000 and are compared as whole numbers,
// so the start positions given to DrawArticulations must carry that selector too.
constexpr int32_t kOrnamentBelowThreshold = 0x87FFC;
constexpr int32_t kOrnamentBelowLimit = 0x87FFD;
// The natural of a cancelled key accidental.
constexpr unsigned kNatural = 0x08;
// The dynamics kinds of "sf" and "sfz".
constexpr int kDynamicSforzato = 11;
constexpr int kDynamicSforzando = 12;
// Glyph kinds of the articulation drawer.
enum ArticulationGlyph {
    kGlyphStaccato = 0,
    kGlyphTenuto = 1,
    kGlyphAccent = 2,
    kGlyphSoftAccent = 3,
    kGlyphInvertedMordent = 4,
    kGlyphMordent = 5,
    kGlyphDownBow = 6,
    kGlyphUpBow = 7,
    kGlyphTurn = 8,
    kGlyphFermata = 9,
};
// A damaged dashed line is never cut into more dashes than this.
constexpr int64_t kMaxDashes = 100000;

} // namespace

// Gives callers a record even when no staff is current, so they need no null test. The reference
// otherwise points into the page slot's staff list and must not be kept across RegisterStaff or
// ResetPageLayout, which can move or drop the records.
const CStaffRecord& CScoreDrawContext::CurrentRecord() const {
    static const CStaffRecord none{};
    const CStaffRecord* record = GetCurrentStaffRecord();
    return record ? *record : none;
}

// Zoom is a percentage: with origin 200 and zoom 50, x = 100 becomes 150. The sum is made in
// double, so a large x plus the origin cannot overflow an int. Lengths go through DevLength
// instead, which leaves the origin out.
int CScoreDrawContext::DevX(int32_t x) const {
    return static_cast<int>(std::trunc((double(x) + origin) * zoom * 0.01));
}

int CScoreDrawContext::DevLength(int32_t length) const {
    return static_cast<int>(std::trunc(double(length) * zoom * 0.01));
}

// Turns the unrounded device spacing back into page units, undoing the scaling of RegisterStaff as
// long as zoom has not changed since. The test for zoom keeps the division from meeting zero.
int32_t CScoreDrawContext::RowStaffSpace() const {
    if (zoom <= 0)
        return 0;
    return static_cast<int32_t>(std::lround(CurrentRecord().exactLineSpacing / (zoom * 0.01)));
}

// The lower bound keeps lines visible at tiny zooms: zoom 1 would give 0 and is raised to 1, while
// zoom 3 gives 2.
int CScoreDrawContext::ThinLineWidth() const {
    return std::max(1, static_cast<int>(zoom * 0.91));
}

// Sizes the font set for the glyph calls that follow. A negative scale means the current staff's
// line spacing. The drawing methods call this first because another staff with another spacing may
// have become current since the last glyph.
void CScoreDrawContext::UseStaffScale(int scale) {
    if (!dc_)
        return;
    // Without a current staff (a symbol drawn on its own) the scale the caller set stands.
    if (scale < 0) {
        const CStaffRecord* record = GetCurrentStaffRecord();
        if (!record)
            return;
        scale = record->lineSpacing;
    }
    fontSet.SetDC(dc_, scale);
}

void CScoreDrawContext::DrawNotehead(int32_t x, int value, int32_t position, bool rightSide, int shape) {
    if (!dc_)
        return;
    UseStaffScale();
    const int y = StaffPositionToY(position);
    const int lw = lineWidth;
    // Breves and wholes have no stem, so their glyph is shifted to the other side of x: with a
    // line width of 3 they move 2 right, while stemmed heads move 1 left to meet the stem that
    // DrawStem centres on x.
    if (value < kFirstStemmedValue)
        DrawLongNoteheadGlyph(DevX(x) + lw - lw / 2, y, value, rightSide);
    else
        DrawNoteheadGlyph(DevX(x) - lw / 2, y, shape, rightSide, value < kFirstBlackValue, lw);
}

void CScoreDrawContext::DrawSmallNotehead(int32_t x, int32_t position, bool rightSide) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawSmallNoteheadGlyph(DevX(x) - lineWidth / 2, StaffPositionToY(position), rightSide, lineWidth);
}

void CScoreDrawContext::DrawAccidental(int32_t x, int32_t position, unsigned code) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawAccidentalGlyph(DevX(x), StaffPositionToY(position), code, true);
}

void CScoreDrawContext::DrawSmallAccidental(int32_t x, int32_t position, unsigned code) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawSmallAccidentalGlyph(DevX(x), StaffPositionToY(position), code, true);
}

// Draws the stem, then flags and tremolo strokes at its far end. The sign of the length gives the
// direction: negative runs down from the lowest note, positive up from the highest. A zero length
// counts as down when the ends are chosen.
void CScoreDrawContext::DrawStem(int32_t x, int value, int32_t lowPosition, int32_t highPosition,
                                 int32_t length, bool small, int tremoloStrokes) {
    if (!dc_)
        return;
    UseStaffScale();
    const int sp = CurrentRecord().lineSpacing;
    // The far end leaves the outermost note by the stem length (fine units); the near end is the other note.
    const bool down = length <= 0;
    // Multiplying by 256 turns a step position into a fine one. From low note 0x88002 a length of
    // -0x700 leads to 0x87FFB00, seven half spaces lower. The unsigned arithmetic lets a negative
    // length wrap to the right sum without signed overflow.
    const int32_t farEnd = static_cast<int32_t>(
        static_cast<uint32_t>(down ? lowPosition : highPosition) * 256u + static_cast<uint32_t>(length));
    // Here top means the far end and bottom the near one. For a down stem top therefore has the
    // larger y, which is why the rectangle below sorts the two.
    const int top = StaffPositionToYFine(farEnd);
    const int bottom = StaffPositionToY(down ? highPosition : lowPosition);
    const int left = DevX(x) - lineWidth / 2;
    if (value >= kFirstStemmedValue)
        dc_->Rectangle(Rect{left, std::min(top, bottom), left + lineWidth, std::max(top, bottom)});
    // The flag direction tests length < 0, so a zero-length stem takes the up form although down
    // is true for it.
    if (value >= kFirstFlaggedValue) {
        if (small)
            DrawSmallFlagGlyph(left, top, value - kFirstBlackValue, length < 0);
        else
            DrawFlagGlyph(left, top, value - kFirstBlackValue, length < 0);
    }
    if (small || tremoloStrokes <= 0)
        return;
    // This is reached for stemless values too, so a whole note can carry strokes without a stem.
    // With a zero length the far end is the note itself, and the strokes are moved up by one line
    // space to stand clear of it.
    DrawTremoloGlyph(left, length == 0 ? top - sp : top, tremoloStrokes, down);
}

// The heads left and right of the stem are given apart, so that each ledger line can reach far out
// on a side whose heads need it and stay short on the other. A side without such a head passes a
// position inside the staff.
void CScoreDrawContext::DrawLedgerLines(int32_t x, int32_t lowestLeft, int32_t highestLeft,
                                        int32_t lowestRight, int32_t highestRight, int headKind) {
    if (!dc_)
        return;
    // Only the step counts: the staff selectors of the callers' positions play no part here.
    lowestLeft &= 0xFFFF;
    highestLeft &= 0xFFFF;
    lowestRight &= 0xFFFF;
    highestRight &= 0xFFFF;
    const int h = CurrentRecord().lineSpacing;
    const int narrow = h / 2;
    // With a line spacing of 8 the narrow extent is 4 and the wide one 6, 14 or 12 for head kind
    // 1, 2 or any other. Multiplying before dividing keeps the precision.
    const int wide = headKind == 1 ? h * 3 / 4 : headKind == 2 ? h * 7 / 4 : h * 6 / 4;
    const int t = ThinLineWidth();
    const int xc = DevX(x);
    auto line = [&](int32_t position, int leftExtent, int rightExtent) {
        // Centres the line's thickness on the staff position. The masked position has no selector,
        // which StaffPositionToY reads as the current staff.
        const int top = StaffPositionToY(position) - t / 2;
        if (t > 1)
            dc_->Rectangle(Rect{xc - leftExtent, top, xc + rightExtent, top + t});
        else
            dc_->Line(xc - leftExtent, top, xc + rightExtent, top);
    };
    // Goes outward two steps at a time, since ledger lines stand only on line positions. With the
    // lowest left head at 0x7FFB and the right side at 0x8000, lines appear at 0x7FFE and 0x7FFC,
    // wide on the left and narrow on the right. A head in the space beyond the last line adds
    // none.
    for (int32_t p = kFirstLedgerBelow; p >= std::min(lowestLeft, lowestRight); p -= 2)
        line(p, p >= lowestLeft ? wide : narrow, p >= lowestRight ? wide : narrow);
    for (int32_t p = kFirstLedgerAbove; p <= std::max(highestLeft, highestRight); p += 2)
        line(p, p <= highestLeft ? h * 6 / 4 : h / 2, p <= highestRight ? h * 6 / 4 : h / 2);
}

// Draws count dots in a row at each of the n positions. Nothing is drawn for a null list or when
// either number is zero.
void CScoreDrawContext::DrawDots(int32_t x, int count, int n, const int32_t* positions) {
    if (!dc_ || positions == nullptr)
        return;
    UseStaffScale();
    const int sp = CurrentRecord().lineSpacing;
    const int xc = DevX(x);
    for (int i = 0; i < n; ++i) {
        const int y = StaffPositionToY(positions[i]);
        // The offset is multiplied out before the division so that rounding does not add up: a
        // spacing of 10 puts the dots at 0, 7, 15 and 22.
        for (int j = 0; j < count; ++j)
            DrawDotGlyph(xc + (j * sp * 3) / 4, y);
    }
}

// Stacks the marks outward from the notes. In the record a negative value puts a mark above, a
// positive one below, and zero leaves it out. Each mark drawn moves its side's cursor on, so the
// order of the blocks is the order of the stack, and moving a block changes the engraving.
void CScoreDrawContext::DrawArticulations(int32_t x, int32_t aboveStart, int32_t belowStart,
                                          const CArticulationRecord* record, int fermata) {
    if (!dc_)
        return;
    UseStaffScale();
    const int xc = DevX(x);
    // Positions grow upward, so the upper cursor a is increased and the lower cursor b decreased
    // as marks are added.
    int32_t a = aboveStart;
    int32_t b = belowStart;
    auto glyph = [&](int32_t position, int kind, bool above) {
        DrawArticulationGlyph(xc, StaffPositionToY(position), kind, above);
    };
    auto accidental = [&](int32_t position, unsigned code) {
        DrawSmallAccidentalGlyph(xc, StaffPositionToY(position), code, false);
    };
    // The fermata comes after the record's other marks so that it stands outside them. Moving the
    // cursor also keeps a later dynamic text clear of it.
    auto fermataMark = [&] {
        if (fermata < 0) {
            glyph(a, kGlyphFermata, true);
            a += 4;
        } else if (fermata > 0) {
            glyph(b - 2, kGlyphFermata, false);
            b -= 4;
        }
    };
    // A chord without a record can still have a fermata, which then stands at the start position.
    if (record == nullptr) {
        fermataMark();
        return;
    }
    using R = CArticulationRecord;
    const unsigned upper = record->Get(R::kOrnamentAccidental1);
    const unsigned lower = record->Get(R::kOrnamentAccidental2);
    // Marks that stand at the stack's edge, two steps apart, or a step further out below for the accents.
    auto simple = [&](int index, int kind, bool accentLike) {
        const int8_t v = record->GetSigned(index);
        if (v < 0) {
            glyph(a, kind, true);
            a += 2;
        } else if (v > 0) {
            // From b = 0x87FFE an accent is drawn at 0x87FFD and leaves b at 0x87FFB, whereas a
            // staccato is drawn at 0x87FFE and leaves 0x87FFC.
            glyph(accentLike ? b - 1 : b, kind, false);
            b -= accentLike ? 3 : 2;
        }
    };
    simple(R::kTenuto, kGlyphTenuto, false);
    simple(R::kStaccato, kGlyphStaccato, false);
    simple(R::kAccent, kGlyphAccent, true);
    simple(R::kSoftAccent, kGlyphSoftAccent, true);

    // The two limits apply to the mordents alone. Turns, bowings and the fermata take the cursor
    // as they find it, so they are moved out only if a mordent came before them.
    auto raiseToLimit = [&] {
        if (a <= kOrnamentAboveLimit)
            a = kOrnamentAboveLimit;
    };
    auto lowerToLimit = [&] {
        if (b > kOrnamentBelowThreshold)
            b = kOrnamentBelowLimit;
    };
    // The upper accidental stands over the sign on either side of the staff, so it is drawn after
    // the sign above the staff but before it below. From a = 0x8800B the sign is at 0x8800B, the
    // accidental at 0x8800E and the next mark at 0x88010.
    if (const int8_t v = record->GetSigned(R::kMordent); v < 0) {
        raiseToLimit();
        glyph(a, kGlyphMordent, true);
        if (upper)
            accidental(a + 3, upper);
        a += upper ? 5 : 2;
    } else if (v > 0) {
        lowerToLimit();
        if (upper) {
            accidental(b, upper);
            b -= 2;
        }
        glyph(b - 1, kGlyphMordent, false);
        b -= 3;
    }
    // This sign uses the lower accidental, which stands under it: nearer the staff when the sign
    // is above, further out when it is below.
    if (const int8_t v = record->GetSigned(R::kInvertedMordent); v < 0) {
        raiseToLimit();
        if (lower) {
            accidental(a, lower);
            a += 2;
        }
        glyph(a, kGlyphInvertedMordent, true);
        a += 2;
    } else if (v > 0) {
        lowerToLimit();
        glyph(b - 1, kGlyphInvertedMordent, false);
        if (lower)
            accidental(b - 3, lower);
        b -= lower ? 5 : 3;
    }
    // A turn can have both accidentals, one on each side of it. Above the staff the lower one is
    // at a, the turn at a + 2, the upper one at a + 5, and the next mark at a + 7.
    if (const int8_t v = record->GetSigned(R::kTurn); v < 0) {
        if (lower) {
            accidental(a, lower);
            a += 2;
        }
        glyph(a, kGlyphTurn, true);
        if (upper)
            accidental(a + 3, upper);
        a += upper ? 5 : 3;
    } else if (v > 0) {
        if (upper) {
            accidental(b, upper);
            b -= 2;
        }
        glyph(b - 1, kGlyphTurn, false);
        if (lower)
            accidental(b - 3, lower);
        b -= lower ? 5 : 3;
    }
    // Bowing: -1/+1 down bow, -2/+2 up bow (above/below).
    if (const int8_t v = record->GetSigned(R::kBowing); v == -1 || v == -2) {
        glyph(a, v == -1 ? kGlyphDownBow : kGlyphUpBow, true);
        a += 2;
    } else if (v == 1 || v == 2) {
        glyph(b, v == 1 ? kGlyphDownBow : kGlyphUpBow, false);
        b -= 2;
    }
    fermataMark();
    // The text always goes above, whatever side the other marks are on, and uses the cursor as the
    // fermata left it.
    if (const uint8_t kind = record->Get(R::kAccentKind); kind == R::kSforzato || kind == R::kSforzando)
        DrawDynamicText(xc, StaffPositionToY(a + 2),
                        kind == R::kSforzato ? kDynamicSforzato : kDynamicSforzando);
}

void CScoreDrawContext::DrawRest(int32_t x, int kind, int32_t position) {
    if (!dc_)
        return;
    UseStaffScale();
    DrawRestGlyph(DevX(x), StaffPositionToY(position), kind);
}

void CScoreDrawContext::DrawClef(int kind, int32_t x, int32_t position, bool small) {
    if (!dc_)
        return;
    UseStaffScale();
    const int y = StaffPositionToY(position);
    const int sp = CurrentRecord().lineSpacing;
    // The distance unit of the figure 8 follows the clef's size: with a spacing of 12 it is 12 for
    // a full clef, 9 for a small one and 6 for a small kind 6.
    const int d = !small ? sp : kind == 6 ? sp / 2 : sp * 3 / 4;
    const int xc = DevX(x);
    constexpr int kFigureFont = 1;
    switch (kind) {
    case 6:
        DrawTextCentred(xc + d / 2, y - 3 * d, kFigureFont, "8");
        break;
    case 7:
        DrawTextCentred(xc + d / 2 + 2 * d, y + d / 2 + 2 * d, kFigureFont, "8");
        break;
    case 8:
        DrawTextCentred(xc + d / 2, y - d, kFigureFont, "8");
        break;
    case 9:
        DrawTextCentred(xc + 2 * d, y + 3 * d, kFigureFont, "8");
        break;
    default:
        break;
    }
    // Kinds 6 to 9 have no glyph of their own: 6 and 7 are glyph 1 with an 8 above or below, 8 and
    // 9 are glyph 2 likewise.
    const int glyphKind = (kind == 6 || kind == 7) ? 1 : (kind == 8 || kind == 9) ? 2 : kind;
    DrawClefGlyph(glyphKind, small, xc, y);
}

// Naturals and new accidentals form one run, because xc carries on from the first loop to the
// second. With a spacing of 8, two naturals and three accidentals stand at 4, 12, 20, 28 and 36
// from x. A null list is skipped and takes no room.
void CScoreDrawContext::DrawKeySignature(int32_t x, unsigned code, int nCancel,
                                         const int32_t* cancelPositions, int nKeys,
                                         const int32_t* keyPositions) {
    if (!dc_)
        return;
    UseStaffScale();
    const int sp = CurrentRecord().lineSpacing;
    int xc = DevX(x) + sp / 2;
    for (int i = 0; cancelPositions && i < nCancel; ++i, xc += sp)
        DrawAccidentalGlyph(xc, StaffPositionToY(cancelPositions[i]), kNatural, false);
    for (int i = 0; keyPositions && i < nKeys; ++i, xc += sp)
        DrawAccidentalGlyph(xc, StaffPositionToY(keyPositions[i]), code, false);
}

void CScoreDrawContext::DrawTimeSignature(int32_t x, int numerator, int denominator) {
    if (!dc_)
        return;
    UseStaffScale();
    // 0x8004 is four half spaces above the bottom line, the middle line of a five-line staff.
    DrawTimeSignatureGlyphs(DevX(x), StaffPositionToY(0x8004), numerator, denominator);
}

// The fine positions may carry staff selectors, so the two ends can lie on different staves. Both
// ends are drawn in by half a space to clear the heads, which takes x1 to be the left end.
void CScoreDrawContext::DrawCrossStaffLine(int32_t x1, int32_t finePosition1, int32_t x2,
                                           int32_t finePosition2, bool dashed, int voice,
                                           unsigned stateFlags) {
    if (!dc_)
        return;
    PushPen(GetColor(voice, stateFlags), lineWidth);
    // Also the dash length. Registered staves have a line spacing of at least 2, so this is at
    // least 1 and DrawDashedLine does not turn it away.
    const int h = CurrentRecord().lineSpacing / 2;
    const int y1 = StaffPositionToYFine(finePosition1);
    const int y2 = StaffPositionToYFine(finePosition2);
    if (dashed)
        DrawDashedLine(DevX(x1) + h, y1, DevX(x2) - h, y2, h);
    else
        dc_->Line(DevX(x1) + h, y1, DevX(x2) - h, y2);
    PopPens(1);
}

// Draws dashes of length e with gaps of length e, measured along the longer axis. A dash is begun
// while its start lies within the line, so the last one may end up to e beyond it.
void CScoreDrawContext::DrawDashedLine(int x1, int y1, int x2, int y2, int e) {
    if (!dc_ || e <= 0)
        return;
    // Step along the longer axis; `swap` draws the steep case with the axes exchanged.
    const bool steep = !(std::abs(int64_t(y2) - y1) < std::abs(int64_t(x2) - x1));
    int64_t a1 = steep ? y1 : x1, b1 = steep ? x1 : y1, a2 = steep ? y2 : x2, b2 = steep ? x2 : y2;
    const int64_t da = a2 - a1;
    // The longer axis has no extent only when both ends coincide. Returning here also protects the
    // divisions by da.
    if (da == 0)
        return;
    // The cross-axis rise is kept as a numerator and divided by da for each dash, so rounding
    // never accumulates. From (0,0) to (100,50) with e = 10, da is 100 and db 500: the first dash
    // ends at (10,5) and the second runs from (20,10) to (30,15).
    const int64_t db = (b2 - b1) * e;
    auto segment = [&](int64_t pa, int64_t pb, int64_t qa, int64_t qb) {
        if (steep)
            dc_->Line(static_cast<int>(pb), static_cast<int>(pa), static_cast<int>(qb), static_cast<int>(qa));
        else
            dc_->Line(static_cast<int>(pa), static_cast<int>(pb), static_cast<int>(qa), static_cast<int>(qb));
    };
    int64_t s = 0;
    int64_t n = 0;
    if (a1 <= a2) {
        for (int64_t a = a1; a <= a2 && n < kMaxDashes; a += 2 * e, s += 2 * db, ++n)
            segment(a, b1 + s / da, a + e, b1 + (db + s) / da);
    } else {
        // Backward lines have a negative da, so s must fall for the quotient to keep its
        // direction: from 100 down to 0 with a rise of 50 and e = 10, the first dash ends at 90
        // with (0 - 500) / -100 = 5.
        for (int64_t a = a1; a >= a2 && n < kMaxDashes; a -= 2 * e, s -= 2 * db, ++n)
            segment(a, b1 + s / da, a - e, b1 + (s - db) / da);
    }
}

void CScoreDrawContext::DrawNoteCircle(int32_t x, int32_t position) {
    if (!dc_)
        return;
    // The steps on either side of the position are one line space apart, so h measures the space
    // and their mean is the circle's centre.
    const int f = StaffPositionToY(position + 1);
    const int g = StaffPositionToY(position - 1);
    const int h = std::abs(f - g);
    const int cx = DevX(x) - CurrentRecord().lineSpacing / 2;
    const int cy = (f + g) / 2;
    const int r = static_cast<int>(h * 0.4);
    // For an odd h the sum f + g is odd as well and halving it loses half a unit; the wider right
    // and bottom edges make up for that.
    const int extra = h % 2 == 0 ? 1 : 2;
    dc_->Ellipse(Rect{cx - r, cy - r, cx + r + extra, cy + r + extra});
}

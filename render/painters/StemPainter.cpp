#include "render/painters/StemPainter.h"

#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "render/painters/StaffUnits.h"
#include "score/HitRect.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

constexpr unsigned kStateSelected = 0x01;
constexpr unsigned kStateHidden = 0x10;
constexpr int kLastStemlessCode = 2;
constexpr int kHalfNote = 3;
constexpr int kQuarterNote = 4;
// The staff's outer lines; ledger lines go on the even steps beyond them.
constexpr int32_t kBottomLine = 0x8000;
constexpr int32_t kTopLine = 0x8008;
// Marks stack outward from the chord, one staff space (two steps) apart, starting three steps out.
constexpr int32_t kFirstMarkSteps = 3;
constexpr int32_t kMarkSpacing = 2;
// The glyph kinds of the articulation drawer.
constexpr int kGlyphStaccato = 0;
constexpr int kGlyphTenuto = 1;
constexpr int kGlyphAccent = 2;
constexpr int kGlyphSoftAccent = 3;
constexpr int kGlyphInvertedMordent = 4;
constexpr int kGlyphMordent = 5;
constexpr int kGlyphDownBow = 6;
constexpr int kGlyphUpBow = 7;
constexpr int kGlyphTurn = 8;
constexpr int kGlyphFermata = 9;

unsigned StateFlags(const CChunk& chunk, unsigned flags) {
    if (chunk.IsSelected())
        flags |= kStateSelected;
    if (chunk.IsHidden())
        flags |= kStateHidden;
    return flags;
}

int HeadWidth(const CScoreDrawContext& context, bool grace) {
    const int s = painters::StaffSpace(context);
    return grace ? s * 9 / 16 : s * 9 / 8;
}

// Ledger lines from the staff out to the head at `step`, on one side of the stem.
void DrawLedgers(CScoreDrawContext& context, int x0, int x1, int32_t lowest, int32_t highest) {
    platform::DeviceContext* dc = context.DC();
    if (dc == nullptr)
        return;
    if (lowest != INT_MAX)
        for (int32_t s = kBottomLine - 2; s >= lowest; s -= 2)
            dc->Line(x0, painters::StepY(context, s), x1, painters::StepY(context, s));
    if (highest != 0)
        for (int32_t s = kTopLine + 2; s <= highest; s += 2)
            dc->Line(x0, painters::StepY(context, s), x1, painters::StepY(context, s));
}

void DrawArticulations(CScoreDrawContext& context, const CStemChunk& stem, int x) {
    using R = CArticulationRecord;
    const R& a = stem.GetArticulations();
    const int32_t length = stem.GetStemHeight();
    const int32_t aboveStep =
        height::Step(stem.GetTopHeight()) + kFirstMarkSteps + (length > 0 ? length / 256 : 0);
    const int32_t belowStep =
        height::Step(stem.GetBottomHeight()) - kFirstMarkSteps - (length < 0 ? -length / 256 : 0);
    int above = 0;
    int below = 0;
    auto put = [&](int8_t sign, int glyph) {
        if (sign == 0)
            return;
        const bool up = sign < 0;
        const int32_t step = up ? aboveStep + kMarkSpacing * above++ : belowStep - kMarkSpacing * below++;
        context.DrawArticulationGlyph(x, painters::StepY(context, step), glyph, up);
    };
    put(a.GetSigned(R::kStaccato), kGlyphStaccato);
    put(a.GetSigned(R::kTenuto), kGlyphTenuto);
    put(a.GetSigned(R::kAccent), kGlyphAccent);
    put(a.GetSigned(R::kSoftAccent), kGlyphSoftAccent);
    put(a.GetSigned(R::kMordent), kGlyphMordent);
    put(a.GetSigned(R::kInvertedMordent), kGlyphInvertedMordent);
    put(a.GetSigned(R::kTurn), kGlyphTurn);
    if (a.Get(R::kBowing) == R::kDownBow)
        put(-1, kGlyphDownBow);
    else if (a.Get(R::kBowing) == R::kUpBow)
        put(-1, kGlyphUpBow);
    put(static_cast<int8_t>(stem.GetFermata()), kGlyphFermata);
}

} // namespace

void DrawStem(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
              bool drawContents) {
    auto& stem = static_cast<CStemChunk&>(chunk);
    if (rect == nullptr)
        rect = stem.GetFirstHitRect();
    if (rect == nullptr || (rect->flags & (CHitRect::kFlagMarksAbove | CHitRect::kFlagMarksBelow)))
        return;
    const unsigned flags = StateFlags(stem, stateFlags);
    context.PushColors(flags, stem.GetVoice());

    const int x = painters::StaffX(context, rect->value);
    const int s = painters::StaffSpace(context);
    const int code = stem.GetNoteValue();
    const bool grace = stem.IsGrace();
    const int32_t length = stem.GetStemHeight();
    const bool down = length < 1;

    // Stem and flags.
    if (code > kLastStemlessCode && stem.GetNoteHeadCount() > 0 && context.DC() != nullptr) {
        const int32_t from = down ? stem.GetTopHeight() : stem.GetBottomHeight();
        const int32_t endStep = (down ? stem.GetBottomHeight() : stem.GetTopHeight()) + length / 256;
        const int yFrom = painters::StepY(context, height::Step(from));
        const int yEnd = painters::StepY(context, height::Step(endStep));
        context.DC()->Line(x, yFrom, x, yEnd);
        // A stem in a beam of more than one stem draws no flag.
        // TODO: ask the beam for its stem count once beams exist; a beamed stem draws no flag until then.
        if (!stem.IsBeamed() && code > kQuarterNote) {
            if (grace)
                context.DrawSmallFlagGlyph(x, yEnd, code - kQuarterNote, down);
            else
                context.DrawFlagGlyph(x, yEnd, code - kQuarterNote, down);
        }
        const int strokes = stem.GetArticulations().Get(CArticulationRecord::kTremoloStrokes);
        if (strokes > 0)
            context.DrawTremoloGlyph(x, yEnd, strokes, down);
    }

    // Articulations sit over the heads' middle, which is left of the stem for left heads.
    int h = s * 9 / 16;
    if (stem.HasLeftHeads())
        h = -h;
    DrawArticulations(context, stem, x + h);

    if (drawContents) {
        for (const auto& head : stem.Noteheads())
            head->Draw(context, head->GetFirstHitRect(), stateFlags, true);
    }

    // Dots sit in spaces; heads on lines take the space above.
    if (stem.GetDots() > 0) {
        std::vector<int32_t> positions;
        for (const auto& head : stem.Noteheads()) {
            int32_t step = head->GetStep();
            if ((step & 1) == 0)
                ++step;
            if (positions.empty() || positions.back() != step)
                positions.push_back(step);
        }
        const int dotX = x + s * 3 / 4 + (stem.HasRightHeads() ? s : 0);
        for (int32_t step : positions)
            for (int i = 0; i < stem.GetDots(); ++i)
                context.DrawDotGlyph(dotX + i * s / 2, painters::StepY(context, step));
    }

    // Ledger lines of the own staff, on each side of the stem.
    const CStemSideExtents& ext = stem.GetSideExtents();
    const int w = HeadWidth(context, grace) + (code <= kLastStemlessCode ? s / 4 : 0);
    const int own = CStemSideExtents::kOwn;
    DrawLedgers(context, x - w - s / 4, x + s / 8, ext.leftLowest[own], ext.leftHighest[own]);
    DrawLedgers(context, x - s / 8, x + w + s / 4, ext.rightLowest[own], ext.rightHighest[own]);
    // TODO: ledger lines of the staff above and below come with the staff part drawing.

    context.PopColors(1);
}

void DrawNotehead(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags, bool) {
    auto& head = static_cast<CNoteChunk&>(chunk);
    if (rect == nullptr || (rect->flags & CHitRect::kFlagAccidental))
        return;
    const CStemChunk* stem = head.GetStem();
    const unsigned flags = StateFlags(head, stateFlags);
    context.PushColors(flags, head.GetVoice());

    const int s = painters::StaffSpace(context);
    const bool grace = stem && stem->IsGrace();
    const int code = stem ? stem->GetNoteValue() : kQuarterNote;
    const int x = painters::StaffX(context, rect->value);
    const int y = painters::StepY(context, head.GetStep());
    if (grace) {
        context.DrawSmallNoteheadGlyph(x, y, head.IsLeft(), HeadWidth(context, true));
    } else if (code <= kLastStemlessCode) {
        context.DrawLongNoteheadGlyph(x, y, code, head.IsLeft());
    } else {
        context.DrawNoteheadGlyph(x, y, head.GetHeadShape(), head.IsLeft(), code == kHalfNote,
                                  context.lineWidth);
    }
    if (head.GetAccidental() != 0) {
        const int ax = painters::StaffX(context, head.GetAccidentalX(s));
        if (grace)
            context.DrawSmallAccidentalGlyph(ax, y, head.GetAccidental(), true);
        else
            context.DrawAccidentalGlyph(ax, y, head.GetAccidental(), true);
    }
    context.PopColors(1);
}

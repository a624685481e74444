/*
 * Draws key signatures from the staff positions that the key chunk computes for a clef and for
 * whether it stands at a line start. PaintKeySignature sets the glyphs itself on a given staff and
 * reports the width used, while PaintKeySignatureChunk first finds the clef from the signature's
 * measures and then passes the position lists to the drawing context.
 */
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SignPainters.h"
#include "score/HitRect.h"
#include "score/Measure.h"

#include <vector>

namespace {

constexpr unsigned kSharpCode = 0x80;
constexpr unsigned kFlatCode = 0x20;
constexpr unsigned kNaturalCode = 0x08;

} // namespace

int PaintKeySignature(CScoreDrawContext& context, const CKeySignatureChunk& key, int x,
                      const CSignStaff& staff, int clefType, bool lineStart, unsigned stateFlags) {
    std::vector<int32_t> naturals, accidentals;
    key.GetDrawPositions(clefType, lineStart, naturals, accidentals);
    const int a = staff.lineSpacing;
    context.PushColors(stateFlags | (key.IsHidden() ? kDrawHidden : 0u), -1);
    // Half a spacing is left before the first glyph, and each glyph then advances by a full one.
    // The accidentals carry on from where the naturals stopped.
    int at = x + a / 2;
    for (int32_t p : naturals) {
        context.DrawAccidentalGlyph(at, staff.Y(p), kNaturalCode, false);
        at += a;
    }
    // Every kind other than flats is drawn with sharps.
    const unsigned code = key.GetKind() == CKeySignatureChunk::kFlats ? kFlatCode : kSharpCode;
    for (int32_t p : accidentals) {
        context.DrawAccidentalGlyph(at, staff.Y(p), code, false);
        at += a;
    }
    context.PopColors(1);
    // The width includes the leading half space: at a spacing of 20, two naturals and three
    // accidentals give 10 + 5 * 20 = 110. A key with nothing to draw still returns 10.
    return at - x;
}

void PaintKeySignatureChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                            bool) {
    auto& key = static_cast<CKeySignatureChunk&>(chunk);
    if (rect == nullptr)
        return;
    const bool lineStart = (rect->flags & CKeySignatureChunk::kEntryLineStart) != 0;
    // The clef in effect where the signature stands: the start clef of the measure the rectangle was built
    // for (the last one of the signature's measures that starts at or before it), a treble clef without one.
    const CMeasure* measure = nullptr;
    // With measures at 0, 500 and 900, a rectangle at 600 picks the one at 500. Of two at the same
    // x the later in the list wins, and the list need not be sorted.
    for (const CMeasure* m : key.Measures())
        if (m->GetDrawX() <= rect->value && (measure == nullptr || m->GetDrawX() >= measure->GetDrawX()))
            measure = m;
    const CClefChunk* clef = measure ? measure->GetStartClef() : nullptr;
    std::vector<int32_t> naturals, accidentals;
    key.GetDrawPositions(clef ? clef->GetType() : 1, lineStart, naturals, accidentals);
    unsigned flags = stateFlags | (key.IsHidden() ? kDrawHidden : 0u);
    if (key.IsSelected())
        flags |= kDrawSelected;
    context.PushColors(flags, -1);
    const unsigned code = key.GetKind() == CKeySignatureChunk::kFlats ? kFlatCode : kSharpCode;
    // The context gets bare pointers into both vectors, so they must outlive this call.
    context.DrawKeySignature(rect->value, code, static_cast<int>(naturals.size()), naturals.data(),
                             static_cast<int>(accidentals.size()), accidentals.data());
    context.PopColors(1);
}

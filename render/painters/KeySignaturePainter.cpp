#include "notation/KeySignatureChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SignPainters.h"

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
    int at = x + a / 2;
    for (int32_t p : naturals) {
        context.DrawAccidentalGlyph(at, staff.Y(p), kNaturalCode, false);
        at += a;
    }
    const unsigned code = key.GetKind() == CKeySignatureChunk::kFlats ? kFlatCode : kSharpCode;
    for (int32_t p : accidentals) {
        context.DrawAccidentalGlyph(at, staff.Y(p), code, false);
        at += a;
    }
    context.PopColors(1);
    return at - x;
}

void PaintKeySignatureChunk(CChunk&, CScoreDrawContext&, CHitRect*, unsigned, bool) {
    // TODO: draw through PaintKeySignature with the entry's clef once the drawing context knows the row's
    // staff (SelectStaff and the page arrangement) and the line layout gives the entries.
}

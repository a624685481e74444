/*
 * Draws the symbols that sit at one point of a measure: tempo marks and words, dynamics, breath
 * marks, expressions, pedal marks and rehearsal marks. Each painter casts the generic chunk to the
 * class it expects, draws nothing if the cast fails, and passes a small drawing function to
 * PaintAt. PaintAt sets the colours, works out the device position and calls that function between
 * the colour push and pop. RegisterExpressionPainters ties the painters to chunk tags, so a
 * painter is reached through its tag.
 */
#include "notation/ChunkPainters.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/TempoChunks.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/ExpressionPainters.h"
#include "render/painters/SpanPainters.h"
#include "score/HitRect.h"
#include "score/Tags.h"

using namespace spanpaint;

namespace {

// Pushes the colours for the symbol's state, draws at the symbol's x and height on the device, and pops.
template <class Draw>
void PaintAt(CMeasureSimplePosChunk& symbol, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
             Draw draw) {
    // Both exits come before PushColors, so an early return leaves the colour stack as it was.
    if (!rect || !symbol.GetMeasure())
        return;
    // The symbol's own selection is added to what the caller asked for, and must be in the flags
    // before they go to PushColors.
    if (symbol.IsSelected())
        flags |= kDrawSelected;
    context.PushColors(flags, symbol.GetVoice());
    // Without a device the draw function is not called, but the push above is still matched by the
    // pop below.
    if (context.DC())
        draw(DevX(context, rect->value), DevY(context, symbol.GetHeight(), StaffSpace(rect)));
    context.PopColors(1);
}

} // namespace

void PaintTempoMark(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* mark = dynamic_cast<CTempoMarkChunk*>(&chunk);
    // An invisible mark has no rectangle; one reached anyway is not drawn.
    if (!mark || !mark->IsVisible())
        return;
    PaintAt(*mark, context, rect, flags, [&](int x, int y) {
        context.DrawMetronomeMark(x, y, mark->GetNoteValue(), mark->GetDots(), mark->GetBpm());
    });
}

void PaintTempoWord(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* word = dynamic_cast<CTempoSymbolChunk*>(&chunk);
    if (!word)
        return;
    PaintAt(*word, context, rect, flags, [&](int x, int y) {
        // The word's own text wins; the built-in word for its type is drawn only when it has none.
        if (word->HasText())
            context.DrawTempoString(x, y, word->GetUncommonName());
        else
            context.DrawTempoWord(x, y, word->GetType());
    });
}

void PaintDynamicsSymbol(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* symbol = dynamic_cast<CDynaSymbolChunk*>(&chunk);
    if (!symbol)
        return;
    PaintAt(*symbol, context, rect, flags, [&](int x, int y) {
        // An empty name means the marking is one of the typed ones and is drawn by its type.
        const std::string text = symbol->GetUncommonName();
        if (!text.empty())
            context.DrawDynamicString(x, y, text);
        else
            context.DrawDynamicText(x, y, symbol->GetType());
    });
}

void PaintBreathMark(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    if (auto* breath = dynamic_cast<CBreathChunk*>(&chunk))
        PaintAt(*breath, context, rect, flags, [&](int x, int y) { context.DrawBreathGlyph(x, y); });
}

void PaintExpression(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    if (auto* expression = dynamic_cast<CExpressionChunk*>(&chunk))
        PaintAt(*expression, context, rect, flags,
                [&](int x, int y) { context.DrawExpressionString(x, y, expression->GetText()); });
}

void PaintPedalMark(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    if (auto* pedal = dynamic_cast<CPedalChunk*>(&chunk))
        PaintAt(*pedal, context, rect, flags, [&](int x, int y) {
            // The drawing context numbers its pedal glyphs the other way round: 0 the "Ped".
            context.DrawPedalGlyph(x, y, pedal->GetType() == CPedalChunk::kPedalDown ? 0 : 1);
        });
}

void PaintRehearsalMark(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    if (auto* mark = dynamic_cast<CRehearsalChunk*>(&chunk))
        PaintAt(*mark, context, rect, flags, [&](int x, int y) {
            // The glyph set comes from the context, not the mark, so one mark can look different
            // from one context to another.
            context.DrawRehearsalGlyph(x, y, mark->GetType(), context.alternateRehearsalGlyphs);
        });
}

// A symbol and a segment are separate entries even for the same kind of sign: kTagPedalMark leads
// to PaintPedalMark, kTagPedalSegment to PaintPedalSegment. A new chunk tag of this family needs
// its own line here.
void RegisterExpressionPainters() {
    SetChunkPainter(kTagTempoMark, PaintTempoMark);
    SetChunkPainter(kTagTempoWord, PaintTempoWord);
    SetChunkPainter(kTagDynamicsSymbol, PaintDynamicsSymbol);
    SetChunkPainter(kTagBreathMark, PaintBreathMark);
    SetChunkPainter(kTagExpression, PaintExpression);
    SetChunkPainter(kTagPedalMark, PaintPedalMark);
    SetChunkPainter(kTagRehearsal, PaintRehearsalMark);
    SetChunkPainter(kTagAccelerandoSegment, PaintAccelerandoSegment);
    SetChunkPainter(kTagHairpinSegment, PaintHairpinSegment);
    SetChunkPainter(kTagCrescendoSegment, PaintCrescendoSegment);
    SetChunkPainter(kTagOttavaSegment, PaintOttavaSegment);
    SetChunkPainter(kTagTrillSegment, PaintTrillSegment);
    SetChunkPainter(kTagGlissandoSegment, PaintGlissandoSegment);
    SetChunkPainter(kTagPedalSegment, PaintPedalSegment);
}

/*
 * Paints one segment of a span that may run over several measures. The painters cast the chunk,
 * fetch the data shared by the span's segments and leave before touching the context if anything
 * is missing. They then work out where the whole span starts and ends in row coordinates, from the
 * segment's rectangle and the widths before and after it, and pass both the full extent and the
 * rectangle's edges. Because neighbouring segments arrive at the same full extent, their
 * separately drawn parts meet without a step.
 */
#include "notation/AccelerandoChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/GlissChunk.h"
#include "notation/NoteChunk.h"
#include "notation/OttavaChunk.h"
#include "notation/PedalLineChunk.h"
#include "notation/TrillChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/ExpressionPainters.h"
#include "render/painters/SpanPainters.h"
#include "score/HitRect.h"

#include <cmath>

using namespace spanpaint;

namespace {

// The editing states that show a tempo span's or crescendo text's extent.
constexpr unsigned kExtentFlags = 0x3000;

} // namespace

void PaintAccelerandoSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                             bool) {
    auto* segment = dynamic_cast<CAccelerandoChunk*>(&chunk);
    CAccelerandoChunkData* data = segment ? segment->GetAccelerandoData() : nullptr;
    // Returning before PushColors matters: a return after it would leave the colour stack
    // unbalanced.
    if (!data || !rect)
        return;
    // The selection belongs to the shared data, so selecting the span highlights all its segments,
    // not just the one clicked.
    if (data->IsSelected())
        flags |= kDrawSelected;
    const int32_t u = StaffSpace(rect);
    context.PushColors(flags, segment->GetVoice());
    // The word only where the span starts; the extent while editing shows it.
    context.DrawTempoChangeWordSpan(rect->left, data->GetBaseHeight(), data->GetKind(), flags,
                                    (flags & kExtentFlags) != 0, rect->left - segment->widthBefore,
                                    rect->left, rect->right, rect->right + segment->GetRightReach(u));
    context.PopColors(1);
}

void PaintCrescendoSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* segment = dynamic_cast<CCrescendoChunk*>(&chunk);
    CDynamicsChunkData* data = segment ? segment->GetDynamicsData() : nullptr;
    if (!data || !rect)
        return;
    if (data->IsSelected())
        flags |= kDrawSelected;
    const int32_t u = StaffSpace(rect);
    context.PushColors(flags, data->GetVoice());
    // The four x values run from the span's start through this segment's left and right edges to
    // the span's end. With left 100 and widthBefore 40 the span starts at 60.
    context.DrawCrescendoWord(rect->left, data->GetBaseHeight(), data->IsCrescendo(), flags,
                              (flags & kExtentFlags) != 0, rect->left - segment->widthBefore, rect->left,
                              rect->right, rect->right + segment->GetRightReach(u));
    context.PopColors(1);
}

void PaintHairpinSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* segment = dynamic_cast<CHarpinChunk*>(&chunk);
    CHairpinChunkData* data = segment ? segment->GetHairpinData() : nullptr;
    if (!data || !rect)
        return;
    if (data->IsSelected())
        flags |= kDrawSelected;
    const int32_t u = StaffSpace(rect);
    // Every segment but the last reaches as far as the last one's rectangle does, so the parts make one
    // wedge.
    const int32_t extra = segment->EndsHere() ? 0 : data->GetEndExtension(u);
    const int32_t mid = data->GetBaseHeight();
    context.PushColors(flags, data->GetVoice());
    // The two edges lie the same distance above and below the base height, which is therefore the
    // wedge's axis and not its lower edge.
    context.DrawHairpin(rect->left - segment->widthBefore, rect->left, rect->right,
                        rect->right + segment->widthAfter + extra, data->IsCrescendo(),
                        mid + data->GetOpening(), mid - data->GetOpening());
    context.PopColors(1);
}

void PaintOttavaSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* segment = dynamic_cast<CAll8Chunk*>(&chunk);
    CAll8ChunkData* data = segment ? segment->GetOttavaData() : nullptr;
    if (!data || !rect)
        return;
    if (data->IsSelected())
        flags |= kDrawSelected;
    const int32_t u = StaffSpace(rect);
    context.PushColors(flags, data->GetVoice());
    // StartsHere is true for the segment that holds the span's start, which lets DrawOttava tell
    // it from a continuation.
    context.DrawOttava(segment->StartsHere(), rect->left - segment->widthBefore, rect->left, rect->right,
                       rect->right + segment->GetRightReach(u), data->IsAlta(), data->GetBaseHeight());
    context.PopColors(1);
}

void PaintTrillSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* segment = dynamic_cast<CTrillChunk*>(&chunk);
    CTrillChunkData* data = segment ? segment->GetTrillData() : nullptr;
    if (!data || !rect)
        return;
    if (data->IsSelected())
        flags |= kDrawSelected;
    const int32_t u = StaffSpace(rect);
    context.PushColors(flags, data->GetVoice());
    // The accidental travels with every segment, next to StartsHere; the painter itself does not
    // decide where it shows.
    context.DrawTrill(segment->StartsHere(), rect->left - segment->widthBefore, rect->left, rect->right,
                      rect->right + segment->GetRightReach(u), data->GetBaseHeight(),
                      static_cast<unsigned>(data->GetAccidental()));
    context.PopColors(1);
}

void PaintGlissandoSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned, bool) {
    auto* segment = dynamic_cast<CGlissChunk*>(&chunk);
    CGlissChunkData* data = segment ? segment->GetGlissData() : nullptr;
    // IsComplete has to be tested before the heights are taken, because heightOf dereferences both
    // notes. Unlike the other painters here, this one ignores the flags and pushes no colours, so
    // the line takes whatever colours are current.
    if (!data || !rect || !data->IsComplete())
        return;
    const int32_t u = StaffSpace(rect);
    // Heights wrap rather than overflow when a damaged file gave the heads absurd positions.
    const auto heightOf = [](const CNoteChunk* note) {
        // The unsigned product is defined for any input. A height of 5 gives 5 * 256 - 256 = 1024.
        return static_cast<int32_t>(static_cast<uint32_t>(note->GetHeight()) * 256u - 256u);
    };
    // The factors pull the line's ends inward from the span's edges, in staff spaces. A space of
    // 16 and a start factor of 1.5 move the start 24 to the right. Both ends are those of the
    // whole line, and the rectangle's edges passed last bound this segment's share.
    const int32_t x0 = rect->left + static_cast<int32_t>(u * data->GetStartFactor()) - segment->widthBefore;
    const int32_t x1 = rect->right + segment->widthAfter - static_cast<int32_t>(u * data->GetEndFactor());
    context.DrawGlissando(x0, heightOf(data->GetFirstNote()), x1, heightOf(data->GetSecondNote()), rect->left,
                          rect->right);
}

void PaintPedalSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* segment = dynamic_cast<CLongPedalChunk*>(&chunk);
    CLongPedalChunkData* line = segment ? segment->GetLine() : nullptr;
    if (!line || !rect)
        return;
    if (line->IsSelected())
        flags |= kDrawSelected;
    platform::DeviceContext* dc = context.DC();
    const int32_t u = StaffSpace(rect);
    const int32_t base = line->GetBaseHeight();
    const int32_t tip = base + line->GetBracketHeight();
    const int32_t x0 = rect->left - segment->widthBefore;
    const int32_t x1 = rect->right + segment->widthAfter;
    context.PushColors(flags, -1);
    // Only the drawing depends on a device context; the push and pop around it run either way and
    // stay paired.
    if (dc) {
        // The bracket below is built for the whole line, so it has to be clipped to this segment.
        // The clip object must live until Polyline has run.
        ClipToRect clip(context, rect->left, rect->right);
        // Points are added from left to right as one stroke: down the left hook, along the base
        // with its notches, then up the right hook. Adding them in another order would make the
        // line double back.
        std::vector<platform::Point> points{{DevX(context, x0), DevY(context, tip, u)},
                                            {DevX(context, x0), DevY(context, base, u)}};
        if (line->IsNotched()) {
            // An inverted V half the hook's height at each inner step.
            const int32_t notch = base + line->GetBracketHeight() / 2;
            const int32_t half = u / 2;
            for (const CLongPedalStepChunk* step : segment->steps) {
                // The first and last steps are where the hooks stand, so they get no notch.
                if (step == line->FirstStep() || step == line->LastStep())
                    continue;
                // Moves the step from the line's own coordinates into the row. With left 300,
                // startX 200 and a step at 250, x is 350; a staff space of 16 then puts the
                // notch's feet at 342 and 358.
                const int32_t x = rect->left - segment->startX + step->GetX();
                points.push_back({DevX(context, x - half), DevY(context, base, u)});
                points.push_back({DevX(context, x), DevY(context, notch, u)});
                points.push_back({DevX(context, x + half), DevY(context, base, u)});
            }
        }
        points.push_back({DevX(context, x1), DevY(context, base, u)});
        points.push_back({DevX(context, x1), DevY(context, tip, u)});
        dc->Polyline(points);
    }
    context.PopColors(1);
}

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

// One staff step in height-word units; the middle line of the own staff.
constexpr int32_t kStep = 256;
constexpr int32_t kMiddleLine = 0x8800400;
// The editing states that show a tempo span's or crescendo text's extent.
constexpr unsigned kExtentFlags = 0x3000;

// A dashed line at a height from x0 to x1 ending in a hook of one step toward `hookUp`; nothing when the
// line would not run forward.
void DashedLineWithHook(CScoreDrawContext& context, unsigned flags, int voice, int32_t x0, int32_t x1,
                        int32_t height, bool hookUp, int32_t u) {
    platform::DeviceContext* dc = context.DC();
    if (!dc || x0 >= x1)
        return;
    context.PushPen(context.GetColor(voice, flags), 1, platform::PenStyle::Dash);
    dc->Line(DevX(context, x0), DevY(context, height, u), DevX(context, x1), DevY(context, height, u));
    dc->LineTo(DevX(context, x1), DevY(context, height + (hookUp ? kStep : -kStep), u));
    context.PopPens(1);
}

// Layout units per device pen width.
int32_t PenUnits(const CScoreDrawContext& context) {
    return context.zoom > 0 ? static_cast<int32_t>(std::lround(context.lineWidth * 100.0 / context.zoom)) : 1;
}

} // namespace

void PaintAccelerandoSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                             bool) {
    auto* segment = dynamic_cast<CAccelerandoChunk*>(&chunk);
    CAccelerandoChunkData* data = segment ? segment->GetAccelerandoData() : nullptr;
    if (!data || !rect)
        return;
    if (data->IsSelected())
        flags |= kDrawSelected;
    const int32_t u = StaffSpace(rect);
    const int32_t h = data->GetBaseHeight();
    context.PushColors(flags, segment->GetVoice());
    if (context.DC()) {
        if (flags & kExtentFlags) {
            ClipToRect clip(context, rect->left, rect->right + segment->GetRightReach(u));
            DashedLineWithHook(context, flags, segment->GetVoice(), rect->left - segment->widthBefore + 5 * u,
                               rect->right + segment->GetRightReach(u), h, h <= 0x8800400, u);
        }
        if (segment->widthBefore == 0)
            context.DrawTempoChangeWord(DevX(context, rect->left), DevY(context, h, u), data->GetKind());
    }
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
    const int32_t h = data->GetBaseHeight();
    const int32_t virtualStart = rect->left - segment->widthBefore;
    const int32_t virtualEnd = rect->right + segment->GetRightReach(u);
    context.PushColors(flags, data->GetVoice());
    if (context.DC()) {
        if (flags & kExtentFlags) {
            ClipToRect clip(context, rect->left, rect->right);
            DashedLineWithHook(context, flags, data->GetVoice(), virtualStart + 10 * PenUnits(context),
                               virtualEnd, h, h <= kMiddleLine, u);
        }
        if (virtualStart == rect->left)
            context.DrawHairpinWord(DevX(context, rect->left), DevY(context, h, u), data->IsCrescendo());
    }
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
    const int32_t extra = segment->EndsHere() ? 0 : data->GetEndExtension(u);
    const int32_t x0 = rect->left - segment->widthBefore;
    const int32_t x1 = rect->right + segment->widthAfter + extra;
    const int32_t mid = data->GetBaseHeight();
    const int32_t top = mid + data->GetOpening();
    const int32_t bottom = mid - data->GetOpening();
    context.PushColors(flags, data->GetVoice());
    if (platform::DeviceContext* dc = context.DC()) {
        ClipToRect clip(context, rect->left, rect->right);
        // A crescendo's lines meet at its start and open toward its end; a decrescendo's the other way.
        const int32_t closed = data->IsCrescendo() ? x0 : x1;
        const int32_t open = data->IsCrescendo() ? x1 : x0;
        dc->Line(DevX(context, closed), DevY(context, mid, u), DevX(context, open), DevY(context, top, u));
        dc->Line(DevX(context, closed), DevY(context, mid, u), DevX(context, open), DevY(context, bottom, u));
    }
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
    const int32_t h = data->GetBaseHeight();
    const int32_t virtualStart = rect->left - segment->widthBefore;
    const int32_t virtualEnd = rect->right + segment->GetRightReach(u);
    context.PushColors(flags, data->GetVoice());
    if (context.DC()) {
        ClipToRect clip(context, rect->left, rect->right + segment->GetEndOffset(u));
        if (segment->StartsHere())
            context.DrawOttavaText(DevX(context, virtualStart), DevY(context, h, u), data->IsAlta());
        // The hook turns toward the staff: up from below the middle line, down from above it.
        DashedLineWithHook(context, flags, data->GetVoice(), virtualStart + 4 * PenUnits(context), virtualEnd,
                           h, h <= kMiddleLine, u);
    }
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
    const int32_t h = data->GetBaseHeight();
    const int32_t virtualStart = rect->left - segment->widthBefore;
    const int32_t virtualEnd = rect->right + segment->GetRightReach(u);
    context.PushColors(flags, data->GetVoice());
    if (context.DC()) {
        if (segment->StartsHere())
            context.DrawTrillGlyph(DevX(context, virtualStart), DevY(context, h, u),
                                   static_cast<unsigned>(data->GetAccidental()));
        const int32_t from = virtualStart + 2 * PenUnits(context);
        if (virtualEnd > from) {
            ClipToRect clip(context, rect->left, rect->right + segment->GetEndOffset(u));
            context.DrawTrillWave(DevX(context, from), DevY(context, h, u),
                                  DevX(context, virtualEnd) - DevX(context, from));
        }
    }
    context.PopColors(1);
}

void PaintGlissandoSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned, bool) {
    auto* segment = dynamic_cast<CGlissChunk*>(&chunk);
    CGlissChunkData* data = segment ? segment->GetGlissData() : nullptr;
    if (!data || !rect || !data->IsComplete())
        return;
    platform::DeviceContext* dc = context.DC();
    if (!dc)
        return;
    const int32_t u = StaffSpace(rect);
    // Heights wrap rather than overflow when a damaged file gave the heads absurd positions.
    const auto heightOf = [](const CNoteChunk* note) {
        return static_cast<int32_t>(static_cast<uint32_t>(note->GetHeight()) * 256u - 256u);
    };
    const int32_t x0 = rect->left + static_cast<int32_t>(u * data->GetStartFactor()) - segment->widthBefore;
    const int32_t x1 = rect->right + segment->widthAfter - static_cast<int32_t>(u * data->GetEndFactor());
    ClipToRect clip(context, rect->left, rect->right);
    context.PushPen(context.DefaultColor(), std::max(1, static_cast<int>(context.zoom * 0.02)));
    dc->Line(DevX(context, x0), DevY(context, heightOf(data->GetFirstNote()), u), DevX(context, x1),
             DevY(context, heightOf(data->GetSecondNote()), u));
    context.PopPens(1);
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
    if (dc) {
        ClipToRect clip(context, rect->left, rect->right);
        std::vector<platform::Point> points{{DevX(context, x0), DevY(context, tip, u)},
                                            {DevX(context, x0), DevY(context, base, u)}};
        if (line->IsNotched()) {
            // An inverted V half the hook's height at each inner step.
            const int32_t notch = base + line->GetBracketHeight() / 2;
            const int32_t half = u / 2;
            for (const CLongPedalStepChunk* step : segment->steps) {
                if (step == line->FirstStep() || step == line->LastStep())
                    continue;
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

/*
 * Paints the part of a beam that falls in one segment of a row. PaintBeamSegment describes the
 * whole beam once in a BeamLine, then walks the segment's levels and hands each horizontal range
 * to DrawBeamPiece. The first and last level entries stand for the neighbours outside the segment,
 * so the joins across its edges match those drawn next door.
 */
#include "notation/BeamChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SpanPainters.h"
#include "score/HitRect.h"
#include "score/Measure.h"

#include <algorithm>
#include <climits>

using namespace spanpaint;

namespace {

// The beam's straight line: its length, rise and start height, and where it starts in the row.
struct BeamLine {
    int32_t totalLength;
    int32_t rise;
    int32_t origin;
    int32_t startHeight;
    bool down;
    bool grace;
};

// `levels` parallel lines of the beam between two x values of the row, stacked from the beam line toward
// the noteheads.
void DrawBeamPiece(CScoreDrawContext& context, const BeamLine& line, int levels, int32_t from, int32_t to) {
    if (levels <= 0 || to <= from)
        return;
    context.DrawBeams(levels, line.rise, line.origin, from, to, line.startHeight, line.down, line.grace,
                      line.totalLength);
}

} // namespace

void PaintBeamSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* segment = dynamic_cast<CBeamChunk*>(&chunk);
    CBeamChunkData* data = segment ? segment->GetBeamData() : nullptr;
    // Two entries are needed at least: count below subtracts 2 from an unsigned size and would
    // wrap.
    if (!data || !rect || segment->levels.size() < 2)
        return;
    const int32_t u = context.RowStaffSpace();
    const int32_t stub = u * 9 / 8;
    const CMeasure* measure = segment->GetMeasure();
    const int32_t m = measure ? measure->GetDrawX() : 0;
    // Subtracted in 64 bits and clamped, since two extreme heights could overflow an int32_t.
    const int64_t rise = int64_t(data->GetEndHeight()) - data->GetStartHeight();
    const BeamLine line{data->GetTotalLength(),
                        static_cast<int32_t>(std::clamp<int64_t>(rise, INT32_MIN, INT32_MAX)),
                        rect->left - segment->widthBefore,
                        data->GetStartHeight(),
                        data->IsFirstStemDown(),
                        data->IsFirstStemGrace()};
    const auto& l = segment->levels;
    const size_t count = l.size() - 2;
    context.PushColors(flags, data->GetVoice());
    // No note here: the beam only passes through, with the levels both neighbours share.
    if (count == 0) {
        DrawBeamPiece(context, line, std::min(l[0].right, l[1].left), rect->left, rect->right);
    } else {
        for (size_t i = 1; i < count; ++i) {
            const CBeamLevel& a = l[i];
            const CBeamLevel& b = l[i + 1];
            DrawBeamPiece(context, line, std::min(a.right, b.left), m + a.x, m + b.x);
            // The side with more levels gets a stub. With a.right 2 and b.left 1, one line joins
            // the notes and two lines of stub length start at a; the first overlaps the joining
            // line.
            if (b.left < a.right)
                DrawBeamPiece(context, line, a.right, m + a.x, m + a.x + stub);
            if (a.right < b.left)
                DrawBeamPiece(context, line, b.left, m + b.x - stub, m + b.x);
        }
        const int32_t segmentLeft =
            rect->left != 0 ? rect->left : (measure ? LeftIndent(measure) : rect->left);
        const CBeamLevel& first = l[1];
        const CBeamLevel& last = l[count];
        DrawBeamPiece(context, line, std::min(l[0].right, first.left), segmentLeft, m + first.x);
        DrawBeamPiece(context, line, std::min(last.right, l[count + 1].left), m + last.x, rect->right);
        if (last.right > l[count + 1].left)
            DrawBeamPiece(context, line, last.right, m + last.x, m + last.x + stub);
        if (first.left > l[0].right)
            DrawBeamPiece(context, line, first.left, m + first.x - stub, m + first.x);
    }
    context.PopColors(1);
}

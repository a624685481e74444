#include "notation/BeamChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SpanPainters.h"
#include "score/HitRect.h"
#include "score/Measure.h"

#include <algorithm>

using namespace spanpaint;

namespace {

// Beam lines stand this far apart (height units), half of it for grace notes, and are this thick.
constexpr int32_t kLevelDistance = 375;
constexpr int32_t kGraceLevelDistance = 187;
constexpr int32_t kLineThickness = 192;

struct BeamLine {
    int32_t totalLength;
    int32_t endHeight;
    int32_t origin;
    int32_t startHeight;
    bool down;
    bool grace;
};

// `levels` parallel lines on the beam's straight line between two x values, stacked from the line toward
// the noteheads.
void DrawBeamPiece(CScoreDrawContext& context, const BeamLine& line, int levels, int32_t from, int32_t to,
                   int32_t u) {
    platform::DeviceContext* dc = context.DC();
    if (!dc || levels <= 0 || to <= from)
        return;
    auto heightAt = [&](int32_t x) {
        return CBeamChunkData::HeightAt(line.startHeight, line.endHeight, line.totalLength, x - line.origin);
    };
    // Only the low bits of a height reach the device: wrap rather than overflow on a damaged file's heights.
    auto offset = [](int32_t height, int32_t by) {
        return static_cast<int32_t>(static_cast<uint32_t>(height) + static_cast<uint32_t>(by));
    };
    const int32_t step = (line.grace ? kGraceLevelDistance : kLevelDistance) * (line.down ? 1 : -1);
    const int32_t thickness = kLineThickness * (line.down ? 1 : -1);
    for (int level = 0; level < levels; ++level) {
        const int32_t a = offset(heightAt(from), level * step);
        const int32_t b = offset(heightAt(to), level * step);
        dc->Polygon({{DevX(context, from), DevY(context, a, u)},
                     {DevX(context, to), DevY(context, b, u)},
                     {DevX(context, to), DevY(context, offset(b, thickness), u)},
                     {DevX(context, from), DevY(context, offset(a, thickness), u)}});
    }
}

} // namespace

void PaintBeamSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* segment = dynamic_cast<CBeamChunk*>(&chunk);
    CBeamChunkData* data = segment ? segment->GetBeamData() : nullptr;
    if (!data || !rect || segment->levels.size() < 2)
        return;
    const int32_t u = StaffSpace(rect);
    const int32_t stub = u * 9 / 8;
    const CMeasure* measure = segment->GetMeasure();
    // TODO: the measure's drawX once the measure records the x of its last hit-rectangle build.
    const int32_t m = rect->left - segment->startX;
    const BeamLine line{data->GetTotalLength(), data->GetEndHeight(),    rect->left - segment->widthBefore,
                        data->GetStartHeight(), data->IsFirstStemDown(), data->IsFirstStemGrace()};
    const auto& l = segment->levels;
    const size_t count = l.size() - 2;
    context.PushColors(flags, data->GetVoice());
    if (count == 0) {
        DrawBeamPiece(context, line, std::min(l[0].right, l[1].left), rect->left, rect->right, u);
    } else {
        for (size_t i = 1; i < count; ++i) {
            const CBeamLevel& a = l[i];
            const CBeamLevel& b = l[i + 1];
            DrawBeamPiece(context, line, std::min(a.right, b.left), m + a.x, m + b.x, u);
            if (b.left < a.right)
                DrawBeamPiece(context, line, a.right, m + a.x, m + a.x + stub, u);
            if (a.right < b.left)
                DrawBeamPiece(context, line, b.left, m + b.x - stub, m + b.x, u);
        }
        const int32_t segmentLeft =
            rect->left != 0 ? rect->left : (measure ? LeftIndent(measure) : rect->left);
        const CBeamLevel& first = l[1];
        const CBeamLevel& last = l[count];
        DrawBeamPiece(context, line, std::min(l[0].right, first.left), segmentLeft, m + first.x, u);
        DrawBeamPiece(context, line, std::min(last.right, l[count + 1].left), m + last.x, rect->right, u);
        if (last.right > l[count + 1].left)
            DrawBeamPiece(context, line, last.right, m + last.x, m + last.x + stub, u);
        if (first.left > l[0].right)
            DrawBeamPiece(context, line, first.left, m + first.x - stub, m + first.x, u);
    }
    context.PopColors(1);
}

/*
 * Keeps the shape of a curve as four points, edits and streams them, and turns them into the
 * Bezier one segment draws. The stored form is relative: a control point's height is added to that
 * of its own end, and its x is a distance inwards, rightwards from the start and leftwards from
 * the end. Only ComputeCurve brings in layout positions, so a new layout leaves the stored points
 * alone.
 */
#include "notation/ArcChunk.h"

#include "notation/LongChunkOperations.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Default control offsets of the arc base: 1200 layout units in, one staff step below.
constexpr int32_t kDefaultControlDx = 1200;
// Ends three steps apart or more get control offsets shaped to the slope.
constexpr int32_t kFitThreshold = 768;
constexpr int32_t kFitFlat = 375;
} // namespace

CArcChunkData::CArcChunkData(uint32_t tag, int32_t id) : CLongChunkData(tag, id) {
    points_[kControl1] = {kDefaultControlDx, -kStep};
    points_[kControl2] = {kDefaultControlDx, -kStep};
}

CArcChunkData::Point CArcChunkData::GetPoint(int index) const {
    return index >= 0 && index < 4 ? points_[size_t(index)] : Point{};
}

std::pair<int32_t, int32_t> CArcChunkData::GetHeightRange() const {
    // The control points are kept relative to their ends.
    const int32_t a = points_[kStartPoint].y;
    const int32_t b = points_[kEndPoint].y;
    // A Bezier stays within the hull of its points, so the range encloses the curve. Ends at 0 and
    // 512 with both controls at -256 give {-256, 512}.
    const auto [low, high] = std::minmax({a, a + points_[kControl1].y, b, b + points_[kControl2].y});
    return {low, high};
}

void CArcChunkData::SetPoint(int index, int32_t x, int32_t y) {
    if (index >= 0 && index < 4)
        points_[size_t(index)] = {x, y};
}

void CArcChunkData::ChangePoint(COperationRecorder* recorder, int index, int32_t x, int32_t y) {
    if (IsRecording(recorder))
        recorder->Execute(std::make_unique<COpArcChangePoint>(this, index, x, y));
    else
        SetPoint(index, x, y);
}

bool CArcChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    // Each operation sets a point to the value it already has: nothing moves now, but the history
    // holds the shape.
    if (IsRecording(recorder))
        for (int i = 0; i < 4; ++i)
            recorder->Execute(
                std::make_unique<COpArcChangePoint>(this, i, points_[size_t(i)].x, points_[size_t(i)].y));
    return true;
}

void CArcChunkData::WriteArcBody(CZazWriter& writer) const {
    for (const Point& p : points_) {
        writer.WriteInt(static_cast<uint32_t>(p.x), 4);
        writer.WriteInt(static_cast<uint32_t>(p.y), 4);
    }
}

// Must read in the order WriteArcBody writes: the points by index, x before y.
void CArcChunkData::ReadArcBody(CZazReader& reader) {
    for (Point& p : points_) {
        p.x = reader.ReadI32();
        p.y = reader.ReadI32();
    }
}

void CArcChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    WriteArcBody(writer);
}

void CArcChunkData::ReadBody(CZazReader& reader) {
    CLongChunkData::ReadBody(reader);
    ReadArcBody(reader);
}

void CArcChunkData::SetEndHeightWithUndo(COperationRecorder* recorder, bool atStart, int32_t height) {
    const int index = atStart ? kStartPoint : kEndPoint;
    ChangePoint(recorder, index, points_[size_t(index)].x, height);
}

void CArcChunkData::SetCurveSideWithUndo(COperationRecorder* recorder, bool above) {
    for (int index : {kControl1, kControl2}) {
        const Point p = points_[size_t(index)];
        const int32_t magnitude = std::abs(p.y);
        ChangePoint(recorder, index, p.x, above ? magnitude : -magnitude);
    }
}

void CArcChunkData::FitControlPointsWithUndo(COperationRecorder* recorder) {
    const int32_t a = points_[kStartPoint].y;
    const int32_t b = points_[kEndPoint].y;
    const Point c1 = points_[kControl1];
    const Point c2 = points_[kControl2];
    // Nearly level ends: each control keeps its own side and x and gets a height of 768; a zero
    // height counts as above.
    if (std::abs(a - b) < kFitThreshold) {
        ChangePoint(recorder, kControl1, c1.x, c1.y < 0 ? -kFitThreshold : kFitThreshold);
        ChangePoint(recorder, kControl2, c2.x, c2.y < 0 ? -kFitThreshold : kFitThreshold);
        return;
    }
    // From here the sign of the first control chooses the side for both; zero names no side, so
    // the shape stays.
    if (c1.y == 0)
        return;
    // The control point over the lower end takes three quarters of the difference, the other lies flat.
    if (b < a) {
        // With a = 1024 and b = 0, control 2 gets 768 and control 1 gets 375.
        if (c1.y > 0) {
            ChangePoint(recorder, kControl2, c2.x, (a - b) * 3 / 4);
            ChangePoint(recorder, kControl1, c1.x, kFitFlat);
        } else {
            // Below the ends, the control at the higher end gets the three quarters: the same
            // heights give control 1 -768 and control 2 -375.
            ChangePoint(recorder, kControl1, c1.x, (b - a) * 3 / 4);
            ChangePoint(recorder, kControl2, c2.x, -kFitFlat);
        }
    } else {
        if (c1.y > 0) {
            ChangePoint(recorder, kControl1, c1.x, (b - a) * 3 / 4);
            ChangePoint(recorder, kControl2, c2.x, kFitFlat);
        } else {
            ChangePoint(recorder, kControl2, c2.x, (a - b) * 3 / 4);
            ChangePoint(recorder, kControl1, c1.x, -kFitFlat);
        }
    }
}

std::array<CArcChunkData::Point, 4> CArcChunkData::ComputeCurve(const CLongChunk& segment, int32_t left,
                                                                int32_t right, bool adjust,
                                                                int32_t staffSpace) const {
    const int32_t startHeight = points_[kStartPoint].y;
    const int32_t endHeight = points_[kEndPoint].y;
    // The segment's edges are widened to the ends of the whole span, so that its segments show
    // parts of one curve.
    Point p0{left - segment.widthBefore, startHeight};
    Point p3{right + segment.widthAfter, endHeight};
    if (adjust) {
        if (!segment.StartsHere())
            p0.x -= GetStartExtension(staffSpace);
        if (!segment.EndsHere())
            p3.x += GetEndExtension(staffSpace);
    }
    Point p1{p0.x + points_[kControl1].x, startHeight + points_[kControl1].y};
    Point p2{p3.x - points_[kControl2].x, endHeight + points_[kControl2].y};
    if (adjust) {
        // On a short span the controls cross and meet halfway: from 0 to 2000 with offsets of 1200
        // they fall on 1200 and 800, and both become 1000.
        if (p2.x < p1.x)
            p1.x = p2.x = (p1.x + p2.x) / 2;
        p1.x = std::max(p1.x, p0.x);
        p2.x = std::max(p2.x, p0.x);
        // The end is held right of the start before the controls are limited to it; otherwise they
        // could land left of the start.
        p3.x = std::max(p3.x, p0.x);
        p1.x = std::min(p1.x, p3.x);
        p2.x = std::min(p2.x, p3.x);
    }
    return {p0, p1, p2, p3};
}

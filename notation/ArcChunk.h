#pragma once
// The curve shared by slurs and ties: one cubic Bezier from the span's start to its end, kept as four
// points in the span data. Heights are height words (256 per staff step, larger is higher).
#include "notation/LongChunk.h"

#include <array>
#include <utility>

class CArcChunkData : public CLongChunkData {
public:
    static constexpr int kStartPoint = 0;
    static constexpr int kControl1 = 1;
    static constexpr int kControl2 = 2;
    static constexpr int kEndPoint = 3;
    // One staff step in height-word units.
    static constexpr int32_t kStep = 256;

    CArcChunkData(uint32_t tag, int32_t id);

    struct Point {
        int32_t x = 0;
        int32_t y = 0;
    };
    Point GetPoint(int index) const;
    void SetPoint(int index, int32_t x, int32_t y);
    // The lowest and the highest height the curve's ends and control points reach.
    std::pair<int32_t, int32_t> GetHeightRange() const;

    // Records the four points, so that undoing a deletion restores the shape.
    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void ReadBody(CZazReader& reader) override;

    int32_t GetEndHeight(bool atStart) const {
        return atStart ? points_[kStartPoint].y : points_[kEndPoint].y;
    }
    void SetEndHeightWithUndo(COperationRecorder* recorder, bool atStart, int32_t height);
    void SetCurveSideWithUndo(COperationRecorder* recorder, bool above);
    void FitControlPointsWithUndo(COperationRecorder* recorder);

    // The four points of the whole curve as seen from a segment drawn in [left, right] (x in layout
    // units, y height words), with the segment's reach and, with adjust, the extensions and the ordering
    // of the control points.
    std::array<Point, 4> ComputeCurve(const CLongChunk& segment, int32_t left, int32_t right, bool adjust,
                                      int32_t staffSpace) const;

protected:
    // Records the point with undo, or sets it directly without a history.
    void ChangePoint(COperationRecorder* recorder, int index, int32_t x, int32_t y);
    void WriteArcBody(CZazWriter& writer) const;
    void ReadArcBody(CZazReader& reader);

    std::array<Point, 4> points_{};
};

// A segment of an arc.
class CArcChunk : public CLongChunk {
public:
    using CLongChunk::CLongChunk;
};

#pragma once
// Horizontal spacing of one system: every vertical event that sounds at the same time in the system
// stands at the same x on all staves. The columns are the distinct event times; each keeps the room its
// widest event needs on either side, and the space left over is shared out in proportion to time. The
// events then move there with undo, and the other chunks keep their place between the moved events.
//
// CSystemWidthSnapshot keeps a part's line breaks through a change of the usable page width.
#include <cstdint>
#include <vector>

class CMeasure;
class COperationRecorder;
class CPart;
class CProgressTracker;
class CSystem;

struct CSpacingColumn {
    // No event of this staff at this time.
    static constexpr int32_t kNoPosition = INT32_MIN;

    int32_t time = 0;
    int32_t leftWidth = 0;
    int32_t rightWidth = 0;
    int32_t position = 0;
    std::vector<int32_t> oldPositions;
};

class CSystemSpacing {
public:
    // Positions run from 0 (the music area's left end) to this (its right end).
    static constexpr int32_t kFullPosition = 0x8000;
    static constexpr int32_t kMiddlePosition = 0x4000;
    // Events that keep refusing their column's position give up after this many passes.
    static constexpr int kMaxPasses = 10;

    CSystemSpacing(CSystem* system, COperationRecorder& recorder);

    void Run();
    void CollectColumns();
    void CollectMeasureColumns(CMeasure* measure);
    void AddColumn(int32_t time, int32_t left, int32_t right, int staffIndex, int32_t oldPosition);
    bool ComputePositions();
    void ApplyPositions();
    int32_t MapPosition(int staffIndex, int32_t position) const;

    const std::vector<CSpacingColumn>& Columns() const { return columns_; }
    int GetColumnCount() const { return static_cast<int>(columns_.size()); }

private:
    void MoveVerticalEvents(CMeasure* measure);
    void MoveOtherChunks(CMeasure* measure);
    const CSpacingColumn* FindColumn(int32_t time) const;

    std::vector<CSpacingColumn> columns_;
    CSystem* system_ = nullptr;
    COperationRecorder& recorder_;
};

class CSystemWidthSnapshot {
public:
    CSystemWidthSnapshot(CProgressTracker* progress, CPart* part);

    // Paginates the part and records every line's available width and its systems' displayed widths.
    void Capture();
    // After the change: every recorded line's systems are resized to keep their share of the line.
    void Restore(COperationRecorder& recorder);

private:
    struct Line {
        int32_t availableWidth = 0;
        std::vector<CSystem*> systems;
        std::vector<int32_t> widths;
    };
    CProgressTracker* progress_ = nullptr;
    CPart* part_ = nullptr;
    std::vector<Line> lines_;
};

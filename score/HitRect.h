#pragma once
// The clickable rectangle of one notation object in one layout row, kept in a score-owned pool and
// referred to by index.
#include "score/RecordPool.h"

#include <cstdint>
#include <vector>

class CChunk;
class CBlockStaffRow;
class CHandlePool;
class CHitRectPool;
class CScoreDrawContext;
struct CDeviceRect;
struct CLyricLine;

class CHitRect {
public:
    // Which piece of the symbol the rectangle covers (0 the body).
    enum : uint32_t {
        kFlagAccidental = 0x100,
        kFlagMarksAbove = 0x200,
        kFlagMarksBelow = 0x400,
    };

    void Init(CHitRectPool* owner, int32_t ownIndex);
    // Normalises the corners and registers the record with the chunk.
    void Set(CChunk* owner, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t attached);
    // The same without registering (rectangles that rows build for themselves).
    void SetGeometry(CChunk* owner, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t attached);
    void SetChunk(CChunk* owner);
    void SetRow(CBlockStaffRow* owner) { row = owner; }
    // Leaves the chunk and the row; the record is free afterwards.
    void Release();
    void ReleaseFromRow();

    // True when the centre of `other` lies inside this rectangle grown by half of other's size.
    bool Overlaps(const CHitRect& other) const;
    bool IsAbove(int32_t y) const { return (top + bottom) / 2 < y; }

    // Draws the chunk through this rectangle with its selected, highlighted and hidden state added to the
    // flags; nothing when the rectangle cannot show in the clip (device units; null: no clip), or for a
    // tempo mark whose tempo is not set.
    void DrawChunk(CScoreDrawContext& context, unsigned flags, const CDeviceRect* clip, bool extra);

    // The chunk's filter test with this rectangle; false without a chunk.
    bool MatchesFilter(uint32_t modeWord, int paletteId, uint32_t flags);
    // The staff space of the rectangle's row (the default staff space without a row).
    int32_t GetRowStaffSpace() const;
    // The chunk drawn in every row it stands in, when there is a chunk.
    void DrawInAllRows(CScoreDrawContext& context, const CBlockStaffRow* activeStaff, int32_t extra,
                       unsigned flags);
    void Highlight();
    void Unhighlight();
    // The chunk's handles for this rectangle, appended to the list; none for a barline of an ossia row.
    void AddHandles(CHandlePool* handles, std::vector<int32_t>& list);
    // A vertical event's syllables through this rectangle, between the events of the rectangles before and
    // after it on the line (either may be null, or another kind); nothing for other kinds.
    void DrawLyrics(CScoreDrawContext& context, const CHitRect* previous, const CHitRect* next,
                    const CLyricLine& line) const;

    bool IsInUse() const { return pool != nullptr; }

    // Page units from the row's left; height words of the row's staff.
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    CBlockStaffRow* row = nullptr;
    CChunk* chunk = nullptr;
    // The owning pool while the record is in use; null while it is free.
    CHitRectPool* pool = nullptr;
    int32_t index = -1;
    // An integer the chunk attaches (kinds use it for the x at which the object stands).
    int32_t value = 0;
    uint32_t flags = 0;
};

class CHitRectPool : public CRecordPool<CHitRect, CHitRectPool> {
public:
    using CRecordPool::CRecordPool;
};

#pragma once
// One drag point of a notation object in one layout row (the ends of a slur, the begin and end of a
// span segment), kept in a score-owned pool and referred to by index.
#include "score/RecordPool.h"

#include <cstdint>

class CChunk;
class CBlockStaffRow;
class CHandlePool;
class COperationRecorder;

// What finds a handle again after a relayout: the chunk's id as the chunk reports it, the handle's kind
// and its sub-kind.
struct CHandleKey {
    int32_t chunkId = 0;
    int32_t kind = 0;
    int32_t subKind = 0;
    bool operator==(const CHandleKey&) const = default;
};

class CHandleRecord {
public:
    // The drag goes to the chunk with the raw x.
    static constexpr uint32_t kFlagRawX = 2;
    // Set by beam handles; does not change the drag.
    static constexpr uint32_t kFlagBeam = 1;

    void Init(CHandlePool* owner, int32_t ownIndex);
    // Stores the point, kind, chunk and sub-kind and registers the handle with the chunk.
    void Attach(int32_t px, int32_t py, int32_t handleKind, CChunk* owner, int32_t handleSubKind);
    // Leaves the chunk and the row and unlinks the partner's side; the caller then releases the index.
    void Detach();
    // The pool's release step; the record keeps its data until it is taken again.
    void Release() {}

    bool IsInUse() const { return pool != nullptr; }

    // The linked handle, or null.
    CHandleRecord* GetPartner() const;
    // Makes this handle and the handle at `other` partners, unlinking earlier partners of both; -1
    // unlinks this handle and its partner.
    void LinkPartner(int32_t other);

    CHandleKey GetInfo() const;
    bool IsChunkSelected() const;
    // Drags the handle's point to (x, y): x in page units of the row's frame (the row's x included), y a
    // height word. A span segment's members are unmarked while it moves.
    void Drag(int32_t px, int32_t py, COperationRecorder* recorder);
    // Drag from the handle's own point moved by (dx, dy).
    void DragBy(int32_t dx, int32_t dy, COperationRecorder* recorder);
    // A handle of a selected chunk moves every handle of the selection with its key along; any other
    // handle is dragged alone.
    void DragTo(int32_t px, int32_t py, COperationRecorder* recorder);
    // The mouse button went up: a span segment marks its members again.
    void EndSpanDrag();

    // The owning pool while the record is in use; null while it is free.
    CHandlePool* pool = nullptr;
    int32_t index = -1;
    CBlockStaffRow* row = nullptr;
    CChunk* chunk = nullptr;
    // Which point of the object (spans: 5 the begin, 6 the end of a segment).
    int32_t subKind = 0;
    // Handle kind chosen by the chunk (spans use 3).
    int32_t kind = 0;
    // Index of the linked handle in the same pool; -1 when none.
    int32_t partner = -1;
    // Page units from the row's left; a height word.
    int32_t x = 0;
    int32_t y = 0;
    int32_t extra = 0;
    uint32_t flags = 0;
    // The device point where the handle was last drawn, for hit testing.
    int32_t drawnX = 0;
    int32_t drawnY = 0;
};

class CHandlePool : public CRecordPool<CHandleRecord, CHandlePool> {
public:
    using CRecordPool::CRecordPool;
};

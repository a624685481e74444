#pragma once
// The base of every notation symbol (CChunk) and of the symbols placed in a measure at a position
// (CMeasureChunk). Every symbol is reached through the same table of operations by the editor, the
// drawing code, the ZAZ writer and the MIDI builder. A chunk knows the hit rectangles and handles that
// stand for it on screen only by index into the score's pools; the records know their chunk.
#include "score/ScoreObject.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CBlockStaffRow;
class CHandlePool;
class CHandleRecord;
class CHitRect;
class CHitRectPool;
class CMeasure;
class IPropertiesOwner;
class COperationRecorder;
class CScoreDrawContext;
class CZazReader;
class CZazWriter;

// Ids of the copied objects with the objects pasted for them, so that pasted links find their new ends.
// One object per id: the first one recorded stays. Measures are never recorded (a measure paste maps its
// measures by position instead). The pairs keep the order they were recorded in; an index by id keeps a
// look-up constant, since a paste of many measures looks up every link it pastes.
class CPasteAssociationsMap : private std::vector<std::pair<int32_t, CScoreObject*>> {
    using Pairs = std::vector<std::pair<int32_t, CScoreObject*>>;

public:
    using Pairs::const_iterator;
    using Pairs::iterator;
    using Pairs::value_type;
    CPasteAssociationsMap() = default;
    CPasteAssociationsMap(std::initializer_list<value_type> pairs);
    CPasteAssociationsMap(const CPasteAssociationsMap&) = default;
    CPasteAssociationsMap& operator=(const CPasteAssociationsMap&) = default;
    virtual ~CPasteAssociationsMap() = default;

    // The recorded pairs, in the order they were recorded.
    const_iterator begin() const { return Pairs::begin(); }
    const_iterator end() const { return Pairs::end(); }
    size_t size() const { return Pairs::size(); }
    bool empty() const { return Pairs::empty(); }
    // Forgets the pairs (the positional map stays).
    void clear();
    bool operator==(const CPasteAssociationsMap& other) const {
        return static_cast<const Pairs&>(*this) == static_cast<const Pairs&>(other);
    }

    // False when nothing was recorded (no object, a measure, or an id already present).
    bool Insert(int32_t copiedId, CScoreObject* pasted);
    // The object pasted for the id, or null.
    CScoreObject* Find(int32_t copiedId) const;
    // Forgets the id (a pasted object that was merged away).
    void Erase(int32_t copiedId);
    // Where the copied object landed from a position of it on (positions in units of 0x8000 per measure):
    // a copied measure pasted at an offset lands in two target measures.
    void AddAt(int32_t copiedId, int32_t position, CScoreObject* pasted);
    // The object added at the greatest position <= `position`; null when the id has none there.
    CScoreObject* FindAt(int32_t copiedId, int32_t position) const;
    // Empties the association and the positional map (the text-style scratch maps stay).
    void Clear();
    const std::map<int32_t, std::map<int32_t, CScoreObject*>>& Positions() const { return positions_; }

    // Text styles of the copied score that stand at another index in the target's table, and the styles
    // the pasted texts use (the paste adds them to the target's table).
    std::map<int32_t, int32_t> textStyleMap{};
    std::set<int32_t> usedTextStyles{};

private:
    std::unordered_map<int32_t, CScoreObject*> index_;
    std::map<int32_t, std::map<int32_t, CScoreObject*>> positions_;
};

class CChunk : public CScoreObject {
public:
    CChunk(uint32_t tag, int32_t id);
    // Gives every hit rectangle and handle still held back to its pool.
    ~CChunk() override;
    CChunk(const CChunk&) = delete;
    CChunk& operator=(const CChunk&) = delete;

    virtual bool IsHidden() const { return hidden_; }
    virtual void SetHidden(bool hidden) { hidden_ = hidden; }
    // The id the editor and the clipboard use for the symbol (span segments answer for their shared data).
    virtual int32_t GetChunkId() const { return GetId(); }

    // --- handles ---------------------------------------------------------------------------------
    virtual void AddHandle(CHandlePool* pool, int32_t index);
    // With release the record is reset and its index goes back to the pool.
    virtual void RemoveHandle(int32_t index, bool release);
    // One of the chunk's handles was dragged to (x, y); the change goes through the recorder.
    virtual void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder);
    // Takes handle records from the pool for the symbol in this rectangle and appends their indexes to
    // the editor's list.
    virtual void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect);

    // --- drawing ---------------------------------------------------------------------------------
    // Draws the symbol; a rectangle covering only a part (accidental, marks) draws nothing, since the
    // body's drawing includes its parts. The drawing of each kind is registered by the drawing layer
    // (ChunkPainters.h); a kind with no painter draws nothing.
    virtual void Draw(CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags, bool drawContents);

    // --- editing ---------------------------------------------------------------------------------
    // Deletes the symbol, or only the part the rectangle covers, through undoable operations; true when
    // something was deleted. A plain chunk cannot be deleted.
    virtual bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect);
    virtual void ChangeVoiceWithUndo(COperationRecorder* recorder, int voice);
    // Voice 0..3, or -1 for a symbol that belongs to no voice.
    virtual int GetVoice() const { return -1; }
    virtual CChunk* FindChild(int32_t id) const;
    // Whether the symbol reacts to the editor's mode word and palette tool; bit 0 of flags asks whether
    // it may be picked regardless of both.
    virtual bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const;
    // The palette command (16400..16567) of the tool that makes this symbol or the part in the rectangle.
    virtual int GetSymbolId(CHitRect* rect) const;
    // Palette ids of further properties (dots, parenthesis, beam position, grace); 0 when none.
    virtual int GetSymbolId2(CHitRect* rect) const;
    virtual int GetSymbolId3(CHitRect* rect) const;
    virtual int GetSymbolId4(CHitRect* rect) const;
    virtual bool IsSimpleSymbol() const { return false; }
    virtual bool IsMeasureChunk() const { return false; }
    virtual bool IsContentSelected() const { return IsSelected(); }
    virtual bool IsSpanMarker() const { return false; }

    // --- hit rectangles --------------------------------------------------------------------------
    // An index not in the list is ignored. The record leaves the chunk; with release it also goes back
    // to the pool.
    virtual void RemoveHitRect(int32_t index, bool release);
    // Forgets every rectangle; the records are left as they are.
    virtual void ClearHitRects();
    // Gives every rectangle back to the pool.
    void ReleaseHitRects();
    virtual void AddHitRect(CHitRectPool* pool, int32_t index);

    // --- the ZAZ record --------------------------------------------------------------------------
    // The chunk's record, then the records of what it owns (a pre-order of the tree).
    virtual void WriteZaz(CZazWriter& writer, bool selectionOnly) const;
    virtual void WriteOwnedRecords(CZazWriter& writer, bool selectionOnly) const;
    virtual void WriteZazBody(CZazWriter& writer, bool selectionOnly) const;
    // Makes the pending-link table as large as the kind's reader needs (three empty rows).
    virtual void SizeLinkTable();
    void ReadBody(CZazReader& reader) override;

    // --- non-virtual -----------------------------------------------------------------------------
    // The record of the first rectangle; the drawing code of every kind reads the symbol's geometry from
    // it and draws nothing without one.
    CHitRect* GetFirstHitRect() const;
    // The first rectangle in the given layout row (the first of all when row is null).
    CHitRect* FindHitRect(const CBlockStaffRow* row) const;
    // Draws through each rectangle with its row as the context's current staff; flag 8 marks the rows of
    // the active staff (every row when none is given).
    void DrawInAllRows(CScoreDrawContext& context, const CBlockStaffRow* activeStaff, unsigned stateFlags,
                       int32_t extra);
    // The same for the rectangles of one row only.
    void DrawInRow(const CBlockStaffRow* row, CScoreDrawContext& context, const CBlockStaffRow* activeStaff,
                   unsigned stateFlags, int32_t extra);

    const std::vector<int32_t>& HitRectIndexes() const;
    const std::vector<int32_t>& HandleIndexes() const;
    CHitRectPool* HitRectPool() const { return screen_ ? screen_->hitRectPool : nullptr; }
    CHandlePool* HandlePool() const { return screen_ ? screen_->handlePool : nullptr; }

protected:
    // The hidden byte as the kinds store it.
    uint8_t HiddenByte() const { return hidden_ ? 1 : 0; }

private:
    // What stands for the chunk on screen. Only the chunks of the pages laid out on screen have any, so a
    // large score's chunks keep a pointer each instead of the lists; the record goes once both are empty.
    struct ScreenLists : smallpool::Pooled {
        std::vector<int32_t> hitRects;
        std::vector<int32_t> handles;
        CHitRectPool* hitRectPool = nullptr;
        CHandlePool* handlePool = nullptr;
    };
    ScreenLists& Screen();
    void DropScreenIfEmpty();

    // First, so that it fills the last word of the object's base.
    bool hidden_ = false;
    std::unique_ptr<ScreenLists> screen_;
};

// The handle line a drag happens in: the first and last measure of the laid-out line of the handle's row.
struct CHandleLine {
    CMeasure* first = nullptr;
    CMeasure* last = nullptr;
};
// The page arrangement answers which line a handle's row belongs to; false when it cannot tell.
using HandleLineResolver = bool (*)(const CHandleRecord& handle, CHandleLine& line);
void SetHandleLineResolver(HandleLineResolver resolver);
HandleLineResolver GetHandleLineResolver();

// A symbol placed in one measure at a horizontal position: 0 is the start of the system's usable width,
// kPositionEnd its end. The measure's list and the chunk's measure field stay in step only through the
// attach and detach handshake (AttachToMeasure / DetachFromMeasure with CMeasure::AddChunk / RemoveChunk).
class CMeasureChunk : public CChunk {
public:
    static constexpr int32_t kPositionEnd = 0x8000;
    // Handle sub-kinds a measure chunk answers to.
    static constexpr int32_t kHandleHorizontal = 1;
    static constexpr int32_t kHandleSimplePos = 7;
    static constexpr int32_t kHandleLineParam3 = 8;

    CMeasureChunk(uint32_t tag, int32_t id);

    CMeasureChunk* AsMeasureChunk() override { return this; }
    CMeasure* GetMeasure() const { return measure_; }
    // Stores the measure alone, without the handshake (loading and the measure's own bookkeeping).
    void SetMeasure(CMeasure* measure) { measure_ = measure; }
    int32_t GetPosition() const { return position_; }

    // --- chunk protocol ---------------------------------------------------------------------------------
    bool IsMeasureChunk() const override { return true; }
    void SizeLinkTable() override;
    // Measure id and position.
    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void ResolveLink(CScoreObject* object) override;
    // Sub-kind 1 moves along the measure, sub-kind 8 changes the line's param3.
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    // Without a recording recorder the chunk is detached and destroyed at once.
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;

    // --- measure-chunk operations -------------------------------------------------------------------------
    virtual bool IsSpanSegment() const { return false; }
    // A measure's range delete skips the long symbols unless forced.
    virtual bool IsKeptByRangeDelete() const;
    virtual void ClearMarks();
    virtual void SetUncommonName(const std::string& text);
    virtual std::string GetUncommonName() const;
    // False when the chunk is in that measure already; otherwise it names the measure and is filed there.
    virtual bool AttachToMeasure(CMeasure* measure);
    // False when the chunk is not in that measure; otherwise it leaves it (destroyed with `deleteIt`).
    virtual bool DetachFromMeasure(CMeasure* measure, bool deleteIt, CScoreObjectList* detached);
    // Takes hit rectangles from the pool for the symbol, at x offset of the measure on its row.
    virtual void AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                             std::vector<int32_t>& hitList);
    virtual void ChangeMeasureAndPositionWithUndo(COperationRecorder* recorder, CMeasure* measure,
                                                  int32_t position);
    virtual void MoveWithUndo(COperationRecorder* recorder, int32_t position);
    // Whether the position is acceptable; when not, the nearest acceptable one goes to `proposal`.
    virtual bool CheckPosition(int32_t position, int32_t& proposal) const;
    virtual void ChangeMeasureWithUndo(COperationRecorder* recorder, CMeasure* measure);
    // Brings this chunk to the other's position, or both to a position both accept.
    virtual bool AlignWithUndo(COperationRecorder* recorder, CMeasureChunk* other);
    virtual void SetPosition(int32_t position) { position_ = position; }
    virtual void RecomputeExtent() {}
    virtual bool HasSelectedContent(uint32_t tag) const;
    virtual IPropertiesOwner* GetPreferences() const;
    // A copy in `measure` at this position plus the offset, under a fresh id.
    virtual void PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                               uint32_t pasteOptions, int32_t positionOffset);
    // The time of the position, interpolated between the surrounding vertical events.
    virtual int32_t GetTime() const;

    // --- non-virtual ---------------------------------------------------------------------------------------
    // Layout units from the measure's left edge.
    int32_t GetX() const;
    // System index in the high half, position in the low half: the order along a staff.
    int64_t GetOrderKey() const;
    void SetHiddenWithUndo(COperationRecorder* recorder, bool hidden);
    void SetUncommonNameWithUndo(COperationRecorder* recorder, const std::string& text);
    void SetPendingMeasureId(int32_t id);
    int32_t GetPendingMeasureId() const;
    // The drag itself, once the handle's line is known.
    void MoveByHandle(int32_t subKind, int32_t x, int32_t y, const CHandleLine& line,
                      COperationRecorder* recorder);
    // The position of an x in the frame of GetX, clamped to the measure.
    int32_t ClampedPositionOfX(int32_t x) const;

private:
    CMeasure* measure_ = nullptr;
    // Last, so that a derived kind's first small member fills the rest of its word.
    int32_t position_ = 0;
};

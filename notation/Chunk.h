#pragma once
// The base of every notation symbol (CChunk) and of the symbols placed in a measure at a position
// (CMeasureChunk). Every symbol is reached through the same table of operations by the editor, the
// drawing code, the ZAZ writer and the MIDI builder. A chunk knows the hit rectangles and handles that
// stand for it on screen only by index into the score's pools; the records know their chunk.
#include "score/ScoreObject.h"

#include <cstdint>
#include <vector>

class CBlockStaffRow;
class CHandlePool;
class CHandleRecord;
class CHitRect;
class CHitRectPool;
class CMeasure;
class COperationRecorder;
class CScoreDrawContext;
class CZazReader;
class CZazWriter;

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
    // Span segments are derived from their span's data: the measure neither stores nor lists them.
    virtual bool IsSpanSegment() const { return false; }

    // --- hit rectangles --------------------------------------------------------------------------
    // An index not in the list is ignored. The record leaves the chunk; with release it also goes back
    // to the pool.
    virtual void RemoveHitRect(int32_t index, bool release);
    // Forgets every rectangle; the records are left as they are.
    virtual void ClearHitRects();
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

    const std::vector<int32_t>& HitRectIndexes() const { return hitRects_; }
    const std::vector<int32_t>& HandleIndexes() const { return handles_; }
    CHitRectPool* HitRectPool() const { return hitRectPool_; }
    CHandlePool* HandlePool() const { return handlePool_; }

protected:
    // The hidden byte as the kinds store it.
    uint8_t HiddenByte() const { return hidden_ ? 1 : 0; }

private:
    std::vector<int32_t> hitRects_;
    std::vector<int32_t> handles_;
    bool hidden_ = false;
    CHitRectPool* hitRectPool_ = nullptr;
    CHandlePool* handlePool_ = nullptr;
};

class CMeasureChunk : public CChunk {
public:
    CMeasureChunk(uint32_t tag, int32_t id);

    bool IsMeasureChunk() const override { return true; }
    CMeasure* GetMeasure() const { return measure_; }
    void SetMeasure(CMeasure* measure) { measure_ = measure; }
    int32_t GetPosition() const { return position_; }
    void SetPosition(int32_t position) { position_ = position; }

    void SizeLinkTable() override;
    // Measure id and position.
    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void ResolveLink(CScoreObject* object) override;

private:
    CMeasure* measure_ = nullptr;
    int32_t position_ = 0;
};

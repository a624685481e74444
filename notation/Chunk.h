#pragma once
// The base of every notation symbol (CChunk) and of the symbols placed in a measure at a position
// (CMeasureChunk). This is the part of the chunk protocol the score tree needs today: the hidden flag, the
// record writing and the measure link. Drawing, hit areas, handles and editing join it with the notation
// base.
#include "score/ScoreObject.h"

#include <cstdint>

class CMeasure;
class CZazReader;
class CZazWriter;

class CChunk : public CScoreObject {
public:
    CChunk(uint32_t tag, int32_t id);
    ~CChunk() override;

    virtual bool IsHidden() const { return hidden_; }
    virtual void SetHidden(bool hidden) { hidden_ = hidden; }
    virtual bool IsMeasureChunk() const { return false; }

    // The chunk's record, then the records of what it owns.
    virtual void WriteZaz(CZazWriter& writer, bool selectionOnly) const;
    virtual void WriteOwnedRecords(CZazWriter& writer, bool selectionOnly) const;
    virtual void WriteZazBody(CZazWriter& writer, bool selectionOnly) const;
    // Makes the pending-link table as large as the kind's reader needs (three empty rows).
    virtual void SizeLinkTable();
    void ReadBody(CZazReader& reader) override;

    // TODO: hit-rectangle and handle index lists, Draw, DeleteWithUndo, MatchesFilter, the palette ids and
    // the other operations of the chunk protocol come with the notation base.

protected:
    // The hidden byte as the kinds store it.
    uint8_t HiddenByte() const { return hidden_ ? 1 : 0; }

private:
    bool hidden_ = false;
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

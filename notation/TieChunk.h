#pragma once
// Ties: an arc joining two noteheads of the same pitch. A tie has no markers: its ends are its noteheads,
// and its shape is computed from them at every layout.
#include "notation/ArcChunk.h"

#include <vector>

class CHitRectPool;
class CNoteChunk;

class CTieChunkData : public CArcChunkData {
public:
    // Property code of the side the tie curves to.
    static constexpr int kPropertyBelow = 1;
    // Distance of the ends from the noteheads' centres (a little over one staff step).
    static constexpr int32_t kEndOffset = 288;

    explicit CTieChunkData(int32_t id);
    ~CTieChunkData() override;

    // Curve height of a tie of `length` for the staff space `unit`; negated below.
    static int32_t CurveHeight(int32_t unit, int32_t length, bool below);

    bool GetSavedSelection() const override;
    bool SaveSelection() override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    bool DropIfIncomplete(CScoreObjectList* list) override;
    bool IsHidden() const override;
    int GetVoice() const override;
    void RebuildSegments() override;
    void LayoutSegments() override;
    // The rebuild ends with the layout.
    void RebuildAndLayoutSegments() override { RebuildSegments(); }
    bool IsComplete() const override { return firstNote_ && secondNote_; }
    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void SizeLinkTable() override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    int32_t GetProperty(int code) const override;
    void SetProperty(int code, int32_t value) override;
    void CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int spare,
                   int32_t shift) override;
    void FollowMarkersStaff(COperationRecorder* recorder) override;

    CNoteChunk* GetFirstNote() const { return firstNote_; }
    CNoteChunk* GetSecondNote() const { return secondNote_; }
    bool IsBelow() const { return below_; }
    // Members that are not noteheads are ignored.
    void AddNote(CChunk* note);
    void SetNote(int index, CChunk* note);
    void RemoveNote(CChunk* note);
    bool ChainContains(const CChunk* note, int direction) const;
    void SetPendingNoteId(bool atStart, int32_t id);
    void ComputeDefaultShape();
    double GetStartFactor() const { return startFactor_; }
    double GetEndFactor() const { return endFactor_; }

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;
    CMeasure* GetFirstMeasure() const override;
    CMeasure* GetLastMeasure() const override;

private:
    CNoteChunk* firstNote_ = nullptr;
    CNoteChunk* secondNote_ = nullptr;
    bool below_ = true;
    double startFactor_ = 0.2;
    double endFactor_ = 0.2;

protected:
    int32_t GetStartX() const override;
    int32_t GetEndX() const override;

private:
    // The head forgets this tie in the slot, leaving the tie's own pointer to the caller.
    void ReleaseNote(CNoteChunk* note, bool incoming);
};

class CTieChunk : public CArcChunk {
public:
    CTieChunk(int32_t id, CTieChunkData* data);

    CTieChunkData* GetTieData() const { return static_cast<CTieChunkData*>(GetData()); }
    void AddHandles(CHandlePool*, std::vector<int32_t>&, CHitRect*) override {}
    int GetSymbolId(CHitRect*) const override { return 0; }
    bool MatchesFilter(CHitRect*, uint32_t, int, uint32_t) const override { return false; }
    int GetVoice() const override;
    int32_t GetHandleHeight() const override { return 0; }
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;
};

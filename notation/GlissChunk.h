#pragma once
// Glissandi: a straight line from one notehead to another, with one segment per measure between them.
// The ends are the two noteheads; there are no markers, handles or properties.
#include "notation/LongChunk.h"

class CHitRectPool;
class CNoteChunk;

class CGlissChunkData : public CLongChunkData {
public:
    explicit CGlissChunkData(int32_t id);
    ~CGlissChunkData() override;

    bool GetSavedSelection() const override;
    bool SaveSelection() override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    bool NamesMissingMember() const override;
    bool DropIfIncomplete(CScoreObjectList* list) override;
    void RebuildSegments() override;
    void LayoutSegments() override;
    bool IsComplete() const override { return firstNote_ && secondNote_; }
    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void SizeLinkTable() override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int spare,
                   int32_t shift) override;
    void RefreshMidi() override;
    void FollowMarkersStaff(COperationRecorder* recorder) override;

    CNoteChunk* GetFirstNote() const { return firstNote_; }
    CNoteChunk* GetSecondNote() const { return secondNote_; }
    // The first free end takes the note (members that are not noteheads are ignored).
    void AddNote(CChunk* note);
    void RemoveNote(CChunk* note);
    // One end directly (the loader's resolution from the head's side).
    void SetNoteAt(bool second, CNoteChunk* note) { SetNote(second, note); }
    double GetStartFactor() const { return startFactor_; }
    double GetEndFactor() const { return endFactor_; }
    int32_t GetTotalLength() const { return totalLength_; }

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;
    CMeasure* GetFirstMeasure() const override;
    CMeasure* GetLastMeasure() const override;
    int32_t GetStartX() const override;
    int32_t GetEndX() const override;

private:
    void SetNote(bool second, CNoteChunk* note);

    CNoteChunk* firstNote_ = nullptr;
    CNoteChunk* secondNote_ = nullptr;
    double startFactor_ = 1.3;
    double endFactor_ = 0.3;
    int32_t totalLength_ = 1;
};

class CGlissChunk : public CLongChunk {
public:
    CGlissChunk(int32_t id, CGlissChunkData* data);
    CGlissChunkData* GetGlissData() const { return static_cast<CGlissChunkData*>(GetData()); }
    void AddHandles(CHandlePool*, std::vector<int32_t>&, CHitRect*) override {}
    int GetSymbolId(CHitRect*) const override { return 0; }
    bool MatchesFilter(CHitRect*, uint32_t, int, uint32_t) const override { return false; }
    int GetVoice() const override;
    int32_t GetHandleHeight() const override { return 0; }
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;
};

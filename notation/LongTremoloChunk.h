#pragma once
// Two-note tremolos: two stems written with their full value that alternate rapidly, joined by tremolo
// beams. The ends are the two stems; one segment per measure between them draws the beams.
#include "notation/LongChunk.h"

class CHitRectPool;

class CLongTremoloChunkData : public CLongChunkData {
public:
    // Property code of the number of tremolo beams.
    static constexpr int kPropertyStrokes = 2;

    explicit CLongTremoloChunkData(int32_t id);
    ~CLongTremoloChunkData() override;

    bool GetSavedSelection() const override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    bool IsHidden() const override;
    void RebuildSegments() override;
    void LayoutSegments() override;
    bool IsComplete() const override { return firstStem_ && secondStem_; }
    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void SizeLinkTable() override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    int32_t GetProperty(int code) const override;
    void SetProperty(int code, int32_t value) override;
    int GetVoice() const override;
    void CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int spare,
                   int32_t shift) override;
    void RefreshMidi() override;
    void FollowMarkersStaff(COperationRecorder* recorder) override;
    bool IsFirstSegment(const CLongChunk* segment) const;
    bool IsLastSegment(const CLongChunk* segment) const;

    CChunk* GetFirstStem() const { return firstStem_; }
    CChunk* GetSecondStem() const { return secondStem_; }
    int32_t GetStrokes() const { return strokes_; }
    int32_t GetTotalWidth() const { return totalWidth_; }
    int32_t GetStartY() const { return startY_; }
    int32_t GetEndY() const { return endY_; }
    void AddStem(CChunk* stem);
    void RemoveStem(CChunk* stem);
    void AssociateWithUndo(COperationRecorder* recorder, CChunk* stem);
    CChunk* GetOtherStem(const CChunk* stem) const;
    bool StemsPointDown() const;

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;
    CMeasure* GetFirstMeasure() const override;
    CMeasure* GetLastMeasure() const override;

private:
    CChunk* firstStem_ = nullptr;
    CChunk* secondStem_ = nullptr;
    int32_t strokes_ = 1;
    int32_t totalWidth_ = 1;
    int32_t startY_ = 0;
    int32_t endY_ = 0;

public:
    // The measure a stem stands in (the staff a new tremolo goes to).
    static CMeasure* MeasureOfStem(const CChunk* stem) { return MeasureOfMember(stem); }

protected:
    int32_t GetStartX() const override;
    int32_t GetEndX() const override;

private:
    // The stem points back at this tremolo (leaving any other it was in).
    void LinkStem(CChunk* stem);
    // Drops the stem from the slots without touching the stem.
    void ForgetStem(CChunk* stem);
};

class CLongTremoloChunk : public CLongChunk {
public:
    CLongTremoloChunk(int32_t id, CLongTremoloChunkData* data);

    CLongTremoloChunkData* GetTremoloData() const { return static_cast<CLongTremoloChunkData*>(GetData()); }
    bool StartsHere() const override;
    bool EndsHere() const override;
    int32_t GetHandleHeight() const override { return 0; }
    void Drag(CHandleRecord*, int32_t, int32_t, COperationRecorder*) override {}
    void AddHandles(CHandlePool*, std::vector<int32_t>&, CHitRect*) override {}
    int GetSymbolId(CHitRect*) const override { return 0; }
    bool MatchesFilter(CHitRect*, uint32_t, int, uint32_t) const override { return false; }
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;
};

// The tremolo goes to the staff of the first stem's measure.
CLongTremoloChunkData* CreateTwoNoteTremoloWithUndo(COperationRecorder* recorder, CChunk* firstStem,
                                                    CChunk* secondStem);

#pragma once
// Beams: a straight line joining the stems of a group of short notes. The beam data holds the stems in
// score order and the line (its start and end heights); one segment per measure holds the stems of that
// measure and how many beam levels run at each of them.
#include "notation/LongChunk.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CHitRectPool;
class CStemChunk;

// One record of a segment's level table: a stem (or the neighbour before or after the segment), with the
// levels that run to its left and right and its own.
// Counts of lines fit in 16 bits: the most a note value stored in a file can give is 0xFFFF - 4.
struct CBeamLevel {
    int32_t x = 0;
    uint16_t left = 0;
    uint16_t right = 0;
    uint16_t own = 0;
    // The partial lines of this stem point to the previous stem.
    bool previousSide = false;
};

// A segment's level table. Every layout sizes it to the segment's stems and their two neighbours and never
// grows it, so it is a pooled block of exactly that size and its count: no spare room, half a vector.
class CBeamLevels {
public:
    CBeamLevels() = default;
    CBeamLevels(const CBeamLevels&) = delete;
    CBeamLevels& operator=(const CBeamLevels&) = delete;
    ~CBeamLevels() { Release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    CBeamLevel* begin() { return items_; }
    CBeamLevel* end() { return items_ + size_; }
    const CBeamLevel* begin() const { return items_; }
    const CBeamLevel* end() const { return items_ + size_; }
    CBeamLevel& operator[](size_t i) { return items_[i]; }
    const CBeamLevel& operator[](size_t i) const { return items_[i]; }
    const CBeamLevel& front() const { return items_[0]; }
    const CBeamLevel& back() const { return items_[size_ - 1]; }

    // `count` records, every one reset; the block is kept when it has that size already.
    std::span<CBeamLevel> Assign(size_t count);

private:
    void Release();

    CBeamLevel* items_ = nullptr;
    uint32_t size_ = 0;
};

// What the level computation needs of one stem of a segment.
struct CBeamStemInfo {
    int32_t x = 0;
    // 1 for an eighth, 2 for a sixteenth, ...
    int32_t levels = 0;
    // The stem's hook side: 1 (the default) toward the next stem, 0 toward the previous one.
    int hookSide = 1;
};

class CBeamChunkData : public CLongChunkData {
public:
    // Own staff, step 16.
    static constexpr int32_t kDefaultHeight = 0x8801000;
    // COpBeamPitchEx ends.
    static constexpr int kStartEnd = 1;
    static constexpr int kEndEnd = 0;

    explicit CBeamChunkData(int32_t id);
    ~CBeamChunkData() override;

    bool GetSavedSelection() const override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void AfterLoad() override;
    bool IsHidden() const override;
    void RebuildSegments() override;
    void LayoutSegments() override;
    bool IsComplete() const override { return !stems_.empty() || !segments_.empty(); }
    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    int GetVoice() const override;
    void CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int spare,
                   int32_t shift) override;
    void FollowMarkersStaff(COperationRecorder* recorder) override;
    bool IsFirstSegment(const CLongChunk* segment) const;
    bool IsLastSegment(const CLongChunk* segment) const;

    const std::vector<CStemChunk*>& Stems() const { return stems_; }
    int GetStemCount() const { return static_cast<int>(stems_.size()); }
    CChunk* GetNextStem(const CChunk* stem) const;
    CChunk* GetPreviousStem(const CChunk* stem) const;
    void AddStem(CChunk* stem);
    void RemoveStem(CChunk* stem);
    void AssociateWithUndo(COperationRecorder* recorder, CChunk* stem);
    bool IsFirstStemDown() const;
    bool IsFirstStemGrace() const;

    int32_t GetTotalLength() const { return totalLength_; }
    int32_t GetStartHeight() const { return startHeight_; }
    int32_t GetEndHeight() const { return endHeight_; }
    // The other end takes the new height's mode (staff) bits.
    void SetStartPosition(int32_t height);
    void SetEndPosition(int32_t height);
    void SetStartPositionWithUndo(COperationRecorder* recorder, int32_t height);
    void SetEndPositionWithUndo(COperationRecorder* recorder, int32_t height);
    void AutoPositionWithUndo(COperationRecorder* recorder);
    void MirrorWithUndo(COperationRecorder* recorder);
    void SplitAfterWithUndo(COperationRecorder* recorder, CChunk* stem);
    void SplitBeforeWithUndo(COperationRecorder* recorder, CChunk* stem);
    void MergeWithUndo(COperationRecorder* recorder, CBeamChunkData* other);

    // The beam line's height at `along` layout units from the first stem.
    static int32_t HeightAt(int32_t startHeight, int32_t endHeight, int32_t totalLength, int32_t along);
    // The level table of a segment: one record per stem plus the neighbours before (levels or 0 for none)
    // and after, which stands `width` from the segment's start.
    static std::vector<CBeamLevel> ComputeLevels(const std::vector<CBeamStemInfo>& stems,
                                                 int32_t previousLevels, int32_t nextLevels, int32_t width);
    // The same, written into `levels`: two more records than stems, every one as a new record is.
    static void ComputeLevelsInto(std::span<const CBeamStemInfo> stems, int32_t previousLevels,
                                  int32_t nextLevels, int32_t width, std::span<CBeamLevel> levels);

    static CBeamChunkData* CreateBeamDataWithUndo(COperationRecorder* recorder, CStaff* staff);

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;
    CMeasure* GetFirstMeasure() const override;
    CMeasure* GetLastMeasure() const override;

private:
    // Moves a stem from this beam to another, with undo when recording.
    void MoveStemTo(COperationRecorder* recorder, CChunk* stem, CBeamChunkData* target);

    std::vector<CStemChunk*> stems_;
    int32_t totalLength_ = -1;
    int32_t startHeight_ = kDefaultHeight;
    int32_t endHeight_ = kDefaultHeight;

public:
    void AbandonLoad() override;
    // The stems in score order: system index, then the event's position in its measure.
    void SortStems();
    // Hands every stem to the segment of its measure.
    void DistributeStems();
    // The beam lines of the nearest stem in a segment before (or after) `segment`, 0 without one.
    int32_t NeighbourLevels(size_t segment, bool after) const;
    // The loader's link of a stem that names this beam (or that the beam names): both sides point at
    // each other, unless the stem is already in another beam.
    void LinkLoadedStem(CStemChunk* stem);
    // A stem that is going away leaves the lists without a rebuild (its measures may be going too).
    void DropStem(CStemChunk* stem);
    bool IsLastStem(const CStemChunk* stem) const;
    // Flips every stem and mirrors the line about the noteheads.
    void FlipWithUndo(COperationRecorder* recorder);
    // The voice changes go to every stem; a stem passes them back to its beam, which ends there.
    void SetVoiceOfStemsWithUndo(COperationRecorder* recorder, int voice);
    void SetPermanentVoiceOfStemsWithUndo(COperationRecorder* recorder, int voice);
    // Whether stem a stands before stem b in score order.
    static bool StemOrder(const CStemChunk* a, const CStemChunk* b);

protected:
    int32_t GetStartX() const override;
    int32_t GetEndX() const override;
};

class CBeamChunk : public CLongChunk {
public:
    CBeamChunk(int32_t id, CBeamChunkData* data);

    CBeamChunkData* GetBeamData() const { return static_cast<CBeamChunkData*>(GetData()); }
    bool StartsHere() const override;
    bool EndsHere() const override;
    int32_t GetHandleHeight() const override { return 0; }
    int GetSymbolId(CHitRect*) const override { return 0; }
    bool MatchesFilter(CHitRect*, uint32_t, int, uint32_t) const override { return false; }
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;

    std::vector<CStemChunk*> segmentStems;
    CBeamLevels levels;
};

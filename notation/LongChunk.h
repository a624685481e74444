#pragma once
// Spanning objects: symbols that run from one place of a staff to another over any number of measures.
// Each span is one shared data object owned by its staff (CLongChunkData), for most kinds two markers
// placed in measures where it begins and ends (CLongChunkEnd), and one derived segment per measure it
// crosses (CLongChunk). Segments are what the measures draw and hit-test; they are rebuilt from the data
// whenever the ends or the measures change and are never stored.
#include "notation/Chunk.h"
#include "notation/MeasureChunk.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDurationChunk;
class CLongChunk;
class CLongChunkData;
class CLongChunkEnd;
class CMeasure;
class COperationRecorder;
class CScore;
class CStaff;

// Tags of a span kind share their first three characters: 'xxx-' the data, 'xxx~' a segment, 'xxx[' and
// 'xxx]' the markers.
constexpr uint32_t SpanTagWith(uint32_t tag, char last) {
    return (tag & 0xFFFFFF00u) | uint32_t(uint8_t(last));
}
constexpr bool IsSpanDataTag(uint32_t tag) {
    return (tag & 0xFF) == uint8_t('-');
}
constexpr bool IsSpanBeginTag(uint32_t tag) {
    return (tag & 0xFF) == uint8_t('[');
}
constexpr bool IsSpanEndTag(uint32_t tag) {
    return (tag & 0xFF) == uint8_t(']');
}
// Whether the data tag names one of the thirteen span kinds.
bool IsKnownSpanDataTag(uint32_t tag);

// Positions within a measure run 0..0x8000 (the measure's usable width).
inline constexpr int32_t kMeasureSpan = 0x8000;
// Mode bits of a height word: which staff the height refers to (kHeightOwnStaff the own staff).
inline constexpr int32_t kHeightModeMask = kHeightStaffSelectorMask;

// The paste association of the clipboard: (source measure id, source position) to a target measure, and
// source chunk ids to their copies. The clipboard fills it; spans only read it.
class IPasteMap {
public:
    virtual ~IPasteMap() = default;
    virtual CMeasure* MapMeasure(int32_t sourceMeasureId, int32_t position) const = 0;
    virtual CChunk* MapChunk(int32_t sourceChunkId) const = 0;
};

// One measure's part of a span.
class CLongChunk : public CMeasureChunk {
public:
    // A new segment stands at the end of its measure's chunk list.
    static constexpr int32_t kNewPosition = 0x7FFF;
    // Drag flags carried in a span handle's sub-kind.
    static constexpr int32_t kDragBegin = 1;
    static constexpr int32_t kDragEnd = 2;
    static constexpr int32_t kDragBaseHeight = 4;
    static constexpr int32_t kSpanHandleKind = 3;

    CLongChunk(uint32_t tag, int32_t id, CLongChunkData* data);
    // Leaves the data's segment list.
    ~CLongChunk() override;

    bool IsHidden() const override;
    void SetHidden(bool hidden) override;
    // A selection of any segment names the whole span.
    int32_t GetChunkId() const override;
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    void ChangeVoiceWithUndo(COperationRecorder* recorder, int voice) override;
    // Segments are derived: never stored.
    void WriteZaz(CZazWriter& writer, bool selectionOnly) const override;
    bool IsSpanSegment() const override { return true; }
    // Spans are not deleted with a measure's range unless forced.
    bool IsKeptByRangeDelete() const override { return true; }

    CLongChunkData* GetData() const { return data_; }
    virtual bool StartsHere() const;
    virtual bool EndsHere() const;
    virtual int32_t GetHandleHeight() const;

    int32_t GetLeftReach(int32_t staffSpace) const;
    int32_t GetRightReach(int32_t staffSpace) const;
    int32_t GetStartOffset(int32_t staffSpace) const;
    int32_t GetEndOffset(int32_t staffSpace) const;
    CScore* GetScore() const;

    int32_t startX = 0;
    int32_t endX = 0;
    int32_t widthBefore = 0;
    int32_t widthAfter = 0;

private:
    friend class CLongChunkData;
    CLongChunkData* data_;
};

// The begin or end marker of a marker-anchored span, placed in a measure at a position.
class CLongChunkEnd : public CMeasureChunk {
public:
    CLongChunkEnd(uint32_t tag, int32_t id);
    // Leaves its data.
    ~CLongChunkEnd() override;

    CLongChunkData* GetData() const { return data_; }
    void SetData(CLongChunkData* data) { data_ = data; }
    bool IsBeginMarker() const;
    bool IsEndMarker() const;

    void SetSavedSelection(bool value) override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void AfterLoad() override;
    void AbandonLoad() override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    int GetVoice() const override;
    void SizeLinkTable() override;
    bool IsSpanMarker() const override { return true; }
    bool IsKeptByRangeDelete() const override { return true; }
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void SelectByVoices(const int* voices, int count, bool clearOthers);

    void SetPendingDataId(int32_t id);
    // The drag worker: x from the row's left edge becomes a position in the marker's measure (without a
    // row, x is taken as measured from the measure's left edge).
    void MoveToX(int32_t x, const CBlockStaffRow* row, COperationRecorder* recorder);
    // The carry and clamp worker.
    void MoveToPosition(int32_t position, const CBlockStaffRow* row, COperationRecorder* recorder);

private:
    CLongChunkData* data_ = nullptr;
};

// Where a marker lands after a move to `position` of `measure` (the carry into a neighbouring measure and
// the clamp against the other marker), without changing anything. `firstOfRow` and `lastOfRow` say
// whether the measure begins or ends its layout row; `other` is the other marker of the span, or null.
struct CMarkerTarget {
    CMeasure* measure = nullptr;
    int32_t position = 0;
};
CMarkerTarget ComputeMarkerTarget(const CLongChunkEnd& marker, int32_t position, bool firstOfRow,
                                  bool lastOfRow);

class CLongChunkData : public CScoreObject {
public:
    CLongChunkData(uint32_t tag, int32_t id);
    // Deletes the segments from their measures and leaves both markers.
    ~CLongChunkData() override;
    CLongChunkData(const CLongChunkData&) = delete;
    CLongChunkData& operator=(const CLongChunkData&) = delete;

    // --- the span protocol, in slot order ------------------------------------------------------------
    virtual bool IsHidden() const { return hidden_; }
    virtual void SetHidden(bool hidden) { hidden_ = hidden; }
    virtual void RebuildSegments() = 0;
    virtual void LayoutSegments();
    virtual bool IsComplete() const = 0;
    // Marker-anchored kinds take a marker of their own tags as begin or end.
    virtual void AttachMarker(CLongChunkEnd* marker);
    virtual void DetachMarker(CLongChunkEnd* marker);
    virtual int GetKind() const { return 0; }
    virtual int GetAccidental() const { return 0; }
    virtual bool DeleteWithUndo(COperationRecorder* recorder);
    virtual void CollectSegments(CScoreObjectList& list);
    virtual CLongChunk* GetFirstSegment() const;
    virtual CLongChunk* GetLastSegment() const;
    virtual void SizeLinkTable();
    virtual void WriteZaz(CZazWriter& writer, bool selectionOnly) const;
    virtual void WriteZazBody(CZazWriter& writer, bool selectionOnly) const;
    virtual void OnMarkerMoved(COperationRecorder*) {}
    virtual bool HasBaseHeight() const { return false; }
    virtual int32_t GetBaseHeight() const { return 0; }
    virtual void SetBaseHeight(int32_t) {}
    virtual void SetBaseHeightWithUndo(COperationRecorder* recorder, int32_t height);
    virtual int32_t GetProperty(int code) const;
    virtual void SetProperty(int code, int32_t value);
    virtual bool HasOpening() const { return false; }
    virtual int32_t GetValueProperty() const { return 0; }
    virtual void SetValueProperty(int32_t) {}
    virtual void SetValuePropertyWithUndo(COperationRecorder* recorder, int32_t value);
    virtual int GetVoice() const { return -1; }
    virtual void SetVoice(int) {}
    virtual int32_t GetStartExtension(int32_t) const { return 0; }
    virtual int32_t GetEndExtension(int32_t) const { return 0; }
    virtual void SetVoiceWithUndo(COperationRecorder* recorder, int voice);
    virtual void SelectByVoices(const int* voices, int count, bool clearOthers);
    virtual void CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int spare,
                           int32_t shift);
    virtual void CopyPropertiesWithUndo(COperationRecorder*, const CLongChunkData&) {}
    virtual void CollectMembers() {}
    virtual void RefreshMidi() {}
    virtual void FollowMarkersStaff(COperationRecorder* recorder);
    virtual void MarkMembers(bool) {}
    // RebuildSegments, then LayoutSegments; a kind whose rebuild ends with its layout lays out once.
    virtual void RebuildAndLayoutSegments() {
        RebuildSegments();
        LayoutSegments();
    }

    // --- score object --------------------------------------------------------------------------------
    void SetSavedSelection(bool value) override;
    bool SaveSelection() override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void AfterLoad() override;
    void AbandonLoad() override;
    // The data and its segments; the markers are listed by their measures.
    void AddToList(CScoreObjectList& list) override;

    // --- non-virtual ---------------------------------------------------------------------------------
    CStaff* GetStaff() const { return staff_; }
    // The span's own hidden flag as stored (kinds may answer IsHidden from their members).
    bool GetHiddenFlag() const { return hidden_; }
    // Hands the data to a staff, which owns it from then on; nothing when it is that staff already. The
    // caller has taken the data out of its previous staff's list.
    static bool SetStaff(std::unique_ptr<CLongChunkData> data, CStaff* staff, int index = -1);
    // The back pointer alone (the staff's own bookkeeping).
    void SetStaffPointer(CStaff* staff) { staff_ = staff; }
    CLongChunkEnd* GetBeginMarker() const { return beginMarker_; }
    CLongChunkEnd* GetEndMarker() const { return endMarker_; }
    const std::vector<CLongChunk*>& Segments() const { return segments_; }
    bool IsMarkerAnchored() const;

    void SetHiddenWithUndo(COperationRecorder* recorder, bool hidden);
    void ChangePropertyWithUndo(COperationRecorder* recorder, int code, int32_t value);
    void RefreshMidiTrack();
    // Collects the segments and the data into the list (when given), takes the data out of its staff and
    // destroys it.
    void DetachAndDelete(CScoreObjectList* list);

    void SetPendingStaffId(int32_t id);
    void SetPendingEndIds(int32_t beginId, int32_t endId);
    void AddPendingMemberId(int32_t id);
    int GetPendingMemberCount() const;

    // Removes a segment from the list (the segment's destructor).
    void RemoveSegment(CLongChunk* segment);

protected:
    // Builds a new segment of the kind.
    virtual std::unique_ptr<CLongChunk> MakeSegment(int32_t id) = 0;
    // The measures a member-anchored kind walks between; marker-anchored kinds use their markers.
    virtual CMeasure* GetFirstMeasure() const;
    virtual CMeasure* GetLastMeasure() const;
    // The rebuild walk: reuses the segment a measure already has, builds the missing ones with fresh ids
    // of the staff's document, deletes the ones no longer crossed.
    void RebuildSegmentsWalk();
    // True when the segments are one to each measure from `first` to `last`, in order (none without `last`).
    bool SegmentsFollowWalk(CMeasure* first, CMeasure* last) const;
    // The x where the span begins in its first segment and ends in its last.
    virtual int32_t GetStartX() const;
    virtual int32_t GetEndX() const;
    // Lays out startX/endX and the widths before and after; returns the total length (at least 1).
    int32_t LayoutSegmentWidths();
    // Its two steps: every segment across its whole measure; then the first from `startX`, the last to
    // `endX`, and the widths before and after each summed (the total returned, at least 1).
    void SpanSegmentsOverMeasures();
    int32_t SumSegmentWidths(int32_t startX, int32_t endX);
    // The common part of the body (staff, markers, hidden).
    void WriteCommonBody(CZazWriter& writer) const;
    // The marker-anchored clone's targets: true when both ends land in a measure of the staff.
    bool FindCloneTargets(const IPasteMap& map, int32_t shift, CMeasure*& beginMeasure,
                          int32_t& beginPosition, CMeasure*& endMeasure, int32_t& endPosition) const;
    // Creates the markers of a clone in its target measures with fresh ids.
    void CreateCloneMarkers(CLongChunkData* copy, COperationRecorder* recorder, CMeasure* beginMeasure,
                            int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition) const;
    // Deletes the markers (with undo when recording) and then the data.
    void DeleteMarkersAndData(COperationRecorder* recorder);
    static bool IsRecording(const COperationRecorder* recorder);

private:
    // First, so that it fills the last byte of the score object's fields.
    bool hidden_ = false;

protected:
    CLongChunkEnd* beginMarker_ = nullptr;
    CLongChunkEnd* endMarker_ = nullptr;
    std::vector<CLongChunk*> segments_;

private:
    void DetachAllSegments();
    // Drops markers that do not name this data back.
    void ReconcileMarkers();

    CStaff* staff_ = nullptr;

protected:
    // Visits the rests and stems of the voice (every voice for -1) in the vertical events from the begin
    // marker up to the end marker, measure after measure along the staff; nothing without both markers.
    void ForEachDurationBetweenMarkers(int voice, const std::function<void(CDurationChunk*)>& visit) const;
    // The measure of a member: a stem's vertical event's measure, or that of a notehead's stem.
    static CMeasure* MeasureOfMember(const CChunk* member);
    // x of a member's stem within its measure, for the default staff space.
    static int32_t StemXOfMember(const CChunk* member);
    // A span between two members goes to their staff, or is deleted when they stand on two staves.
    void FollowMembersStaff(COperationRecorder* recorder, const CChunk* first, const CChunk* second);
    // A paste's copy of a span between two members: new data of the tag on the staff, joined to the copies
    // of those members that the paste made.
    static void CloneBetweenMembers(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map,
                                    uint32_t tag, const CChunk* first, const CChunk* second);
};

// The span-data factory: an empty data object of a span tag, or null for other tags.
std::unique_ptr<CLongChunkData> CreateSpanData(uint32_t tag, int32_t id, int32_t kind);

// Creates the data of a span on the begin measure's staff and its begin and end markers, each as its own
// recorded operation; the slur and the tuplet differ only in their three tags. Null (nothing created)
// without a recorder, a staff or an end measure.
CLongChunkData* CreateMarkedSpanWithUndo(COperationRecorder* recorder, uint32_t dataTag, uint32_t beginTag,
                                         uint32_t endTag, CMeasure* beginMeasure, int32_t beginPosition,
                                         CMeasure* endMeasure, int32_t endPosition);

#pragma once
// The base of the marker-anchored spans that collect the stems they cover: hairpins, crescendo texts,
// ottava lines and trill lines. Each has a kind, a base height and a voice; each covered stem keeps the
// span in its list of spans over it, so that a stem that goes takes itself out.
#include "notation/LongChunk.h"

#include <cstdint>
#include <functional>
#include <vector>

class CHitRectPool;
class CStemChunk;

class CStemSpanData : public CLongChunkData {
public:
    CStemSpanData(uint32_t tag, int32_t id, int kind, int32_t baseHeight);
    ~CStemSpanData() override;

    void RebuildSegments() override;
    void LayoutSegments() override;
    bool IsComplete() const override { return true; }
    int GetKind() const override { return kind_; }
    bool HasBaseHeight() const override { return true; }
    int32_t GetBaseHeight() const override { return baseHeight_; }
    void SetBaseHeight(int32_t height) override { baseHeight_ = height; }
    int GetVoice() const override { return voice_; }
    void SetVoice(int voice) override { voice_ = voice; }
    // The line runs 9/8 of a staff space past its end marker.
    int32_t GetEndExtension(int32_t u) const override { return 9 * u / 8; }
    void CollectMembers() override;
    void MarkMembers(bool flag) override;

    const std::vector<CStemChunk*>& Members() const { return members_; }
    void AddMember(CStemChunk* stem);
    void RemoveMember(CStemChunk* stem);
    void ClearMembers();
    // Whether the first (last) member stands in the event; false without members.
    bool IsFirstMemberEvent(const CChunk* event) const;
    bool IsLastMemberEvent(const CChunk* event) const;
    int32_t GetTotalLength() const { return totalLength_; }

protected:
    // The MIDI side of a member joining and leaving (the hairpin's crescendo, the trill).
    virtual void OnMemberAdded(CStemChunk*) {}
    virtual void OnMemberRemoved(CStemChunk*) {}
    // One undo step with the caption: the kind's properties recorded first (so that undo restores them),
    // then the markers and the data deleted.
    bool DeleteSpanWithUndo(COperationRecorder* recorder, int32_t caption,
                            const std::function<void(COperationRecorder&)>& recordProperties);

    int kind_ = 0;
    int voice_ = -1;
    int32_t baseHeight_ = 0;
    int32_t totalLength_ = 1;

private:
    std::vector<CStemChunk*> members_;
};

// A segment of a stem span: the voice and handle height are its data's.
class CStemSpanSegment : public CLongChunk {
public:
    CStemSpanSegment(uint32_t tag, int32_t id, CStemSpanData* data);
    CStemSpanData* GetSpanData() const { return static_cast<CStemSpanData*>(GetData()); }
    int GetVoice() const override;

protected:
    // A rectangle of the segment's own range at the heights given, value its left.
    void AddRangeRect(CHitRectPool* pool, int32_t measureX, int32_t extraRight, int32_t top, int32_t bottom,
                      std::vector<int32_t>& list);
};

// Creates a span with a kind on the begin measure's staff and its two markers, each as its own recorded
// operation. Null (nothing created) without a recorder, a staff or an end measure.
CLongChunkData* CreateKindSpanWithUndo(COperationRecorder* recorder, uint32_t dataTag, int kind,
                                       CMeasure* beginMeasure, int32_t beginPosition, CMeasure* endMeasure,
                                       int32_t endPosition);

// A record with a value its kind does not know is damaged: the reader is left overrun, which fails it.
void RejectRecord(CZazReader& reader);

// The span data of the expression kinds by tag (null for other tags); the factory of CreateSpanData.
std::unique_ptr<CLongChunkData> CreateExpressionSpanData(uint32_t tag, int32_t id, int32_t kind);
// The member link of the glissando (noteheads) and the pedal line (steps); false for other kinds.
bool AssociateExpressionSpan(CLongChunkData* data, CChunk* member, bool associate);

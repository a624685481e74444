/*
 * Holds a tuplet's counts, label, voice and bracket heights, along with the segments that offer
 * its handles and hit rectangles. The data object rebuilds its segments between the begin and end
 * markers, then gathers the durations there as members, then lays the segments out. Membership is
 * held on both sides: a member's AddTuplet and RemoveTuplet lead back to AddMember and
 * RemoveMember here. Segments keep no heights of their own and read or change them through the
 * data object they share. The WithUndo setters go through the recorder while it records and
 * otherwise set the value directly.
 */
#include "notation/TupletChunk.h"

#include "notation/LongChunkOperations.h"
#include "notation/SlurChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/BlockStaffRow.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cstdio>

namespace {
// The hit rectangle reaches this far above and below the bracket (two steps).
constexpr int32_t kHitMargin = 512;
} // namespace

CTupletChunkData::CTupletChunkData(int32_t id) : CLongChunkData(kTagTupletData, id) {}

// Members refer to this object, so they are told to drop it before it goes.
CTupletChunkData::~CTupletChunkData() {
    ClearMembers();
}

std::unique_ptr<CLongChunk> CTupletChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CTupletChunk>(id, this);
}

void CTupletChunkData::RebuildSegments() {
    RebuildSegmentsWalk();
    CollectMembers();
    LayoutSegments();
}

// Both counts must match: 5:4 gives the quintuplet tool, while 5:3 falls through to kToolCustom.
int CTupletChunkData::SymbolIdFor(int32_t actual, int32_t normal) {
    struct Pair {
        int32_t actual, normal;
        int tool;
    };
    static constexpr Pair kPairs[] = {{2, 3, kToolDuplet},     {3, 2, kToolTriplet},
                                      {4, 3, kToolQuadruplet}, {5, 4, kToolQuintuplet},
                                      {6, 4, kToolSextuplet},  {7, 2, kToolSeptuplet}};
    for (const Pair& p : kPairs)
        if (p.actual == actual && p.normal == normal)
            return p.tool;
    return kToolCustom;
}

// A pair with a tool of its own shows just the actual count, so 3:2 gives "3". Another pair shows
// both, so 5:3 gives "5:3".
std::string CTupletChunkData::DefaultLabel(int32_t actual, int32_t normal) {
    if (SymbolIdFor(actual, normal) != kToolCustom)
        return std::to_string(actual);
    // Two 32-bit numbers take at most 11 characters each, so with the colon and the closing zero
    // no more than 24 of the 32 bytes are used.
    char text[32];
    std::snprintf(text, sizeof text, "%i:%i", int(actual), int(normal));
    return text;
}

void CTupletChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    // The voice takes one byte: -1, the starting value, goes out as 0xFF, and the int8_t cast in
    // ReadBody makes it -1 again.
    writer.WriteInt(static_cast<uint8_t>(int8_t(voice_)), 1);
    // The normal count comes before the actual one, and ReadBody relies on that order. The mask
    // keeps the low 16 bits, so a count must lie within 0 to 65535 to survive saving.
    writer.WriteInt(static_cast<uint32_t>(normal_) & 0xFFFF, 2);
    writer.WriteInt(static_cast<uint32_t>(actual_) & 0xFFFF, 2);
    writer.WriteString(label_);
    writer.WriteInt(static_cast<uint32_t>(startHeight_), 4);
    writer.WriteInt(static_cast<uint32_t>(endHeight_), 4);
}

// Older records lack some fields, and reading one that is not there would shift everything after
// it. Version 520, for instance, has both heights but no voice byte; version 523 has no voice
// either, as that test is strict. A field that is not read keeps the value the object had, which
// on a new object is voice -1 and kDefaultHeight.
void CTupletChunkData::ReadBody(CZazReader& reader) {
    CLongChunkData::ReadBody(reader);
    if (reader.Version() > kVersionWithVoice)
        voice_ = int8_t(reader.ReadByte());
    normal_ = reader.ReadU16();
    actual_ = reader.ReadU16();
    label_ = reader.ReadString();
    if (reader.Version() >= kVersionWithHeights) {
        startHeight_ = reader.ReadI32();
        endHeight_ = reader.ReadI32();
    }
}

void CTupletChunkData::SetData(int32_t actual, int32_t normal, const std::string& label) {
    actual_ = actual;
    normal_ = normal;
    label_ = label;
}

void CTupletChunkData::SetDataWithUndo(COperationRecorder* recorder, int32_t actual, int32_t normal,
                                       const std::string& label) {
    if (IsRecording(recorder))
        recorder->Execute(std::make_unique<COpTupletSetData>(this, actual, normal, label));
    else
        SetData(actual, normal, label);
}

// End 0 is the begin side and end 1 the end side. Another number reads as 0 here and is ignored by
// SetBracketPosition.
int32_t CTupletChunkData::GetBracketPosition(int end) const {
    return end == 0 ? startHeight_ : end == 1 ? endHeight_ : 0;
}

void CTupletChunkData::SetBracketPosition(int end, int32_t height) {
    if (end == 0)
        startHeight_ = height;
    else if (end == 1)
        endHeight_ = height;
}

void CTupletChunkData::SetBracketPositionWithUndo(COperationRecorder* recorder, int end, int32_t height) {
    if (IsRecording(recorder))
        recorder->Execute(std::make_unique<COpTupletParam>(this, end, height));
    else
        SetBracketPosition(end, height);
}

// The preference is reached through the first segment, so the answer is 0 until RebuildSegments
// has made one. A stored value outside 0 to 3, such as 7, also counts as 0, which IsLevelStyle
// treats as level.
int CTupletChunkData::GetStyle() const {
    const CLongChunk* segment = GetFirstSegment();
    const CScore* score = segment ? segment->GetScore() : nullptr;
    const IPropertiesOwner* preferences = score ? score->GetDocumentPreferences() : nullptr;
    const int style = preferences ? preferences->GetPrefInt(kStylePreference) : 0;
    return style >= 0 && style <= 3 ? style : 0;
}

bool CTupletChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    const bool recording = IsRecording(recorder);
    if (recording) {
        recorder->Begin(kCaptionDeleteTuplet);
        // These operations join the deletion in one undo group and must come before it. The
        // counts, label and heights are set to the values they already have, while the voice goes
        // to -1 and the hidden state to false.
        SetVoiceWithUndo(recorder, -1);
        recorder->Execute(std::make_unique<COpTupletSetData>(this, actual_, normal_, label_));
        recorder->Execute(std::make_unique<COpTupletParam>(this, 0, startHeight_));
        recorder->Execute(std::make_unique<COpTupletParam>(this, 1, endHeight_));
        SetHiddenWithUndo(recorder, false);
    }
    // After this call just a local flag and the recorder are used, since the data object may be
    // gone by then.
    DeleteMarkersAndData(recorder);
    if (recording)
        recorder->End();
    return true;
}

// Takes over the counts, label and voice of another tuplet. The bracket heights stay as they are,
// and a source of another kind changes nothing. The voice set here decides which durations the
// next CollectMembers picks.
void CTupletChunkData::CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) {
    const auto* tuplet = dynamic_cast<const CTupletChunkData*>(&source);
    if (!tuplet)
        return;
    SetDataWithUndo(recorder, tuplet->actual_, tuplet->normal_, tuplet->label_);
    SetVoiceWithUndo(recorder, tuplet->voice_);
}

void CTupletChunkData::ClearMembers() {
    // Each member leaving calls RemoveMember, which shortens the list.
    const std::vector<CDurationChunk*> members = members_;
    for (CDurationChunk* member : members)
        member->RemoveTuplet(this);
    members_.clear();
}

// A null or already listed member is ignored, so joining twice leaves one entry.
void CTupletChunkData::AddMember(CDurationChunk* member) {
    if (member && std::find(members_.begin(), members_.end(), member) == members_.end())
        members_.push_back(member);
}

void CTupletChunkData::RemoveMember(CDurationChunk* member) {
    members_.erase(std::remove(members_.begin(), members_.end(), member), members_.end());
}

// Starts from an empty list, so it can be run again after a change. Without both markers the
// tuplet is left with no members. The list is filled through the members' AddTuplet, not by adding
// to it here, so that both sides agree.
void CTupletChunkData::CollectMembers() {
    ClearMembers();
    if (!beginMarker_ || !endMarker_)
        return;
    ForEachDurationBetweenMarkers(voice_, [this](CDurationChunk* member) { member->AddTuplet(this); });
}

// False for a null event and while the tuplet has no members.
bool CTupletChunkData::StartsAtEvent(const CChunk* event) const {
    return !members_.empty() && event && members_.front()->GetVerticalEvent() == event;
}

void CTupletChunkData::UpdateVoiceFromMembers() {
    if (members_.empty())
        return;
    // A bracket at or below the middle line belongs to the lowest voice, one above it to the highest.
    constexpr int64_t kMiddleLineHeight = 0x8800401;
    // The mean is taken in 64 bits, since the sum of two large 32-bit heights could overflow. With
    // both ends at kDefaultHeight, 0x8801000, the mean lies above the limit, so the member with
    // the highest top decides the voice.
    const bool below = (int64_t(startHeight_) + int64_t(endHeight_)) / 2 < kMiddleLineHeight;
    const CDurationChunk* chosen = members_.front();
    for (const CDurationChunk* member : members_) {
        // The comparisons are strict, so on a tie the earlier member stays chosen.
        if (below ? member->GetBottomY(false) < chosen->GetBottomY(false)
                  : member->GetTopY(false) > chosen->GetTopY(false))
            chosen = member;
    }
    voice_ = chosen->GetVoice();
}

CTupletChunkData* CreateTupletWithUndo(COperationRecorder* recorder, CMeasure* beginMeasure,
                                       int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition) {
    return dynamic_cast<CTupletChunkData*>(CreateMarkedSpanWithUndo(recorder, kTagTupletData, kTagTupletBegin,
                                                                    kTagTupletEnd, beginMeasure,
                                                                    beginPosition, endMeasure, endPosition));
}

// ---------------------------------------------------------------------------------------------------------
// CTupletChunk

CTupletChunk::CTupletChunk(int32_t id, CTupletChunkData* data) : CLongChunk(kTagTupletSegment, id, data) {}

// A segment without data answers 0, which differs from kToolCustom, the answer for a pair of
// counts that has no tool of its own.
int CTupletChunk::GetSymbolId(CHitRect*) const {
    const CTupletChunkData* data = GetTupletData();
    return data ? CTupletChunkData::SymbolIdFor(data->GetActual(), data->GetNormal()) : 0;
}

bool CTupletChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    static constexpr int kIds[] = {CTupletChunkData::kToolDuplet,     CTupletChunkData::kToolTriplet,
                                   CTupletChunkData::kToolQuadruplet, CTupletChunkData::kToolQuintuplet,
                                   CTupletChunkData::kToolSextuplet,  CTupletChunkData::kToolCustom,
                                   CTupletChunkData::kToolSeptuplet};
    return SpanSegmentMatchesFilter(modeWord, paletteId, flags, kIds, int(std::size(kIds)));
}

// A level bracket has one height, so dragging either handle sets both ends; in the other styles
// just the dragged end moves. Each end is passed to the recorder as a change of its own, and the
// base class then gets the same drag.
void CTupletChunk::Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) {
    CTupletChunkData* data = GetTupletData();
    if (!handle || !data)
        return;
    const bool level = data->IsLevelStyle();
    if (handle->subKind == kDragBegin || level)
        data->SetBracketPositionWithUndo(recorder, 0, y);
    if (handle->subKind == kDragEnd || level)
        data->SetBracketPositionWithUndo(recorder, 1, y);
    CLongChunk::Drag(handle, x, y, recorder);
}

// A tuplet across several measures has its handles on the segments where it starts and ends, and
// those between get none. Within one measure both sit on the same segment. In a level style the
// end handle is placed at the start height, even if the stored end height differs.
void CTupletChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    CTupletChunkData* data = GetTupletData();
    if (!pool || !rect || !data)
        return;
    const int32_t u = rect->row ? rect->row->GetStaffSpace() : CMeasure::kDefaultStaffSpace;
    const int32_t start = data->GetBracketPosition(0);
    const int32_t end = data->IsLevelStyle() ? start : data->GetBracketPosition(1);
    auto add = [&](int32_t x, int32_t y, int32_t subKind, int32_t offset) {
        const int32_t index = pool->Take();
        CHandleRecord& handle = pool->Get(index);
        handle.Attach(x, y, kSpanHandleKind, this, subKind);
        handle.row = rect->row;
        handle.extra = offset;
        handle.flags |= CHandleRecord::kFlagRawX;
        editorHandles.push_back(index);
    };
    if (StartsHere())
        add(rect->left, start, kDragBegin, GetStartOffset(u));
    if (EndsHere())
        add(rect->right, end, kDragEnd, GetEndOffset(u));
}

// The rectangle covers both heights plus kHitMargin: with both at 0x8801000 it runs from 0x8800E00
// to 0x8801200. The last segment also reaches past endX by the end extension, which for u = 1024
// is 1152 + 576 = 1728.
void CTupletChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t u, std::vector<int32_t>& list) {
    CTupletChunkData* data = GetTupletData();
    if (!pool || !data)
        return;
    const int32_t a = data->GetBracketPosition(0);
    const int32_t b = data->GetBracketPosition(1);
    const int32_t right = measureX + endX + (EndsHere() ? data->GetEndExtension(u) : 0);
    const int32_t index = pool->Take();
    pool->Get(index).Set(this, measureX + startX, std::min(a, b) - kHitMargin, right,
                         std::max(a, b) + kHitMargin, measureX + startX);
    list.push_back(index);
}

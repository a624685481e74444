/*
 * Keeps a tremolo between two stems: which stem starts it and which ends it, the stroke count, and
 * the segments drawn for it in the measures it crosses. The span and its stems point at each
 * other, and LinkStem, ForgetStem and RemoveStem keep both directions in step. Stems come in
 * through AddStem while editing, or on loading through ReadBody, which stores their ids, and
 * ResolveLink, which turns these into pointers. The order in which stems are added decides start
 * and end, and RebuildSegments has to follow a change of stems.
 */
#include "notation/LongTremoloChunk.h"

#include "notation/LongChunkOperations.h"
#include "notation/StemChunk.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

namespace {
constexpr uint32_t kStemTag = MakeTag("stem");
// The stem ids take the third row of the link table, which is why ResolveLink asks for at least
// three rows.
constexpr size_t kMemberRow = 2;
// The band a tremolo segment's hit rectangle covers.
constexpr int32_t kHitLow = 0x800F00;
// The band is 0x100 units high and fixed, so a segment's hit area does not follow the stems'
// heights.
constexpr int32_t kHitHigh = 0x801000;

CStemChunk* AsStem(CChunk* chunk) {
    return dynamic_cast<CStemChunk*>(chunk);
}
} // namespace

CLongTremoloChunkData::CLongTremoloChunkData(int32_t id) : CLongChunkData(kTagTremoloData, id) {
    // Its MIDI renderer is made and fed by the conversion of the measures the span lies in.
}

// Both stems are released so that neither keeps a back pointer to a destroyed span. An empty slot
// is harmless, as RemoveStem ignores null.
CLongTremoloChunkData::~CLongTremoloChunkData() {
    RemoveStem(firstStem_);
    RemoveStem(secondStem_);
}

std::unique_ptr<CLongChunk> CLongTremoloChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CLongTremoloChunk>(id, this);
}

bool CLongTremoloChunkData::GetSavedSelection() const {
    return firstStem_ && secondStem_ && firstStem_->GetSavedSelection() && secondStem_->GetSavedSelection();
}

void CLongTremoloChunkData::SizeLinkTable() {
    CLongChunkData::SizeLinkTable();
    PendingLinks()[kMemberRow].assign(2, 0);
}

// The order and widths must match ReadBody: two four-byte ids, then one byte of strokes. A missing
// stem is written as id 0, and a stroke count survives the trip only within 0 to 255.
void CLongTremoloChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    writer.WriteInt(static_cast<uint32_t>(firstStem_ ? firstStem_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(secondStem_ ? secondStem_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(strokes_) & 0xFF, 1);
}

void CLongTremoloChunkData::ReadBody(CZazReader& reader) {
    CLongChunkData::ReadBody(reader);
    // The row is sized before it is indexed. The ids wait here because the stems they name may not
    // have been read yet.
    PendingLinks()[kMemberRow].assign(2, 0);
    PendingLinks()[kMemberRow][0] = reader.ReadI32();
    PendingLinks()[kMemberRow][1] = reader.ReadI32();
    strokes_ = reader.ReadByte();
}

void CLongTremoloChunkData::ResolveLink(CScoreObject* object) {
    CLongChunkData::ResolveLink(object);
    const CLinkRowsView rows = LinkRows();
    if (object->GetTag() != kStemTag || rows.size() < 3 || rows[kMemberRow].size() < 2)
        return;
    auto* stem = dynamic_cast<CChunk*>(object);
    if (!stem)
        return;
    // The slot is chosen by id, not by arrival. With stored ids 12 and 15, stem 15 goes to
    // secondStem_ even when it turns up first. A filled slot is not overwritten.
    if (rows[kMemberRow][0] == object->GetId() && !firstStem_)
        firstStem_ = stem;
    else if (rows[kMemberRow][1] == object->GetId() && !secondStem_)
        secondStem_ = stem;
    else
        return;
    LinkStem(stem);
}

void CLongTremoloChunkData::LinkStem(CChunk* stem) {
    CStemChunk* s = AsStem(stem);
    if (!s)
        return;
    // A stem belongs to one tremolo: an earlier one lets go of it first, so that no tremolo keeps a stem
    // that does not point back at it.
    CLongTremoloChunkData* previous = s->GetTremolo();
    // ForgetStem clears only the earlier span's slots; the stem's own pointer needs no reset, as
    // the next statement overwrites it.
    if (previous && previous != this)
        previous->ForgetStem(stem);
    s->SetTremolo(this);
}

void CLongTremoloChunkData::ForgetStem(CChunk* stem) {
    if (stem == firstStem_)
        firstStem_ = nullptr;
    // The second test is no else branch, so a stem held in both slots is cleared from both.
    if (stem == secondStem_)
        secondStem_ = nullptr;
}

bool CLongTremoloChunkData::IsHidden() const {
    // An incomplete tremolo counts as hidden, as does one with either stem hidden.
    return !firstStem_ || !secondStem_ || firstStem_->IsHidden() || secondStem_->IsHidden();
}

int CLongTremoloChunkData::GetVoice() const {
    if (firstStem_)
        return firstStem_->GetVoice();
    return secondStem_ ? secondStem_->GetVoice() : -1;
}

bool CLongTremoloChunkData::IsFirstSegment(const CLongChunk* segment) const {
    return !segments_.empty() && segments_.front() == segment;
}

bool CLongTremoloChunkData::IsLastSegment(const CLongChunk* segment) const {
    return !segments_.empty() && segments_.back() == segment;
}

int32_t CLongTremoloChunkData::GetProperty(int code) const {
    return code == kPropertyStrokes ? strokes_ : CLongChunkData::GetProperty(code);
}

void CLongTremoloChunkData::SetProperty(int code, int32_t value) {
    if (code != kPropertyStrokes) {
        CLongChunkData::SetProperty(code, value);
        return;
    }
    strokes_ = value;
    RefreshMidi();
    RefreshMidiTrack();
}

// The first free slot is filled, so the starting stem must be added first. A third stem is ignored
// and gets no link. Segments are not rebuilt here; the callers do that.
void CLongTremoloChunkData::AddStem(CChunk* stem) {
    if (!stem)
        return;
    if (!firstStem_)
        firstStem_ = stem;
    else if (!secondStem_)
        secondStem_ = stem;
    else
        return;
    LinkStem(stem);
    // The MIDI model follows through the score change that the operation reported.
}

void CLongTremoloChunkData::RemoveStem(CChunk* stem) {
    if (!stem)
        return;
    if (stem != firstStem_ && stem != secondStem_)
        return;
    ForgetStem(stem);
    CStemChunk* s = AsStem(stem);
    // The back pointer is cleared only while it still names this span, so a stem that another
    // tremolo has taken over keeps its new link.
    if (s && s->GetTremolo() == this)
        s->SetTremolo(nullptr);
    // The MIDI model follows through the score change that the operation reported.
}

void CLongTremoloChunkData::AssociateWithUndo(COperationRecorder* recorder, CChunk* stem) {
    if (IsRecording(recorder)) {
        // Running the operation ends in AddStem and RebuildSegments as well, by way of
        // AssociateLongChunkData, so both branches leave the same state.
        recorder->Execute(std::make_unique<COpLongChunkAssociate>(this, stem));
    } else {
        AddStem(stem);
        RebuildSegments();
    }
}

CChunk* CLongTremoloChunkData::GetOtherStem(const CChunk* stem) const {
    // The argument should be one of the two stems: anything other than firstStem_ gets firstStem_
    // back.
    return stem == firstStem_ ? secondStem_ : firstStem_;
}

bool CLongTremoloChunkData::StemsPointDown() const {
    const CStemChunk* stem = AsStem(firstStem_ ? firstStem_ : secondStem_);
    // A height of zero counts as down, in agreement with LayoutSegments, which takes the bottom
    // for anything not above zero.
    return stem && stem->GetStemHeight() <= 0;
}

CMeasure* CLongTremoloChunkData::GetFirstMeasure() const {
    // One stem alone gives no measure range, so both ends return null until the pair is complete.
    return firstStem_ && secondStem_ ? MeasureOfMember(firstStem_) : nullptr;
}

CMeasure* CLongTremoloChunkData::GetLastMeasure() const {
    return firstStem_ && secondStem_ ? MeasureOfMember(secondStem_) : nullptr;
}

int32_t CLongTremoloChunkData::GetStartX() const {
    return StemXOfMember(firstStem_);
}

int32_t CLongTremoloChunkData::GetEndX() const {
    return StemXOfMember(secondStem_);
}

void CLongTremoloChunkData::RebuildSegments() {
    // The walk settles which segments exist, and the layout then measures them; in the other order
    // the widths would belong to the old segments.
    RebuildSegmentsWalk();
    LayoutSegments();
}

void CLongTremoloChunkData::LayoutSegments() {
    if (segments_.empty())
        return;
    totalWidth_ = LayoutSegmentWidths();
    // The beams meet an up-stem at its top and a down-stem at its bottom.
    const auto endOf = [](CChunk* chunk) {
        const CStemChunk* stem = AsStem(chunk);
        if (!stem)
            return 0;
        return stem->GetStemHeight() > 0 ? stem->GetTopY(true) : stem->GetBottomY(true);
    };
    startY_ = endOf(firstStem_);
    endY_ = endOf(secondStem_);
}

void CLongTremoloChunkData::RefreshMidi() {
    // The MIDI model follows through the score change that the operation reported: converting the measures
    // again feeds the span's renderer its notes.
}

bool CLongTremoloChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    const bool recording = IsRecording(recorder);
    if (recording) {
        // The steps run so that undo, going backwards, creates the span, adds firstStem_, then
        // secondStem_, and last restores the strokes. Removing firstStem_ before secondStem_ would
        // swap the two on undo, because AddStem fills the first free slot.
        ChangePropertyWithUndo(recorder, kPropertyStrokes, 1);
        for (CChunk* stem : {secondStem_, firstStem_})
            if (stem)
                recorder->Execute(std::make_unique<COpLongChunkDeassociate>(this, stem));
        recorder->Execute(std::make_unique<COpLongChunkDel>(this));
    } else {
        DetachAndDelete(nullptr);
    }
    return true;
}

void CLongTremoloChunkData::FollowMarkersStaff(COperationRecorder* recorder) {
    FollowMembersStaff(recorder, firstStem_, secondStem_);
}

void CLongTremoloChunkData::CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int,
                                      int32_t) {
    if (!staff || !recorder)
        return;
    // The copy needs its own id, both to be accepted by the staff and to be found again below, as
    // the operation does not return the object.
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagTremoloData, id, 0));
    auto* copy = dynamic_cast<CLongTremoloChunkData*>(staff->FindAttachedObject(id));
    if (!copy)
        return;
    copy->ChangePropertyWithUndo(recorder, kPropertyStrokes, strokes_);
    for (CChunk* stem : {firstStem_, secondStem_})
        if (CChunk* copied = stem ? map.MapChunk(stem->GetId()) : nullptr)
            copy->AssociateWithUndo(recorder, copied);
}

CLongTremoloChunkData* CreateTwoNoteTremoloWithUndo(COperationRecorder* recorder, CChunk* firstStem,
                                                    CChunk* secondStem) {
    CMeasure* measure = CLongTremoloChunkData::MeasureOfStem(firstStem);
    CStaff* staff = measure ? measure->GetStaff() : nullptr;
    if (!recorder || !staff)
        return nullptr;
    const int32_t id = recorder->NextObjectId();
    // With no history the worker is called directly; both ways put the span on the staff under the
    // same id, so the lookup below serves either.
    if (recorder->HasHistory())
        recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagTremoloData, id, 0));
    else
        CreateLongChunkData(staff, kTagTremoloData, id, 0);
    auto* data = dynamic_cast<CLongTremoloChunkData*>(staff->FindAttachedObject(id));
    if (!data)
        return nullptr;
    // The calls must stay in this order, as the stem associated first becomes the start.
    data->AssociateWithUndo(recorder, firstStem);
    data->AssociateWithUndo(recorder, secondStem);
    return data;
}

// ---------------------------------------------------------------------------------------------------------
// CLongTremoloChunk

CLongTremoloChunk::CLongTremoloChunk(int32_t id, CLongTremoloChunkData* data)
    : CLongChunk(kTagTremoloSegment, id, data) {}

// A tremolo within a single segment both starts and ends there, so this and EndsHere can be true
// together.
bool CLongTremoloChunk::StartsHere() const {
    return GetTremoloData() && GetTremoloData()->IsFirstSegment(this);
}

bool CLongTremoloChunk::EndsHere() const {
    return GetTremoloData() && GetTremoloData()->IsLastSegment(this);
}

void CLongTremoloChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t,
                                    std::vector<int32_t>& list) {
    if (!pool)
        return;
    const int32_t index = pool->Take();
    // Segment positions are relative to the measure. With measureX 1000, startX 200 and endX 500
    // the rectangle runs from 1200 to 1500. The list receives the pool index, not the rectangle.
    pool->Get(index).Set(this, measureX + startX, kHitLow, measureX + endX, kHitHigh, measureX + startX);
    list.push_back(index);
}

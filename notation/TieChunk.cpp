/*
 * Joins two noteheads by pointers it does not own and works out the curve between them. Each link
 * has two halves, the tie's slot and the head's outgoing or incoming tie, and SetNote and
 * RemoveNote keep both in step. On loading, ReadBody leaves two ids in the link table, ResolveLink
 * swaps them for heads, and DropIfIncomplete removes a tie that still lacks one. A rebuild walks
 * the segments first, then the layout measures their width and recomputes the shape from it.
 * Segments ask the shared data object for voice and height range.
 */
#include "notation/TieChunk.h"

#include "notation/LongChunkOperations.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {
constexpr uint32_t kNoteheadTag = MakeTag("note");
// Row of the link table with the two notehead ids, the first head in column 0 and the second in
// column 1. Code that uses it needs at least three rows.
constexpr size_t kMemberRow = 2;
// Curve heights by length in staff spaces: under 1, under 4, up to 8, up to 16, beyond.
constexpr int32_t kHeightTiny = 48;
constexpr int32_t kHeightShort = 128;
constexpr int32_t kHeightMedium = 256;
constexpr int32_t kHeightLong = 512;
constexpr int32_t kHeightVeryLong = 768;
} // namespace

CTieChunkData::CTieChunkData(int32_t id) : CArcChunkData(kTagTieData, id) {}

CTieChunkData::~CTieChunkData() {
    // Takes this tie out of both heads, which would otherwise keep pointing at a destroyed object.
    // RemoveNote accepts an empty slot.
    RemoveNote(secondNote_);
    RemoveNote(firstNote_);
}

// The two lower bounds are exclusive and the two upper ones inclusive. With a unit of 256, length
// 255 gives 48, 256 gives 128, 1024 and 2048 both give 256, 2049 gives 512, and anything over 4096
// gives 768.
int32_t CTieChunkData::CurveHeight(int32_t unit, int32_t length, bool below) {
    int32_t height = kHeightVeryLong;
    if (length < unit)
        height = kHeightTiny;
    else if (length < 4 * unit)
        height = kHeightShort;
    else if (length <= 8 * unit)
        height = kHeightMedium;
    else if (length <= 16 * unit)
        height = kHeightLong;
    return below ? -height : height;
}

std::unique_ptr<CLongChunk> CTieChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CTieChunk>(id, this);
}

// Asks the heads and not the tie's own flag, so a tie counts as saved only while both heads do.
bool CTieChunkData::GetSavedSelection() const {
    return firstNote_ && secondNote_ && firstNote_->GetSavedSelection() && secondNote_->GetSavedSelection();
}

bool CTieChunkData::SaveSelection() {
    // Cleared first, so that a mark from an earlier save does not survive when a head is no longer
    // selected.
    CScoreObject::SetSavedSelection(false);
    if (firstNote_ && secondNote_ && firstNote_->IsSelected() && secondNote_->IsSelected()) {
        firstNote_->SetSavedSelection(true);
        secondNote_->SetSavedSelection(true);
        CScoreObject::SetSavedSelection(true);
    }
    return GetSavedSelection();
}

void CTieChunkData::SizeLinkTable() {
    CLongChunkData::SizeLinkTable();
    // The row is indexed right after the base call, so the base sizing has to leave at least three
    // rows.
    PendingLinks()[kMemberRow].assign(2, 0);
}

void CTieChunkData::SetPendingNoteId(bool atStart, int32_t id) {
    // Sizing zeroes both ids, so it is done only when the row is missing; otherwise setting the
    // second id would wipe the first.
    if (PendingLinks().size() < 3 || PendingLinks()[kMemberRow].size() < 2)
        SizeLinkTable();
    PendingLinks()[kMemberRow][atStart ? 0 : 1] = id;
}

// ReadBody takes the fields in this same order: base parts, first id, second id, side byte. Change
// both together.
void CTieChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    WriteArcBody(writer);
    // A tie that lost a notehead writes 0 there and is dropped when read back.
    writer.WriteInt(static_cast<uint32_t>(firstNote_ ? firstNote_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(secondNote_ ? secondNote_->GetId() : 0), 4);
    writer.WriteInt(below_ ? 1 : 0, 1);
}

void CTieChunkData::ReadBody(CZazReader& reader) {
    CArcChunkData::ReadBody(reader);
    // Only ids are known at this point; the slots stay as they are until ResolveLink is offered
    // the matching noteheads.
    PendingLinks()[kMemberRow].assign(2, 0);
    PendingLinks()[kMemberRow][0] = reader.ReadI32();
    PendingLinks()[kMemberRow][1] = reader.ReadI32();
    below_ = reader.ReadByte() != 0;
}

void CTieChunkData::ResolveLink(CScoreObject* object) {
    CLongChunkData::ResolveLink(object);
    const CLinkRowsView rows = LinkRows();
    if (object->GetTag() != kNoteheadTag || rows.size() < 3 || rows[kMemberRow].size() < 2)
        return;
    auto* note = dynamic_cast<CNoteChunk*>(object);
    if (!note)
        return;
    // A filled slot is not replaced by a later object with the same id, and one call fills at most
    // one slot.
    if (rows[kMemberRow][0] == object->GetId() && !firstNote_)
        SetNote(0, note);
    else if (rows[kMemberRow][1] == object->GetId() && !secondNote_)
        SetNote(1, note);
}

bool CTieChunkData::DropIfIncomplete(CScoreObjectList* list) {
    if (firstNote_ && secondNote_)
        return false;
    // After a result of true the caller must treat the tie as gone.
    DetachAndDelete(list);
    return true;
}

bool CTieChunkData::IsHidden() const {
    return !firstNote_ || !secondNote_ || firstNote_->IsHidden() || secondNote_->IsHidden();
}

int CTieChunkData::GetVoice() const {
    return firstNote_ ? firstNote_->GetVoice() : -1;
}

// Both measures are null unless both heads are there, so a half tie spans nothing.
CMeasure* CTieChunkData::GetFirstMeasure() const {
    return firstNote_ && secondNote_ ? MeasureOfMember(firstNote_) : nullptr;
}

CMeasure* CTieChunkData::GetLastMeasure() const {
    return firstNote_ && secondNote_ ? MeasureOfMember(secondNote_) : nullptr;
}

int32_t CTieChunkData::GetStartX() const {
    return StemXOfMember(firstNote_);
}

int32_t CTieChunkData::GetEndX() const {
    return StemXOfMember(secondNote_);
}

void CTieChunkData::RebuildSegments() {
    // The walk comes first because the layout returns at once when there are no segments.
    RebuildSegmentsWalk();
    LayoutSegments();
}

void CTieChunkData::LayoutSegments() {
    if (segments_.empty())
        return;
    // The total width has to be stored before the shape is computed, which reads it back as the
    // tie's length.
    points_[kEndPoint].x = LayoutSegmentWidths();
    ComputeDefaultShape();
}

void CTieChunkData::ComputeDefaultShape() {
    // A head left of its stem: the tie starts just after it and ends well before the next one.
    startFactor_ = !firstNote_ || firstNote_->IsLeft() ? 0.2 : 1.2;
    endFactor_ = !secondNote_ || secondNote_->IsLeft() ? 1.2 : 0.2;
    const auto spaceOf = [](const CNoteChunk* note) {
        const CMeasure* measure = MeasureOfMember(note);
        return measure ? measure->GetStaffSpace() : CMeasure::kDefaultStaffSpace;
    };
    // The heads may lie in measures with different staff spaces, so the mean of the two is the
    // unit for the height.
    const int32_t unit = (spaceOf(firstNote_) + spaceOf(secondNote_)) / 2;
    // A zero or negative width counts as 1 and so gets a height from the short end of the scale.
    const int32_t total = std::max(1, points_[kEndPoint].x);
    const int32_t height = CurveHeight(unit, total, below_);
    points_[kControl1] = {total / 3, height};
    points_[kControl2] = {total / 3, height};
    // Same sign as the curve height: both ends move off the heads' centres towards the side the
    // tie bends to.
    const int32_t offset = below_ ? -kEndOffset : kEndOffset;
    // A damaged file can give a head any height word: the arithmetic wraps instead of overflowing.
    const auto endHeight = [offset](const CNoteChunk* note) {
        return static_cast<int32_t>(static_cast<uint32_t>(note->GetHeight()) * uint32_t(height::kUnit) +
                                    static_cast<uint32_t>(offset));
    };
    // An end without a head keeps the height it had.
    if (firstNote_)
        points_[kStartPoint].y = endHeight(firstNote_);
    if (secondNote_)
        points_[kEndPoint].y = endHeight(secondNote_);
}

int32_t CTieChunkData::GetProperty(int code) const {
    return code == kPropertyBelow ? (below_ ? 1 : 0) : CLongChunkData::GetProperty(code);
}

void CTieChunkData::SetProperty(int code, int32_t value) {
    if (code == kPropertyBelow) {
        // Without segments the layout does nothing, so only the flag changes until the next
        // rebuild.
        below_ = value != 0;
        // The shape follows the side.
        LayoutSegments();
    } else
        CLongChunkData::SetProperty(code, value);
}

// The order of the calls sets the direction: the first head starts the tie, the next ends it, and
// a further one replaces the second.
void CTieChunkData::AddNote(CChunk* note) {
    SetNote(firstNote_ ? 1 : 0, note);
}

void CTieChunkData::ReleaseNote(CNoteChunk* note, bool incoming) {
    // Lets go only if the head still names this tie; a head already taken over by another tie must
    // keep that one.
    if (note && (incoming ? note->GetIncomingTie() : note->GetOutgoingTie()) == this)
        note->SetTie(nullptr, incoming);
}

void CTieChunkData::SetNote(int index, CChunk* chunk) {
    auto* note = dynamic_cast<CNoteChunk*>(chunk);
    if (!note || (index != 0 && index != 1))
        return;
    const bool incoming = index == 1;
    // A reference, so the assignment below changes the member itself. Index 0 pairs with the
    // head's outgoing tie, index 1 with its incoming tie.
    CNoteChunk*& slot = incoming ? secondNote_ : firstNote_;
    if (slot == note)
        return;
    ReleaseNote(slot, incoming);
    // A head starts (ends) one tie: a tie that held it before lets go, so that no tie is left with a head
    // that does not point back at it.
    if (CTieChunkData* previous = incoming ? note->GetIncomingTie() : note->GetOutgoingTie();
        previous && previous != this)
        (incoming ? previous->secondNote_ : previous->firstNote_) = nullptr;
    slot = note;
    note->SetTie(this, incoming);
}

void CTieChunkData::RemoveNote(CChunk* note) {
    if (!note)
        return;
    // Two separate tests, since one head could sit in both slots. Each release comes before its
    // slot is cleared, because it needs the pointer.
    if (note == firstNote_) {
        ReleaseNote(firstNote_, false);
        firstNote_ = nullptr;
    }
    if (note == secondNote_) {
        ReleaseNote(secondNote_, true);
        secondNote_ = nullptr;
    }
}

// A negative direction looks only at earlier ties, a positive one only at later ties, and 0 at
// both; the tie's own heads match in any case. For ties A-B, B-C and C-D, asking A-B for D with
// direction 1 goes through B to B-C, then through C to C-D, and finds it. With -1 it would look
// only before A.
bool CTieChunkData::ChainContains(const CChunk* note, int direction) const {
    if (!note)
        return false;
    if (note == firstNote_ || note == secondNote_)
        return true;
    // A damaged chain could close on itself: never follow more ties than a score could hold in a row.
    constexpr int kMaxChain = 100000;
    const auto search = [note](const CTieChunkData* tie, bool backward) {
        for (int guard = 0; tie && guard < kMaxChain; ++guard) {
            if (note == tie->firstNote_ || note == tie->secondNote_)
                return true;
            const CNoteChunk* next = backward ? tie->firstNote_ : tie->secondNote_;
            tie = next ? (backward ? next->GetIncomingTie() : next->GetOutgoingTie()) : nullptr;
        }
        return false;
    };
    if (direction <= 0 && firstNote_ && search(firstNote_->GetIncomingTie(), true))
        return true;
    return direction >= 0 && secondNote_ && search(secondNote_->GetOutgoingTie(), false);
}

bool CTieChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    const bool recording = IsRecording(recorder);
    if (recording) {
        recorder->Begin(kCaptionDeleteTie);
        ChangePropertyWithUndo(recorder, kPropertyBelow, below_ ? 1 : 0);
        SetHiddenWithUndo(recorder, false);
        CArcChunkData::DeleteWithUndo(recorder);
        // Played backwards, this returns the first head before the second, the order in which
        // AddNote fills the slots. Both heads are let go before the tie itself is deleted.
        for (CNoteChunk* note : {secondNote_, firstNote_})
            if (note)
                recorder->Execute(std::make_unique<COpLongChunkDeassociate>(this, note));
        recorder->Execute(std::make_unique<COpLongChunkDel>(this));
        recorder->End();
    } else {
        // No member is touched after this call.
        DetachAndDelete(nullptr);
    }
    return true;
}

void CTieChunkData::FollowMarkersStaff(COperationRecorder* recorder) {
    // With no markers to follow, the two heads give the staff.
    FollowMembersStaff(recorder, firstNote_, secondNote_);
}

void CTieChunkData::CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int,
                              int32_t) {
    CloneBetweenMembers(staff, recorder, map, kTagTieData, firstNote_, secondNote_);
}

// ---------------------------------------------------------------------------------------------------------
// CTieChunk

CTieChunk::CTieChunk(int32_t id, CTieChunkData* data) : CArcChunk(kTagTieSegment, id, data) {}

int CTieChunk::GetVoice() const {
    return GetData() ? GetData()->GetVoice() : -1;
}

void CTieChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t, std::vector<int32_t>& list) {
    CTieChunkData* data = GetTieData();
    if (!pool || !data)
        return;
    // The height range is that of the whole tie, while startX and endX belong to this segment and
    // count from the measure. With measureX 1000, startX 40 and endX 340 the rectangle runs from
    // 1040 to 1340.
    const auto [low, high] = data->GetHeightRange();
    const int32_t index = pool->Take();
    // The tie painter sums the widths of the tie's other segments on the row each time it draws, so the
    // rectangle keeps no row widths of its own.
    pool->Get(index).Set(this, measureX + startX, low, measureX + endX, high, measureX + startX);
    list.push_back(index);
}

/*
 * Keeps a beam's stems, its sloping line and the pieces of it that stand in the single measures.
 * The data object owns the order of the stems and the heights of the two ends; each segment lists
 * the stems of its measure. A change of membership sorts the stems, rebuilds the segments and
 * deals the stems out to them; the layout then sets the stem ends on the line and works out how
 * many beam lines run on either side of each stem. Stem and beam point at each other, so both
 * sides have to be changed together. Editing methods run an operation while the recorder is
 * recording and otherwise change the beam directly.
 */
#include "notation/BeamChunk.h"

#include "notation/LongChunkOperations.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/FreshLoad.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "services/SmallPool.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace {
// The link row with the ids of the member stems: ReadBody fills it and ResolveLink looks loaded
// stems up in it.
constexpr size_t kMemberRow = 2;
// The band a beam segment's hit rectangle covers.
constexpr int32_t kHitLow = 0x800C00;
constexpr int32_t kHitHigh = 0x800E00;
// Beam handles: kind 1, x converted through the row.
constexpr int32_t kBeamHandleKind = 1;

// Replaces the mode bits of a height and leaves its other bits as they are.
int32_t WithModeOf(int32_t height, int32_t modeSource) {
    return (height & ~kHeightModeMask) | (modeSource & kHeightModeMask);
}

// The beam lines a stem's note value takes: 1 for an eighth, 2 for a sixteenth, ...
int32_t BeamLevelsOf(const CStemChunk* stem) {
    // Note value 5 gives 1 and 6 gives 2; 4 and below give 0, never a negative count.
    return std::max(stem->GetNoteValue() - 4, 0);
}
} // namespace

CBeamChunkData::CBeamChunkData(int32_t id) : CLongChunkData(kTagBeamData, id) {}

CBeamChunkData::~CBeamChunkData() {
    // The segments go with the base; the stems stay and must not point here any more.
    const std::vector<CStemChunk*> stems = std::move(stems_);
    // The list is emptied before the stems are told, so the loop walks a local copy that no call
    // back into this beam can change.
    stems_.clear();
    for (CStemChunk* stem : stems)
        if (stem->GetBeam() == this)
            stem->SetBeam(nullptr);
}

std::unique_ptr<CLongChunk> CBeamChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CBeamChunk>(id, this);
}

// A beam goes with a saved selection only when at least two of its stems do; one stem alone leaves
// nothing to join.
bool CBeamChunkData::GetSavedSelection() const {
    return std::count_if(stems_.begin(), stems_.end(),
                         [](const CStemChunk* s) { return s->GetSavedSelection(); }) >= 2;
}

void CBeamChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    std::vector<uint32_t> ids;
    for (const CStemChunk* stem : stems_)
        ids.push_back(static_cast<uint32_t>(stem->GetId()));
    // ReadBody takes the fields in this order: common body, stem ids, start height, end height.
    writer.WriteIdList(ids);
    writer.WriteInt(static_cast<uint32_t>(startHeight_), 4);
    writer.WriteInt(static_cast<uint32_t>(endHeight_), 4);
}

void CBeamChunkData::ReadBody(CZazReader& reader) {
    CLongChunkData::ReadBody(reader);
    ReadLinkRow(reader, kMemberRow);
    startHeight_ = reader.ReadI32();
    endHeight_ = reader.ReadI32();
}

void CBeamChunkData::ResolveLink(CScoreObject* object) {
    CLongChunkData::ResolveLink(object);
    // The tag test is what makes the cast below valid; objects of other kinds are left to the base
    // class.
    if (object->GetTag() != kTagStem || !FindInLinkRow(int(kMemberRow), object->GetId()))
        return;
    LinkLoadedStem(static_cast<CStemChunk*>(object));
}

// A stem that is already linked to another beam is left there, and a stem offered twice is listed
// once.
void CBeamChunkData::LinkLoadedStem(CStemChunk* stem) {
    if (!stem || (stem->GetBeam() != nullptr && stem->GetBeam() != this))
        return;
    stem->SetBeamLink(this);
    // The beam's own row names its stems: their list takes that room once rather than growing.
    if (stems_.capacity() == 0) {
        const CLinkRowsView rows = LinkRows();
        if (rows.size() > kMemberRow)
            stems_.reserve(rows[kMemberRow].size());
    }
    if (std::find(stems_.begin(), stems_.end(), stem) == stems_.end())
        stems_.push_back(stem);
}

void CBeamChunkData::AfterLoad() {
    CLongChunkData::AfterLoad();
    // A file's load sorts them in its pagination's rebuild, before anything reads their order.
    if (!CFreshLoadScope::IsActive())
        SortStems();
}

// Takes back what LinkLoadedStem did. The links are cleared before the list, which is the only
// record of the stems to visit.
void CBeamChunkData::AbandonLoad() {
    CLongChunkData::AbandonLoad();
    for (CStemChunk* stem : stems_)
        if (stem->GetBeam() == this)
            stem->SetBeamLink(nullptr);
    stems_.clear();
}

// Orders by system first and by position within it: position 900 in system 0 comes before position
// 20 in system 1. A stem without a measure counts as system -1 and so comes before those in
// systems from 0 on.
bool CBeamChunkData::StemOrder(const CStemChunk* a, const CStemChunk* b) {
    const CMeasure* measureA = a->GetMeasure();
    const CMeasure* measureB = b->GetMeasure();
    // A beam's stems mostly share a measure: its system need not be looked up then.
    if (measureA == measureB)
        return a->GetPosition() < b->GetPosition();
    const int systemA = measureA ? measureA->GetSystemIndex() : -1;
    const int systemB = measureB ? measureB->GetSystemIndex() : -1;
    if (systemA != systemB)
        return systemA < systemB;
    return a->GetPosition() < b->GetPosition();
}

// Stems at equal places keep their order. The front and back stem stand for the ends of the beam
// throughout, and DistributeStems needs the stems of a measure side by side, so both depend on
// this sort.
void CBeamChunkData::SortStems() {
    // Every layout sorts again stems that are nearly always in order already: only a disorder pays for the
    // sort's buffer.
    if (stems_.size() >= 2 && !std::is_sorted(stems_.begin(), stems_.end(), StemOrder))
        std::stable_sort(stems_.begin(), stems_.end(), StemOrder);
}

// The first stem decides for the whole beam; a beam without stems counts as hidden.
bool CBeamChunkData::IsHidden() const {
    return stems_.empty() || stems_.front()->IsHidden();
}

int CBeamChunkData::GetVoice() const {
    return stems_.empty() ? -1 : stems_.front()->GetVoice();
}

bool CBeamChunkData::IsFirstSegment(const CLongChunk* segment) const {
    return !segments_.empty() && segments_.front() == segment;
}

bool CBeamChunkData::IsLastSegment(const CLongChunk* segment) const {
    return !segments_.empty() && segments_.back() == segment;
}

// Null both for the last stem and for a stem that is not in this beam.
CChunk* CBeamChunkData::GetNextStem(const CChunk* stem) const {
    auto it = std::find(stems_.begin(), stems_.end(), stem);
    return it == stems_.end() || it + 1 == stems_.end() ? nullptr : *(it + 1);
}

CChunk* CBeamChunkData::GetPreviousStem(const CChunk* stem) const {
    auto it = std::find(stems_.begin(), stems_.end(), stem);
    return it == stems_.end() || it == stems_.begin() ? nullptr : *(it - 1);
}

bool CBeamChunkData::IsLastStem(const CStemChunk* stem) const {
    return !stems_.empty() && stems_.back() == stem;
}

void CBeamChunkData::AddStem(CChunk* member) {
    auto* stem = dynamic_cast<CStemChunk*>(member);
    if (!stem)
        return;
    // The stem answers true when it registered itself through this very call, or when it refuses
    // because another beam holds it.
    if (stem->SetBeam(this))
        return;
    // Reached when SetBeam answered false: the stem is listed here, once, and the segments are
    // rebuilt because it may stand in a measure the beam did not reach before.
    if (std::find(stems_.begin(), stems_.end(), stem) == stems_.end())
        stems_.push_back(stem);
    RebuildSegments();
}

void CBeamChunkData::RemoveStem(CChunk* member) {
    auto* stem = dynamic_cast<CStemChunk*>(member);
    if (!stem)
        return;
    auto it = std::find(stems_.begin(), stems_.end(), stem);
    if (it == stems_.end())
        return;
    // The stem leaves both kinds of list before its link is cleared, so a nested removal started
    // by SetBeam finds nothing and returns at the lookup above.
    stems_.erase(it);
    for (CLongChunk* segment : segments_) {
        auto& list = static_cast<CBeamChunk*>(segment)->segmentStems;
        list.erase(std::remove(list.begin(), list.end(), stem), list.end());
    }
    if (stem->GetBeam() == this)
        stem->SetBeam(nullptr);
    // Comes last, when the lists no longer name the stem: the beam may now end in an earlier
    // measure or start in a later one.
    RebuildSegments();
}

// Only forgets the pointers: the stem's own link is not touched and the segments are not rebuilt,
// so a segment may be left with an empty list, which LayoutSegments allows for.
void CBeamChunkData::DropStem(CStemChunk* stem) {
    stems_.erase(std::remove(stems_.begin(), stems_.end(), stem), stems_.end());
    for (CLongChunk* segment : segments_) {
        auto& list = static_cast<CBeamChunk*>(segment)->segmentStems;
        list.erase(std::remove(list.begin(), list.end(), stem), list.end());
    }
}

namespace {
// The member operations address a stem through its measure and event.
bool CanAddressStem(const CStemChunk* stem) {
    return stem && stem->GetMeasure() && stem->GetVerticalEvent();
}
} // namespace

// A stem that has no measure or event cannot be named by the operation, so it is added directly,
// as it is when nothing is being recorded.
void CBeamChunkData::AssociateWithUndo(COperationRecorder* recorder, CChunk* member) {
    auto* stem = dynamic_cast<CStemChunk*>(member);
    if (IsRecording(recorder) && CanAddressStem(stem))
        recorder->Execute(std::make_unique<COpLongChunkAssociate>(this, stem->GetMeasure(),
                                                                  stem->GetVerticalEvent(), stem, nullptr));
    else
        AddStem(member);
}

namespace {
void DeassociateWithUndo(COperationRecorder* recorder, CBeamChunkData* beam, CStemChunk* stem,
                         bool recording) {
    if (recording && CanAddressStem(stem))
        recorder->Execute(std::make_unique<COpLongChunkDeassociate>(beam, stem->GetMeasure(),
                                                                    stem->GetVerticalEvent(), stem, nullptr));
    else
        beam->RemoveStem(stem);
}
} // namespace

void CBeamChunkData::MoveStemTo(COperationRecorder* recorder, CChunk* member, CBeamChunkData* target) {
    auto* stem = dynamic_cast<CStemChunk*>(member);
    if (!stem)
        return;
    // The stem must leave this beam first, since a stem refuses a beam while another one holds it.
    DeassociateWithUndo(recorder, this, stem, IsRecording(recorder));
    target->AssociateWithUndo(recorder, stem);
}

// A length of 0 counts as down; an empty beam answers false and is laid out as one above its
// notes.
bool CBeamChunkData::IsFirstStemDown() const {
    return !stems_.empty() && stems_.front()->GetStemLength() <= 0;
}

bool CBeamChunkData::IsFirstStemGrace() const {
    return !stems_.empty() && stems_.front()->IsGrace();
}

// Both ends must carry the same mode bits, because HeightAt interpolates between the two whole
// words. The other end therefore takes over the new mode, while its remaining bits stay.
void CBeamChunkData::SetStartPosition(int32_t height) {
    startHeight_ = height;
    if ((endHeight_ & kHeightModeMask) != (height & kHeightModeMask))
        endHeight_ = WithModeOf(endHeight_, height);
}

void CBeamChunkData::SetEndPosition(int32_t height) {
    endHeight_ = height;
    if ((startHeight_ & kHeightModeMask) != (height & kHeightModeMask))
        startHeight_ = WithModeOf(startHeight_, height);
}

void CBeamChunkData::SetStartPositionWithUndo(COperationRecorder* recorder, int32_t height) {
    if (IsRecording(recorder))
        recorder->Execute(std::make_unique<COpBeamPitchEx>(this, kStartEnd, height));
    else
        SetStartPosition(height);
}

void CBeamChunkData::SetEndPositionWithUndo(COperationRecorder* recorder, int32_t height) {
    if (IsRecording(recorder))
        recorder->Execute(std::make_unique<COpBeamPitchEx>(this, kEndEnd, height));
    else
        SetEndPosition(height);
}

namespace {
// Notes shorter than a half have a stem the beam can stand on.
constexpr int kLastStemlessCode = 2;
// The automatic line keeps this many steps beyond the outermost noteheads.
constexpr int32_t kAutoClearanceSteps = 3;

// Where the stem ends without its beam, in height units.
int32_t StemEnd(const CStemChunk* stem) {
    // Up stems, and note values up to 2 whatever their direction, use the top; only a down stem of
    // a shorter note ends at the bottom.
    if (stem->GetNoteValue() > kLastStemlessCode && stem->GetStemLength() <= 0)
        return stem->GetBottomY(true);
    return stem->GetTopY(true);
}
} // namespace

// Starts from the natural ends of the first and last stem, then moves the line away from the heads
// until it clears each stem's outermost head.
void CBeamChunkData::AutoPositionWithUndo(COperationRecorder* recorder) {
    if (stems_.empty())
        return;
    CStemChunk* first = stems_.front();
    CStemChunk* last = stems_.back();
    // Brings the last stem to the side of the first. This has to come before StemEnd is read, as
    // the end of a stem depends on its direction.
    if ((first->GetStemLength() > 0) != (last->GetStemLength() > 0))
        last->FlipWithUndo(recorder, true);
    int32_t a = StemEnd(first);
    int32_t c = StemEnd(last);
    const bool down = first->GetStemLength() <= 0;
    for (const CStemChunk* stem : stems_) {
        if (down) {
            // Each stem limits both ends by the same value, so the line clears an inner head over
            // its whole length and not only at one end. For up stems with ends at 10 and 14 and an
            // inner limit of 12, the start rises to 12 and the end stays at 14; for down stems the
            // smaller value wins in the same way.
            const int32_t e = height::Units(height::WrapAdd(stem->GetBottomHeight(), -kAutoClearanceSteps));
            a = std::min(a, e);
            c = std::min(c, e);
        } else {
            const int32_t e = height::Units(height::WrapAdd(stem->GetTopHeight(), kAutoClearanceSteps));
            a = std::max(a, e);
            c = std::max(c, e);
        }
    }
    SetStartPositionWithUndo(recorder, a);
    SetEndPositionWithUndo(recorder, c);
    // The layout reads the two heights, so it follows their setting.
    LayoutSegments();
}

// Reflects each end about the middle of the heads of its own stem: top plus bottom minus the old
// height. On one common scale, heads from 4 to 8 and a line at 15 give 12 - 15 = -3, which is 9
// below the middle at 6 instead of 9 above it.
void CBeamChunkData::MirrorWithUndo(COperationRecorder* recorder) {
    if (stems_.empty())
        return;
    const CStemChunk* first = stems_.front();
    const CStemChunk* last = stems_.back();
    const int32_t start = height::WrapSub(
        height::Units(height::WrapAdd(first->GetTopHeight(), first->GetBottomHeight())), startHeight_);
    // Worked out before either end is set, because setting the start can rewrite the mode bits of
    // the end height.
    const int32_t end = height::WrapSub(
        height::Units(height::WrapAdd(last->GetTopHeight(), last->GetBottomHeight())), endHeight_);
    SetStartPositionWithUndo(recorder, start);
    SetEndPositionWithUndo(recorder, end);
}

void CBeamChunkData::FlipWithUndo(COperationRecorder* recorder) {
    // A copy, so that the loop holds even if flipping a stem changes the beam's list.
    const std::vector<CStemChunk*> stems = stems_;
    for (CStemChunk* stem : stems)
        stem->FlipWithUndo(recorder, true);
    // The stems turn first, then the line crosses to the other side of the heads; the layout
    // finally puts the stem ends on the new line.
    MirrorWithUndo(recorder);
    LayoutSegments();
}

void CBeamChunkData::SetVoiceOfStemsWithUndo(COperationRecorder* recorder, int voice) {
    // Walks a copy, as a stem that changes its voice may leave the beam during the loop.
    const std::vector<CStemChunk*> stems = stems_;
    for (CStemChunk* stem : stems)
        stem->ChangeVoiceWithUndo(recorder, voice);
}

void CBeamChunkData::SetPermanentVoiceOfStemsWithUndo(COperationRecorder* recorder, int voice) {
    const std::vector<CStemChunk*> stems = stems_;
    for (CStemChunk* stem : stems)
        stem->SetPermanentVoiceWithUndo(recorder, voice);
}

void CBeamChunkData::SplitAfterWithUndo(COperationRecorder* recorder, CChunk* stem) {
    // Nothing is split off after the last stem, and a stem from outside the beam is refused: the
    // loop below would otherwise move every stem away.
    if (stems_.empty() || stems_.back() == stem ||
        std::find(stems_.begin(), stems_.end(), stem) == stems_.end())
        return;
    CBeamChunkData* other = CreateBeamDataWithUndo(recorder, GetStaff());
    if (!other)
        return;
    // Moves from the back until the given stem is last. With A B C D split after B, D goes first
    // and then C, and the sort in the new beam's rebuild puts them back as C D. The loop ends
    // because each move takes the back stem off this list.
    while (!stems_.empty() && stems_.back() != stem)
        MoveStemTo(recorder, stems_.back(), other);
    other->AutoPositionWithUndo(recorder);
    AutoPositionWithUndo(recorder);
}

void CBeamChunkData::SplitBeforeWithUndo(COperationRecorder* recorder, CChunk* stem) {
    if (stems_.empty() || stems_.front() == stem ||
        std::find(stems_.begin(), stems_.end(), stem) == stems_.end())
        return;
    CBeamChunkData* other = CreateBeamDataWithUndo(recorder, GetStaff());
    if (!other)
        return;
    // The counterpart from the front: A B C D split before C sends A and then B to the new beam,
    // while this one keeps C D.
    while (!stems_.empty() && stems_.front() != stem)
        MoveStemTo(recorder, stems_.front(), other);
    other->AutoPositionWithUndo(recorder);
    AutoPositionWithUndo(recorder);
}

// Takes over all stems of the other beam and deletes it, so the caller must not use that pointer
// afterwards. The line is not placed anew here; BeamTogetherWithUndo does so once after its last
// merge.
void CBeamChunkData::MergeWithUndo(COperationRecorder* recorder, CBeamChunkData* other) {
    if (!other || other == this)
        return;
    const std::vector<CStemChunk*> moving = other->stems_;
    for (CStemChunk* stem : moving)
        other->MoveStemTo(recorder, stem, this);
    other->DeleteWithUndo(recorder);
}

CBeamChunkData* CBeamChunkData::CreateBeamDataWithUndo(COperationRecorder* recorder, CStaff* staff) {
    // The recorder is needed even when it is not recording, since it gives out the new object's
    // id.
    if (!recorder || !staff)
        return nullptr;
    const int32_t id = recorder->NextObjectId();
    if (IsRecording(recorder))
        recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagBeamData, id, 0));
    else
        CreateLongChunkData(staff, kTagBeamData, id, 0);
    // Both ways of creation leave the beam attached to the staff, where it is found by its id;
    // null tells the caller that none was made.
    return dynamic_cast<CBeamChunkData*>(staff->FindAttachedObject(id));
}

bool CBeamChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    const bool recording = IsRecording(recorder);
    if (recording) {
        // These set the heights to what they already are. They are recorded for undo, which runs
        // backwards: the beam and its members come back first, and then these operations restore
        // the two heights.
        SetStartPositionWithUndo(recorder, startHeight_);
        SetEndPositionWithUndo(recorder, endHeight_);
    }
    // Membership is taken apart stem by stem before the beam goes, so that each stem gets its own
    // undo record; the copy is needed because every removal shortens the list.
    const std::vector<CStemChunk*> stems = stems_;
    for (CStemChunk* stem : stems)
        DeassociateWithUndo(recorder, this, stem, recording);
    if (recording)
        recorder->Execute(std::make_unique<COpLongChunkDel>(this));
    else
        DetachAndDelete(nullptr);
    return true;
}

// Moves the beam to the staff on which its stems now stand. Stems on two different staves cannot
// share it, and then the beam is deleted and the stems remain.
void CBeamChunkData::FollowMarkersStaff(COperationRecorder* recorder) {
    if (stems_.empty() || !recorder)
        return;
    CStaff* staff = nullptr;
    for (const CStemChunk* stem : stems_) {
        const CMeasure* measure = stem->GetMeasure();
        CStaff* own = measure ? measure->GetStaff() : nullptr;
        // Once a staff has been found, a stem without a measure counts as standing elsewhere too.
        // The method returns straight after the deletion, without touching the beam again.
        if (staff && own != staff) {
            DeleteWithUndo(recorder);
            return;
        }
        staff = own;
    }
    if (staff && staff != GetStaff())
        recorder->Execute(std::make_unique<COpLongChunkChangeStaff>(this, staff));
}

void CBeamChunkData::CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int,
                               int32_t) {
    if (!staff || !recorder)
        return;
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagBeamData, id, 0));
    auto* copy = dynamic_cast<CBeamChunkData*>(staff->FindAttachedObject(id));
    if (!copy)
        return;
    // Stems that have no counterpart in the paste map are left out, so the copy can have fewer
    // stems than the original.
    for (CStemChunk* stem : stems_)
        if (CChunk* copied = map.MapChunk(stem->GetId()))
            copy->AssociateWithUndo(recorder, copied);
    // The copy's line moves by as many steps as its first head lies from the original's.
    int32_t shift = 0;
    // Read only after the stems have joined the copy, as its first stem is needed. The staff bits
    // are masked off, so that a paste onto another staff compares the plain heights.
    const CNoteChunk* from = stems_.empty() ? nullptr : stems_.front()->GetNoteHeadAt(0);
    const CNoteChunk* to = copy->stems_.empty() ? nullptr : copy->stems_.front()->GetNoteHeadAt(0);
    if (from && to)
        shift = height::Units(
            height::WrapSub(to->GetHeight() & ~height::kStaffMask, from->GetHeight() & ~height::kStaffMask));
    // Both ends move by the same amount, which keeps the slope: a first head two steps higher
    // lifts the whole line by two steps.
    copy->SetStartPositionWithUndo(recorder, height::WrapAdd(startHeight_, shift));
    copy->SetEndPositionWithUndo(recorder, height::WrapAdd(endHeight_, shift));
}

CMeasure* CBeamChunkData::GetFirstMeasure() const {
    return stems_.empty() ? nullptr : stems_.front()->GetMeasure();
}

CMeasure* CBeamChunkData::GetLastMeasure() const {
    return stems_.empty() ? nullptr : stems_.back()->GetMeasure();
}

int32_t CBeamChunkData::GetStartX() const {
    return stems_.empty() ? 0 : stems_.front()->GetStemX(-1);
}

int32_t CBeamChunkData::GetEndX() const {
    return stems_.empty() ? 0 : stems_.back()->GetStemX(-1);
}

// The order matters: the walk relies on the first and last stem being the outer ones, and the
// stems can be dealt out only when the segments for their measures exist.
void CBeamChunkData::RebuildSegments() {
    SortStems();
    // Without stems the walk finds no measures and lets every segment go.
    RebuildSegmentsWalk();
    DistributeStems();
}

void CBeamChunkData::DistributeStems() {
    for (CLongChunk* segment : segments_)
        static_cast<CBeamChunk*>(segment)->segmentStems.clear();
    // The stems of one measure stand together: each run goes to its measure's segment at once, so that the
    // segment's list takes just the room of its stems.
    size_t at = 0;
    // Each pass takes one run, the stems from first up to but not including last. The segment
    // index only moves forward, as stems and segments follow the same order.
    for (size_t first = 0, last = 0; first < stems_.size(); first = last) {
        const CMeasure* measure = stems_[first]->GetMeasure();
        while (at < segments_.size() && segments_[at]->GetMeasure() != measure)
            ++at;
        // No segment is left for this measure, so this run and those after it stay out of the
        // segment lists.
        if (at == segments_.size())
            break;
        for (last = first + 1; last < stems_.size() && stems_[last]->GetMeasure() == measure;)
            ++last;
        auto* beam = static_cast<CBeamChunk*>(segments_[at]);
        beam->segmentStems.insert(beam->segmentStems.end(), stems_.begin() + first, stems_.begin() + last);
    }
}

void CBeamChunkData::LayoutSegments() {
    if (segments_.empty())
        return;
    // Every stem's x once, as its line is set (the first and the last stem's as the beam's ends); and once
    // more only where its heads changed sides with the new stem end, which moves the stem. The lines'
    // levels read the x after. The list is this thread's, kept from beam to beam: a load lays out every
    // beam three times.
    const int32_t startX = GetStartX();
    const int32_t endX = GetEndX();
    // Spans and total length must be up to date before the stems are placed, since the distance
    // along the beam is measured with them.
    SpanSegmentsOverMeasures();
    totalLength_ = SumSegmentWidths(startX, endX);
    const auto xBefore = [&](const CStemChunk* stem) {
        // In a beam with a single stem front and back are the same, and the start x is used.
        if (!stems_.empty() && (stem == stems_.front() || stem == stems_.back()))
            return stem == stems_.front() ? startX : endX;
        return stem->GetStemX(-1);
    };
    const bool beamAbove = !IsFirstStemDown();
    // Being shared by all beams of the thread, the list must not be refilled by a nested layout
    // between the loop that fills it and the loop that reads it.
    thread_local std::vector<CBeamStemInfo> stems;
    stems.clear();
    for (CLongChunk* segment : segments_) {
        auto* beam = static_cast<CBeamChunk*>(segment);
        if (beam->segmentStems.empty())
            continue;
        const int32_t frontX = xBefore(beam->segmentStems.front());
        // In the first segment distances count from the first stem, in later ones from the
        // measure's own zero. With the first stem at 100, a stem at 160 lies 60 along; with 200 of
        // beam before the next segment, a stem at 30 there lies 230 along.
        const int32_t firstX = beam->widthBefore == 0 ? frontX : 0;
        for (CStemChunk* stem : beam->segmentStems) {
            const int32_t x = stem == beam->segmentStems.front() ? frontX : xBefore(stem);
            // Noted before the new end is set, so that a change of side can be detected
            // afterwards.
            const bool leftHeads = stem->HasLeftHeads();
            const int32_t along = x + beam->widthBefore - firstX;
            stem->SetBeamedEnd(HeightAt(startHeight_, endHeight_, totalLength_, along), beamAbove);
            const int32_t xAfter = stem->HasLeftHeads() == leftHeads ? x : stem->GetStemX(-1);
            // Entries follow the order of the segments and of the stems in them, which lets the
            // next loop cut the list by stem counts alone.
            stems.push_back({xAfter, BeamLevelsOf(stem), stem->GetHookSide()});
        }
    }
    // Levels of the nearest stems in the segments before and after, as the neighbours of each segment.
    size_t at = 0;
    for (size_t i = 0; i < segments_.size(); ++i) {
        auto* beam = static_cast<CBeamChunk*>(segments_[i]);
        const size_t count = beam->segmentStems.size();
        // Two more entries than stems: the first and the last stand for the neighbours outside the
        // segment. A segment without stems still gets these two and takes nothing from the list.
        ComputeLevelsInto(std::span<const CBeamStemInfo>(stems).subspan(at, count), NeighbourLevels(i, false),
                          NeighbourLevels(i, true), beam->endX - beam->startX,
                          beam->levels.Assign(count + 2));
        at += count;
    }
}

// Segments without stems are skipped, so a beam that crosses an empty measure still sees the
// nearest stem beyond it. The result is 0 at either end of the beam.
int32_t CBeamChunkData::NeighbourLevels(size_t segment, bool after) const {
    if (after) {
        for (size_t k = segment + 1; k < segments_.size(); ++k) {
            const auto& list = static_cast<CBeamChunk*>(segments_[k])->segmentStems;
            if (!list.empty())
                return BeamLevelsOf(list.front());
        }
        return 0;
    }
    // Tests before it decrements, so the unsigned index stops at 0 without wrapping, and segment 0
    // makes no pass at all.
    for (size_t k = segment; k-- > 0;) {
        const auto& list = static_cast<CBeamChunk*>(segments_[k])->segmentStems;
        if (!list.empty())
            return BeamLevelsOf(list.back());
    }
    return 0;
}

// The height of the line at a distance from its start: from 100 to 160 over a length of 300, a
// stem 150 along gets 100 + 30 = 130. Without a length, as with a single stem, the start height
// holds.
int32_t CBeamChunkData::HeightAt(int32_t startHeight, int32_t endHeight, int32_t totalLength, int32_t along) {
    if (totalLength <= 0)
        return startHeight;
    // In 64 bits and clamped: heights from a damaged file may lie anywhere.
    const double rise = double(int64_t(endHeight) - int64_t(startHeight));
    // Truncates toward zero and limits the offset while it is still a double, because converting a
    // value beyond the integer's range would be undefined.
    const double offset =
        std::clamp(std::trunc(double(along) / double(totalLength) * rise), -4294967296.0, 4294967296.0);
    const int64_t height = int64_t(startHeight) + int64_t(offset);
    return int32_t(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
}

std::vector<CBeamLevel> CBeamChunkData::ComputeLevels(const std::vector<CBeamStemInfo>& stems,
                                                      int32_t previousLevels, int32_t nextLevels,
                                                      int32_t width) {
    std::vector<CBeamLevel> levels(stems.size() + 2);
    ComputeLevelsInto(stems, previousLevels, nextLevels, width, levels);
    return levels;
}

namespace {
// Limits a count to 0..65535 before it is narrowed, so a very large note value cannot wrap around
// to a small count.
uint16_t LineCount(int32_t levels) {
    return static_cast<uint16_t>(std::clamp<int32_t>(levels, 0, UINT16_MAX));
}
} // namespace

// Entry 0 is the neighbour before, entries 1 to count are the stems, and entry count + 1 is the
// neighbour after. The caller passes count + 2 entries in their default state, as a neighbour
// without levels is not written here.
void CBeamChunkData::ComputeLevelsInto(std::span<const CBeamStemInfo> stems, int32_t previousLevels,
                                       int32_t nextLevels, int32_t width, std::span<CBeamLevel> levels) {
    const size_t count = stems.size();
    if (previousLevels > 0)
        levels[0].right = levels[0].own = LineCount(previousLevels);
    if (nextLevels > 0)
        levels[count + 1].left = levels[count + 1].own = LineCount(nextLevels);
    levels[count + 1].x = width;
    for (size_t i = 0; i < count; ++i) {
        levels[i + 1].own = LineCount(stems[i].levels);
        levels[i + 1].x = stems[i].x;
        levels[i + 1].previousSide = stems[i].hookSide == 0;
    }
    for (size_t i = 1; i <= count; ++i) {
        // Two adjacent stems share as many full lines as the smaller of their counts. For an
        // eighth, a sixteenth and an eighth the counts are 1, 2, 1, so one line runs through and
        // the middle stem is left with one line too many for either side.
        levels[i].left = std::min(levels[i - 1].own, levels[i].own);
        levels[i].right = std::min(levels[i + 1].own, levels[i].own);
    }
    // A stem with more levels than both neighbours gets partial lines on one side.
    for (size_t i = 1; i <= count; ++i) {
        CBeamLevel& level = levels[i];
        // All lines of the stem already run to one neighbour, so no partial line is needed.
        if (level.own == level.left || level.own == level.right)
            continue;
        // At the outer ends of the beam the partial line can only point inward. An eighth followed
        // by a sixteenth leaves the last stem with left 1, right 0 and own 2; left becomes 2, one
        // shared line and one partial. Elsewhere the hook side decides.
        if (i == count && levels[count + 1].left == 0)
            level.left = level.own;
        else if (i == 1 && levels[0].right == 0)
            level.right = level.own;
        else if (level.previousSide)
            level.left = level.own;
        else
            level.right = level.own;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Beaming a stem with its neighbours

namespace {

// The neighbour a stem may be beamed with: a stem of the same grace kind.
CStemChunk* BeamableNeighbour(const CStemChunk* stem, CDurationChunk* neighbour) {
    auto* other = dynamic_cast<CStemChunk*>(neighbour);
    return other && other->IsGrace() == stem->IsGrace() ? other : nullptr;
}

// Puts the stem and its neighbours into one beam: the first beam found among `members` (in the given
// order of preference) takes the others, merging any other beam they are in; without one a new beam is
// made on the stem's staff.
void BeamTogetherWithUndo(COperationRecorder* recorder, CStemChunk* stem,
                          const std::vector<CStemChunk*>& others) {
    std::vector<CStemChunk*> members = others;
    // The stem itself goes last, so a neighbour's beam is preferred to its own.
    members.push_back(stem);
    CBeamChunkData* target = nullptr;
    for (CStemChunk* member : members)
        if ((target = member->GetBeam()) != nullptr)
            break;
    if (!target) {
        // A stem without a measure yields no staff, so no beam is made and nothing changes.
        CMeasure* measure = stem->GetMeasure();
        target = CBeamChunkData::CreateBeamDataWithUndo(recorder, measure ? measure->GetStaff() : nullptr);
        if (!target)
            return;
    }
    for (CStemChunk* member : members) {
        // Asked anew on each pass: a merge may already have brought later members into the target,
        // and they are then skipped. It also keeps a beam deleted by the merge from being used
        // again.
        CBeamChunkData* own = member->GetBeam();
        if (own == target)
            continue;
        if (own)
            target->MergeWithUndo(recorder, own);
        else
            target->AssociateWithUndo(recorder, member);
    }
    target->AutoPositionWithUndo(recorder);
}

// The stems next to the chunk in its own voice that it may be beamed with. The list is empty when
// the chunk is no stem or has no measure; the chunk itself must not be null.
std::vector<CStemChunk*> Neighbours(CDurationChunk* chunk, bool previous, bool next) {
    std::vector<CStemChunk*> out;
    auto* stem = dynamic_cast<CStemChunk*>(chunk);
    CMeasure* measure = chunk->GetMeasure();
    if (!stem || !measure)
        return out;
    // The next neighbour's beam is the one kept when both are beamed.
    if (next)
        if (CStemChunk* n = BeamableNeighbour(stem, measure->NextDurationInVoice(chunk, chunk->GetVoice())))
            out.push_back(n);
    if (previous)
        if (CStemChunk* p =
                BeamableNeighbour(stem, measure->PreviousDurationInVoice(chunk, chunk->GetVoice())))
            out.push_back(p);
    return out;
}

void BeamWithNeighbours(CDurationChunk* chunk, COperationRecorder* recorder, bool previous, bool next) {
    const std::vector<CStemChunk*> others = Neighbours(chunk, previous, next);
    // A non-empty list proves that the chunk is a stem, which the cast relies on.
    if (!others.empty())
        BeamTogetherWithUndo(recorder, static_cast<CStemChunk*>(chunk), others);
}

} // namespace

void CDurationChunk::BeamWithPreviousWithUndo(COperationRecorder* recorder) {
    BeamWithNeighbours(this, recorder, true, false);
}

void CDurationChunk::BeamWithNextWithUndo(COperationRecorder* recorder) {
    BeamWithNeighbours(this, recorder, false, true);
}

void CDurationChunk::BeamWithNeighboursWithUndo(COperationRecorder* recorder) {
    BeamWithNeighbours(this, recorder, true, true);
}

// ---------------------------------------------------------------------------------------------------------
// CBeamChunk

std::span<CBeamLevel> CBeamLevels::Assign(size_t count) {
    // The block is kept when the count is unchanged, which spares the pool on repeated layouts.
    // The returned span holds until the next call that changes the count or releases the block.
    if (count != size_) {
        Release();
        if (count > 0) {
            items_ = static_cast<CBeamLevel*>(smallpool::Allocate(count * sizeof(CBeamLevel)));
            size_ = static_cast<uint32_t>(count);
        }
    }
    // Every entry starts from its defaults, also in a reused block, because ComputeLevelsInto does
    // not write all fields. Old entries are overwritten without a destructor call, so the type
    // must not come to own anything.
    for (size_t i = 0; i < size_; ++i)
        ::new (static_cast<void*>(items_ + i)) CBeamLevel{};
    return {items_, size_};
}

void CBeamLevels::Release() {
    if (items_ != nullptr)
        smallpool::Release(items_, size_ * sizeof(CBeamLevel));
    items_ = nullptr;
    size_ = 0;
}

CBeamChunk::CBeamChunk(int32_t id, CBeamChunkData* data) : CLongChunk(kTagBeamSegment, id, data) {}

bool CBeamChunk::StartsHere() const {
    return GetBeamData() && GetBeamData()->IsFirstSegment(this);
}

bool CBeamChunk::EndsHere() const {
    return GetBeamData() && GetBeamData()->IsLastSegment(this);
}

// The x is ignored: the ends of a beam follow their stems, and a drag changes only the height. The
// sub-kinds are those given out by AddHandles, 0 for the start and 1 for the end.
void CBeamChunk::Drag(CHandleRecord* handle, int32_t, int32_t y, COperationRecorder* recorder) {
    CBeamChunkData* data = GetBeamData();
    if (!handle || !data)
        return;
    if (handle->subKind == 0)
        data->SetStartPositionWithUndo(recorder, y);
    else if (handle->subKind == 1)
        data->SetEndPositionWithUndo(recorder, y);
}

void CBeamChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    CBeamChunkData* data = GetBeamData();
    if (!pool || !rect || !data)
        return;
    auto add = [&](int32_t x, int32_t y, int32_t subKind) {
        const int32_t index = pool->Take();
        CHandleRecord& handle = pool->Get(index);
        handle.Attach(x, y, kBeamHandleKind, this, subKind);
        handle.row = rect->row;
        handle.flags = (handle.flags | CHandleRecord::kFlagBeam) & ~CHandleRecord::kFlagRawX;
        editorHandles.push_back(index);
    };
    // In a beam over several measures the start handle belongs to the first segment and the end
    // handle to the last, with none between; a single segment gets both.
    if (StartsHere())
        add(rect->left, data->GetStartHeight(), 0);
    if (EndsHere())
        add(rect->right, data->GetEndHeight(), 1);
}

void CBeamChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t, std::vector<int32_t>& list) {
    if (!pool)
        return;
    const int32_t index = pool->Take();
    // The segment's x values are relative to its measure, so the measure's x is added. The band is
    // a fixed one and does not follow the slope of the line.
    pool->Get(index).Set(this, measureX + startX, kHitLow, measureX + endX, kHitHigh, measureX + startX);
    list.push_back(index);
}

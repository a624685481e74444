/*
 * Keeps one column of a part's music: a list of measure slots, one per staff, that the system
 * owns, next to plain pointers to barlines, a time signature and the manager, which it does not
 * own. A slot may be empty, so the code tests for null nearly everywhere. The list is filled
 * either by the Init methods or by loading, where ReadBody notes ids and sizes the list and
 * ResolveLink later puts the loaded objects in place. Neighbouring systems are found through the
 * shared barlines first and through the manager's index otherwise. Edits that can be undone go
 * through a recorder, while the plain setters change the fields directly.
 */
#include "score/System.h"

#include "notation/BarlineChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "score/Measure.h"
#include "score/MidiSyncObject.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cmath>

CSystem::CSystem(int32_t id, int staffCount, CSystemManager* manager, int index)
    : CScoreObject(kTagSystem, id), index_(index), manager_(manager) {
    // The slots start out null; a negative staff count gives an empty list.
    measures_.resize(static_cast<size_t>(std::max(0, staffCount)));
}

// The measures go with the system; barlines and the time signature belong to the system manager.
CSystem::~CSystem() = default;

CPart* CSystem::GetPart() const {
    return manager_ ? manager_->GetPart() : nullptr;
}

// Null as long as the system has no manager or the part no score, so callers have to test the
// result.
CScore* CSystem::GetScore() const {
    CPart* part = GetPart();
    return part ? part->GetScore() : nullptr;
}

// Null means either an index out of range or an empty slot; callers cannot tell the two apart from
// the result.
CMeasure* CSystem::GetMeasure(int k) const {
    return k >= 0 && k < GetMeasureCount() ? measures_[static_cast<size_t>(k)].get() : nullptr;
}

CStaff* CSystem::GetStaffOfMeasure(int k) const {
    CMeasure* m = GetMeasure(k);
    return m ? m->GetStaff() : nullptr;
}

// Compares addresses, so a null argument matches the first empty slot, and gives -1 if there is
// none.
int CSystem::IndexOfMeasure(const CMeasure* measure) const {
    for (size_t k = 0; k < measures_.size(); ++k)
        if (measures_[k].get() == measure)
            return static_cast<int>(k);
    return -1;
}

CMeasure* CSystem::FindMeasureById(int32_t id, int* index) const {
    for (size_t k = 0; k < measures_.size(); ++k) {
        if (measures_[k] && measures_[k]->GetId() == id) {
            if (index)
                *index = static_cast<int>(k);
            return measures_[k].get();
        }
    }
    // When nothing matches, index becomes the slot count, one past the last slot, and not -1 as in
    // IndexOfMeasure.
    if (index)
        *index = GetMeasureCount();
    return nullptr;
}

// Takes ownership. A slot past the end grows the list, with empty slots in between, and a measure
// already in the slot is destroyed by the assignment. A null measure empties the slot.
void CSystem::AttachMeasure(int k, std::unique_ptr<CMeasure> measure) {
    if (k < 0)
        return;
    if (k >= GetMeasureCount())
        measures_.resize(static_cast<size_t>(k) + 1);
    if (measure)
        measure->SetSystem(this);
    measures_[static_cast<size_t>(k)] = std::move(measure);
}

// The test for the same pointer is essential: wrapping a measure that the slot already owns in a
// second unique_ptr would delete it during the assignment and leave the slot dangling.
void CSystem::SetMeasureSlot(int k, CMeasure* measure) {
    // The measure was made by this system's caller for this slot; it is owned from here on.
    if (k < 0 || GetMeasure(k) == measure)
        return;
    AttachMeasure(k, std::unique_ptr<CMeasure>(measure));
}

std::unique_ptr<CMeasure> CSystem::DetachMeasure(int k) {
    if (k < 0 || k >= GetMeasureCount())
        return nullptr;
    // Ownership passes to the caller and the slot stays behind as null, so the slots after it keep
    // their index. The measure's own pointer to this system is not changed here.
    return std::move(measures_[static_cast<size_t>(k)]);
}

void CSystem::InsertMeasureSlot(int k) {
    // An index out of range is pulled to the nearest end: with 3 slots, 9 appends at position 3
    // and -2 inserts at 0. Measures from k on move up by one.
    k = std::clamp(k, 0, GetMeasureCount());
    measures_.insert(measures_.begin() + k, nullptr);
}

// Reorders the slots to follow the given staves, matching by staff id and not by address. Measures
// of staves 7, 5 and 9 against the staves 5, 7 end up in the order 5, 7, and the one of staff 9 is
// returned. A staff without a measure gets an empty slot.
std::vector<std::unique_ptr<CMeasure>> CSystem::MatchMeasuresToStaves(const std::vector<CStaff*>& staves) {
    std::vector<std::unique_ptr<CMeasure>> rebuilt(staves.size());
    for (auto& m : measures_) {
        if (!m)
            continue;
        for (size_t j = 0; j < staves.size(); ++j) {
            if (!rebuilt[j] && staves[j] && m->GetStaff() && m->GetStaff()->GetId() == staves[j]->GetId()) {
                rebuilt[j] = std::move(m);
                break;
            }
        }
    }
    std::vector<std::unique_ptr<CMeasure>> dropped;
    // What has not been moved out by now found no free slot, because its staff is missing from the
    // list or already served. The caller becomes the owner and decides what happens to it.
    for (auto& m : measures_)
        if (m)
            dropped.push_back(std::move(m));
    measures_ = std::move(rebuilt);
    return dropped;
}

void CSystem::InitMeasures(CSystemManager* manager, const std::vector<CStaff*>& staves, int index,
                           int32_t width) {
    manager_ = manager;
    index_ = index;
    layoutWidth_ = width_ = width;
    // Destroys the measures held so far, so staves that still point to them must have let go
    // before.
    measures_.clear();
    for (CStaff* staff : staves) {
        auto measure = std::make_unique<CMeasure>(manager ? manager->NextId() : 0);
        measure->SetSystemAndShown(this, true);
        // The staff receives a plain pointer while ownership goes into the list below; moving the
        // unique_ptr does not change the measure's address. A null staff still gets a measure,
        // which keeps the slots in step with the staves.
        if (staff)
            staff->InsertMeasure(index, measure.get());
        measures_.push_back(std::move(measure));
    }
}

// Differs from InitMeasures in that the caller supplies the measure's id, the index is fixed at 0
// and just the first staff is served, however many are passed.
void CSystem::InitSingleMeasure(CSystemManager* manager, const std::vector<CStaff*>& staves,
                                int32_t measureId, int32_t width) {
    manager_ = manager;
    index_ = 0;
    layoutWidth_ = width_ = width;
    measures_.clear();
    auto measure = std::make_unique<CMeasure>(measureId);
    measure->SetSystemAndShown(this, true);
    if (!staves.empty() && staves.front())
        staves.front()->InsertMeasure(0, measure.get());
    measures_.push_back(std::move(measure));
}

// For a measure that is not in this system the loop starts at -2 and never runs, so the result is
// null.
CMeasure* CSystem::GetMeasureAbove(const CMeasure* measure, bool filtered) const {
    for (int k = IndexOfMeasure(measure) - 1; k >= 0; --k) {
        CMeasure* m = GetMeasure(k);
        if (m && (!filtered || m->IsLaidOut()))
            return m;
    }
    return nullptr;
}

CMeasure* CSystem::GetMeasureBelow(const CMeasure* measure, bool filtered) const {
    const int from = IndexOfMeasure(measure);
    // Needed here, unlike in GetMeasureAbove: with -1 the search would start at slot 0 and return
    // a measure for one that is not in the system.
    if (from < 0)
        return nullptr;
    for (int k = from + 1; k < GetMeasureCount(); ++k) {
        CMeasure* m = GetMeasure(k);
        if (m && (!filtered || m->IsLaidOut()))
            return m;
    }
    return nullptr;
}

CSystem* CSystem::GetNext() const {
    // An end barline decides alone, even when it has no system after it; the manager's index is
    // asked just where there is no barline.
    if (endBarline_)
        return endBarline_->GetSystemAfter();
    return manager_ ? manager_->GetSystem(index_ + 1) : nullptr;
}

CSystem* CSystem::GetPrevious() const {
    if (startBarline_)
        return startBarline_->GetSystemBefore();
    return manager_ && index_ > 0 ? manager_->GetSystem(index_ - 1) : nullptr;
}

bool CSystem::IsJoinedToPrevious() const {
    return startBarline_ && startBarline_->GetBreakMode() == CBarlineChunk::kBreakNever;
}

bool CSystem::StartsNewPage() const {
    return startBarline_ && startBarline_->GetBreakMode() == CBarlineChunk::kBreakPage;
}

int32_t CSystem::GetJoinedWidth() const {
    // Iterative, so that a long joined line cannot exhaust the stack.
    int64_t sum = 0;
    const CSystem* s = this;
    // The guard ends the walk should the barlines ever lead round in a circle.
    for (int guard = 0; s && guard < 1000000; ++guard) {
        sum += s->GetLaidOutLayoutWidth();
        CSystem* next = s->GetNext();
        // The width of the system that ends the line is already in the sum. Widths 300 and 200
        // joined by a barline that forbids a break, followed by one that allows it, give 500.
        if (!s->endBarline_ || s->endBarline_->GetBreakMode() != CBarlineChunk::kBreakNever || !next)
            break;
        s = next;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

void CSystem::StoreBarline(bool start, CBarlineChunk* barline) {
    (start ? startBarline_ : endBarline_) = barline;
}

// Unlike StoreBarline, this also tells the barline being replaced. The slot is emptied before that
// call, so a call back into this system no longer finds the old barline there.
void CSystem::SetBarline(bool start, CBarlineChunk* barline) {
    CBarlineChunk*& slot = start ? startBarline_ : endBarline_;
    if (slot && slot != barline) {
        CBarlineChunk* old = slot;
        slot = nullptr;
        old->DetachFromSystem(this);
    }
    slot = barline;
}

void CSystem::SetWidth(int32_t width) {
    layoutWidth_ = width_ = std::max(width, 1);
}

void CSystem::ScaleWidth(double factor) {
    // Scales from the laid-out width and leaves that untouched, so repeated calls do not add up:
    // with a laid-out width of 800, a factor of 1.25 gives 1000 and a following 0.5 gives 400, not
    // 500, as far as kMaxLayoutWidth allows.
    const double width = GetLaidOutLayoutWidth() * factor;
    // The limits are applied before the cast, since converting a double that does not fit an
    // int32_t is undefined; NaN and infinity become 0.
    width_ = std::isfinite(width) ? static_cast<int32_t>(std::clamp(width, 0.0, double(kMaxLayoutWidth))) : 0;
}

int32_t CSystem::GetLaidOutLayoutWidth() const {
    // ReadBody takes the width as the file has it, so the range is enforced here, on reading.
    return std::clamp(layoutWidth_, 0, kMaxLayoutWidth);
}

// Adds to what the caller already collected: entries are set to true and never back to false, so
// one vector can be passed through several systems.
void CSystem::CollectVisibleStaves(std::vector<bool>& staves) const {
    if (staves.size() < measures_.size())
        staves.resize(measures_.size(), false);
    for (size_t k = 0; k < measures_.size(); ++k)
        if (measures_[k] && measures_[k]->IsShown())
            staves[k] = true;
}

void CSystem::CopyParamsTo(CSystem* other, COperationRecorder& recorder, bool keepParam4) const {
    if (!other || other == this)
        return;
    const int common = std::min(GetMeasureCount(), other->GetMeasureCount());
    for (int k = 0; k < common; ++k) {
        const CMeasure* from = GetMeasure(k);
        CMeasure* to = other->GetMeasure(k);
        if (!from || !to)
            continue;
        for (int n = 0; n < CMeasure::kParamCount; ++n)
            if (to->GetParam(n) != from->GetParam(n))
                recorder.Execute(std::make_unique<COpMeasureParam>(to, n, from->GetParam(n)));
    }
    // Covers parameters 0 to 4. The playback flag has a number of its own and is not copied.
    for (int n = 0; n <= 4; ++n) {
        if (n == 4 && keepParam4)
            continue;
        if (other->GetFavSysParam(n) != GetFavSysParam(n))
            other->SetFavSysParam(recorder, n, GetFavSysParam(n));
    }
}

void CSystem::Resize(COperationRecorder& recorder, int32_t width) {
    recorder.Execute(std::make_unique<COpSystemResize>(this, width));
}

int32_t CSystem::GetFavSysParam(int n) const {
    switch (n) {
    case 0:
        return param0_;
    case 1:
        return param1_;
    case 2:
        return param2_;
    case 3:
        return param3_;
    case 4:
        return param4_;
    case kPlaybackFlagParam:
        return playbackFlag_ ? 1 : 0;
    default:
        return 0;
    }
}

// Writes the field directly, without undo; SetFavSysParam is the recorded way. An unknown number
// is ignored here and reads as 0 in GetFavSysParam.
void CSystem::SetFavSysField(int n, int32_t value) {
    switch (n) {
    case 0:
        param0_ = value;
        break;
    case 1:
        param1_ = value;
        break;
    case 2:
        param2_ = value;
        break;
    case 3:
        param3_ = value;
        break;
    case 4:
        param4_ = value;
        break;
    case kPlaybackFlagParam:
        playbackFlag_ = value != 0;
        // The flag must be stored first, because RefreshMidiFlag reads it back through
        // GetMidiFlag.
        RefreshMidiFlag();
        break;
    default:
        break;
    }
}

void CSystem::SetFavSysParam(COperationRecorder& recorder, int n, int32_t value) {
    recorder.Execute(std::make_unique<COpSystemFavSysParam>(this, n, value));
}

bool CSystem::GetMidiFlag() const {
    CScore* score = GetScore();
    IPropertiesOwner* prefs = score ? score->GetDocumentPreferences() : nullptr;
    // The document's preference overrides the system's own flag. Without a score or preferences
    // the own flag counts.
    if (prefs && prefs->GetPrefInt(DocPref::kLockToTimeSignature) == 1)
        return false;
    return playbackFlag_;
}

void CSystem::RefreshMidiFlag() {
    if (CMidiSyncObject* column = GetMidiSystem())
        column->SetLengthFromTimeSignature(GetMidiFlag());
}

void CSystem::SetTimeSignatureChunk(CTimeSignatureChunk* signature) {
    // The old signature is told just when another one takes its place. With null the pointer is
    // dropped and RemoveSystem is not called.
    if (timeSignature_ && signature && timeSignature_ != signature) {
        CTimeSignatureChunk* old = timeSignature_;
        timeSignature_ = nullptr;
        old->RemoveSystem(this);
    }
    timeSignature_ = signature;
}

// Separates the system where the signature starts from those that merely refer to it. IsEmpty and
// WriteZAZ rely on the difference.
bool CSystem::HasOwnTimeSignature() const {
    return timeSignature_ && timeSignature_->StartsAt(this);
}

void CSystem::SetMultiRestCount(int32_t count) {
    multiRestCount_ = count;
    if (manager_)
        manager_->NumberMeasures();
    // The MIDI model follows through the score change that the operation reported: a changed structure
    // converts the part again when the document flushes its changes.
}

void CSystem::SetMultiRest(COperationRecorder& recorder, int32_t count) {
    recorder.Begin(kCaptionInsertMultiRest);
    // A count of 0 removes the multi-rest, so the measures keep their events. Otherwise they are
    // cleared within the same Begin and End as the new count, and both are undone together.
    if (count != 0)
        for (auto& m : measures_)
            if (m)
                m->DeleteVerticalEventsWithUndo(recorder);
    recorder.Execute(std::make_unique<COpSystemSetMultiRest>(this, count));
    recorder.End();
}

bool CSystem::IsEmpty() const {
    if (HasOwnTimeSignature())
        return false;
    // Empty slots count as empty measures, and a system without any slots is empty too.
    return std::all_of(measures_.begin(), measures_.end(), [](const auto& m) { return !m || m->IsEmpty(); });
}

bool CSystem::AllMeasuresHidden() const {
    return std::all_of(measures_.begin(), measures_.end(), [](const auto& m) { return !m || !m->IsShown(); });
}

bool CSystem::HasSelectedMeasure() const {
    return std::any_of(measures_.begin(), measures_.end(),
                       [](const auto& m) { return m && m->IsMeasureSelected(); });
}

CMeasure* CSystem::GetFirstVisibleMeasure() const {
    for (const auto& m : measures_)
        if (m && m->IsShown())
            return m.get();
    return nullptr;
}

CMeasure* CSystem::GetLastVisibleMeasure() const {
    for (auto it = measures_.rbegin(); it != measures_.rend(); ++it)
        if (*it && (*it)->IsShown())
            return it->get();
    return nullptr;
}

void CSystem::DeselectMeasures() {
    for (auto& m : measures_)
        if (m)
            m->DeselectMeasure();
}

// Reads the fields in the order and sizes in which WriteZAZ writes them, so the two must change
// together. Links are kept as ids: row 0 the measures, row 1 the part, row 2 the start and end
// barline, row 3 the time signature.
void CSystem::ReadBody(CZazReader& reader) {
    auto& rows = PendingLinks();
    rows.assign(4, {});
    rows[1] = {reader.ReadI32()};
    rows[2] = {reader.ReadI32(), reader.ReadI32()};
    rows[3] = {reader.ReadI32()};
    multiRestCount_ = reader.ReadI32();
    // The editor sets at most this many bars of rest; a larger or negative count is damage.
    constexpr int32_t kMostMultiRestBars = 32767;
    if (multiRestCount_ < 0 || multiRestCount_ > kMostMultiRestBars) {
        multiRestCount_ = 0;
        reader.RejectRecord();
    }
    ReadLinkRow(reader, 0);
    measures_.clear();
    // Makes one empty slot per id, zeros included, so that ResolveLink can use the position in the
    // row as the slot index.
    measures_.resize(rows[0].size());
    layoutWidth_ = reader.ReadI32();
    param0_ = reader.ReadI16();
    param1_ = reader.ReadI32();
    param2_ = reader.ReadI32();
    param3_ = reader.ReadI32();
    param4_ = reader.ReadI32();
    playbackFlag_ = reader.ReadByte() != 0;
    // Margins and indents are distances on the page: none is wider than a line can be.
    for (int32_t* param : {&param1_, &param2_, &param3_, &param4_}) {
        if (*param < -kMaxLayoutWidth || *param > kMaxLayoutWidth) {
            *param = 0;
            reader.RejectRecord();
        }
    }
}

void CSystem::ResolveLink(CScoreObject* object) {
    const CLinkRowsView rows = LinkRows();
    // Rows exist once ReadBody has run; without them the fixed indexes below would read past the
    // end.
    if (rows.size() < 4)
        return;
    const int32_t id = object->GetId();
    switch (object->GetTag()) {
    case kTagBarline:
        if (rows[2][0] == id)
            startBarline_ = static_cast<CBarlineChunk*>(object);
        if (rows[2][1] == id)
            endBarline_ = static_cast<CBarlineChunk*>(object);
        break;
    case kTagMeasure:
        for (size_t k = 0; k < rows[0].size(); ++k) {
            if (rows[0][k] == id) {
                // Takes ownership of the loaded measure. A filled slot is left alone, so a second
                // object with the same id cannot destroy the first.
                if (k < measures_.size() && !measures_[k])
                    measures_[k].reset(static_cast<CMeasure*>(object));
                break;
            }
        }
        break;
    case kTagPart:
        if (rows[1][0] == id)
            manager_ = static_cast<CPart*>(object)->GetSystemManager();
        break;
    case kTagTimeSignature:
        // The pointer is not set here; the signature is handed this system and makes the
        // connection.
        if (rows[3][0] == id)
            static_cast<CTimeSignatureChunk*>(object)->AddLoadedSystem(this);
        break;
    default:
        break;
    }
}

void CSystem::AddToList(CScoreObjectList& list) {
    // Measures are owned here, so they are listed here (after their own content).
    for (const auto& m : measures_) {
        if (!m)
            continue;
        m->AddToList(list);
        list.push_back(m.get());
    }
    list.push_back(this);
}

void CSystem::SetSavedSelection(bool value) {
    CScoreObject::SetSavedSelection(value);
    for (auto& m : measures_)
        if (m)
            m->SetSavedSelection(value);
    if (timeSignature_)
        timeSignature_->SetSavedSelection(value);
}

bool CSystem::SaveSelection() {
    bool any = false;
    // SaveSelection has to run on each measure because it also stores their state, so the loop
    // must not stop at the first true.
    for (auto& m : measures_)
        if (m && m->SaveSelection())
            any = true;
    if (timeSignature_ && timeSignature_->SaveSelection())
        any = true;
    // Calls the base version on purpose: this class's own override would spread the combined
    // result over all measures and wipe out what they have just saved.
    CScoreObject::SetSavedSelection(any);
    return any;
}

void CSystem::WriteZAZ(CZazWriter& writer, bool selectionOnly) const {
    CPart* part = GetPart();
    writer.BeginRecord(kTagSystem, static_cast<uint32_t>(GetId()));
    writer.WriteInt(static_cast<uint32_t>(part ? part->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(startBarline_ ? startBarline_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(endBarline_ ? endBarline_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(timeSignature_ ? timeSignature_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(multiRestCount_), 4);
    std::vector<uint32_t> ids;
    ids.reserve(measures_.size());
    // An empty slot is written as id 0 to keep the later ids at their staff's position.
    for (const auto& m : measures_)
        ids.push_back(static_cast<uint32_t>(m ? m->GetId() : 0));
    writer.WriteIdList(ids);
    writer.WriteInt(static_cast<uint32_t>(layoutWidth_), 4);
    writer.WriteInt(static_cast<uint32_t>(param0_), 2);
    writer.WriteInt(static_cast<uint32_t>(param1_), 4);
    writer.WriteInt(static_cast<uint32_t>(param2_), 4);
    writer.WriteInt(static_cast<uint32_t>(param3_), 4);
    writer.WriteInt(static_cast<uint32_t>(param4_), 4);
    writer.WriteInt(playbackFlag_ ? 1 : 0, 1);
    writer.EndRecord();
    for (const auto& m : measures_)
        if (m)
            m->WriteZAZ(writer, selectionOnly);
    // Written by the system where the signature starts, so those that share it store just its id.
    // For a selection the saved state decides, which means SaveSelection must have run before.
    if (HasOwnTimeSignature() && (!selectionOnly || timeSignature_->GetSavedSelection()))
        timeSignature_->WriteZaz(writer, selectionOnly);
}

// Gives the measures up without destroying them; clearing the list alone would delete them. Their
// own AbandonLoad has to come first, while the pointer is still held.
void CSystem::AbandonLoad() {
    for (auto& m : measures_) {
        if (m)
            m->AbandonLoad();
        (void)m.release();
    }
    measures_.clear();
}

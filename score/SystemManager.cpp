/*
 * Holds the score of one part as a grid: measure k of system i is also measure i of staff k, and
 * both lists must stay in step. The systems own their measures, while barlines and signatures are
 * shared between neighbours, so the manager owns those in lists of their own. Structural edits
 * follow one path: link or unlink barlines and signatures, renumber, drop shared objects that
 * nothing uses, then number the measures again. Loading fills the slots first and takes over the
 * shared objects once the whole tree has passed its checks. The commands that take a recorder
 * change the structure through operations and afterwards look up what these made.
 */
#include "score/SystemManager.h"

#include "notation/BarlineChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TimeSignatureChunk.h"
#include "score/Measure.h"
#include "score/OwnEventTimes.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>

CSystemManager::CSystemManager(CIdCounter* idCounter) : idCounter_(idCounter) {}

CSystemManager::~CSystemManager() {
    // Measures leave their key signature's list as they go, so the signatures outlive the systems; the
    // signatures themselves touch no measure or system. Measures point at barlines: the systems go first.
    // Spans leave their segments while every staff and measure stands; nothing is timed again on the way
    // out (a segment leaving its measure would time the whole system again).
    const CNoEventTimes untimed;
    for (const auto& staff : staves_)
        if (staff)
            staff->DestroySpans();
    staves_.clear();
    systems_.clear();
    timeSignatures_.clear();
    keySignatures_.clear();
    barlines_.clear();
}

// Managers given the same counter draw from one sequence, so their ids cannot collide. Without a
// counter the manager counts on its own, and its ids are unique just within itself.
int32_t CSystemManager::NextId() {
    return TakeNextId(idCounter_ ? *idCounter_ : ownCounter_);
}

// ---------------------------------------------------------------------------------------------------------
// Construction and loading

void CSystemManager::InitSized(CPart* part, int staffCount, int systemCount) {
    // Clearing before resizing matters: a resize alone would keep the old objects in the surviving
    // slots. The new slots are null until SetStaffAt and SetSystemAt fill them, and negative
    // counts give empty lists.
    part_ = part;
    staves_.clear();
    systems_.clear();
    staves_.resize(static_cast<size_t>(std::max(0, staffCount)));
    systems_.resize(static_cast<size_t>(std::max(0, systemCount)));
}

// Takes ownership of the staff. An index past the end grows the list with empty slots: index 5
// into a list of 2 gives 6 slots, with 2 to 4 left null.
void CSystemManager::SetStaffAt(int index, CStaff* staff) {
    if (index < 0)
        return;
    if (index >= GetStaffCount())
        staves_.resize(static_cast<size_t>(index) + 1);
    // Resetting a unique_ptr to the pointer it already holds would delete the object and keep the
    // dangling address, so setting the same staff again has to do nothing.
    if (staves_[static_cast<size_t>(index)].get() != staff)
        staves_[static_cast<size_t>(index)].reset(staff);
}

void CSystemManager::SetSystemAt(int index, CSystem* system) {
    if (index < 0)
        return;
    if (index >= GetSystemCount())
        systems_.resize(static_cast<size_t>(index) + 1);
    if (systems_[static_cast<size_t>(index)].get() != system)
        systems_[static_cast<size_t>(index)].reset(system);
    // The system carries its own index, which IndexOfSystem tries first; a null system just
    // empties the slot.
    if (system)
        system->SetIndex(index);
}

// The staff has to exist before the system goes in, because InsertSystemAt makes the measures from
// the staff list of that moment. Clefs are relinked last, when the measures are in place.
void CSystemManager::InitDefault(CPart* part) {
    part_ = part;
    CreateStaff(0, CStaff::kRegular, 0);
    InsertSystemAt(0, kDefaultSystemWidth, kDefaultBarlineStyle);
    NumberMeasures();
    for (const auto& staff : staves_)
        if (staff)
            staff->RelinkClefs();
}

// Builds the same one-staff, one-system shape as InitDefault, but under the caller's ids. An id of
// 0 is replaced by the next free one.
void CSystemManager::InitWithIds(CPart* part, int32_t staffId, int32_t systemId, int32_t startBarlineId,
                                 int32_t endBarlineId, int32_t measureId) {
    part_ = part;
    CreateStaff(staffId, CStaff::kRegular, 0);
    AppendSystem(systemId, startBarlineId, endBarlineId, measureId);
    NumberMeasures();
}

namespace {

// Every staff, system, measure and chunk a claim takes is marked, so that one taken twice shows at once.
class CClaimMarks {
public:
    // False when the object was taken already.
    bool Claim(CScoreObject* object) {
        if (object->HasMark(token_))
            return false;
        object->SetMark(token_);
        return true;
    }
    bool Claimed(const CScoreObject* object) const { return object->HasMark(token_); }

private:
    // Marks are not taken off again after a claim. A new token for each instance keeps those of an
    // earlier claim from counting in this one.
    const uint32_t token_ = CScoreObject::NewMarkToken();
};

} // namespace

// Works in two phases. Everything up to the adoption of the barlines checks the tree and can
// return false with the three shared lists still untouched; after that nothing can fail. Objects
// claimed along the way keep their marks either way.
bool CSystemManager::ClaimLoadedTree() {
    const int staffCount = GetStaffCount();
    const int systemCount = GetSystemCount();
    CClaimMarks claimed;
    for (const auto& staff : staves_) {
        if (!staff || staff->GetManager() != this || staff->GetMeasureCount() != systemCount ||
            !claimed.Claim(staff.get()))
            return false;
    }
    // One signature can be reached from many systems or measures, yet it must end up in exactly
    // one unique_ptr, or it would be deleted twice. The sets collapse the repeats. They sort by
    // address, so the order in which signatures are adopted carries no meaning.
    std::set<CTimeSignatureChunk*> times;
    std::set<CKeySignatureChunk*> keys;
    for (int i = 0; i < systemCount; ++i) {
        CSystem* system = systems_[static_cast<size_t>(i)].get();
        if (!system || system->GetManager() != this || system->GetMeasureCount() != staffCount)
            return false;
        if (!claimed.Claim(system))
            return false;
        for (int k = 0; k < staffCount; ++k) {
            CMeasure* m = system->GetMeasure(k);
            CStaff* staff = staves_[static_cast<size_t>(k)].get();
            // The grid is checked from both sides: the system's measure k must name this system
            // and staff k, and staff k must hold the very same object at position i.
            if (!m || m->GetSystem() != system || m->GetStaff() != staff || staff->GetMeasure(i) != m)
                return false;
            if (!claimed.Claim(m))
                return false;
            // A chunk the measure lists but the file does not hold (or holds as another kind) is lost.
            if (!m->HasAllListedChunks())
                return false;
            // A chunk must point back to the measure that lists it, and the claim fails if a
            // second measure, or the same one twice, lists it.
            for (const auto& chunk : m->Chunks()) {
                if (chunk->GetMeasure() != m || !claimed.Claim(chunk.get()))
                    return false;
            }
            if (CKeySignatureChunk* key = m->GetKeySignature())
                keys.insert(key);
        }
        CBarlineChunk* start = system->GetStartBarline();
        CBarlineChunk* end = system->GetEndBarline();
        if (!start || !end || start == end || start->GetSystemAfter() != system ||
            end->GetSystemBefore() != system)
            return false;
        // Neighbours must share one barline object, not two equal ones. The first start barline
        // has no system before it and the last end barline none after it. For the barlines in
        // between, the side after is checked in the next round, when the barline is met as a
        // start.
        if (i == 0 ? start->GetSystemBefore() != nullptr : start != systems_[size_t(i) - 1]->GetEndBarline())
            return false;
        if (i == systemCount - 1 && end->GetSystemAfter() != nullptr)
            return false;
        if (CTimeSignatureChunk* time = system->GetTimeSignature())
            times.insert(time);
    }
    // A shared object must belong to this part alone. The claim marks answer at once where searching the
    // system list would make a time signature over every system quadratic.
    for (CTimeSignatureChunk* time : times)
        for (CSystem* s : time->Systems())
            if (!s || s->GetManager() != this || !claimed.Claimed(s))
                return false;
    for (CKeySignatureChunk* key : keys)
        for (CMeasure* m : key->Measures())
            if (!m || !m->GetSystem() || m->GetSystem()->GetManager() != this)
                return false;

    // Each system hands over its end barline and the first one its start as well, so every shared
    // barline is adopted once: 3 systems give 4 barlines. Taking both sides of every system would
    // adopt the inner ones twice.
    for (int i = 0; i < systemCount; ++i) {
        CSystem* system = systems_[static_cast<size_t>(i)].get();
        if (i == 0)
            barlines_.emplace_back(system->GetStartBarline());
        barlines_.emplace_back(system->GetEndBarline());
        system->GetEndBarline()->SetPart(part_);
    }
    // The loop set the part on end barlines; the very first start barline is no system's end and
    // still needs it.
    if (systemCount > 0)
        systems_.front()->GetStartBarline()->SetPart(part_);
    for (CTimeSignatureChunk* time : times)
        timeSignatures_.emplace_back(time);
    for (CKeySignatureChunk* key : keys)
        keySignatures_.emplace_back(key);
    NumberStaves();
    NumberSystems();
    return true;
}

// Gives up ownership without deleting anything. Each pointer is released before its list is
// cleared, because clearing a list of live unique_ptrs would destroy the objects. Each system is
// told first, while the manager still holds it.
void CSystemManager::AbandonLoad() {
    for (auto& s : systems_) {
        if (s)
            s->AbandonLoad();
        (void)s.release();
    }
    for (auto& s : staves_)
        (void)s.release();
    for (auto& b : barlines_)
        (void)b.release();
    for (auto& t : timeSignatures_)
        (void)t.release();
    for (auto& k : keySignatures_)
        (void)k.release();
    systems_.clear();
    staves_.clear();
    barlines_.clear();
    timeSignatures_.clear();
    keySignatures_.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Lookups

CSystem* CSystemManager::GetSystem(int i) const {
    // An index out of range gives null instead of failing. The editing methods rely on this when
    // they ask for the neighbours at index - 1 and index + 1 at either end of the list.
    return i >= 0 && i < GetSystemCount() ? systems_[static_cast<size_t>(i)].get() : nullptr;
}

CStaff* CSystemManager::GetStaff(int i) const {
    return i >= 0 && i < GetStaffCount() ? staves_[static_cast<size_t>(i)].get() : nullptr;
}

int CSystemManager::IndexOfSystem(const CSystem* system) const {
    // The stored index is right whenever the vector was renumbered; check it before searching.
    if (system) {
        const int i = system->GetIndex();
        if (GetSystem(i) == system)
            return i;
    }
    for (size_t i = 0; i < systems_.size(); ++i)
        if (systems_[i].get() == system)
            return static_cast<int>(i);
    return kNotFound;
}

// The stored index is taken as a guess and believed when that slot really holds this staff. A
// stale one costs a linear search but cannot give a wrong answer.
int CSystemManager::IndexOfStaff(const CStaff* staff) const {
    if (staff) {
        const int i = staff->GetStoredIndex();
        if (GetStaff(i) == staff)
            return i;
    }
    for (size_t i = 0; i < staves_.size(); ++i)
        if (staves_[i].get() == staff)
            return static_cast<int>(i);
    return kNotFound;
}

CSystem* CSystemManager::FindSystemWithRecord(int32_t recordId) const {
    for (const auto& system : systems_)
        if (system && system->ClaimsRecord(recordId))
            return system.get();
    return nullptr;
}

// Starts at the last hit and wraps round, so looking up systems in score order finds each within a
// step or two. The hint decides where the search begins and not what it finds, which is why
// relaxed access is enough. On a miss the index is set to the system count, one past the end, and
// not to kNotFound.
CSystem* CSystemManager::FindSystemById(int32_t id, int* index) const {
    const size_t count = systems_.size();
    // Systems may have been removed since the hint was stored, so it is cut to the present count.
    // A hint equal to the count makes the search run plainly from 0.
    const size_t start = std::min(systemSearchHint_.load(std::memory_order_relaxed), count);
    // From the hint to the end, then from the start up to it.
    for (size_t k = 0; k < count; ++k) {
        // With 5 systems and a hint of 3, k = 0 and 1 visit 3 and 4, then k = 2 to 4 visit 0 to 2.
        // Each slot is visited once.
        const size_t i = k < count - start ? start + k : k - (count - start);
        if (systems_[i] && systems_[i]->GetId() == id) {
            systemSearchHint_.store(i, std::memory_order_relaxed);
            if (index)
                *index = static_cast<int>(i);
            return systems_[i].get();
        }
    }
    if (index)
        *index = GetSystemCount();
    return nullptr;
}

CStaff* CSystemManager::FindStaffById(int32_t id, int* index) const {
    for (size_t i = 0; i < staves_.size(); ++i) {
        if (staves_[i] && staves_[i]->GetId() == id) {
            if (index)
                *index = static_cast<int>(i);
            return staves_[i].get();
        }
    }
    // As with systems, a miss reports one past the end, so a caller must test the returned pointer
    // before using the index.
    if (index)
        *index = GetStaffCount();
    return nullptr;
}

// Empty slots are copied as null, so a position in the result is still the staff index.
std::vector<CStaff*> CSystemManager::Staves() const {
    std::vector<CStaff*> out;
    out.reserve(staves_.size());
    for (const auto& s : staves_)
        out.push_back(s.get());
    return out;
}

int CSystemManager::GetRegularStaffCount() const {
    return static_cast<int>(
        std::count_if(staves_.begin(), staves_.end(), [](const auto& s) { return s && !s->IsOssia(); }));
}

CStaff* CSystemManager::GetRegularStaff(int n, int* index) const {
    int seen = 0;
    for (size_t i = 0; i < staves_.size(); ++i) {
        // The counter moves on for regular staves alone, since the tests before it stop the
        // expression for the others. With regular, ossia, regular and n = 1, the staff at index 2
        // is found.
        if (staves_[i] && !staves_[i]->IsOssia() && seen++ == n) {
            if (index)
                *index = static_cast<int>(i);
            return staves_[i].get();
        }
    }
    if (index)
        *index = GetStaffCount();
    return nullptr;
}

// The reverse of GetRegularStaff: the result counts regular staves and is not a position in the
// staff list. An ossia staff gives kNotFound, even when it belongs to this manager.
int CSystemManager::GetRegularIndex(const CStaff* staff) const {
    int n = 0;
    for (const auto& s : staves_) {
        if (!s || s->IsOssia())
            continue;
        if (s.get() == staff)
            return n;
        ++n;
    }
    return kNotFound;
}

CMeasure* CSystemManager::GetFirstMeasure(bool laidOutOnly) const {
    CSystem* first = GetFirstSystem();
    if (!first)
        return nullptr;
    if (!laidOutOnly)
        return first->GetMeasure(0);
    // The search goes down the staves of the first system and no further, so the result is null
    // when none of those measures is laid out, whatever later systems hold.
    for (int k = 0; k < first->GetMeasureCount(); ++k)
        if (CMeasure* m = first->GetMeasure(k); m && m->IsLaidOut())
            return m;
    return nullptr;
}

int32_t CSystemManager::GetTotalWidth() const {
    // Summed in 64 bits and clamped at the end, so a very long score or odd stored widths give the
    // largest or smallest value instead of wrapping.
    int64_t sum = 0;
    for (const auto& s : systems_)
        if (s)
            sum += s->GetLayoutWidth();
    if (CSystem* first = GetFirstSystem())
        sum += first->GetFavSysParam(1) + first->GetFavSysParam(2);
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Searches through the systems and not through the list of owned barlines, so a barline that no
// system holds is not found. A shared one turns up as the end of the earlier system.
CBarlineChunk* CSystemManager::FindBarline(int32_t id) const {
    for (const auto& s : systems_) {
        if (!s)
            continue;
        if (s->GetStartBarline() && s->GetStartBarline()->GetId() == id)
            return s->GetStartBarline();
        if (s->GetEndBarline() && s->GetEndBarline()->GetId() == id)
            return s->GetEndBarline();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Shared objects

CBarlineChunk* CSystemManager::AdoptBarline(std::unique_ptr<CBarlineChunk> barline) {
    // The returned pointer stays good while the list grows, since the list moves the owners and
    // not the barline. The caller has to link it to a system before the next DropUnused, which
    // would otherwise delete it.
    barlines_.push_back(std::move(barline));
    return barlines_.back().get();
}

CTimeSignatureChunk* CSystemManager::AdoptTimeSignature(std::unique_ptr<CTimeSignatureChunk> signature) {
    timeSignatures_.push_back(std::move(signature));
    return timeSignatures_.back().get();
}

CKeySignatureChunk* CSystemManager::AdoptKeySignature(std::unique_ptr<CKeySignatureChunk> signature) {
    keySignatures_.push_back(std::move(signature));
    return keySignatures_.back().get();
}

// What counts as unused is read from the links alone: a barline with no system on either side, a
// signature with an empty list. So every unlinking must be finished before this runs, and raw
// pointers to shared objects that have lost their last user must not be used afterwards.
void CSystemManager::DropUnused() {
    std::erase_if(barlines_, [](const auto& b) { return !b->GetSystemBefore() && !b->GetSystemAfter(); });
    std::erase_if(timeSignatures_, [](const auto& t) { return t->Systems().empty(); });
    std::erase_if(keySignatures_, [](const auto& k) { return k->Measures().empty(); });
}

std::unique_ptr<CBarlineChunk> CSystemManager::MakeBarline(int32_t id, int type) {
    return std::make_unique<CBarlineChunk>(id != 0 ? id : NextId(), part_, type);
}

// ---------------------------------------------------------------------------------------------------------
// Creation and removal

void CSystemManager::NumberStaves() {
    // Has to follow each insertion or removal, or the stored indexes go stale and lookups fall
    // back to searching. The stamp rises on every call, even when no index changes.
    ++structureStamp_;
    for (size_t i = 0; i < staves_.size(); ++i)
        if (staves_[i])
            staves_[i]->SetIndex(static_cast<int>(i));
}

void CSystemManager::NumberSystems() {
    ++structureStamp_;
    for (size_t i = 0; i < systems_.size(); ++i)
        if (systems_[i])
            systems_[i]->SetIndex(static_cast<int>(i));
}

// Opens a slot for the staff in each system but makes no measures; InsertStaff has
// CreateMissingMeasures fill them through the recorder. The index is clamped, so a large one
// appends.
CStaff* CSystemManager::CreateStaff(int32_t id, int ossiaKind, int index) {
    index = std::clamp(index, 0, GetStaffCount());
    auto staff = std::make_unique<CStaff>(id != 0 ? id : NextId());
    staff->Init(this, index, GetSystemCount());
    staff->SetOssiaKind(ossiaKind);
    CStaff* raw = staff.get();
    staves_.insert(staves_.begin() + index, std::move(staff));
    NumberStaves();
    for (const auto& s : systems_)
        if (s)
            s->InsertMeasureSlot(index);
    // The MIDI model follows through the score change that the operation reported: a changed structure
    // converts the part again when the document flushes its changes.
    return raw;
}

// The staff is moved out of the list but kept alive until its measures are gone, because they
// release their links while it still stands. DropUnused comes last, as a key signature may have
// lost its last measure by then.
void CSystemManager::RemoveStaff(CStaff* staff) {
    const int index = IndexOfStaff(staff);
    if (index == kNotFound)
        return;
    std::unique_ptr<CStaff> owned = std::move(staves_[static_cast<size_t>(index)]);
    staves_.erase(staves_.begin() + index);
    NumberStaves();
    const std::vector<CStaff*> remaining = Staves();
    for (const auto& s : systems_) {
        if (!s)
            continue;
        std::vector<std::unique_ptr<CMeasure>> dropped = s->MatchMeasuresToStaves(remaining);
        for (auto& m : dropped)
            m->ReleaseLinks();
    }
    // The MIDI model follows through the score change that the operation reported: a changed structure
    // converts the part again when the document flushes its changes.
    owned.reset();
    DropUnused();
}

CSystem* CSystemManager::AppendSystem(int32_t systemId, int32_t startBarlineId, int32_t endBarlineId,
                                      int32_t measureId) {
    // The size before the append is the index the new system will have.
    const int index = GetSystemCount();
    auto system = std::make_unique<CSystem>(systemId != 0 ? systemId : NextId(), 0, this, index);
    CSystem* raw = system.get();
    std::vector<CStaff*> staves = Staves();
    raw->InitSingleMeasure(this, staves, measureId != 0 ? measureId : NextId(), kAppendedSystemWidth);
    // InitSingleMeasure received the one measure id there is, so the loop starts at staff 1 and
    // draws a new id for each further measure. The staff gets a plain pointer while the system
    // takes ownership; the staff must come first, because the move leaves the local pointer null.
    for (int k = 1; k < GetStaffCount(); ++k) {
        auto measure = std::make_unique<CMeasure>(NextId());
        measure->SetSystemAndShown(raw, true);
        staves[static_cast<size_t>(k)]->InsertMeasure(index, measure.get());
        raw->AttachMeasure(k, std::move(measure));
    }
    systems_.push_back(std::move(system));
    AdoptBarline(MakeBarline(startBarlineId, kDefaultBarlineStyle))
        ->SetSystem(raw, CBarlineChunk::kSideStart);
    AdoptBarline(MakeBarline(endBarlineId, kDefaultBarlineStyle))->SetSystem(raw, CBarlineChunk::kSideEnd);
    // The MIDI model follows through the score change that the operation reported: a changed structure
    // converts the part again when the document flushes its changes.
    NumberMeasures();
    return raw;
}

// Inserting N between A and B in b0 A b1 B b2 makes b0 A b1 N b3 B b2: N starts on the barline
// that closed A, and a new one closes N and opens B. At index 0 there is no barline to share, so
// both of N's are new and the old first one is dropped.
CSystem* CSystemManager::InsertSystemAt(int index, int32_t width, int barlineStyle) {
    index = std::clamp(index, 0, GetSystemCount());
    CSystem* previous = GetSystem(index - 1);
    CSystem* following = GetSystem(index);
    auto system = std::make_unique<CSystem>(NextId(), 0, this, index);
    CSystem* raw = system.get();
    raw->InitMeasures(this, Staves(), index, width);
    systems_.insert(systems_.begin() + index, std::move(system));
    NumberSystems();
    CBarlineChunk* start = previous ? previous->GetEndBarline() : nullptr;
    if (!start)
        start = AdoptBarline(MakeBarline(0, barlineStyle));
    start->SetSystem(raw, CBarlineChunk::kSideStart);
    CBarlineChunk* end = AdoptBarline(MakeBarline(0, barlineStyle));
    end->SetSystem(raw, CBarlineChunk::kSideEnd);
    if (following) {
        // At index 0 the old first start barline has no system left; it goes.
        CBarlineChunk* old = following->GetStartBarline();
        // Past index 0 the old barline is the one that now opens the new system, and its link must
        // stay. Only a barline that is left over and still points to the following system is cut
        // loose.
        if (old && old != start && old->GetSystemAfter() == following)
            old->SetSystemAfter(nullptr);
        following->StoreBarline(true, nullptr);
        end->SetSystem(following, CBarlineChunk::kSideStart);
    }
    // The new system joins the time signature in force before it. At index 0 there is nothing to
    // carry over.
    if (previous && previous->GetTimeSignature() && !raw->GetTimeSignature())
        previous->GetTimeSignature()->AddSystem(raw, true);
    DropUnused();
    NumberMeasures();
    return raw;
}

// In front of the first system of a non-empty list the new barline goes before the new system,
// whatever the caller asked. In an empty list the caller's choice stands.
bool CSystemManager::BarlineGoesBefore(int index, bool barlineBefore) const {
    return barlineBefore || (index <= 0 && GetSystemCount() > 0);
}

bool CSystemManager::RemovalTakesStartBarline(const CSystem* system, bool keepLeft) const {
    // Removing the first of several systems must take its start barline, as inserting it put one before.
    return keepLeft || (IndexOfSystem(system) == 0 && GetSystemCount() > 1);
}

// Differs from InsertSystemAt in leaving the measures empty and in letting the caller name the new
// barlines. The second barline id is used just when no neighbour has a barline to share, as in an
// empty list.
CSystem* CSystemManager::CreateSystem(int32_t id, int32_t barlineId, int index, bool barlineBefore,
                                      int barlineStyle, int32_t otherBarlineId) {
    index = std::clamp(index, 0, GetSystemCount());
    const bool before = BarlineGoesBefore(index, barlineBefore);
    CSystem* previous = GetSystem(index - 1);
    CSystem* following = GetSystem(index);
    auto system = std::make_unique<CSystem>(id != 0 ? id : NextId(), GetStaffCount(), this, index);
    CSystem* raw = system.get();
    systems_.insert(systems_.begin() + index, std::move(system));
    NumberSystems();
    // An empty slot goes into every staff at once, so that position i means the same system in
    // each staff until the measures are created.
    for (const auto& staff : staves_)
        staff->InsertMeasure(index, nullptr);
    CBarlineChunk* fresh = AdoptBarline(MakeBarline(barlineId, barlineStyle));
    // Inserting N between A and B in b0 A b1 B b2 gives b0 A f N b1 B b2 here, with f the new
    // barline, and b0 A b1 N f B b2 in the other branch.
    if (before) {
        // The new barline opens the system; the system closes with what stood there before.
        CBarlineChunk* end =
            following ? following->GetStartBarline() : (previous ? previous->GetEndBarline() : nullptr);
        if (!end)
            end = AdoptBarline(MakeBarline(otherBarlineId, barlineStyle));
        if (following)
            following->StoreBarline(true, nullptr);
        // The old barline is about to close the new system, so the previous one must let go of it
        // before the new barline is set as its end.
        if (previous)
            previous->StoreBarline(false, nullptr);
        end->SetSystem(raw, CBarlineChunk::kSideEnd);
        // When the new system is the last, the barline it takes over closes the score and must
        // have no system after it.
        if (following)
            end->SetSystem(following, CBarlineChunk::kSideStart);
        else
            end->SetSystemAfter(nullptr);
        fresh->SetSystem(raw, CBarlineChunk::kSideStart);
        fresh->SetSystemBefore(nullptr);
        if (previous)
            fresh->SetSystem(previous, CBarlineChunk::kSideEnd);
    } else {
        // Index 0 of a non-empty list does not get here, because BarlineGoesBefore sends it to the
        // other branch. So without a previous system there is no following one either, and both
        // barlines are new.
        CBarlineChunk* start = previous ? previous->GetEndBarline() : nullptr;
        if (!start)
            start = AdoptBarline(MakeBarline(otherBarlineId, barlineStyle));
        start->SetSystem(raw, CBarlineChunk::kSideStart);
        fresh->SetSystem(raw, CBarlineChunk::kSideEnd);
        if (following) {
            following->StoreBarline(true, nullptr);
            fresh->SetSystem(following, CBarlineChunk::kSideStart);
        }
    }
    NumberMeasures();
    if (previous && previous->GetTimeSignature() && !raw->GetTimeSignature())
        previous->GetTimeSignature()->AddSystem(raw, true);
    // The MIDI model follows through the score change that the operation reported: a changed structure
    // converts the part again when the document flushes its changes.
    return raw;
}

// With b0 A b1 N b2 B b3, taking the start barline leaves b0 A b2 B b3, and taking the end one
// leaves b0 A b1 B b3. Removing a first system that has others after it drops b0, and its end
// barline becomes the opening of the score.
void CSystemManager::RemoveSystem(CSystem* system, bool keepLeft) {
    const int index = IndexOfSystem(system);
    if (index == kNotFound)
        return;
    // Must be decided while the system is still in the list, since the answer depends on its index
    // and on the system count.
    const bool takeStart = RemovalTakesStartBarline(system, keepLeft);
    CSystem* previous = GetSystem(index - 1);
    CSystem* following = GetSystem(index + 1);
    CBarlineChunk* start = system->GetStartBarline();
    CBarlineChunk* end = system->GetEndBarline();
    if (takeStart) {
        if (start) {
            start->SetSystemAfter(nullptr);
            start->SetSystemBefore(nullptr);
        }
        if (previous) {
            previous->StoreBarline(false, nullptr);
            if (end)
                end->SetSystem(previous, CBarlineChunk::kSideEnd);
        } else if (end) {
            end->SetSystemBefore(nullptr);
        }
    } else {
        if (end) {
            end->SetSystemAfter(nullptr);
            end->SetSystemBefore(nullptr);
        }
        if (following) {
            following->StoreBarline(true, nullptr);
            if (start)
                start->SetSystem(following, CBarlineChunk::kSideStart);
        } else if (start) {
            start->SetSystemAfter(nullptr);
        }
    }
    system->StoreBarline(true, nullptr);
    system->StoreBarline(false, nullptr);
    // The signature keeps a list of its systems; without this it would go on pointing at a deleted
    // one.
    if (CTimeSignatureChunk* time = system->GetTimeSignature())
        time->RemoveSystem(system);
    for (int k = 0; k < system->GetMeasureCount(); ++k)
        if (CMeasure* m = system->GetMeasure(k))
            m->ReleaseLinks();
    // The staves hold plain pointers to the measures this system owns, so their slots must close
    // before the system is destroyed.
    for (const auto& staff : staves_)
        staff->RemoveMeasureSlot(index);
    std::unique_ptr<CSystem> owned = std::move(systems_[static_cast<size_t>(index)]);
    systems_.erase(systems_.begin() + index);
    NumberSystems();
    // The MIDI model follows through the score change that the operation reported: a changed structure
    // converts the part again when the document flushes its changes.
    owned.reset();
    // The barline cut loose above is deleted here, and with it any signature that just lost its
    // last system or measure. The measures are numbered after that, from the barlines that remain.
    DropUnused();
    NumberMeasures();
}

// ---------------------------------------------------------------------------------------------------------
// Commands with undo

CSystem* CSystemManager::InsertSystem(COperationRecorder& recorder, int index, int barlineStyle) {
    if (!part_)
        return nullptr;
    index = std::clamp(index, 0, GetSystemCount());
    const int32_t systemId = recorder.NextObjectId();
    const int32_t barlineId = recorder.NextObjectId();
    if (!recorder.Execute(
            std::make_unique<COpSystemIns>(part_, systemId, barlineId, index, false, barlineStyle)))
        return nullptr;
    CSystem* system = GetSystem(index);
    for (int k = 0; k < GetStaffCount(); ++k)
        recorder.Execute(std::make_unique<COpMeasureCreate>(GetStaff(k), system, recorder.NextObjectId()));
    // Waits until every staff has had its measure created in the new system, so that segments are
    // rebuilt over the finished grid.
    for (CStaff* staff : Staves())
        staff->RebuildSpanSegments();
    return system;
}

CStaff* CSystemManager::InsertStaff(COperationRecorder& recorder, int ossiaKind, int index) {
    if (!part_)
        return nullptr;
    index = std::clamp(index, 0, GetStaffCount());
    if (!recorder.Execute(std::make_unique<COpStaffIns>(part_, index, recorder.NextObjectId(), ossiaKind)))
        return nullptr;
    CreateMissingMeasures(index, recorder);
    return GetStaff(index);
}

// A system that already has a measure for this staff is passed over, so existing measures are kept
// and the call can be repeated.
void CSystemManager::CreateMissingMeasures(int staffIndex, COperationRecorder& recorder) {
    CStaff* staff = GetStaff(staffIndex);
    if (!staff)
        return;
    for (int i = 0; i < GetSystemCount(); ++i)
        if (CSystem* system = GetSystem(i); system && !system->GetMeasure(staffIndex))
            recorder.Execute(std::make_unique<COpMeasureCreate>(staff, system, recorder.NextObjectId()));
}

CSystem* CSystemManager::CreateMeasure(int systemIndex, int staffIndex, COperationRecorder& recorder) {
    CSystem* system = GetSystem(systemIndex);
    CStaff* staff = GetStaff(staffIndex);
    if (!system || !staff)
        return nullptr;
    // The id is drawn up front because it is the key for finding the result: the operation returns
    // no measure, so the systems are searched for this id. If none holds it, the caller gets null.
    const int32_t id = recorder.NextObjectId();
    recorder.Execute(std::make_unique<COpMeasureCreate>(staff, system, id));
    for (const auto& s : systems_)
        if (s && s->FindMeasureById(id))
            return s.get();
    return nullptr;
}

// Takes the staff apart from the inside out in one recorded group: spans, contents, key
// signatures, measures, then the staff itself. A null or foreign staff is turned away before the
// group opens, so no empty group is recorded.
void CSystemManager::DeleteStaffWithUndo(COperationRecorder& recorder, CStaff* staff) {
    if (!staff || IndexOfStaff(staff) == kNotFound)
        return;
    recorder.Begin(kCaptionDeleteStaff);
    staff->DeleteAllSpans(recorder);
    staff->ClearAllMeasures(recorder);
    // A measure leaves its key signature behind when it goes: the signature is deleted first, so that
    // undo brings it back with the measure.
    for (int i = GetSystemCount() - 1; i >= 0; --i)
        if (CMeasure* m = staff->GetMeasure(i))
            if (CKeySignatureChunk* key = m->GetOwnKeySignature())
                key->DeleteWithUndo(&recorder, nullptr);
    // Going from the last measure down keeps the indexes still to be visited valid, even if a
    // deletion closes up the list.
    for (int i = GetSystemCount() - 1; i >= 0; --i)
        if (CMeasure* m = staff->GetMeasure(i))
            DeleteMeasureWithUndo(recorder, m);
    // The operation carries the bracketing the staff has now, so it must be recorded while the
    // staff still exists, before COpStaffDel.
    recorder.Execute(std::make_unique<COpStaffBracketing>(staff, staff->GetBracketing()));
    recorder.Execute(std::make_unique<COpStaffDel>(staff));
    recorder.End();
}

void CSystemManager::DeleteSystemWithUndo(COperationRecorder& recorder, CSystem* system) {
    if (!system || IndexOfSystem(system) == kNotFound)
        return;
    recorder.Begin(kCaptionDeleteSystem);
    system->Delete(recorder);
    recorder.End();
}

// ---------------------------------------------------------------------------------------------------------
// Passes

int32_t CSystemManager::NumberMeasures() {
    // Each barline carries the number of the measure that follows it. Starting from 1, a plain
    // system, a rest of 4 and another plain system give the barlines 1, 2, 6 and 7. The result, 7,
    // is the number a measure added at the end would have; an empty list gives 0.
    if (systems_.empty())
        return 0;
    // Without a document to ask (a recognised page's own score), bars count from the preference's default:
    // the first bar is bar 1; 0 is for a pickup, and the user sets it.
    constexpr int32_t kDefaultFirstMeasureNumber = 1;
    int32_t n = kDefaultFirstMeasureNumber;
    CScore* score = part_ ? part_->GetScore() : nullptr;
    if (IPropertiesOwner* prefs = score ? score->GetDocumentPreferences() : nullptr)
        n = prefs->GetPrefInt(DocPref::kFirstMeasureNumber);
    if (CSystem* first = GetFirstSystem(); first && first->GetStartBarline())
        first->GetStartBarline()->SetMeasureNumber(n);
    for (size_t i = 0; i < systems_.size(); ++i) {
        CSystem* s = systems_[i].get();
        if (!s)
            continue;
        // A count below 2 is no multiple rest, so the system counts as one measure, also when the
        // count is 0 or negative.
        const int32_t rests = s->GetMultiRestCount();
        // A damaged file can hold any count: the number stops at the largest rather than wrapping.
        n = static_cast<int32_t>(std::min<int64_t>(int64_t(n) + (rests >= 2 ? rests : 1), INT32_MAX));
        if (s->GetEndBarline())
            s->GetEndBarline()->SetMeasureNumber(n);
        s->SetIndex(static_cast<int>(i));
    }
    return n;
}

// Fills gaps from left to right: with signatures on systems 0 and 2, system 1 joins the one of
// system 0. Systems before the first signature stay without one.
void CSystemManager::LinkTimeSignatures() {
    CTimeSignatureChunk* current = nullptr;
    for (const auto& s : systems_) {
        if (!s)
            continue;
        if (!s->GetTimeSignature() && current)
            current->AddSystem(s.get(), true);
        current = s->GetTimeSignature();
    }
}

void CSystemManager::PropagateTempo() {
    // Each pass writes the start tempo that the next pass reads, so the order from left to right
    // carries a change through to the next one. The first system's start tempo is the source and
    // is not set here. An empty slot breaks the chain, and the system after it keeps its own
    // value.
    for (size_t i = 0; i + 1 < systems_.size(); ++i) {
        const CSystem* system = systems_[i].get();
        if (!system || !systems_[i + 1])
            continue;
        // The tempo mark or tempo word at the latest position wins; of two at one position the first found.
        int32_t tempo = system->GetStartTempo();
        // Starting below every ordinary position lets a change at a negative position count too.
        // The comparison further down is strict, so of two changes at one position the lower staff
        // index wins.
        int32_t latest = INT32_MIN;
        for (int k = 0; k < system->GetMeasureCount(); ++k) {
            const CMeasure* m = system->GetMeasure(k);
            if (!m)
                continue;
            for (const auto& c : m->Chunks()) {
                if (c->GetTag() != kTagTempoMark && c->GetTag() != kTagTempoWord)
                    continue;
                const auto* change = dynamic_cast<const ITempoChange*>(c.get());
                if (change && c->GetPosition() > latest) {
                    latest = c->GetPosition();
                    tempo = change->GetQuarterTempo();
                }
            }
        }
        systems_[i + 1]->SetStartTempo(tempo);
    }
}

void CSystemManager::ComputeAllEventTimes() {
    for (const auto& s : systems_)
        if (s)
            s->ComputeEventTimes();
}

void CSystemManager::LinkAllKeySignatures() {
    for (const auto& staff : staves_)
        if (staff)
            staff->LinkKeySignatures(true);
    for (const auto& staff : staves_)
        if (staff)
            staff->RelinkClefs();
}

void CSystemManager::RenumberEndings() {
    // Gives consecutive endings the single-bit numbers 1, 2, 4 and so on. The old values matter
    // just as zero or not zero: a run that opens with 5, followed by alternative ends with 7 and
    // 9, becomes 1, 2, 4.
    CSystem* first = GetFirstSystem();
    if (!first || !first->GetStartBarline())
        return;
    int32_t m = first->GetStartBarline()->GetAltNumber();
    for (const auto& s : systems_) {
        CBarlineChunk* b = s ? s->GetEndBarline() : nullptr;
        if (!b)
            continue;
        if (b->GetAltEnd()) {
            if (b->GetAltNumber() != 0) {
                const int32_t next = m == 0 ? 1 : 2 * m;
                b->SetAltNumber(next);
                m = next;
            } else {
                // An alternative end with number 0 closes the run, so the next numbered one starts
                // again at 1.
                m = 0;
            }
        } else if (b->GetAltNumber() != 0) {
            b->SetAltNumber(1);
            m = 1;
        }
    }
}

void CSystemManager::NormalizeSystemEnds(COperationRecorder& recorder) {
    // A tag that does not occur counts as 0, and the lookup adds no entry to the map.
    auto count = [](const std::map<uint32_t, int>& counts, uint32_t tag) {
        auto it = counts.find(tag);
        return it == counts.end() ? 0 : it->second;
    };
    // A merge removes a system, so the pair at the same index is looked at again; every merge shortens
    // the list, so the walk ends.
    for (int i = 0; i + 1 < GetSystemCount();) {
        CSystem* system = GetSystem(i);
        CSystem* next = GetSystem(i + 1);
        std::map<uint32_t, int> counts;
        system->CountChunksByTag(counts);
        const bool events = count(counts, kTagVerticalEvent) > 0;
        const bool clefs = count(counts, kTagClef) > 0;
        CBarlineChunk* start = system->GetStartBarline();
        CBarlineChunk* end = system->GetEndBarline();
        // Two kinds of system without events are folded away. One with clefs before a left repeat
        // merges with the next system, and its start barline takes over the repeat. One without
        // clefs merges with the system before it when it, or the next system, holds a signature
        // that must be kept in force.
        if (!events && clefs) {
            // The start barline is tested before the merge runs, because it has to take over the
            // repeat afterwards. The end barline is the one the merge is made across.
            if (end && end->GetType() == CBarlineChunk::kLeftRepeat && start &&
                end->MergeSystems(recorder, false)) {
                // The new type joins what the start barline showed with the repeat: a right repeat
                // there becomes a double repeat, a double barline a left repeat after a double,
                // and any type not listed a plain left repeat.
                int type = CBarlineChunk::kLeftRepeat;
                if (start->GetType() == CBarlineChunk::kDouble)
                    type = CBarlineChunk::kLeftRepeatAfterDouble;
                else if (start->GetType() == CBarlineChunk::kEnding)
                    type = CBarlineChunk::kLeftRepeatAfterEnding;
                else if (start->GetType() == CBarlineChunk::kRightRepeat)
                    type = CBarlineChunk::kDoubleRepeat;
                start->SetParamWithUndo(recorder, CBarlineChunk::kParamType, type);
                continue;
            }
        } else if (i > 0 && !events && !clefs && start && end) {
            // The first system is left out of this case because there is none before it to merge
            // with. Key and time signatures of its own are reason enough; otherwise a key
            // signature in the next system decides.
            const bool keys = count(counts, kTagKeySignature) > 0;
            const bool times = count(counts, kTagTimeSignature) > 0;
            bool merge = keys || times;
            if (!merge) {
                std::map<uint32_t, int> following;
                next->CountChunksByTag(following);
                merge = count(following, kTagKeySignature) > 0;
            }
            if (merge) {
                // Keys are reapplied when the system has one, or when the next system's key caused
                // the merge; a system with nothing but a time signature skips this. All of it
                // happens before the merge, while both systems still exist.
                if (keys || !times) {
                    system->ReapplyKeySignatures(recorder);
                    next->ReapplyKeySignatures(recorder);
                }
                if (times) {
                    system->ReapplyTimeSignature(recorder);
                    next->ReapplyTimeSignature(recorder);
                }
                // The merge is made across the start barline, so its type is first copied to the
                // end barline, which stays. If the merge is refused, the walk goes on to the next
                // index and cannot stall.
                end->SetParamWithUndo(recorder, CBarlineChunk::kParamType, start->GetType());
                if (start->MergeSystems(recorder, false))
                    continue;
            }
        }
        ++i;
    }
}

void CSystemManager::RefreshSystemMidiFlags() {
    for (const auto& s : systems_)
        if (s)
            s->RefreshMidiFlag();
}

// ---------------------------------------------------------------------------------------------------------
// Selection, listing, ZAZ

void CSystemManager::SetSavedSelection(bool value) {
    for (const auto& s : systems_)
        if (s)
            s->SetSavedSelection(value);
    for (const auto& s : staves_)
        if (s)
            s->SetSavedSelection(value);
}

bool CSystemManager::SaveSelection() {
    bool any = false;
    // No early exit after the first hit: each staff and system has to save its own state, and the
    // result just tells whether any call returned true.
    for (const auto& s : systems_)
        if (s && s->SaveSelection())
            any = true;
    for (const auto& s : staves_)
        if (s && s->SaveSelection())
            any = true;
    return any;
}

template <class Visit> void CSystemManager::ForEachOwnedSubtree(Visit&& visit) {
    // Everything the manager owns, each once: systems with their measures, staves, and the barlines and
    // signatures the systems and measures share.
    for (const auto& s : systems_)
        if (s)
            visit(*s);
    for (const auto& s : staves_)
        if (s)
            visit(*s);
    // The three shared lists must hold no null, unlike the staff and system lists with their empty
    // slots; DropUnused dereferences their entries without a test as well.
    for (const auto& b : barlines_)
        visit(*b);
    for (const auto& t : timeSignatures_)
        visit(*t);
    for (const auto& k : keySignatures_)
        visit(*k);
}

void CSystemManager::AddToList(std::vector<CScoreObject*>& list) {
    ForEachOwnedSubtree([&list](CScoreObject& owned) { owned.AddToList(list); });
}

// The same list is emptied and filled again for each owned object, so memory stays near the size
// of the largest one. A sink that wants to keep the pointers has to copy them before it returns.
void CSystemManager::ListOwnedInPieces(const std::function<void(const std::vector<CScoreObject*>&)>& sink) {
    CScoreObjectList piece;
    ForEachOwnedSubtree([&piece, &sink](CScoreObject& owned) {
        piece.clear();
        owned.AddToList(piece);
        sink(piece);
    });
}

// An empty slot is written as id 0 instead of being left out, so that the position in the list
// still gives the staff index.
void CSystemManager::WriteStaffIds(CZazWriter& writer) const {
    std::vector<uint32_t> ids;
    for (const auto& s : staves_)
        ids.push_back(static_cast<uint32_t>(s ? s->GetId() : 0));
    writer.WriteIdList(ids);
}

void CSystemManager::WriteSystemIds(CZazWriter& writer) const {
    std::vector<uint32_t> ids;
    for (const auto& s : systems_)
        ids.push_back(static_cast<uint32_t>(s ? s->GetId() : 0));
    writer.WriteIdList(ids);
}

void CSystemManager::WriteStaves(CZazWriter& writer, bool selectionOnly) const {
    for (const auto& s : staves_)
        if (s)
            s->WriteZAZ(writer, selectionOnly);
}

void CSystemManager::WriteSystems(CZazWriter& writer, bool selectionOnly) const {
    CSystem* first = GetFirstSystem();
    if (!first)
        return;
    // Barlines are shared, so each is written once: the first start barline, then every system
    // followed by its end barline, as in b0 S0 b1 S1 b2.
    if (CBarlineChunk* start = first->GetStartBarline())
        start->WriteZaz(writer, selectionOnly);
    for (const auto& s : systems_) {
        if (!s)
            continue;
        s->WriteZAZ(writer, selectionOnly);
        if (CBarlineChunk* end = s->GetEndBarline())
            end->WriteZaz(writer, selectionOnly);
    }
}

// Searches and queries across a staff's measures, system splitting and look-ups, and the system manager's
// operations over all systems and staves.
#include "notation/DurationChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

namespace {

constexpr int kSlots = CVerticalEventChunk::kVoiceSlots;

// A null chunk gives null, which WalkMeasures takes as no starting measure, so the search covers
// the staff from its first measure, or from its last when going back.
const CMeasure* MeasureOfChunk(const CMeasureChunk* chunk) {
    return chunk ? chunk->GetMeasure() : nullptr;
}

// The measures of the staff from the chunk's measure on (back), the first (last) for null.
template <class Visit> void WalkMeasures(const CStaff& staff, const CMeasure* from, bool back, Visit visit) {
    const int count = staff.GetMeasureCount();
    int i = from ? staff.IndexOfMeasure(from) : (back ? count - 1 : 0);
    // The index is negative for a starting measure the staff does not know, and also when an empty
    // staff is walked backward (count - 1 is -1). Nothing is visited then.
    if (i < 0)
        return;
    // The second argument of visit is true just for the starting measure, where the search has to
    // continue from the caller's chunk instead of from the edge. With a null start it stays false
    // throughout. A visit that returns true ends the walk.
    for (; i >= 0 && i < count; i += back ? -1 : 1)
        if (const CMeasure* m = staff.GetMeasure(i))
            if (visit(*m, m == from))
                return;
}

} // namespace

// --- the staff ------------------------------------------------------------------------------------------

CDurationChunk* CStaff::FindNextDuration(const CDurationChunk* after) const {
    CDurationChunk* found = nullptr;
    const CMeasureChunk* event = after ? after->GetVerticalEvent() : nullptr;
    // Without an event there is no place to continue from. Going on would pass a null event below
    // and restart the search at the first measure.
    if (after && !event)
        return nullptr;
    // Within the event first: the later slots.
    if (event) {
        const auto* e = static_cast<const CVerticalEventChunk*>(event);
        if (CDurationChunk* next = e->GetNextDuration(after))
            return next;
    }
    // In the starting measure the loop resumes after the event already searched; later measures
    // are read from their first event. An event that holds no duration is passed over and the next
    // one tried.
    WalkMeasures(*this, MeasureOfChunk(event), false, [&](const CMeasure& m, bool own) {
        for (const CMeasureChunk* c = m.FindNextVerticalEvent(own ? event : nullptr); c;
             c = m.FindNextVerticalEvent(c)) {
            const auto* e = static_cast<const CVerticalEventChunk*>(c);
            if (CDurationChunk* d = e->GetNextDuration(nullptr)) {
                found = d;
                return true;
            }
        }
        return false;
    });
    return found;
}

// The result is carried out through found, because the visitor's return value just tells
// WalkMeasures whether to stop. A measure without the voice leaves found null and the walk goes
// on.
CDurationChunk* CStaff::FindNextDurationInVoice(const CDurationChunk* after, int voice) const {
    CDurationChunk* found = nullptr;
    WalkMeasures(*this, after ? after->GetMeasure() : nullptr, false, [&](const CMeasure& m, bool own) {
        found = m.NextDurationInVoice(own ? after : nullptr, voice);
        return found != nullptr;
    });
    return found;
}

CDurationChunk* CStaff::FindPreviousDurationInVoice(const CDurationChunk* before, int voice) const {
    CDurationChunk* found = nullptr;
    // With a null before, own is never true, so the last measure is scanned from its end like the
    // others, and the result is the voice's last duration on the staff.
    WalkMeasures(*this, before ? before->GetMeasure() : nullptr, true, [&](const CMeasure& m, bool own) {
        if (own) {
            found = m.PreviousDurationInVoice(before, voice);
        } else {
            // The measure's last rest or stem of the voice.
            for (auto it = m.Chunks().rbegin(); it != m.Chunks().rend() && !found; ++it)
                if ((*it)->GetTag() == kTagVerticalEvent)
                    found = static_cast<const CVerticalEventChunk*>(it->get())->GetVoiceChunk(voice);
        }
        return found != nullptr;
    });
    return found;
}

// The starting chunk is passed on in its own measure alone. In the following measures it would be
// unknown, so null asks for their first match; the four searches below do the same.
CMeasureChunk* CStaff::FindChunkForward(const CMeasureChunk* after, uint32_t tag) const {
    CMeasureChunk* found = nullptr;
    WalkMeasures(*this, MeasureOfChunk(after), false, [&](const CMeasure& m, bool own) {
        found = m.FindNextChunk(own ? after : nullptr, tag);
        return found != nullptr;
    });
    return found;
}

CMeasureChunk* CStaff::FindNextVerticalEvent(const CMeasureChunk* after) const {
    CMeasureChunk* found = nullptr;
    WalkMeasures(*this, MeasureOfChunk(after), false, [&](const CMeasure& m, bool own) {
        found = m.FindNextVerticalEvent(own ? after : nullptr);
        return found != nullptr;
    });
    return found;
}

CMeasureChunk* CStaff::FindPreviousVerticalEvent(const CMeasureChunk* before) const {
    CMeasureChunk* found = nullptr;
    WalkMeasures(*this, MeasureOfChunk(before), true, [&](const CMeasure& m, bool own) {
        found = m.FindPreviousChunk(own ? before : nullptr, kTagVerticalEvent);
        return found != nullptr;
    });
    return found;
}

CVerticalEventChunk* CStaff::FindNextMainEvent(const CMeasureChunk* after) const {
    CVerticalEventChunk* found = nullptr;
    WalkMeasures(*this, MeasureOfChunk(after), false, [&](const CMeasure& m, bool own) {
        found = m.FindNextMainEvent(own ? after : nullptr);
        return found != nullptr;
    });
    return found;
}

CVerticalEventChunk* CStaff::FindPreviousMainEvent(const CMeasureChunk* before) const {
    CVerticalEventChunk* found = nullptr;
    WalkMeasures(*this, MeasureOfChunk(before), true, [&](const CMeasure& m, bool own) {
        found = m.FindPreviousMainEvent(own ? before : nullptr);
        return found != nullptr;
    });
    return found;
}

bool CStaff::HasSelection(uint32_t tag) const {
    for (const CMeasure* m : measures_)
        if (m && m->HasSelection(tag))
            return true;
    return false;
}

// A rest in the voice's slot counts as use just as a stem does. The scan stops at the first hit.
bool CStaff::UsesVoice(int voice) const {
    for (const CMeasure* m : measures_)
        if (m)
            for (const auto& c : m->Chunks())
                if (c->GetTag() == kTagVerticalEvent &&
                    static_cast<const CVerticalEventChunk*>(c.get())->GetVoiceChunk(voice))
                    return true;
    return false;
}

CIdCounter* CStaff::GetIdCounter() const {
    const CPart* part = GetPart();
    return part ? part->GetIdCounter() : nullptr;
}

void CStaff::ClearMarks() {
    for (CMeasure* m : measures_)
        if (m)
            m->ClearMarks();
}

// Opens no undo group of its own: a caller that wants one step for the whole staff has to put
// Begin and End around the call.
void CStaff::SetMeasureSpacing(COperationRecorder& recorder, int32_t above, int32_t below,
                               int32_t lineDistance) {
    for (CMeasure* m : measures_)
        if (m)
            m->ChangeParamsWithUndo(recorder, above, below, lineDistance);
}

// --- the system -----------------------------------------------------------------------------------------

CSystem* CSystem::Split(int32_t position, COperationRecorder& recorder) {
    if (!manager_)
        return nullptr;
    // The old width is kept before anything changes, because the new system gets what is left of
    // it. A system 1000 wide split at 400 becomes 400 here and 600 in the next one.
    const int32_t width = width_;
    CSystem* next = manager_->InsertSystem(recorder, GetIndex() + 1, 0);
    if (!next)
        return nullptr;
    const int count = std::min(GetMeasureCount(), next->GetMeasureCount());
    // Measures are paired by slot, so slot k of both systems has to stand for the same staff. A
    // pair with an empty slot on either side is left out.
    for (int k = 0; k < count; ++k)
        if (CMeasure* mine = GetMeasure(k); mine && next->GetMeasure(k))
            mine->SplitAtWithUndo(position, next->GetMeasure(k), recorder);
    Resize(recorder, position);
    next->Resize(recorder, width - position);
    // The last argument keeps the new system's own parameter 4; the other parameters and those of
    // the measures are taken over from this system.
    CopyParamsTo(next, recorder, true);
    return next;
}

// Counts from zero over the measures of staves that are not ossias. With slots regular, ossia,
// regular, n = 1 returns the measure in slot 2 and stores 2 in index. When there are too few, the
// result is null and index is left untouched.
CMeasure* CSystem::GetRegularMeasure(int n, int* index) const {
    for (int k = 0; k < GetMeasureCount(); ++k) {
        CMeasure* m = GetMeasure(k);
        if (!m || !m->GetStaff() || m->GetStaff()->IsOssia())
            continue;
        if (n-- == 0) {
            if (index)
                *index = k;
            return m;
        }
    }
    return nullptr;
}

// --- the system manager ---------------------------------------------------------------------------------

bool CSystemManager::UpdateSystemsWithSelection(COperationRecorder& recorder) {
    bool any = false;
    for (int i = 0; i < GetSystemCount(); ++i)
        if (CSystem* s = GetSystem(i); s->HasSelectedMeasure()) {
            s->UpdateTimesAndSpacing(recorder);
            any = true;
        }
    return any;
}

// Does nothing unless exactly two staves are not ossias, however many ossias stand around them.
void CSystemManager::SetGrandStaffBrackets(COperationRecorder& recorder) {
    std::vector<int> regular;
    for (int k = 0; k < GetStaffCount(); ++k)
        if (!GetStaff(k)->IsOssia())
            regular.push_back(k);
    if (regular.size() != 2)
        return;
    for (int k = 0; k < GetStaffCount(); ++k) {
        CStaff* staff = GetStaff(k);
        // Clears bits 4 to 6 and 8 to 10 and keeps the rest, so 0x273 on the upper regular staff
        // becomes 0x003 and then 0x303. For the staves ossia, regular, ossia, regular the bits
        // added are none, 0x300, 0x100 and 0x500.
        int32_t bits = staff->GetBracketing() & ~0x770;
        if (k == regular[0])
            bits |= 0x300;
        else if (k == regular[1])
            bits |= 0x500;
        else if (k > regular[0] && k < regular[1])
            bits |= 0x100;
        // Staves that already have the right bits record no operation, so a repeated call adds
        // nothing to undo.
        if (bits != staff->GetBracketing())
            recorder.Execute(std::make_unique<COpStaffBracketing>(staff, bits));
    }
}

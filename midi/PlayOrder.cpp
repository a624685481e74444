/*
 * Unfolds repeats, numbered endings and jump signs into the linear list of systems in the order
 * they sound. Build resets the state, Init notes which signs and repeats occur, and Walk then
 * appends systems from left to right. Walk hands each repeated section to ExpandRepeat, which
 * plays it pass by pass from bit masks, and both answer a jump sign by walking another range
 * recursively. The done flags, shared by all levels of that recursion, are set before a jump is
 * walked, so each kind of jump is taken once and the recursion ends. The list class answers
 * questions about the finished order, such as which entry sounds at a tick.
 */
#include "midi/PlayOrder.h"

#include "midi/MidiSystem.h"
#include "notation/BarlineChunk.h"
#include "notation/BarlineKinds.h"
#include "notation/JumpChunk.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"

#include <algorithm>

namespace {

using B = CBarlineChunk;
using J = CJumpChunk;

// The last kind, kDalSegno, has its own slot.
static_assert(CPlayOrder::kJumpKinds == J::kDalSegno + 1);

// A pass mask holds one bit per pass; a nested repeat widens its pass to between two and this many bits.
constexpr int32_t kMaskPasses = 32;
constexpr int32_t kLeastNestedBits = 2;
// One bit less than the mask is wide, because shifting a 32-bit value by 32 is undefined.
constexpr int32_t kMostNestedBits = kMaskPasses - 1;

// 0-based index of the highest set bit; -1 for 0.
int32_t HighestBit(uint32_t mask) {
    int32_t bit = -1;
    // Counts the shifts until the mask is empty: 0b100 takes three, so the result is 2, the index
    // of the third pass.
    for (; mask != 0; mask >>= 1)
        ++bit;
    return bit;
}

} // namespace

// --- the list -------------------------------------------------------------------------------------------

int32_t CPlayOrderList::FindSystem(const CSystem* system) const {
    // A repeated system has several entries; the scan from the front returns its first pass.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].system == system)
            return int32_t(i);
    }
    return -1;
}

// Searches outwards from a system that is not played, one step in each allowed direction per
// round. Ahead is tried before behind, so at equal distance the later system wins. The result is
// -1 once every allowed direction has run off the score.
int32_t CPlayOrderList::FindSystemNear(const CSystem* system, bool forward, bool backward) const {
    int32_t found = FindSystem(system);
    const CSystem* ahead = system;
    const CSystem* behind = system;
    while (found < 0 && ((forward && ahead) || (backward && behind))) {
        if (forward && ahead) {
            ahead = ahead->GetNext();
            if (ahead && (found = FindSystem(ahead)) >= 0)
                break;
        }
        if (backward && behind) {
            behind = behind->GetPrevious();
            if (behind)
                found = FindSystem(behind);
        }
    }
    return found;
}

CMidiSystem* CPlayOrderList::GetMidiSystem(int32_t i) const {
    // Entries can hold a null system, so both the index and the pointer are checked; callers see
    // null for either.
    if (i < 0 || i >= GetCount() || !entries[size_t(i)].system)
        return nullptr;
    return dynamic_cast<CMidiSystem*>(entries[size_t(i)].system->GetMidiObject());
}

int32_t CPlayOrderList::EntryTicks(int32_t i) const {
    CMidiSystem* system = GetMidiSystem(i);
    return system ? system->GetLengthTicks() : 0;
}

int32_t CPlayOrderList::StartTickOfEntry(int32_t n) const {
    // Summed in 64 bits and capped at the end, since many passes over long systems could overflow
    // 32 bits. An n beyond the count gives the total length.
    int64_t sum = 0;
    for (int32_t i = 0; i < std::min(n, GetCount()); ++i)
        sum += EntryTicks(i);
    return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

int32_t CPlayOrderList::EntryAtTick(int32_t tick) const {
    if (entries.empty())
        return -1;
    if (tick < 0)
        return 0;
    // Keeps the last entry whose start is not after the tick. With lengths 480, 0 and 480, tick
    // 480 gives entry 2, because the empty entry 1 starts there as well. A tick past the end gives
    // the last entry.
    int64_t start = 0;
    int32_t found = 0;
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (start > tick)
            break;
        found = i;
        start += EntryTicks(i);
    }
    return found;
}

int32_t CPlayOrderList::TotalTicks() const {
    return entries.empty() ? 0 : StartTickOfEntry(GetCount());
}

// --- pass masks -----------------------------------------------------------------------------------------

void CPassMask::Expand(uint32_t allNested, int32_t passCount) {
    if (passCount <= 0) {
        passMask = 0;
        return;
    }
    uint32_t result = 0;
    // Rebuilds the mask from the highest pass down, so that pass 0 ends in the lowest bits. A pass
    // that holds a nested repeat becomes k bits instead of one. With two passes, the first nested,
    // and k = 2, a nested system in pass 0 goes from 0b01 to 0b011, while the second ending goes
    // from 0b10 to 0b100 and so sounds third.
    for (int32_t p = std::min(passCount, kMaskPasses) - 1; p >= 0; --p) {
        const uint32_t bit = (passMask >> p) & 1u;
        if ((allNested >> p) & 1u) {
            const int32_t k = std::clamp(nestedCount, kLeastNestedBits, kMostNestedBits);
            result = (result << k) | bit;
            // The nested system itself sounds in all k bits; any other system of that pass keeps
            // just the lowest one.
            if ((nestedMask >> p) & 1u)
                result |= ((1u << k) - 1u) & ~1u;
        } else {
            result = (result << 1) | bit;
        }
    }
    passMask = result;
}

// --- the builder ----------------------------------------------------------------------------------------

CPlayOrder::CPlayOrder(CPart* part) : part(part) {}

CSystem* CPlayOrder::System(int32_t i) const {
    return manager ? manager->GetSystem(int(i)) : nullptr;
}

CBarlineChunk* CPlayOrder::StartBarline(int32_t i) const {
    CSystem* s = System(i);
    return s ? s->GetStartBarline() : nullptr;
}

CBarlineChunk* CPlayOrder::EndBarline(int32_t i) const {
    CSystem* s = System(i);
    return s ? s->GetEndBarline() : nullptr;
}

bool CPlayOrder::Has(const CBarlineChunk* barline, int kind) const {
    return barline && barline->HasJumpKind(kind);
}

bool CPlayOrder::Pending(const CBarlineChunk* barline, int kind) const {
    return Has(barline, kind) && !done[kind];
}

void CPlayOrder::Build(CPlayOrderList& list) {
    list.Clear();
    // All state is cleared first, so one builder can build more than once. Init needs the manager
    // and the system count, and Walk needs the signs and counters, hence the order of the steps
    // below.
    std::fill(std::begin(done), std::end(done), false);
    std::fill(std::begin(present), std::end(present), false);
    alCodaPass = alFinePass = restartPass = hasRepeats = false;
    manager = part ? part->GetSystemManager() : nullptr;
    systems = manager ? manager->GetSystemCount() : 0;
    if (systems <= 0)
        return;
    Init();
    counters.assign(size_t(systems), 0);
    Walk(list, 0, systems - 1);
}

void CPlayOrder::Init() {
    auto mark = [this](const CBarlineChunk* barline) {
        if (!barline)
            return;
        for (int n = 0; n < barline->GetJumpCount(); ++n) {
            const int kind = barline->GetJump(n)->GetKind();
            // Kind 0 and unknown kinds are left out, which also keeps the index inside the array.
            if (kind > 0 && kind < kJumpKinds)
                present[kind] = true;
        }
    };
    for (int32_t i = 0; i < systems; ++i) {
        const CBarlineChunk* start = StartBarline(i);
        mark(start);
        if (start && barlinekind::IsRepeat(start->GetType()))
            hasRepeats = true;
    }
    mark(EndBarline(systems - 1));
}

int32_t CPlayOrder::FindBarline(int kind, bool atStart) const {
    for (int32_t i = 0; i < systems; ++i) {
        if (Has(atStart ? StartBarline(i) : EndBarline(i), kind))
            return i;
    }
    // A sign on the part's last barline gives the index one past the last system. Walking from
    // there appends nothing, because Walk stops at the system count.
    if (atStart && Has(EndBarline(systems - 1), kind))
        return systems;
    return -1;
}

bool CPlayOrder::FirstRepeatClosesSection() const {
    for (int32_t i = 0; i < systems; ++i) {
        const CBarlineChunk* end = EndBarline(i);
        if (!end)
            continue;
        // Tested before the opening kind, so a barline that both closes and opens a repeat counts
        // as closing.
        if (end->GetAltNumber() != 0 || barlinekind::EndsRepeat(end->GetType()))
            return true;
        if (barlinekind::BeginsRepeat(end->GetType()))
            return false;
    }
    return false;
}

void CPlayOrder::Append(CPlayOrderList& list, int32_t i) {
    // The entry gets the count before it is raised: 0 on the first pass through a system, 1 on the
    // second.
    list.Append({i, System(i), counters[size_t(i)]});
    ++counters[size_t(i)];
}

bool CPlayOrder::CodaArmed() const {
    // Any al Coda jump present in the part must have been taken first; without one, To Coda is
    // obeyed as soon as it is met.
    return !done[J::kToCoda] && (!present[J::kDaCapoAlCoda] || done[J::kDaCapoAlCoda]) &&
           (!present[J::kDalSegnoAlCoda] || done[J::kDalSegnoAlCoda]);
}

// Plays the systems from one index to another, both included, and returns early when a jump has
// already played what follows.
void CPlayOrder::Walk(CPlayOrderList& list, int32_t from, int32_t to) {
    for (int32_t i = from; i <= to && i < systems;) {
        const CBarlineChunk* start = StartBarline(i);
        // A repeated section starts at a left repeat, or at the part's start when the first repeat sign only
        // closes a section.
        if ((i == 0 && FirstRepeatClosesSection()) ||
            (start && barlinekind::BeginsRepeat(start->GetType()))) {
            const int32_t next = ExpandRepeat(list, i, to);
            // ExpandRepeat also returns the limit itself when a replay met its target sign, which
            // ends this walk as well.
            if (next == kStop || next >= to)
                return;
            i = next + 1;
            continue;
        }
        Append(list, i);
        const CBarlineChunk* e = EndBarline(i);
        // The two al Fine signs are tested before the second-pass rule below, so they are obeyed
        // on the first pass even in a part with repeats.
        if (Pending(e, J::kDaCapoAlFine)) {
            OnDaCapoAlFine(list);
            return;
        }
        if (Pending(e, J::kDalSegnoAlFine)) {
            OnDalSegnoAlFine(list);
            return;
        }
        // With repeat barlines in the part, a sign is obeyed only from its system's second pass on.
        if (counters[size_t(i)] <= 1 && hasRepeats) {
            ++i;
            continue;
        }
        // These three replay a range through a nested walk and then come back, so this walk goes
        // on after the sign instead of returning.
        if (Has(e, J::kDaCapoAlSegno))
            OnDaCapoAlSegno(list);
        if (Has(e, J::kDaCapoAlCoda))
            OnDaCapoAlCoda(list);
        if (Has(e, J::kDalSegnoAlCoda))
            OnDalSegnoAlCoda(list);
        if (Pending(e, J::kDalSegno)) {
            OnDalSegno(list);
            return;
        }
        if (Has(e, J::kToCoda) && CodaArmed()) {
            JumpToCoda(list);
            return;
        }
        if (Pending(e, J::kDaCapo)) {
            done[J::kDaCapo] = true;
            // Restarts in this same loop with the sign's system as the new end. A da capo after
            // system 3 gives 0 1 2 3 0 1 2 3; the done flag keeps the sign from firing again.
            to = i;
            i = 0;
            continue;
        }
        ++i;
    }
}

int32_t CPlayOrder::SectionEnd(int32_t start, int32_t to) const {
    int32_t sectionEnd = to;
    for (int32_t j = start; j <= to && j < systems; ++j) {
        const CBarlineChunk* e = EndBarline(j);
        // A closing barline that also carries an ending number opens the next ending, so the
        // section goes on. If system 2 closes the first ending and its barline starts the second,
        // the end is sought further on. Without a close the section reaches the limit.
        if (e && e->GetAltNumber() == 0 && (e->GetAltEnd() || barlinekind::EndsRepeat(e->GetType()))) {
            sectionEnd = j;
            break;
        }
    }
    return std::min(sectionEnd, systems - 1);
}

int32_t CPlayOrder::PassMasks(int32_t start, int32_t sectionEnd, std::vector<uint32_t>& passMasks) const {
    const CBarlineChunk* first = StartBarline(start);
    int32_t passCount = first ? first->GetRepeatCount() : B::kDefaultRepeatCount;
    std::vector<CPassMask> masks(size_t(sectionEnd - start + 1));
    // Carried from system to system: an ending's mask holds for the systems after its opening
    // barline until another number or a close changes it.
    CPassMask current;
    uint32_t allNested = 0;
    for (int32_t j = start; j <= sectionEnd; ++j) {
        const CBarlineChunk* b = StartBarline(j);
        // An ending's close puts the systems after it back into every pass.
        if (b && b->GetAltEnd())
            current = CPassMask();
        if (b && b->GetAltNumber() != 0) {
            const auto mask = uint32_t(b->GetAltNumber());
            current.passMask = mask;
            // A left repeat at an ending's start, other than the section's own, marks a repeat
            // nested in that ending's passes.
            if (barlinekind::BeginsRepeat(b->GetType()) && j != start) {
                current.nestedMask = mask;
                current.nestedCount = b->GetRepeatCount();
            }
            // An ending may name a pass beyond the repeat count: mask 0b100 raises the number of
            // passes to 3.
            passCount = std::max(passCount, HighestBit(mask) + 1);
        }
        masks[size_t(j - start)] = current;
        // One system's nested passes widen the masks of the whole section, so this union must be
        // complete before any mask is expanded.
        allNested |= current.nestedMask;
    }
    // Every mask expands over the section's own passes; only then may the nested passes add more.
    for (CPassMask& mask : masks)
        mask.Expand(allNested, passCount);
    passMasks.clear();
    for (const CPassMask& mask : masks) {
        passCount = std::max(passCount, HighestBit(mask.passMask) + 1);
        passMasks.push_back(mask.passMask);
    }
    return std::min(passCount, kMaxPasses);
}

int32_t CPlayOrder::ExpandRepeat(CPlayOrderList& list, int32_t start, int32_t to) {
    const int32_t sectionEnd = SectionEnd(start, to);
    std::vector<uint32_t> masks;
    const int32_t passCount = PassMasks(start, sectionEnd, masks);
    // The mask of system j; a jump may leave j one before the section.
    auto maskOf = [&](int32_t j) { return j >= start && j <= sectionEnd ? masks[size_t(j - start)] : 0u; };
    // Each pass runs over the whole section and skips the systems whose bit is clear. Masks 11,
    // 11, 01 and 10 for systems 0 to 3 give 0 1 2 0 1 3.
    for (int32_t p = 0; p < passCount; ++p) {
        for (int32_t j = start; j <= sectionEnd; ++j) {
            if (((maskOf(j) >> p) & 1u) == 0)
                continue;
            Append(list, j);
            const CBarlineChunk* e = EndBarline(j);
            // The pass that a jump sign started ends at its target sign.
            if ((alFinePass && Has(e, J::kFine)) || (restartPass && Has(e, J::kDaCapo)) ||
                (alCodaPass && Has(e, J::kCoda)))
                return to;
            if (Has(e, J::kToCoda) && CodaArmed()) {
                const int32_t c = FindBarline(J::kCoda, true);
                // A coda inside the section is reached within the same pass: the loop's increment
                // turns c - 1 into c. Otherwise the rest is played from the coda and the section
                // is abandoned.
                if (start <= c && c < sectionEnd) {
                    done[J::kToCoda] = true;
                    j = c - 1;
                } else {
                    JumpToCoda(list);
                    return kStop;
                }
            }
            // Jump signs are obeyed on the last pass through their system.
            if (HighestBit(maskOf(j)) == p && ObeyLastPassSigns(list, e, start, sectionEnd, j) == kStop)
                return kStop;
            if (j == to)
                break;
        }
    }
    return sectionEnd;
}

// Handles the signs on system j's end barline. A changed j moves the caller's loop, which
// continues at j + 1; kStop tells it that a jump has already played the rest.
int32_t CPlayOrder::ObeyLastPassSigns(CPlayOrderList& list, const CBarlineChunk* e, int32_t start,
                                      int32_t sectionEnd, int32_t& j) {
    if (Has(e, J::kDaCapoAlSegno))
        OnDaCapoAlSegno(list);
    if (Has(e, J::kDaCapoAlCoda)) {
        const int32_t r = OnDaCapoAlCoda(list);
        if (r >= 0)
            j = r;
    }
    if (Has(e, J::kDalSegnoAlCoda)) {
        const int32_t r = OnDalSegnoAlCoda(list);
        if (r >= 0)
            j = r;
    }
    if (Pending(e, J::kDaCapoAlFine)) {
        OnDaCapoAlFine(list);
        return kStop;
    }
    if (Pending(e, J::kDalSegnoAlFine)) {
        OnDalSegnoAlFine(list);
        return kStop;
    }
    if (Pending(e, J::kDalSegno)) {
        // A segno inside the section repeats from there without leaving it.
        const int32_t s = FindBarline(J::kSegno, true);
        if (!(start <= s && s < sectionEnd)) {
            OnDalSegno(list);
            return kStop;
        }
        done[J::kDalSegno] = true;
        j = s - 1;
    } else if (Pending(e, J::kDaCapo)) {
        done[J::kDaCapo] = true;
        // Makes the nested walk end where it first meets the da capo sign inside a repeat, instead
        // of playing the remaining passes. The flag is cleared because the outer section then
        // continues.
        restartPass = true;
        Walk(list, 0, j);
        restartPass = false;
    }
    return 0;
}

int32_t CPlayOrder::OnDaCapoAlCoda(CPlayOrderList& list) {
    if (done[J::kDaCapoAlCoda])
        return -1;
    done[J::kDaCapoAlCoda] = true;
    const int32_t i = FindEndSign(J::kCoda);
    if (i < 0)
        return -1;
    // Six systems without repeats, To Coda ending system 1, D.C. al Coda and Coda ending system 3:
    // the outer walk plays 0 to 3, this replay plays 0 1 and stops at To Coda, and the outer walk
    // goes on with 4 5.
    alCodaPass = true;
    Walk(list, 0, i);
    alCodaPass = false;
    return i;
}

int32_t CPlayOrder::OnDalSegnoAlCoda(CPlayOrderList& list) {
    if (done[J::kDalSegnoAlCoda])
        return -1;
    done[J::kDalSegnoAlCoda] = true;
    const int32_t i = FindEndSign(J::kCoda);
    if (i < 0)
        return -1;
    // Both signs are needed: without a coda or a segno nothing is replayed, yet the jump counts as
    // done.
    const int32_t s = FindBarline(J::kSegno, true);
    if (s < 0)
        return -1;
    alCodaPass = true;
    Walk(list, s, i);
    alCodaPass = false;
    return i;
}

void CPlayOrder::OnDaCapoAlFine(CPlayOrderList& list) {
    if (done[J::kDaCapoAlFine])
        return;
    done[J::kDaCapoAlFine] = true;
    const int32_t i = FindEndSign(J::kFine);
    // Without a Fine nothing is replayed, and the callers end their own walk all the same.
    if (i < 0)
        return;
    alFinePass = true;
    Walk(list, 0, i);
}

void CPlayOrder::OnDaCapoAlSegno(CPlayOrderList& list) {
    if (done[J::kDaCapoAlSegno])
        return;
    done[J::kDaCapoAlSegno] = true;
    const int32_t i = FindEndSign(J::kSegno);
    // Replays from the start up to the segno, after which the caller carries on behind its sign.
    if (i >= 0)
        Walk(list, 0, i);
}

void CPlayOrder::OnDalSegnoAlFine(CPlayOrderList& list) {
    if (done[J::kDalSegnoAlFine])
        return;
    done[J::kDalSegnoAlFine] = true;
    const int32_t s = FindBarline(J::kSegno, true);
    if (s < 0)
        return;
    const int32_t i = FindEndSign(J::kFine);
    if (i < 0)
        return;
    alFinePass = true;
    Walk(list, s, i);
}

void CPlayOrder::OnDalSegno(CPlayOrderList& list) {
    if (done[J::kDalSegno])
        return;
    done[J::kDalSegno] = true;
    const int32_t s = FindBarline(J::kSegno, true);
    // Plays from the segno to the end of the part, so the callers have nothing left to append.
    if (s >= 0)
        Walk(list, s, systems - 1);
}

void CPlayOrder::JumpToCoda(CPlayOrderList& list) {
    if ((present[J::kDaCapoAlCoda] && !done[J::kDaCapoAlCoda]) ||
        (present[J::kDalSegnoAlCoda] && !done[J::kDalSegnoAlCoda]) || done[J::kToCoda])
        return;
    done[J::kToCoda] = true;
    const int32_t c = FindBarline(J::kCoda, true);
    // During an al Coda replay nothing is walked here: the replay just ends, and the walk that
    // started it plays the coda. Outside a replay the coda is played from its sign to the end of
    // the part.
    if (!alCodaPass && c >= 0)
        Walk(list, c, systems - 1);
}

void CPart::BuildPlayOrder(CPlayOrderList& list) {
    CPlayOrder order(this);
    order.Build(list);
}

void BuildPlayOrder(CPart* part, CPlayOrderList& list) {
    if (part)
        part->BuildPlayOrder(list);
    else
        list.Clear();
}

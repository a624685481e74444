/*
 * Edits the bracket bits of a part's staves in memory and writes back only real changes. The
 * constructor copies each staff's bits in staff order; InsertEntry, Normalize and GroupStaves then
 * change the copy, and Apply sends one operation for each differing staff to the recorder.
 * GroupAllStaves runs the whole path: build, clear, regroup, apply, repaginate. The staff pointers
 * are borrowed, so a table is of use only while its staves live.
 */
#include "score/StaffBracketTable.h"

#include "score/Part.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

CStaffBracketTable::CStaffBracketTable(const CPart& part) {
    const CSystemManager* manager = part.GetSystemManager();
    for (int k = 0; manager && k < manager->GetStaffCount(); ++k)
        if (CStaff* staff = manager->GetStaff(k))
            entries_.push_back({staff, staff->GetBracketing()});
}

std::string CStaffBracketTable::GetStaffName(int i) const {
    if (i < 0 || i >= GetCount())
        return {};
    const CStaff* staff = entries_[size_t(i)].staff;
    return staff ? staff->GetName() : std::string();
}

void CStaffBracketTable::InsertEntry(int index, CStaff* staff, const CStaff* reference) {
    if (!staff)
        return;
    // An index past the end appends, and a negative one inserts at the front.
    index = std::clamp(index, 0, GetCount());
    entries_.insert(entries_.begin() + index, {staff, staff->GetBracketing()});
    // The search runs after the insertion, so r already counts the new row. If the reference is
    // null or not in the table, the new row keeps its own bits.
    int r = -1;
    for (int i = 0; i < GetCount(); ++i)
        if (reference && entries_[size_t(i)].staff == reference)
            r = i;
    if (r < 0 || r == index)
        return;
    int32_t& e = entries_[size_t(index)].bits;
    int32_t& ref = entries_[size_t(r)].bits;
    // The reference above the new staff mirrors the rules with end bits in place of begin bits.
    const bool referenceBelow = r > index;
    const bool ossia = staff->IsOssia();
    for (int k = 0; k < 3; ++k) {
        const Kind& kind = kKinds[k];
        const int32_t edge = referenceBelow ? kind.begin : kind.end;
        if (!(ref & kind.first)) {
            e &= ~(kind.first | kind.begin | kind.end);
            continue;
        }
        e &= ~(kind.begin | kind.end);
        if (ossia) {
            // Without the edge bit the new row lies inside the reference's group and simply
            // becomes a member. At the edge, an ossia staff forms a group of its own for kind 1 (1
            // + 2 + 4 = 7) and stays outside the other two kinds.
            if (!(ref & edge))
                e |= kind.first;
            else if (k == 0)
                e |= kind.first | kind.begin | kind.end;
            else
                e &= ~kind.first;
        } else {
            e |= kind.first;
            // The new row takes over the edge: a reference of 3 below it drops to 1, and the new
            // row gets 3.
            if (ref & edge) {
                ref &= ~edge;
                e |= edge;
            }
        }
    }
}

void CStaffBracketTable::Normalize() {
    const int n = GetCount();
    for (const Kind& kind : kKinds) {
        // Two rows of 1 and 1 become 3 and 5. Rows of 1 and 3 become 7 and 7, because a begin bit
        // closes the group above it.
        for (int i = 0; i < n; ++i) {
            int32_t& bits = entries_[size_t(i)].bits;
            if (!(bits & kind.first))
                continue;
            const int32_t above = i > 0 ? entries_[size_t(i - 1)].bits : 0;
            if (i == 0 || !(above & kind.first) || (above & kind.end))
                bits |= kind.begin;
            const int32_t below = i + 1 < n ? entries_[size_t(i + 1)].bits : 0;
            if (i + 1 == n || !(below & kind.first) || (below & kind.begin))
                bits |= kind.end;
        }
    }
}

void CStaffBracketTable::Apply(COperationRecorder& recorder) const {
    recorder.Begin(kCaptionChangeBracketing);
    for (const Entry& e : entries_)
        if (e.staff && e.staff->GetBracketing() != e.bits)
            recorder.Execute(std::make_unique<COpStaffBracketing>(e.staff, e.bits));
    recorder.End();
}

int GroupStaves(CStaffBracketTable& table, int32_t kind, bool oneGroup) {
    const int n = table.GetCount();
    if (kind == 0) {
        for (int i = 0; i < n; ++i)
            table.GetEntry(i).bits &= ~0x770;
        return n;
    }
    const int32_t member = kind;
    const int32_t first = kind << 1;
    const int32_t last = kind << 2;
    if (kind != 1 && kind != 16 && kind != 256)
        return n;
    // For kind 16 and one group, three rows get 48, 16 and 80; a single row gets both ends, 112.
    for (int i = 0; i < n; ++i) {
        int32_t& bits = table.GetEntry(i).bits;
        bits &= ~(member | first | last);
        if (!oneGroup)
            continue;
        bits |= member;
        if (i == 0)
            bits |= first;
        if (i == n - 1)
            bits |= last;
    }
    return n;
}

void GroupAllStaves(CPart& part, COperationRecorder& recorder, int32_t kind) {
    CStaffBracketTable table(part);
    GroupStaves(table, 0, false);
    if (kind != 0)
        GroupStaves(table, kind, true);
    table.Apply(recorder);
    part.Repaginate();
}

int32_t StaffGroupingOf(int32_t bits) {
    // Kind 256 is tested first, so it wins when a staff carries both.
    if (bits & 0x700)
        return 256;
    if (bits & 0x70)
        return 16;
    return 0;
}

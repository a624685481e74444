// Commands on one printed line: its systems' widths and parameters, its indents, and splitting it at a
// barline. Every change goes through the caller's recorder on the systems themselves; the next pagination
// rebuilds the line.
#include "notation/BarlineChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cstdint>

namespace {

// System parameters.
constexpr int kVerticalMargin = 0;
constexpr int kLeftIndent = 1;
constexpr int kRightIndent = 2;
constexpr int kParam3 = 3;
constexpr int kSpaceAbove = 4;
// The room a split leaves on either side of the split point.
constexpr int32_t kSplitRoom = 1800;

// Callers add up in 64 bits and narrow here, so a sum past the 32-bit range stops at its limit
// instead of wrapping: 2147483647 + 1800 gives 2147483647.
int32_t Clamp(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// Gives each system of the line the width it already has, so the widths pass through the recorder
// without changing.
void CSystemBlock::RecordSystemWidths(COperationRecorder& recorder) {
    for (const CBlockSystemEntry& e : entries_)
        e.system->Resize(recorder, e.system->GetWidth());
}

// Sets one parameter on the systems it belongs to. `onward` counts for the vertical margin alone;
// the other parameters stay within this line whatever it says.
void CSystemBlock::SetSystemParam(COperationRecorder& recorder, int which, int32_t value, bool onward) {
    CSystem* first = GetFirstSystem();
    if (!first)
        return;
    switch (which) {
    case kVerticalMargin:
        if (onward) {
            // Follows the chain of systems past the end of this line, so all later lines get the
            // margin too.
            for (CSystem* s = first; s; s = s->GetNext())
                s->SetFavSysParam(recorder, kVerticalMargin, value);
            return;
        }
        // Without `onward` the margin is handled like the two parameters below: written to each
        // system of this line.
        [[fallthrough]];
    case kParam3:
    case kSpaceAbove:
        for (const CBlockSystemEntry& e : entries_)
            e.system->SetFavSysParam(recorder, which, value);
        return;
    // Writes the same parameter as kSpaceAbove, but to the line's first system alone.
    case kFirstSpaceAbove:
        first->SetFavSysParam(recorder, kSpaceAbove, value);
        return;
    // The indents have no case here, since SetLeftIndentFrom and SetRightIndentFrom set them
    // together with a copy of the following parameters.
    default:
        return;
    }
}

// The copy comes first and the indent second, so the given value is the one that stays on the
// first system. The first system is looked up after the copy, not held across it.
void CSystemBlock::SetLeftIndentFrom(COperationRecorder& recorder, int32_t value) {
    CopyParamsFromFollowing(recorder);
    if (CSystem* first = GetFirstSystem())
        first->SetFavSysParam(recorder, kLeftIndent, value);
}

void CSystemBlock::SetRightIndentFrom(COperationRecorder& recorder, int32_t value) {
    CopyParamsFromFollowing(recorder);
    if (CSystem* first = GetFirstSystem())
        first->SetFavSysParam(recorder, kRightIndent, value);
}

// Breaks the line in two without moving any system itself: it sets indents, widths and a space
// above on the systems around the barline. `x` is measured along the line. Nothing changes unless
// the barline has a system on both sides and the line has a first system.
void CSystemBlock::SplitLineAt(COperationRecorder& recorder, CBarlineChunk* barline, int32_t x) {
    CSystem* after = barline ? barline->GetSystemAfter() : nullptr;
    CSystem* before = barline ? barline->GetSystemBefore() : nullptr;
    CSystem* first = GetFirstSystem();
    if (!after || !before || !first)
        return;
    // The new line starts right of the split point and, with a negative space above, at the old line's
    // height; the old line ends short of it.
    // Everything is read before the first change: a change may have the line laid out again.
    const int32_t left = Clamp(int64_t(first->GetFavSysParam(kLeftIndent)) + x + kSplitRoom);
    // With both indents 0, an available width of 20000 and x = 8000, left is 9800 and right is
    // 13800. The old line then ends at 6200 and the new one starts at 9800, which leaves 3600
    // between them, kSplitRoom on either side of x.
    const int32_t right =
        Clamp(int64_t(first->GetFavSysParam(kRightIndent)) + availableWidth_ - x + kSplitRoom);
    // The systems next to the split give up the room that the indents take. The width never drops
    // below 1: a system 1000 wide becomes 1, not -800.
    const int32_t beforeWidth = std::max<int32_t>(1, before->GetLayoutWidth() - kSplitRoom);
    const int32_t afterWidth = std::max<int32_t>(1, after->GetLayoutWidth() - kSplitRoom);
    // Taking off the line's whole height lifts the new line back up beside the old one: a space
    // above of 500 and a height of 6000 give -5500.
    const int32_t above = Clamp(int64_t(spaceAbove_) - GetHeight());
    after->SetFavSysParam(recorder, kLeftIndent, left);
    first->SetFavSysParam(recorder, kRightIndent, right);
    before->Resize(recorder, beforeWidth);
    after->Resize(recorder, afterWidth);
    after->SetFavSysParam(recorder, kSpaceAbove, above);
    // The new line's staves keep the spacing they had in the old line.
    const int staves = std::min(first->GetMeasureCount(), after->GetMeasureCount());
    // Staves are paired by index, and the smaller measure count bounds the loop, so neither system
    // is asked for a staff it lacks.
    for (int k = 0; k < staves; ++k) {
        const CMeasure* from = first->GetMeasure(k);
        CMeasure* to = after->GetMeasure(k);
        if (!from || !to)
            continue;
        // The numbers are those of CMeasure::GetParam: 0 is the gap above, 1 the gap below, 2 the
        // staff space and 3 the fourth parameter.
        for (int n : {0, 2, 1, 3})
            to->ChangeParamWithUndo(recorder, n, from->GetParam(n));
    }
}

// ---------------------------------------------------------------------------------------------------------
// The staves of a line

namespace {

CSystemManager* ManagerOf(const CSystem* system) {
    return system ? system->GetManager() : nullptr;
}

} // namespace

// Returns a list of its own, so a caller can keep walking it while its changes have the line's
// entries rebuilt. Entries without a system are left out.
std::vector<CSystem*> CSystemBlock::LineSystems() const {
    std::vector<CSystem*> systems;
    systems.reserve(entries_.size());
    for (const CBlockSystemEntry& e : entries_)
        if (e.system)
            systems.push_back(e.system);
    return systems;
}

// Collects one staff's measures, either those of this line or, with `onward`, all from the line's
// first system to the end of the staff. `staffIndex` counts the score's staves, not the rows of
// the line. The result is a copy, so callers may change the measures while walking it.
std::vector<CMeasure*> CSystemBlock::StaffMeasures(int staffIndex, bool onward) const {
    std::vector<CMeasure*> measures;
    if (!onward) {
        for (CSystem* s : LineSystems())
            if (CMeasure* m = s->GetMeasure(staffIndex))
                measures.push_back(m);
        return measures;
    }
    CSystem* first = GetFirstSystem();
    for (CMeasure* m = first ? first->GetMeasure(staffIndex) : nullptr; m; m = m->GetNextSystemMeasure())
        measures.push_back(m);
    return measures;
}

void CSystemBlock::SetMeasuresShown(COperationRecorder& recorder, int staffIndex, bool onward) {
    for (CMeasure* m : StaffMeasures(staffIndex, onward))
        m->SetShownWithUndo(recorder, true);
}

// Empties a staff together with the ossia staves attached to it. The measures stay in place; their
// chunks go.
void CSystemBlock::ClearStaffRange(COperationRecorder& recorder, int staffIndex, bool onward) {
    const CSystemManager* manager = ManagerOf(GetFirstSystem());
    if (!manager || staffIndex < 0 || staffIndex >= manager->GetStaffCount())
        return;
    auto kindOf = [manager](int k) { return manager->GetStaff(k)->GetOssiaKind(); };
    // Top ossias lie above their staff and bottom ossias below it, so the range grows over each
    // unbroken run. With the kinds regular, top, regular, bottom, regular, index 2 widens to
    // staves 1 to 3.
    int from = staffIndex;
    while (from > 0 && kindOf(from - 1) == CStaff::kOssiaTop)
        --from;
    int to = staffIndex;
    while (to + 1 < manager->GetStaffCount() && kindOf(to + 1) == CStaff::kOssiaBottom)
        ++to;
    // Every measure is gathered first: emptying one must not change which others are walked.
    std::vector<CMeasure*> measures;
    for (int k = from; k <= to; ++k)
        for (CMeasure* m : StaffMeasures(k, onward))
            measures.push_back(m);
    for (CMeasure* m : measures)
        m->DeleteAllChunksWithUndo(recorder, true);
}

void CSystemBlock::ChangeRowMeasureParams(COperationRecorder& recorder, int rowIndex, int32_t gapAbove,
                                          int32_t gapBelow, int32_t staffSpace, bool onward) {
    if (rowIndex < 0 || rowIndex >= static_cast<int>(rows_.size()))
        return;
    // `rowIndex` counts the rows of this line while StaffMeasures wants the score's staff index,
    // and the two can differ, so the row translates it.
    for (CMeasure* m : StaffMeasures(rows_[size_t(rowIndex)]->GetStaffIndex(), onward))
        m->ChangeParamsWithUndo(recorder, gapAbove, gapBelow, staffSpace);
}

// Marks with 1 each voice that at least one measure of the staff's row holds. Staves without a row
// in this line, or beyond the table, leave their entries 0 or have none.
void CSystemBlock::GetShownVoices(std::array<uint8_t, kVoiceTableSize>& table) const {
    table.fill(0);
    for (const auto& row : rows_) {
        const int s = row->GetStaffIndex();
        if (s < 0 || s >= kVoiceTableStaves)
            continue;
        // Each staff takes four entries in a row: voice 3 of staff 2 is at 4 * 2 + 3 = 11.
        // DeleteVoices reads its table the same way.
        for (int v = 0; v < CStaff::kVoiceCount; ++v)
            table[size_t(4 * s + v)] = std::any_of(row->Measures().begin(), row->Measures().end(),
                                                   [v](const CMeasure* m) { return m->HasVoice(v); })
                                           ? 1
                                           : 0;
    }
}

// Deletes the voices whose entry in `keep` is 0, for the staves that have a row in this line. With
// `onward` the deletion runs on past the line, but still only on those staves.
void CSystemBlock::DeleteVoices(COperationRecorder& recorder,
                                const std::array<uint8_t, kVoiceTableSize>& keep, bool onward) {
    struct Range {
        CStaff* staff;
        CMeasure* first;
        CMeasure* last;
        int s;
    };
    // Staves and end measures are noted before anything is deleted, because a deletion may lay the
    // line out again and replace the rows being walked. A null last measure stands for `onward`.
    std::vector<Range> ranges;
    for (const auto& row : rows_) {
        const int s = row->GetStaffIndex();
        if (s < 0 || s >= kVoiceTableStaves || row->Measures().empty() || !row->GetStaff())
            continue;
        ranges.push_back(
            {row->GetStaff(), row->Measures().front(), onward ? nullptr : row->Measures().back(), s});
    }
    for (const Range& r : ranges)
        for (int v = 0; v < CStaff::kVoiceCount; ++v)
            if (keep[size_t(4 * r.s + v)] == 0)
                r.staff->DeleteVoiceInRange(recorder, r.first, r.last, v);
}

// Finds or makes a staff next to `row` and returns it, or null if that fails. The branches below
// set either `result`, an existing staff to reuse, or `index`, the place among the score's staves
// for a new one. `x` matters only for choosing whether a neighbouring ossia staff is free.
CStaff* CSystemBlock::InsertStaffNear(COperationRecorder& recorder, const CBlockStaffRow* row, bool below,
                                      int kind, int32_t x) {
    if (!row || IndexOfRow(row) < 0 || !row->GetStaff())
        return nullptr;
    CStaff* own = row->GetStaff();
    CPart* part = own->GetPart();
    const CSystemManager* manager = ManagerOf(GetFirstSystem());
    if (!part || !manager)
        return nullptr;
    const int c = row->GetStaffIndex();
    const int n = manager->GetStaffCount();
    auto staffAt = [manager](int k) { return manager->GetStaff(k); };
    // An ossia staff next to the row is reused unless its row has a passage at x already.
    auto busyAt = [this, x](const CStaff* staff) {
        // A staff that has no row in this line has no passage here and so is free. Both ends of a
        // range count as taken: a passage from 100 to 500 blocks x = 500.
        const CBlockStaffRow* r = FindRowOfStaff(staff);
        if (!r)
            return false;
        return std::any_of(r->OssiaRanges().begin(), r->OssiaRanges().end(),
                           [x](const COssiaRange& o) { return o.value != 0 && x >= o.from && x <= o.to; });
    };
    CStaff* result = nullptr;
    int index = -1;
    if (kind == CStaff::kRegular && !below) {
        int candidate = -1;
        // Walks up to the nearest staff that is not an ossia. With regular, bottom, top and then
        // the row at index 3, the bottom ossia at 1 sets candidate 2, so the new staff goes
        // between the two ossias and each stays beside its own staff.
        int k = c - 1;
        for (; k >= 0; --k) {
            const int ossia = staffAt(k)->GetOssiaKind();
            if (ossia == CStaff::kOssiaTop)
                continue;
            // Below a run of ossia staves of the staff above, not inside it.
            if (ossia == CStaff::kOssiaBottom) {
                if (candidate < 0)
                    candidate = k + 1;
                continue;
            }
            break;
        }
        // A regular staff that this line does not show is brought back instead of adding another
        // one to the score.
        if (k >= 0 && !HasStaff(staffAt(k)))
            result = staffAt(k);
        else if (k >= 0)
            index = candidate >= 0 ? candidate : k + 1;
        else
            index = candidate >= 0 ? candidate : 0;
    } else if (kind == CStaff::kRegular) {
        int candidate = -1;
        // The mirror of the walk above: bottom ossias right below the row belong to it and are
        // passed. With the row at 0, then bottom, top, regular, the candidate is 2, again between
        // the two ossias.
        int k = c + 1;
        for (; k < n; ++k) {
            const int ossia = staffAt(k)->GetOssiaKind();
            if (ossia == CStaff::kOssiaBottom)
                continue;
            // Above a run of ossia staves of the staff below, not inside it.
            if (ossia == CStaff::kOssiaTop) {
                if (candidate < 0)
                    candidate = k;
                continue;
            }
            break;
        }
        if (k < n && !HasStaff(staffAt(k)))
            result = staffAt(k);
        else if (k < n)
            index = candidate >= 0 ? candidate : k;
        else
            index = n;
    } else if (kind == CStaff::kOssiaTop && !below) {
        // The first staff has nothing above it, so this test must come before the look at c - 1.
        // The bottom branch guards c + 1 with n - 1 in the same way.
        if (c == 0)
            index = 0;
        else if (staffAt(c - 1)->GetOssiaKind() == CStaff::kOssiaTop && !busyAt(staffAt(c - 1)))
            result = staffAt(c - 1);
        else
            index = c;
    } else if (kind == CStaff::kOssiaBottom && below) {
        if (c == n - 1)
            index = n;
        else if (staffAt(c + 1)->GetOssiaKind() == CStaff::kOssiaBottom && !busyAt(staffAt(c + 1)))
            result = staffAt(c + 1);
        else
            index = c + 1;
    } else {
        // An ossia asked for on its unusual side is never reused; it gets a new staff directly
        // beside the row.
        index = below ? c + 1 : c;
    }
    // The line's systems are taken before the change: inserting a staff may lay the line out again.
    const std::vector<CSystem*> systems = LineSystems();
    // Only a new staff is inserted, in the part of the row's own staff. It is then fetched by the
    // index it was inserted at, since InsertStaff reports just success or failure.
    if (!result) {
        if (!part->InsertStaff(recorder, index, kind, own))
            return nullptr;
        result = manager->GetStaff(index);
    }
    if (!result)
        return nullptr;
    // A regular staff is shown in the systems of this line only. The index is asked from the staff
    // itself, because `index` is still -1 when a staff was reused.
    if (kind == CStaff::kRegular) {
        const int k = result->GetIndex();
        for (CSystem* s : systems)
            if (CMeasure* m = s->GetMeasure(k))
                m->SetShownWithUndo(recorder, true);
    }
    result->CopyStartSpacingToHiddenMeasures(recorder);
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// The commands of one staff row

void CBlockStaffRow::MoveTextsAndTemposTo(COperationRecorder& recorder, const CBlockStaffRow& other) {
    if (&other == this || other.measures_.size() != measures_.size())
        return;
    // Both lists are copied because a recorded move may lay the line out again and change the
    // rows' own lists.
    const std::vector<CMeasure*> targets = other.measures_;
    const std::vector<CMeasure*> sources = measures_;
    for (size_t i = 0; i < sources.size(); ++i)
        sources[i]->MoveTextAndTempoWithUndo(recorder, targets[i]);
}

// `n` must be 0, 1 or 2: gap above, gap below or staff space.
void CBlockStaffRow::SetMeasureParam(COperationRecorder& recorder, int n, int32_t value) {
    const std::vector<CMeasure*> measures = measures_;
    for (CMeasure* m : measures) {
        // The three values are set in one call, so the two that should not change are passed back
        // as they are now.
        int32_t values[3] = {m->GetParam(0), m->GetParam(1), m->GetParam(2)};
        values[n] = value;
        m->ChangeParamsWithUndo(recorder, values[0], values[1], values[2]);
    }
}

void CBlockStaffRow::ShiftSelected(COperationRecorder& recorder, int steps, int staffChange) {
    const std::vector<CMeasure*> measures = measures_;
    for (CMeasure* m : measures)
        m->ShiftSelectedWithUndo(recorder, steps, staffChange);
}

// Removes a staff's content from this line: the texts and tempos move to another row, attached
// ossias are emptied and the signatures are handed on before the staff's own measures are cleared.
// The staff remains in the score, and the steps between Begin and End form one operation.
void CBlockStaffRow::DeleteStaff(COperationRecorder& recorder) {
    CSystemBlock* block = block_;
    if (!block || !staff_)
        return;
    const auto& rows = block->Rows();
    const int at = block->IndexOfRow(this);
    if (at < 0)
        return;
    auto regular = [](const CBlockStaffRow* r) { return r && !r->IsOssia(); };
    // Everything the steps walk is taken before the first change: a change may lay the line out again.
    const CBlockStaffRow* receiver = nullptr;
    // The nearest regular row below takes the texts and tempos. Rows above are searched only when
    // this is the line's last row.
    if (at + 1 < static_cast<int>(rows.size())) {
        for (size_t k = size_t(at) + 1; k < rows.size() && !receiver; ++k)
            if (regular(rows[k].get()))
                receiver = rows[k].get();
    } else {
        for (int k = at - 1; k >= 0 && !receiver; --k)
            if (regular(rows[size_t(k)].get()))
                receiver = rows[size_t(k)].get();
    }
    std::vector<CMeasure*> ossiaMeasures;
    // Only ossias in an unbroken run next to this row are attached to it: tops going up, then
    // bottoms going down. The first row of another kind ends each run.
    for (int k = at - 1; k >= 0 && rows[size_t(k)]->GetStaff() &&
                         rows[size_t(k)]->GetStaff()->GetOssiaKind() == CStaff::kOssiaTop;
         --k)
        ossiaMeasures.insert(ossiaMeasures.end(), rows[size_t(k)]->measures_.begin(),
                             rows[size_t(k)]->measures_.end());
    for (size_t k = size_t(at) + 1; k < rows.size() && rows[k]->GetStaff() &&
                                    rows[k]->GetStaff()->GetOssiaKind() == CStaff::kOssiaBottom;
         ++k)
        ossiaMeasures.insert(ossiaMeasures.end(), rows[k]->measures_.begin(), rows[k]->measures_.end());
    const std::vector<CMeasure*> own = measures_;
    CSystemManager* manager = ManagerOf(block->GetFirstSystem());

    recorder.Begin(kCaptionDeleteStaff);
    // This must precede the clearing of the own measures, which would delete the texts and tempos
    // as well.
    if (receiver)
        MoveTextsAndTemposTo(recorder, *receiver);
    for (CMeasure* m : ossiaMeasures)
        m->DeleteAllChunksWithUndo(recorder, true);
    // The key signature and the start clef stay in effect after the line.
    for (CMeasure* m : own)
        if (CMeasure* next = m->GetNextSystemMeasure())
            m->HandOverSignaturesWithUndo(recorder, next);
    // Clearing waits until every measure has handed over its signatures; done earlier, there would
    // be nothing left to pass on.
    for (CMeasure* m : own)
        m->DeleteAllChunksWithUndo(recorder, true);
    // Starts at the score's first measure and goes down staff by staff, bringing the vertical
    // events up to date after the deletions and inside the same operation.
    for (CMeasure* m = manager ? manager->GetFirstMeasure(false) : nullptr; m; m = m->GetMeasureBelow(false))
        m->UpdateVerticalEvents(recorder, false, false);
    recorder.End();
}

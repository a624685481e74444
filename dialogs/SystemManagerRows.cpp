/*
 * Copies what a part's regular staves and its current line show into rows and flag tables, and
 * later writes the edited copy back through an operation recorder. Load fills the tables, and
 * Apply or ApplyToNewPart reads them after the user's changes. Two numberings run side by side:
 * rows and flags go by regular staff index, the voice table of a line by staff index, with
 * StaffIndexOf between them. Laying the part out anew replaces its lines, so a pointer to a line
 * does not last through an apply; the line's first system is used to find it again.
 */
#include "dialogs/SystemManagerRows.h"

#include "score/BlockStaffRow.h"
#include "score/InstrumentTemplateTable.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "score/SystemSpacing.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

constexpr int32_t kCaptionSystemManager = 44113; // "System manager changes"
// The spacing a new document made from a part starts with, in score units: the systems' vertical
// margin, each staff's distances above and below, and the staff line distance.
constexpr int32_t kNewVerticalMargin = 914;
constexpr int32_t kNewStaffDistance = 2743;
constexpr int32_t kNewLineDistance = 457;

// A snapshot of the pointers in regular order, empty without a system manager; callers may delete
// staves while walking it.
std::vector<CStaff*> RegularStaves(const CPart& part) {
    std::vector<CStaff*> staves;
    if (const CSystemManager* manager = part.GetSystemManager())
        for (int i = 0; i < manager->GetRegularStaffCount(); ++i)
            staves.push_back(manager->GetRegularStaff(i));
    return staves;
}

// The line of the part that starts with `first`, found again after a repagination made new lines.
CSystemBlock* FindLine(const CPart& part, const CSystem* first) {
    // A line is known by the address of its first system; the result is null when no line of the
    // part starts with that system.
    for (int p = 0; p < part.GetPageCount(); ++p)
        if (const CPageLayout* page = part.GetPage(p))
            for (const auto& block : page->Blocks())
                if (block->GetFirstSystem() == first)
                    return block.get();
    return nullptr;
}

int StaffIndexOf(const CPart& part, int regular) {
    int index = -1;
    if (const CSystemManager* manager = part.GetSystemManager())
        manager->GetRegularStaff(regular, &index);
    return index;
}

} // namespace

void CSystemManagerRows::ResetVoiceVisibility() {
    for (auto& staff : voiceVisibility)
        staff.fill(1);
}

void CSystemManagerRows::Load(CPart* part, const CSystemBlock* block) {
    part_ = part;
    rows_.clear();
    visibility.fill(0);
    partVisibility.fill(0);
    for (auto* table : {&voicesInPart, &voicesInSystem})
        for (auto& staff : *table)
            staff.fill(0);
    visibilityUnticked = false;
    if (!part)
        return;
    const CInstrumentTemplateTable* templates =
        part->GetScore() ? &part->GetScore()->InstrumentTemplates() : nullptr;
    for (CStaff* staff : RegularStaves(*part)) {
        // The tables have kMaxRows slots, so a 101st staff gets no row.
        if (static_cast<int>(rows_.size()) >= kMaxRows)
            break;
        CSystemManagerRow row;
        row.staff = staff;
        row.name = staff->GetName();
        row.abbreviation = staff->GetAbbreviation();
        row.templateIndex = staff->GetTemplateIndex();
        for (int v = 0; v < kVoices; ++v) {
            int program = staff->GetVoiceProgram(v);
            // A voice that follows its template gets the template's program here, or 0 when the
            // index names none. The row then holds a plain number, and applying voices writes that
            // number to the staff.
            if (program == CStaffVoiceInstrument::kTemplateProgram)
                program = templates && row.templateIndex >= 0 && row.templateIndex < templates->Count()
                              ? templates->At(row.templateIndex).program
                              : 0;
            row.programs[size_t(v)] = std::clamp(program, 0, 127);
        }
        const size_t i = rows_.size();
        partVisibility[i] = staff->AnyMeasureRowFlag() ? 1 : 0;
        for (int v = 0; v < kVoices; ++v)
            voicesInPart[i][size_t(v)] = staff->UsesVoice(v) ? 1 : 0;
        rows_.push_back(row);
    }
    if (!block)
        return;
    std::array<uint8_t, CSystemBlock::kVoiceTableSize> shown{};
    block->GetShownVoices(shown);
    for (const auto& row : block->Rows()) {
        if (row->IsOssia() || !row->GetStaff())
            continue;
        const int i = row->GetStaff()->GetRegularIndex();
        // `i` addresses this class's tables, `s` the line's voice table with four slots a staff:
        // staff index 2, voice 1 is slot 9.
        const int s = row->GetStaffIndex();
        if (i < 0 || i >= RowCount())
            continue;
        // A staff seen in this line is shown in the part too, whatever the measure flags said.
        visibility[size_t(i)] = partVisibility[size_t(i)] = 1;
        // A staff index past the voice table leaves its voices at 0, though the staff itself
        // counts as visible.
        for (int v = 0; v < kVoices && s >= 0 && s < CSystemBlock::kVoiceTableStaves; ++v)
            voicesInSystem[size_t(i)][size_t(v)] = shown[size_t(4 * s + v)];
    }
}

bool CSystemManagerRows::AnyVisible() const {
    return std::any_of(visibility.begin(), visibility.begin() + RowCount(), [](uint8_t v) { return v != 0; });
}

void CSystemManagerRows::ApplyRowsToPart(COperationRecorder& recorder, CPart& part, Kinds kinds) const {
    const std::vector<CStaff*> staves = RegularStaves(part);
    // Row and staff are paired by position; whichever list is longer keeps its surplus untouched.
    const size_t count = std::min(staves.size(), rows_.size());
    if (kinds.names)
        for (size_t i = 0; i < count; ++i) {
            staves[i]->SetTemplate(recorder, rows_[i].templateIndex);
            staves[i]->SetNameAndAbbreviation(recorder, rows_[i].name, rows_[i].abbreviation);
        }
    if (kinds.voices)
        for (size_t i = 0; i < count; ++i)
            for (int v = 0; v < kVoices; ++v)
                staves[i]->SetVoiceInstrument(recorder, v, rows_[i].programs[size_t(v)]);
}

std::vector<uint8_t> CSystemManagerRows::KeepTable(const CPart& part) const {
    // Starts with every voice kept, so a staff index that belongs to no row loses nothing.
    std::vector<uint8_t> keep(CSystemBlock::kVoiceTableSize, 1);
    for (int i = 0; i < RowCount(); ++i) {
        const int s = StaffIndexOf(part, i);
        if (s < 0 || s >= CSystemBlock::kVoiceTableStaves)
            continue;
        for (int v = 0; v < kVoices; ++v)
            keep[size_t(4 * s + v)] = voiceVisibility[size_t(i)][size_t(v)];
    }
    return keep;
}

void CSystemManagerRows::ShowOrDeleteStaves(COperationRecorder& recorder, CPart& part) const {
    // Each staff is judged by its place when the apply started: a deleted staff moves the rest up.
    const std::vector<CStaff*> staves = RegularStaves(part);
    // Visibility is read for each of the first 100 staves, with or without a row. A slot without a
    // row holds 0 after Load and means deletion, so the part must have the staves the rows were
    // loaded from.
    for (size_t i = 0; i < staves.size() && i < size_t(kMaxRows); ++i) {
        if (visibility[i]) {
            staves[i]->PullStartIntoFirstMeasure(recorder);
            staves[i]->ShowAllMeasures(recorder);
        } else {
            staves[i]->Delete(recorder);
        }
    }
}

void CSystemManagerRows::Apply(COperationRecorder& recorder, CPart& part, CSystemBlock* block, int range,
                               Kinds kinds, const std::function<void()>& relayout) {
    recorder.Begin(kCaptionSystemManager);
    ApplyRowsToPart(recorder, part, kinds);
    CScore* score = part.GetScore();
    // Taken before any change: Repaginate below makes new lines, and `block` must not be used
    // after it.
    const CSystem* first = block ? block->GetFirstSystem() : nullptr;
    const bool onward = range == kRangeSystemPlus;
    const bool lineRange = range == kRangeSystem || range == kRangeSystemPlus;
    // Line ranges need a line to start from. Without one, or for kRangeSuperSystem, the step holds
    // just names and voices.
    if (kinds.visibility && range != kRangeSuperSystem && (first || !lineRange)) {
        const std::vector<uint8_t> keep = KeepTable(part);
        if (lineRange) {
            std::array<uint8_t, CSystemBlock::kVoiceTableSize> table{};
            std::copy(keep.begin(), keep.end(), table.begin());
            block->DeleteVoices(recorder, table, onward);
        } else {
            part.DeleteVoices(recorder, keep);
        }
        if (score)
            score->Repaginate(nullptr);
        const std::vector<CStaff*> staves = RegularStaves(part);
        for (size_t i = 0; i < staves.size() && i < size_t(kMaxRows); ++i) {
            const int s = StaffIndexOf(part, int(i));
            if (lineRange) {
                // The line is looked up again for every staff: hiding one may lay the part out anew.
                CSystemBlock* line = FindLine(part, first);
                if (!line)
                    break;
                if (visibility[i])
                    line->SetMeasuresShown(recorder, s, onward);
                else
                    line->ClearStaffRange(recorder, s, onward);
            } else if (range == kRangeScorePart) {
                // Here an unticked staff is emptied but stays in the part. For kRangeAll this loop
                // changes nothing, and the deletion comes after it.
                if (visibility[i])
                    staves[i]->ShowAllMeasures(recorder);
                else
                    staves[i]->Empty(recorder);
            }
        }
        if (range == kRangeAll)
            ShowOrDeleteStaves(recorder, part);
        // The pages still hold rows of what changed: they are made anew before anyone reads them.
        part.Repaginate();
        if (relayout)
            relayout();
    }
    recorder.End();
    visibilityUnticked = false;
}

void CSystemManagerRows::ApplyToNewPart(COperationRecorder& recorder, CPart& part, Kinds kinds) const {
    if (CScore* score = part.GetScore())
        score->Repaginate(nullptr);
    recorder.Begin(kCaptionSystemManager);
    // Capture comes before any recorded change and Restore before End, so whatever is put back
    // belongs to the same undo step.
    CSystemWidthSnapshot snapshot(nullptr, &part);
    snapshot.Capture();
    if (kinds.visibility)
        part.DeleteVoices(recorder, KeepTable(part));
    // `kinds` is a copy, so the caller's choice stays as it was.
    kinds.names = true;
    ApplyRowsToPart(recorder, part, kinds);
    if (kinds.visibility) {
        ShowOrDeleteStaves(recorder, part);
        // The staff distance goes in twice, once for above and once for below. The spacing is set
        // after the deletions, so it goes to what is left of the part.
        part.SetAllMeasureParams(recorder, kNewVerticalMargin, kNewStaffDistance, kNewStaffDistance);
        part.SetAllMeasureParam2(recorder, kNewLineDistance);
    }
    snapshot.Restore(recorder);
    recorder.End();
    part.Repaginate();
}

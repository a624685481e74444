// The system's forwarders that run one measure operation over its measures, and the pending links the
// importer of older files fills.
#include "notation/BarlineChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/PendingLinks.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <limits>

namespace {

// Fixed positions in the pending link table. Row 0 takes any number of measure ids, row 1 one part
// id, row 2 the start and end barline ids in that order, row 3 one time signature id. The code
// below indexes by these numbers, so renumbering one moves where its ids are written and read.
constexpr size_t kRowMeasures = 0;
constexpr size_t kRowPart = 1;
constexpr size_t kRowBarlines = 2;
constexpr size_t kRowTime = 3;

// A measure without a staff counts as regular, so the operations that pass over ossia staves still
// reach it.
bool OnOssiaStaff(const CMeasure& m) {
    return m.GetStaff() && m.GetStaff()->IsOssia();
}

} // namespace

// --- pending links
// ------------------------------------------------------------------------------------------

namespace {

// Makes the fixed indexes valid before a setter writes through them. Rows already filled keep
// their ids, so the setters may run in any order; a new slot starts at 0, which stands for no
// link. The measure row may stay empty because it grows by appending.
void EnsureRows(CPendingLinks& rows) {
    if (rows.size() < 4)
        rows.resize(4);
    if (rows[kRowPart].empty())
        rows[kRowPart] = {0};
    if (rows[kRowBarlines].size() < 2)
        rows[kRowBarlines] = {0, 0};
    if (rows[kRowTime].empty())
        rows[kRowTime] = {0};
}

} // namespace

void CSystem::SetPendingPartId(int32_t id) {
    EnsureRows(PendingLinks());
    PendingLinks()[kRowPart][0] = id;
}

void CSystem::SetPendingBarlineIds(int32_t startId, int32_t endId) {
    EnsureRows(PendingLinks());
    PendingLinks()[kRowBarlines] = {startId, endId};
}

void CSystem::SetPendingTimeSignatureId(int32_t id) {
    EnsureRows(PendingLinks());
    PendingLinks()[kRowTime][0] = id;
}

// The id and an empty measure slot are added together, so the slot order follows the order of the
// calls. Until a measure is put into it the slot is null, which is why the loops over measures_
// test their pointers.
void CSystem::AddPendingMeasureId(int32_t id) {
    EnsureRows(PendingLinks());
    PendingLinks()[kRowMeasures].push_back(id);
    measures_.emplace_back();
}

// Reads without creating rows, so a system that never had a pending link gives false, as does one
// whose id is still the placeholder 0.
bool CSystem::HasPendingTimeSignature() const {
    const CLinkRowsView rows = LinkRows();
    return rows.size() > kRowTime && !rows[kRowTime].empty() && rows[kRowTime][0] != 0;
}

// Looks for the id first among the links still held as numbers, then among the objects already
// attached, so the answer holds before and after links are resolved.
bool CSystem::ClaimsRecord(int32_t id) const {
    for (const CLinkRowView row : LinkRows())
        if (std::find(row.begin(), row.end(), id) != row.end())
            return true;
    const auto has = [id](const CScoreObject* object) { return object && object->GetId() == id; };
    if (has(startBarline_) || has(endBarline_) || has(timeSignature_) || has(GetPart()))
        return true;
    return std::any_of(measures_.begin(), measures_.end(), [&](const auto& m) { return has(m.get()); });
}

// --- forwarders
// ---------------------------------------------------------------------------------------------

void CSystem::DeselectAll() {
    for (auto& m : measures_)
        if (m)
            m->DeselectAll();
    if (timeSignature_)
        timeSignature_->Deselect();
}

void CSystem::ClearMarks() {
    for (auto& m : measures_)
        if (m)
            m->ClearMarks();
    if (endBarline_)
        endBarline_->ClearMarks();
    // Clearing the end barline suffices for later systems when the whole score is run through;
    // only the first has no system before it to reach its start. Called on a later system alone,
    // this leaves the start barline's marks as they are.
    if (startBarline_ && IsFirst())
        startBarline_->ClearMarks();
    if (timeSignature_)
        timeSignature_->Unhighlight();
}

void CSystem::ShowRegularMeasures(COperationRecorder& recorder) {
    for (auto& m : measures_)
        if (m && !OnOssiaStaff(*m))
            m->SetShownWithUndo(recorder, true);
}

void CSystem::RebeamWithUndo(COperationRecorder& recorder) {
    for (auto& m : measures_)
        if (m && !OnOssiaStaff(*m))
            m->RebeamWithUndo(recorder);
}

// The result tells whether a selected regular measure was found and rebeamed, not whether its
// beams came out different.
bool CSystem::RebeamSelectedWithUndo(COperationRecorder& recorder) {
    bool any = false;
    for (auto& m : measures_)
        if (m && !OnOssiaStaff(*m) && m->IsMeasureSelected()) {
            m->RebeamWithUndo(recorder);
            any = true;
        }
    return any;
}

void CSystem::UpdateVerticalEvents(COperationRecorder& recorder, bool graceOnly) {
    for (auto& m : measures_)
        if (m)
            m->UpdateVerticalEvents(recorder, graceOnly, false);
}

void CSystem::DeleteSelectionWithUndo(COperationRecorder& recorder) {
    for (size_t k = 0; k < measures_.size(); ++k) {
        CMeasure* m = measures_[k].get();
        if (!m)
            continue;
        // A measure selected as a whole loses its chunks in one call, so the chunk by chunk pass
        // below is skipped for it.
        if (m->IsMeasureSelected()) {
            m->DeleteAllChunksWithUndo(recorder, true);
            continue;
        }
        if (timeSignature_ && timeSignature_->IsSelected())
            timeSignature_->DeleteWithUndo(&recorder, nullptr);
        // Ids, not addresses: deleting one chunk may take others with it.
        std::vector<int32_t> ids;
        for (const auto& c : m->Chunks())
            ids.push_back(c->GetId());
        for (int32_t id : ids) {
            auto* chunk = dynamic_cast<CMeasureChunk*>(m->FindChunkById(id));
            // The lookup gives null for a chunk that went with an earlier one, and the cast gives
            // null for a kind that is no measure chunk. A chunk listed here but belonging to
            // another measure is left to that measure.
            if (!chunk || chunk->GetMeasure() != m)
                continue;
            // A vertical event is asked even when it is not selected itself, since the selection
            // may lie in its contents. Other chunks go only when selected themselves.
            if (chunk->GetTag() == kTagVerticalEvent)
                static_cast<CVerticalEventChunk*>(chunk)->DeleteSelectedContents(&recorder);
            else if (chunk->IsSelected())
                chunk->DeleteWithUndo(&recorder, nullptr);
        }
    }
}

void CSystem::AddSelectedToSelection(std::vector<CChunk*>& selection) {
    for (auto& m : measures_)
        if (m)
            m->AddSelectedToSelection(selection);
}

// A negative staffIndex takes all staves. Otherwise it is the position in measures_: with two
// measures, 1 selects the second and 2 selects nothing.
void CSystem::SelectAllOfStaff(std::vector<CChunk*>& selection, int staffIndex) {
    for (size_t k = 0; k < measures_.size(); ++k)
        if (measures_[k] && (staffIndex < 0 || size_t(staffIndex) == k))
            measures_[k]->SelectAll(selection);
}

// Uses the same staffIndex convention as SelectAllOfStaff. Results are appended to what the list
// already holds, and the pointers stay owned by the system.
void CSystem::CollectMeasures(std::vector<CMeasure*>& list, int staffIndex) const {
    for (size_t k = 0; k < measures_.size(); ++k)
        if (measures_[k] && (staffIndex < 0 || size_t(staffIndex) == k))
            list.push_back(measures_[k].get());
}

int CSystem::CountSelectedEvents() const {
    int count = 0;
    for (const auto& m : measures_)
        if (m)
            count += m->CountSelectedEvents();
    return count;
}

void CSystem::ResetTextStylesWithUndo(COperationRecorder& recorder, int value) {
    for (auto& m : measures_)
        if (m)
            m->ResetTextStylesWithUndo(recorder, value);
}

void CSystem::SetSelectedTextStyleWithUndo(COperationRecorder& recorder, int style) {
    for (auto& m : measures_)
        if (m)
            m->SetSelectedTextStyleWithUndo(recorder, style);
}

void CSystem::RemapTextStyles(COperationRecorder& recorder, const std::map<int, int>& styleMap) {
    for (auto& m : measures_)
        if (m)
            m->RemapTextStyles(recorder, styleMap);
}

void CSystem::MeasureTexts(const std::function<int32_t(const std::string&)>& measure) {
    for (auto& m : measures_)
        if (m)
            m->MeasureTexts(measure, {});
}

void CSystem::CleanUpAfterRecognition(COperationRecorder& recorder) {
    for (auto& m : measures_)
        if (m)
            m->CleanUpAfterRecognition(recorder);
}

void CSystem::MarkRhythmErrors() {
    for (auto& m : measures_)
        if (m)
            m->SetRhythmError(true);
}

// Measure n itself is not tested: n = 2 looks at measures 0 and 1. A count beyond the last measure
// is cut off there, and n = 0 gives false.
bool CSystem::HasRhythmErrorAbove(int n) const {
    for (int k = 0; k < n && k < GetMeasureCount(); ++k)
        if (measures_[size_t(k)] && measures_[size_t(k)]->HasRhythmError())
            return true;
    return false;
}

// Changes the measures directly, with no undo step. Measures are judged one by one: with offset
// -2, page 3 becomes 1 while page 1 would become -1 and therefore stays 1.
void CSystem::ShiftRecogPages(int offset) {
    for (auto& m : measures_) {
        if (!m)
            continue;
        CRecogRect rect = m->GetRecogRect();
        if (!rect.IsRecognised())
            continue;
        const int moved = rect.pageIndex + offset;
        // An index that would leave 16 bits stays where it was.
        if (moved < 0 || moved > std::numeric_limits<int16_t>::max())
            continue;
        // The sum was formed and range-checked as an int, so this narrowing cannot change its
        // value. rect is a copy, hence the write back to the measure.
        rect.pageIndex = static_cast<int16_t>(moved);
        m->SetRecogRectDirect(rect);
    }
}

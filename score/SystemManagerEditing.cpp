// The system manager's commands over the whole part: finishing a recognised part, clearing it, deleting
// the selection, the time signatures, and the forwarders that run one staff or system operation over all.
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/MidiChunks.h"
#include "notation/SignatureOperations.h"
#include "notation/TimeSignatureChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

// Pan controller values for a pair of staves. Both lie 50 steps from the MIDI centre of 64 (64 -
// 50 = 14, 64 + 50 = 114), so the pair is spread evenly within the 0 to 127 range.
constexpr int kPanLeft = 14;
constexpr int kPanRight = 114;

} // namespace

void CSystemManager::RelinkAllClefs() {
    for (const auto& staff : staves_)
        if (staff)
            staff->RelinkClefs();
}

// Runs the passes in a fixed order: staff and system clean-up first, then the moves between
// systems, and after those the passes that depend on which systems exist. Span segments and
// vertical events are each rebuilt more than once, because a pass in between changes what they
// were derived from.
void CSystemManager::FinishRecognition(COperationRecorder& recorder) {
    const std::vector<CStaff*> staves = Staves();
    for (CStaff* staff : staves) {
        staff->AfterLoad();
        staff->RebuildSpanSegments();
    }
    // This walks the vector itself, so the clean-up of a system must not add or remove systems.
    // Merging them is left to NormalizeSystemEnds, which runs after the loop.
    for (const auto& system : systems_)
        if (system)
            system->CleanUpAfterRecognition(recorder);
    // Systems can be joined here, so ending numbers and span segments are worked out afterwards;
    // computed earlier they would describe the old division into systems.
    NormalizeSystemEnds(recorder);
    RenumberEndings();
    for (CStaff* staff : Staves())
        staff->RebuildSpanSegments();
    for (CStaff* staff : Staves())
        staff->RemoveRedundantKeySignatures(recorder);
    LinkTimeSignatures();
    RelinkAllClefs();
    RefreshVerticalEvents(recorder);
    // Ties, trills and tuplets are put right only once signatures and clefs are linked. The span
    // segments and vertical events that follow are then rebuilt from the corrected state.
    for (CStaff* staff : Staves()) {
        staff->RepairTies(recorder);
        staff->SnapTrillsAndTuplets();
    }
    for (CStaff* staff : Staves())
        staff->RebuildSpanSegments();
    RefreshVerticalEvents(recorder);
}

// Takes the part apart from the outside in: spans first, since they can reach across measures and
// systems, then the contents of each system, then the surplus staves and systems. Every deletion
// goes through the recorder, so undo restores them in the opposite order.
void CSystemManager::ClearAll(COperationRecorder& recorder) {
    for (CStaff* staff : Staves())
        staff->DeleteAllSpans(recorder);
    for (int i = 0; i < GetSystemCount(); ++i)
        GetSystem(i)->Clear(recorder);
    // One staff at a time: a staff's ossia staves may be all that would be left.
    while (GetStaffCount() > 1)
        DeleteStaffWithUndo(recorder, GetStaff(GetStaffCount() - 1));
    // Deleting from the end keeps the first system as the survivor. The loop relies on each
    // deletion taking effect at once, as the count is read again every round.
    while (GetSystemCount() > 1)
        DeleteSystemWithUndo(recorder, GetLastSystem());
    if (CSystem* system = GetFirstSystem())
        system->DeselectMeasures();
}

void CSystemManager::DeleteSelection(COperationRecorder& recorder) {
    // The loop runs over a copy of the pointers because DeleteSystemWithUndo changes systems_,
    // which would invalidate an iterator into it.
    std::vector<CSystem*> systems;
    for (const auto& s : systems_)
        systems.push_back(s.get());
    for (CSystem* system : systems) {
        // The copied list may name a system that has left the part in an earlier round, so its
        // membership is checked before anything is called on it.
        if (IndexOfSystem(system) == kNotFound)
            continue;
        system->DeleteSelectionWithUndo(recorder);
        if (!system->AllMeasuresHidden())
            continue;
        // The part must keep one system, so the last one is cleared instead of deleted. With three
        // systems that all end up hidden, the first two are deleted; the third finds a count of 1,
        // and ClearAll reduces the part to one empty system and one staff. Nothing remains to
        // visit, hence the return.
        if (GetSystemCount() < 2) {
            ClearAll(recorder);
            return;
        }
        DeleteSystemWithUndo(recorder, system);
    }
    if (CSystem* first = GetFirstSystem())
        first->UpdateVerticalEvents(recorder, false);
}

void CSystemManager::KeepFirstTimeSignatureOnly(COperationRecorder& recorder) {
    CSystem* first = GetFirstSystem();
    if (!first)
        return;
    for (int i = 1; i < GetSystemCount(); ++i) {
        CSystem* system = GetSystem(i);
        // Time signatures are shared between systems, so the test is for one that belongs to this
        // system. Without it, a system merely governed by an earlier signature could cause that
        // one to be deleted, including the first system's.
        if (system->HasOwnTimeSignature())
            system->GetTimeSignature()->DeleteWithUndo(&recorder, nullptr);
    }
    if (!first->GetTimeSignature()) {
        // Two operations are needed: the insertion places a new signature on the system, and the
        // change then gives it its values. The pointer is fetched from the system in between,
        // because the signature does not exist before the first operation has run.
        recorder.Execute(std::make_unique<COpTimeSignatureIns>(first, recorder.NextObjectId()));
        if (CTimeSignatureChunk* made = first->GetTimeSignature())
            recorder.Execute(std::make_unique<COpTimeSignatureChg>(made, 4, 0, true));
    }
}

void CSystemManager::RefreshVerticalEvents(COperationRecorder& recorder) {
    const CSystem* first = GetFirstSystem();
    if (!first)
        return;
    // The index runs over the staves of the first system. A slot can be empty, and hidden measures
    // are passed over.
    for (int k = 0; k < first->GetMeasureCount(); ++k)
        if (CMeasure* m = first->GetMeasure(k); m && m->IsLaidOut())
            m->UpdateVerticalEvents(recorder, false, false);
}

// An unknown staff id returns null before anything is recorded. Otherwise the staff's index serves
// as the measure slot in every system.
CStaff* CSystemManager::AddStaffMeasures(COperationRecorder& recorder, int32_t staffId,
                                         const CStaff* templateStaff) {
    int index = 0;
    CStaff* staff = FindStaffById(staffId, &index);
    if (!staff)
        return nullptr;
    for (int i = 0; i < GetSystemCount(); ++i) {
        CSystem* system = GetSystem(i);
        // Only an empty slot gets a new measure, but an existing one still takes the template's
        // parameters. With three systems and the slot of the second already filled, CreateMeasure
        // runs for systems 0 and 2, while parameters are copied in all three.
        if (!system->GetMeasure(index))
            CreateMeasure(i, index, recorder);
        // The slot is read again because CreateMeasure returns the system, not the measure. The
        // template's measure comes from the same system index, so the two staves correspond system
        // by system.
        CMeasure* made = system->GetMeasure(index);
        CMeasure* model = templateStaff ? templateStaff->GetMeasure(i) : nullptr;
        if (made && model)
            model->CopyParamsTo(made, recorder, true);
    }
    const CMeasure* model = templateStaff ? templateStaff->GetMeasure(0) : nullptr;
    const CClefChunk* clef = model ? model->GetStartClef() : nullptr;
    // The clef goes in after the loop, when the staff's first measure exists. Only the type is
    // taken from the template; the clef itself is a new object with its own id.
    if (CMeasure* first = staff->GetMeasure(0); clef && first)
        if (CClefChunk* made = CreateClefWithUndo(recorder, first, 0, recorder.NextObjectId()))
            made->SetTypeWithUndo(recorder, clef->GetType());
    return staff;
}

void CSystemManager::PanStaffPair(COperationRecorder& recorder, CStaff* first, CStaff* second) {
    // Begin and End make one captioned group of both changes, so they must stay paired. Either
    // staff may be null and is then skipped.
    recorder.Begin(kCaptionChangeControllerValue);
    if (first)
        first->SetPanController(recorder, kPanLeft);
    if (second)
        second->SetPanController(recorder, kPanRight);
    recorder.End();
}

// --- forwarders
// -----------------------------------------------------------------------------------------------

void CSystemManager::DeselectAll() {
    for (const auto& s : systems_)
        if (s)
            s->DeselectAll();
}

void CSystemManager::CollectSelection(std::vector<CChunk*>& list) {
    for (const auto& s : systems_)
        if (s)
            s->AddSelectedToSelection(list);
}

int CSystemManager::CountSelectedEvents() const {
    int count = 0;
    for (const auto& s : systems_)
        if (s)
            count += s->CountSelectedEvents();
    return count;
}

// Works as a toggle decided for each staff on its own: where UnbeamSelectedStems reports success,
// nothing is beamed. If the selection covers a beamed group on one staff and loose stems on
// another, the first is unbeamed and the second beamed in the same command.
void CSystemManager::BeamSelection(COperationRecorder& recorder) {
    for (CStaff* staff : Staves()) {
        if (!staff->HasSelection(kTagStem))
            continue;
        // Each call handles one voice and one stem direction, so stems of different voices or
        // directions never go into the same call.
        if (!staff->UnbeamSelectedStems(recorder))
            for (int direction = 0; direction < 2; ++direction)
                for (int voice = 0; voice < CStaff::kVoiceCount; ++voice)
                    staff->BeamSelectedStems(recorder, voice, direction);
        // Either branch can leave a beam with a single stem, so these are removed before the spans
        // are refreshed.
        staff->RemoveSingleStemBeams(recorder);
        staff->RefreshSpans(recorder);
    }
}

bool CSystemManager::FlipSelectedStems(COperationRecorder& recorder) {
    bool any = false;
    // The call stands to the left of || so that every staff is processed. Written as any || call,
    // the loop would stop working after the first staff that reports a change. The other
    // forwarders that return a bool depend on the same order.
    for (CStaff* staff : Staves())
        any = staff->FlipSelectedStems(recorder) || any;
    return any;
}

void CSystemManager::SplitSelectedChords(COperationRecorder& recorder) {
    for (CStaff* staff : Staves())
        staff->SplitSelectedChords(recorder);
}

void CSystemManager::MergeSelectedEvents(COperationRecorder& recorder) {
    for (CStaff* staff : Staves())
        staff->MergeSelectedEvents(recorder);
}

void CSystemManager::SplitSelectedEvents(COperationRecorder& recorder) {
    for (CStaff* staff : Staves())
        staff->SplitSelectedEvents(recorder);
}

void CSystemManager::MergeOrSplitSelectedEvents(COperationRecorder& recorder) {
    // The count covers the whole part, not one staff. One selected event on each of two staves
    // gives 2, so the merge is run on both staves although neither has two events selected.
    const int count = CountSelectedEvents();
    if (count == 1)
        SplitSelectedEvents(recorder);
    else if (count >= 2)
        MergeSelectedEvents(recorder);
}

void CSystemManager::SwapSelectedVoices(COperationRecorder& recorder) {
    for (CStaff* staff : Staves())
        staff->SwapSelectedVoices(recorder);
}

void CSystemManager::ToggleHookSides(COperationRecorder& recorder) {
    for (CStaff* staff : Staves())
        staff->ToggleHookSides(recorder);
}

void CSystemManager::ClearSelectedArticulations(COperationRecorder& recorder) {
    for (CStaff* staff : Staves())
        staff->ClearArticulations(recorder);
}

void CSystemManager::ClearPermanentVoiceOfSelected(COperationRecorder& recorder) {
    for (CStaff* staff : Staves())
        staff->ClearSelectedPermanentVoices(recorder);
}

bool CSystemManager::HumanizeVelocities(COperationRecorder& recorder, double factor) {
    bool any = false;
    for (CStaff* staff : Staves())
        any = staff->CompressVelocities(recorder, factor) || any;
    return any;
}

bool CSystemManager::HumanizeTempi(COperationRecorder& recorder, double factor) {
    bool any = false;
    for (CStaff* staff : Staves())
        any = staff->CompressTempi(recorder, factor) || any;
    return any;
}

bool CSystemManager::SetVelocities85(COperationRecorder& recorder) {
    bool any = false;
    for (CStaff* staff : Staves())
        any = staff->SetDefaultVelocities(recorder) || any;
    return any;
}

bool CSystemManager::DeleteInvisibleTempoMarks(COperationRecorder& recorder) {
    bool any = false;
    for (CStaff* staff : Staves())
        any = staff->DeleteInvisibleTempoMarks(recorder) || any;
    return any;
}

void CSystemManager::SetHairpinVelocities(COperationRecorder& recorder, int32_t begin, int32_t end,
                                          int kind) {
    for (CStaff* staff : Staves())
        staff->SetHairpinVelocities(recorder, begin, end, kind);
}

void CSystemManager::SetCrescendoVelocities(COperationRecorder& recorder, int32_t begin, int32_t end,
                                            int kind) {
    for (CStaff* staff : Staves())
        staff->SetCrescendoVelocities(recorder, begin, end, kind);
}

void CSystemManager::SetSlurExtension(COperationRecorder& recorder, int32_t value, bool enabled) {
    for (CStaff* staff : Staves())
        staff->SetSlurExtension(recorder, value, enabled);
}

void CSystemManager::SetTrillProperties(COperationRecorder& recorder, int32_t level) {
    for (CStaff* staff : Staves())
        staff->SetTrillProperties(recorder, level);
}

void CSystemManager::SetAccelerandoValues(COperationRecorder& recorder, int32_t begin, int32_t end,
                                          int kind) {
    for (CStaff* staff : Staves())
        staff->SetAccelerandoValues(recorder, begin, end, kind);
}

void CSystemManager::ResetTextStyles(COperationRecorder& recorder, int value) {
    for (const auto& s : systems_)
        if (s)
            s->ResetTextStylesWithUndo(recorder, value);
}

void CSystemManager::SetSelectedTextStyle(COperationRecorder& recorder, int style) {
    for (const auto& s : systems_)
        if (s)
            s->SetSelectedTextStyleWithUndo(recorder, style);
}

void CSystemManager::RemapTextStyles(COperationRecorder& recorder, const std::map<int, int>& styleMap) {
    for (const auto& s : systems_)
        if (s)
            s->RemapTextStyles(recorder, styleMap);
}

void CSystemManager::SetArpeggioStyle(COperationRecorder& recorder, uint8_t style) {
    for (CStaff* staff : Staves())
        staff->SetArpeggioStyle(recorder, style);
}

void CSystemManager::ChangeDurationParam(COperationRecorder& recorder, int parameter, int32_t value,
                                         bool stems, bool rests) {
    for (CStaff* staff : Staves())
        staff->ChangeDurationParam(recorder, parameter, value, stems, rests);
}

void CSystemManager::SetTupletData(COperationRecorder& recorder, int key, int32_t target,
                                   const std::string& text) {
    for (CStaff* staff : Staves())
        staff->SetTupletData(recorder, key, target, text);
}

void CSystemManager::CopyStartSpacingToHiddenMeasures(COperationRecorder& recorder) {
    for (CStaff* staff : Staves())
        staff->CopyStartSpacingToHiddenMeasures(recorder);
}

bool CSystemManager::RebeamSelectedMeasures(COperationRecorder& recorder) {
    bool any = false;
    for (const auto& s : systems_)
        if (s)
            any = s->RebeamSelectedWithUndo(recorder) || any;
    return any;
}

// Within each system, every other measure is made to match the reference measure: the first
// visible one, or slot 0 when none is visible. If that slot is empty too, the system is left as it
// is.
void CSystemManager::UnifyKeySignaturesPerSystem(COperationRecorder& recorder) {
    for (const auto& s : systems_) {
        if (!s)
            continue;
        CSystem& system = *s;
        CMeasure* reference = system.GetFirstVisibleMeasure();
        if (!reference)
            reference = system.GetMeasure(0);
        if (!reference)
            continue;
        // Null here means the reference has no key signature of its own, and the other measures
        // then lose theirs. With counts of 2, 3 and none, the second signature is changed to 2 and
        // the third measure gets a new one with 2.
        const CKeySignatureChunk* key = reference->GetOwnKeySignature();
        for (int k = 0; k < system.GetMeasureCount(); ++k) {
            CMeasure* m = system.GetMeasure(k);
            if (!m || m == reference)
                continue;
            if (CKeySignatureChunk* own = m->GetOwnKeySignature()) {
                if (key)
                    own->ChangeWithUndo(recorder, key->GetCount(), key->GetKind(), key->GetShowChangeAtEnd());
                else
                    own->DeleteWithUndo(&recorder, nullptr);
            } else if (key) {
                // A new signature does not yet carry the reference's values, so a recorded change
                // follows the creation. If creation yields nothing, the measure is skipped.
                if (CKeySignatureChunk* made =
                        CreateKeySignatureWithUndo(recorder, recorder.NextObjectId(), m))
                    made->ChangeWithUndo(recorder, key->GetCount(), key->GetKind(),
                                         key->GetShowChangeAtEnd());
            }
        }
    }
}

void CSystemManager::KeepFirstKeySignatureOnly(COperationRecorder& recorder) {
    for (CStaff* staff : Staves())
        staff->KeepFirstKeySignatureOnly(recorder);
}

void CSystemManager::KeepFirstClefOnly(COperationRecorder& recorder, bool force) {
    for (CStaff* staff : Staves())
        staff->KeepFirstClefOnly(recorder, force);
}

void CSystemManager::RemoveRedundantClefs(COperationRecorder& recorder) {
    for (CStaff* staff : Staves())
        staff->RemoveRedundantClefs(recorder);
}

void CSystemManager::RemoveRedundantKeySignatures(COperationRecorder& recorder) {
    for (CStaff* staff : Staves())
        staff->RemoveRedundantKeySignatures(recorder);
}

void CSystemManager::LayoutAllVoices() {
    for (CStaff* staff : Staves())
        staff->LayoutVoices();
}

void CSystemManager::GetVoiceUse(std::array<uint8_t, 4 * kMaxVoiceStaves>& use) const {
    use.fill(0);
    // Staff 2, voice 3 lands at 4 * 2 + 3 = 11. Staves from index 100 on are not reported, which
    // keeps the index inside the 400 entries.
    for (int k = 0; k < GetStaffCount() && k < kMaxVoiceStaves; ++k)
        for (int voice = 0; voice < 4; ++voice)
            use[size_t(4 * k + voice)] = GetStaff(k)->UsesVoice(voice) ? 1 : 0;
}

void CSystemManager::DeleteVoices(COperationRecorder& recorder, const std::vector<uint8_t>& keep) {
    // The table has the layout GetVoiceUse fills, and only complete groups of four count. With 10
    // entries, 10 / 4 gives 2 staves, and entries 8 and 9 are ignored. Staves beyond the table
    // keep all their voices.
    const size_t staves = std::min({size_t(GetStaffCount()), size_t(kMaxVoiceStaves), keep.size() / 4});
    for (size_t k = 0; k < staves; ++k)
        for (int voice = 0; voice < 4; ++voice)
            if (keep[4 * k + size_t(voice)] == 0)
                GetStaff(int(k))->DeleteVoiceInRange(recorder, nullptr, nullptr, voice);
}

void CSystemManager::UpdateAllSpanSegments() {
    for (CStaff* staff : Staves())
        staff->UpdateSpanSegments();
}

void CSystemManager::SetStaffTemplates(COperationRecorder& recorder, const std::vector<int>& table) {
    // A table shorter than the staff list leaves the remaining staves unchanged. Comparing first
    // avoids recording an operation for a staff that already has its template.
    for (int k = 0; k < GetStaffCount() && size_t(k) < table.size(); ++k)
        if (CStaff* staff = GetStaff(k); staff->GetTemplateIndex() != table[size_t(k)])
            staff->SetTemplate(recorder, table[size_t(k)]);
}

void CSystemManager::ShiftRecogPages(int offset) {
    for (const auto& s : systems_)
        if (s)
            s->ShiftRecogPages(offset);
}

void CSystemManager::MergeOssiaPairs() {
    // The pairs overlap, so content moves down through a run of ossia staves: with three in a row,
    // the first goes into the second, and the second then passes everything on to the third. The
    // emptied staves stay in the list, and no undo is recorded.
    for (int k = 0; k + 1 < GetStaffCount(); ++k) {
        CStaff* a = GetStaff(k);
        CStaff* b = GetStaff(k + 1);
        if (a->IsOssia() && b->IsOssia())
            a->MergeInto(*b);
    }
}

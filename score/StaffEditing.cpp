// A staff's editing: its clefs and key signatures as a whole, deleting and emptying it, the forwarders
// that run one measure or span operation along it, its selected stems and beams, and the removal and
// merging that recognition does without undo.
#include "notation/AccelerandoChunk.h"
#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/DurationChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunk.h"
#include "notation/LongChunkOperations.h"
#include "notation/MidiChunks.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TrillChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/InstrumentTemplateTable.h"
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

constexpr int kTrebleClef = 1;
constexpr int kPercussionClef = 10;
constexpr uint8_t kSharpKind = 0x80;
constexpr int32_t kPanController = 10;

bool IsStemChunk(const CDurationChunk* d) {
    return d && d->GetTag() == kTagStem;
}

// The span data of one tag, copied first: the operations may add to or take from the list.
std::vector<CLongChunkData*> SpansOfTag(const CStaff& staff, uint32_t tag) {
    // Tag 0 takes the spans of every tag, which DeleteAllSpans, Empty, RefreshSpans and
    // SnapTrillsAndTuplets use. The pointers are borrowed; the staff still owns the data.
    std::vector<CLongChunkData*> list;
    for (const auto& data : staff.AttachedObjects())
        if (data && (tag == 0 || data->GetTag() == tag))
            list.push_back(data.get());
    return list;
}

// Collects the selected durations before the caller changes anything, because the walk finds each
// next duration from the current one and would be upset by an operation that alters or removes it.
std::vector<CDurationChunk*> SelectedDurations(const CStaff& staff) {
    std::vector<CDurationChunk*> list;
    for (CDurationChunk* d = staff.FindNextDuration(nullptr); d; d = staff.FindNextDuration(d))
        if (d->IsSelected())
            list.push_back(d);
    return list;
}

// Gathers the clefs of all measures, not just those at a measure's start. Callers delete from this
// list, so no measure's chunk list changes while it is being walked.
std::vector<CClefChunk*> ClefsOf(const CStaff& staff) {
    std::vector<CClefChunk*> list;
    for (const CMeasure* m : staff.Measures())
        if (m)
            for (const auto& c : m->Chunks())
                if (c->GetTag() == kTagClef)
                    list.push_back(static_cast<CClefChunk*>(c.get()));
    return list;
}

// Returns the first shown measure in staff order and passes over empty slots. The result is null
// when the whole staff is hidden, so each caller needs a default or an early return.
CMeasure* FirstShownMeasure(const CStaff& staff) {
    for (CMeasure* m : staff.Measures())
        if (m && m->IsShown())
            return m;
    return nullptr;
}

bool HasVerticalEvent(const CMeasure& m) {
    return m.FindNextVerticalEvent(nullptr) != nullptr;
}

} // namespace

// Hands the program of template row i and the table's instrument scheme to nameOf. An index
// outside the table or an empty nameOf gives an empty string; calling an empty std::function would
// throw.
std::string GetTemplateProgramName(const CInstrumentTemplateTable& table, int i,
                                   const std::function<std::string(int, int)>& nameOf) {
    if (i < 0 || i >= table.Count() || !nameOf)
        return {};
    return nameOf(table.At(i).program, table.InstrumentScheme());
}

// --- names, template, voices -------------------------------------------------------------------------

void CStaff::SetNameAndAbbreviation(COperationRecorder& recorder, const std::string& name,
                                    const std::string& abbreviation) {
    const CInstrumentTemplateTable* table = GetInstrumentTemplates();
    // The template index can lie outside the table, so it is checked before the template's texts
    // are read. Without a valid template both texts are stored as given.
    const bool inTable = table && templateIndex_ >= 0 && templateIndex_ < table->Count();
    // A text equal to the template's is stored as an empty string, so the staff keeps only what
    // differs. Name and abbreviation are judged separately: a changed name can go with an empty
    // abbreviation.
    const std::string own = inTable && name == table->GetInstrumentTemplateName(templateIndex_) ? "" : name;
    const std::string ownAbbreviation =
        inTable && abbreviation == table->GetInstrumentTemplateAbbreviation(templateIndex_) ? ""
                                                                                            : abbreviation;
    recorder.Execute(std::make_unique<COpStaffNameAbbr>(this, own, ownAbbreviation));
    // This has to follow the operation, since UpdateTrackNameEvent reads GetName and would
    // otherwise compare the event with the previous name. SetTemplate keeps the same order.
    UpdateTrackNameEvent(&recorder);
}

void CStaff::SetTemplate(COperationRecorder& recorder, int templateIndex) {
    recorder.Execute(std::make_unique<COpStaffTemplate>(this, templateIndex));
    UpdateTrackNameEvent(&recorder);
}

void CStaff::SetVoiceInstrument(COperationRecorder& recorder, int voice, int program) {
    if (voice < 0 || voice >= kVoiceCount)
        return;
    const CInstrumentTemplateTable* table = GetInstrumentTemplates();
    // A program equal to the template's is recorded as kTemplateProgram, which marks the voice as
    // using the template instead of a fixed number.
    if (table && templateIndex_ >= 0 && templateIndex_ < table->Count() &&
        program == table->At(templateIndex_).program)
        program = CStaffVoiceInstrument::kTemplateProgram;
    recorder.Execute(std::make_unique<COpStaffVoiceInstr>(this, voice, program));
}

// Returns the first track name event in measure order, wherever it stands. UpdateTrackNameEvent
// therefore changes an event in a later measure in place and does not add a second one to measure
// 0.
CMeasureChunk* CStaff::FindTrackNameEvent() const {
    for (const CMeasure* m : measures_)
        if (m)
            for (const auto& c : m->Chunks())
                if (c->GetTag() == kTagMetaEvent && c->GetCreateParam() == kMetaTypeTrackName)
                    return c.get();
    return nullptr;
}

// Brings the track name event in line with GetName: an ossia staff loses its event, and another
// staff has it changed, or created in measure 0. With a recorder the changes go through undo
// operations; with null they are made directly on the chunks.
void CStaff::UpdateTrackNameEvent(COperationRecorder* recorder) {
    auto* event = static_cast<CMetaEvChunk*>(FindTrackNameEvent());
    if (IsOssia()) {
        if (event) {
            if (recorder)
                event->DeleteWithUndo(recorder, nullptr);
            else if (CMeasure* m = event->GetMeasure())
                m->RemoveChunk(event, true, nullptr);
        }
        return;
    }
    const std::string name = GetName();
    if (event) {
        // An unchanged text returns here, so no operation without effect is recorded.
        if (event->GetText() == name)
            return;
        if (recorder)
            event->SetTextWithUndo(recorder, name);
        else
            event->SetText(name);
        return;
    }
    CMeasure* first = GetMeasure(0);
    if (!first)
        return;
    if (recorder) {
        CreateMetaTextEventWithUndo(recorder, first, recorder->NextObjectId(), kMetaTypeTrackName, 0, name);
        return;
    }
    // Without a recorder the new event's id comes from the staff's own counter in place of
    // NextObjectId. If there is no counter, no event is made.
    CIdCounter* counter = GetIdCounter();
    if (!counter)
        return;
    auto made = std::make_unique<CMetaEvChunk>(TakeNextId(*counter), kMetaTypeTrackName);
    made->SetText(name);
    first->AddChunkDirect(std::move(made));
}

bool CStaff::AnyMeasureRowFlag() const {
    return std::any_of(measures_.begin(), measures_.end(),
                       [](const CMeasure* m) { return m && m->IsLaidOut(); });
}

// --- clefs and key signatures -----------------------------------------------------------------------------

void CStaff::RemoveRedundantClefs(COperationRecorder& recorder) {
    // Chaining is off while the measures drop their clefs and comes back after the last measure.
    // EnableClefChaining runs whatever the flag was on entry.
    clefChaining_ = false;
    for (CMeasure* m : measures_)
        if (m)
            m->RemoveRedundantClefs(recorder);
    EnableClefChaining();
}

void CStaff::RemoveRedundantKeySignatures(COperationRecorder& recorder) {
    // Holds the last signature that was kept. A deleted one never takes its place, so the pointer
    // is not left on a deleted chunk. With counts 2, 2, 3, 2 of one kind only the second goes: the
    // last one differs from the 3 before it.
    const CKeySignatureChunk* previous = nullptr;
    for (CMeasure* m : measures_) {
        CKeySignatureChunk* own = m ? m->GetOwnKeySignature() : nullptr;
        if (!own)
            continue;
        if (previous && previous->GetKind() == own->GetKind() && previous->GetCount() == own->GetCount())
            own->DeleteWithUndo(&recorder, nullptr);
        else
            previous = own;
    }
    LinkKeySignatures();
}

void CStaff::KeepFirstKeySignatureOnly(COperationRecorder& recorder) {
    CMeasure* first = GetMeasure(0);
    if (!first)
        return;
    // These defaults, the sharp kind with a count of 0, apply when no measure is shown or the
    // shown one has no key signature. The values are copied out before the deletions below, which
    // may remove the very chunk they come from.
    uint8_t kind = kSharpKind;
    int count = 0;
    bool flag = false;
    if (const CMeasure* shown = FirstShownMeasure(*this))
        if (const CKeySignatureChunk* key = shown->GetKeySignature()) {
            kind = key->GetKind();
            count = key->GetCount();
            flag = key->GetShowChangeAtEnd();
        }
    for (CMeasure* m : measures_)
        if (CKeySignatureChunk* own = m ? m->GetOwnKeySignature() : nullptr)
            own->DeleteWithUndo(&recorder, nullptr);
    // The new signature goes into measure 0 even when its values came from a later measure, the
    // first one shown. Creation comes after the deletions, or the new chunk would be deleted with
    // the rest.
    if (CKeySignatureChunk* made = CreateKeySignatureWithUndo(recorder, recorder.NextObjectId(), first))
        made->ChangeWithUndo(recorder, count, kind, flag);
    LinkKeySignatures();
}

void CStaff::KeepFirstClefOnly(COperationRecorder& recorder, bool /*force*/) {
    CMeasure* first = GetMeasure(0);
    if (!first)
        return;
    // The type is read before the clefs are deleted, as the shown measure's start clef is among
    // those that may go. A staff with no shown measure or no start clef gets a treble clef.
    int type = kTrebleClef;
    if (const CMeasure* shown = FirstShownMeasure(*this))
        if (const CClefChunk* clef = shown->GetStartClef())
            type = clef->GetType();
    for (CClefChunk* clef : ClefsOf(*this))
        clef->DeleteWithUndo(&recorder, nullptr);
    if (CClefChunk* made = CreateClefWithUndo(recorder, first, 0, recorder.NextObjectId()))
        made->SetTypeWithUndo(recorder, type);
    RelinkClefs();
}

// Acts only when measure 0 is hidden: a clef and the key signatures from the hidden measures right
// after it move into it. Both searches end at the first shown measure or empty slot, so nothing
// beyond that hidden run is touched.
void CStaff::PullStartIntoFirstMeasure(COperationRecorder& recorder) {
    CMeasure* first = GetMeasure(0);
    recorder.Begin(0);
    if (first && !first->IsShown()) {
        // GetStartClef can return a clef that stands in another measure, so the clef counts as the
        // first measure's own only if its measure matches.
        const bool ownClef = first->GetStartClef() && first->GetStartClef()->GetMeasure() == first;
        if (!ownClef)
            for (size_t i = 1; i < measures_.size(); ++i) {
                CMeasure* m = measures_[i];
                if (!m || m->IsShown())
                    break;
                CClefChunk* clef = m->GetStartClef();
                // Only a clef at position 0 of the measure it stands in qualifies. Its type is
                // saved before the deletion, because the replacement is a new chunk with a new id.
                if (clef && clef->GetMeasure() == m && clef->GetPosition() == 0) {
                    const int type = clef->GetType();
                    clef->DeleteWithUndo(&recorder, nullptr);
                    if (CClefChunk* made = CreateClefWithUndo(recorder, first, 0, recorder.NextObjectId()))
                        made->SetTypeWithUndo(recorder, type);
                    break;
                }
            }
        if (!first->GetOwnKeySignature())
            for (size_t i = 1; i < measures_.size(); ++i) {
                CMeasure* m = measures_[i];
                if (!m || m->IsShown())
                    break;
                CKeySignatureChunk* key = m->GetOwnKeySignature();
                if (!key)
                    continue;
                // The loop runs on through the hidden measures: each signature found is deleted
                // and its values are written over the one in the first measure, which is created
                // only once. If two hidden measures carry counts 2 and 3, the first measure ends
                // with 3.
                const int count = key->GetCount();
                const uint8_t kind = key->GetKind();
                const bool flag = key->GetShowChangeAtEnd();
                key->DeleteWithUndo(&recorder, nullptr);
                CKeySignatureChunk* target = first->GetOwnKeySignature();
                if (!target)
                    target = CreateKeySignatureWithUndo(recorder, recorder.NextObjectId(), first);
                if (target)
                    target->ChangeWithUndo(recorder, count, kind, flag);
            }
        if (clefChaining_)
            RelinkClefs();
        LinkKeySignatures();
    }
    recorder.End();
}

// Leaves the clef links as they are; SetPercussionMode relinks after it has placed its clef.
void CStaff::RemoveClefsForPercussion(COperationRecorder& recorder) {
    for (CClefChunk* clef : ClefsOf(*this))
        clef->DeleteWithUndo(&recorder, nullptr);
}

// Puts a percussion clef at position 0 of measure 0 under the id the caller supplies, and returns
// it. The result is null when there is no measure 0 or no clef could be created. Clefs already in
// the staff are not deleted here.
CClefChunk* CStaff::SetPercussionMode(COperationRecorder& recorder, int32_t id) {
    CMeasure* first = GetMeasure(0);
    if (!first)
        return nullptr;
    CClefChunk* clef = CreateClefWithUndo(recorder, first, 0, id);
    if (clef)
        clef->SetTypeWithUndo(recorder, kPercussionClef);
    RelinkClefs();
    return clef;
}

// --- whole-staff editing ----------------------------------------------------------------------------------

void CStaff::Delete(COperationRecorder& recorder) {
    CSystemManager* manager = manager_;
    // A staff that its manager does not list is left alone, and the return comes before Begin, so
    // no step is opened for it.
    if (!manager || manager->IndexOfStaff(this) == CSystemManager::kNotFound)
        return;
    recorder.Begin(kCaptionDeleteStaff);
    if (!IsOssia()) {
        // A staff takes its ossia staves with it: those of the top kind directly above and those
        // of the bottom kind directly below. The neighbour is asked for anew in each round, since
        // the previous one has left the part. An ossia staff skips these loops, so the recursion
        // goes one level deep.
        while (CStaff* above = GetPreviousStaff()) {
            if (above->GetOssiaKind() != kOssiaTop)
                break;
            above->Delete(recorder);
        }
        while (CStaff* below = GetNextStaff()) {
            if (below->GetOssiaKind() != kOssiaBottom)
                break;
            below->Delete(recorder);
        }
    }
    // The part is fetched while the staff is still in its manager. The bracketing is rebuilt after
    // the deletion, so that it is worked out for the staves that remain.
    CPart* part = GetPart();
    manager->DeleteStaffWithUndo(recorder, this);
    if (part)
        part->RebuildBracketing(recorder);
    recorder.End();
}

void CStaff::DeleteAllSpans(COperationRecorder& recorder) {
    for (CLongChunkData* data : SpansOfTag(*this, 0))
        data->DeleteWithUndo(&recorder);
    if (CPart* part = GetPart())
        part->Repaginate();
}

void CStaff::ClearAllMeasures(COperationRecorder& recorder) {
    for (auto it = measures_.rbegin(); it != measures_.rend(); ++it)
        if (CMeasure* m = *it)
            m->DeleteAllChunksWithUndo(recorder, false);
}

void CStaff::Empty(COperationRecorder& recorder) {
    if (!IsOssia()) {
        // Emptied ossia staves stay in the part, so this walk steps on from one neighbour to the
        // next, where Delete asks again from the staff itself.
        for (CStaff* s = GetPreviousStaff(); s && s->GetOssiaKind() == kOssiaTop; s = s->GetPreviousStaff())
            s->Empty(recorder);
        for (CStaff* s = GetNextStaff(); s && s->GetOssiaKind() == kOssiaBottom; s = s->GetNextStaff())
            s->Empty(recorder);
    }
    // The spans go before the chunks of the measures, because their segments stand in those
    // measures.
    for (CLongChunkData* data : SpansOfTag(*this, 0))
        data->DeleteWithUndo(&recorder);
    if (CPart* part = GetPart())
        part->Repaginate();
    for (CMeasure* m : measures_)
        if (m)
            m->DeleteAllChunksWithUndo(recorder, true);
}

void CStaff::ShowAllMeasures(COperationRecorder& recorder) {
    for (CMeasure* m : measures_)
        if (m)
            m->SetShownWithUndo(recorder, true);
}

void CStaff::HideAllMeasures(COperationRecorder& recorder) {
    for (CMeasure* m : measures_)
        if (m)
            m->SetShownWithUndo(recorder, false);
}

void CStaff::FillMissingMeasures(COperationRecorder& recorder) {
    if (!manager_)
        return;
    // Can be run repeatedly: CreateMeasureInSystem returns without change for a system that
    // already has a measure at this staff's index.
    for (int i = 0; i < manager_->GetSystemCount(); ++i)
        CreateMeasureInSystem(recorder, i);
}

void CStaff::CreateMeasureInSystem(COperationRecorder& recorder, int systemIndex) {
    const CSystem* system = manager_ ? manager_->GetSystem(systemIndex) : nullptr;
    const int index = GetIndex();
    if (!system || index == CSystemManager::kNotFound || system->GetMeasure(index))
        return;
    manager_->CreateMeasure(systemIndex, index, recorder);
}

void CStaff::CopyStartSpacingToHiddenMeasures(COperationRecorder& recorder) {
    const CMeasure* shown = FirstShownMeasure(*this);
    // Parameter 2 is the staff space, the third value of ChangeParams. If the first shown measure
    // has -1 there, nothing is copied.
    if (!shown || shown->GetParam(2) == -1)
        return;
    // The loop stops at the first shown measure. If measures 0 and 1 are hidden and 2 is shown, 0
    // and 1 take all three values of 2, and later hidden measures keep theirs.
    for (CMeasure* m : measures_) {
        if (m == shown)
            break;
        if (m && !m->IsShown())
            m->ChangeParamsWithUndo(recorder, shown->GetParam(0), shown->GetParam(1), shown->GetParam(2));
    }
}

void CStaff::RefreshSpans(COperationRecorder& recorder) {
    for (CLongChunkData* data : SpansOfTag(*this, 0)) {
        // Deleting one span may take others with it, so each pointer is looked up in the staff
        // before it is used; one that is no longer attached is passed over.
        if (IndexOfAttachedObject(data) < 0)
            continue;
        data->RebuildSegments();
        // Completeness is judged after the rebuild, since the segments have only now been brought
        // up to date.
        if (!data->IsComplete())
            data->DeleteWithUndo(&recorder);
    }
}

void CStaff::SetPanController(COperationRecorder& recorder, int value) {
    CMeasure* first = GetMeasure(0);
    if (!first)
        return;
    recorder.Begin(kCaptionChangeControllerValue);
    // Each voice gets its own event, all between one Begin and End. The value is cut to seven bits
    // and scaled by 128: 64 becomes 8192, 127 becomes 16256, and 128 wraps to 0.
    for (int voice = 0; voice < kVoiceCount; ++voice)
        CreateControlEventWithUndo(&recorder, first, recorder.NextObjectId(), 0, voice, kPanController,
                                   (value & 0x7F) * 128);
    recorder.End();
}

// --- forwarders over the measures -------------------------------------------------------------------------

void CStaff::SplitSelectedEvents(COperationRecorder& recorder) {
    for (CMeasure* m : measures_)
        if (m)
            m->SplitSelectedEventsWithUndo(recorder);
    // The vertical events are updated once, through measure 0, after the last measure has been
    // split. MergeSelectedEvents ends the same way, and FlipSelectedStems does so if it flipped a
    // stem.
    if (CMeasure* first = GetMeasure(0))
        first->UpdateVerticalEvents(recorder, false, false);
}

void CStaff::MergeSelectedEvents(COperationRecorder& recorder) {
    for (CMeasure* m : measures_)
        if (m)
            m->MergeSelectedEventsWithUndo(recorder);
    if (CMeasure* first = GetMeasure(0))
        first->UpdateVerticalEvents(recorder, false, false);
}

void CStaff::SwapSelectedVoices(COperationRecorder& recorder) {
    for (CMeasure* m : measures_)
        if (m)
            m->SwapSelectedVoicesWithUndo(recorder);
}

void CStaff::ToggleHookSides(COperationRecorder& recorder) {
    for (CMeasure* m : measures_)
        if (m)
            m->ToggleHookSidesWithUndo(recorder);
}

void CStaff::ClearArticulations(COperationRecorder& recorder) {
    for (CMeasure* m : measures_)
        if (m)
            m->ClearArticulationsWithUndo(recorder);
}

void CStaff::ChangeArticulation(COperationRecorder& recorder, int mark, int placement) {
    for (CMeasure* m : measures_)
        if (m)
            m->ChangeArticulationWithUndo(recorder, mark, placement);
}

void CStaff::ShiftSelected(COperationRecorder& recorder, int steps, int staffChange) {
    for (CMeasure* m : measures_)
        if (m)
            m->ShiftSelectedWithUndo(recorder, steps, staffChange);
}

void CStaff::ChangeParams(COperationRecorder& recorder, int32_t gapAbove, int32_t gapBelow,
                          int32_t staffSpace) {
    for (CMeasure* m : measures_)
        if (m)
            m->ChangeParamsWithUndo(recorder, gapAbove, gapBelow, staffSpace);
}

void CStaff::SetStaffSpaceRange(COperationRecorder& recorder, int32_t value, int first, int last) {
    // Both bounds are inclusive and are cut to the staff: a range from -2 to 9 on a staff of four
    // measures changes measures 0 to 3. A range with last below first changes nothing.
    for (int i = std::max(first, 0); i <= last && i < GetMeasureCount(); ++i)
        if (CMeasure* m = GetMeasure(i))
            m->ChangeParamWithUndo(recorder, 2, value);
}

void CStaff::DeleteVoiceInRange(COperationRecorder& recorder, const CMeasure* from, const CMeasure* to,
                                int slot) {
    // A null `from` means the first measure and a null `to` the last. On a staff without measures
    // the end becomes -1 and the function returns, as it does for a measure whose index is
    // negative. If `from` stands after `to`, the loop does not run.
    const int begin = from ? IndexOfMeasure(from) : 0;
    const int end = to ? IndexOfMeasure(to) : GetMeasureCount() - 1;
    if (begin < 0 || end < 0)
        return;
    for (int i = begin; i <= end; ++i)
        if (CMeasure* m = GetMeasure(i))
            m->DeleteVoiceWithUndo(recorder, slot);
}

void CStaff::LayoutVoices() {
    for (CMeasure* m : measures_)
        if (m)
            m->LayoutVoices();
}

void CStaff::RepairTies(COperationRecorder& recorder) {
    for (CMeasure* m : measures_)
        if (m)
            m->RepairTiesWithUndo(recorder);
}

bool CStaff::CompressVelocities(COperationRecorder& recorder, double factor) {
    // The call stands to the left of `|| any`, so it runs for each measure even when an earlier
    // one has reported a change. The other way round, short-circuit evaluation would skip the
    // remaining measures. The next three functions depend on the same order.
    bool any = false;
    for (CMeasure* m : measures_)
        if (m)
            any = m->CompressVelocitiesWithUndo(recorder, factor) || any;
    return any;
}

bool CStaff::SetDefaultVelocities(COperationRecorder& recorder) {
    bool any = false;
    for (CMeasure* m : measures_)
        if (m)
            any = m->SetDefaultVelocityWithUndo(recorder) || any;
    return any;
}

bool CStaff::DeleteInvisibleTempoMarks(COperationRecorder& recorder) {
    bool any = false;
    for (CMeasure* m : measures_)
        if (m)
            any = m->DeleteInvisibleTempoMarksWithUndo(recorder) || any;
    return any;
}

bool CStaff::CompressTempi(COperationRecorder& recorder, double factor) {
    bool any = false;
    for (CMeasure* m : measures_)
        if (m)
            any = m->CompressTempiWithUndo(recorder, factor) || any;
    return any;
}

void CStaff::SetDynamicsVolume(COperationRecorder& recorder, int volume, int type) {
    for (CMeasure* m : measures_)
        if (m)
            m->SetDynamicsVolumeWithUndo(recorder, volume, type);
}

void CStaff::SetTempoWordTempo(COperationRecorder& recorder, int tempo, int type) {
    for (CMeasure* m : measures_)
        if (m)
            m->SetTempoWordTempoWithUndo(recorder, tempo, type);
}

void CStaff::SetArpeggioStyle(COperationRecorder& recorder, uint8_t style) {
    for (CMeasure* m : measures_)
        if (m)
            m->SetArpeggioStyleWithUndo(recorder, style);
}

void CStaff::ChangeDurationParam(COperationRecorder& recorder, int parameter, int32_t value, bool stems,
                                 bool rests) {
    for (CMeasure* m : measures_)
        if (m)
            m->ChangeDurationParamWithUndo(recorder, parameter, value, stems, rests);
}

// --- forwarders over the span data
// --------------------------------------------------------------------------

void CStaff::SetHairpinVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind) {
    if (kind != 1 && kind != 2)
        return;
    // The cast rests on the tag filter, which lets through hairpin data alone; the other setters
    // in this group pair their tag and type in the same way.
    for (CLongChunkData* d : SpansOfTag(*this, kTagHairpinData))
        if (d->GetKind() == kind)
            static_cast<CDynamicsChunkData*>(d)->SetBeginEndVelocityWithUndo(&recorder, begin, end);
}

void CStaff::SetCrescendoVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind) {
    if (kind != 1 && kind != 2)
        return;
    for (CLongChunkData* d : SpansOfTag(*this, kTagCrescendoData))
        if (d->GetKind() == kind)
            static_cast<CDynamicsChunkData*>(d)->SetBeginEndVelocityWithUndo(&recorder, begin, end);
}

void CStaff::SetSlurExtension(COperationRecorder& recorder, int32_t value, bool enabled) {
    for (CLongChunkData* d : SpansOfTag(*this, kTagSlurData))
        static_cast<CSlurChunkData*>(d)->SetExtendDurationWithUndo(&recorder, value, enabled);
}

void CStaff::SetTrillProperties(COperationRecorder& recorder, int32_t level) {
    for (CLongChunkData* d : SpansOfTag(*this, kTagTrillData))
        static_cast<CTrillChunkData*>(d)->SetPropertiesWithUndo(&recorder, level);
}

void CStaff::SetAccelerandoValues(COperationRecorder& recorder, int32_t begin, int32_t end, int kind) {
    // No range is checked for the kind here; one that no accelerando has matches nothing.
    for (CLongChunkData* d : SpansOfTag(*this, kTagAccelerandoData))
        if (d->GetKind() == kind)
            static_cast<CAccelerandoChunkData*>(d)->SetBeginEndValuesWithUndo(&recorder, begin, end);
}

void CStaff::SetTupletData(COperationRecorder& recorder, int key, int32_t target, const std::string& text) {
    for (CLongChunkData* d : SpansOfTag(*this, kTagTupletData)) {
        auto* tuplet = static_cast<CTupletChunkData*>(d);
        // `key` selects the tuplets by their actual count and is passed on unchanged: with key 3,
        // triplets get the new target and text, while quintuplets stay as they are.
        if (tuplet->GetActual() == key)
            tuplet->SetDataWithUndo(&recorder, key, target, text);
    }
}

void CStaff::SnapTrillsAndTuplets() {
    for (CLongChunkData* d : SpansOfTag(*this, 0)) {
        if (d->GetTag() == kTagTrillData)
            static_cast<CTrillChunkData*>(d)->SnapToEvent();
        else if (d->GetTag() == kTagTupletData)
            static_cast<CTupletChunkData*>(d)->UpdateVoiceFromMembers();
    }
}

void CStaff::SetFollowingTupletsHidden(COperationRecorder& recorder, int32_t actual, int32_t normal,
                                       const CLongChunkData* tuplet, bool hidden) {
    // The search starts from the given tuplet's begin marker and moves past it, so that tuplet
    // itself is not changed. If the marker is missing or stands in no measure, nothing happens.
    const CLongChunkEnd* begin = tuplet ? tuplet->GetBeginMarker() : nullptr;
    const CMeasure* last = begin ? begin->GetMeasure() : nullptr;
    if (!last)
        return;
    for (CMeasureChunk* c = FindChunkForward(begin, kTagTupletBegin); c;
         c = FindChunkForward(c, kTagTupletBegin)) {
        const CMeasure* m = c->GetMeasure();
        // `last` is the measure of the latest match, and the walk ends at a tuplet beyond the
        // measure that follows it. With matches in measures 3, 4 and 6, the one in 6 is not
        // reached, because from 4 only 4 and 5 are allowed. A tuplet with another ratio in 5 does
        // not extend the reach.
        if (m != last && m != last->GetNextSystemMeasure())
            break;
        // A marker without data, or with data of another type, yields null and is skipped.
        auto* data = dynamic_cast<CTupletChunkData*>(static_cast<CLongChunkEnd*>(c)->GetData());
        if (data && data->GetActual() == actual && data->GetNormal() == normal) {
            data->SetHiddenWithUndo(&recorder, hidden);
            last = m;
        }
    }
}

// --- selected rests and stems -----------------------------------------------------------------------------

bool CStaff::FlipSelectedStems(COperationRecorder& recorder) {
    bool any = false;
    for (CDurationChunk* d : SelectedDurations(*this))
        if (IsStemChunk(d)) {
            static_cast<CStemChunk*>(d)->FlipWithUndo(&recorder, false);
            any = true;
        }
    if (any)
        if (CMeasure* first = GetMeasure(0))
            first->UpdateVerticalEvents(recorder, false, false);
    return any;
}

void CStaff::SplitSelectedChords(COperationRecorder& recorder) {
    // The list was complete before the first split, so stems that a split creates are not visited
    // in turn.
    for (CDurationChunk* d : SelectedDurations(*this))
        if (IsStemChunk(d))
            static_cast<CStemChunk*>(d)->SplitChordWithUndo(&recorder);
}

void CStaff::ClearSelectedPermanentVoices(COperationRecorder& recorder) {
    for (CDurationChunk* d : SelectedDurations(*this))
        d->ClearPermanentVoiceWithUndo(&recorder);
}

void CStaff::BeamSelectedStems(COperationRecorder& recorder, int voice, int direction) {
    std::vector<CStemChunk*> stems;
    for (CDurationChunk* d : SelectedDurations(*this)) {
        // Stems that qualify are in the given voice, have a note value above kNoteValueQuarter and
        // point the given way: direction 1 is down and 0 is up. Another direction value matches no
        // stem.
        if (!IsStemChunk(d) || d->GetVoice() != voice || d->GetNoteValue() <= kNoteValueQuarter)
            continue;
        auto* stem = static_cast<CStemChunk*>(d);
        if (int(stem->IsStemDown()) == direction)
            stems.push_back(stem);
    }
    // Returning before the beam data is created keeps an empty beam out of the staff when no stem
    // qualifies.
    if (stems.empty())
        return;
    CBeamChunkData* beam = CBeamChunkData::CreateBeamDataWithUndo(&recorder, this);
    if (!beam)
        return;
    for (CStemChunk* stem : stems)
        beam->AssociateWithUndo(&recorder, stem);
    // Positioning waits until all stems have joined, as it depends on the whole set.
    beam->AutoPositionWithUndo(&recorder);
}

bool CStaff::UnbeamSelectedStems(COperationRecorder& recorder) {
    const CBeamChunkData* only = nullptr;
    bool oneBeam = true;
    bool any = false;
    for (CDurationChunk* d : SelectedDurations(*this)) {
        CBeamChunkData* beam = IsStemChunk(d) ? d->GetBeam() : nullptr;
        if (!beam)
            continue;
        // One change of beam is enough to clear the flag for good. Selected stems from beams A and
        // A give true; A and B give false, although both stems are released.
        if (any && beam != only)
            oneBeam = false;
        only = beam;
        any = true;
        recorder.Execute(std::make_unique<COpLongChunkDeassociate>(beam, d));
    }
    return any && oneBeam;
}

void CStaff::RemoveSingleStemBeams(COperationRecorder& recorder) {
    for (CLongChunkData* d : SpansOfTag(*this, kTagBeamData)) {
        auto* beam = static_cast<CBeamChunkData*>(d);
        // Matches beams with exactly one stem; those without stems are left as they are.
        if (beam->GetStemCount() > 0 && beam->GetStemCount() < 2) {
            // The stems are copied because each operation takes a stem out of the beam's own list.
            const std::vector<CStemChunk*> stems = beam->Stems();
            for (CStemChunk* stem : stems)
                recorder.Execute(std::make_unique<COpLongChunkDeassociate>(beam, stem));
        }
    }
}

void CStaff::SplitBeam(COperationRecorder& recorder, CDurationChunk* stem) {
    CBeamChunkData* beam = IsStemChunk(stem) ? stem->GetBeam() : nullptr;
    if (!beam)
        return;
    // The stems are noted before the split, since the new beam is not returned: it is found
    // afterwards as the beam, other than the old one, that one of these stems now belongs to.
    const std::vector<CStemChunk*> before = beam->Stems();
    beam->SplitAfterWithUndo(&recorder, stem);
    CBeamChunkData* after = nullptr;
    for (CStemChunk* s : before)
        if (s->GetBeam() && s->GetBeam() != beam)
            after = s->GetBeam();
    // The stem at the split leaves its beam too. With four stems split at the second, the old beam
    // keeps only the first and the new one holds the last two.
    recorder.Execute(std::make_unique<COpLongChunkDeassociate>(beam, stem));
    // A part with fewer than two stems is deleted, and a larger one is positioned again. `after`
    // stays null when no stem moved to another beam.
    for (CBeamChunkData* left : {beam, after})
        if (left && left->GetStemCount() < 2)
            left->DeleteWithUndo(&recorder);
        else if (left)
            left->AutoPositionWithUndo(&recorder);
}

void CStaff::RefreshSpanMidi() {
    for (const auto& data : spans_)
        data->RefreshMidi();
}

// --- without undo ---------------------------------------------------------------------------------------

void CStaff::RemoveDirect(CScoreObjectList* removed) {
    // The span data leave first: their segments stand in the measures.
    while (!spans_.empty()) {
        if (removed)
            spans_.back()->AddToList(*removed);
        // The data moves into a local before the list shrinks, so its destructor runs when the
        // staff no longer holds it.
        std::unique_ptr<CLongChunkData> data = std::move(spans_.back());
        spans_.pop_back();
    }
    for (CMeasure*& m : measures_) {
        // The pointer is copied out of the slot, so both calls below work on the same measure even
        // if the slot changes in between.
        CMeasure* measure = m;
        if (!measure)
            continue;
        measure->DetachAllChunks(removed, false);
        measure->Unlink(removed);
    }
    if (removed)
        removed->push_back(this);
    // Leaving the manager comes last, because the steps above still work on this staff's members.
    // RemoveIfEmpty likewise touches no member after this call.
    if (manager_)
        manager_->RemoveStaff(this);
}

bool CStaff::RemoveIfEmpty(CScoreObjectList* removed) {
    if (!IsEmpty())
        return false;
    RemoveDirect(removed);
    return true;
}

void CStaff::TrimSpanMarkers(COperationRecorder& recorder, CScoreObjectList* removed) {
    // Works inward from the start up to and including the first measure with a vertical event; the
    // second loop does the same from the end. On a staff without events, every measure goes
    // through both passes.
    for (CMeasure* m : measures_) {
        if (!m)
            continue;
        m->RemoveSpanMarkersAtStart(recorder, removed);
        if (HasVerticalEvent(*m))
            break;
    }
    for (auto it = measures_.rbegin(); it != measures_.rend(); ++it) {
        if (!*it)
            continue;
        (*it)->RemoveSpanMarkersAtEnd(recorder, removed);
        if (HasVerticalEvent(**it))
            break;
    }
}

void CStaff::CreateMissingMeasures() {
    if (!manager_)
        return;
    const int index = GetIndex();
    if (index == CSystemManager::kNotFound)
        return;
    // Gives the staff one slot for each system; added slots start as null and are filled below.
    measures_.resize(size_t(manager_->GetSystemCount()), nullptr);
    for (int i = 0; i < manager_->GetSystemCount(); ++i) {
        CSystem* system = manager_->GetSystem(i);
        if (!system || measures_[size_t(i)])
            continue;
        // A measure the system already holds at this index is adopted, so no second one is made
        // for the same place.
        if (CMeasure* there = system->GetMeasure(index)) {
            SetMeasure(i, there);
            continue;
        }
        auto measure = std::make_unique<CMeasure>(manager_->NextId());
        measure->SetSystemAndShown(system, true);
        // The staff keeps a plain pointer, taken before the move, while ownership passes to the
        // system.
        SetMeasure(i, measure.get());
        system->AttachMeasure(index, std::move(measure));
    }
}

void CStaff::MergeInto(CStaff& other) {
    // Merging a staff into itself would never finish, as each span taken out below would be
    // attached to the same list again.
    if (&other == this)
        return;
    while (!spans_.empty())
        other.AttachObject(RemoveAttachedObject(spans_.front().get()));
    for (int i = 0; i < GetMeasureCount(); ++i) {
        CMeasure* mine = GetMeasure(i);
        CMeasure* theirs = other.GetMeasure(i);
        // Chunks move only between measures of the same system. A measure without such a
        // counterpart keeps its chunks, and this staff itself stays in the part.
        if (mine && theirs && mine->GetSystem() == theirs->GetSystem())
            mine->MoveAllChunksTo(theirs);
    }
}

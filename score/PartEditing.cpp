// The part's editing operations: staff insertion with its brackets, lines of systems, deleting the part
// and its voices, and the forwarders that run one operation over every measure, staff or system.
#include "notation/AccelerandoChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/SignatureOperations.h"
#include "notation/SlurChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/TrillChunk.h"
#include "platform/StringTable.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreAtomOperation.h"
#include "score/ScoreDocument.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/StaffBracketTable.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "services/ProgressTracker.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <functional>

namespace {

// Far wider than any line, so that pagination gives a new system a line of its own.
constexpr int32_t kFullLineWidth = 429496729;
constexpr int32_t kCaptionUnifyScore = 44157;
// Both string-table texts are passed through FormatNumbered, which puts the staff's number where
// the text holds "%i".
constexpr unsigned kStringPartName = 63524;
constexpr unsigned kStringPartAbbreviation = 63525;
// Instrument templates of recognised staves by their number.
constexpr int kTemplateSoloStaff = 9;
// Templates 0 and 1 go to the two staves of a piano pair. In a three-staff part they move down to
// the second and third staff, and 21 goes to the first.
constexpr int kTemplateUpperPiano = 0;
constexpr int kTemplateLowerPiano = 1;
constexpr int kTemplateVoiceOverPiano = 21;
// The two pan values lie 50 to either side of 64, the middle of the MIDI controller range 0 to
// 127. AssignDefaultInstruments gives the left value to the lower piano staff and the right one to
// the upper.
constexpr int kPanLeft = 14;
constexpr int kPanRight = 114;

// A string-table text with its "%i" replaced by the number.
std::string FormatNumbered(unsigned id, const std::string& number) {
    std::string text = platform::LoadString(id);
    // The 2 is the length of "%i", not of the number, so "12" or "100" fits as well as "3". Only
    // the first "%i" is replaced, and a text without one comes back unchanged, which would give
    // each staff the same name.
    if (const size_t at = text.find("%i"); at != std::string::npos)
        text.replace(at, 2, number);
    return text;
}

// Visits system by system and, inside a system, measure by measure in staff order. A part without
// a manager visits nothing. The system pointer is held through the inner loop, so a visitor may
// edit measures but must not delete the system it is in.
void ForEachMeasure(const CPart& part, const std::function<void(CMeasure&)>& visit) {
    const CSystemManager* manager = part.GetSystemManager();
    for (int i = 0; manager && i < manager->GetSystemCount(); ++i) {
        const CSystem* system = manager->GetSystem(i);
        for (int k = 0; k < system->GetMeasureCount(); ++k)
            if (CMeasure* m = system->GetMeasure(k))
                visit(*m);
    }
}

// Visits the attached span data with the given tag, staff by staff. The callers cast the data to a
// concrete class on the strength of this tag alone, so tag and cast must be kept in step.
void ForEachSpan(const CPart& part, uint32_t tag, const std::function<void(CLongChunkData&)>& visit) {
    const CSystemManager* manager = part.GetSystemManager();
    for (int k = 0; manager && k < manager->GetStaffCount(); ++k) {
        // The matches are gathered before the first visit, so a visitor that changes the staff's
        // attached objects does not disturb the loop over them. The list holds plain pointers, so
        // a visitor must not destroy another span of the same staff.
        std::vector<CLongChunkData*> spans;
        for (const auto& data : manager->GetStaff(k)->AttachedObjects())
            if (data && data->GetTag() == tag)
                spans.push_back(data.get());
        for (CLongChunkData* data : spans)
            visit(*data);
    }
}

// Passes each system by reference without a null check, so it relies on the manager having a
// system at each index below its count.
void ForEachSystem(const CPart& part, const std::function<void(CSystem&)>& visit) {
    const CSystemManager* manager = part.GetSystemManager();
    for (int i = 0; manager && i < manager->GetSystemCount(); ++i)
        visit(*manager->GetSystem(i));
}

} // namespace

// --- staves and brackets ----------------------------------------------------------------------------------

CStaff* CPart::InsertStaff(COperationRecorder& recorder, int index, int ossiaKind, CStaff* reference) {
    CSystemManager* manager = GetSystemManager();
    if (!manager)
        return nullptr;
    // Nothing is begun when there is no manager. From here on, Begin is matched by the End at the
    // bottom even if the manager delivers no staff.
    recorder.Begin(kCaptionCreateStaff);
    // The table is built while the old staves are still the only ones. The new staff is entered by
    // hand further down, so building the table after the insertion would make that entry a second
    // one.
    CStaffBracketTable table(*this);
    // Out-of-range positions are pulled to the nearest end: with 4 staves, -3 becomes 0 and 9
    // becomes 4, which appends.
    index = std::clamp(index, 0, manager->GetStaffCount());
    CStaff* staff = manager->InsertStaff(recorder, ossiaKind, index);
    if (staff) {
        if (reference) {
            // Measure i of a staff belongs to system i, so the system count bounds the walk over
            // both staves. A gap on either side is skipped.
            for (int i = 0; i < manager->GetSystemCount(); ++i) {
                CMeasure* from = reference->GetMeasure(i);
                CMeasure* to = staff->GetMeasure(i);
                if (from && to)
                    from->CopyParamsTo(to, recorder, false);
            }
            // Only the clef type at the start of the reference's first measure is carried over,
            // not later clef changes. The clef is created at position 0 first and then given its
            // type, both through the recorder.
            CMeasure* first = reference->GetMeasure(0);
            const CClefChunk* clef = first ? first->GetStartClef() : nullptr;
            if (clef && staff->GetMeasure(0))
                if (CClefChunk* made =
                        CreateClefWithUndo(recorder, staff->GetMeasure(0), 0, recorder.NextObjectId()))
                    made->SetTypeWithUndo(recorder, clef->GetType());
        }
        // The new staff starts out hidden in each system, whether or not there is a reference;
        // AppendLines passes false to the same operation to show measures.
        for (int i = 0; i < staff->GetMeasureCount(); ++i)
            if (CMeasure* m = staff->GetMeasure(i))
                recorder.Execute(std::make_unique<COpHideMeasure>(m, true));
        // The entry has to be in the table before Apply, which hands the resulting bracketing to
        // the recorder.
        table.InsertEntry(index, staff, reference);
        table.Apply(recorder);
    }
    recorder.End();
    return staff;
}

// Reads the current brackets into a table, normalizes them there and only then applies the result
// through the recorder. It opens no Begin/End pair of its own, so grouping is up to the caller.
void CPart::RebuildBracketing(COperationRecorder& recorder) {
    CStaffBracketTable table(*this);
    table.Normalize();
    table.Apply(recorder);
}

// --- lines of systems -------------------------------------------------------------------------------------

void CPart::AppendLines(COperationRecorder& recorder, int lines, int systemsPerLine) {
    CSystemManager* manager = GetSystemManager();
    if (!manager)
        return;
    // At least one system per line; zero or a negative count would otherwise reach the width
    // division below.
    const int n = std::max(systemsPerLine, 1);
    // Taken once before the loop, so each added system copies its parameters from the system that
    // was last at the start, not from one added a moment ago. Without such a system the loop does
    // not run.
    const CSystem* last = manager->GetLastSystem();
    for (int line = 0; line < lines && last; ++line) {
        CSystem* system = manager->InsertSystem(recorder, manager->GetSystemCount(), 0);
        if (!system)
            break;
        system->Resize(recorder, kFullLineWidth);
        // Measures of ordinary staves are shown in the new system, while those of ossia staves
        // keep the state the insertion gave them.
        for (int k = 0; k < system->GetMeasureCount(); ++k)
            if (CMeasure* m = system->GetMeasure(k); m && m->GetStaff() && !m->GetStaff()->IsOssia())
                recorder.Execute(std::make_unique<COpHideMeasure>(m, false));
        last->CopyParamsTo(system, recorder, true);
        // Pagination has to run before the width is read. Otherwise the division would start from
        // the oversized request: for four systems, 429496729 / 4 gives 107374182 each instead of a
        // quarter of the line. A paginated width of 9000 gives 2250.
        Repaginate();
        const int32_t width = system->GetWidth() / n;
        system->Resize(recorder, width);
        // Starts at 1 because the line's first system already exists: with n = 4, three more
        // follow. A failed insertion ends this line only, and the outer loop goes on to the next.
        for (int s = 1; s < n; ++s) {
            CSystem* more = manager->InsertSystem(recorder, manager->GetSystemCount(), 0);
            if (!more)
                break;
            more->Resize(recorder, width);
            last->CopyParamsTo(more, recorder, true);
        }
    }
    // The pagination inside the loop ran before the line was divided and filled, so the last
    // line's systems need this final pass.
    Repaginate();
}

// --- deleting -------------------------------------------------------------------------------------------

void CPart::DeleteWithUndo(COperationRecorder& recorder) {
    CSystemManager* manager = GetSystemManager();
    CScore* score = GetScore();
    // This method calls End on both ways out but never Begin, so the caller must have begun the
    // operation before calling it.
    if (!manager || !score) {
        recorder.End();
        return;
    }
    // Spans go first, while the staves they are attached to and the chunks in the measures still
    // exist. Deleting may change the staff's list, hence the copied pointers.
    for (int k = 0; k < manager->GetStaffCount(); ++k) {
        std::vector<CLongChunkData*> spans;
        for (const auto& data : manager->GetStaff(k)->AttachedObjects())
            spans.push_back(data.get());
        for (CLongChunkData* data : spans)
            data->DeleteWithUndo(&recorder);
    }
    ForEachMeasure(*this, [&](CMeasure& m) { m.DeleteAllChunksWithUndo(recorder, false); });
    // Staves and then systems are taken off from the end until one of each is left. The counts are
    // read again on each pass, so the loops end only if each deletion really lowers them. Staff 0
    // and system 0 survive because the ids below are read from them.
    while (manager->GetStaffCount() > 1)
        manager->DeleteStaffWithUndo(recorder, manager->GetStaff(manager->GetStaffCount() - 1));
    while (manager->GetSystemCount() > 1)
        manager->DeleteSystemWithUndo(recorder, manager->GetLastSystem());
    // The part is about to be removed anyway, so emptying its page templates, name and first two
    // parameters is done only when the recorder keeps a history that can bring the old values
    // back.
    if (recorder.HasHistory()) {
        recorder.Execute(std::make_unique<COpPartPageTemplates>(this, PageFormats()));
        SetName(recorder, std::string());
        ChangeParam(recorder, 1, 0);
        ChangeParam(recorder, 0, 0);
    }
    const CSystem* system = manager->GetSystem(0);
    const CStaff* staff = manager->GetStaff(0);
    const CMeasure* measure = system ? system->GetMeasure(0) : nullptr;
    // Ids of what is left after the reduction, in fixed order: staff, system, measure, start
    // barline, end barline. An object that does not exist is entered as 0. They must be read
    // before the removal operation runs.
    CPartStartIds ids{};
    ids[0] = staff ? staff->GetId() : 0;
    ids[1] = system ? system->GetId() : 0;
    ids[2] = measure ? measure->GetId() : 0;
    ids[3] = system && system->GetStartBarline() ? system->GetStartBarline()->GetId() : 0;
    ids[4] = system && system->GetEndBarline() ? system->GetEndBarline()->GetId() : 0;
    // The part's index in the score is looked up here, while the part is still listed there.
    recorder.Execute(std::make_unique<COpPartDel>(score->IndexOfPart(this), GetId(), ids));
    recorder.End();
}

void CPart::DeleteVoices(COperationRecorder& recorder, const std::vector<uint8_t>& keep) {
    if (CSystemManager* manager = GetSystemManager())
        manager->DeleteVoices(recorder, keep);
    // Runs after the voices are gone, so the layout is made from the remaining ones.
    Repaginate();
}

// --- signatures across the part -------------------------------------------------------------------------

void CPart::KeepFirstTimeSignatureOnly(COperationRecorder& recorder) {
    if (CSystemManager* manager = GetSystemManager())
        manager->KeepFirstTimeSignatureOnly(recorder);
}

void CPart::UnifyKeySignaturesPerSystem(COperationRecorder& recorder) {
    if (CSystemManager* manager = GetSystemManager())
        manager->UnifyKeySignaturesPerSystem(recorder);
}

namespace {

// Runs `visit` on every staff, one progress step each inside a range of as many steps.
void ForEachStaffStep(const CPart& part, CProgressTracker* progress,
                      const std::function<void(CStaff&)>& visit) {
    const CSystemManager* manager = part.GetSystemManager();
    if (!manager)
        return;
    // A local list of the staves, so the number of visits and of progress steps is fixed before
    // any staff is changed.
    const std::vector<CStaff*> staves = manager->Staves();
    // The range is pushed only after the manager check, so the early return leaves no range open.
    // Each push needs the matching pop below, or the caller's own steps would count in the wrong
    // range.
    if (progress)
        progress->PushRange(int(staves.size()));
    for (CStaff* staff : staves) {
        visit(*staff);
        if (progress)
            progress->Advance();
    }
    if (progress)
        progress->PopRange();
}

} // namespace

// The tracker may be null. Called from UnifyScore, the per-staff range nests inside one of its
// five steps.
void CPart::RemoveRedundantClefs(COperationRecorder& recorder, CProgressTracker* progress) {
    ForEachStaffStep(*this, progress, [&](CStaff& staff) { staff.RemoveRedundantClefs(recorder); });
}

void CPart::RemoveRedundantKeySignatures(COperationRecorder& recorder, CProgressTracker* progress) {
    ForEachStaffStep(*this, progress, [&](CStaff& staff) { staff.RemoveRedundantKeySignatures(recorder); });
}

void CPart::KeepFirstKeySignatureOnly(COperationRecorder& recorder) {
    if (CSystemManager* manager = GetSystemManager())
        manager->KeepFirstKeySignatureOnly(recorder);
}

void CPart::KeepFirstClefOnly(COperationRecorder& recorder, bool force) {
    if (CSystemManager* manager = GetSystemManager())
        manager->KeepFirstClefOnly(recorder, force);
}

// Redundant signs are removed first, then the chosen unifications run on what remains: keys,
// times, clefs. Each method called here uses the recorder passed in, so their changes fall between
// this one Begin and End.
void CPart::UnifyScore(COperationRecorder& recorder, const CUnifyScoreOptions& options,
                       CProgressTracker* progress) {
    recorder.Begin(kCaptionUnifyScore);
    // The 5 must equal the number of step() calls below. They stand outside the option checks, so
    // an option that is off still advances the progress and the range ends full.
    if (progress)
        progress->PushRange(5);
    auto step = [&] {
        if (progress)
            progress->Advance();
    };
    RemoveRedundantKeySignatures(recorder, progress);
    step();
    RemoveRedundantClefs(recorder, progress);
    step();
    if (options.unifyKeys) {
        // The choice between the two ways counts only when unifyKeys is set. One keeps just the
        // first key signature; the other settles the keys system by system.
        if (options.keysFromFirstMeasure)
            KeepFirstKeySignatureOnly(recorder);
        else
            UnifyKeySignaturesPerSystem(recorder);
    }
    step();
    if (options.unifyTimes)
        KeepFirstTimeSignatureOnly(recorder);
    step();
    // The parseClefChanges option arrives at the manager as the force argument of
    // KeepFirstClefOnly.
    if (options.unifyClefs)
        KeepFirstClefOnly(recorder, options.parseClefChanges);
    step();
    if (progress)
        progress->PopRange();
    recorder.End();
}

void CPart::AssignDefaultInstruments() {
    CSystemManager* manager = GetSystemManager();
    if (!manager)
        return;
    CScore* score = GetScore();
    IScoreDocument* document = score ? score->GetDocument() : nullptr;
    // Works without a score or document too. Ids come from the document's counter if there is one,
    // so that they continue its numbering, and from the part's own counter otherwise.
    COperationRecorder recorder(document, nullptr, document ? document->GetIdCounter() : GetIdCounter());
    if (score)
        SetScoreOverride(recorder, score);
    recorder.Begin(0);
    // Recognition is finished before the staves are listed, so the count below is that of the
    // final staves.
    manager->FinishRecognition(recorder);
    std::vector<CStaff*> regular;
    // Ossia staves do not count: two ordinary staves and one ossia staff still make a piano pair,
    // not a three-staff part.
    for (CStaff* staff : manager->Staves())
        if (!staff->IsOssia())
            regular.push_back(staff);
    switch (regular.size()) {
    case 1:
        regular[0]->SetTemplate(recorder, kTemplateSoloStaff);
        break;
    case 2:
        regular[0]->SetTemplate(recorder, kTemplateUpperPiano);
        regular[1]->SetTemplate(recorder, kTemplateLowerPiano);
        // Only the two-staff case sets the grand staff brackets here; the three-staff case assigns
        // templates and pan values alone.
        manager->SetGrandStaffBrackets(recorder);
        regular[1]->SetPanController(recorder, kPanLeft);
        regular[0]->SetPanController(recorder, kPanRight);
        break;
    case 3:
        regular[0]->SetTemplate(recorder, kTemplateVoiceOverPiano);
        regular[1]->SetTemplate(recorder, kTemplateUpperPiano);
        regular[2]->SetTemplate(recorder, kTemplateLowerPiano);
        regular[1]->SetPanController(recorder, kPanRight);
        regular[2]->SetPanController(recorder, kPanLeft);
        break;
    default:
        // Four or more staves get numbered names instead of templates, counted from 1, so index 3
        // is staff "4". With no ordinary staff at all the loop has nothing to do.
        for (size_t i = 0; i < regular.size(); ++i) {
            const std::string number = std::to_string(i + 1);
            regular[i]->SetNameAndAbbreviation(recorder, FormatNumbered(kStringPartName, number),
                                               FormatNumbered(kStringPartAbbreviation, number));
        }
        break;
    }
    manager->MergeOssiaPairs();
    if (CSystem* first = manager->GetFirstSystem())
        first->UpdateVerticalEvents(recorder, false);
    recorder.End();
}

// --- the selection --------------------------------------------------------------------------------------

void CPart::DeleteSelection(COperationRecorder& recorder) {
    if (CSystemManager* manager = GetSystemManager())
        manager->DeleteSelection(recorder);
    // The manager has to read the selection first; clearing it beforehand would leave the
    // operation nothing to work on. The same order holds in the selection methods below.
    DeselectAll();
}

void CPart::BeamSelection(COperationRecorder& recorder) {
    if (CSystemManager* manager = GetSystemManager())
        manager->BeamSelection(recorder);
    DeselectAll();
}

bool CPart::FlipSelectedStems(COperationRecorder& recorder) {
    CSystemManager* manager = GetSystemManager();
    const bool flipped = manager && manager->FlipSelectedStems(recorder);
    // The selection is dropped only if a stem was flipped. Otherwise it stays, and false tells the
    // caller that nothing happened.
    if (flipped)
        DeselectAll();
    return flipped;
}

void CPart::SplitSelectedChords(COperationRecorder& recorder) {
    if (CSystemManager* manager = GetSystemManager())
        manager->SplitSelectedChords(recorder);
    DeselectAll();
}

void CPart::MergeOrSplitSelectedEvents(COperationRecorder& recorder) {
    if (CSystemManager* manager = GetSystemManager())
        manager->MergeOrSplitSelectedEvents(recorder);
    DeselectAll();
}

void CPart::ClearSelectedPermanentVoices(COperationRecorder& recorder) {
    if (CSystemManager* manager = GetSystemManager())
        manager->ClearPermanentVoiceOfSelected(recorder);
    DeselectAll();
}

void CPart::MeasureTexts(const std::function<int32_t(const std::string&)>& measure) {
    ForEachSystem(*this, [&](CSystem& s) { s.MeasureTexts(measure); });
}

// --- selection ------------------------------------------------------------------------------------------

void CPart::DeselectAll() {
    ForEachMeasure(*this, [](CMeasure& m) { m.DeselectAll(); });
}

void CPart::ClearMarks() {
    ForEachMeasure(*this, [](CMeasure& m) { m.ClearMarks(); });
}

void CPart::AddSelectedToSelection(std::vector<CChunk*>& selection) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.AddSelectedToSelection(selection); });
}

namespace {

// Visits the measures of systems first to last, both included, on one staff or, with a negative
// staff, on all of them.
void ForEachMeasureInRange(const CPart& part, int first, int last, int staff,
                           const std::function<void(CMeasure&)>& visit) {
    const CSystemManager* manager = part.GetSystemManager();
    if (!manager)
        return;
    const int from = first < 0 ? 0 : first;
    // A negative last means up to the end, and a larger one is capped: with 10 systems, both -1
    // and 20 give 9. Without systems this is -1 and the loop is skipped, as it is when first lies
    // beyond the end.
    const int to = last < 0 ? manager->GetSystemCount() - 1 : std::min(last, manager->GetSystemCount() - 1);
    for (int i = from; i <= to; ++i) {
        const CSystem* system = manager->GetSystem(i);
        for (int k = 0; k < system->GetMeasureCount(); ++k)
            if (staff < 0 || k == staff)
                if (CMeasure* m = system->GetMeasure(k))
                    visit(*m);
    }
}

} // namespace

void CPart::SelectAllInRange(std::vector<CChunk*>& selection, int first, int last, int staff) {
    ForEachMeasureInRange(*this, first, last, staff, [&](CMeasure& m) { m.SelectAll(selection); });
}

void CPart::CollectMeasuresInRange(std::vector<CMeasure*>& list, int first, int last, int staff) {
    // Appends to the list without clearing it, so several ranges can be gathered by repeated
    // calls.
    ForEachMeasureInRange(*this, first, last, staff, [&](CMeasure& m) { list.push_back(&m); });
}

// --- forwarders over measures ---------------------------------------------------------------------------

bool CPart::HumanizeVelocities(COperationRecorder& recorder, double factor) {
    bool any = false;
    // The call stands before "|| any" on purpose. The other way round, the first measure that
    // reports a change would short-circuit the call for the rest, and they would stay unchanged.
    // The forwarders below that return a flag depend on the same order.
    ForEachMeasure(*this, [&](CMeasure& m) { any = m.CompressVelocitiesWithUndo(recorder, factor) || any; });
    return any;
}

bool CPart::SetVelocities85(COperationRecorder& recorder) {
    bool any = false;
    ForEachMeasure(*this, [&](CMeasure& m) { any = m.SetDefaultVelocityWithUndo(recorder) || any; });
    return any;
}

bool CPart::HumanizeTempi(COperationRecorder& recorder, double factor) {
    bool any = false;
    ForEachMeasure(*this, [&](CMeasure& m) { any = m.CompressTempiWithUndo(recorder, factor) || any; });
    return any;
}

bool CPart::DeleteInvisibleTempoMarks(COperationRecorder& recorder) {
    bool any = false;
    ForEachMeasure(*this, [&](CMeasure& m) { any = m.DeleteInvisibleTempoMarksWithUndo(recorder) || any; });
    return any;
}

void CPart::SetDynamicsVolume(COperationRecorder& recorder, int volume, int key) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.SetDynamicsVolumeWithUndo(recorder, volume, key); });
}

void CPart::SetTempoSymbolTempo(COperationRecorder& recorder, int tempo, int key) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.SetTempoWordTempoWithUndo(recorder, tempo, key); });
}

void CPart::SwapSelectedVoices(COperationRecorder& recorder) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.SwapSelectedVoicesWithUndo(recorder); });
    // Deselecting waits until the last measure is done, since each measure finds its part of the
    // work through the selection.
    DeselectAll();
}

void CPart::ToggleSelectedHookSides(COperationRecorder& recorder) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.ToggleHookSidesWithUndo(recorder); });
    DeselectAll();
}

void CPart::ClearSelectedArticulations(COperationRecorder& recorder) {
    // No DeselectAll follows here or in the next two methods, unlike after a voice swap, so this
    // level leaves the selection standing for a further edit.
    ForEachMeasure(*this, [&](CMeasure& m) { m.ClearArticulationsWithUndo(recorder); });
}

void CPart::ChangeSelectedArticulation(COperationRecorder& recorder, int mark, int placement) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.ChangeArticulationWithUndo(recorder, mark, placement); });
}

void CPart::ShiftSelected(COperationRecorder& recorder, int steps, int staffChange) {
    ForEachMeasure(*this, [&](CMeasure& m) { m.ShiftSelectedWithUndo(recorder, steps, staffChange); });
}

// --- forwarders over span data --------------------------------------------------------------------------

void CPart::SetHairpinVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind) {
    ForEachSpan(*this, kTagHairpinData, [&](CLongChunkData& d) {
        // Spans of another kind keep their velocities. The tag has already settled the class for
        // the cast, so the kind only chooses among spans of that class.
        if (d.GetKind() == kind)
            static_cast<CDynamicsChunkData&>(d).SetBeginEndVelocityWithUndo(&recorder, begin, end);
    });
}

void CPart::SetCrescendoVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind) {
    // Crescendo data has its own tag but shares the CDynamicsChunkData class with the hairpins, so
    // each method reaches only its own sort of span.
    ForEachSpan(*this, kTagCrescendoData, [&](CLongChunkData& d) {
        if (d.GetKind() == kind)
            static_cast<CDynamicsChunkData&>(d).SetBeginEndVelocityWithUndo(&recorder, begin, end);
    });
}

void CPart::SetSlurExtension(COperationRecorder& recorder, int32_t value, bool enabled) {
    // No kind is compared here or for trills: each span with the tag gets the new values.
    ForEachSpan(*this, kTagSlurData, [&](CLongChunkData& d) {
        static_cast<CSlurChunkData&>(d).SetExtendDurationWithUndo(&recorder, value, enabled);
    });
}

void CPart::SetTrillProperties(COperationRecorder& recorder, int32_t level) {
    ForEachSpan(*this, kTagTrillData, [&](CLongChunkData& d) {
        static_cast<CTrillChunkData&>(d).SetPropertiesWithUndo(&recorder, level);
    });
}

void CPart::SetAccelerandoValues(COperationRecorder& recorder, int32_t begin, int32_t end, int kind) {
    ForEachSpan(*this, kTagAccelerandoData, [&](CLongChunkData& d) {
        if (d.GetKind() == kind)
            static_cast<CAccelerandoChunkData&>(d).SetBeginEndValuesWithUndo(&recorder, begin, end);
    });
}

void CPart::UpdateAllSpanSegments() {
    const CSystemManager* manager = GetSystemManager();
    // Works on whole staves rather than on single spans, and takes no recorder, so this call
    // itself adds nothing to the undo history.
    for (int k = 0; manager && k < manager->GetStaffCount(); ++k)
        manager->GetStaff(k)->UpdateSpanSegments();
}

// --- forwarders over systems ----------------------------------------------------------------------------

void CPart::RespaceAll(COperationRecorder& recorder) {
    ForEachSystem(*this, [&](CSystem& s) { s.UpdateTimesAndSpacing(recorder); });
}

void CPart::SetFirstLineIndent(COperationRecorder& recorder, int32_t indent) {
    // The flag is captured by reference and cleared after the first visit, which relies on systems
    // being visited from index 0 up. An indent of 6705 gives parameter 1 the values 6705, 0, 0
    // over three systems, so an earlier indent further down is wiped as well.
    bool first = true;
    ForEachSystem(*this, [&](CSystem& s) {
        s.SetFavSysParam(recorder, 1, first ? indent : 0);
        s.SetFavSysParam(recorder, 2, 0);
        first = false;
    });
}

void CPart::SetSystemsParam0(COperationRecorder& recorder, int32_t value) {
    ForEachSystem(*this, [&](CSystem& s) { s.SetFavSysParam(recorder, 0, value); });
}

// Sets the system's own parameter 0 and, in the same pass, the gaps above (0) and below (1) of its
// measures. The two sets of parameters are numbered separately, so 0 means something different in
// each.
void CPart::SetAllMeasureParams(COperationRecorder& recorder, int32_t value, int32_t upper, int32_t lower) {
    ForEachSystem(*this, [&](CSystem& s) {
        s.SetFavSysParam(recorder, 0, value);
        for (int k = 0; k < s.GetMeasureCount(); ++k)
            if (CMeasure* m = s.GetMeasure(k)) {
                m->ChangeParamWithUndo(recorder, 0, upper);
                m->ChangeParamWithUndo(recorder, 1, lower);
            }
    });
}

void CPart::SetAllMeasureParam2(COperationRecorder& recorder, int32_t distance) {
    // Measure parameter 2 is the distance between the lines of a staff, not between staves.
    ForEachMeasure(*this, [&](CMeasure& m) { m.ChangeParamWithUndo(recorder, 2, distance); });
}

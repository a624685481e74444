/*
 * Each constructor records a path of ids to its target together with the new and the old value,
 * read before anything changes. The value operations leave running and undoing to CValueOperation:
 * it resolves the path, hands newValue to Apply, and makes the inverse by swapping the two values.
 * Staves, systems, measures and parts are inserted and deleted by paired classes instead, which
 * pass ids, index and settings back and forth through CreateInverse, so that later steps in the
 * undo chain still find the re-created objects by id. Their Execute checks everything first and
 * returns false before it has touched the score.
 */
#include "score/ScoreOperations.h"

#include "notation/BarlineChunk.h"
#include "notation/KeySignatureChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

namespace {

// Both values share one template parameter, so the two arguments must have exactly the same type;
// this is why callers spell out defaults such as CRecogRect{} for a null target. Must run before
// the change is executed, or the old value would already be the new one.
template <class Op, class Value> void Init(Op& op, int code, const Value& newValue, const Value& oldValue) {
    op.code = code;
    op.newValue = newValue;
    op.oldValue = oldValue;
}

// The cast is unchecked: pass only the object found at level kPart. A null part gives a null
// manager, so callers test one pointer for both cases.
CSystemManager* ManagerOf(CScoreObject* part) {
    return part ? static_cast<CPart*>(part)->GetSystemManager() : nullptr;
}

} // namespace

// --- staves -------------------------------------------------------------------------------------------

COpStaffBracketing::COpStaffBracketing(CStaff* staff, int32_t bracketing) {
    SetPathFromStaff(staff);
    Init(*this, 0, bracketing, staff ? staff->GetBracketing() : 0);
}
// Serves both do and undo. Going from bracketing 0 to 2, the operation holds new 2 and old 0; its
// inverse is the same class with new 0 and old 2, and comes through here as well.
void COpStaffBracketing::Apply(CStaff& staff, int32_t value) {
    staff.SetBracketing(value);
}

COpStaffTemplate::COpStaffTemplate(CStaff* staff, int32_t templateIndex) {
    SetPathFromStaff(staff);
    Init(*this, 0, templateIndex, staff ? staff->GetTemplateIndex() : 0);
}
void COpStaffTemplate::Apply(CStaff& staff, int32_t value) {
    staff.SetTemplateIndex(value);
}

COpStaffVoiceInstr::COpStaffVoiceInstr(CStaff* staff, int voice, int32_t program) {
    SetPathFromStaff(staff);
    // The voice is stored as the code, which the inverse copies and CanMerge compares, so changes
    // to two voices of one staff are never taken for the same value.
    Init(*this, voice, program,
         staff ? staff->GetVoiceProgram(voice) : CStaffVoiceInstrument::kTemplateProgram);
}
void COpStaffVoiceInstr::Apply(CStaff& staff, int32_t value) {
    staff.SetVoiceProgramDirect(code, value);
}

COpStaffVoiceSettings::COpStaffVoiceSettings(CStaff* staff, int voice,
                                             const CStaffVoiceInstrument& settings) {
    SetPathFromStaff(staff);
    Init(*this, voice, settings, staff ? staff->GetVoiceInstrument(voice) : CStaffVoiceInstrument{});
}
void COpStaffVoiceSettings::Apply(CStaff& staff, const CStaffVoiceInstrument& value) {
    // The whole record is replaced through a reference into the staff; the refresh has to follow
    // it so that it works on the new settings.
    staff.VoiceInstrument(code) = value;
    staff.RefreshVoiceInstrument(code);
}

COpStaffNameAbbr::COpStaffNameAbbr(CStaff* staff, const std::string& name, const std::string& abbreviation) {
    SetPathFromStaff(staff);
    CStaffNames old;
    if (staff) {
        // An empty own name is recorded as empty, whatever GetName returns for it. Undo then
        // leaves the staff without a name of its own instead of fixing the returned text as one.
        // The abbreviation follows the same rule.
        old.name = staff->GetOwnName().empty() ? std::string() : staff->GetName();
        old.abbreviation = staff->GetOwnAbbreviation().empty() ? std::string() : staff->GetAbbreviation();
    }
    Init(*this, 0, CStaffNames{name, abbreviation}, old);
}
void COpStaffNameAbbr::Apply(CStaff& staff, const CStaffNames& value) {
    staff.SetName(value.name);
    staff.SetAbbreviation(value.abbreviation);
}

COpStaffIns::COpStaffIns(CPart* part, int index, int32_t staffId, int ossiaKind)
    : staffId(staffId), index(index), ossiaKind(ossiaKind) {
    // The path stops at the part, because the staff does not exist yet; its id travels in staffId.
    SetPathFromPart(part);
}

bool COpStaffIns::Execute() {
    if (!EnsureResolved())
        return false;
    CSystemManager* manager = ManagerOf(GetObject(kPart));
    // A staff with this id already in the part means the insert has been done. Creating another
    // would give two staves one id, and later lookups by id could not tell them apart.
    if (!manager || manager->FindStaffById(staffId))
        return false;
    CStaff* staff = manager->CreateStaff(staffId, ossiaKind, index);
    // Only a COpStaffDel built from a real staff sets valid, and its inverse brings the settings
    // here. A brand-new staff has valid false and keeps what CreateStaff gave it.
    if (settings.valid) {
        staff->SetName(settings.name);
        staff->SetAbbreviation(settings.abbreviation);
        staff->SetTemplateIndex(settings.templateIndex);
        for (int v = 0; v < CStaff::kVoiceCount; ++v)
            staff->VoiceInstrument(v) = settings.voices[size_t(v)];
    }
    return true;
}

std::unique_ptr<COperation> COpStaffIns::CreateInverse() {
    auto inverse = std::make_unique<COpStaffDel>();
    CopyPathTo(*inverse);
    // The copied path ends at the part, so the staff level is added by id; the delete needs it to
    // find the staff.
    inverse->SetLevelId(kStaff, staffId);
    inverse->staffId = staffId;
    inverse->index = index;
    inverse->ossiaKind = ossiaKind;
    inverse->settings = settings;
    return inverse;
}

// Everything undo needs is read now, while the staff still exists. With a null staff the ids stay
// 0 and settings.valid stays false.
COpStaffDel::COpStaffDel(CStaff* staff) {
    SetPathFromStaff(staff);
    if (!staff)
        return;
    staffId = staff->GetId();
    index = staff->GetIndex();
    ossiaKind = staff->GetOssiaKind();
    settings.name = staff->GetOwnName();
    settings.abbreviation = staff->GetOwnAbbreviation();
    settings.templateIndex = staff->GetTemplateIndex();
    for (int v = 0; v < CStaff::kVoiceCount; ++v)
        settings.voices[size_t(v)] = staff->GetVoiceInstrument(v);
    settings.valid = true;
}

bool COpStaffDel::Execute() {
    if (!EnsureResolved())
        return false;
    CSystemManager* manager = ManagerOf(GetObject(kPart));
    auto* staff = static_cast<CStaff*>(GetObject(kStaff));
    if (!manager || !staff)
        return false;
    manager->DeleteStaff(staff);
    return true;
}

std::unique_ptr<COperation> COpStaffDel::CreateInverse() {
    // The null part is only a placeholder: CopyPathTo supplies the real path on the next line.
    auto inverse = std::make_unique<COpStaffIns>(nullptr, index, staffId, ossiaKind);
    CopyPathTo(*inverse);
    // The staff is gone when the insert runs, so its level is cleared. This must come after
    // CopyPathTo, which would otherwise bring the id back.
    inverse->SetLevelId(kStaff, 0);
    inverse->settings = settings;
    return inverse;
}

// --- measures -----------------------------------------------------------------------------------------

COpHideMeasure::COpHideMeasure(CMeasure* measure, bool hidden) {
    SetPathFromMeasure(measure);
    // The stored value is "hidden", the opposite of IsShown. Hiding a shown measure records new
    // true and old false; Apply turns true into SetShown(false), and undo turns false into
    // SetShown(true).
    Init(*this, 0, hidden, measure ? !measure->IsShown() : false);
}
void COpHideMeasure::Apply(CMeasure& measure, bool hidden) {
    measure.SetShown(!hidden);
}

COpMeasureMakeRepeatLast::COpMeasureMakeRepeatLast(CMeasure* measure, bool flag) {
    SetPathFromMeasure(measure);
    Init(*this, 0, flag, measure ? measure->GetRepeatLast() : false);
}
void COpMeasureMakeRepeatLast::Apply(CMeasure& measure, bool flag) {
    // The old value was read with GetRepeatLast, so undo is right only while SetMidiFlag writes
    // that same flag.
    measure.SetMidiFlag(flag);
}

COpMeasureParam::COpMeasureParam(CMeasure* measure, int code, int32_t value) {
    SetPathFromMeasure(measure);
    // The code says which parameter is meant, both for reading the old value here and for writing
    // in Apply.
    Init(*this, code, value, measure ? measure->GetParam(code) : 0);
}
void COpMeasureParam::Apply(CMeasure& measure, int32_t value) {
    measure.SetParam(code, value);
}

COpMeasureRecogRect::COpMeasureRecogRect(CMeasure* measure, const CRecogRect& rect) {
    SetPathFromMeasure(measure);
    Init(*this, 0, rect, measure ? measure->GetRecogRect() : CRecogRect{});
}
void COpMeasureRecogRect::Apply(CMeasure& measure, const CRecogRect& rect) {
    measure.SetRecogRectDirect(rect);
}

COpMeasureCreate::COpMeasureCreate(CStaff* staff, CSystem* system, int32_t measureId) : measureId(measureId) {
    // A measure stands where a system and a staff cross, so the path needs both. The measure level
    // stays unset, as there is no measure yet.
    SetPathFromSystem(staff ? staff->GetPart() : nullptr, system);
    SetLevel(kStaff, staff);
}

bool COpMeasureCreate::Execute() {
    if (!EnsureResolved())
        return false;
    auto* system = static_cast<CSystem*>(GetObject(kSystem));
    auto* staff = static_cast<CStaff*>(GetObject(kStaff));
    if (!system || !staff)
        return false;
    // A system keeps its measures by staff index. An occupied place is refused, so an existing
    // measure is never replaced: for staff index 2, GetMeasure(2) must be null.
    const int k = staff->GetIndex();
    if (system->GetMeasure(k))
        return false;
    auto measure = std::make_unique<CMeasure>(measureId);
    // The plain pointer is taken before the move, which empties the unique_ptr. From AttachMeasure
    // on the system owns the measure, and raw is only used to link it to its system and staff.
    CMeasure* raw = measure.get();
    system->AttachMeasure(k, std::move(measure));
    raw->Attach(system, staff);
    return true;
}

std::unique_ptr<COperation> COpMeasureCreate::CreateInverse() {
    auto inverse = std::make_unique<COpMeasureDel>();
    CopyPathTo(*inverse);
    inverse->SetLevelId(kMeasure, measureId);
    return inverse;
}

COpMeasureDel::COpMeasureDel(CMeasure* measure) {
    SetPathFromMeasure(measure);
}

bool COpMeasureDel::Execute() {
    if (!EnsureResolved())
        return false;
    auto* measure = static_cast<CMeasure*>(GetObject(kMeasure));
    // A measure without a system is not in the tree, so there is nothing to unlink.
    if (!measure || !measure->GetSystem())
        return false;
    // Whatever the measure still holds goes with it: DeleteMeasureWithUndo empties it with undo first.
    std::unique_ptr<CMeasure> owned = measure->UnlinkFromTree();
    // The unlinked measure is destroyed on return, when its owning pointer goes out of scope.
    return true;
}

std::unique_ptr<COperation> COpMeasureDel::CreateInverse() {
    auto inverse = std::make_unique<COpMeasureCreate>();
    CopyPathTo(*inverse);
    // The delete has no id field of its own; the id comes from this operation's path. Only the
    // inverse's copy of that level is cleared afterwards.
    inverse->measureId = ids[kMeasure];
    inverse->SetLevelId(kMeasure, 0);
    return inverse;
}

// The order matters: undo runs the steps backwards, so the measure is created first and the steps
// that restore its values and content then find it by id.
void DeleteMeasureWithUndo(COperationRecorder& recorder, CMeasure* measure) {
    if (!measure)
        return;
    // Undo makes an empty measure again: the content leaves in steps of its own first.
    if (measure->GetChunkCount() > 0)
        measure->DeleteAllChunksWithUndo(recorder, false);
    // Tested apart from the chunk count, so a measure with no chunks still has its own key
    // signature removed with undo.
    if (CKeySignatureChunk* key = measure->GetOwnKeySignature())
        key->DeleteWithUndo(&recorder, nullptr);
    // A throwaway measure, never attached, that supplies the default parameters. Reading them from
    // it keeps this function in step with the CMeasure constructor.
    const CMeasure fresh(0);
    if (measure->IsShown())
        recorder.Execute(std::make_unique<COpHideMeasure>(measure, true));
    // Only parameters that differ from the default get a step. If parameter 2 is 5 and its default
    // is 0, the step writes 0 and its undo writes 5.
    for (int n = 0; n < 4; ++n)
        if (measure->GetParam(n) != fresh.GetParam(n))
            recorder.Execute(std::make_unique<COpMeasureParam>(measure, n, fresh.GetParam(n)));
    if (measure->GetRepeatLast())
        recorder.Execute(std::make_unique<COpMeasureMakeRepeatLast>(measure, false));
    if (measure->GetRecogRect().IsRecognised())
        recorder.Execute(std::make_unique<COpMeasureRecogRect>(measure, CRecogRect{}));
    // The last step destroys the measure, so the caller's pointer must not be used afterwards.
    recorder.Execute(std::make_unique<COpMeasureDel>(measure));
}

// --- systems ------------------------------------------------------------------------------------------

COpSystemFavSysParam::COpSystemFavSysParam(CSystem* system, int code, int32_t value) {
    SetPathFromSystem(nullptr, system);
    Init(*this, code, value, system ? system->GetFavSysField(code) : 0);
}
void COpSystemFavSysParam::Apply(CSystem& system, int32_t value) {
    system.SetFavSysField(code, value);
}

COpSystemResize::COpSystemResize(CSystem* system, int32_t width) {
    // A non-zero key lets successive resizes of one system merge. Widths going 100, 110, 120
    // become one step with old 100 and new 120, so a single undo returns to 100.
    mergeKey = kMergeKeySystemResize;
    SetPathFromSystem(nullptr, system);
    Init(*this, 0, width, system ? system->GetLayoutWidth() : 0);
}
void COpSystemResize::Apply(CSystem& system, int32_t width) {
    system.SetWidth(width);
}

COpSystemSetMultiRest::COpSystemSetMultiRest(CSystem* system, int32_t count) {
    SetPathFromSystem(nullptr, system);
    Init(*this, 0, count, system ? system->GetMultiRestCount() : 0);
}
void COpSystemSetMultiRest::Apply(CSystem& system, int32_t count) {
    system.SetMultiRestCount(count);
}

// The barlineFlag parameter hides the member of the same name, so the body has to write
// this->barlineFlag. Without a manager the caller's flag is kept as given.
COpSystemIns::COpSystemIns(CPart* part, int32_t systemId, int32_t barlineId, int index, bool barlineFlag,
                           int barlineType)
    : systemId(systemId), barlineId(barlineId), index(index), barlineFlag(barlineFlag),
      barlineType(barlineType) {
    SetPathFromPart(part);
    // Which side the barline goes is fixed now, so that the inverse takes the same barline away.
    if (CSystemManager* manager = part ? part->GetSystemManager() : nullptr)
        this->barlineFlag = manager->BarlineGoesBefore(index, barlineFlag);
}

bool COpSystemIns::Execute() {
    if (!EnsureResolved())
        return false;
    CSystemManager* manager = ManagerOf(GetObject(kPart));
    // As with staves, an id already present refuses the insert and leaves the part unchanged.
    if (!manager || manager->FindSystemById(systemId))
        return false;
    // otherBarlineId is 0 for a new system; it is filled only when this insert undoes the removal
    // of a part's only system.
    manager->CreateSystem(systemId, barlineId, index, barlineFlag, barlineType, otherBarlineId);
    return true;
}

std::unique_ptr<COperation> COpSystemIns::CreateInverse() {
    auto inverse = std::make_unique<COpSystemDel>();
    CopyPathTo(*inverse);
    inverse->SetLevelId(kSystem, systemId);
    inverse->systemId = systemId;
    inverse->barlineId = barlineId;
    inverse->index = index;
    inverse->barlineFlag = barlineFlag;
    inverse->barlineType = barlineType;
    inverse->otherBarlineId = otherBarlineId;
    return inverse;
}

COpSystemDel::COpSystemDel(CSystem* system, bool flag) {
    SetPathFromSystem(nullptr, system);
    // Without a system or its manager the fields keep their defaults, with ids 0 and barline type
    // 1.
    if (!system || !system->GetManager())
        return;
    systemId = system->GetId();
    index = system->GetIndex();
    // The request is settled into the side that is really removed, and the barline's id and type
    // are then read from that side. Execute and the inverse both reuse this settled flag.
    barlineFlag = system->GetManager()->RemovalTakesStartBarline(system, flag);
    CBarlineChunk* barline = barlineFlag ? system->GetStartBarline() : system->GetEndBarline();
    barlineId = barline ? barline->GetId() : 0;
    barlineType = barline ? barline->GetType() : 1;
    // The count is taken while the system is still in place, so 1 means it is the last. If its
    // barlines are 11 at the start and 12 at the end and the start one is taken, barlineId is 11
    // and otherBarlineId is 12.
    if (system->GetManager()->GetSystemCount() == 1) {
        CBarlineChunk* other = barlineFlag ? system->GetEndBarline() : system->GetStartBarline();
        otherBarlineId = other ? other->GetId() : 0;
    }
}

bool COpSystemDel::Execute() {
    if (!EnsureResolved())
        return false;
    CSystemManager* manager = ManagerOf(GetObject(kPart));
    auto* system = static_cast<CSystem*>(GetObject(kSystem));
    if (!manager || !system)
        return false;
    system->RemoveDirect(barlineFlag, nullptr);
    return true;
}

std::unique_ptr<COperation> COpSystemDel::CreateInverse() {
    auto inverse = std::make_unique<COpSystemIns>();
    CopyPathTo(*inverse);
    // The re-created system is identified by systemId, so the path handed to the insert must end
    // at the part again.
    inverse->SetLevelId(kSystem, 0);
    inverse->systemId = systemId;
    inverse->barlineId = barlineId;
    inverse->index = index;
    inverse->barlineFlag = barlineFlag;
    inverse->barlineType = barlineType;
    inverse->otherBarlineId = otherBarlineId;
    return inverse;
}

// --- score and part settings --------------------------------------------------------------------------

COpScoreDefaultTempo::COpScoreDefaultTempo(CScore* target, int32_t beatUnit, int32_t dots, int32_t bpm) {
    // Score-wide operations have no path to resolve: GetTarget returns this pointer as it stands,
    // and a null score makes Execute return false.
    score = target;
    Init(*this, 0, CScore::Tempo{beatUnit, dots, bpm}, target ? target->GetDefaultTempo() : CScore::Tempo{});
}
void COpScoreDefaultTempo::Apply(CScore& target, const CScore::Tempo& tempo) {
    target.ApplyDefaultTempo(tempo.noteValue, tempo.dots, tempo.bpm);
}

COpScoreDrumSet::COpScoreDrumSet(CScore* target, const CPercussionKeyMap& keys) {
    score = target;
    Init(*this, 0, keys, target ? target->PercussionKeys() : CPercussionKeyMap{});
}
void COpScoreDrumSet::Apply(CScore& target, const CPercussionKeyMap& keys) {
    // The whole map is replaced, so a step keeps two full maps, the old and the new, for as long
    // as it stays in the undo history.
    target.PercussionKeys() = keys;
}

COpScoreDrumTrack::COpScoreDrumTrack(CScore* target, const CDrumTrackPlan* plan, CPart* drumPart) {
    score = target;
    CDrumTrackState next;
    if (plan)
        next.plan = *plan;
    // The part is kept by id, since undo may have re-created the part object in the meantime. An
    // id of -1 stands for no part, and Apply turns it back into a null pointer.
    next.partId = drumPart ? drumPart->GetId() : -1;
    CDrumTrackState old;
    if (target) {
        old.plan = target->DrumPlan();
        old.partId = target->GetCurrentPart() ? target->GetCurrentPart()->GetId() : -1;
    }
    Init(*this, 0, next, old);
}
// The plan is passed as a pointer into this operation's own value, so it is valid only as long as
// the operation lives.
void COpScoreDrumTrack::Apply(CScore& target, const CDrumTrackState& state) {
    // A drum part that is gone leaves the plan without a part.
    target.SetDrumPlan(&state.plan, state.partId == -1 ? nullptr : target.FindPartById(state.partId));
}

COpScoreParam::COpScoreParam(CScore* target, int code, int32_t value) {
    score = target;
    Init(*this, code, value, target ? target->GetParam(code) : 0);
}
void COpScoreParam::Apply(CScore& target, int32_t value) {
    target.SetParam(code, value);
}

COpScoreTextStylesChange::COpScoreTextStylesChange(CScore* target, const CETextStyleMgr& styles) {
    score = target;
    Init(*this, 0, styles, target ? target->TextStyles() : CETextStyleMgr{});
}
void COpScoreTextStylesChange::Apply(CScore& target, const CETextStyleMgr& styles) {
    target.TextStyles() = styles;
}

COpScoreTitleComposer::COpScoreTitleComposer(CScore* target, const std::string& title,
                                             const std::string& composer) {
    score = target;
    CTitleComposer old;
    // Both texts are read even if only one is changing, because Apply always writes the pair.
    if (target)
        old = {target->GetTitle(), target->GetComposer()};
    Init(*this, 0, CTitleComposer{title, composer}, old);
}
void COpScoreTitleComposer::Apply(CScore& target, const CTitleComposer& value) {
    target.SetTitle(value.title);
    target.SetComposer(value.composer);
}

COpScoreVoicesChange::COpScoreVoicesChange(CScore* target, const CInstrumentTemplateTable& table) {
    score = target;
    // The fields are set directly because the conditional expression used with Init would build a
    // temporary copy of the whole table. A null score leaves oldValue at its default.
    code = 0;
    newValue = table;
    if (target)
        oldValue = target->InstrumentTemplates();
}
void COpScoreVoicesChange::Apply(CScore& target, const CInstrumentTemplateTable& table) {
    target.InstrumentTemplates() = table;
}

// Neither a path nor a score is set here. SetScore must be called before Execute, which otherwise
// returns false.
COpPartIns::COpPartIns(int index, int32_t partId, const CPartStartIds& ids)
    : index(index), partId(partId), startIds(ids) {}

bool COpPartIns::Execute() {
    if (!score || score->FindPartById(partId))
        return false;
    return score->InsertNewPart(index, partId, startIds) != nullptr;
}

std::unique_ptr<COperation> COpPartIns::CreateInverse() {
    // The delete does not use the start ids itself. It carries them so that its own inverse can
    // build the part again with the same staff, system, measure and barline ids.
    auto inverse = std::make_unique<COpPartDel>(index, partId, startIds);
    inverse->SetScore(score);
    return inverse;
}

COpPartDel::COpPartDel(int index, int32_t partId, const CPartStartIds& ids)
    : index(index), partId(partId), startIds(ids) {}

bool COpPartDel::Execute() {
    if (!score)
        return false;
    CPart* part = score->GetPart(index);
    // The index must still lead to the expected part. If index 1 should hold part 40 but holds
    // part 52, nothing is removed.
    if (!part || part->GetId() != partId)
        return false;
    score->RemovePartAt(index);
    return true;
}

std::unique_ptr<COperation> COpPartDel::CreateInverse() {
    // The insert gets only the index, the part id and the five start ids. Anything else the part
    // held comes back on undo only if steps of its own removed it before.
    auto inverse = std::make_unique<COpPartIns>(index, partId, startIds);
    inverse->SetScore(score);
    return inverse;
}

COpPartName::COpPartName(CPart* part, const std::string& name) {
    SetPathFromPart(part);
    Init(*this, 0, name, part ? part->GetName() : std::string());
}
void COpPartName::Apply(CPart& part, const std::string& name) {
    part.SetNameDirect(name);
}

COpPartPageTemplates::COpPartPageTemplates(CPart* part, const CPageFormatList& formats) {
    SetPathFromPart(part);
    // Set without Init for the same reason as the instrument table: the old list is copied
    // straight into oldValue, with no temporary.
    code = 0;
    newValue = formats;
    if (part)
        oldValue = part->PageFormats();
}
void COpPartPageTemplates::Apply(CPart& part, const CPageFormatList& formats) {
    part.PageFormats() = formats;
}

COpPartParam::COpPartParam(CPart* part, int code, int32_t value) {
    SetPathFromPart(part);
    Init(*this, code, value, part ? part->GetParam(code) : 0);
}
void COpPartParam::Apply(CPart& part, int32_t value) {
    // The code was chosen in the constructor and is copied to the inverse, so undo writes the same
    // parameter.
    part.SetParamValue(code, value);
}

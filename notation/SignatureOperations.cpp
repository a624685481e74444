/*
 * Implements the undoable edits of clefs, key signatures, time signatures and arpeggios. An
 * operation keeps a path of ids instead of relying on object pointers; Execute resolves that path,
 * checks what it found and returns false without changing anything if a part is absent. Insertions
 * and deletions create each other as inverses and carry the object's id, so a re-created object is
 * found again by operations that name it. Change operations store the old value beside the new one
 * when they are constructed, so they must be built before the object is altered. Clef and key
 * edits finish by relinking the staff, while signature edits that alter what is governed let the
 * system manager drop what is unused.
 */
#include "notation/SignatureOperations.h"

#include "notation/ArpeggioChunk.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"

namespace {

// The clef's measure and the clef at level 1.
void SetPathFromClef(CScoreAtomOperation& op, CClefChunk* clef) {
    op.SetPathFromMeasure(clef ? clef->GetMeasure() : nullptr);
    op.SetLevel(CScoreAtomOperation::kChunk1, clef);
}

// Covers the whole staff, not just the measure. A null measure, or one that has no staff, is
// passed over.
void RelinkClefsOf(CMeasure* measure) {
    if (measure && measure->GetStaff())
        measure->GetStaff()->RelinkClefs();
}

// The signature's first measure, and the signature at level 1.
void SetPathFromKey(CScoreAtomOperation& op, CKeySignatureChunk* signature) {
    op.SetPathFromMeasure(signature ? signature->GetFirstMeasure() : nullptr);
    op.SetLevel(CScoreAtomOperation::kChunk1, signature);
}

// The signature's first system; its id rides at level 1 and is not looked up.
void SetPathFromTime(CScoreAtomOperation& op, CTimeSignatureChunk* signature) {
    CSystem* system = signature ? signature->GetFirstSystem() : nullptr;
    op.SetPathFromSystem(system ? system->GetPart() : nullptr, system);
    op.SetLevelId(CScoreAtomOperation::kChunk1, signature ? signature->GetId() : 0);
}

// The argument must be what the path holds at the part level, since the cast is not checked. Null
// passes through, so callers test only the manager.
CSystemManager* ManagerOf(CScoreObject* part) {
    return part ? static_cast<CPart*>(part)->GetSystemManager() : nullptr;
}

void LinkKeysOf(CMeasure* measure) {
    if (measure && measure->GetStaff())
        measure->GetStaff()->LinkKeySignatures();
}

} // namespace

// --- clefs --------------------------------------------------------------------------------------------

COpClefChg::COpClefChg(CClefChunk* clef, int32_t type) {
    SetPathFromClef(*this, clef);
    // Depth 1 carries the look-up one level past the measure, to the clef itself.
    depth = 1;
    newValue = type;
    oldValue = clef ? clef->GetType() : CClefChunk::kDefaultType;
}

// The type is set first so that the relinking sees the new clef.
void COpClefChg::Apply(CClefChunk& clef, int32_t type) {
    clef.SetType(type);
    RelinkClefsOf(clef.GetMeasure());
}

// The path ends at the measure because the clef doesn't exist yet; its id travels in a field
// instead of at level 1.
COpClefIns::COpClefIns(CMeasure* measure, int32_t position, int32_t clefId)
    : clefId(clefId), position(position) {
    SetPathFromMeasure(measure);
}

bool COpClefIns::Execute() {
    if (!EnsureResolved())
        return false;
    auto* measure = static_cast<CMeasure*>(GetObject(kMeasure));
    if (!measure)
        return false;
    // Made with the stored id rather than a fresh one, so that the inverse, which names the clef
    // by this id, finds it after a redo too.
    auto clef = std::make_unique<CClefChunk>(clefId);
    clef->SetPosition(position);
    // The measure owns the clef once it is attached.
    clef.release()->AttachToMeasure(measure);
    RelinkClefsOf(measure);
    return true;
}

// The copied path ends at the measure. The deletion needs the clef as well, hence depth 1 and the
// clef's id at that level.
std::unique_ptr<COperation> COpClefIns::CreateInverse() {
    auto inverse = std::make_unique<COpClefDel>();
    CopyPathTo(*inverse);
    inverse->SetDepth(1);
    inverse->SetLevelId(kChunk1, clefId);
    inverse->clefId = clefId;
    inverse->position = position;
    return inverse;
}

// Id and position are taken now because the clef is gone by the time the inverse is asked for.
// They are all the inverse receives; the clef's type is not among them.
COpClefDel::COpClefDel(CClefChunk* clef) {
    SetPathFromClef(*this, clef);
    depth = 1;
    if (clef) {
        clefId = clef->GetId();
        position = clef->GetPosition();
    }
}

bool COpClefDel::Execute() {
    if (!EnsureResolved())
        return false;
    auto* measure = static_cast<CMeasure*>(GetObject(kMeasure));
    CChunk* chunk = static_cast<CChunk*>(GetObject(kChunk1));
    // The path yields an object by id only, so its tag must confirm that it is a clef before the
    // cast.
    if (!measure || !chunk || chunk->GetTag() != kTagClef)
        return false;
    static_cast<CClefChunk*>(chunk)->DetachFromMeasure(measure, true, nullptr);
    // Uses the measure from the path, as the clef no longer leads to one after detaching.
    RelinkClefsOf(measure);
    return true;
}

// Depth goes back to 0 and the level 1 id is cleared: the clef doesn't exist when the insertion
// runs, and a look-up that still asked for it would fail.
std::unique_ptr<COperation> COpClefDel::CreateInverse() {
    auto inverse = std::make_unique<COpClefIns>();
    CopyPathTo(*inverse);
    inverse->SetDepth(0);
    inverse->SetLevelId(kChunk1, 0);
    inverse->clefId = clefId;
    inverse->position = position;
    return inverse;
}

// --- key signatures -----------------------------------------------------------------------------------

COpKeySignatureChg::COpKeySignatureChg(CKeySignatureChunk* signature, int count, uint8_t kind, bool flag) {
    SetPathFromKey(*this, signature);
    depth = 1;
    // Count, kind and flag travel as one value, so a single undo step restores all three.
    newValue = {count, kind, flag};
    if (signature)
        oldValue = {signature->GetCount(), signature->GetKind(), signature->GetShowChangeAtEnd()};
}

bool COpKeySignatureChg::Execute() {
    CKeySignatureChunk* target = GetTarget();
    if (!target || target->GetTag() != kTagKeySignature)
        return false;
    Apply(*target, newValue);
    return true;
}

// A changed key can affect the measures after it, so the key links of the whole staff are renewed,
// starting from the signature's first measure.
void COpKeySignatureChg::Apply(CKeySignatureChunk& signature, const CKeySignatureValues& values) {
    signature.Set(values.count, values.kind, values.flag);
    LinkKeysOf(signature.GetFirstMeasure());
}

COpHideKeySignature::COpHideKeySignature(CKeySignatureChunk* signature, bool hidden) {
    SetPathFromKey(*this, signature);
    depth = 1;
    newValue = hidden;
    oldValue = signature && signature->IsHidden();
}

bool COpHideKeySignature::Execute() {
    CKeySignatureChunk* target = GetTarget();
    if (!target || target->GetTag() != kTagKeySignature)
        return false;
    Apply(*target, newValue);
    return true;
}

// Hiding changes nothing about which measures the signature governs, so no relinking follows.
void COpHideKeySignature::Apply(CKeySignatureChunk& signature, bool hidden) {
    signature.SetHidden(hidden);
}

COpKeySignatureIns::COpKeySignatureIns(CMeasure* measure, int32_t signatureId) : signatureId(signatureId) {
    SetPathFromMeasure(measure);
}

// The order matters. The manager takes ownership first, then the signature gets its measure and
// the staff is linked. DropUnused comes last, because a signature that governs nothing yet would
// be dropped too.
bool COpKeySignatureIns::Execute() {
    if (!EnsureResolved())
        return false;
    auto* measure = static_cast<CMeasure*>(GetObject(kMeasure));
    CSystemManager* manager = ManagerOf(GetObject(kPart));
    if (!measure || !manager)
        return false;
    CKeySignatureChunk* signature =
        manager->AdoptKeySignature(std::make_unique<CKeySignatureChunk>(signatureId));
    signature->AddMeasure(measure);
    LinkKeysOf(measure);
    manager->DropUnused();
    return true;
}

// The signature is addressed at level 1 below the measure it was inserted in, so the deletion's
// path is one level deeper than this one.
std::unique_ptr<COperation> COpKeySignatureIns::CreateInverse() {
    auto inverse = std::make_unique<COpKeySignatureDel>();
    CopyPathTo(*inverse);
    inverse->SetDepth(1);
    inverse->SetLevelId(kChunk1, signatureId);
    inverse->signatureId = signatureId;
    return inverse;
}

COpKeySignatureDel::COpKeySignatureDel(CKeySignatureChunk* signature) {
    SetPathFromKey(*this, signature);
    depth = 1;
    signatureId = signature ? signature->GetId() : 0;
}

bool COpKeySignatureDel::Execute() {
    if (!EnsureResolved())
        return false;
    auto* measure = static_cast<CMeasure*>(GetObject(kMeasure));
    CChunk* chunk = static_cast<CChunk*>(GetObject(kChunk1));
    CSystemManager* manager = ManagerOf(GetObject(kPart));
    if (!measure || !manager || !chunk || chunk->GetTag() != kTagKeySignature)
        return false;
    auto* signature = static_cast<CKeySignatureChunk*>(chunk);
    // Loops over a copy of the list, because RemoveMeasure changes the signature's own list during
    // the loop.
    for (CMeasure* m : std::vector<CMeasure*>(signature->Measures()))
        signature->RemoveMeasure(m);
    // The manager destroys the signature with the others that govern nothing.
    manager->DropUnused();
    // From here on the signature may be destroyed; only the measure is used.
    LinkKeysOf(measure);
    return true;
}

// The inverse holds the first measure and the id. Linking the staff again works out how far the
// signature reaches, so the old list of measures need not be stored.
std::unique_ptr<COperation> COpKeySignatureDel::CreateInverse() {
    auto inverse = std::make_unique<COpKeySignatureIns>();
    CopyPathTo(*inverse);
    inverse->SetDepth(0);
    inverse->SetLevelId(kChunk1, 0);
    inverse->signatureId = signatureId;
    return inverse;
}

// --- time signatures ----------------------------------------------------------------------------------

COpTimeSignatureChg::COpTimeSignatureChg(CTimeSignatureChunk* signature, int32_t numerator,
                                         int32_t denominator, bool flag) {
    // Unlike clefs and keys, the target is the system. The depth is left alone, so the look-up
    // ends there and the signature is fetched from the system.
    SetPathFromTime(*this, signature);
    newValue = {numerator, denominator, flag ? 1 : 0};
    if (signature)
        oldValue = {signature->GetNumerator(), signature->GetDenominator(), signature->GetShowChangeAtEnd()};
}

// Changes whatever signature governs the system at this moment; the id at level 1 is not compared
// with it.
bool COpTimeSignatureChg::Execute() {
    CSystem* system = GetTarget();
    if (!system || !system->GetTimeSignature())
        return false;
    Apply(*system, newValue);
    return true;
}

// The system must have a time signature. Execute checks this before calling.
void COpTimeSignatureChg::Apply(CSystem& system, const CTimeSignatureValues& values) {
    system.GetTimeSignature()->Set(values.numerator, values.denominator, values.flag != 0);
}

COpHideTimeSignature::COpHideTimeSignature(CTimeSignatureChunk* signature, bool hidden) {
    SetPathFromTime(*this, signature);
    newValue = hidden;
    oldValue = signature && signature->IsHidden();
}

bool COpHideTimeSignature::Execute() {
    CSystem* system = GetTarget();
    if (!system || !system->GetTimeSignature())
        return false;
    Apply(*system, newValue);
    return true;
}

// As in the change operation, the system must have a signature, and Execute has made sure of it.
void COpHideTimeSignature::Apply(CSystem& system, bool hidden) {
    system.GetTimeSignature()->SetHidden(hidden);
}

COpTimeSignatureIns::COpTimeSignatureIns(CSystem* system, int32_t signatureId) : signatureId(signatureId) {
    SetPathFromSystem(system ? system->GetPart() : nullptr, system);
    SetLevelId(kChunk1, signatureId);
}

// The new signature takes over from this system up to the next change. If systems 1 to 4 share one
// signature and the insertion is at 3, then 3 and 4 move to the new one while 1 and 2 keep the
// old.
bool COpTimeSignatureIns::Execute() {
    if (!EnsureResolved())
        return false;
    auto* system = static_cast<CSystem*>(GetObject(kSystem));
    CSystemManager* manager = ManagerOf(GetObject(kPart));
    if (!system || !manager)
        return false;
    CTimeSignatureChunk* signature =
        manager->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(signatureId));
    CTimeSignatureChunk* old = system->GetTimeSignature();
    // The run ends at the first system with a different signature. With no old signature, it
    // covers the following systems that have none either.
    for (CSystem* s = system; s && s->GetTimeSignature() == old; s = s->GetNext()) {
        if (old)
            old->RemoveSystem(s);
        signature->AddSystem(s, true);
    }
    // Inserting at the first system of a run can leave the old signature without systems, so this
    // must wait until the loop is done with it.
    manager->DropUnused();
    return true;
}

// Both operations address the system, so the copied path needs no change of depth or level, unlike
// the clef and key pairs.
std::unique_ptr<COperation> COpTimeSignatureIns::CreateInverse() {
    auto inverse = std::make_unique<COpTimeSignatureDel>();
    CopyPathTo(*inverse);
    inverse->signatureId = signatureId;
    return inverse;
}

COpTimeSignatureDel::COpTimeSignatureDel(CTimeSignatureChunk* signature) {
    SetPathFromTime(*this, signature);
    signatureId = signature ? signature->GetId() : 0;
}

// The run of systems under this signature falls back to the signature of the system before it. If
// 1 and 2 have one signature and 3 and 4 another, deleting the second gives all four the first.
bool COpTimeSignatureDel::Execute() {
    if (!EnsureResolved())
        return false;
    auto* system = static_cast<CSystem*>(GetObject(kSystem));
    CSystemManager* manager = ManagerOf(GetObject(kPart));
    if (!system || !manager || !system->GetTimeSignature())
        return false;
    CTimeSignatureChunk* signature = system->GetTimeSignature();
    CSystem* previous = system->GetPrevious();
    // With no previous system, or none with a signature, the run is left without a time signature.
    CTimeSignatureChunk* fallback = previous ? previous->GetTimeSignature() : nullptr;
    // The signature must outlive the loop, which compares each system's pointer with it; it is
    // dropped only afterwards.
    for (CSystem* s = system; s && s->GetTimeSignature() == signature; s = s->GetNext()) {
        signature->RemoveSystem(s);
        if (fallback)
            fallback->AddSystem(s, true);
    }
    // The manager destroys the signature once it governs nothing.
    manager->DropUnused();
    return true;
}

std::unique_ptr<COperation> COpTimeSignatureDel::CreateInverse() {
    auto inverse = std::make_unique<COpTimeSignatureIns>();
    CopyPathTo(*inverse);
    inverse->signatureId = signatureId;
    return inverse;
}

// --- arpeggios ----------------------------------------------------------------------------------------

void CArpeggioAtomOperation::SetPathFromArpeggio(CVerticalEventChunk* event, int32_t arpeggioId) {
    SetPathFromMeasure(event ? event->GetMeasure() : nullptr);
    SetLevel(kChunk1, event);
    SetLevelId(kChunk2, arpeggioId);
    // The look-up stops at the event: the arpeggio is reached through it.
    depth = 1;
}

// Null when the path can't be resolved or leads to something other than a vertical event, so
// callers need only one test.
CVerticalEventChunk* CArpeggioAtomOperation::FindEvent() {
    if (!EnsureResolved())
        return nullptr;
    CScoreObject* object = GetObject(kChunk1);
    return object && object->GetTag() == kTagVerticalEvent ? static_cast<CVerticalEventChunk*>(object)
                                                           : nullptr;
}

// The id is compared because the event may meanwhile hold a different arpeggio, which this
// operation must not touch.
CArpeggioChunk* CArpeggioAtomOperation::FindArpeggio() {
    CVerticalEventChunk* event = FindEvent();
    CChunk* arpeggio = event ? event->GetArpeggio() : nullptr;
    return arpeggio && arpeggio->GetId() == ids[kChunk2] ? static_cast<CArpeggioChunk*>(arpeggio) : nullptr;
}

// Top and bottom are kept as a pair and set in one call, so undo restores the range as a whole.
COpArpeggioChangePitches::COpArpeggioChangePitches(CArpeggioChunk* arpeggio, int32_t top, int32_t bottom) {
    SetPathFromArpeggio(arpeggio ? arpeggio->GetVerticalEvent() : nullptr, arpeggio ? arpeggio->GetId() : 0);
    newValue = {top, bottom};
    if (arpeggio)
        oldValue = {arpeggio->GetTop(), arpeggio->GetBottom()};
}

bool COpArpeggioChangePitches::Execute() {
    CArpeggioChunk* arpeggio = FindArpeggio();
    if (!arpeggio)
        return false;
    arpeggio->SetRange(newValue.top, newValue.bottom);
    return true;
}

COpArpeggioProperty::COpArpeggioProperty(CArpeggioChunk* arpeggio, uint8_t style) {
    SetPathFromArpeggio(arpeggio ? arpeggio->GetVerticalEvent() : nullptr, arpeggio ? arpeggio->GetId() : 0);
    newValue = style;
    // Without an arpeggio the old style is the class default, and Execute then finds nothing to
    // change.
    oldValue = arpeggio ? arpeggio->GetStyle() : CArpeggioChunk::kDefaultStyle;
}

bool COpArpeggioProperty::Execute() {
    CArpeggioChunk* arpeggio = FindArpeggio();
    if (!arpeggio)
        return false;
    arpeggio->SetStyle(newValue);
    return true;
}

COpArpeggioConnect::COpArpeggioConnect(CArpeggioChunk* arpeggio, CArpeggioChunk* continuing, bool connect)
    : connect(connect) {
    SetPathFromArpeggio(arpeggio ? arpeggio->GetVerticalEvent() : nullptr, arpeggio ? arpeggio->GetId() : 0);
    // A scratch operation, used only to build the second arpeggio's path the same way; just its
    // ids are kept.
    COpArpeggioConnect other;
    other.SetPathFromArpeggio(continuing ? continuing->GetVerticalEvent() : nullptr,
                              continuing ? continuing->GetId() : 0);
    second = other.GetIds();
}

bool COpArpeggioConnect::Execute() {
    CArpeggioChunk* arpeggio = FindArpeggio();
    if (!arpeggio)
        return false;
    // The continuing arpeggio must be in the same part and system.
    if (second[kPart] != ids[kPart] || second[kSystem] != ids[kSystem])
        return false;
    // The second path is resolved by another scratch operation, which needs the ids, the score and
    // the depth set by hand because no constructor filled them.
    COpArpeggioConnect other;
    other.ids = second;
    other.SetScore(GetScore());
    other.depth = 1;
    CArpeggioChunk* continuing = other.FindArpeggio();
    // An arpeggio can't continue into itself.
    if (!continuing || continuing == arpeggio)
        return false;
    // Disconnecting links to null, yet the continuing arpeggio must still have been found above,
    // or the operation fails.
    arpeggio->LinkNext(connect ? continuing : nullptr, true);
    return true;
}

// Both arpeggios stay the same and only the direction flips, so connecting and disconnecting undo
// each other.
std::unique_ptr<COperation> COpArpeggioConnect::CreateInverse() {
    auto inverse = std::make_unique<COpArpeggioConnect>();
    CopyPathTo(*inverse);
    inverse->second = second;
    inverse->connect = !connect;
    return inverse;
}

COpArpeggioIns::COpArpeggioIns(CVerticalEventChunk* event, int32_t arpeggioId, int kind)
    : arpeggioId(arpeggioId), kind(kind) {
    SetPathFromArpeggio(event, arpeggioId);
}

// An event holds at most one arpeggio: an occupied event makes the insertion fail rather than
// replace what is there.
bool COpArpeggioIns::Execute() {
    CVerticalEventChunk* event = FindEvent();
    if (!event || event->GetArpeggio())
        return false;
    // Ownership moves to the callee with the unique_ptr, so nothing here has to free the arpeggio.
    CArpeggioChunk::SetVerticalEvent(std::make_unique<CArpeggioChunk>(arpeggioId, kind), event);
    return true;
}

// The copied path already has the arpeggio's id at level 2, where FindArpeggio compares it, so no
// level is set here.
std::unique_ptr<COperation> COpArpeggioIns::CreateInverse() {
    auto inverse = std::make_unique<COpArpeggioDel>();
    CopyPathTo(*inverse);
    inverse->arpeggioId = arpeggioId;
    inverse->kind = kind;
    return inverse;
}

COpArpeggioDel::COpArpeggioDel(CArpeggioChunk* arpeggio) {
    SetPathFromArpeggio(arpeggio ? arpeggio->GetVerticalEvent() : nullptr, arpeggio ? arpeggio->GetId() : 0);
    // Id and kind are saved while the arpeggio still exists, since the inverse builds a new one
    // from just these two. Range and style are not carried along.
    if (arpeggio) {
        arpeggioId = arpeggio->GetId();
        kind = arpeggio->GetKind();
    }
}

bool COpArpeggioDel::Execute() {
    CArpeggioChunk* arpeggio = FindArpeggio();
    if (!arpeggio)
        return false;
    // Detaching hands back ownership, and the reset destroys the arpeggio at once; the pointer
    // must not be used after this.
    arpeggio->DetachFromEvent().reset();
    return true;
}

std::unique_ptr<COperation> COpArpeggioDel::CreateInverse() {
    auto inverse = std::make_unique<COpArpeggioIns>();
    CopyPathTo(*inverse);
    inverse->arpeggioId = arpeggioId;
    inverse->kind = kind;
    return inverse;
}

#include "notation/SignatureOperations.h"

#include "notation/ClefChunk.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/Tags.h"

namespace {

// The clef's measure and the clef at level 1.
void SetPathFromClef(CScoreAtomOperation& op, CClefChunk* clef) {
    op.SetPathFromMeasure(clef ? clef->GetMeasure() : nullptr);
    op.SetLevel(CScoreAtomOperation::kChunk1, clef);
}

void RelinkClefsOf(CMeasure* measure) {
    if (measure && measure->GetStaff())
        measure->GetStaff()->RelinkClefs();
}

} // namespace

// --- clefs --------------------------------------------------------------------------------------------

COpClefChg::COpClefChg(CClefChunk* clef, int32_t type) {
    SetPathFromClef(*this, clef);
    depth = 1;
    newValue = type;
    oldValue = clef ? clef->GetType() : CClefChunk::kDefaultType;
}

void COpClefChg::Apply(CClefChunk& clef, int32_t type) {
    clef.SetType(type);
    RelinkClefsOf(clef.GetMeasure());
}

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
    auto clef = std::make_unique<CClefChunk>(clefId);
    clef->SetPosition(position);
    // TODO: attach through CMeasureChunk::AttachToMeasure once the measure chunk's attach protocol exists
    // (it also builds the chunk's MIDI events and re-lays out the system).
    measure->AddChunkDirect(std::move(clef));
    RelinkClefsOf(measure);
    return true;
}

std::unique_ptr<COperation> COpClefIns::CreateInverse() {
    auto inverse = std::make_unique<COpClefDel>();
    CopyPathTo(*inverse);
    inverse->SetDepth(1);
    inverse->SetLevelId(kChunk1, clefId);
    inverse->clefId = clefId;
    inverse->position = position;
    return inverse;
}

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
    if (!measure || !chunk || chunk->GetTag() != kTagClef)
        return false;
    // TODO: detach through CMeasureChunk::DetachFromMeasure (measure, delete) once it exists.
    std::unique_ptr<CMeasureChunk> owned = measure->TakeChunk(static_cast<CClefChunk*>(chunk));
    owned.reset();
    RelinkClefsOf(measure);
    return true;
}

std::unique_ptr<COperation> COpClefDel::CreateInverse() {
    auto inverse = std::make_unique<COpClefIns>();
    CopyPathTo(*inverse);
    inverse->SetDepth(0);
    inverse->SetLevelId(kChunk1, 0);
    inverse->clefId = clefId;
    inverse->position = position;
    return inverse;
}

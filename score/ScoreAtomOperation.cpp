#include "score/ScoreAtomOperation.h"

#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/ScoreObject.h"
#include "undo/OperationRecorder.h"

void CScoreAtomOperation::Reset() {
    resolved = false;
}

void CScoreAtomOperation::SetContext(IUndoDocument* document) {
    auto* scoreDocument = dynamic_cast<IScoreDocument*>(document);
    score = scoreDocument ? scoreDocument->GetScore() : nullptr;
}

bool CScoreAtomOperation::IsSameTarget(const CAtomOperation& other) const {
    if (mergeKey == 0 || mergeKey != other.mergeKey)
        return false;
    auto* scoreAtom = dynamic_cast<const CScoreAtomOperation*>(&other);
    return scoreAtom && scoreAtom->ids == ids;
}

void CScoreAtomOperation::SetLevel(int k, CScoreObject* object) {
    if (k < 0 || k >= kLevelCount)
        return;
    ids[size_t(k)] = object ? object->GetId() : 0;
    objects[size_t(k)] = object;
    resolved = true;
}

bool CScoreAtomOperation::Resolve(CScore* inScore, const IdPath& path, ObjectPath& found) const {
    if (!inScore)
        return false;
    // An empty path: nothing to look up.
    if (path[kPart] == 0)
        return true;
    found.fill(nullptr);
    CPart* part = inScore->FindPartById(path[kPart]);
    if (!part)
        return false;
    found[kPart] = part;
    // TODO: CPart::FindStaffById and CPart::FindSystemById when their ids are set; CSystem::FindMeasureById
    // (else CStaff::FindMeasureById) when the measure id is set; CMeasure::FindChunkById for level 1 when
    // depth > 0; CChunk::FindChildById for levels 2 and 3 up to depth, a zero id ending the path with
    // success (staves, systems, measures and chunks of the score tree). Until parts hold them, a staff,
    // system or measure id names nothing that can be found, so such a path fails.
    if (path[kStaff] != 0 || path[kSystem] != 0 || path[kMeasure] != 0)
        return false;
    (void)depth;
    return true;
}

bool CScoreAtomOperation::EnsureResolved() {
    if (!resolved)
        resolved = Resolve(score, ids, objects);
    return resolved;
}

void CScoreAtomOperation::CopyPathTo(CScoreAtomOperation& other) const {
    other.ids = ids;
    other.objects.fill(nullptr);
    other.resolved = false;
    other.score = score;
    other.depth = depth;
}

namespace {
// The recorder's atom preparer that points score atoms at another score.
struct ScoreOverride {
    CScore* score;
    void operator()(CAtomOperation& operation) const {
        if (auto* scoreAtom = dynamic_cast<CScoreAtomOperation*>(&operation))
            scoreAtom->SetScore(score);
    }
};
} // namespace

void SetScoreOverride(COperationRecorder& recorder, CScore* score) {
    if (score)
        recorder.SetAtomPreparer(ScoreOverride{score});
    else
        recorder.SetAtomPreparer(nullptr);
}

CScore* GetScoreOverride(const COperationRecorder& recorder) {
    const ScoreOverride* preparer = recorder.GetAtomPreparer().target<ScoreOverride>();
    return preparer ? preparer->score : nullptr;
}

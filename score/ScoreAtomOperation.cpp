/*
 * Lets an undoable operation name its target by a path of ids, from part, staff, system and
 * measure down to nested chunks, and turn that path into live objects when it runs. The
 * SetPathFrom functions fill ids and pointers from live objects; after Reset or CopyPathTo only
 * the ids count, and EnsureResolved looks the objects up again in the score. The same ids decide
 * whether two operations hit one target. The functions at the end make a recorder point its score
 * atoms at a chosen score.
 */
#include "score/ScoreAtomOperation.h"

#include "score/ScoreMidiModel.h"

#include "notation/Chunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/ScoreObject.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include <functional>

// Leaves the ids and the old pointers in place; clearing the flag makes the next EnsureResolved
// search by id again.
void CScoreAtomOperation::Reset() {
    resolved = false;
}

void CScoreAtomOperation::SetContext(IUndoDocument* document) {
    auto* scoreDocument = dynamic_cast<IScoreDocument*>(document);
    // An operation built from live objects already knows their score; a document without a score of its
    // own does not take it away.
    if (CScore* documentScore = scoreDocument ? scoreDocument->GetScore() : nullptr)
        score = documentScore;
}

// A merge key of 0 never matches, not even another 0. The ids are compared at every level, so a
// measure reached through another staff is another target.
bool CScoreAtomOperation::IsSameTarget(const CAtomOperation& other) const {
    if (mergeKey == 0 || mergeKey != other.mergeKey)
        return false;
    auto* scoreAtom = dynamic_cast<const CScoreAtomOperation*>(&other);
    return scoreAtom && scoreAtom->ids == ids;
}

// Mixes the same key and ids that IsSameTarget compares, so for one type and code equal targets
// share a bucket. Different targets may collide, so a shared bucket alone doesn't prove a match.
size_t CScoreAtomOperation::TargetMergeBucket(const std::type_info& type, int32_t code) const {
    size_t hash = type.hash_code();
    const auto mix = [&hash](int32_t value) {
        hash ^= std::hash<int32_t>{}(value) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    };
    mix(mergeKey);
    mix(code);
    for (int32_t id : ids)
        mix(id);
    return hash;
}

void CScoreAtomOperation::SetLevel(int k, CScoreObject* object) {
    if (k < 0 || k >= kLevelCount)
        return;
    ids[size_t(k)] = object ? object->GetId() : 0;
    objects[size_t(k)] = object;
    // The pointer was just given, so no lookup is needed until Reset.
    resolved = true;
}

// An id of 0 means the level is not used. On failure `found` may already hold the upper levels, so
// it counts only when the result is true.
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
    CSystemManager* manager = part->GetSystemManager();
    if (path[kStaff] != 0 || path[kSystem] != 0 || path[kMeasure] != 0) {
        if (!manager)
            return false;
    }
    CStaff* staff = nullptr;
    CSystem* system = nullptr;
    if (path[kStaff] != 0) {
        staff = manager->FindStaffById(path[kStaff]);
        if (!staff)
            return false;
        found[kStaff] = staff;
    }
    if (path[kSystem] != 0) {
        system = manager->FindSystemById(path[kSystem]);
        if (!system)
            return false;
        found[kSystem] = system;
    }
    if (path[kMeasure] == 0)
        return true;
    // The system is searched first; the staff serves when the path has no system or the system
    // lacks the measure.
    CMeasure* measure = system ? system->FindMeasureById(path[kMeasure]) : nullptr;
    if (!measure && staff)
        measure = staff->FindMeasureById(path[kMeasure]);
    if (!measure)
        return false;
    found[kMeasure] = measure;
    // `depth` counts the chunk levels including the first: 0 stops at the measure, 1 at the
    // measure's own chunk.
    if (depth <= 0 || path[kChunk1] == 0)
        return true;
    CChunk* chunk = measure->FindChunkById(path[kChunk1]);
    if (!chunk)
        return false;
    found[kChunk1] = chunk;
    // Below the measure each level is a child of the one above (an event's rest or stem, a stem's head).
    for (int k = kChunk2; k < kChunk1 + depth && k < kLevelCount; ++k) {
        if (path[size_t(k)] == 0)
            return true;
        chunk = chunk->FindChild(path[size_t(k)]);
        if (!chunk)
            return false;
        found[size_t(k)] = chunk;
    }
    return true;
}

// Clears every level, so it must run before the lower levels are set. A score already known is
// kept.
void CScoreAtomOperation::SetPathFromPart(CPart* part) {
    ids.fill(0);
    objects.fill(nullptr);
    SetLevel(kPart, part);
    if (!score && part)
        score = part->GetScore();
}

void CScoreAtomOperation::SetPathFromStaff(CStaff* staff) {
    SetPathFromPart(staff ? staff->GetPart() : nullptr);
    SetLevel(kStaff, staff);
}

void CScoreAtomOperation::SetPathFromSystem(CPart* part, CSystem* system) {
    SetPathFromPart(part ? part : (system ? system->GetPart() : nullptr));
    SetLevel(kSystem, system);
}

void CScoreAtomOperation::SetPathFromMeasure(CMeasure* measure) {
    SetPathFromSystem(nullptr, measure ? measure->GetSystem() : nullptr);
    SetLevel(kStaff, measure ? measure->GetStaff() : nullptr);
    SetLevel(kMeasure, measure);
}

// The MIDI model is told on every call, even when the path was resolved before; levels outside the
// path reach it as null.
bool CScoreAtomOperation::EnsureResolved() {
    if (!resolved)
        resolved = Resolve(score, ids, objects);
    // Every execution (undo and redo alike) tells the linked MIDI model what it is about to change.
    if (resolved && score && ReachesMidi())
        if (IScoreMidiModel* midi = score->GetMidi())
            midi->ScoreChanged(static_cast<CPart*>(objects[kPart]), static_cast<CSystem*>(objects[kSystem]),
                               static_cast<CMeasure*>(objects[kMeasure]));
    return resolved;
}

// Pointers are not copied, so the other operation finds its objects by id on first use.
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

// Replaces whatever preparer the recorder had; a null score removes it.
void SetScoreOverride(COperationRecorder& recorder, CScore* score) {
    if (score)
        recorder.SetAtomPreparer(ScoreOverride{score});
    else
        recorder.SetAtomPreparer(nullptr);
}

// A preparer of another type reads as no override, because target() gives null for it.
CScore* GetScoreOverride(const COperationRecorder& recorder) {
    const ScoreOverride* preparer = recorder.GetAtomPreparer().target<ScoreOverride>();
    return preparer ? preparer->score : nullptr;
}

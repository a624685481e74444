/*
 * Creates, deletes, moves and edits the chunks in a measure's list through operations that can be
 * undone. An operation keeps ids instead of relying on pointers: Execute resolves the path to the
 * measure (depth 0) or to the chunk in it (depth 1), does the work and drops cached pointers the
 * work made stale. Insertion goes through a registry of creators keyed by tag, so a kind has to be
 * registered before it can be inserted or its deletion undone. Inserting and deleting build each
 * other as inverse, and the value operations take the old value when they are constructed.
 */
#include "notation/MeasureChunkOperations.h"

#include "notation/MeasureChunk.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/ScoreMidiModel.h"
#include "score/System.h"
#include "score/Tags.h"

#include <algorithm>
#include <array>
#include <map>

namespace {

// A function-local static is built on first use, so a creator can be registered even while other
// static objects are still being initialised.
std::map<uint32_t, MeasureChunkCreator>& Creators() {
    static std::map<uint32_t, MeasureChunkCreator> creators;
    return creators;
}

// The two lists share no tag, so a tag accepted by one insert operation is refused by the other. A
// new kind needs an entry here as well as a creator.
constexpr std::array<uint32_t, 11> kInsertable{
    MakeTag("bend"), MakeTag("chpr"), MakeTag("ctrl"), MakeTag("kepr"), MakeTag("meta"), MakeTag("pchg"),
    MakeTag("ped^"), MakeTag("sysx"), MakeTag("temk"), MakeTag("text"), MakeTag("vert")};
constexpr std::array<uint32_t, 6> kInsertableSimple{MakeTag("brth"), MakeTag("dyns"), MakeTag("expr"),
                                                    MakeTag("fing"), MakeTag("pedl"), MakeTag("temp")};

template <size_t N> bool Contains(const std::array<uint32_t, N>& tags, uint32_t tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Every failure returns before the attach, so false means the measure was not touched.
bool Create(uint32_t tag, int32_t id, CMeasure* measure, int32_t position, int32_t kind) {
    if (measure == nullptr)
        return false;
    const auto it = Creators().find(tag);
    if (it == Creators().end())
        return false;
    std::unique_ptr<CMeasureChunk> chunk = it->second(id, kind);
    // A creator registered under the wrong tag is caught here; the unique_ptr then frees what it
    // made.
    if (!chunk || chunk->GetTag() != tag)
        return false;
    // Set before the attach, so that the measure does not receive a chunk without its position.
    chunk->SetPosition(position);
    // The measure owns it from here on.
    chunk.release()->AttachToMeasure(measure);
    return true;
}

} // namespace

// Registering a tag again replaces its earlier creator.
void RegisterMeasureChunkCreator(uint32_t tag, MeasureChunkCreator creator) {
    Creators()[tag] = std::move(creator);
}

bool HasMeasureChunkCreator(uint32_t tag) {
    return Creators().count(tag) != 0;
}

bool IsInsertableMeasureChunkTag(uint32_t tag) {
    return Contains(kInsertable, tag);
}

bool IsInsertableSimpleChunkTag(uint32_t tag) {
    return Contains(kInsertableSimple, tag);
}

bool CreateMeasureChunk(uint32_t tag, int32_t id, CMeasure* measure, int32_t position, int32_t kind) {
    return IsInsertableMeasureChunkTag(tag) && Create(tag, id, measure, position, kind);
}

bool CreateSimpleMeasureChunk(uint32_t tag, int32_t id, CMeasure* measure, int32_t position, int32_t kind) {
    return IsInsertableSimpleChunkTag(tag) && Create(tag, id, measure, position, kind);
}

// After a successful call the caller's pointer must not be used any more, since the chunk is
// destroyed.
bool RemoveMeasureChunk(CMeasureChunk* chunk) {
    if (chunk == nullptr || chunk->GetMeasure() == nullptr)
        return false;
    return chunk->DetachFromMeasure(chunk->GetMeasure(), true, nullptr);
}

// ---------------------------------------------------------------------------------------------------------

void CMeasureChunkAtom::SetPathFromChunk(CMeasureChunk* chunk) {
    SetPathFromMeasure(chunk ? chunk->GetMeasure() : nullptr);
    SetLevel(kChunk1, chunk);
    // Depth 1 makes the lookup go on from the measure to the chunk; with 0 it would end at the
    // measure.
    depth = 1;
}

// Null when the path no longer resolves or when the object at level 1 is not a measure chunk.
CMeasureChunk* CMeasureChunkAtom::GetChunk() {
    if (!EnsureResolved())
        return nullptr;
    CScoreObject* object = GetObject(kChunk1);
    return object ? object->AsMeasureChunk() : nullptr;
}

CMeasure* CMeasureChunkAtom::GetChunkMeasure() {
    if (!EnsureResolved())
        return nullptr;
    return static_cast<CMeasure*>(GetObject(kMeasure));
}

namespace {
// The value classes address the chunk at level 1 of its measure's path.
template <class Op> void SetChunkPath(Op& op, CMeasureChunk* chunk) {
    // A free template, because the value classes derive from CValueOperation and cannot use
    // SetPathFromChunk of CMeasureChunkAtom. Setting the depth is left to the caller.
    op.SetPathFromMeasure(chunk ? chunk->GetMeasure() : nullptr);
    op.SetLevel(CScoreAtomOperation::kChunk1, chunk);
}
} // namespace

// The old value is read here and not on execution, so the operation must be constructed before the
// chunk is changed. The same holds for the other value operations below.
COpHideChunk::COpHideChunk(CMeasureChunk* chunk, bool hidden) {
    SetChunkPath(*this, chunk);
    depth = 1;
    newValue = hidden;
    oldValue = chunk ? chunk->IsHidden() : false;
}

void COpHideChunk::Apply(CChunk& chunk, bool hidden) {
    chunk.SetHidden(hidden);
}

// Delegates to the default constructor because only that one sets mergeKey; the height operation
// below does the same.
COpMeasureChunkMove::COpMeasureChunkMove(CMeasureChunk* chunk, int32_t position) : COpMeasureChunkMove() {
    SetChunkPath(*this, chunk);
    depth = 1;
    newValue = position;
    oldValue = chunk ? chunk->GetPosition() : 0;
}

// The position is stored before the list is sorted, and clefs and event times are worked out after
// the sort. A chunk without a measure only gets its position and extent.
void COpMeasureChunkMove::Apply(CMeasureChunk& chunk, int32_t position) {
    chunk.SetPosition(position);
    chunk.RecomputeExtent();
    if (CMeasure* measure = chunk.GetMeasure()) {
        measure->SortChunks();
        measure->AssignClefsToVerticalEvents();
        measure->ComputeSystemEventTimes();
    }
}

COpMeasureChunkSetUncommonName::COpMeasureChunkSetUncommonName(CMeasureChunk* chunk,
                                                               const std::string& name) {
    SetChunkPath(*this, chunk);
    depth = 1;
    newValue = name;
    oldValue = chunk ? chunk->GetUncommonName() : std::string();
}

void COpMeasureChunkSetUncommonName::Apply(CMeasureChunk& chunk, const std::string& name) {
    chunk.SetUncommonName(name);
}

COpMeasureChunkSimplePosPitch::COpMeasureChunkSimplePosPitch(CMeasureSimplePosChunk* chunk, int32_t height)
    : COpMeasureChunkSimplePosPitch() {
    SetChunkPath(*this, chunk);
    depth = 1;
    // A height word, stored as it is given: staff step 2 on the own staff is 0x08000000 | (0x8002
    // << 8) = 0x08800200.
    newValue = height;
    oldValue = chunk ? chunk->GetHeight() : 0;
}

void COpMeasureChunkSimplePosPitch::Apply(CMeasureSimplePosChunk& chunk, int32_t height) {
    chunk.SetHeight(height);
}

// Works through the virtual GetValue and SetValue. For a kind that does not override them the old
// value is 0 and applying the operation changes nothing.
COpChangeTempo::COpChangeTempo(CSimpleMeasureChunk* chunk, int32_t value) {
    SetChunkPath(*this, chunk);
    depth = 1;
    newValue = value;
    oldValue = chunk ? chunk->GetValue() : 0;
}

void COpChangeTempo::Apply(CSimpleMeasureChunk& chunk, int32_t value) {
    chunk.SetValue(value);
}

COpDynamicsSymbolVolume::COpDynamicsSymbolVolume(CSimpleMeasureChunk* chunk, int32_t value) {
    SetChunkPath(*this, chunk);
    depth = 1;
    newValue = value;
    oldValue = chunk ? chunk->GetValue() : 0;
}

void COpDynamicsSymbolVolume::Apply(CSimpleMeasureChunk& chunk, int32_t value) {
    chunk.SetValue(value);
}

// ---------------------------------------------------------------------------------------------------------

COpMeasureChunkChangeMeasure::COpMeasureChunkChangeMeasure(CMeasureChunk* chunk,
                                                           CMeasure* destinationMeasure) {
    SetPathFromChunk(chunk);
    // The probe only serves to turn the destination measure into a path of ids; this operation's
    // own path already names the source.
    COpMeasureChunkChangeMeasure probe;
    probe.SetPathFromMeasure(destinationMeasure);
    destination = probe.GetIds();
}

bool COpMeasureChunkChangeMeasure::Execute() {
    CMeasureChunk* chunk = GetChunk();
    CMeasure* source = GetChunkMeasure();
    if (chunk == nullptr || source == nullptr)
        return false;
    ObjectPath found{};
    // A separate lookup object leaves this operation's own path alone, and depth 0 ends the search
    // at the measure.
    COpMeasureChunkChangeMeasure lookup;
    lookup.depth = 0;
    if (!lookup.Resolve(GetScore(), destination, found) || found[kMeasure] == nullptr)
        return false;
    auto* target = static_cast<CMeasure*>(found[kMeasure]);
    // Already there counts as success; neither the list nor sourceIndex changes.
    if (target == source)
        return true;
    // Must be read while the chunk is still in the list; the inverse uses it to restore the order
    // among chunks of equal position.
    sourceIndex = source->IndexOfChunk(chunk);
    // Detached without deletion, so the same object can be attached to the target.
    chunk->DetachFromMeasure(source, false, nullptr);
    chunk->AttachToMeasure(target);
    target->PlaceChunkAt(chunk, index);
    // The path names the measure left; the measure reached plays the chunk from now on, on undo as well.
    IScoreMidiModel* midi = GetScore() ? GetScore()->GetMidi() : nullptr;
    if (CSystem* system = target->GetSystem(); midi && system)
        midi->ScoreChanged(system->GetPart(), system, target);
    // The chunk stands in another measure now: the cached path is stale.
    Reset();
    return true;
}

// Swaps the two ends. If chunk 7 went from measure A to B, the inverse has the path B with chunk
// 7, destination A and the index the chunk had in A. It has to be built after Execute, because
// sourceIndex is -1 until then.
std::unique_ptr<COperation> COpMeasureChunkChangeMeasure::CreateInverse() {
    auto inverse = std::make_unique<COpMeasureChunkChangeMeasure>();
    CopyPathTo(*inverse);
    inverse->destination = ids;
    // The destination names a measure only, so the chunk id copied along with the path is cleared.
    inverse->destination[kChunk1] = 0;
    inverse->index = sourceIndex;
    for (int k = kPart; k <= kMeasure; ++k)
        inverse->ids[size_t(k)] = destination[size_t(k)];
    return inverse;
}

COpMeasureChunkIns::COpMeasureChunkIns(CMeasure* measure, uint32_t chunkTag, int32_t chunkPosition,
                                       int32_t newId, int32_t chunkKind)
    : tag(chunkTag), position(chunkPosition), kind(chunkKind), chunkId(newId) {
    SetPathFromMeasure(measure);
    // The chunk does not exist yet, so the path ends at the measure and the new id is kept apart
    // in chunkId.
    depth = 0;
}

bool COpMeasureChunkIns::Execute() {
    if (!EnsureResolved())
        return false;
    auto* measure = static_cast<CMeasure*>(GetObject(kMeasure));
    if (measure == nullptr)
        return false;
    const bool made = simple ? CreateSimpleMeasureChunk(tag, chunkId, measure, position, kind)
                             : CreateMeasureChunk(tag, chunkId, measure, position, kind);
    // An index is set when this insert undoes a deletion; the chunk is then found by its id and
    // put back among its neighbours.
    if (made && index >= 0)
        measure->PlaceChunkAt(dynamic_cast<CMeasureChunk*>(measure->FindChunkById(chunkId)), index);
    return made;
}

std::unique_ptr<COperation> COpMeasureChunkIns::CreateInverse() {
    std::unique_ptr<COpMeasureChunkDel> inverse =
        simple ? std::make_unique<COpSimpleMeasureChunkDel>() : std::make_unique<COpMeasureChunkDel>();
    CopyPathTo(*inverse);
    // The insert's path stops at the measure, so the chunk's id and the deeper lookup are added
    // for the deletion. The index is not passed on, as the deletion finds it itself.
    inverse->SetLevelId(kChunk1, chunkId);
    inverse->SetLookupDepth(1);
    inverse->tag = tag;
    inverse->position = position;
    inverse->kind = kind;
    return inverse;
}

COpMeasureChunkDel::COpMeasureChunkDel(CMeasureChunk* chunk) {
    SetPathFromChunk(chunk);
    if (chunk) {
        tag = chunk->GetTag();
        position = chunk->GetPosition();
        kind = chunk->GetCreateParam();
    }
}

bool COpMeasureChunkDel::Execute() {
    CMeasureChunk* chunk = GetChunk();
    CMeasure* measure = GetChunkMeasure();
    if (chunk == nullptr || measure == nullptr)
        return false;
    // Taken before the detach destroys the chunk; Reset then drops the cached path, which would
    // still point to it.
    index = measure->IndexOfChunk(chunk);
    chunk->DetachFromMeasure(measure, true, nullptr);
    Reset();
    return true;
}

// The chunk id moves out of the path into chunkId, so that the re-created chunk answers to the ids
// held by other recorded operations. The index is known only once Execute has run.
std::unique_ptr<COperation> COpMeasureChunkDel::CreateInverse() {
    std::unique_ptr<COpMeasureChunkIns> inverse =
        simple ? std::make_unique<COpSimpleMeasureChunkIns>() : std::make_unique<COpMeasureChunkIns>();
    CopyPathTo(*inverse);
    inverse->chunkId = ids[kChunk1];
    inverse->SetLevelId(kChunk1, 0);
    inverse->SetLookupDepth(0);
    inverse->tag = tag;
    inverse->position = position;
    inverse->kind = kind;
    inverse->index = index;
    return inverse;
}

// Kind comes third and position last here, the reverse of the base constructor. Both are int32_t,
// so the compiler does not notice a swap.
COpSimpleMeasureChunkIns::COpSimpleMeasureChunkIns(CMeasure* measure, uint32_t chunkTag, int32_t chunkKind,
                                                   int32_t newId, int32_t chunkPosition)
    : COpMeasureChunkIns(measure, chunkTag, chunkPosition, newId, chunkKind) {
    simple = true;
}

COpSimpleMeasureChunkDel::COpSimpleMeasureChunkDel(CMeasureChunk* chunk) : COpMeasureChunkDel(chunk) {
    simple = true;
}

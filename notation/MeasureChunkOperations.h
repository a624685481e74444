#pragma once
// The undoable operations on the chunks that stand directly in a measure's chunk list: creating,
// deleting, moving, hiding them, moving them to another measure and changing the values of simple
// symbols. Each finds the chunk again by its path of ids (part, system, staff, measure, chunk).
#include "notation/Chunk.h"
#include "score/ScoreOperations.h"

#include <functional>
#include <memory>
#include <string>

class CMeasureSimplePosChunk;
class CSimpleMeasureChunk;

// Undo-step captions of the measure-chunk operations (string-table ids).
inline constexpr int32_t kCaptionDeleteSymbol = 44040;

// Builds an empty chunk of a kind from its id and the kind value some constructors take (the MIDI meta
// and system-exclusive events, the simple symbols' type). Each kind registers its creator with its tag.
using MeasureChunkCreator = std::function<std::unique_ptr<CMeasureChunk>(int32_t id, int32_t kind)>;
void RegisterMeasureChunkCreator(uint32_t tag, MeasureChunkCreator creator);
bool HasMeasureChunkCreator(uint32_t tag);
// The kinds COpMeasureChunkIns creates, and those COpSimpleMeasureChunkIns creates.
bool IsInsertableMeasureChunkTag(uint32_t tag);
bool IsInsertableSimpleChunkTag(uint32_t tag);

// The work of COpMeasureChunkIns without undo: a new chunk of the tag at the position, attached to the
// measure. False (nothing created) for a tag outside the insertable kinds or one without a creator.
bool CreateMeasureChunk(uint32_t tag, int32_t id, CMeasure* measure, int32_t position, int32_t kind);
bool CreateSimpleMeasureChunk(uint32_t tag, int32_t id, CMeasure* measure, int32_t position, int32_t kind);
// Detaches the chunk from its measure and destroys it.
bool RemoveMeasureChunk(CMeasureChunk* chunk);

// Path of a chunk in its measure: level 1 is the chunk.
class CMeasureChunkAtom : public CScoreAtomOperation {
public:
    void SetLookupDepth(int32_t levels) { depth = levels; }

protected:
    void SetPathFromChunk(CMeasureChunk* chunk);
    CMeasureChunk* GetChunk();
    CMeasure* GetChunkMeasure();
};

class COpHideChunk : public CValueOperation<COpHideChunk, CChunk, bool, CScoreAtomOperation::kChunk1> {
public:
    COpHideChunk() = default;
    COpHideChunk(CMeasureChunk* chunk, bool hidden);
    void Apply(CChunk& chunk, bool hidden);
};

class COpMeasureChunkMove
    : public CValueOperation<COpMeasureChunkMove, CMeasureChunk, int32_t, CScoreAtomOperation::kChunk1> {
public:
    COpMeasureChunkMove() { mergeKey = kMergeKeyMeasureChunkMove; }
    COpMeasureChunkMove(CMeasureChunk* chunk, int32_t position);
    // Stores the position and puts the measure's list, clefs and times in order again.
    void Apply(CMeasureChunk& chunk, int32_t position);
};

class COpMeasureChunkSetUncommonName : public CValueOperation<COpMeasureChunkSetUncommonName, CMeasureChunk,
                                                              std::string, CScoreAtomOperation::kChunk1> {
public:
    COpMeasureChunkSetUncommonName() = default;
    COpMeasureChunkSetUncommonName(CMeasureChunk* chunk, const std::string& name);
    void Apply(CMeasureChunk& chunk, const std::string& name);
};

class COpMeasureChunkSimplePosPitch
    : public CValueOperation<COpMeasureChunkSimplePosPitch, CMeasureSimplePosChunk, int32_t,
                             CScoreAtomOperation::kChunk1> {
public:
    COpMeasureChunkSimplePosPitch() { mergeKey = kMergeKeyPitch; }
    COpMeasureChunkSimplePosPitch(CMeasureSimplePosChunk* chunk, int32_t height);
    void Apply(CMeasureSimplePosChunk& chunk, int32_t height);
};

// The value of a tempo word (its tempo) and of a dynamics symbol (its volume).
class COpChangeTempo
    : public CValueOperation<COpChangeTempo, CSimpleMeasureChunk, int32_t, CScoreAtomOperation::kChunk1> {
public:
    COpChangeTempo() = default;
    COpChangeTempo(CSimpleMeasureChunk* chunk, int32_t value);
    void Apply(CSimpleMeasureChunk& chunk, int32_t value);
};

class COpDynamicsSymbolVolume : public CValueOperation<COpDynamicsSymbolVolume, CSimpleMeasureChunk, int32_t,
                                                       CScoreAtomOperation::kChunk1> {
public:
    COpDynamicsSymbolVolume() = default;
    COpDynamicsSymbolVolume(CSimpleMeasureChunk* chunk, int32_t value);
    void Apply(CSimpleMeasureChunk& chunk, int32_t value);
};

class COpMeasureChunkChangeMeasure : public CMeasureChunkAtom {
public:
    COpMeasureChunkChangeMeasure() = default;
    COpMeasureChunkChangeMeasure(CMeasureChunk* chunk, CMeasure* destination);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    // Part, system, staff and measure of the destination; looked up on every Execute.
    IdPath destination{};
    // Where the chunk goes among the destination's chunks of its position (-1: behind them), and where it
    // stood in its source, so that the inverse puts it back there.
    int32_t index = -1;
    int32_t sourceIndex = -1;
};

// Creating and deleting are each other's inverse and re-create the chunk with the id, tag, position and
// kind value it had; what the bare chunk does not hold is restored by the operations recorded before.
class COpMeasureChunkIns : public CMeasureChunkAtom {
public:
    COpMeasureChunkIns() = default;
    COpMeasureChunkIns(CMeasure* measure, uint32_t tag, int32_t position, int32_t newId, int32_t kind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    uint32_t tag = 0;
    int32_t position = 0;
    int32_t kind = 0;
    int32_t chunkId = 0;
    // The simple-symbol pair shares the work with its own kinds.
    bool simple = false;
    // Where the chunk goes among the measure's chunks of its position; -1 behind them.
    int32_t index = -1;
};

class COpMeasureChunkDel : public CMeasureChunkAtom {
public:
    COpMeasureChunkDel() = default;
    explicit COpMeasureChunkDel(CMeasureChunk* chunk);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    uint32_t tag = 0;
    int32_t position = 0;
    int32_t kind = 0;
    bool simple = false;
    // Where the chunk stood in its measure when deleted.
    int32_t index = -1;
};

class COpSimpleMeasureChunkIns : public COpMeasureChunkIns {
public:
    COpSimpleMeasureChunkIns() { simple = true; }
    COpSimpleMeasureChunkIns(CMeasure* measure, uint32_t tag, int32_t kind, int32_t newId, int32_t position);
};

class COpSimpleMeasureChunkDel : public COpMeasureChunkDel {
public:
    COpSimpleMeasureChunkDel() { simple = true; }
    explicit COpSimpleMeasureChunkDel(CMeasureChunk* chunk);
};

// The operations that change one kind's own data live with that kind: COpTempoMarkData (TempoChunks.h),
// COpTextChangeData (TextChunk.h), COpMidiChunkChg (MidiChunks.h) and the guitar-chord trio
// COpGuitarChordChunkChange, COpGuitarChordChunkIns, COpGuitarChordChunkDel (GuitarChordChunk.h).

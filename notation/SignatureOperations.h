#pragma once
// The undoable operations on what governs a stretch of music: clefs (in a measure, chained along the
// staff), key signatures (a run of measures of a staff), time signatures (a run of systems) and arpeggios.
// After each change the governed runs are handed over and the staff's chains rebuilt, so that undo and
// redo leave the same tree.
#include "score/ScoreOperations.h"

class CClefChunk;
class CKeySignatureChunk;
class CTimeSignatureChunk;

// Undo-step captions (string-table ids).
inline constexpr int32_t kCaptionChangeTimeSignature = 44068;
inline constexpr int32_t kCaptionChangeKeySignature = 44069;
inline constexpr int32_t kCaptionInsertClef = 44070;
inline constexpr int32_t kCaptionDeleteClefStep = 44071;
inline constexpr int32_t kCaptionChangeChunkVisibility = 44115;

// Inserts and deletes whose inverse looks its target up at another depth than itself.
class CPairedAtomOperation : public CScoreAtomOperation {
public:
    void SetDepth(int32_t value) { depth = value; }
};

// --- clefs --------------------------------------------------------------------------------------------

class COpClefChg : public CValueOperation<COpClefChg, CClefChunk, int32_t, CScoreAtomOperation::kChunk1> {
public:
    COpClefChg() { depth = 1; }
    COpClefChg(CClefChunk* clef, int32_t type);
    void Apply(CClefChunk& clef, int32_t type);
};

// The clef's id and position; its type travels in a COpClefChg of the same step.
class COpClefIns : public CPairedAtomOperation {
public:
    COpClefIns() = default;
    COpClefIns(CMeasure* measure, int32_t position, int32_t clefId);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t clefId = 0;
    int32_t position = 0;
};

class COpClefDel : public CPairedAtomOperation {
public:
    COpClefDel() { depth = 1; }
    explicit COpClefDel(CClefChunk* clef);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t clefId = 0;
    int32_t position = 0;
};

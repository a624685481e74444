#pragma once
// The undoable operations on what governs a stretch of music: clefs (in a measure, chained along the
// staff), key signatures (a run of measures of a staff), time signatures (a run of systems) and arpeggios.
// After each change the governed runs are handed over and the staff's chains rebuilt, so that undo and
// redo leave the same tree.
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "score/ScoreOperations.h"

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

// --- key signatures -----------------------------------------------------------------------------------

struct CKeySignatureValues {
    int32_t count = 0;
    uint8_t kind = 0;
    bool flag = false;
};

class COpKeySignatureChg : public CValueOperation<COpKeySignatureChg, CKeySignatureChunk, CKeySignatureValues,
                                                  CScoreAtomOperation::kChunk1> {
public:
    COpKeySignatureChg() { depth = 1; }
    COpKeySignatureChg(CKeySignatureChunk* signature, int count, uint8_t kind, bool flag);
    bool Execute() override;
    void Apply(CKeySignatureChunk& signature, const CKeySignatureValues& values);
};

class COpHideKeySignature
    : public CValueOperation<COpHideKeySignature, CKeySignatureChunk, bool, CScoreAtomOperation::kChunk1> {
public:
    COpHideKeySignature() { depth = 1; }
    COpHideKeySignature(CKeySignatureChunk* signature, bool hidden);
    bool Execute() override;
    void Apply(CKeySignatureChunk& signature, bool hidden);
};

class COpKeySignatureIns : public CPairedAtomOperation {
public:
    COpKeySignatureIns() = default;
    COpKeySignatureIns(CMeasure* measure, int32_t signatureId);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t signatureId = 0;
};

class COpKeySignatureDel : public CPairedAtomOperation {
public:
    COpKeySignatureDel() { depth = 1; }
    explicit COpKeySignatureDel(CKeySignatureChunk* signature);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t signatureId = 0;
};

// --- time signatures ----------------------------------------------------------------------------------

struct CTimeSignatureValues {
    int32_t numerator = 4;
    int32_t denominator = 0;
    int32_t flag = 1;
};

// The path names the first system the signature governs; the signature is the system's.
class COpTimeSignatureChg : public CValueOperation<COpTimeSignatureChg, CSystem, CTimeSignatureValues,
                                                   CScoreAtomOperation::kSystem> {
public:
    COpTimeSignatureChg() = default;
    COpTimeSignatureChg(CTimeSignatureChunk* signature, int32_t numerator, int32_t denominator, bool flag);
    bool Execute() override;
    void Apply(CSystem& system, const CTimeSignatureValues& values);
};

class COpHideTimeSignature
    : public CValueOperation<COpHideTimeSignature, CSystem, bool, CScoreAtomOperation::kSystem> {
public:
    COpHideTimeSignature() = default;
    COpHideTimeSignature(CTimeSignatureChunk* signature, bool hidden);
    bool Execute() override;
    void Apply(CSystem& system, bool hidden);
};

// The new signature takes over, from the system on, the run the old one governed.
class COpTimeSignatureIns : public CPairedAtomOperation {
public:
    COpTimeSignatureIns() = default;
    COpTimeSignatureIns(CSystem* system, int32_t signatureId);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t signatureId = 0;
};

// The run falls back to the signature of the system before it.
class COpTimeSignatureDel : public CPairedAtomOperation {
public:
    COpTimeSignatureDel() = default;
    explicit COpTimeSignatureDel(CTimeSignatureChunk* signature);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t signatureId = 0;
};

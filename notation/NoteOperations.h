#pragma once
// The undoable operations on what sounds at one moment of a measure: the vertical event, the rests and
// stems in its voice slots, and the noteheads on a stem. Each finds its target by the ids of the path
// part, system, staff, measure, event, rest or stem, notehead.
#include "notation/ArticulationRecord.h"
#include "notation/LyricSyllable.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/ScoreOperations.h"

#include <array>
#include <memory>

// The workers: one change on live objects each, true when done. The with-undo methods call them directly
// when nothing is recorded.
bool CreateDurationChunk(CVerticalEventChunk* event, int& voiceSlot, int restFlag, int durationKind,
                         int32_t id);
bool RemoveDurationChunk(CDurationChunk* chunk);
bool SetDurationChunkProperty(CDurationChunk* chunk, int code, int32_t value);
bool SetStemHeight(CStemChunk* stem, int32_t length);
bool AddNoteHead(CStemChunk* stem, int32_t id, int32_t heightWord);
bool DeleteNoteHead(CNoteChunk* head);
bool SetNoteHeadParam(CNoteChunk* head, int code, int32_t value);

// Path builders of the family: the measure's levels, then event, rest or stem, notehead.
void SetPathFromEvent(CScoreAtomOperation& op, CVerticalEventChunk* event);
void SetPathFromDuration(CScoreAtomOperation& op, CDurationChunk* chunk);
void SetPathFromNotehead(CScoreAtomOperation& op, CNoteChunk* head);

// --- value changes --------------------------------------------------------------------------------------

class COpDurationChunkPermanentVoice : public CValueOperation<COpDurationChunkPermanentVoice, CDurationChunk,
                                                              int32_t, CScoreAtomOperation::kChunk2> {
public:
    COpDurationChunkPermanentVoice() = default;
    COpDurationChunkPermanentVoice(CDurationChunk* chunk, int32_t voice);
    void Apply(CDurationChunk& chunk, int32_t voice);
};

class COpDurationChunkVoice
    : public CValueOperation<COpDurationChunkVoice, CDurationChunk, int32_t, CScoreAtomOperation::kChunk2> {
public:
    COpDurationChunkVoice() = default;
    COpDurationChunkVoice(CDurationChunk* chunk, int32_t slot);
    void Apply(CDurationChunk& chunk, int32_t slot);
};

class COpHideDurationChunk
    : public CValueOperation<COpHideDurationChunk, CDurationChunk, bool, CScoreAtomOperation::kChunk2> {
public:
    COpHideDurationChunk() = default;
    COpHideDurationChunk(CDurationChunk* chunk, bool hidden);
    void Apply(CDurationChunk& chunk, bool hidden);
};

class COpStemArticulationChg : public CValueOperation<COpStemArticulationChg, CStemChunk, CArticulationRecord,
                                                      CScoreAtomOperation::kChunk2> {
public:
    COpStemArticulationChg() = default;
    COpStemArticulationChg(CStemChunk* stem, const CArticulationRecord& record);
    void Apply(CStemChunk& stem, const CArticulationRecord& record);
};

class COpStemHeight
    : public CValueOperation<COpStemHeight, CStemChunk, int32_t, CScoreAtomOperation::kChunk2> {
public:
    COpStemHeight() { mergeKey = kMergeKeyStemHeight; }
    COpStemHeight(CStemChunk* stem, int32_t length);
    void Apply(CStemChunk& stem, int32_t length);
};

class COpStemParamChg
    : public CValueOperation<COpStemParamChg, CDurationChunk, int32_t, CScoreAtomOperation::kChunk2> {
public:
    COpStemParamChg() = default;
    COpStemParamChg(CDurationChunk* chunk, int code, int32_t value);
    void Apply(CDurationChunk& chunk, int32_t value);
};

class COpNoteHeadParam
    : public CValueOperation<COpNoteHeadParam, CNoteChunk, int32_t, CScoreAtomOperation::kChunk3> {
public:
    COpNoteHeadParam() { mergeKey = kMergeKeyNoteHeadParam; }
    COpNoteHeadParam(CNoteChunk* head, int code, int32_t value);
    void Apply(CNoteChunk& head, int32_t value);
};

class COpVeGrace
    : public CValueOperation<COpVeGrace, CVerticalEventChunk, bool, CScoreAtomOperation::kChunk1> {
public:
    COpVeGrace() = default;
    COpVeGrace(CVerticalEventChunk* event, bool grace);
    void Apply(CVerticalEventChunk& event, bool grace);
};

// `code` is the verse.
class COpVeLyric
    : public CValueOperation<COpVeLyric, CVerticalEventChunk, CLyricSyllable, CScoreAtomOperation::kChunk1> {
public:
    COpVeLyric() = default;
    COpVeLyric(CVerticalEventChunk* event, int verse, const CLyricSyllable& syllable);
    void Apply(CVerticalEventChunk& event, const CLyricSyllable& syllable);
};

// --- structure ------------------------------------------------------------------------------------------

// New slot i takes the chunk of old slot permutation[i].
class COpVeReorderVoices : public CScoreAtomOperation {
public:
    COpVeReorderVoices() = default;
    COpVeReorderVoices(CVerticalEventChunk* event, const std::array<int, 4>& permutation);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    std::array<int, 4> permutation{0, 1, 2, 3};
};

// Deletes a rest or stem bare: what hangs on it is recorded before by its own operations.
class COpStemDel : public CScoreAtomOperation {
public:
    COpStemDel() = default;
    explicit COpStemDel(CDurationChunk* chunk);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    int32_t voiceSlot = -1;
    int32_t restFlag = 0;
    int32_t durationKind = 0;
};

class COpStemIns : public CScoreAtomOperation {
public:
    COpStemIns() = default;
    COpStemIns(CVerticalEventChunk* event, int voiceSlot, int restFlag, int durationKind, int32_t newId);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    int32_t voiceSlot = -1;
    int32_t restFlag = 0;
    int32_t durationKind = 0;
};

class COpNoteHeadDel : public CScoreAtomOperation {
public:
    COpNoteHeadDel() = default;
    explicit COpNoteHeadDel(CNoteChunk* head);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    int32_t heightWord = 0;
};

class COpNoteHeadIns : public CScoreAtomOperation {
public:
    COpNoteHeadIns() = default;
    COpNoteHeadIns(CStemChunk* stem, int32_t heightWord, int32_t newId);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    int32_t heightWord = 0;
};

// The two moving classes keep a second path, looked up on every Execute.
class COpNoteHeadChgStem : public CScoreAtomOperation {
public:
    COpNoteHeadChgStem() = default;
    COpNoteHeadChgStem(CNoteChunk* head, CStemChunk* destination);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    IdPath destIds{};
    ObjectPath destObjects{};
};

class COpDurationChunkChangeVe : public CScoreAtomOperation {
public:
    COpDurationChunkChangeVe() = default;
    COpDurationChunkChangeVe(CDurationChunk* chunk, CVerticalEventChunk* destination, int newVoiceSlot);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
    IdPath destIds{};
    ObjectPath destObjects{};
    int32_t newVoiceSlot = -1;
    int32_t oldVoiceSlot = -1;
};

// The height word of a rest; successive drags of one rest merge.
class COpRestBasePitch
    : public CValueOperation<COpRestBasePitch, CRestChunk, int32_t, CScoreAtomOperation::kChunk2> {
public:
    COpRestBasePitch() { mergeKey = kMergeKeyPitch; }
    COpRestBasePitch(CRestChunk* rest, int32_t height);
    void Apply(CRestChunk& rest, int32_t height);
};

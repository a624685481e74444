#pragma once
// The undoable operations on what governs a stretch of music: clefs (in a measure, chained along the
// staff), key signatures (a run of measures of a staff), time signatures (a run of systems) and arpeggios.
// After each change the governed runs are handed over and the staff's chains rebuilt, so that undo and
// redo leave the same tree.
#include "notation/ArpeggioChunk.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "score/ScoreOperations.h"
#include "undo/OperationRecorder.h"

// Undo-step captions (string-table ids).
inline constexpr int32_t kCaptionChangeTimeSignature = 44068;
inline constexpr int32_t kCaptionChangeKeySignature = 44069;
inline constexpr int32_t kCaptionInsertClef = 44070;
inline constexpr int32_t kCaptionDeleteClefStep = 44071;
inline constexpr int32_t kCaptionInsertArpeggio = 44118;
inline constexpr int32_t kCaptionDeleteArpeggioStep = 44119;
inline constexpr int32_t kCaptionArpeggioProperties = 44163;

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

// --- arpeggios ----------------------------------------------------------------------------------------

// The event's measure, the event at level 1 and the arpeggio's id at level 2; the arpeggio is found
// through its event.
class CArpeggioAtomOperation : public CPairedAtomOperation {
public:
    void SetPathFromArpeggio(CVerticalEventChunk* event, int32_t arpeggioId);

protected:
    CVerticalEventChunk* FindEvent();
    CArpeggioChunk* FindArpeggio();
};

template <class Derived, class Value> class CArpeggioValueOperation : public CArpeggioAtomOperation {
public:
    std::unique_ptr<COperation> CreateInverse() override {
        auto inverse = std::make_unique<Derived>();
        CopyPathTo(*inverse);
        inverse->newValue = oldValue;
        inverse->oldValue = newValue;
        return inverse;
    }
    Value newValue{};
    Value oldValue{};
};

struct CArpeggioRange {
    int32_t top = CArpeggioChunk::kDefaultTop;
    int32_t bottom = CArpeggioChunk::kDefaultBottom;
};

class COpArpeggioChangePitches : public CArpeggioValueOperation<COpArpeggioChangePitches, CArpeggioRange> {
public:
    COpArpeggioChangePitches() = default;
    COpArpeggioChangePitches(CArpeggioChunk* arpeggio, int32_t top, int32_t bottom);
    bool Execute() override;
};

class COpArpeggioProperty : public CArpeggioValueOperation<COpArpeggioProperty, uint8_t> {
public:
    COpArpeggioProperty() = default;
    COpArpeggioProperty(CArpeggioChunk* arpeggio, uint8_t style);
    bool Execute() override;
};

// Links (or unlinks) an arpeggio and the one continuing it on another staff of the same system.
class COpArpeggioConnect : public CArpeggioAtomOperation {
public:
    COpArpeggioConnect() = default;
    COpArpeggioConnect(CArpeggioChunk* arpeggio, CArpeggioChunk* continuing, bool connect);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    IdPath second{};
    bool connect = true;
};

class COpArpeggioIns : public CArpeggioAtomOperation {
public:
    COpArpeggioIns() = default;
    COpArpeggioIns(CVerticalEventChunk* event, int32_t arpeggioId, int kind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t arpeggioId = 0;
    int32_t kind = 0;
};

class COpArpeggioDel : public CArpeggioAtomOperation {
public:
    COpArpeggioDel() = default;
    explicit COpArpeggioDel(CArpeggioChunk* arpeggio);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t arpeggioId = 0;
    int32_t kind = 0;
};

// --- what key and time signatures share ---------------------------------------------------------------

// Key and time signatures each govern a run that starts at an anchor (a measure, a system). They are
// changed as one set of values, hidden, deleted and pasted alike; the traits name what differs.
template <class Signature> struct CSignatureTraits;

template <> struct CSignatureTraits<CKeySignatureChunk> {
    using Anchor = CMeasure;
    using Values = CKeySignatureValues;
    using HideOp = COpHideKeySignature;
    using DeleteOp = COpKeySignatureDel;
    static constexpr int32_t kDeleteCaption = kCaptionChangeKeySignature;
    static Values ValuesOf(const CKeySignatureChunk& s) {
        return {s.GetCount(), s.GetKind(), s.GetShowChangeAtEnd()};
    }
    static std::unique_ptr<COpKeySignatureChg> MakeChange(CKeySignatureChunk* s, const Values& v) {
        return std::make_unique<COpKeySignatureChg>(s, v.count, v.kind, v.flag);
    }
    static CKeySignatureChunk* InEffectAt(const CMeasure& anchor) { return anchor.GetKeySignature(); }
    static CKeySignatureChunk* InsertAt(COperationRecorder& recorder, CMeasure* anchor, int32_t id) {
        return CreateKeySignatureWithUndo(recorder, id, anchor);
    }
};

template <> struct CSignatureTraits<CTimeSignatureChunk> {
    using Anchor = CSystem;
    using Values = CTimeSignatureValues;
    using HideOp = COpHideTimeSignature;
    using DeleteOp = COpTimeSignatureDel;
    static constexpr int32_t kDeleteCaption = kCaptionChangeTimeSignature;
    static Values ValuesOf(const CTimeSignatureChunk& s) {
        return {s.GetNumerator(), s.GetDenominator(), s.GetShowChangeAtEnd() ? 1 : 0};
    }
    static std::unique_ptr<COpTimeSignatureChg> MakeChange(CTimeSignatureChunk* s, const Values& v) {
        return std::make_unique<COpTimeSignatureChg>(s, v.numerator, v.denominator, v.flag != 0);
    }
    static CTimeSignatureChunk* InEffectAt(const CSystem& anchor) { return anchor.GetTimeSignature(); }
    static CTimeSignatureChunk* InsertAt(COperationRecorder& recorder, CSystem* anchor, int32_t id) {
        return CreateTimeSignatureWithUndo(recorder, anchor, id);
    }
};

template <class Signature> class CSignatureEditing {
    using Traits = CSignatureTraits<Signature>;

public:
    using Anchor = typename Traits::Anchor;
    using Values = typename Traits::Values;

    static void Change(COperationRecorder& recorder, Signature& signature, const Values& values) {
        recorder.Execute(Traits::MakeChange(&signature, values));
    }

    static void SetHidden(COperationRecorder& recorder, Signature& signature, bool hidden) {
        recorder.Begin(kCaptionChangeChunkVisibility);
        recorder.Execute(std::make_unique<typename Traits::HideOp>(&signature, hidden));
        recorder.End();
    }

    static bool Delete(COperationRecorder* recorder, Signature& signature) {
        if (!recorder)
            return false;
        recorder->Begin(Traits::kDeleteCaption);
        if (recorder->HasHistory()) {
            // Undo re-creates the signature by id only; these give back its values and look.
            Change(*recorder, signature, Traits::ValuesOf(signature));
            SetHidden(*recorder, signature, false);
        }
        recorder->Execute(std::make_unique<typename Traits::DeleteOp>(&signature));
        recorder->End();
        return true;
    }

    // The target's own signature is reused, else a new one starts there; it takes the source's values.
    static Signature* Paste(const Signature& source, Anchor* target, COperationRecorder& recorder,
                            CPasteAssociationsMap* map) {
        if (!target)
            return nullptr;
        Signature* signature = Traits::InEffectAt(*target);
        if (!signature || !signature->StartsAt(target))
            signature = Traits::InsertAt(recorder, target, recorder.NextObjectId());
        if (!signature)
            return nullptr;
        if (map)
            map->Insert(source.GetId(), signature);
        Change(recorder, *signature, Traits::ValuesOf(source));
        return signature;
    }
};

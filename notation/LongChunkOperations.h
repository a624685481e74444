#pragma once
// The undoable operations on spanning objects. Span data do not live in a measure: an operation addresses
// one through its staff (part and staff in the path, the data's id in chunk level 1, not looked up by the
// path) and finds it among the staff's attached objects on every run. Markers are addressed through their
// measure; members (stems, noteheads) through the path down to them.
#include "score/ScoreAtomOperation.h"
#include "score/ScoreOperations.h"

#include <cstdint>
#include <memory>
#include <string>

class CArcChunkData;
class CBeamChunkData;
class CChunk;
class CLongChunkData;
class CLongChunkEnd;
class CMeasure;
class CSlurChunkData;
class CStaff;
class CTupletChunkData;

// Undo-step captions (string-table ids).
inline constexpr int32_t kCaptionInsertTie = 44050;
inline constexpr int32_t kCaptionDeleteTie = 44052;
inline constexpr int32_t kCaptionInsertLegato = 44054;
inline constexpr int32_t kCaptionDeleteLegato = 44055;
inline constexpr int32_t kCaptionInsertTuplet = 44081;
inline constexpr int32_t kCaptionDeleteTuplet = 44082;
inline constexpr int32_t kCaptionSlurProperties = 44105;
inline constexpr int32_t kCaptionBeamNotes = 44016;

// Workers of the create, associate and delete operations on live objects; false for a tag outside the
// known ones.
bool CreateLongChunkData(CStaff* staff, uint32_t tag, int32_t id, int32_t kind, int index = -1);
bool AssociateLongChunkData(CLongChunkData* data, CChunk* member);
bool DeassociateLongChunkData(CLongChunkData* data, CChunk* member);
bool RemoveLongChunkData(CLongChunkData* data);

// The base of the operations that address a span data through its staff.
class CLongChunkOperation : public CScoreAtomOperation {
public:
    int32_t GetDataId() const { return ids[kChunk1]; }

protected:
    void SetPathFromData(const CLongChunkData* data);
    // The data on the path's staff; null when it is gone.
    CLongChunkData* FindData();
};

// A change of one value of a span data.
template <class Derived, class Data, class Value>
class CLongChunkValueOperation : public CValueChangeOperation<Derived, CLongChunkOperation, Value> {
public:
    bool Execute() override {
        auto* data = dynamic_cast<Data*>(this->FindData());
        if (!data)
            return false;
        static_cast<Derived*>(this)->Apply(*data, this->newValue);
        return true;
    }
};

// A point of an arc: two 32-bit words.
struct CArcPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const CArcPoint&, const CArcPoint&) = default;
};

class COpArcChangePoint : public CLongChunkValueOperation<COpArcChangePoint, CArcChunkData, CArcPoint> {
public:
    COpArcChangePoint() = default;
    COpArcChangePoint(CArcChunkData* data, int index, int32_t x, int32_t y);
    void Apply(CArcChunkData& data, const CArcPoint& point);
};

// End 1 the start height, end 0 the end height.
class COpBeamPitchEx : public CLongChunkValueOperation<COpBeamPitchEx, CBeamChunkData, int32_t> {
public:
    COpBeamPitchEx() = default;
    COpBeamPitchEx(CBeamChunkData* data, int startEnd, int32_t height);
    void Apply(CBeamChunkData& data, int32_t height);
};

class COpHideLongChunk : public CLongChunkValueOperation<COpHideLongChunk, CLongChunkData, bool> {
public:
    COpHideLongChunk() = default;
    COpHideLongChunk(CLongChunkData* data, bool hidden);
    void Apply(CLongChunkData& data, bool hidden);
};

class COpLongChunkBasePitchEx
    : public CLongChunkValueOperation<COpLongChunkBasePitchEx, CLongChunkData, int32_t> {
public:
    COpLongChunkBasePitchEx() = default;
    COpLongChunkBasePitchEx(CLongChunkData* data, int32_t height);
    void Apply(CLongChunkData& data, int32_t height);
};

class COpLongChunkProperty : public CLongChunkValueOperation<COpLongChunkProperty, CLongChunkData, int32_t> {
public:
    COpLongChunkProperty() = default;
    COpLongChunkProperty(CLongChunkData* data, int code, int32_t value);
    void Apply(CLongChunkData& data, int32_t value);
};

class COpLongChunkVoice : public CLongChunkValueOperation<COpLongChunkVoice, CLongChunkData, int32_t> {
public:
    COpLongChunkVoice() = default;
    COpLongChunkVoice(CLongChunkData* data, int voice);
    void Apply(CLongChunkData& data, int32_t voice);
};

// The extension value (0..127) and whether it is switched on.
struct CSlurExtend {
    int32_t value = 0;
    bool enabled = true;
    friend bool operator==(const CSlurExtend&, const CSlurExtend&) = default;
};

class COpSlurExtendDurationValue
    : public CLongChunkValueOperation<COpSlurExtendDurationValue, CSlurChunkData, CSlurExtend> {
public:
    COpSlurExtendDurationValue() = default;
    COpSlurExtendDurationValue(CSlurChunkData* data, int32_t value, bool enabled);
    void Apply(CSlurChunkData& data, const CSlurExtend& extend);
};

// End 0 the bracket's start, end 1 its end.
class COpTupletParam : public CLongChunkValueOperation<COpTupletParam, CTupletChunkData, int32_t> {
public:
    COpTupletParam() = default;
    COpTupletParam(CTupletChunkData* data, int startEnd, int32_t height);
    void Apply(CTupletChunkData& data, int32_t height);
};

struct CTupletNumbers {
    int32_t actual = 3;
    int32_t normal = 2;
    std::string label;
    friend bool operator==(const CTupletNumbers&, const CTupletNumbers&) = default;
};

class COpTupletSetData : public CLongChunkValueOperation<COpTupletSetData, CTupletChunkData, CTupletNumbers> {
public:
    COpTupletSetData() = default;
    COpTupletSetData(CTupletChunkData* data, int32_t actual, int32_t normal, const std::string& label);
    void Apply(CTupletChunkData& data, const CTupletNumbers& numbers);
};

// COpAccelBeginEndValues, COpDynamicsBeginEndVelocity, COpTrillChangeAccdt and COpTrillChangeValue
// change values of the accelerando, hairpin and trill kinds: notation/ExpressionSpanOperations.h.

class COpLongChunkCreate : public CLongChunkOperation {
public:
    COpLongChunkCreate() = default;
    COpLongChunkCreate(CStaff* staff, uint32_t tag, int32_t newId, int32_t kind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    uint32_t tag = 0;
    int32_t kind = 0;
    // Where the data goes in its staff's list: the place it had when this undoes a deletion, else the end.
    int index = -1;
};

class COpLongChunkDel : public CLongChunkOperation {
public:
    COpLongChunkDel() = default;
    explicit COpLongChunkDel(CLongChunkData* data);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    uint32_t tag = 0;
    int32_t kind = 0;
    int index = -1;
};

// Marker operations: the path is the marker's measure; chunk level 1 the marker, level 2 the data's id.
class CLongChunkMarkerOperation : public CScoreAtomOperation {
public:
    void SetDepth(int32_t value) { depth = value; }
};

class COpLongChunkEndCreate : public CLongChunkMarkerOperation {
public:
    COpLongChunkEndCreate() = default;
    COpLongChunkEndCreate(CLongChunkData* data, CMeasure* measure, uint32_t tag, int32_t newMarkerId,
                          int32_t position);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    uint32_t tag = 0;
    int32_t position = 0;
};

class COpLongChunkEndDel : public CLongChunkMarkerOperation {
public:
    COpLongChunkEndDel() = default;
    explicit COpLongChunkEndDel(CLongChunkEnd* marker);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    uint32_t tag = 0;
    int32_t position = 0;
};

// Member operations: the path leads to the member (a vertical event at level 1, its stem at level 2, a
// notehead at level 3); the data's id stands beside it.
class COpLongChunkAssociate : public CScoreAtomOperation {
public:
    COpLongChunkAssociate() = default;
    COpLongChunkAssociate(CLongChunkData* data, CMeasure* measure, CChunk* event, CChunk* stem, CChunk* note);
    // The path from the member's own parents: a notehead's stem, a stem's vertical event and its measure.
    COpLongChunkAssociate(CLongChunkData* data, CChunk* member);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t dataId = 0;

protected:
    CChunk* FindMember();
    CLongChunkData* FindDataOnPath();
    void SetMemberPath(CMeasure* measure, CChunk* event, CChunk* stem, CChunk* note);
};

class COpLongChunkDeassociate : public COpLongChunkAssociate {
public:
    COpLongChunkDeassociate() = default;
    COpLongChunkDeassociate(CLongChunkData* data, CMeasure* measure, CChunk* event, CChunk* stem,
                            CChunk* note);
    COpLongChunkDeassociate(CLongChunkData* data, CChunk* member);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;
};

class COpLongChunkChangeStaff : public CLongChunkOperation {
public:
    COpLongChunkChangeStaff() = default;
    COpLongChunkChangeStaff(CLongChunkData* data, CStaff* destination);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    // Part and staff of the destination, and the place in its list (the end unless this undoes a move).
    int32_t destinationPartId = 0;
    int32_t destinationStaffId = 0;
    int destinationIndex = -1;
    // The place the data had in its own staff's list, for the inverse.
    int sourceIndex = -1;
};

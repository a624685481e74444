#pragma once
// The undoable operations on barlines and on the jump signs hung on them. A barline belongs to no single
// measure: the path holds only the part, the barline's id rides at the first chunk level and a jump's at
// the second, and Execute finds them through the part on every run.
#include "score/ScoreAtomOperation.h"

#include <memory>

class CBarlineChunk;
class CJumpChunk;

// Undo-step captions (string-table ids).
inline constexpr int32_t kCaptionInsertBarline = 44012;
inline constexpr int32_t kCaptionInsertJumpSymbol = 44083;
inline constexpr int32_t kCaptionDeleteJumpSymbol = 44084;
inline constexpr int32_t kCaptionChangeBarline = 44117;
inline constexpr int32_t kCaptionInsertAltRepeat = 44122;
inline constexpr int32_t kCaptionRemoveAltRepeat = 44123;
inline constexpr int32_t kCaptionBarlineProperties = 44164;

class CBarlineAtomOperation : public CScoreAtomOperation {
public:
    // The part of the barline's system, the barline at level 1 and the jump (when given) at level 2.
    void SetPathFromBarline(CBarlineChunk* barline, CJumpChunk* jump = nullptr);

protected:
    CBarlineChunk* FindBarline();
    CJumpChunk* FindJump();
};

// A change of one value of a barline or a jump: Execute writes the new value, the inverse the old one.
template <class Derived, class Value> class CBarlineValueOperation : public CBarlineAtomOperation {
public:
    std::unique_ptr<COperation> CreateInverse() override {
        auto inverse = std::make_unique<Derived>();
        CopyPathTo(*inverse);
        inverse->code = code;
        inverse->newValue = oldValue;
        inverse->oldValue = newValue;
        inverse->mergeKey = mergeKey;
        return inverse;
    }

    int32_t code = 0;
    Value newValue{};
    Value oldValue{};
};

class COpBarlineAltRepeatEnd : public CBarlineValueOperation<COpBarlineAltRepeatEnd, bool> {
public:
    COpBarlineAltRepeatEnd() = default;
    COpBarlineAltRepeatEnd(CBarlineChunk* barline, bool value);
    bool Execute() override;
};

class COpBarlineAltRepeatNum : public CBarlineValueOperation<COpBarlineAltRepeatNum, int32_t> {
public:
    COpBarlineAltRepeatNum() = default;
    COpBarlineAltRepeatNum(CBarlineChunk* barline, int32_t value);
    bool Execute() override;
};

class COpBarlineParam : public CBarlineValueOperation<COpBarlineParam, int32_t> {
public:
    COpBarlineParam() = default;
    COpBarlineParam(CBarlineChunk* barline, int code, int32_t value);
    bool Execute() override;
};

class COpHideJumpSymbol : public CBarlineValueOperation<COpHideJumpSymbol, bool> {
public:
    COpHideJumpSymbol() = default;
    COpHideJumpSymbol(CJumpChunk* jump, bool hidden);
    bool Execute() override;
};

struct CJumpPosition {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const CJumpPosition&, const CJumpPosition&) = default;
};

// The horizontal offset and the height word of a jump; successive drags in one step merge.
class COpJumpSymbolPos : public CBarlineValueOperation<COpJumpSymbolPos, CJumpPosition> {
public:
    COpJumpSymbolPos();
    COpJumpSymbolPos(CJumpChunk* jump, int32_t newX, int32_t newY);
    bool Execute() override;
    bool CanMerge(const COperation& next) const override;
    std::optional<size_t> MergeBucket() const override;
    bool Merge(std::unique_ptr<COperation>& next) override;
};

class COpJumpSymbolIns : public CBarlineAtomOperation {
public:
    COpJumpSymbolIns() = default;
    COpJumpSymbolIns(CBarlineChunk* barline, int32_t jumpId, int kind);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t jumpId = 0;
    int32_t kind = 0;
};

class COpJumpSymbolDel : public CBarlineAtomOperation {
public:
    COpJumpSymbolDel() = default;
    explicit COpJumpSymbolDel(CJumpChunk* jump);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t jumpId = 0;
    int32_t kind = 0;
};

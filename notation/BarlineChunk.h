#pragma once
// A barline between two systems of a part: the end barline of the system before it and the start barline
// of the system after it. It carries the measure number of the measure that follows it, the repeat and
// ending marks, the line-break mode and the jump signs hung on it (which it owns).
#include "notation/Chunk.h"

#include <memory>
#include <string>
#include <vector>

class CHitRectPool;
class CJumpChunk;
class CPart;
class CSystem;
class CSystemBlock;

class CBarlineChunk : public CChunk {
public:
    static constexpr int kDefaultType = 1;
    static constexpr int kDefaultRepeatCount = 2;
    // The first version whose barline records hold the repeat count.
    static constexpr uint16_t kVersionWithRepeatCount = 518;
    // Sides of SetSystem.
    static constexpr int kSideEnd = 0;
    static constexpr int kSideStart = 1;
    // Parameter codes.
    enum Param : int { kParamType = 0, kParamHidden = 1, kParamBreakMode = 2, kParamRepeatCount = 3 };
    // Break modes.
    static constexpr int kBreakDefault = 0;
    static constexpr int kBreakPage = 1;
    static constexpr int kBreakNever = 2;
    // Barline types.
    enum Type : int {
        kSingle = 1,
        kDouble = 2,
        kEnding = 3,
        kLeftRepeat = 4,
        kRightRepeat = 5,
        kDoubleRepeat = 6,
        kLeftRepeatAfterDouble = 7,
        kLeftRepeatAfterEnding = 8,
    };
    // Line-entry flags: start of a row, end of a row, the start entry of a barline that begins a repeat.
    static constexpr uint32_t kEntryRowStart = 0x4;
    static constexpr uint32_t kEntryLineEnd = 0x8;
    static constexpr uint32_t kEntryRepeatStart = 0x40;
    // Palette ids.
    static constexpr int kBarlinePaletteId = 16456;
    static constexpr int kLeftRepeatPaletteId = 16459;
    static constexpr int kAltStartPaletteId = 16468;
    static constexpr int kAltEndPaletteId = 16469;
    // Measure-number modes of the document preference.
    static constexpr int kNumbersNone = 0;
    static constexpr int kNumbersEveryStaff = 1;
    static constexpr int kNumbersEveryMeasure = 2;

    explicit CBarlineChunk(int32_t id);
    CBarlineChunk(int32_t id, CPart* part, int type);
    // Destroys its jumps.
    ~CBarlineChunk() override;

    CSystem* GetSystemBefore() const { return systemBefore_; }
    CSystem* GetSystemAfter() const { return systemAfter_; }
    void SetSystemBefore(CSystem* system) { systemBefore_ = system; }
    void SetSystemAfter(CSystem* system) { systemAfter_ = system; }
    // Registers the barline as the system's start (kSideStart) or end (kSideEnd) barline.
    void SetSystem(CSystem* system, int side);
    // Drops the link to the system on whichever side it is; true when no system is left (the system
    // manager then destroys the barline with its jumps).
    bool DetachFromSystem(CSystem* system);
    CPart* GetPart() const { return part_; }
    void SetPart(CPart* part) { part_ = part; }

    int32_t GetMeasureNumber() const { return measureNumber_; }
    void SetMeasureNumber(int32_t number) { measureNumber_ = number; }
    int GetType() const { return type_; }
    int32_t GetAltNumber() const { return altNumber_; }
    void SetAltNumber(int32_t mask) { altNumber_ = mask; }
    bool GetAltEnd() const { return altEnd_; }
    void SetAltEnd(bool value) { altEnd_ = value; }
    int GetRepeatCount() const { return repeatCount_; }
    int GetBreakMode() const { return breakMode_; }
    int32_t GetParam(int code) const;
    void SetParam(int code, int32_t value);

    // --- alternative endings -------------------------------------------------------------------------
    void SetParamWithUndo(COperationRecorder& recorder, int code, int32_t value);
    void SetAltRepeatNumberWithUndo(COperationRecorder& recorder, int32_t number);
    void SetAltRepeatEndWithUndo(COperationRecorder& recorder, bool flag);
    // Makes the type agree with the alternative marks after a change of them.
    void NormalizeType(COperationRecorder& recorder);
    // For a barline that closes an ending: the mask of the ending it closes (and its start barline).
    int32_t GetClosedAlternative(CBarlineChunk** start) const;
    // For a barline that starts an ending: the barline that closes it, or null.
    CBarlineChunk* FindAlternativeEnd() const;
    // Takes over another barline's marks and jumps (the two systems between them are being joined).
    void TakeOver(CBarlineChunk& other);

    // --- jumps -------------------------------------------------------------------------------------------
    CJumpChunk* AddJump(std::unique_ptr<CJumpChunk> jump);
    std::unique_ptr<CJumpChunk> TakeJump(CJumpChunk* jump);
    void DeleteJumpsWithUndo(COperationRecorder& recorder);
    CJumpChunk* FindJumpById(int32_t id) const;
    CJumpChunk* GetJump(int index) const;
    int GetJumpCount() const { return static_cast<int>(jumps_.size()); }
    CJumpChunk* FindJumpByKind(int kind) const;
    bool HasJumpKind(int kind) const { return FindJumpByKind(kind) != nullptr; }
    // Sets flags[kind] = 1 for each jump whose kind lies within the array.
    void MarkJumpKinds(uint8_t* flags, int size) const;
    void ClearMarks();
    void AddJumpHitRects(CHitRectPool* pool, int32_t x, int32_t unit, std::vector<int32_t>& list,
                         bool lineStart, bool lineEnd);

    // --- drawing decisions -------------------------------------------------------------------------------
    // The type the drawing context is given for an entry: a row-start entry of a barline that begins a
    // repeat is a left repeat.
    int GetDrawType(uint32_t entryFlags) const;
    // How a type looks at the end or the start of a line (the type table's last two columns).
    static int AppearanceOf(int type, bool lineStart, bool lineEnd);
    // The measure number to draw for an entry, or -1 for none.
    int32_t GetDrawnMeasureNumber(uint32_t entryFlags, bool lineStart, bool lineEnd, int mode,
                                  bool numberFirstMeasure) const;
    // The ending mask passed to the volta drawing (0 at a line start of a left-repeat type).
    int32_t GetDrawnAltNumber(bool lineStart) const;
    // The volta's bracket text: " 1." " 2." ... for the set bits, in ascending order.
    static std::string VoltaText(int32_t mask);
    // Dragging the handle by d: the distance after the clamp that keeps both systems at least 1 wide.
    int32_t ClampDragDistance(int32_t d) const;

    // --- older files ---------------------------------------------------------------------------------
    void SetPendingIds(int32_t partId, int32_t systemBeforeId, int32_t systemAfterId);
    void AddPendingJumpId(int32_t id);

    // --- chunk protocol ------------------------------------------------------------------------------
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect* rect) const override;
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    // The line this barline begins, found through its start-of-row hit rectangle; false when none.
    bool FindLineStartBlock(CSystemBlock*& block) const;
    // Pastes the type, the ending marks and the jumps onto another barline, with undo.
    virtual void PasteProperties(CBarlineChunk& target, COperationRecorder& recorder) const;

    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void AddToList(CScoreObjectList& list) override;
    void AbandonLoad() override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void WriteOwnedRecords(CZazWriter& writer, bool selectionOnly) const override;
    void SizeLinkTable() override;

    // The system before takes over the system after, which is deleted with this barline: its jumps and
    // ending marks go first. The caller holds the undo step. False, changing nothing, unless the barline
    // stands between two systems; the barline is gone after true.
    virtual bool MergeSystems(COperationRecorder& recorder, bool keepPositions);
    // Back to a plain visible barline with undo: no jumps, ending marks, repeat count other than the
    // default, break mode or hidden flag (the type stays).
    void ResetWithUndo(COperationRecorder& recorder);
    // Deletes the jumps and clears the ending marks and the repeat count, with undo.
    void ClearRepeatMarksWithUndo(COperationRecorder& recorder);

private:
    CSystem* systemBefore_ = nullptr;
    CSystem* systemAfter_ = nullptr;
    CPart* part_ = nullptr;
    int32_t measureNumber_ = 0;
    int type_ = kDefaultType;
    int32_t altNumber_ = 0;
    int repeatCount_ = kDefaultRepeatCount;
    bool altEnd_ = false;
    int breakMode_ = kBreakDefault;
    std::vector<std::unique_ptr<CJumpChunk>> jumps_;
};

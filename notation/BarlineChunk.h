#pragma once
// A barline between two systems of a part: the end barline of the system before it and the start barline
// of the system after it. It carries the measure number of the measure that follows it, the repeat and
// ending marks and the line-break mode. Its record, fields and system links are here; drawing, dragging,
// merging and editing with undo join it with the barline's behaviour.
#include "notation/Chunk.h"

#include <vector>

class CPart;
class CSystem;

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

    explicit CBarlineChunk(int32_t id);
    CBarlineChunk(int32_t id, CPart* part, int type);
    ~CBarlineChunk() override;

    CSystem* GetSystemBefore() const { return systemBefore_; }
    CSystem* GetSystemAfter() const { return systemAfter_; }
    void SetSystemBefore(CSystem* system) { systemBefore_ = system; }
    void SetSystemAfter(CSystem* system) { systemAfter_ = system; }
    // Registers the barline as the system's start (kSideStart) or end (kSideEnd) barline.
    void SetSystem(CSystem* system, int side);
    // Drops the link to the system on whichever side it is; true when no system is left.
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

    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void SizeLinkTable() override;

    // TODO: the jump signs ('repe') attached to the barline, TakeOver, NormalizeType, the alternative-ending
    // walks, drawing, dragging and merging come with the barline's behaviour. Until jumps exist, a barline
    // writes no jump ids and the ids it reads stay pending.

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
};

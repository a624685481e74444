#pragma once
// The exception kinds of the symbol and note stages. They are thrown by value; a stage that works through
// many items catches CLocExc by reference around each item, drops that item and goes on. The numbered kinds
// (CLocExc_BadNum and below) guard indexes: no stage catches them, so one escapes to the page driver, which
// fails the page.
//
// The two roots and the kinds of the stave parameters live with the parameters; the stem and note index
// kinds with the stave and stem records.
#include "recognition/control/LocStem.h"
#include "recognition/control/Localizer.h"
#include "recognition/control/StaveParams.h"

#include <memory>
#include <string>

namespace recognition {

// Formats "Name(index)", the text of every numbered kind.
std::string LocExcIndexText(const char* name, int index);

class CLocExc_BadNumItem : public CLocExc_BadNum {
public:
    using CLocExc_BadNum::CLocExc_BadNum;
    std::string Text() const override { return LocExcIndexText("CLocExc_BadNum", Index()); }
};
class CLocExc_BadNumStave : public CLocExc_BadNum {
public:
    using CLocExc_BadNum::CLocExc_BadNum;
    std::string Text() const override { return LocExcIndexText("CLocExc_BadNumStave", Index()); }
};

class CLocExc_NoEmptyStem : public CLocExc {
public:
    std::string Text() const override { return "CLocExc_NoEmptyStem"; }
};
class CLocExc_NoMemory : public CLocExc {
public:
    std::string Text() const override { return "CLocExc_NoMemory"; }
};
class CLocExc_NoEmptyNote : public CLocExc {
public:
    std::string Text() const override { return "CLocExc_NoEmptyNote"; }
};
class CLocExc_NoEmptyNoteTry : public CLocExc {
public:
    std::string Text() const override { return "CLocExc_NoEmptyNoteTry"; }
};
class CLocExc_NoTakenNote : public CLocExc {
public:
    std::string Text() const override { return "CLocExc_NoTakenNote"; }
};
class CLocExc_NotRecognizedBeam : public CLocExc {
public:
    std::string Text() const override { return "CLocExc_NotRecognizedBeam"; }
};
class CLocExc_NoStemsInBeam : public CLocExc {
public:
    std::string Text() const override { return "CLocExc_NoStemsInBeam"; }
};
// The one data-carrying kind of the CLocExc root: the empty box of a stem whose heads are sought.
class CLocExc_BadRect : public CLocExc {
public:
    CLocExc_BadRect(int left, int top, int right, int bottom)
        : left_(left), top_(top), right_(right), bottom_(bottom) {}
    std::string Text() const override;

private:
    int left_, top_, right_, bottom_;
};

// Thrown by value when a work buffer of the sign recogniser cannot be had; nothing in the stages catches it.
struct CLocLostLocalizerAllocateError {};

} // namespace recognition

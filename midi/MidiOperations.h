#pragma once
// The undoable changes of a MIDI model that are not made on the score side. Each finds its target by the
// path of ids of CMidiAtomOperation on every Execute and changes it through the model's own setters; its
// inverse is the same class with old and new swapped, or the matching insert or delete. None merges.
#include "midi/MidiAtomOperation.h"
#include "midi/MidiMetaEvent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CMidiChannelPressure;
class COperationRecorder;
class CMidiControlEvent;
class CMidiEvent;
class CMidiInstrument;
class CMidiInstrumentNameText;
class CMidiKeyPressure;
class CMidiMetaKeySignature;
class CMidiMetaNumber;
class CMidiMetaSMPTE;
class CMidiNote;
class CMidiPitchBend;
class CMidiProgramChange;
class CMidiSysExEvent;
class CMidiTempo;

// Fills the path of `op` down to the event (its measure, track, part and column).
void SetPathFromEvent(CMidiAtomOperation& op, const CMidiTrackEvent& event);

// A value of one event (or, for the time signature, of one column) changed from old to new. `Self`
// names the concrete class, so that the inverse is of the same class; `Target` is the class the path's
// event must have.
template <class Self, class Target, class Value> class CMidiValueChange : public CMidiAtomOperation {
public:
    using ValueType = Value;
    CMidiValueChange(Value oldValue, Value newValue)
        : oldValue(std::move(oldValue)), newValue(std::move(newValue)) {}

    std::unique_ptr<COperation> CreateInverse() override {
        auto inverse = std::make_unique<Self>(newValue, oldValue);
        CopyPathTo(*inverse);
        return inverse;
    }
    bool Execute() override {
        if (!ResolvePath())
            return false;
        auto* target = dynamic_cast<Target*>(GetEvent());
        if (!target)
            return false;
        static_cast<Self*>(this)->Apply(*target, newValue);
        return true;
    }
    const Value& GetOldValue() const { return oldValue; }
    const Value& GetNewValue() const { return newValue; }

protected:
    Value oldValue;
    Value newValue;
};

class COpMidiChannelPressureChg
    : public CMidiValueChange<COpMidiChannelPressureChg, CMidiChannelPressure, int32_t> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiChannelPressure& event, int32_t pressure);
};

struct MidiKeyPressureValue {
    int32_t pressure = 0;
    int32_t key = 0;
};
class COpMidiKeyPressureChg
    : public CMidiValueChange<COpMidiKeyPressureChg, CMidiKeyPressure, MidiKeyPressureValue> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiKeyPressure& event, const MidiKeyPressureValue& value);
};

struct MidiControlValue {
    int32_t controller = 0;
    int32_t value = 0;
};
class COpMidiControlChg : public CMidiValueChange<COpMidiControlChg, CMidiControlEvent, MidiControlValue> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiControlEvent& event, const MidiControlValue& value);
};

class COpMidiPitchBendChg : public CMidiValueChange<COpMidiPitchBendChg, CMidiPitchBend, int32_t> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiPitchBend& event, int32_t bend);
};

struct MidiProgramValue {
    int32_t program = 0;
    bool automatic = false;
};
class COpMidiPChChg : public CMidiValueChange<COpMidiPChChg, CMidiProgramChange, MidiProgramValue> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiProgramChange& event, const MidiProgramValue& value);
};

struct MidiNoteValue {
    int32_t pitch = 0;
    int32_t velocity = 0;
};
class COpMidiNoteChg : public CMidiValueChange<COpMidiNoteChg, CMidiNote, MidiNoteValue> {
public:
    using CMidiValueChange::CMidiValueChange;
    // A note without a linked notehead takes the pitch along its whole tie chain.
    void Apply(CMidiNote& note, const MidiNoteValue& value);
};

// The total length of a note's tie chain.
class COpMidiEventDurationChg : public CMidiValueChange<COpMidiEventDurationChg, CMidiNote, int32_t> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiNote& note, int32_t length);
};

// The event plays on the first instrument of the set on the new channel, made when there is none.
class COpMidiEventChanChg : public CMidiValueChange<COpMidiEventChanChg, CMidiEvent, int32_t> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiEvent& event, int32_t channel);
};

// Instrument ids, 0 for none.
class COpMidiEventInstrChg : public CMidiValueChange<COpMidiEventInstrChg, CMidiEvent, int32_t> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiEvent& event, int32_t instrumentId);
};

struct MidiKeySignatureValue {
    int32_t count = 0;
    int32_t mode = 0;
};
class COpMidiKeySignatureChg
    : public CMidiValueChange<COpMidiKeySignatureChg, CMidiMetaKeySignature, MidiKeySignatureValue> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiMetaKeySignature& event, const MidiKeySignatureValue& value);
};

class COpMidiTempoChg : public CMidiValueChange<COpMidiTempoChg, CMidiTempo, int32_t> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiTempo& event, int32_t microseconds);
};

// Hours, minutes, seconds, frames and fractional frames.
using MidiSmpteValue = std::array<uint8_t, 5>;
class COpMidiSMPTEChg : public CMidiValueChange<COpMidiSMPTEChg, CMidiMetaSMPTE, MidiSmpteValue> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiMetaSMPTE& event, const MidiSmpteValue& value);
};

class COpMidiMetaNumberChg : public CMidiValueChange<COpMidiMetaNumberChg, CMidiMetaNumber, uint32_t> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiMetaNumber& event, uint32_t value);
};

class COpMidiTextChg : public CMidiValueChange<COpMidiTextChg, CMidiMetaText, std::string> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiMetaText& event, const std::string& text);
};

// Instrument ids, 0 for none.
class COpMidiTextInstrChg : public CMidiValueChange<COpMidiTextInstrChg, CMidiInstrumentNameText, int32_t> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiInstrumentNameText& event, int32_t instrumentId);
};

class COpMidiMetaDataChg : public CMidiValueChange<COpMidiMetaDataChg, CMidiMetaData, MidiBytes> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiMetaData& event, const MidiBytes& bytes);
};

class COpMidiSysExChg : public CMidiValueChange<COpMidiSysExChg, CMidiSysExEvent, MidiBytes> {
public:
    using CMidiValueChange::CMidiValueChange;
    void Apply(CMidiSysExEvent& event, const MidiBytes& bytes);
};

struct MidiTimeSignatureValue {
    int32_t numerator = 4;
    int32_t denominator = 4;
    int32_t clocks = 120;
    int32_t thirtySeconds = 8;
};
// The four values of the path's column; the path ends at the column or at an event in it.
class COpMidiTimeSignatureChg : public CMidiAtomOperation {
public:
    COpMidiTimeSignatureChg(MidiTimeSignatureValue oldValue, MidiTimeSignatureValue newValue)
        : oldValue(oldValue), newValue(newValue) {}
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    MidiTimeSignatureValue oldValue;
    MidiTimeSignatureValue newValue;
};

// An event to another absolute tick, into another measure when the tick lies there. Where the event
// landed is learnt by executing; the inverse addresses it there.
class COpMidiEventTimeChg : public CMidiAtomOperation {
public:
    COpMidiEventTimeChg(int32_t newTick, int32_t oldTick, bool allowEnd)
        : newTick(newTick), oldTick(oldTick), allowEnd(allowEnd) {}
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

protected:
    // Stores the ids of the event's measure and column after the move.
    void RememberLanding();
    // The inverse's path: the event where it is now.
    void FillInversePath(CMidiAtomOperation& inverse) const;

    int32_t measureAfter = 0;
    int32_t systemAfter = 0;
    int32_t newTick;
    int32_t oldTick;
    bool allowEnd;
};

// A note to another absolute tick with another total length.
class COpMidiEventTimeDurationChg : public COpMidiEventTimeChg {
public:
    COpMidiEventTimeDurationChg(int32_t newTick, int32_t oldTick, int32_t newLength, int32_t oldLength)
        : COpMidiEventTimeChg(newTick, oldTick, false), newLength(newLength), oldLength(oldLength) {}
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    int32_t newLength;
    int32_t oldLength;
};

// A bare event of a status and sub-type in the path's measure. The event that a deletion took away
// comes back with its data: the deletion keeps a copy of it.
class COpMidiEventIns : public CMidiAtomOperation {
public:
    COpMidiEventIns(int32_t eventId, int32_t time, int32_t status, int32_t subType);
    ~COpMidiEventIns() override;
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;
    // The event comes back as a copy of `copy` (its instrument taken by id) instead of a bare one.
    void SetPrototype(std::unique_ptr<CMidiTrackEvent> copy, int32_t instrumentId);

private:
    int32_t eventId;
    int32_t time;
    int32_t status;
    int32_t subType;
    std::unique_ptr<CMidiTrackEvent> prototype;
    int32_t prototypeInstrument = 0;
};

class COpMidiEventDel : public CMidiAtomOperation {
public:
    // The path and the values come from the live event.
    explicit COpMidiEventDel(const CMidiTrackEvent& event);
    COpMidiEventDel(int32_t time, int32_t status, int32_t subType);
    ~COpMidiEventDel() override;
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    int32_t time;
    int32_t status;
    int32_t subType;
    // The event's data as it was when it went, without its links.
    std::unique_ptr<CMidiTrackEvent> removed;
    int32_t removedInstrument = 0;
};

class COpMidiMeasureIns : public CMidiAtomOperation {
public:
    explicit COpMidiMeasureIns(int32_t measureId) : measureId(measureId) { depth = 2; }
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    int32_t measureId;
};

class COpMidiMeasureDel : public CMidiAtomOperation {
public:
    COpMidiMeasureDel() { depth = 3; }
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;
};

class COpMidiSystemIns : public CMidiAtomOperation {
public:
    COpMidiSystemIns(int32_t systemId, int32_t index) : systemId(systemId), index(index) { depth = 0; }
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    int32_t systemId;
    int32_t index;
};

class COpMidiSystemDel : public CMidiAtomOperation {
public:
    explicit COpMidiSystemDel(int32_t index) : index(index) { depth = 1; }
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    int32_t index;
};

class COpMidiTrackIns : public CMidiAtomOperation {
public:
    COpMidiTrackIns(int32_t trackId, std::string name, int32_t index)
        : trackId(trackId), name(std::move(name)), index(index) {
        depth = 0;
    }
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    int32_t trackId;
    std::string name;
    int32_t index;
};

class COpMidiTrackDel : public CMidiAtomOperation {
public:
    explicit COpMidiTrackDel(CMidiTrack& track);
    COpMidiTrackDel(std::string name, int32_t index) : name(std::move(name)), index(index) { depth = 2; }
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    std::string name;
    int32_t index;
};

class COpMidiDivisionChg : public CMidiAtomOperation {
public:
    COpMidiDivisionChg(int32_t oldDivision, int32_t newDivision)
        : oldDivision(oldDivision), newDivision(newDivision) {
        depth = 0;
    }
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    int32_t oldDivision;
    int32_t newDivision;
};

// The tempo of a model without a score, kept outside every measure.
class COpMidiInitialTempoChg : public CMidiAtomOperation {
public:
    COpMidiInitialTempoChg(int32_t oldMicroseconds, int32_t newMicroseconds)
        : oldMicroseconds(oldMicroseconds), newMicroseconds(newMicroseconds) {
        depth = 0;
    }
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    int32_t oldMicroseconds;
    int32_t newMicroseconds;
};

// The instrument operations hold the instrument's id in the first id of the path.
class COpMidiInstrumentBase : public CMidiAtomOperation {
public:
    explicit COpMidiInstrumentBase(int32_t instrumentId) {
        ids[kPart] = instrumentId;
        depth = 0;
    }

protected:
    // Fails without a model or an instrument set; id 0 needs no instrument.
    bool ResolveInstrument();
    CMidiInstrument* GetInstrument() const { return instrument; }
    void Reset() override { instrument = nullptr; }

private:
    CMidiInstrument* instrument = nullptr;
};

class COpMidiInstrumentChg : public COpMidiInstrumentBase {
public:
    COpMidiInstrumentChg(int32_t instrumentId, int32_t oldProgram, int32_t newProgram)
        : COpMidiInstrumentBase(instrumentId), oldProgram(oldProgram), newProgram(newProgram) {}
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    int32_t oldProgram;
    int32_t newProgram;
};

// What an instrument operation keeps of the instrument it deletes or re-creates.
struct MidiInstrumentValues {
    int32_t program = 0;
    int32_t port = 0;
    int32_t channel = 0;
    bool channelLocked = false;
    bool percussion = false;
};

class COpMidiInstrumentDel : public COpMidiInstrumentBase {
public:
    explicit COpMidiInstrumentDel(const CMidiInstrument& instrument);
    COpMidiInstrumentDel(int32_t instrumentId, const MidiInstrumentValues& values)
        : COpMidiInstrumentBase(instrumentId), values(values) {}
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    MidiInstrumentValues values;
};

class COpMidiInstrumentIns : public COpMidiInstrumentBase {
public:
    COpMidiInstrumentIns(int32_t instrumentId, const MidiInstrumentValues& values)
        : COpMidiInstrumentBase(instrumentId), values(values) {}
    std::unique_ptr<COperation> CreateInverse() override;
    bool Execute() override;

private:
    MidiInstrumentValues values;
};

// A new last column with a measure for every track; one step "Add midi system" when the recorder has a
// history, else made directly. Null when the part could not take it.
CMidiSystem* AddSystemWithUndo(COperationRecorder* recorder, CMidiPart& part);

// Takes an event that was added to its measure directly (a recording writes in real time) out and
// inserts it again through the recorder's open step, so that undo removes it; a tied note comes back
// whole. False when the event lies in no measure or the insertion failed.
bool ReinsertWithUndo(COperationRecorder& recorder, CMidiTrackEvent& event);

// The work of COpMidiEventIns done directly, for a recorder that keeps no history.
bool InsertMidiEvent(CMidiMeasure* measure, int32_t eventId, int32_t time, int32_t status, int32_t subType);
// The work of COpMidiEventInstrChg done directly.
bool SetMidiEventInstrument(CMidiEvent* event, CMidiInstrument* instrument);

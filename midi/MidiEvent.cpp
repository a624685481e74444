/*
 * Turns channel events into packed MIDI words and file bytes, reads their data bytes back, and
 * keeps the usage counts of the instrument behind them. Channel, port and transposition come from
 * that instrument, so GetStatusWord supplies the first byte of each packed message and the
 * subclasses add their data bytes above it. The shared WriteToFile emits three bytes a message;
 * kinds with other needs override it. Instrument changes pass through SetInstrumentSingle, which
 * pairs each count taken with one given back, and the model's channels are updated afterwards.
 */
#include "midi/MidiEvent.h"

#include "midi/Midi.h"
#include "midi/MidiByteStream.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiInstrumentHost.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiTrack.h"
#include "notation/MeasureChunk.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {
// Pitch bend travels as an unsigned 14-bit number centred here.
constexpr int32_t kBendCentre = 8192;
} // namespace

// Goes through ReleaseInstrument and not the virtual SetInstrument, because overrides in derived
// classes no longer run at this point of destruction.
CMidiEvent::~CMidiEvent() {
    ReleaseInstrument();
}

// Gives the counts back before the model updates its channels, so that the update sees the
// instrument without this event. With no instrument held there is nothing to update.
void CMidiEvent::ReleaseInstrument() {
    if (!instrument)
        return;
    SetInstrumentSingle(nullptr, false);
    if (CMidi* model = GetMidi())
        model->UpdateChannels();
}

// Swaps the instrument without updating channels, which is left to the caller. The same instrument
// returns at once and keeps its present counting, whatever noteOn says.
void CMidiEvent::SetInstrumentSingle(CMidiInstrument* value, bool noteOn) {
    if (value == instrument)
        return;
    // The old instrument is released by the stored countedAsNote, not by the noteOn argument,
    // which describes the new one. Track counters are touched only while the event has a track.
    if (CMidiInstrument* old = instrument) {
        old->DecrementUseCount();
        if (countedAsNote)
            old->DecrementNoteCount();
        if (CMidiTrack* track = GetTrack()) {
            if (countedAsNote)
                track->NoteOnRemoved(old);
            else
                track->ChannelEventRemoved(old);
        }
    }
    instrument = value;
    // Must stay below the release above, which still needs the old flag. A null instrument always
    // clears it.
    countedAsNote = value && noteOn;
    if (value) {
        value->IncrementUseCount();
        if (countedAsNote)
            value->IncrementNoteCount();
        if (CMidiTrack* track = GetTrack()) {
            if (countedAsNote)
                track->NoteOnAdded(value);
            else
                track->ChannelEventAdded(value);
        }
    }
}

// Attaches the event as a channel event, never as a note-on, and then lets the model update its
// channels once.
void CMidiEvent::SetInstrument(CMidiInstrument* value) {
    if (value == instrument)
        return;
    SetInstrumentSingle(value, false);
    if (CMidi* model = GetMidi())
        model->UpdateChannels();
}

int32_t CMidiEvent::GetChannel() const {
    // A linked score chunk's voice chose the instrument when the conversion made the event.
    return instrument ? instrument->GetChannel() : -1;
}

// Byte 0 holds status and channel, byte 3 the port: port 1, channel 9 and status 0x90 give
// 0x01000099. Bytes 1 and 2 stay zero for the subclasses to fill with data.
uint32_t CMidiEvent::GetStatusWord(int32_t) const {
    if (!instrument)
        return uint32_t(status);
    return uint32_t(instrument->GetPort()) << 24 | uint32_t(instrument->GetChannel() & 0x0F) |
           uint32_t(status);
}

// The clamp holds keys at the ends of the range: key 120 with a shift of 12 gives 127, not 132.
int32_t CMidiEvent::TransposedKey(int32_t key) const {
    int32_t shift = instrument ? instrument->GetTransposition() : 0;
    return std::clamp(key + shift, 0, 127);
}

// Messages count from 1. A zero delta time precedes each message after the first; the first one's
// delta is not written here. The port in the top byte does not reach the file.
bool CMidiEvent::WriteToFile(CMidiByteStream& stream, int32_t) const {
    for (int32_t n = 1; n <= GetMessageCount(); ++n) {
        if (n > 1 && !stream.WriteVarLen(0))
            return false;
        uint32_t packed = GetPackedMessage(n);
        if (!stream.WriteByte(uint8_t(packed)) || !stream.WriteByte(uint8_t(packed >> 8)) ||
            !stream.WriteByte(uint8_t(packed >> 16)))
            return false;
    }
    return true;
}

// --- channel pressure ---------------------------------------------------------------------------------

CMidiChannelPressure::CMidiChannelPressure(int32_t id) : CMidiEvent(id) {
    status = kStatusChannelPressure;
}

// The copy keeps the id and takes its instrument through SetInstrument, so it is counted as a
// further user.
std::unique_ptr<CMidiTrackEvent> CMidiChannelPressure::Clone() const {
    auto copy = std::make_unique<CMidiChannelPressure>(GetId());
    copy->SetTimes(time, altTime);
    copy->SetInstrument(instrument);
    copy->pressure = pressure;
    return copy;
}

uint32_t CMidiChannelPressure::GetPackedMessage(int32_t message) const {
    return GetStatusWord(message) | uint32_t(pressure & 0x7F) << 8;
}

// Overrides the three-byte form because this message has a single data byte.
bool CMidiChannelPressure::WriteToFile(CMidiByteStream& stream, int32_t) const {
    return stream.WriteByte(uint8_t(GetStatusWord(1))) && stream.WriteByte(uint8_t(pressure & 0x7F));
}

bool CMidiChannelPressure::ReadFromFile(CMidiByteStream& stream) {
    uint8_t byte = 0;
    if (!stream.ReadByte(byte))
        return false;
    // Data bytes run to 127, so a byte with the top bit set is capped instead of wrapping.
    pressure = std::min<int32_t>(byte, 127);
    return true;
}

// --- key pressure -------------------------------------------------------------------------------------

CMidiKeyPressure::CMidiKeyPressure(int32_t id) : CMidiChannelPressure(id) {
    status = kStatusKeyPressure;
}

std::unique_ptr<CMidiTrackEvent> CMidiKeyPressure::Clone() const {
    auto copy = std::make_unique<CMidiKeyPressure>(GetId());
    copy->SetTimes(time, altTime);
    copy->SetInstrument(instrument);
    copy->pressure = pressure;
    copy->key = key;
    return copy;
}

void CMidiKeyPressure::SetKey(int32_t value) {
    key = std::clamp(value, 0, 127);
}

uint32_t CMidiKeyPressure::GetPackedMessage(int32_t message) const {
    return GetStatusWord(message) | uint32_t(key & 0x7F) << 8 | uint32_t(pressure & 0x7F) << 16;
}

// The key is transposed on writing only; the stored key stays as entered.
bool CMidiKeyPressure::WriteToFile(CMidiByteStream& stream, int32_t) const {
    return stream.WriteByte(uint8_t(GetStatusWord(1))) && stream.WriteByte(uint8_t(TransposedKey(key))) &&
           stream.WriteByte(uint8_t(pressure & 0x7F));
}

bool CMidiKeyPressure::ReadFromFile(CMidiByteStream& stream) {
    uint8_t bytes[2];
    if (!stream.ReadBytes(2, bytes))
        return false;
    SetKey(bytes[0]);
    pressure = std::min<int32_t>(bytes[1], 127);
    return true;
}

// --- control change -----------------------------------------------------------------------------------

CMidiControlEvent::CMidiControlEvent(int32_t id) : CMidiEvent(id) {
    status = kStatusControl;
}

// The source lists this event by pointer, so it must drop it before the event is gone.
CMidiControlEvent::~CMidiControlEvent() {
    if (controlSource)
        controlSource->RemoveMidiEvent(this);
}

// Leaves the old source before joining the new one, so that one source at most lists the event.
// With an unchanged source only the index is updated.
void CMidiControlEvent::SetControlChange(IControlChange* source, int32_t index) {
    if (controlSource != source) {
        if (controlSource)
            controlSource->RemoveMidiEvent(this);
        controlSource = source;
        if (source)
            source->AddMidiEvent(this, index);
    }
    controlIndex = index;
}

// The link to a score symbol is not copied: the copy starts with no source and index -1.
std::unique_ptr<CMidiTrackEvent> CMidiControlEvent::Clone() const {
    auto copy = std::make_unique<CMidiControlEvent>(GetId());
    copy->SetTimes(time, altTime);
    copy->SetInstrument(instrument);
    copy->controller = controller;
    copy->value = value;
    return copy;
}

// Bits above the range are cut off, not clamped: 200 on a 7-bit controller becomes 72. Set the
// controller first, since it decides the width.
void CMidiControlEvent::SetValue(int32_t newValue) {
    value = Is14Bit() ? (newValue & 0x3FFF) : (newValue & 0x7F);
}

// Clears the low bits, so call it before SetLsb. MSB 7 then LSB 104 gives 896 + 104 = 1000.
void CMidiControlEvent::SetMsb(int32_t bits) {
    value = Is14Bit() ? (bits & 0x7F) << 7 : 0;
}

void CMidiControlEvent::SetLsb(int32_t bits) {
    value = Is14Bit() ? (value & 0x3F80) | (bits & 0x7F) : (bits & 0x7F);
}

int32_t CMidiControlEvent::GetMessageCount() const {
    return Is14Bit() && (value & 0x7F) != 0 ? 2 : 1;
}

// Controller 7 at 1000 gives message 1 with data 7 and 7, and message 2 with data 39 and 104, the
// LSB controller lying 32 above its MSB one.
uint32_t CMidiControlEvent::GetPackedMessage(int32_t message) const {
    if (message < 0)
        return 0;
    uint32_t word = GetStatusWord(message);
    if (message >= 2 && Is14Bit())
        return word | uint32_t(controller + 32) << 8 | uint32_t(value & 0x7F) << 16;
    return word | (uint32_t(controller) & 0xFF) << 8 | uint32_t(GetMsb()) << 16;
}

bool CMidiControlEvent::ReadFromFile(CMidiByteStream& stream) {
    uint8_t bytes[2];
    if (!stream.ReadBytes(2, bytes))
        return false;
    // The controller is stored before the value because Is14Bit depends on it. For controller 7 a
    // byte of 100 becomes 12800, with the LSB left at zero.
    controller = std::min<int32_t>(bytes[0], 127);
    int32_t v = std::min<int32_t>(bytes[1], 127);
    value = Is14Bit() ? v * 128 : v & 0x7F;
    return true;
}

// --- pitch bend ---------------------------------------------------------------------------------------

CMidiPitchBend::CMidiPitchBend(int32_t id) : CMidiEvent(id) {
    status = kStatusPitchBend;
}

std::unique_ptr<CMidiTrackEvent> CMidiPitchBend::Clone() const {
    auto copy = std::make_unique<CMidiPitchBend>(GetId());
    copy->SetTimes(time, altTime);
    copy->SetInstrument(instrument);
    copy->bend = bend;
    return copy;
}

// Shifts the signed bend to 0..16383 and sends the low seven bits first: bend 100 is 8292, giving
// data bytes 100 and 64.
uint32_t CMidiPitchBend::GetPackedMessage(int32_t message) const {
    uint32_t raw = uint32_t(bend + kBendCentre);
    return GetStatusWord(message) | (raw & 0x7F) << 8 | ((raw >> 7) & 0x7F) << 16;
}

bool CMidiPitchBend::ReadFromFile(CMidiByteStream& stream) {
    uint8_t bytes[2];
    if (!stream.ReadBytes(2, bytes))
        return false;
    int32_t lsb = std::min<int32_t>(bytes[0], 127);
    int32_t msb = std::min<int32_t>(bytes[1], 127);
    bend = msb * 128 + lsb - kBendCentre;
    return true;
}

// --- program change -----------------------------------------------------------------------------------

CMidiProgramChange::CMidiProgramChange(int32_t id) : CMidiEvent(id) {
    status = kStatusProgram;
}

// Stores the program in effect and leaves the copy non-automatic, so it keeps that number when the
// instrument's program changes later.
std::unique_ptr<CMidiTrackEvent> CMidiProgramChange::Clone() const {
    auto copy = std::make_unique<CMidiProgramChange>(GetId());
    copy->SetTimes(time, altTime);
    copy->SetInstrument(instrument);
    copy->program = uint8_t(GetProgram());
    return copy;
}

int32_t CMidiProgramChange::GetProgram() const {
    if (automatic)
        return instrument ? instrument->GetProgram() : 0;
    return program;
}

// While automatic, the number also goes to the instrument, and so reaches whatever else plays
// through it.
void CMidiProgramChange::SetProgram(int32_t value) {
    program = uint8_t(value);
    if (automatic && instrument)
        instrument->SetProgram(value);
}

std::string CMidiProgramChange::GetLabel() const {
    // The program's name in the naming scheme of the instrument's set; drums have no program name.
    if (!instrument || instrument->IsPercussion() || !instrument->GetSet())
        return {};
    return NameInstrument(GetProgram(), instrument->GetSet()->GetNamingScheme());
}

uint32_t CMidiProgramChange::GetPackedMessage(int32_t message) const {
    return GetStatusWord(message) | (uint32_t(GetProgram()) & 0x7F) << 8;
}

bool CMidiProgramChange::WriteToFile(CMidiByteStream& stream, int32_t) const {
    return stream.WriteByte(uint8_t(GetStatusWord(1))) && stream.WriteByte(uint8_t(GetProgram() & 0x7F));
}

bool CMidiProgramChange::ReadFromFile(CMidiByteStream& stream) {
    uint8_t byte = 0;
    if (!stream.ReadByte(byte))
        return false;
    // Sets only the event's own number; unlike SetProgram it leaves the instrument alone.
    program = uint8_t(std::min<int32_t>(byte, 127));
    return true;
}

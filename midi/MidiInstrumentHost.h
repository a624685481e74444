#pragma once
// What an instrument needs from the objects above it: the staff whose voice plays through it, the port
// manager that keeps the live state of every device channel, and the live output of the playback window.
// Those objects implement these interfaces and register themselves; while one is missing, the instrument
// falls back to its own values and sends nothing.
#include <cstdint>
#include <functional>
#include <string>

class CMidi;
class CMidiInstrument;
class COperationRecorder;

// A staff's row of its score's instrument-template table.
struct TInstrumentTemplateValues {
    int32_t program = 0;
    int32_t transposition = 0;
    bool percussion = false;
    uint32_t colour = 0;
};

class IInstrumentStaff {
public:
    virtual ~IInstrumentStaff() = default;

    // The staff's template row; false when its score has no template table.
    virtual bool GetTemplateValues(TInstrumentTemplateValues& out) const = 0;
    virtual std::string GetInstrumentStaffName() const = 0;
    virtual void SetInstrumentStaffName(const std::string& name) = 0;
    // The instrument the staff names for a voice 0..3, without making one.
    virtual CMidiInstrument* GetLinkedVoiceInstrument(int32_t voice) const = 0;
    virtual void SetLinkedVoiceInstrument(int32_t voice, CMidiInstrument* instrument) = 0;
    // True when the staff's part belongs to a score.
    virtual bool IsInScore() const = 0;
    // Order of the staff's part in its score, and of the staff in its part.
    virtual int32_t GetPartOrder() const = 0;
    virtual int32_t GetStaffIndexInPart() const = 0;
    // Index among the part's regular staves; -1 for an ossia staff.
    virtual int32_t GetRegularStaffIndex() const = 0;
    // Changes the program of the voice's instrument through the score, with undo.
    virtual void ChangeVoiceProgram(COperationRecorder& recorder, int32_t voice, int32_t program) = 0;
};

// The port manager's record of one device channel.
struct TMidiChannelState {
    int32_t program = 255; // 255: no instrument on the channel
    int32_t volume = 100;
    int32_t pan = 64;
    int32_t transposition = 0;
};

class IMidiPortHost {
public:
    virtual ~IMidiPortHost() = default;

    // True while the instrument is registered (playing through a controller or an audition).
    virtual bool IsRegistered(const CMidiInstrument& instrument) const = 0;
    virtual bool GetChannelState(int32_t port, int32_t channel, TMidiChannelState& out) const = 0;
    virtual void SetChannelVolume(int32_t value, CMidiInstrument& instrument) = 0;
    virtual void SetChannelPan(int32_t value, CMidiInstrument& instrument) = 0;
    virtual void SetChannelTransposition(int32_t value, CMidiInstrument& instrument) = 0;
    virtual void SetChannelProgram(int32_t value, CMidiInstrument& instrument) = 0;
    virtual bool AllocateChannels(CMidi* model) = 0;
    virtual uint32_t GetChannelColor(int32_t channel) const = 0;
    // The score colouring mode (0 black, 1 by voice, 2 by template) and the colour of a voice 0..3.
    virtual int32_t GetColoringMode() const = 0;
    virtual uint32_t GetVoiceColor(int32_t voice) const = 0;
    // The selected output ports, bit n for port n.
    virtual uint32_t GetOutputPortMask() const = 0;
};

class IMidiLiveOutput {
public:
    virtual ~IMidiLiveOutput() = default;
    // A short message (port in the top byte) sent at once to the selected output ports.
    virtual void SendLiveMessage(uint32_t message) = 0;
    // A word handed to the timer library's MidiMessage with its second value.
    virtual void SendTimerWord(uint32_t word, uint32_t secondValue) = 0;
};

IMidiPortHost* GetMidiPortHost();
void SetMidiPortHost(IMidiPortHost* host);
IMidiLiveOutput* GetMidiLiveOutput();
void SetMidiLiveOutput(IMidiLiveOutput* output);

// The name of a program under a naming scheme; the MIDI views provide it at start-up.
using InstrumentNamer = std::function<std::string(int32_t program, int32_t scheme)>;
void SetInstrumentNamer(InstrumentNamer namer);
std::string NameInstrument(int32_t program, int32_t scheme);

#pragma once
// The program-wide lists of MIDI output and input ports and the owner of the channel assignment: every
// instrument that sounds gets an output port and one of its 16 channels, and each channel's program,
// volume, pan and transposition are kept here. Output port 0 is the built-in synthesizer; ports 1 and up
// are the ALSA sequencer's output ports; input device i is input port i + 1. Port mask bit n = port n.
#include "midi/MidiInstrumentHost.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CMidi;
class CMidiInstrument;

// What the program keeps of a device's capabilities.
struct TMidiOutCaps {
    std::string name;
    uint16_t technology = 0; // 5: the built-in synthesizer, standing where the mapper stood
    uint16_t voices = 0;
    uint16_t notes = 0;
    uint16_t channelMask = 0;
    uint32_t support = 0;
};
struct TMidiInCaps {
    std::string name;
};

// A group of channels; only its percussion mask (bit c: channel c plays drums) is read here, the other two
// fields belong to the instrument settings.
struct TMidiChannelGroup {
    int32_t first = 0;
    int32_t second = 6;
    uint16_t percussionMask = 0x200;
};

struct TMidiChannelRecord {
    uint16_t group = 0;
    uint8_t program = 255; // 255: no instrument on the channel
    int32_t volume = 100;
    int32_t pan = 64;
    int8_t transposition = 0;
};

// The device id of the built-in synthesizer, and its name in the device lists and the profile.
inline constexpr int32_t kBuiltInDeviceId = -1;
inline constexpr const char* kBuiltInSynthName = "Built-in Synthesizer";

uint32_t GetPortMaskBit(int32_t deviceId);
bool IsPortInMask(int32_t deviceId, uint32_t mask);

class CMidiDevice {
public:
    explicit CMidiDevice(int32_t deviceId) : deviceId(deviceId) {}
    int32_t GetDeviceId() const { return deviceId; }
    int32_t GetPortNumber() const { return deviceId < 0 ? 0 : deviceId + 1; }
    uint32_t GetPortBit() const { return GetPortMaskBit(deviceId); }
    bool IsInPortMask(uint32_t mask) const { return IsPortInMask(deviceId, mask); }

private:
    int32_t deviceId;
};

class CMidiOutDevice : public CMidiDevice {
public:
    static constexpr int32_t kDefaultVolume = 0xCCCC;
    CMidiOutDevice(int32_t deviceId, TMidiOutCaps caps);

    const TMidiOutCaps& GetCaps() const { return caps; }
    const std::string& GetName() const { return caps.name; }
    bool IsPercussionChannel(int32_t channel) const;
    TMidiChannelRecord& Channel(int32_t channel) { return channels[size_t(channel & 15)]; }
    const TMidiChannelRecord& Channel(int32_t channel) const { return channels[size_t(channel & 15)]; }
    std::vector<TMidiChannelGroup>& Groups() { return groups; }
    const std::vector<TMidiChannelGroup>& Groups() const { return groups; }
    int32_t GetLeftVolume() const { return leftVolume; }
    int32_t GetRightVolume() const { return rightVolume; }
    void SetVolumes(int32_t left, int32_t right);
    // The port's left, right and overall volume to the timer library.
    void SendVolume() const;

private:
    TMidiOutCaps caps;
    int32_t leftVolume = kDefaultVolume;
    int32_t rightVolume = kDefaultVolume;
    std::vector<TMidiChannelGroup> groups;
    std::array<TMidiChannelRecord, 16> channels{};
};

class CMidiInDevice : public CMidiDevice {
public:
    CMidiInDevice(int32_t deviceId, TMidiInCaps caps) : CMidiDevice(deviceId), caps(std::move(caps)) {}
    const TMidiInCaps& GetCaps() const { return caps; }
    const std::string& GetName() const { return caps.name; }

private:
    TMidiInCaps caps;
};

// The built-in synthesizer, then one record per sequencer output port.
std::vector<CMidiOutDevice> ListMidiOutDevices();
// One record per sequencer input port.
std::vector<CMidiInDevice> ListMidiInDevices();
// The masks of the devices whose names the profile holds ("Midi Devs": "OutDevNames", "InpDevNames",
// names separated by line breaks); 0 when none is stored.
uint32_t ReadOutputPortMask(const std::vector<CMidiOutDevice>& devices);
uint32_t ReadInputPortMask(const std::vector<CMidiInDevice>& devices);
// Stores the chosen devices' names for the next start.
void StorePortChoice(const std::vector<std::string>& inputNames, const std::vector<std::string>& outputNames);
// True when the machine has a sound device at all; without one everything plays silently.
bool HasSoundDevice();
// The sequencer's port library (RtMidi), which the program does not link: LoadMidiPortLibrary loads it on
// its first call and keeps it. False when it cannot be loaded, said to the user once with the loader's
// reason; the built-in synthesizer is then the only port.
extern const char* const kMidiPortLibrary;
bool LoadMidiPortLibrary();
// Which library LoadMidiPortLibrary loads from now on (an empty name: the system's), tried afresh; for tests.
void SetMidiPortLibraryName(const std::string& name);

class CMidiPortManager : public IMidiPortHost {
public:
    // Lists the devices and reads the chosen ports from the profile.
    CMidiPortManager();
    CMidiPortManager(std::vector<CMidiOutDevice> outputs, std::vector<CMidiInDevice> inputs,
                     uint32_t outputMask, uint32_t inputMask);
    ~CMidiPortManager() override;
    CMidiPortManager(const CMidiPortManager&) = delete;
    CMidiPortManager& operator=(const CMidiPortManager&) = delete;

    const std::vector<CMidiOutDevice>& GetOutputDevices() const { return outputs; }
    std::vector<CMidiOutDevice>& GetOutputDevices() { return outputs; }
    const std::vector<CMidiInDevice>& GetInputDevices() const { return inputs; }
    uint32_t GetOutputPortMask() const override { return outputMask; }
    uint32_t GetInputPortMask() const { return inputMask; }
    int32_t GetFirstOutputPort() const;
    CMidiOutDevice* GetOutputDevice(int32_t port);

    void SendAllVolumes() const;

    // Registration of the instruments that sound.
    bool AddInstrument(CMidiInstrument* instrument);
    void RemoveInstrument(CMidiInstrument* instrument);
    bool RegisterModelInstruments(CMidi* model);
    void UnregisterModelInstruments(CMidi* model);
    bool AssignInstrument(int32_t port, int32_t channel, CMidiInstrument* instrument);
    bool FindFreeChannel(int32_t& port, int32_t& channel, bool percussion) const;
    int32_t GetUseCount(const CMidiInstrument* instrument) const;
    // The registered instruments on a port and channel.
    std::vector<CMidiInstrument*> InstrumentsOn(int32_t port, int32_t channel) const;

    bool MoveInstrument(CMidiInstrument* instrument, int32_t port, int32_t channel);
    bool AllocateChannels(CMidi* model) override;

    // After the instrument settings: every device takes the channel groups of the edited device of its port.
    void ApplyDeviceSettings(const std::vector<CMidiOutDevice>& edited);
    // The instrument settings dialog over a copy of the output devices; true when it ended with OK.
    bool EditInstrumentSettings();
    // After the device choice: the new masks, and echo restarted with them when its option is on.
    void ApplyPortChoice(uint32_t newOutputMask, uint32_t newInputMask);
    // The device dialog; true when the user confirmed a choice (masks taken, echo restarted).
    bool ChoosePorts();

    // The dialogs come from the user interface, which installs them (until then nothing is asked). The
    // device dialog gets the device lists and the current masks, and on OK leaves the chosen masks in them
    // and has stored the choice; the instrument settings dialog edits the devices it is given.
    using DeviceDialog = std::function<bool(const std::vector<CMidiOutDevice>& outputs,
                                            const std::vector<CMidiInDevice>& inputs, uint32_t& outputMask,
                                            uint32_t& inputMask)>;
    using InstrumentSettingsDialog = std::function<bool(std::vector<CMidiOutDevice>& outputs)>;
    static void SetDeviceDialog(DeviceDialog dialog);
    static void SetInstrumentSettingsDialog(InstrumentSettingsDialog dialog);
    // Starts echo from the chosen inputs to the chosen outputs when the echo option is on.
    bool StartEchoIfOn();

    // IMidiPortHost.
    bool IsRegistered(const CMidiInstrument& instrument) const override;
    bool GetChannelState(int32_t port, int32_t channel, TMidiChannelState& out) const override;
    void SetChannelVolume(int32_t value, CMidiInstrument& instrument) override;
    void SetChannelPan(int32_t value, CMidiInstrument& instrument) override;
    void SetChannelTransposition(int32_t value, CMidiInstrument& instrument) override;
    void SetChannelProgram(int32_t value, CMidiInstrument& instrument) override;
    uint32_t GetChannelColor(int32_t channel) const override;
    int32_t GetColoringMode() const override;
    uint32_t GetVoiceColor(int32_t voice) const override;

private:
    using ChannelKey = std::pair<int32_t, int32_t>;
    enum ConsoleCode {
        kConsoleVolume = 15,
        kConsolePan = 16,
        kConsoleTransposition = 17,
        kConsoleProgram = 18
    };

    TMidiChannelRecord* Record(int32_t port, int32_t channel);
    void EraseFromIndex(CMidiInstrument* instrument);
    void FreeIfEmpty(int32_t port, int32_t channel);
    void RefreshChannel(int32_t port, int32_t channel);
    void NotifyConsole(ConsoleCode code, CMidiInstrument& instrument);
    template <class Apply> void SetChannelValue(CMidiInstrument& instrument, ConsoleCode code, Apply apply);

    std::vector<CMidiOutDevice> outputs;
    uint32_t outputMask = 1;
    std::vector<CMidiInDevice> inputs;
    uint32_t inputMask = 0;
    std::map<CMidiInstrument*, int32_t> registered;
    std::multimap<ChannelKey, CMidiInstrument*> channelIndex;
};

// The program's port manager, made on first use and deleted at exit.
CMidiPortManager* GetMidiPortManager();
void DeleteMidiPortManager();
// The colour of a channel in the MIDI views.
uint32_t GetChannelColor(int32_t channel);

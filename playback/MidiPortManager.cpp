/*
 * Lists the MIDI ports, reads the chosen ones from the profile, and decides which output port and
 * channel an instrument sounds on. A manager keeps three things in step: the channel records in
 * the output devices, the use counts in registered, and channelIndex, which finds instruments by
 * port and channel. Registration and moves write the record, tell the instrument to send its
 * setup, and update the index. AllocateChannels is separate: it only gives a model's instruments
 * port and channel numbers, so registration has to follow for the records to match. A manager
 * installs itself as the MIDI port host once constructed.
 */
#include "playback/MidiPortManager.h"

#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "platform/Profile.h"
#include "platform/SharedLibrary.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "playback/MidiConsoleNotify.h"
#include "playback/TimerDll.h"
#include "score/ScoreDocument.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

// Declarations only: the functions are looked up in the library once it is loaded.
#include <rtmidi_c.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {
constexpr const char* kDevicesSection = "Midi Devs";
constexpr const char* kOutputNamesEntry = "OutDevNames";
constexpr const char* kInputNamesEntry = "InpDevNames";
constexpr const char* kClientName = "Brevisto";
// The built-in synthesizer's fixed capabilities: a mapper-like device of 16 voices on every channel.
constexpr uint16_t kBuiltInTechnology = 5;
constexpr uint16_t kBuiltInVoices = 16;
constexpr uint16_t kBuiltInNotes = 1;
constexpr uint16_t kAllChannels = 0xFFFF;
constexpr uint32_t kSupportsVolume = 2;
constexpr int32_t kFullVolume = 0xFFFF;
constexpr int32_t kMelodicFallbackChannel = 0;
constexpr int32_t kPercussionFallbackChannel = 9;

std::unique_ptr<CMidiPortManager> theManager;

// The stored names in order; runs of line breaks count as one, so no name is empty.
std::vector<std::string> StoredNames(const char* entry) {
    // An empty or missing entry gives an empty list. One trailing carriage return is cut from a
    // line, so text saved with CR LF breaks still matches the device names.
    std::vector<std::string> names;
    std::istringstream in(platform::Profile::Instance().GetString(kDevicesSection, entry, ""));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            names.push_back(line);
    }
    return names;
}

// Each stored name chooses the first device of that name; without any, the first device is chosen.
template <class Device> uint32_t ReadMask(const std::vector<Device>& devices, const char* entry) {
    // If two devices share a name, only the first can be chosen this way. Example: with the
    // built-in synthesizer and a sequencer port "Synth" of device id 0, the stored name "Synth"
    // gives mask 2; a name no device has leaves 0, and the built-in synthesizer's bit 1 is taken
    // instead.
    uint32_t mask = 0;
    for (const std::string& name : StoredNames(entry)) {
        auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const Device& d) { return d.GetName() == name; });
        if (it != devices.end())
            mask |= it->GetPortBit();
    }
    if (mask == 0 && !devices.empty())
        mask = devices.front().GetPortBit();
    return mask;
}

std::string JoinNames(const std::vector<std::string>& names) {
    // The last name gets a line break too, which StoredNames reads back without an extra entry:
    // "A" and "B" become "A\nB\n" and return as two names.
    std::string text;
    for (const std::string& name : names)
        text += name + "\n";
    return text;
}

CMidiPortManager::DeviceDialog& DeviceDialogRunner() {
    // A static inside the function is built on first use, so a dialog can be installed at any time
    // during startup. It is an empty function until then, which the callers test before calling
    // it.
    static CMidiPortManager::DeviceDialog runner;
    return runner;
}

CMidiPortManager::InstrumentSettingsDialog& InstrumentSettingsRunner() {
    static CMidiPortManager::InstrumentSettingsDialog runner;
    return runner;
}

constexpr unsigned kIdsMidiPortLibraryMissing = 63902;
// Incoming messages the sequencer queues for an input port before they are read.
constexpr unsigned kInputQueueSize = 100;

// The MIDI port library is loaded when the ports are first listed, not linked: linked, it and the
// sequencer and audio-server libraries it needs would be loaded at every start.
struct PortLibrary {
    decltype(&::rtmidi_in_create) inCreate = nullptr;
    decltype(&::rtmidi_in_free) inFree = nullptr;
    decltype(&::rtmidi_out_create) outCreate = nullptr;
    decltype(&::rtmidi_out_free) outFree = nullptr;
    decltype(&::rtmidi_get_port_count) portCount = nullptr;
    decltype(&::rtmidi_get_port_name) portName = nullptr;
};

bool ResolvePortLibrary(void* library, PortLibrary& f) {
    using platform::ResolveFunction;
    // The chain stops at the first function that is missing, leaving the later pointers null, so
    // the table may be used only when this returned true.
    return ResolveFunction(library, "rtmidi_in_create", f.inCreate) &&
           ResolveFunction(library, "rtmidi_in_free", f.inFree) &&
           ResolveFunction(library, "rtmidi_out_create", f.outCreate) &&
           ResolveFunction(library, "rtmidi_out_free", f.outFree) &&
           ResolveFunction(library, "rtmidi_get_port_count", f.portCount) &&
           ResolveFunction(library, "rtmidi_get_port_name", f.portName);
}

platform::LazyLibrary<PortLibrary>& PortLibraryOnce() {
    static platform::LazyLibrary<PortLibrary> library(kMidiPortLibrary, "MIDI port library",
                                                      &ResolvePortLibrary);
    return library;
}

// The names of the sequencer's input or output ports.
std::vector<std::string> SequencerPorts(bool inputs) {
    std::vector<std::string> names;
    // The device check comes first, so a machine without sound neither loads the library nor shows
    // the message that it is missing.
    if (!HasSoundDevice() || !LoadMidiPortLibrary())
        return names;
    const PortLibrary& fn = PortLibraryOnce().Functions();
    RtMidiPtr probe = inputs ? fn.inCreate(RTMIDI_API_LINUX_ALSA, kClientName, kInputQueueSize)
                             : fn.outCreate(RTMIDI_API_LINUX_ALSA, kClientName);
    // No sequencer: the built-in synthesizer is the only port, a normal state.
    if (probe && probe->ok && probe->ptr) {
        const unsigned count = fn.portCount(probe);
        // RtMidi's C interface reports errors through the ok field rather than by exceptions, so
        // it is tested again before each port.
        for (unsigned i = 0; probe->ok && i < count; ++i) {
            int length = 0;
            // With a null buffer the call only reports the size needed, counting the terminating
            // zero; the second call fills a buffer of that size.
            if (fn.portName(probe, i, nullptr, &length) != 0 || length <= 0)
                break;
            std::string name(size_t(length), '\0');
            if (fn.portName(probe, i, name.data(), &length) < 0)
                break;
            // Cuts the terminating zero, which would otherwise stay part of the string and keep
            // the name from matching a stored one.
            name.resize(std::strlen(name.c_str()));
            names.push_back(std::move(name));
        }
        // An error reported in ok discards the names already read, while a mere break out of the
        // loop keeps them.
        if (!probe->ok)
            names.clear();
    }
    // A handle must go back to the function of its own direction. It is freed even when ok is
    // false, because a failed create can still return an object.
    if (probe)
        inputs ? fn.inFree(probe) : fn.outFree(probe);
    return names;
}

} // namespace

uint32_t GetPortMaskBit(int32_t deviceId) {
    // Maps a device id to the bit of its port: -1 gives bit 0, 0 gives bit 1 (value 2), and 30
    // gives bit 31, the last. From id 31 on the result is 0, so such a device is in no mask and
    // can't be chosen.
    if (deviceId < 0)
        return 1;
    return deviceId + 1 < 32 ? 1u << (deviceId + 1) : 0;
}

bool IsPortInMask(int32_t deviceId, uint32_t mask) {
    return (GetPortMaskBit(deviceId) & mask) != 0;
}

bool HasSoundDevice() {
    // Tests only that the directory exists, not that the user may open the devices in it.
    return access("/dev/snd", F_OK) == 0;
}

const char* const kMidiPortLibrary = "librtmidi.so.6";

bool LoadMidiPortLibrary() {
    // The callback runs only on failure and gets the loader's reason for the message text.
    return PortLibraryOnce().Load([](const std::string& reason) {
        platform::ShowMessage(platform::FormatString(kIdsMidiPortLibraryMissing, {reason}),
                              platform::MB_ICONEXCLAMATION);
    });
}

void SetMidiPortLibraryName(const std::string& name) {
    PortLibraryOnce().SetName(name);
}

CMidiOutDevice::CMidiOutDevice(int32_t deviceId, TMidiOutCaps caps)
    : CMidiDevice(deviceId), caps(std::move(caps)) {
    // Channel 10 (index 9) is the percussion channel.
    groups.push_back(TMidiChannelGroup{});
}

bool CMidiOutDevice::IsPercussionChannel(int32_t channel) const {
    const TMidiChannelRecord& r = Channel(channel);
    // The channel's group number selects the mask. With the default mask 0x200, channel 9 gives
    // 0x200 >> 9 = 1 and is percussion, while channel 8 gives 2, whose lowest bit is 0. The group
    // list can be replaced by a shorter one in ApplyDeviceSettings, so a number past its end
    // counts as melodic.
    if (r.group >= groups.size())
        return false;
    return (groups[r.group].percussionMask >> (channel & 15)) & 1;
}

void CMidiOutDevice::SetVolumes(int32_t left, int32_t right) {
    // Only stores the values; SendVolume has to be called for the timer library to learn of them.
    leftVolume = left;
    rightVolume = right;
}

void CMidiOutDevice::SendVolume() const {
    using namespace timerwords;
    const uint32_t port = uint32_t(GetPortNumber());
    // The sides go out in the 16-bit scale, the overall volume as a percentage of the louder side.
    // The default 0xCCCC is 52428, and 52428 * 100 / 65535 = 80.
    DllMidiMessage(TypePortValue(kPortVolumeLeft, port, uint32_t(leftVolume)), 0);
    DllMidiMessage(TypePortValue(kPortVolumeRight, port, uint32_t(rightVolume)), 0);
    DllMidiMessage(
        TypePortValue(kPortVolume, port, uint32_t(std::max(leftVolume, rightVolume) * 100 / kFullVolume)), 0);
}

std::vector<CMidiOutDevice> ListMidiOutDevices() {
    std::vector<CMidiOutDevice> devices;
    // The built-in synthesizer must come first: its port number is 0, and sequencer port i becomes
    // port i + 1, so a device's place in the list equals its port number. GetOutputDevice indexes
    // by that.
    devices.emplace_back(kBuiltInDeviceId, TMidiOutCaps{kBuiltInSynthName, kBuiltInTechnology, kBuiltInVoices,
                                                        kBuiltInNotes, kAllChannels, kSupportsVolume});
    std::vector<std::string> names = SequencerPorts(false);
    // The list ends at 32 devices because a port mask has 32 bits.
    for (size_t i = 0; i < names.size() && devices.size() < 32; ++i)
        devices.emplace_back(int32_t(i), TMidiOutCaps{names[i], 0, 0, 0, kAllChannels, 0});
    return devices;
}

std::vector<CMidiInDevice> ListMidiInDevices() {
    std::vector<CMidiInDevice> devices;
    std::vector<std::string> names = SequencerPorts(true);
    // Input ports are numbered from 1, as no built-in input takes bit 0, so 31 of them fill the
    // mask up to bit 31.
    for (size_t i = 0; i < names.size() && i < 31; ++i)
        devices.emplace_back(int32_t(i), TMidiInCaps{names[i]});
    return devices;
}

uint32_t ReadOutputPortMask(const std::vector<CMidiOutDevice>& devices) {
    return ReadMask(devices, kOutputNamesEntry);
}

uint32_t ReadInputPortMask(const std::vector<CMidiInDevice>& devices) {
    return ReadMask(devices, kInputNamesEntry);
}

void StorePortChoice(const std::vector<std::string>& inputNames,
                     const std::vector<std::string>& outputNames) {
    // Writes the profile only; a running manager keeps its masks until ApplyPortChoice.
    platform::Profile& profile = platform::Profile::Instance();
    profile.WriteString(kDevicesSection, kInputNamesEntry, JoinNames(inputNames));
    profile.WriteString(kDevicesSection, kOutputNamesEntry, JoinNames(outputNames));
}

// --- the manager ---------------------------------------------------------------------------------------

CMidiPortManager::CMidiPortManager() : outputs(ListMidiOutDevices()), inputs(ListMidiInDevices()) {
    outputMask = ReadOutputPortMask(outputs);
    inputMask = ReadInputPortMask(inputs);
    if (outputMask == 0)
        outputMask = 1;
    // Done last, so that whoever asks the host finds the lists and masks already filled.
    SetMidiPortHost(this);
}

CMidiPortManager::CMidiPortManager(std::vector<CMidiOutDevice> outs, std::vector<CMidiInDevice> ins,
                                   uint32_t outMask, uint32_t inMask)
    : outputs(std::move(outs)), outputMask(outMask ? outMask : 1), inputs(std::move(ins)), inputMask(inMask) {
    SetMidiPortHost(this);
}

CMidiPortManager::~CMidiPortManager() {
    // A manager made later may have taken over as host, and destroying this one must not unhook
    // it.
    if (GetMidiPortHost() == this)
        SetMidiPortHost(nullptr);
}

int32_t CMidiPortManager::GetFirstOutputPort() const {
    // The lowest set bit wins: mask 6 gives port 1. The result is -1 only for an empty mask.
    for (int32_t port = 0; port < 32; ++port)
        if (outputMask & (1u << port))
            return port;
    return -1;
}

CMidiOutDevice* CMidiPortManager::GetOutputDevice(int32_t port) {
    return port >= 0 && size_t(port) < outputs.size() ? &outputs[size_t(port)] : nullptr;
}

TMidiChannelRecord* CMidiPortManager::Record(int32_t port, int32_t channel) {
    CMidiOutDevice* d = GetOutputDevice(port);
    // The range test is needed because Channel keeps just the low four bits: channel 16 would
    // otherwise give the record of channel 0.
    return d && channel >= 0 && channel < 16 ? &d->Channel(channel) : nullptr;
}

void CMidiPortManager::SendAllVolumes() const {
    for (const CMidiOutDevice& d : outputs)
        if (d.IsInPortMask(outputMask))
            d.SendVolume();
}

bool CMidiPortManager::IsRegistered(const CMidiInstrument& instrument) const {
    // The cast only makes the pointer fit the map's key type; the instrument is not changed.
    return registered.count(const_cast<CMidiInstrument*>(&instrument)) != 0;
}

int32_t CMidiPortManager::GetUseCount(const CMidiInstrument* instrument) const {
    // This counts the registrations made through this manager, which is not the instrument's own
    // GetUseCount.
    auto it = registered.find(const_cast<CMidiInstrument*>(instrument));
    return it == registered.end() ? 0 : it->second;
}

std::vector<CMidiInstrument*> CMidiPortManager::InstrumentsOn(int32_t port, int32_t channel) const {
    // Returns a copy, so the caller can go through it while the index changes.
    std::vector<CMidiInstrument*> result;
    auto range = channelIndex.equal_range({port, channel});
    for (auto it = range.first; it != range.second; ++it)
        result.push_back(it->second);
    return result;
}

bool CMidiPortManager::AddInstrument(CMidiInstrument* instrument) {
    if (!instrument)
        return false;
    // A repeated add only raises the count, and as many calls of RemoveInstrument are needed to
    // release the instrument.
    auto it = registered.find(instrument);
    if (it != registered.end()) {
        ++it->second;
        return true;
    }
    int32_t port = instrument->GetPort(), channel = instrument->GetChannel();
    // A locked instrument goes to the channel it already names. Any other takes the first free
    // channel of its kind, or shares port 0, channel 0 when none is free; the reset is explicit
    // because a failed search leaves port and channel untouched.
    if (!instrument->IsChannelLocked() && !FindFreeChannel(port, channel, instrument->IsPercussion())) {
        port = 0;
        channel = 0;
    }
    return AssignInstrument(port, channel, instrument);
}

void CMidiPortManager::EraseFromIndex(CMidiInstrument* instrument) {
    // Searches by instrument rather than by key, because the instrument's port and channel may
    // have changed since it was indexed, for instance through AllocateChannels.
    for (auto it = channelIndex.begin(); it != channelIndex.end();) {
        if (it->second == instrument)
            it = channelIndex.erase(it);
        else
            ++it;
    }
}

void CMidiPortManager::FreeIfEmpty(int32_t port, int32_t channel) {
    // Call this after the instrument has left the index, or its own entry keeps the channel
    // occupied. Only the program is reset, which is what FindFreeChannel looks at; volume, pan and
    // transposition stay until the next assignment.
    if (channelIndex.count({port, channel}) != 0)
        return;
    if (TMidiChannelRecord* r = Record(port, channel))
        r->program = 255;
}

void CMidiPortManager::RemoveInstrument(CMidiInstrument* instrument) {
    auto it = registered.find(instrument);
    if (it == registered.end())
        return;
    // Other registrations remain, so the channel stays taken.
    if (--it->second > 0)
        return;
    registered.erase(it);
    EraseFromIndex(instrument);
    FreeIfEmpty(instrument->GetPort(), instrument->GetChannel());
}

bool CMidiPortManager::RegisterModelInstruments(CMidi* model) {
    CMidiInstrumentSet* set = model ? model->GetInstrumentSet() : nullptr;
    if (!set)
        return true;
    // Comes before the loop because the loop assigns instruments to the port and channel they hold
    // at that moment.
    bool ok = set->UpdateChannels();
    for (int32_t i = 0; i < set->GetCount(); ++i) {
        CMidiInstrument* instrument = set->GetAt(i);
        // The assignment stands left of && so that it still runs after an earlier one failed; the
        // other way round, one failure would leave the remaining instruments unregistered.
        if (instrument->GetUseCount() > 0 && !IsRegistered(*instrument))
            ok = AssignInstrument(instrument->GetPort(), instrument->GetChannel(), instrument) && ok;
    }
    return ok;
}

void CMidiPortManager::UnregisterModelInstruments(CMidi* model) {
    CMidiInstrumentSet* set = model ? model->GetInstrumentSet() : nullptr;
    if (!set)
        return;
    // Takes back one registration per instrument, so one that was added twice stays registered.
    for (int32_t i = 0; i < set->GetCount(); ++i)
        RemoveInstrument(set->GetAt(i));
}

bool CMidiPortManager::AssignInstrument(int32_t port, int32_t channel, CMidiInstrument* instrument) {
    TMidiChannelRecord* r = Record(port, channel);
    if (!r)
        return false;
    // No instrument means the channel is marked free; the index is not touched.
    if (!instrument) {
        r->program = 255;
        return true;
    }
    if (IsRegistered(*instrument)) {
        // A second assignment moves it: it must not stay in the index under its old channel.
        EraseFromIndex(instrument);
        // Must precede SetPort and SetChannel, as it needs the old position, and must precede the
        // record's new values: when old and new channel are the same, it sets the program to 255,
        // which is then overwritten.
        FreeIfEmpty(instrument->GetPort(), instrument->GetChannel());
    }
    instrument->SetPort(port);
    instrument->SetChannel(channel);
    // The record is shared by whoever is on the channel, so the newest instrument's values replace
    // those already there.
    r->program = uint8_t(instrument->GetPlaybackProgram());
    r->transposition = int8_t(instrument->GetTransposition());
    r->pan = instrument->GetPan();
    r->volume = instrument->GetVolume();
    instrument->SendSetup();
    // Sets the count to 1 even if the instrument was registered several times before.
    registered[instrument] = 1;
    channelIndex.emplace(ChannelKey{port, channel}, instrument);
    return true;
}

bool CMidiPortManager::FindFreeChannel(int32_t& port, int32_t& channel, bool percussion) const {
    // Goes through the chosen ports in list order and their channels upwards. With the default
    // percussion mask and channels 0 to 8 taken, a melodic search skips 9 and returns 10.
    for (const CMidiOutDevice& d : outputs) {
        if (!d.IsInPortMask(outputMask))
            continue;
        for (int32_t c = 0; c < 16; ++c) {
            if (d.Channel(c).program == 255 && d.IsPercussionChannel(c) == percussion) {
                port = d.GetPortNumber();
                channel = c;
                return true;
            }
        }
    }
    return false;
}

void CMidiPortManager::RefreshChannel(int32_t port, int32_t channel) {
    // Instruments on one channel share its record, so a change made through one of them has to
    // reach the others.
    for (CMidiInstrument* i : InstrumentsOn(port, channel))
        i->TakeChannelState();
}

void CMidiPortManager::NotifyConsole(ConsoleCode code, CMidiInstrument& instrument) {
    CMidi* model = instrument.GetMidi();
    NotifyMidiConsole(model ? model->GetDocument() : nullptr, code, &instrument);
}

template <class Apply>
void CMidiPortManager::SetChannelValue(CMidiInstrument& instrument, ConsoleCode code, Apply apply) {
    // The common path of the four setters. The record is changed first, then the instruments on
    // the channel take the new state, and the console is told last, when they already agree. An
    // unregistered instrument owns no record and is left alone.
    if (!IsRegistered(instrument))
        return;
    TMidiChannelRecord* r = Record(instrument.GetPort(), instrument.GetChannel());
    if (!r)
        return;
    apply(*r);
    RefreshChannel(instrument.GetPort(), instrument.GetChannel());
    NotifyConsole(code, instrument);
}

void CMidiPortManager::SetChannelVolume(int32_t value, CMidiInstrument& instrument) {
    SetChannelValue(instrument, kConsoleVolume, [value](TMidiChannelRecord& r) { r.volume = value; });
}

void CMidiPortManager::SetChannelPan(int32_t value, CMidiInstrument& instrument) {
    SetChannelValue(instrument, kConsolePan, [value](TMidiChannelRecord& r) { r.pan = value; });
}

void CMidiPortManager::SetChannelTransposition(int32_t value, CMidiInstrument& instrument) {
    // The record holds a signed byte, so only values from -128 to 127 are kept as given.
    SetChannelValue(instrument, kConsoleTransposition,
                    [value](TMidiChannelRecord& r) { r.transposition = int8_t(value); });
}

void CMidiPortManager::SetChannelProgram(int32_t value, CMidiInstrument& instrument) {
    // Without registration there is no record to write, so the value is not used here. The model's
    // channels are allocated anew instead, since instruments may share a channel by program.
    if (!IsRegistered(instrument)) {
        CMidi* model = instrument.GetMidi();
        if (!model && instrument.GetSet())
            model = instrument.GetSet()->GetModel();
        AllocateChannels(model);
        NotifyConsole(kConsoleProgram, instrument);
        return;
    }
    // 255 means a free channel in the record, so it can't serve as a program number here.
    SetChannelValue(instrument, kConsoleProgram,
                    [value](TMidiChannelRecord& r) { r.program = uint8_t(value); });
}

bool CMidiPortManager::GetChannelState(int32_t port, int32_t channel, TMidiChannelState& out) const {
    const CMidiOutDevice* d = port >= 0 && size_t(port) < outputs.size() ? &outputs[size_t(port)] : nullptr;
    // On failure the caller's state is left unchanged.
    if (!d || channel < 0 || channel > 15)
        return false;
    const TMidiChannelRecord& r = d->Channel(channel);
    out = TMidiChannelState{r.program, r.volume, r.pan, r.transposition};
    return true;
}

bool CMidiPortManager::MoveInstrument(CMidiInstrument* instrument, int32_t port, int32_t channel) {
    CMidiOutDevice* target = GetOutputDevice(port);
    if (!instrument || !target || channel < 0 || channel > 15)
        return false;
    // The channel decides the kind: moving to a percussion channel makes the instrument a
    // percussion one, and moving away undoes that, registered or not.
    instrument->SetPercussion(target->IsPercussionChannel(channel));
    const bool isRegistered = IsRegistered(*instrument);
    const int32_t oldPort = instrument->GetPort(), oldChannel = instrument->GetChannel();
    if (isRegistered) {
        using namespace timerwords;
        uint32_t from = PortChannelCode(uint32_t(oldPort), uint32_t(oldChannel));
        uint32_t to = PortChannelCode(uint32_t(port), uint32_t(channel));
        if (from != to)
            DllMidiMessage(TypeTwo12(kChannelMove, from, to), 0);
        // Sent while the instrument still carries its old port and channel, before the new ones
        // are set below.
        instrument->SendAllNotesOff();
        EraseFromIndex(instrument);
        channelIndex.emplace(ChannelKey{port, channel}, instrument);
    }
    instrument->SetPort(port);
    instrument->SetChannel(channel);
    if (isRegistered) {
        // Keep the records true to who is on them.
        FreeIfEmpty(oldPort, oldChannel);
        // Only the program is written. Unlike in AssignInstrument, the target channel's volume,
        // pan and transposition stay as they were.
        target->Channel(channel).program = uint8_t(instrument->GetPlaybackProgram());
        instrument->SendSetup();
    }
    return true;
}

// --- channel allocation --------------------------------------------------------------------------------

namespace {

// A cursor over the channels of one kind that skips the locked ones. With channels 0, 1 and 2 of
// port 0 and channel 1 locked, it gives 0, then 2, then fails. Failing puts the position back to
// the start, so callers test valid before calling Next again; otherwise it would hand out channels
// a second time.
struct Allocation {
    using Key = std::pair<int32_t, int32_t>;
    // The channels of one kind on the chosen ports, in port and channel order.
    std::vector<Key> channels;
    // Holds one instrument per channel, the first that was entered, so its size counts locked
    // channels and not locked instruments.
    std::map<Key, CMidiInstrument*> locked;
    size_t pos = 0;
    Key current{0, 0};
    bool valid = false;

    bool First() {
        pos = 0;
        if (channels.empty())
            return Fail();
        if (locked.count(channels[0]))
            return Next();
        current = channels[0];
        return valid = true;
    }
    bool Next() {
        while (++pos < channels.size())
            if (!locked.count(channels[pos])) {
                current = channels[pos];
                return valid = true;
            }
        return Fail();
    }
    bool Fail() {
        pos = 0;
        current = {0, 0};
        return valid = false;
    }
};

void Place(CMidiInstrument* i, const Allocation::Key& at) {
    // Changes the instrument's numbers only; channel records, index and registration stay as they
    // are.
    i->SetPort(at.first);
    i->SetChannel(at.second);
}

} // namespace

bool CMidiPortManager::AllocateChannels(CMidi* model) {
    CMidiInstrumentSet* set = model ? model->GetInstrumentSet() : nullptr;
    // Without a model or instrument set there is nothing to place, which counts as success.
    // Otherwise false means that not everything found room by the rules below, yet placements
    // already made remain.
    if (!set)
        return true;
    const int32_t firstPort = GetFirstOutputPort();
    IScoreDocument* doc = model->GetDocument();
    const bool hasScore = model->GetScoreObject() != nullptr || (doc && doc->GetScore() != nullptr);

    // Channels of each kind on the chosen ports.
    Allocation kinds[2]; // 0 melodic, 1 percussion
    for (const CMidiOutDevice& d : outputs) {
        if (!d.IsInPortMask(outputMask))
            continue;
        for (int32_t c = 0; c < 16; ++c)
            kinds[d.IsPercussionChannel(c) ? 1 : 0].channels.push_back({d.GetPortNumber(), c});
    }
    // Locked channels are included, matching the instrument counts compared with these below,
    // which include locked instruments.
    const size_t channelCount[2] = {kinds[0].channels.size(), kinds[1].channels.size()};

    std::vector<CMidiInstrument*> inUse[2], withNotes[2], unlocked[2];
    for (int32_t n = 0; n < set->GetCount(); ++n) {
        CMidiInstrument* i = set->GetAt(n);
        // Instruments not in use get no channel and keep the numbers they have.
        if (i->GetUseCount() == 0)
            continue;
        int kind = i->IsPercussion() ? 1 : 0;
        inUse[kind].push_back(i);
        if (i->GetNoteCount() > 0)
            withNotes[kind].push_back(i);
        if (!i->IsChannelLocked()) {
            unlocked[kind].push_back(i);
            continue;
        }
        // A locked instrument keeps its channel, on a port that is chosen.
        if (i->GetPort() < 0 || !(outputMask & (1u << std::min(i->GetPort(), 31))) || i->GetPort() >= 32)
            i->SetPort(firstPort < 0 ? 0 : firstPort);
        if (i->GetChannel() > 15) {
            // The search runs downwards so that the lowest channel of the right kind is the one
            // left in fallback. The constants apply when the port has no channel of that kind.
            int32_t fallback = kind ? kPercussionFallbackChannel : kMelodicFallbackChannel;
            if (CMidiOutDevice* d = GetOutputDevice(i->GetPort()))
                for (int32_t c = 15; c >= 0; --c)
                    if (d->IsPercussionChannel(c) == bool(kind))
                        fallback = c;
            i->SetChannel(fallback);
        }
        kinds[kind].locked.emplace(Allocation::Key{i->GetPort(), i->GetChannel()}, i);
    }

    auto withoutNotes = [](CMidiInstrument* i) { return i->GetNoteCount() == 0; };
    // Gives one channel to each unlocked instrument, in the order of the set. With notesOnly,
    // those without notes are passed over. It leaves the cursor on the next free channel, which
    // notesFirst relies on.
    auto ownChannels = [&](int kind, bool notesOnly) {
        Allocation& a = kinds[kind];
        bool ok = a.First();
        for (CMidiInstrument* i : unlocked[kind]) {
            if (notesOnly && withoutNotes(i))
                continue;
            if (!a.valid)
                return false;
            Place(i, a.current);
            a.Next();
        }
        // Having no free channel is no failure when there is nobody to place.
        return ok || unlocked[kind].empty();
    };
    // Instruments with notes get a channel of their own, and those without share the next free
    // one. Example: one port, 15 melodic channels, nothing locked, 18 instruments of which 12 have
    // notes: the 12 take channels 0 to 8 and 10 to 12, and the other 6 share 13.
    auto notesFirst = [&](int kind) {
        if (!ownChannels(kind, true))
            return false;
        Allocation& a = kinds[kind];
        bool any = false;
        for (CMidiInstrument* i : unlocked[kind])
            if (withoutNotes(i)) {
                any = true;
                if (a.valid)
                    Place(i, a.current);
            }
        return !any || a.valid;
    };
    // Puts the unlocked percussion instruments together on one channel: that of the first locked
    // percussion instrument, or else the first percussion channel.
    auto sharedPercussion = [&]() {
        Allocation& a = kinds[1];
        Allocation::Key at;
        if (!a.locked.empty()) {
            // The loop finds an instrument whenever locked has an entry, because entries come only
            // from locked instruments in use.
            CMidiInstrument* first = nullptr;
            for (CMidiInstrument* i : inUse[1])
                if (i->IsChannelLocked()) {
                    first = i;
                    break;
                }
            at = {first->GetPort(), first->GetChannel()};
        } else if (!a.channels.empty()) {
            at = a.channels[0];
        } else {
            return unlocked[1].empty();
        }
        for (CMidiInstrument* i : unlocked[1])
            Place(i, at);
        return true;
    };
    auto sharedMelodic = [&]() {
        Allocation& a = kinds[0];
        // Signed, so that more locked channels than available ones gives a negative number, which
        // no grouping can fit.
        const int64_t free = int64_t(channelCount[0]) - int64_t(a.locked.size());
        using GroupKey = std::pair<int64_t, int64_t>;
        std::vector<std::function<GroupKey(CMidiInstrument*)>> keyings;
        auto staffIndex = [](CMidiInstrument* i) -> int64_t {
            IInstrumentStaff* staff = i->GetStaff();
            // Without a regular staff the negated program stands in: program 40 gives -40, so such
            // instruments with equal programs still fall together.
            int32_t s = staff ? staff->GetRegularStaffIndex() : -1;
            return s >= 0 ? s : -int64_t(i->GetProgram());
        };
        // The groupings are tried in this order until one needs no more channels than are free: by
        // staff and program, by staff, by program and transposition, by program. The first two
        // need a score. Example: programs 5, 5 and 7 with transpositions 0, 12 and 0 make three
        // groups by the third rule but two by the fourth, so with two free channels the fourth is
        // used.
        if (hasScore) {
            keyings.push_back([&](CMidiInstrument* i) { return GroupKey{staffIndex(i), i->GetProgram()}; });
            keyings.push_back([&](CMidiInstrument* i) { return GroupKey{staffIndex(i), 0}; });
        }
        keyings.push_back([](CMidiInstrument* i) {
            return GroupKey{i->GetProgram(), i->GetTransposition()};
        });
        keyings.push_back([](CMidiInstrument* i) { return GroupKey{i->GetProgram(), 0}; });
        bool ok = false;
        std::map<GroupKey, std::vector<CMidiInstrument*>> groups;
        for (auto& keying : keyings) {
            groups.clear();
            for (CMidiInstrument* i : unlocked[0])
                if (!withoutNotes(i))
                    groups[keying(i)].push_back(i);
            if (int64_t(groups.size()) <= free) {
                ok = true;
                break;
            }
        }
        // Even when the groups do not fit, as many as there are channels for are placed.
        a.First();
        bool placedAny = false;
        // Remembered separately because a failing cursor sets current back to port 0, channel 0.
        Allocation::Key last = a.current;
        for (auto& [key, members] : groups) {
            if (placedAny)
                a.Next();
            if (!a.valid) {
                ok = false;
                break;
            }
            for (CMidiInstrument* i : members)
                Place(i, a.current);
            last = a.current;
            placedAny = true;
        }
        // Instruments without notes join the last group placed. If no group was placed, they share
        // the first free channel, and having none makes the result false.
        for (CMidiInstrument* i : unlocked[0])
            if (withoutNotes(i)) {
                if (!placedAny)
                    ok = ok && a.valid;
                Place(i, placedAny ? last : a.current);
            }
        return ok;
    };

    // Melodic.
    const size_t Ium = inUse[0].size(), Inm = withNotes[0].size();
    // The channels needed when instruments without notes share one. With 15 channels and 18
    // instruments in use, 12 with notes need 13, so notesFirst suffices; 15 with notes need 16, so
    // channels have to be shared by groups.
    const size_t Km = Inm < Ium ? Inm + 1 : Inm;
    bool melodic;
    if (channelCount[0] >= Ium)
        melodic = ownChannels(0, false);
    else if (channelCount[0] < Km)
        melodic = sharedMelodic();
    else
        melodic = notesFirst(0);

    // Percussion.
    const size_t Iup = inUse[1].size(), Inp = withNotes[1].size();
    // The same reckoning for percussion. A port with the default mask has a single percussion
    // channel, so two instruments with notes need 2 and end up sharing it.
    const size_t Kp = Inp < Iup ? Inp + 1 : Inp;
    bool percussion;
    if (channelCount[1] >= Iup)
        percussion = ownChannels(1, false);
    else if (channelCount[1] < Kp)
        percussion = sharedPercussion();
    else
        percussion = notesFirst(1);
    return melodic && percussion;
}

// --- settings ------------------------------------------------------------------------------------------

void CMidiPortManager::ApplyDeviceSettings(const std::vector<CMidiOutDevice>& edited) {
    // Only the groups are taken over; volumes and channel records stay. Which channels are
    // percussion changes at once, but instruments already assigned are not moved.
    for (CMidiOutDevice& d : outputs)
        for (const CMidiOutDevice& e : edited)
            if (e.GetPortNumber() == d.GetPortNumber())
                d.Groups() = e.Groups();
}

void CMidiPortManager::SetDeviceDialog(DeviceDialog dialog) {
    DeviceDialogRunner() = std::move(dialog);
}

void CMidiPortManager::SetInstrumentSettingsDialog(InstrumentSettingsDialog dialog) {
    InstrumentSettingsRunner() = std::move(dialog);
}

bool CMidiPortManager::EditInstrumentSettings() {
    if (!InstrumentSettingsRunner())
        return false;
    // The dialog works on a copy: nothing changes here unless it ends with OK.
    std::vector<CMidiOutDevice> copy = outputs;
    if (!InstrumentSettingsRunner()(copy))
        return false;
    ApplyDeviceSettings(copy);
    return true;
}

void CMidiPortManager::ApplyPortChoice(uint32_t newOutputMask, uint32_t newInputMask) {
    // At least one output is kept chosen, whereas an input mask of 0 is allowed and means no
    // input.
    outputMask = newOutputMask ? newOutputMask : 1;
    inputMask = newInputMask;
    if (!IsTimerDllLoaded())
        return;
    // Echo gets its masks when it starts, so the new ones take effect only through a restart, made
    // when the stop call returns nonzero.
    if (DllStopEcho())
        StartEchoIfOn();
}

bool CMidiPortManager::ChoosePorts() {
    if (!DeviceDialogRunner())
        return false;
    // The dialog works on copies, so cancelling leaves the current masks alone even if it had
    // changed them.
    uint32_t newOutputMask = outputMask;
    uint32_t newInputMask = inputMask;
    if (!DeviceDialogRunner()(outputs, inputs, newOutputMask, newInputMask))
        return false;
    ApplyPortChoice(newOutputMask, newInputMask);
    return true;
}

bool CMidiPortManager::StartEchoIfOn() {
    // False means either that the option is off or that the timer library did not start the echo.
    if (!prefs::GetSettingBool(GetProgramOwner(), ProgSetting::kMidiEcho))
        return false;
    return DllStartEcho(inputMask, outputMask) != 0;
}

uint32_t CMidiPortManager::GetChannelColor(int32_t channel) const {
    // The leading :: selects the free function; without it the method would call itself without
    // end.
    return ::GetChannelColor(channel);
}

int32_t CMidiPortManager::GetColoringMode() const {
    return prefs::GetSettingInt(GetProgramOwner(), ProgSetting::kScoreColoringMode);
}

uint32_t CMidiPortManager::GetVoiceColor(int32_t voice) const {
    return prefs::GetPrefDword(GetProgramOwner(), ProgPref::ColorVoice(voice));
}

CMidiPortManager* GetMidiPortManager() {
    // The first call lists the ports, so it may load the MIDI port library and show its failure
    // message.
    if (!theManager)
        theManager = std::make_unique<CMidiPortManager>();
    return theManager.get();
}

void DeleteMidiPortManager() {
    // Pointers returned earlier become invalid here, and a later GetMidiPortManager builds a new
    // manager with nothing registered.
    theManager.reset();
}

uint32_t GetChannelColor(int32_t channel) {
    // Only the low four bits count, so channel 16 has the colour of channel 0.
    return prefs::GetPrefDword(GetProgramOwner(), ProgPref::ChannelColor(channel & 15));
}

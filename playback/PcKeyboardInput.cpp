/*
 * Turns computer keyboard presses into percussion notes on a MIDI output port. One shared object
 * maps key codes, a virtual key plus Shift and Ctrl bits, to notes 0 to 127, loaded from the
 * program settings or from a built-in table when there is no settings owner. Enable must come
 * first, as it picks the port. Key messages then pass through OnKeyMessage to Send, which looks up
 * the note and hands a packed message to the timer DLL.
 */
#include "playback/PcKeyboardInput.h"

#include "midi/MidiNote.h"
#include "playback/MidiPortManager.h"
#include "playback/TimerDll.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <memory>

namespace {
std::unique_ptr<CPcKeyboardInput> gKeyboardInput;
const std::vector<CMidiOutDevice> kNoDevices;
} // namespace

uint16_t GetDefaultNoteKey(int32_t note) {
    // The letters of the General MIDI kit as virtual keys; ',' is the comma key's own code.
    static constexpr struct {
        int32_t note;
        uint16_t key;
    } kKeys[] = {{35, 'Z'},  {36, 'X'}, {38, 'C'}, {40, 'V'}, {41, 'A'}, {42, 'N'}, {44, 'M'}, {45, 'S'},
                 {46, 0xBC}, {48, 'D'}, {49, 'J'}, {51, 'H'}, {54, 'B'}, {63, 'G'}, {64, 'F'}, {81, 'K'}};
    for (const auto& k : kKeys)
        if (k.note == note)
            return k.key;
    return 0;
}

CPcKeyboardInput* GetPcKeyboardInput() {
    if (!gKeyboardInput)
        gKeyboardInput = std::make_unique<CPcKeyboardInput>();
    // The pointer is owned here and dies with DeletePcKeyboardInput; a later call makes a new
    // object that reads the key map again.
    return gKeyboardInput.get();
}

void DeletePcKeyboardInput() {
    gKeyboardInput.reset();
}

CPcKeyboardInput::CPcKeyboardInput() {
    LoadKeyMap();
}

void CPcKeyboardInput::LoadKeyMap() {
    keyMap.clear();
    const IPropertiesOwner* owner = GetProgramOwner();
    for (int32_t n = 0; n < 128; ++n) {
        const uint32_t key =
            owner ? uint32_t(prefs::GetSettingInt(owner, ProgSetting::KeyboardKey(n))) : GetDefaultNoteKey(n);
        // A zero low word means the note has no key. When two notes share a key the higher one
        // wins, since it is stored last.
        if (key & 0xFFFF)
            keyMap[uint16_t(key)] = uint8_t(n);
    }
}

uint16_t CPcKeyboardInput::KeyCode(int32_t virtualKey, bool shift, bool ctrl) {
    return uint16_t((uint32_t(virtualKey) & kVirtualKeyMask) | (shift ? kShiftBit : 0u) |
                    (ctrl ? kCtrlBit : 0u));
}

int32_t CPcKeyboardInput::NoteOf(uint16_t keyCode) const {
    auto it = keyMap.find(keyCode);
    return it == keyMap.end() ? -1 : it->second;
}

void CPcKeyboardInput::Enable(int32_t mode) {
    enabled = true;
    drumKitMode = mode;
    // The port by its number: the manager's device records may be listed again while the kit plays.
    CMidiPortManager* ports = GetMidiPortManager();
    outputPort = ports ? ports->GetFirstOutputPort() : -1;
}

void CPcKeyboardInput::Disable() {
    enabled = false;
}

bool CPcKeyboardInput::OnKeyMessage(unsigned message, int32_t virtualKey, uint32_t keyFlags, bool shift,
                                    bool ctrl) {
    // Space is left to the caller even while the kit plays.
    if (!enabled || drumKitMode == 0 || virtualKey == kSpaceKey)
        return false;
    if (message == kKeyDown) {
        // The message counts as handled even when the key has no note.
        OnKeyDown(virtualKey, keyFlags, shift, ctrl);
        return true;
    }
    if (message == kKeyUp) {
        OnKeyUp(virtualKey, keyFlags, shift, ctrl);
        return true;
    }
    return false;
}

void CPcKeyboardInput::OnKeyDown(int32_t virtualKey, uint32_t keyFlags, bool shift, bool ctrl) {
    // Auto-repeat is dropped so that a held key strikes its note once.
    if (!enabled || (keyFlags & kRepeatFlag))
        return;
    Send(virtualKey, shift, ctrl, true);
}

void CPcKeyboardInput::OnKeyUp(int32_t virtualKey, uint32_t, bool shift, bool ctrl) {
    if (!enabled)
        return;
    Send(virtualKey, shift, ctrl, false);
}

void CPcKeyboardInput::Send(int32_t virtualKey, bool shift, bool ctrl, bool on) {
    const int32_t note = NoteOf(KeyCode(virtualKey, shift, ctrl));
    // Without a chosen output port there is nowhere to play the kit.
    CMidiPortManager* ports = GetMidiPortManager();
    const CMidiOutDevice* device = nullptr;
    // The device is looked up by number on each key, so a port that has gone from the list just
    // yields silence.
    for (const CMidiOutDevice& d : ports ? ports->GetOutputDevices() : kNoDevices)
        if (outputPort >= 0 && d.GetPortNumber() == outputPort)
            device = &d;
    if (note < 0 || !device)
        return;
    CMidiNote made(0, note, kVelocity, 0, 0);
    uint32_t message = made.GetPackedMessage(on ? 1 : -1) & 0xFFFFFF;
    // The low four bits of a MIDI status byte hold the channel, so they are replaced with the
    // percussion one.
    message = (message & ~0x0Fu) | kPercussionChannel;
    DllMidiMessage(kNoteMessageType << 24 | message, int32_t(device->GetPortBit()));
}

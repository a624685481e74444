#pragma once
// The computer keyboard played as a drum kit while a "Record virtual drum kit" recording runs: each mapped
// key sends its percussion note-on when pressed and the note-off when released, through the timer library,
// which hands them back to the recording as input.
#include <cstdint>
#include <unordered_map>

class CPcKeyboardInput {
public:
    // Key code: the virtual-key code in bits 0-13, Shift in bit 14, Ctrl in bit 15.
    static constexpr uint16_t kShiftBit = 0x4000;
    static constexpr uint16_t kCtrlBit = 0x8000;
    static constexpr uint16_t kVirtualKeyMask = 0x3FFF;
    // Key flags: the key was already down (an auto-repeat).
    static constexpr uint32_t kRepeatFlag = 0x4000;
    static constexpr unsigned kKeyDown = 256;
    static constexpr unsigned kKeyUp = 257;
    static constexpr int32_t kSpaceKey = 32;
    static constexpr int32_t kVelocity = 85;
    static constexpr uint32_t kPercussionChannel = 9;
    // The library's message type of a played note.
    static constexpr uint32_t kNoteMessageType = 158;

    CPcKeyboardInput();

    void LoadKeyMap();
    void Enable(int32_t mode);
    void Disable();
    bool IsEnabled() const { return enabled; }
    int32_t GetMode() const { return drumKitMode; }
    // A key message (key down 256, key up 257 with its virtual key) with the modifiers held; true when
    // taken.
    bool OnKeyMessage(unsigned message, int32_t virtualKey, uint32_t keyFlags, bool shift, bool ctrl);
    void OnKeyDown(int32_t virtualKey, uint32_t keyFlags, bool shift, bool ctrl);
    void OnKeyUp(int32_t virtualKey, uint32_t keyFlags, bool shift, bool ctrl);
    // The note a key code plays, or -1.
    int32_t NoteOf(uint16_t keyCode) const;
    static uint16_t KeyCode(int32_t virtualKey, bool shift, bool ctrl);

private:
    void Send(int32_t virtualKey, bool shift, bool ctrl, bool on);

    bool enabled = false;
    int32_t drumKitMode = 0;
    // The first chosen output port, -1 for none.
    int32_t outputPort = -1;
    std::unordered_map<uint16_t, uint8_t> keyMap;
};

// The program's one keyboard input, made on first use.
CPcKeyboardInput* GetPcKeyboardInput();
void DeletePcKeyboardInput();
// The key a note plays by default (0: none), as the settings hold it.
uint16_t GetDefaultNoteKey(int32_t note);

#pragma once
// The application's request word: named bits by which a command tells the next new document what to
// become, and small requests pass between otherwise unrelated windows. User-interface thread only.
#include <cstdint>

namespace app {

enum RequestFlag : uint32_t {
    REQ_RECOGNIZE = 0x1,
    REQ_MIDI_TO_SCORE = 0x2,
    REQ_OPEN_FILTER_SET = 0x4,
    REQ_GOTO_KIND = 0x300, // two bits: the "Go To" dialog's initial choice plus one
    REQ_QUIET_OPEN = 0x400,
    REQ_SCAN_AVAILABLE = 0x1000,
    REQ_RETRIEVED_FILE = 0x10000,
    REQ_NEW_MIDI = 0x20000,
    REQ_MIDI_INPUT = 0x40000,
    REQ_CONVERT_OPENED_MIDI = 0x80000,
};
constexpr int REQ_GOTO_KIND_SHIFT = 8;

uint32_t GetRequestFlags();
void SetRequestFlags(uint32_t word);
bool TestRequest(uint32_t bits);
void AddRequest(uint32_t bits);
void ClearRequest(uint32_t bits);

} // namespace app

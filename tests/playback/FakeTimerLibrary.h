#pragma once
// A stand-in for the timer library with the same 34 exports and a clock that moves only when a test says
// so. It plays nothing: it keeps the records it takes and the words it is sent, and posts the library's
// messages through the program's sink, each kind at most once until re-armed, as the library does.
#include "timerlib/bvtimer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bvtest {

class FakeTimerLibrary {
public:
    // Becomes the library behind the program's thunks; the message target is the program's sink's.
    FakeTimerLibrary();
    ~FakeTimerLibrary();
    FakeTimerLibrary(const FakeTimerLibrary&) = delete;
    FakeTimerLibrary& operator=(const FakeTimerLibrary&) = delete;

    static FakeTimerLibrary* Current();
    bool IsAttached() const { return attached; }

    // Moves the clock on by `ticks` (while it runs): every record due by then is taken, in order.
    void Advance(int32_t ticks);
    int32_t Now() const { return now; }
    // A message arrives from an input port while recording.
    void Input(uint32_t word);

    struct Sent {
        uint32_t word;
        int32_t second;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> messages;        // MidiMessage calls
    std::vector<BvTimerRecord> played; // records taken from the play buffer
    std::vector<std::string> calls;    // every other export called, by name
    bool running = false;
    bool recording = false;
    bool echo = false;
    uint32_t echoInputs = 0, echoOutputs = 0, soundMask = 0;
    int32_t startTick = 0;

    // The exports' work.
    const BvTimerSink* sink = nullptr;
    BvTimerBuffer* play = nullptr;
    BvTimerBuffer* record = nullptr;
    int32_t now = 0;
    int32_t recordStart = 0;
    bool drained = false;

private:
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
    bool attached = false;
};

} // namespace bvtest

/*
 * Stands in for the timer library by giving the program a table of C functions that work on one
 * FakeTimerLibrary object. The program finds them by name through LookUp, and they reach the
 * object through the file's current pointer, so an object must exist whenever an export that uses
 * it is called. Starting hands over the play buffer, Advance moves the clock and takes the due
 * records out of it, and Input puts words into the record buffer. News goes back through the sink
 * given to InitializeDll, held down by pending flags that live in the buffers themselves.
 */
#include "tests/playback/FakeTimerLibrary.h"

#include "playback/TimerDll.h"
#include "timerlib/CircularBuffer.h"

#include <cstring>
#include <map>

namespace bvtest {

namespace {
// The exports are plain C functions with no object parameter, so this pointer is their only way to
// the fake. One fake can be active at a time; a second one takes the place of the first.
FakeTimerLibrary* current = nullptr;

FakeTimerLibrary& F() {
    return *current;
}

// Looks before it takes, so a record that is not yet due stays in the buffer: with one at 240, a
// clock at 239 leaves it and 240 takes it. r is also overwritten when the record is left, so it
// counts only if the result is true.
bool TakeIfDue(BvTimerBuffer* buffer, int32_t now, BvTimerRecord& r) {
    return buffer && buffer->Peek(r) && int32_t(r.time) <= now && buffer->Take(r);
}

extern "C" {
int32_t FakeInitializeDll(const BvTimerSink* sink) {
    F().sink = sink;
    F().calls.push_back("InitializeDll");
    return 1;
}
void FakeBeforeFreeDll() {
    F().calls.push_back("BeforeFreeDll");
}
// Without a play buffer the clock does not run and the result is 0. Clearing drained lets the end
// of the data be announced once more for the new run.
int32_t FakeStartTimer(int32_t, int32_t, int32_t, int32_t, int32_t startTick, const BvTimerSink*,
                       BvTimerBuffer* play, uint32_t, uint32_t) {
    F().calls.push_back("StartTimer");
    F().play = play;
    F().now = F().startTick = startTick;
    F().running = play != nullptr;
    F().drained = false;
    return play ? 1 : 0;
}
// Swaps the data and the place but leaves running as it is, so a clock that stood still goes on
// standing still.
int32_t FakeSetTimerData(int32_t, int32_t, int32_t, int32_t, int32_t startTick, const BvTimerSink*,
                         BvTimerBuffer* play, uint32_t, uint32_t) {
    F().calls.push_back("SetTimerData");
    F().play = play;
    F().now = F().startTick = startTick;
    return play ? 1 : 0;
}
void FakeStopTimer() {
    F().calls.push_back("StopTimer");
    F().running = false;
}
void FakeEnableSound(uint32_t mask) {
    F().calls.push_back("EnableSound");
    F().soundMask = mask;
}
void FakeDisableSound() {
    F().calls.push_back("DisableSound");
    F().soundMask = 0;
}
// Words are kept in messages and not in calls, so a test can compare either list without the
// other's entries in between.
void FakeMidiMessage(uint32_t word, int32_t second) {
    F().messages.push_back({word, second});
}
int32_t FakeGoToTime(int32_t tick, const BvTimerSink*, BvTimerBuffer*, int32_t) {
    F().calls.push_back("GoToTime");
    F().now = tick;
    return 1;
}
// A null play buffer keeps the one already set. The start tick becomes the zero point for the
// times Input writes, while the clock itself is not moved. Without a record buffer nothing is
// recorded, the clock stops and the result is 0.
int32_t FakeStartRecord(int32_t, const BvTimerSink*, BvTimerBuffer* play, BvTimerBuffer* record,
                        int32_t startTick, int32_t, int32_t, uint32_t) {
    F().calls.push_back("StartRecord");
    if (play)
        F().play = play;
    F().record = record;
    F().recordStart = startTick;
    F().recording = record != nullptr;
    F().running = F().recording;
    return F().recording ? 1 : 0;
}
// Forgets the record buffer but does not free it, and leaves the clock running.
void FakeStopRecord() {
    F().calls.push_back("StopRecord");
    F().recording = false;
    F().record = nullptr;
}
int32_t FakeStartEcho(uint32_t in, uint32_t out) {
    F().calls.push_back("StartEcho");
    F().echo = true;
    F().echoInputs = in;
    F().echoOutputs = out;
    return 1;
}
int32_t FakeStopEcho() {
    F().calls.push_back("StopEcho");
    F().echo = false;
    return 1;
}
BvTimerBuffer* FakeAlloc(int32_t n) {
    return n > 0 ? new BvTimerBuffer(uint32_t(n)) : nullptr;
}
void FakeClear(BvTimerBuffer* b) {
    if (b)
        b->Clear();
}
void FakeFree(BvTimerBuffer* b) {
    // Drops the fake's own pointers to the buffer before it is deleted, since Advance and Input
    // would otherwise go on using freed memory. The check on current allows a buffer to be freed
    // when no fake exists.
    if (current && F().play == b)
        F().play = nullptr;
    if (current && F().record == b)
        F().record = nullptr;
    delete b;
}
// A missing buffer is reported as full here and as empty below, so a caller that asks first
// neither puts nor takes.
int32_t FakeIsBufFull(BvTimerBuffer* b) {
    return b ? b->IsFull() : 1;
}
int32_t FakeIsBufEmpty(BvTimerBuffer* b) {
    return b ? b->IsEmpty() : 1;
}
void FakePutEvent(BvTimerBuffer* b, const BvTimerRecord* r) {
    if (b && r)
        b->Put(*r);
}
int32_t FakeGetEvent(BvTimerBuffer* b, BvTimerRecord* r) {
    return b && r && b->Take(*r) ? 1 : 0;
}
int32_t FakeGetLastPutTime(BvTimerBuffer* b) {
    return b ? b->LastPutTime() : 0;
}
int32_t FakeGetLastPutEvent(BvTimerBuffer* b, BvTimerRecord* r) {
    return b && r && b->LastPut(*r);
}
// -1 means that there is no next record; the record stays in the buffer.
int32_t FakeGetNextTime(BvTimerBuffer* b) {
    BvTimerRecord r{};
    return b && b->Peek(r) ? int32_t(r.time) : -1;
}
// Any number is brought down to -1 or 1, so that ChangeDir can turn the direction round by
// negating it.
void FakeSetDir(BvTimerBuffer* b, int32_t d) {
    if (b)
        b->direction = d < 0 ? -1 : 1;
}
int32_t FakeGetDir(BvTimerBuffer* b) {
    return b ? b->direction.load() : 1;
}
void FakeChangeDir(BvTimerBuffer* b) {
    if (b)
        b->direction = -b->direction.load();
}
// Storing 0 arms the message again and 1 marks it as on its way. Advance and Input post only when
// they can turn a 0 into a 1, so the program has to clear the flag to hear the next one.
void FakeSetPeriod(BvTimerBuffer* b, int32_t v) {
    if (b)
        b->pendingPeriod = v;
}
void FakeSetTaken(BvTimerBuffer* b, int32_t v) {
    if (b)
        b->pendingTaken = v;
}
void FakeSetInput(BvTimerBuffer* b, int32_t v) {
    if (b)
        b->pendingInput = v;
}
int32_t FakeIsPeriod(BvTimerBuffer* b) {
    return b ? b->pendingPeriod.load() : 0;
}
int32_t FakeIsTaken(BvTimerBuffer* b) {
    return b ? b->pendingTaken.load() : 0;
}
int32_t FakeIsInput(BvTimerBuffer* b) {
    return b ? b->pendingInput.load() : 0;
}
void FakeStartNote(uint32_t word, uint32_t mask) {
    F().messages.push_back({word, int32_t(mask)});
}
// Clears the third byte, the velocity, which turns a note-on into its silent form: 0x00403C90
// becomes 0x00003C90.
void FakeStopNote(uint32_t word, uint32_t mask) {
    F().messages.push_back({word & 0xFF00FFFFu, int32_t(mask)});
}
} // extern "C"

void* LookUp(const char* name) {
    // The casts drop the function types, so the compiler cannot notice a signature that differs
    // from what the caller expects. Each function has to be kept in step with the library's
    // declaration by hand. A name not in the table gives null.
    static const std::map<std::string, void*> table = {
        {"InitializeDll", (void*)&FakeInitializeDll},
        {"BeforeFreeDll", (void*)&FakeBeforeFreeDll},
        {"StartTimer", (void*)&FakeStartTimer},
        {"SetTimerData", (void*)&FakeSetTimerData},
        {"StopTimer", (void*)&FakeStopTimer},
        {"EnableSound", (void*)&FakeEnableSound},
        {"DisableSound", (void*)&FakeDisableSound},
        {"MidiMessage", (void*)&FakeMidiMessage},
        {"GoToTime", (void*)&FakeGoToTime},
        {"StartRecord", (void*)&FakeStartRecord},
        {"StopRecord", (void*)&FakeStopRecord},
        {"StartEcho", (void*)&FakeStartEcho},
        {"StopEcho", (void*)&FakeStopEcho},
        {"AllocCircularBuffer", (void*)&FakeAlloc},
        {"ClearCircularBuffer", (void*)&FakeClear},
        {"FreeCircularBuffer", (void*)&FakeFree},
        {"IsBufFull", (void*)&FakeIsBufFull},
        {"IsBufEmpty", (void*)&FakeIsBufEmpty},
        {"PutEvent", (void*)&FakePutEvent},
        {"GetEvent", (void*)&FakeGetEvent},
        {"GetLastPutTime", (void*)&FakeGetLastPutTime},
        {"GetLastPutEvent", (void*)&FakeGetLastPutEvent},
        {"GetNextTime", (void*)&FakeGetNextTime},
        {"CBufSetDir", (void*)&FakeSetDir},
        {"CBufGetDir", (void*)&FakeGetDir},
        {"ChangeDir", (void*)&FakeChangeDir},
        {"SetPending_WM_PERIOD", (void*)&FakeSetPeriod},
        {"SetPending_WM_TAKENEVENT", (void*)&FakeSetTaken},
        {"SetPending_WM_INPUTEVENT", (void*)&FakeSetInput},
        {"IsPending_WM_PERIOD", (void*)&FakeIsPeriod},
        {"IsPending_WM_TAKENEVENT", (void*)&FakeIsTaken},
        {"IsPending_WM_INPUTEVENT", (void*)&FakeIsInput},
        {"StartNote", (void*)&FakeStartNote},
        {"StopNote", (void*)&FakeStopNote},
    };
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}
} // namespace

FakeTimerLibrary::FakeTimerLibrary() {
    // Set before anything is unloaded or attached, because an export called during either step
    // already goes through this pointer.
    current = this;
    UnloadTimerDll();
    attached = AttachTimerExports(&LookUp, GetTimerMessageTarget());
}

FakeTimerLibrary::~FakeTimerLibrary() {
    // The library is unloaded while current is still valid, as the exports called on the way out
    // need it.
    UnloadTimerDll();
    current = nullptr;
}

FakeTimerLibrary* FakeTimerLibrary::Current() {
    return current;
}

// Without a sink, as before InitializeDll has been called, the message is dropped.
void FakeTimerLibrary::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (sink && sink->post)
        sink->post(sink->context, message, wParam, lParam);
}

void FakeTimerLibrary::Advance(int32_t ticks) {
    if (!running)
        return;
    now += ticks;
    BvTimerRecord r{};
    bool took = false;
    uint32_t cookie = 0;
    while (TakeIfDue(play, now, r)) {
        // A record with 150 in its top byte is a jump: the clock is set to its lower 24 bits, and
        // the loop judges the following records by the new time. With the clock at 1000 and a jump
        // to 480, a record at 700 has to wait. The jump itself is kept among the played records
        // too.
        if ((r.message >> 24) == 150) {
            now = int32_t(r.message & 0xFFFFFF);
        }
        played.push_back(r);
        // Several records may be taken in one call but at most one message is posted for them, so
        // it carries the last cookie that was not 0.
        if (r.cookie)
            cookie = r.cookie;
        took = true;
    }
    if (play) {
        int32_t expected = 0;
        // Posted whether or not a record was due, as long as the program has cleared the previous
        // one.
        if (play->pendingPeriod.compare_exchange_strong(expected, 1))
            Post(BVTIMER_MSG_PERIOD, 0, now);
        // A failed exchange writes the flag's value into expected, so it must be set back to 0
        // before the next flag is tried.
        expected = 0;
        if (took && play->pendingTaken.compare_exchange_strong(expected, 1))
            Post(BVTIMER_MSG_TAKENEVENT, uintptr_t(now), intptr_t(cookie));
        // Announced once per start: further calls on the empty buffer stay quiet until StartTimer
        // clears drained.
        if (play->IsEmpty() && !drained) {
            drained = true;
            Post(BVTIMER_MSG_ENDOFDATA, 0, 0);
        }
    }
}

void FakeTimerLibrary::Input(uint32_t word) {
    if (!recording || !record)
        return;
    // Times in the record buffer count from where recording began: with a start at 480 and the
    // clock at 600, the record gets 120.
    BvTimerRecord r{uint32_t(now - recordStart), word, 0, 0, 0};
    record->Put(r);
    int32_t expected = 0;
    if (record->pendingInput.compare_exchange_strong(expected, 1))
        Post(BVTIMER_MSG_INPUTEVENT, 0, 0);
    // 0xFC is the MIDI Stop status. It is recorded like other words and then halts the clock,
    // while recording itself stays on until StopRecord.
    if ((word & 0xFF) == 0xFC)
        running = false;
}

} // namespace bvtest

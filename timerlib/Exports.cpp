// The library's C exports: each forwards to the one engine, made by InitializeDll and ended by
// BeforeFreeDll. Buffer exports work without an engine; the others do nothing without one.
#include "timerlib/CircularBuffer.h"
#include "timerlib/Engine.h"
#include "timerlib/bvtimer.h"

#include <memory>
#include <mutex>

namespace {
// Records a buffer may hold; the program always asks for 4096.
constexpr int32_t kMaxRecords = 1 << 20;

// Guards the pointer only. Get releases it before the engine's own method runs, so a long call
// does not hold up the other exports.
std::mutex engineMutex;
std::unique_ptr<bvtimer::Engine> engine;

bvtimer::Engine* Get() {
    std::lock_guard<std::mutex> lock(engineMutex);
    return engine.get();
}
} // namespace

extern "C" {

// The old engine is dropped before the new one is made, because the shared synthesizer serves one
// user at a time and would refuse the second. If Initialize fails, the local engine is destroyed
// and the pointer stays null, so later calls act as if there were no engine.
int32_t InitializeDll(const BvTimerSink* sink) {
    std::lock_guard<std::mutex> lock(engineMutex);
    engine.reset();
    auto e = std::make_unique<bvtimer::Engine>(bvtimer::OptionsFromEnvironment());
    if (!e->Initialize(sink))
        return 0;
    engine = std::move(e);
    return 1;
}

// Harmless to call twice or before InitializeDll: resetting an empty pointer does nothing.
void BeforeFreeDll(void) {
    std::lock_guard<std::mutex> lock(engineMutex);
    engine.reset();
}

// The fourth argument is accepted for the caller's sake and ignored. The final true asks the
// engine to run the clock.
int32_t StartTimer(int32_t mode, int32_t columnMs, int32_t beatMs, int32_t, int32_t startTick,
                   const BvTimerSink* sink, BvTimerBuffer* play, uint32_t flags, uint32_t outputMask) {
    auto* e = Get();
    return e ? e->StartTimer(mode, columnMs, beatMs, startTick, sink, play, flags, outputMask, true) : 0;
}

// Same path as StartTimer, but with run false.
int32_t SetTimerData(int32_t mode, int32_t columnMs, int32_t beatMs, int32_t, int32_t startTick,
                     const BvTimerSink* sink, BvTimerBuffer* play, uint32_t flags, uint32_t outputMask) {
    auto* e = Get();
    return e ? e->StartTimer(mode, columnMs, beatMs, startTick, sink, play, flags, outputMask, false) : 0;
}

void StopTimer(void) {
    if (auto* e = Get())
        e->StopTimer();
}

void EnableSound(uint32_t outputMask) {
    if (auto* e = Get())
        e->EnableSound(outputMask);
}

void DisableSound(void) {
    if (auto* e = Get())
        e->DisableSound();
}

void MidiMessage(uint32_t word, int32_t second) {
    if (auto* e = Get())
        e->MidiMessage(word, second);
}

// Only the tick and the play buffer reach the engine; the sink and the last argument are dropped.
int32_t GoToTime(int32_t tick, const BvTimerSink*, BvTimerBuffer* play, int32_t) {
    auto* e = Get();
    return e ? e->GoToTime(tick, play) : 0;
}

int32_t StartRecord(int32_t mode, const BvTimerSink* sink, BvTimerBuffer* play, BvTimerBuffer* record,
                    int32_t startTick, int32_t, int32_t synchroStart, uint32_t inputMask) {
    auto* e = Get();
    return e ? e->StartRecord(mode, sink, play, record, startTick, synchroStart, inputMask) : 0;
}

void StopRecord(void) {
    if (auto* e = Get())
        e->StopRecord();
}

int32_t StartEcho(uint32_t inputMask, uint32_t outputMask) {
    auto* e = Get();
    return e ? e->StartEcho(inputMask, outputMask) : 0;
}

int32_t StopEcho(void) {
    auto* e = Get();
    return e ? e->StopEcho() : 0;
}

// Accepts 1 to 1048576 records. The check comes before the unsigned cast, which would turn -1 into
// 4294967295. The caller owns the result and gives it back through FreeCircularBuffer.
BvTimerBuffer* AllocCircularBuffer(int32_t records) {
    if (records <= 0 || records > kMaxRecords)
        return nullptr;
    return new (std::nothrow) BvTimerBuffer(uint32_t(records));
}

void ClearCircularBuffer(BvTimerBuffer* buffer) {
    if (buffer)
        buffer->Clear();
}

void FreeCircularBuffer(BvTimerBuffer* buffer) {
    if (!buffer)
        return;
    // The play thread lets go of the buffer before it goes.
    if (auto* e = Get())
        e->ForgetBuffer(buffer);
    // Reached without an engine too, so a buffer may be freed after BeforeFreeDll.
    delete buffer;
}

// A null buffer counts as full here and as empty in IsBufEmpty, so neither a writer nor a reader
// goes on with it.
int32_t IsBufFull(BvTimerBuffer* buffer) {
    return buffer ? int32_t(buffer->IsFull()) : 1;
}

int32_t IsBufEmpty(BvTimerBuffer* buffer) {
    return buffer ? int32_t(buffer->IsEmpty()) : 1;
}

void PutEvent(BvTimerBuffer* buffer, const BvTimerRecord* record) {
    if (buffer && record)
        buffer->Put(*record);
}

// Returns 1 only when a record was taken. With either pointer null, nothing is taken from the
// buffer.
int32_t GetEvent(BvTimerBuffer* buffer, BvTimerRecord* record) {
    return buffer && record && buffer->Take(*record) ? 1 : 0;
}

int32_t GetLastPutTime(BvTimerBuffer* buffer) {
    return buffer ? buffer->LastPutTime() : 0;
}

int32_t GetLastPutEvent(BvTimerBuffer* buffer, BvTimerRecord* record) {
    return buffer && record && buffer->LastPut(*record) ? 1 : 0;
}

// Returns -1 when there is no buffer or no record to look at.
int32_t GetNextTime(BvTimerBuffer* buffer) {
    BvTimerRecord r{};
    return buffer && buffer->Peek(r) ? int32_t(r.time) : -1;
}

// Stores only the sign, with zero counting as forward: -5 becomes -1 and 0 becomes 1. ChangeDir
// relies on this, as it just negates the value.
void CBufSetDir(BvTimerBuffer* buffer, int32_t direction) {
    if (buffer)
        buffer->direction = direction < 0 ? -1 : 1;
}

int32_t CBufGetDir(BvTimerBuffer* buffer) {
    return buffer ? buffer->direction.load() : 1;
}

void ChangeDir(BvTimerBuffer* buffer) {
    if (buffer)
        buffer->direction = -buffer->direction.load();
}

// Any non-zero value is stored as 1, so IsPending_WM_PERIOD reads back 0 or 1 after a call; the
// two setters below do the same.
void SetPending_WM_PERIOD(BvTimerBuffer* buffer, int32_t pending) {
    if (buffer)
        buffer->pendingPeriod = pending ? 1 : 0;
}

void SetPending_WM_TAKENEVENT(BvTimerBuffer* buffer, int32_t pending) {
    if (buffer)
        buffer->pendingTaken = pending ? 1 : 0;
}

void SetPending_WM_INPUTEVENT(BvTimerBuffer* buffer, int32_t pending) {
    if (buffer)
        buffer->pendingInput = pending ? 1 : 0;
}

int32_t IsPending_WM_PERIOD(BvTimerBuffer* buffer) {
    return buffer ? buffer->pendingPeriod.load() : 0;
}

int32_t IsPending_WM_TAKENEVENT(BvTimerBuffer* buffer) {
    return buffer ? buffer->pendingTaken.load() : 0;
}

int32_t IsPending_WM_INPUTEVENT(BvTimerBuffer* buffer) {
    return buffer ? buffer->pendingInput.load() : 0;
}

// The mask travels as MidiMessage's signed second argument; the cast keeps its bits, even when bit
// 31 makes it negative.
void StartNote(uint32_t word, uint32_t outputMask) {
    if (auto* e = Get())
        e->MidiMessage(word, int32_t(outputMask));
}

// Clears the velocity byte and rebuilds the status, keeping key and channel. For a note-on or
// note-off word, 0x00643C95 and 0x00643C85 both become 0x00003C95: key 0x3C on channel nibble 5,
// velocity 0.
void StopNote(uint32_t word, uint32_t outputMask) {
    // The same key as a note-on with velocity 0.
    if (auto* e = Get())
        e->MidiMessage((word & 0xFF00FFF0u) | 0x90u | (word & 0x0Fu), int32_t(outputMask));
}

} // extern "C"

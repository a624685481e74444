#pragma once
// The program's side of the timer library: loading it once at start, one thunk per export, and the pure
// builders of the command words. Everything that talks to the library goes through here. Without the
// library every thunk does nothing and answers 0 (IsBufFull answers 1, so that nothing is put).
#include "platform/Messages.h"
#include "timerlib/TimerWords.h"
#include "timerlib/bvtimer.h"

#include <cstdint>
#include <string>

// A buffer record: time, message word, second message word, cookie (a handle of the program's own entry,
// see CTimerCookies), fifth value.
using TTimerRecord = BvTimerRecord;
using TimerBuffer = BvTimerBuffer*;

// Records of every buffer the program allocates.
inline constexpr int32_t kTimerBufferRecords = 4096;
// The library's file name, looked for only in the program's own library folders.
inline constexpr const char* kTimerLibraryFile = "libbvtimer.so";
// "Failed to load midi library (%s). Playback and recording will not be possible."
inline constexpr int32_t kIdsTimerLibraryMissing = 44178;

// The library's messages.
inline constexpr unsigned WM_TIMER_PERIOD = BVTIMER_MSG_PERIOD;
inline constexpr unsigned WM_TIMER_TAKENEVENT = BVTIMER_MSG_TAKENEVENT;
inline constexpr unsigned WM_TIMER_ENDOFDATA = BVTIMER_MSG_ENDOFDATA;
inline constexpr unsigned WM_TIMER_INPUTEVENT = BVTIMER_MSG_INPUTEVENT;
inline constexpr unsigned WM_TIMER_0x50A = 0x50A;
inline constexpr unsigned WM_TIMER_0x50B = 0x50B;

// The absolute path of the library in the program's library folder ("lib/" beside the executable, or
// "../lib/brevisto/" for an installed program); the first of them when none holds the file.
std::string GetTimerLibraryPath();

// Loads the library once, from the program's library folder, with the window that receives its messages.
// On failure shows the missing-library message and returns false.
bool LoadTimerDll(platform::TargetHandle window);
// The same for a given file, which must be an absolute path: the library is never looked for along a
// search path.
bool LoadTimerDllFrom(const std::string& absolutePath, platform::TargetHandle window);
// Resolves every export by name; true only when InitializeDll answers 1.
bool ResolveTimerDllExports(void* handle, platform::TargetHandle window);
// Takes the exports from a look-up by name instead of a loaded file: how the tests put their fake library
// with its manual clock in the library's place. True when its InitializeDll answers 1.
using TimerExportLookup = void* (*)(const char* name);
bool AttachTimerExports(TimerExportLookup lookup, platform::TargetHandle window);
// Tells the library it is about to go (BeforeFreeDll) and frees it.
void UnloadTimerDll();
bool IsTimerDllLoaded();
// The target of the library's messages may change while it is loaded (the playback window comes later).
void SetTimerMessageTarget(platform::TargetHandle window);
platform::TargetHandle GetTimerMessageTarget();

// Names of the exports, in the order of the table they come from.
inline constexpr int kTimerExportCount = 34;
extern const char* const kTimerExportNames[kTimerExportCount];
// How many of them the loaded library resolved.
int CountResolvedTimerExports();

// Thunks: each calls its export with the same arguments (the message window is the library's sink of
// this module) and returns its result.
int32_t DllStartTimer(int32_t mode, int32_t columnMs, int32_t beatMs, int32_t reserved, int32_t startTick,
                      TimerBuffer play, uint32_t flags, uint32_t outputMask);
int32_t DllSetTimerData(int32_t mode, int32_t columnMs, int32_t beatMs, int32_t reserved, int32_t startTick,
                        TimerBuffer play, uint32_t flags, uint32_t outputMask);
void DllStopTimer();
void DllEnableSound(uint32_t outputMask);
void DllDisableSound();
void DllMidiMessage(uint32_t word, int32_t second);
int32_t DllGoToTime(int32_t tick, TimerBuffer play, int32_t reserved);
int32_t DllStartRecord(int32_t mode, TimerBuffer play, TimerBuffer record, int32_t startTick, int32_t endTick,
                       int32_t synchroStart, uint32_t inputDeviceMask);
void DllStopRecord();
int32_t DllStartEcho(uint32_t inputMask, uint32_t outputMask);
int32_t DllStopEcho();
TimerBuffer DllAllocCircularBuffer(int32_t records);
void DllClearCircularBuffer(TimerBuffer buffer);
void DllFreeCircularBuffer(TimerBuffer buffer);
int32_t DllIsBufFull(TimerBuffer buffer);
void DllPutEvent(TimerBuffer buffer, const TTimerRecord* record);
int32_t DllGetEvent(TimerBuffer buffer, TTimerRecord* record);
int32_t DllGetLastPutTime(TimerBuffer buffer);
void DllCBufSetDir(TimerBuffer buffer, int32_t direction);
void DllSetPendingPeriod(TimerBuffer buffer);
void DllSetPendingTakenEvent(TimerBuffer buffer);
void DllSetPendingInputEvent(TimerBuffer buffer);

// Command words 145 (value a) and 146 (value b), and 151 with a port and channel, through MidiMessage.
void DllSendModePair(uint32_t a, uint32_t b);
void DllSendRecordChannel(uint32_t port, uint32_t channel);

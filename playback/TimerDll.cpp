/*
 * Finds the timer library, binds its exports to typed function pointers, and forwards calls
 * through thunks that check their pointer first. The module handle, the pointer table, the count
 * of resolved names and the message target are shared by all of these functions. Loading fills the
 * table, stores the target and only then calls InitializeDll; unloading calls BeforeFreeDll first
 * and clears everything afterwards. In the other direction the library posts through the sink to
 * whichever window is the target at that moment.
 */
#include "playback/TimerDll.h"

#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <dlfcn.h>

// The order matters from index 24 (StartNote) on: ResolveTimerDllExports takes those names by
// index for the unused slots, while the first 24 are bound by name to typed fields. A typed export
// inserted here without moving that boundary would shift the tail.
const char* const kTimerExportNames[kTimerExportCount] = {
    "InitializeDll",
    "BeforeFreeDll",
    "StartTimer",
    "SetTimerData",
    "StopTimer",
    "EnableSound",
    "DisableSound",
    "MidiMessage",
    "GoToTime",
    "StartRecord",
    "StopRecord",
    "StartEcho",
    "StopEcho",
    "AllocCircularBuffer",
    "ClearCircularBuffer",
    "FreeCircularBuffer",
    "IsBufFull",
    "PutEvent",
    "GetEvent",
    "GetLastPutTime",
    "CBufSetDir",
    "SetPending_WM_PERIOD",
    "SetPending_WM_TAKENEVENT",
    "SetPending_WM_INPUTEVENT",
    "StartNote",
    "StopNote",
    "IsBufEmpty",
    "GetNextTime",
    "GetLastPutEvent",
    "ChangeDir",
    "CBufGetDir",
    "IsPending_WM_PERIOD",
    "IsPending_WM_TAKENEVENT",
    "IsPending_WM_INPUTEVENT",
};

namespace {

// The pointer types come from the declarations in bvtimer.h. decltype only reads the declarations,
// so the program needs no link against the library. A null slot means the export is absent, and
// the thunks test for that.
struct Exports {
    decltype(&::InitializeDll) InitializeDll = nullptr;
    decltype(&::BeforeFreeDll) BeforeFreeDll = nullptr;
    decltype(&::StartTimer) StartTimer = nullptr;
    decltype(&::SetTimerData) SetTimerData = nullptr;
    decltype(&::StopTimer) StopTimer = nullptr;
    decltype(&::EnableSound) EnableSound = nullptr;
    decltype(&::DisableSound) DisableSound = nullptr;
    decltype(&::MidiMessage) MidiMessage = nullptr;
    decltype(&::GoToTime) GoToTime = nullptr;
    decltype(&::StartRecord) StartRecord = nullptr;
    decltype(&::StopRecord) StopRecord = nullptr;
    decltype(&::StartEcho) StartEcho = nullptr;
    decltype(&::StopEcho) StopEcho = nullptr;
    decltype(&::AllocCircularBuffer) AllocCircularBuffer = nullptr;
    decltype(&::ClearCircularBuffer) ClearCircularBuffer = nullptr;
    decltype(&::FreeCircularBuffer) FreeCircularBuffer = nullptr;
    decltype(&::IsBufFull) IsBufFull = nullptr;
    decltype(&::PutEvent) PutEvent = nullptr;
    decltype(&::GetEvent) GetEvent = nullptr;
    decltype(&::GetLastPutTime) GetLastPutTime = nullptr;
    decltype(&::CBufSetDir) CBufSetDir = nullptr;
    decltype(&::SetPending_WM_PERIOD) SetPendingPeriod = nullptr;
    decltype(&::SetPending_WM_TAKENEVENT) SetPendingTakenEvent = nullptr;
    decltype(&::SetPending_WM_INPUTEVENT) SetPendingInputEvent = nullptr;
    // Resolved for completeness, never called.
    void* unused[10] = {};
};

// Null while nothing is loaded. Otherwise it is a dlopen handle or, when `attached` is true, the
// address of attachedModule, which must not reach dlclose.
void* module = nullptr;
bool attached = false;
// Stands for the module of exports attached by look-up.
char attachedModule;
Exports fn;
// Counts the non-null results of one resolving pass, unused slots included, so a complete library
// gives 34.
int resolvedCount = 0;
// Read on the library's threads when they post.
std::atomic<platform::TargetHandle> messageTarget{0};

// Runs on the thread the library posts from, so it touches no shared state but the atomic target.
// The target is loaded once into a local: the value tested is then the value used, even if the
// window changes in between.
void PostFromLibrary(void*, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The hidden playback window takes the library's messages; without one they are dropped.
    platform::TargetHandle target = messageTarget.load();
    if (target)
        platform::PostMessage(target, message, wParam, lParam);
}

// Its address goes to the library with InitializeDll, StartTimer, SetTimerData, GoToTime and
// StartRecord, so it has static storage and outlives any loaded module.
const BvTimerSink sink = {&PostFromLibrary, nullptr};

// When set, it takes the place of dlsym and the handle is ignored. It must be null again before a
// real file is loaded, so a failed attach and UnloadTimerDll both clear it.
TimerExportLookup lookupFunction = nullptr;
void* LookUp(void* handle, const char* name) {
    return lookupFunction ? lookupFunction(name) : dlsym(handle, name);
}

// Stores the address under the slot's own type. A missing name leaves the slot null and the count
// unchanged; it is not an error here.
template <class T> void Resolve(void* handle, const char* name, T& slot) {
    slot = reinterpret_cast<T>(LookUp(handle, name));
    if (slot)
        ++resolvedCount;
}

} // namespace

// Returns an empty string when the application folder is unknown, which LoadTimerDllFrom then
// treats as a missing library.
std::string GetTimerLibraryPath() {
    QString appDir = QCoreApplication::applicationDirPath();
    if (appDir.isEmpty())
        return {};
    const QString candidates[] = {appDir + "/lib/" + kTimerLibraryFile,
                                  appDir + "/../lib/brevisto/" + kTimerLibraryFile};
    for (const QString& c : candidates)
        if (QFileInfo::exists(c))
            return QFileInfo(c).absoluteFilePath().toStdString();
    // Neither file exists: the first candidate still gives the message a full path to show.
    return QDir::cleanPath(candidates[0]).toStdString();
}

bool LoadTimerDll(platform::TargetHandle window) {
    return LoadTimerDllFrom(GetTimerLibraryPath(), window);
}

// A second call while a module is present returns true at once and ignores both arguments;
// SetTimerMessageTarget is the way to change the window then.
bool LoadTimerDllFrom(const std::string& path, platform::TargetHandle window) {
    if (module)
        return true;
    void* handle = nullptr;
    // Only a full path is ever handed to the loader, so that no folder along a search path can stand in
    // for the library.
    if (!path.empty() && path.front() == '/')
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Reached for an empty or relative path as well as for a failed dlopen. An empty path shows
    // the bare file name instead.
    if (!handle) {
        std::string name = path.empty() ? std::string(kTimerLibraryFile) : path;
        platform::ShowMessage(platform::FormatString(kIdsTimerLibraryMissing, {name}), platform::MB_OK);
        return false;
    }
    if (!ResolveTimerDllExports(handle, window)) {
        // The pointers lead into the module just closed, so the table is emptied too; the thunks
        // then fall back to their default answers.
        dlclose(handle);
        fn = Exports{};
        resolvedCount = 0;
        messageTarget = 0;
        return false;
    }
    module = handle;
    return true;
}

// Starts from an empty table, so nothing from an earlier module survives. Absent exports other
// than InitializeDll do not make it fail; CountResolvedTimerExports shows them.
bool ResolveTimerDllExports(void* handle, platform::TargetHandle window) {
    fn = Exports{};
    resolvedCount = 0;
    Resolve(handle, "InitializeDll", fn.InitializeDll);
    Resolve(handle, "BeforeFreeDll", fn.BeforeFreeDll);
    Resolve(handle, "StartTimer", fn.StartTimer);
    Resolve(handle, "SetTimerData", fn.SetTimerData);
    Resolve(handle, "StopTimer", fn.StopTimer);
    Resolve(handle, "EnableSound", fn.EnableSound);
    Resolve(handle, "DisableSound", fn.DisableSound);
    Resolve(handle, "MidiMessage", fn.MidiMessage);
    Resolve(handle, "GoToTime", fn.GoToTime);
    Resolve(handle, "StartRecord", fn.StartRecord);
    Resolve(handle, "StopRecord", fn.StopRecord);
    Resolve(handle, "StartEcho", fn.StartEcho);
    Resolve(handle, "StopEcho", fn.StopEcho);
    Resolve(handle, "AllocCircularBuffer", fn.AllocCircularBuffer);
    Resolve(handle, "ClearCircularBuffer", fn.ClearCircularBuffer);
    Resolve(handle, "FreeCircularBuffer", fn.FreeCircularBuffer);
    Resolve(handle, "IsBufFull", fn.IsBufFull);
    Resolve(handle, "PutEvent", fn.PutEvent);
    Resolve(handle, "GetEvent", fn.GetEvent);
    Resolve(handle, "GetLastPutTime", fn.GetLastPutTime);
    Resolve(handle, "CBufSetDir", fn.CBufSetDir);
    Resolve(handle, "SetPending_WM_PERIOD", fn.SetPendingPeriod);
    Resolve(handle, "SetPending_WM_TAKENEVENT", fn.SetPendingTakenEvent);
    Resolve(handle, "SetPending_WM_INPUTEVENT", fn.SetPendingInputEvent);
    // Indexes 24 to 33 go to unused[0] to unused[9], which fills the array exactly.
    for (int i = 24; i < kTimerExportCount; ++i)
        Resolve(handle, kTimerExportNames[i], fn.unused[i - 24]);
    // Set before InitializeDll, so that a message posted during initialization already has its
    // window.
    messageTarget = window;
    return fn.InitializeDll && fn.InitializeDll(&sink) == 1;
}

// Refuses while a module is present, since resolving would overwrite the live table. The look-up
// must be installed before resolving, because the null handle passed on is of no use to dlsym.
bool AttachTimerExports(TimerExportLookup lookup, platform::TargetHandle window) {
    if (module || !lookup)
        return false;
    lookupFunction = lookup;
    bool ok = ResolveTimerDllExports(nullptr, window);
    if (!ok) {
        lookupFunction = nullptr;
        fn = Exports{};
        resolvedCount = 0;
        messageTarget = 0;
        return false;
    }
    module = &attachedModule;
    attached = true;
    return true;
}

// BeforeFreeDll runs while the code is still mapped and the target still set, so messages posted
// from it can be delivered. Only a module that came from dlopen is closed. Does nothing when none
// is loaded, so it may be called twice.
void UnloadTimerDll() {
    if (!module)
        return;
    if (fn.BeforeFreeDll)
        fn.BeforeFreeDll();
    if (!attached)
        dlclose(module);
    module = nullptr;
    attached = false;
    lookupFunction = nullptr;
    fn = Exports{};
    resolvedCount = 0;
    messageTarget = 0;
}

bool IsTimerDllLoaded() {
    return module != nullptr;
}

void SetTimerMessageTarget(platform::TargetHandle window) {
    messageTarget = window;
}

platform::TargetHandle GetTimerMessageTarget() {
    return messageTarget.load();
}

int CountResolvedTimerExports() {
    return resolvedCount;
}

// The sink goes in between startTick and play, a place the caller's argument list does not show.
int32_t DllStartTimer(int32_t mode, int32_t columnMs, int32_t beatMs, int32_t reserved, int32_t startTick,
                      TimerBuffer play, uint32_t flags, uint32_t outputMask) {
    return fn.StartTimer
               ? fn.StartTimer(mode, columnMs, beatMs, reserved, startTick, &sink, play, flags, outputMask)
               : 0;
}

int32_t DllSetTimerData(int32_t mode, int32_t columnMs, int32_t beatMs, int32_t reserved, int32_t startTick,
                        TimerBuffer play, uint32_t flags, uint32_t outputMask) {
    return fn.SetTimerData
               ? fn.SetTimerData(mode, columnMs, beatMs, reserved, startTick, &sink, play, flags, outputMask)
               : 0;
}

void DllStopTimer() {
    if (fn.StopTimer)
        fn.StopTimer();
}

void DllEnableSound(uint32_t outputMask) {
    if (fn.EnableSound)
        fn.EnableSound(outputMask);
}

void DllDisableSound() {
    if (fn.DisableSound)
        fn.DisableSound();
}

void DllMidiMessage(uint32_t word, int32_t second) {
    if (fn.MidiMessage)
        fn.MidiMessage(word, second);
}

int32_t DllGoToTime(int32_t tick, TimerBuffer play, int32_t reserved) {
    return fn.GoToTime ? fn.GoToTime(tick, &sink, play, reserved) : 0;
}

int32_t DllStartRecord(int32_t mode, TimerBuffer play, TimerBuffer record, int32_t startTick, int32_t endTick,
                       int32_t synchroStart, uint32_t inputDeviceMask) {
    return fn.StartRecord
               ? fn.StartRecord(mode, &sink, play, record, startTick, endTick, synchroStart, inputDeviceMask)
               : 0;
}

void DllStopRecord() {
    if (fn.StopRecord)
        fn.StopRecord();
}

int32_t DllStartEcho(uint32_t inputMask, uint32_t outputMask) {
    return fn.StartEcho ? fn.StartEcho(inputMask, outputMask) : 0;
}

int32_t DllStopEcho() {
    return fn.StopEcho ? fn.StopEcho() : 0;
}

// Null without the library, so callers must be ready for a missing buffer.
TimerBuffer DllAllocCircularBuffer(int32_t records) {
    return fn.AllocCircularBuffer ? fn.AllocCircularBuffer(records) : nullptr;
}

void DllClearCircularBuffer(TimerBuffer buffer) {
    if (fn.ClearCircularBuffer)
        fn.ClearCircularBuffer(buffer);
}

void DllFreeCircularBuffer(TimerBuffer buffer) {
    if (fn.FreeCircularBuffer)
        fn.FreeCircularBuffer(buffer);
}

int32_t DllIsBufFull(TimerBuffer buffer) {
    return fn.IsBufFull ? fn.IsBufFull(buffer) : 1;
}

void DllPutEvent(TimerBuffer buffer, const TTimerRecord* record) {
    if (fn.PutEvent)
        fn.PutEvent(buffer, record);
}

// Without the export the answer is 0 and the record is left untouched.
int32_t DllGetEvent(TimerBuffer buffer, TTimerRecord* record) {
    return fn.GetEvent ? fn.GetEvent(buffer, record) : 0;
}

int32_t DllGetLastPutTime(TimerBuffer buffer) {
    return fn.GetLastPutTime ? fn.GetLastPutTime(buffer) : 0;
}

void DllCBufSetDir(TimerBuffer buffer, int32_t direction) {
    if (fn.CBufSetDir)
        fn.CBufSetDir(buffer, direction);
}

// This and the next two thunks pass a fixed 0 as the second argument; callers cannot choose
// another value.
void DllSetPendingPeriod(TimerBuffer buffer) {
    if (fn.SetPendingPeriod)
        fn.SetPendingPeriod(buffer, 0);
}

void DllSetPendingTakenEvent(TimerBuffer buffer) {
    if (fn.SetPendingTakenEvent)
        fn.SetPendingTakenEvent(buffer, 0);
}

void DllSetPendingInputEvent(TimerBuffer buffer) {
    if (fn.SetPendingInputEvent)
        fn.SetPendingInputEvent(buffer, 0);
}

// Two separate messages, the word for a before the word for b, each with 0 as its second word.
void DllSendModePair(uint32_t a, uint32_t b) {
    using namespace timerwords;
    DllMidiMessage(Type16(kModeA, a), 0);
    DllMidiMessage(Type16(kModeB, b), 0);
}

// The port and channel code is moved up 12 bits before it is packed, so a code of 3 is sent as the
// value 12288.
void DllSendRecordChannel(uint32_t port, uint32_t channel) {
    using namespace timerwords;
    DllMidiMessage(TypeValue(kRecordChannel, PortChannelCode(port, channel) << 12), 0);
}

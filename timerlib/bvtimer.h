/* The timer library's C interface: the exports the program resolves by name after loading the library.
 * Every 32-bit argument and result is as the program passes it; buffer and sink handles are pointers.
 * The library plays the records of a play buffer on its own real-time thread, records and echoes MIDI
 * input, and reports back through the sink given to InitializeDll. */
#ifndef BVTIMER_H
#define BVTIMER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BVTIMER_EXPORT __attribute__((visibility("default")))

/* Messages the library posts through the sink. */
#define BVTIMER_MSG_PERIOD 0x506     /* play-time tick; lParam: tick relative to the run's start */
#define BVTIMER_MSG_TAKENEVENT 0x507 /* records taken; wParam: current tick, lParam: last cookie */
#define BVTIMER_MSG_ENDOFDATA 0x508  /* the play buffer ran dry */
#define BVTIMER_MSG_INPUTEVENT 0x509 /* input records wait in the record buffer */

/* Records per buffer the program asks for. */
#define BVTIMER_BUFFER_RECORDS 4096

/* One buffer record: five 32-bit fields. The cookie is the program's own 32-bit handle of the record. */
typedef struct BvTimerRecord {
    uint32_t time;
    uint32_t message;
    uint32_t message2;
    uint32_t cookie;
    uint32_t extra;
} BvTimerRecord;

/* Where the library's messages go: called on the library's threads, so it must only queue. */
typedef void (*BvTimerPostFn)(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam);
typedef struct BvTimerSink {
    BvTimerPostFn post;
    void* context;
} BvTimerSink;

typedef struct BvTimerBuffer BvTimerBuffer;

BVTIMER_EXPORT int32_t InitializeDll(const BvTimerSink* sink);
BVTIMER_EXPORT void BeforeFreeDll(void);

BVTIMER_EXPORT int32_t StartTimer(int32_t mode, int32_t columnMs, int32_t beatMs, int32_t reserved,
                                  int32_t startTick, const BvTimerSink* sink, BvTimerBuffer* play,
                                  uint32_t flags, uint32_t outputMask);
BVTIMER_EXPORT int32_t SetTimerData(int32_t mode, int32_t columnMs, int32_t beatMs, int32_t reserved,
                                    int32_t startTick, const BvTimerSink* sink, BvTimerBuffer* play,
                                    uint32_t flags, uint32_t outputMask);
BVTIMER_EXPORT void StopTimer(void);
BVTIMER_EXPORT void EnableSound(uint32_t outputMask);
BVTIMER_EXPORT void DisableSound(void);
BVTIMER_EXPORT void MidiMessage(uint32_t word, int32_t second);
BVTIMER_EXPORT int32_t GoToTime(int32_t tick, const BvTimerSink* sink, BvTimerBuffer* play, int32_t reserved);
BVTIMER_EXPORT int32_t StartRecord(int32_t mode, const BvTimerSink* sink, BvTimerBuffer* play,
                                   BvTimerBuffer* record, int32_t startTick, int32_t endTick,
                                   int32_t synchroStart, uint32_t inputMask);
BVTIMER_EXPORT void StopRecord(void);
BVTIMER_EXPORT int32_t StartEcho(uint32_t inputMask, uint32_t outputMask);
BVTIMER_EXPORT int32_t StopEcho(void);

BVTIMER_EXPORT BvTimerBuffer* AllocCircularBuffer(int32_t records);
BVTIMER_EXPORT void ClearCircularBuffer(BvTimerBuffer* buffer);
BVTIMER_EXPORT void FreeCircularBuffer(BvTimerBuffer* buffer);
BVTIMER_EXPORT int32_t IsBufFull(BvTimerBuffer* buffer);
BVTIMER_EXPORT int32_t IsBufEmpty(BvTimerBuffer* buffer);
BVTIMER_EXPORT void PutEvent(BvTimerBuffer* buffer, const BvTimerRecord* record);
BVTIMER_EXPORT int32_t GetEvent(BvTimerBuffer* buffer, BvTimerRecord* record);
BVTIMER_EXPORT int32_t GetLastPutTime(BvTimerBuffer* buffer);
BVTIMER_EXPORT int32_t GetLastPutEvent(BvTimerBuffer* buffer, BvTimerRecord* record);
BVTIMER_EXPORT int32_t GetNextTime(BvTimerBuffer* buffer);
BVTIMER_EXPORT void CBufSetDir(BvTimerBuffer* buffer, int32_t direction);
BVTIMER_EXPORT int32_t CBufGetDir(BvTimerBuffer* buffer);
BVTIMER_EXPORT void ChangeDir(BvTimerBuffer* buffer);

BVTIMER_EXPORT void SetPending_WM_PERIOD(BvTimerBuffer* buffer, int32_t pending);
BVTIMER_EXPORT void SetPending_WM_TAKENEVENT(BvTimerBuffer* buffer, int32_t pending);
BVTIMER_EXPORT void SetPending_WM_INPUTEVENT(BvTimerBuffer* buffer, int32_t pending);
BVTIMER_EXPORT int32_t IsPending_WM_PERIOD(BvTimerBuffer* buffer);
BVTIMER_EXPORT int32_t IsPending_WM_TAKENEVENT(BvTimerBuffer* buffer);
BVTIMER_EXPORT int32_t IsPending_WM_INPUTEVENT(BvTimerBuffer* buffer);

BVTIMER_EXPORT void StartNote(uint32_t word, uint32_t outputMask);
BVTIMER_EXPORT void StopNote(uint32_t word, uint32_t outputMask);

#ifdef __cplusplus
}
#endif

#endif

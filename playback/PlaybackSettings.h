#pragma once
// The recording and metronome settings of the program (kept, not shown on the "Properties" pages). Read
// before the application defines them (tools, tests), each gives its default.
#include <cstdint>

namespace playsettings {

// "Echo recorded events to output devices"
bool GetEcho();
void SetEcho(bool value);
// "Recording timed by external timer messages": the library's flag bit 0.
bool GetExternalTimer();
void SetExternalTimer(bool value);
// "Play metronome ticks during recording"
bool GetMetronome();
void SetMetronome(bool value);
// The library's flag bits 1 and 2 while recording with the metronome.
bool GetMetronomeFlag1();
void SetMetronomeFlag1(bool value);
bool GetMetronomeFlag2();
void SetMetronomeFlag2(bool value);
int32_t GetMetronomeNote1();
void SetMetronomeNote1(int32_t value);
int32_t GetMetronomeNote2();
void SetMetronomeNote2(int32_t value);
int32_t GetMetronomeVelocity1();
void SetMetronomeVelocity1(int32_t value);
int32_t GetMetronomeVelocity2();
void SetMetronomeVelocity2(int32_t value);
int32_t GetMetronomePort();
void SetMetronomePort(int32_t value);
// 0-based.
int32_t GetMetronomeChannel();
void SetMetronomeChannel(int32_t value);
// "Start recording when 1-st external message comes"
bool GetSynchroStart();
void SetSynchroStart(bool value);
// The stored count-in measures.
int32_t GetCountInMeasures();
void SetCountInMeasures(int32_t value);
// Count-in measures of a recording mode: none in step time (2) or with Synchro start.
int32_t GetCountInMeasures(int32_t mode);

// The library's metronome flags: 1 external timer; with the metronome on, 2 and 4 for its two flags.
uint32_t GetMetronomeFlags();

} // namespace playsettings

/*
 * Reads and writes the MIDI playback and recording options through the program's property owner.
 * The getters and setters share four helpers; without an owner, a read gives the fallback written
 * in its getter and a write does nothing. Two functions derive values from several options: the
 * count-in for a recording mode and the metronome flag word.
 */
#include "playback/PlaybackSettings.h"

#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

namespace playsettings {

namespace {

using namespace ProgSetting;

// The fallback serves only when there is no owner. With one, the answer of GetSettingBool is
// returned as it is, so changing a fallback does not change what an existing owner reports.
bool ReadBool(uint32_t id, bool fallback) {
    const IPropertiesOwner* owner = GetProgramOwner();
    return owner ? prefs::GetSettingBool(owner, id) : fallback;
}

int32_t ReadInt(uint32_t id, int32_t fallback) {
    const IPropertiesOwner* owner = GetProgramOwner();
    return owner ? prefs::GetSettingInt(owner, id) : fallback;
}

// Without an owner the value is not kept, and the next read gives the fallback again.
void WriteBool(uint32_t id, bool value) {
    if (IPropertiesOwner* owner = GetProgramOwner())
        owner->SetSettingBool(id, value);
}

void WriteInt(uint32_t id, int32_t value) {
    if (IPropertiesOwner* owner = GetProgramOwner())
        owner->SetSettingInt(id, value);
}

} // namespace

bool GetEcho() {
    return ReadBool(kMidiEcho, true);
}
void SetEcho(bool value) {
    WriteBool(kMidiEcho, value);
}
bool GetExternalTimer() {
    return ReadBool(kExternalTimer, false);
}
void SetExternalTimer(bool value) {
    WriteBool(kExternalTimer, value);
}
bool GetMetronome() {
    return ReadBool(kMetronomeWhileRecording, true);
}
void SetMetronome(bool value) {
    WriteBool(kMetronomeWhileRecording, value);
}
bool GetMetronomeFlag1() {
    return ReadBool(kMetronomeFlag1, true);
}
void SetMetronomeFlag1(bool value) {
    WriteBool(kMetronomeFlag1, value);
}
bool GetMetronomeFlag2() {
    return ReadBool(kMetronomeFlag2, true);
}
void SetMetronomeFlag2(bool value) {
    WriteBool(kMetronomeFlag2, value);
}
int32_t GetMetronomeNote1() {
    return ReadInt(kMetronomeNote, 42);
}
void SetMetronomeNote1(int32_t value) {
    WriteInt(kMetronomeNote, value);
}
int32_t GetMetronomeNote2() {
    return ReadInt(kMetronomeNote2, 42);
}
void SetMetronomeNote2(int32_t value) {
    WriteInt(kMetronomeNote2, value);
}
int32_t GetMetronomeVelocity1() {
    return ReadInt(kMetronomeVelocity, 120);
}
void SetMetronomeVelocity1(int32_t value) {
    WriteInt(kMetronomeVelocity, value);
}
int32_t GetMetronomeVelocity2() {
    return ReadInt(kMetronomeVelocity2, 90);
}
void SetMetronomeVelocity2(int32_t value) {
    WriteInt(kMetronomeVelocity2, value);
}
int32_t GetMetronomePort() {
    return ReadInt(kMetronomePort, 0);
}
void SetMetronomePort(int32_t value) {
    WriteInt(kMetronomePort, value);
}
int32_t GetMetronomeChannel() {
    return ReadInt(kMetronomeChannel, 9);
}
void SetMetronomeChannel(int32_t value) {
    WriteInt(kMetronomeChannel, value);
}
bool GetSynchroStart() {
    return ReadBool(kSynchronizedRecordStart, false);
}
void SetSynchroStart(bool value) {
    WriteBool(kSynchronizedRecordStart, value);
}
int32_t GetCountInMeasures() {
    return ReadInt(kCountInMeasures, 2);
}
void SetCountInMeasures(int32_t value) {
    WriteInt(kCountInMeasures, value);
}

// PrepareRecord multiplies the result by the length of the first system, so 0 means that recording
// starts at play time 0.
int32_t GetCountInMeasures(int32_t mode) {
    // Step time has no clock to count in, and a synchronised start waits for the player's first message.
    if (mode == 2 || GetSynchroStart())
        return 0;
    return GetCountInMeasures();
}

// Bit 0 is the external timer; bits 1 and 2 are the two metronome flags, which count only while
// the metronome is on. Timer off and metronome on with both flags gives 2 | 4 = 6; switching the
// metronome off leaves 0.
uint32_t GetMetronomeFlags() {
    uint32_t flags = GetExternalTimer() ? 1u : 0u;
    if (GetMetronome())
        flags |= (GetMetronomeFlag1() ? 2u : 0u) | (GetMetronomeFlag2() ? 4u : 0u);
    return flags;
}

} // namespace playsettings

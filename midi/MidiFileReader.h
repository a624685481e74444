#pragma once
// Reads a Standard MIDI File (formats 0, 1 and 2, plain or in a RIFF "RMID" wrapper) into a MIDI model.
// Reading builds parts, tracks, columns, instruments and events directly, without undo. The model should
// have an instrument set (its document's or its own); without one events keep no channel.
//
// Every read is bounded by the file and by the chunk it belongs to. On failure the error text and the
// cursor describe what went wrong and where; from the header on the model is left without parts.
#include "midi/MidiByteStream.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CMidi;
class CMidiControlEvent;
class CMidiInstrument;
class CMidiMeasure;
class CMidiNote;
class CMidiSystem;
class CMidiTrack;
class CMidiTrackEvent;

class CMidiFileReader : public CMidiByteStream {
public:
    // A hostile file could ask for columns without end; a real one stays far below.
    static constexpr int32_t kMaxColumns = 200000;
    // Columns times tracks: the measures a part may hold, so that a short file cannot fill the memory.
    static constexpr int64_t kMaxMeasures = 500000;
    // What a file may make grows with its bytes, not with the times written in it: a few bytes may ask for
    // a note or a silence lasting millions of ticks. Columns, and the tied pieces notes are split into,
    // are allowed this many per byte of the file above a floor that small files never reach.
    static constexpr int64_t kColumnsPerByte = 64;
    static constexpr int64_t kMinColumnBudget = 1024;
    static constexpr int64_t kPiecesPerByte = 256;
    static constexpr int64_t kMinPieceBudget = 4096;

    explicit CMidiFileReader(std::string fileName);
    // Reads bytes already in memory instead of a file.
    CMidiFileReader(int32_t count, const uint8_t* bytes);

    bool Read(CMidi& model);
    // The error text (or "Error while opening MIDI file") followed by " at position %X".
    std::string GetErrorMessage() const;

private:
    struct TrackState {
        CMidiTrack* track = nullptr;
        int32_t position = 0;
        int32_t end = 0;
        uint8_t runningStatus = 0;
        uint8_t lastChannel = 0;
        bool ended = false;
        int64_t tick = 0;
        uint32_t length = 0;
        CMidiSystem* lastSystem = nullptr;
        // Notes waiting for their note-off, by channel x 128 + pitch, newest last. Kept per track so that
        // two tracks on one channel and pitch do not close each other's notes.
        std::map<int32_t, std::vector<CMidiNote*>> pending;
    };
    struct ChannelState {
        CMidiInstrument* instrument = nullptr;
        // The last MSB controller event per controller 0..31, for merging its LSB.
        std::array<CMidiControlEvent*, 32> controllers{};
    };

    bool LoadFromFileOrMemory();
    bool FindRiffData();
    bool ReadHeader();
    bool CreateTracks(uint32_t format, uint32_t count);
    bool ReadTrackHeaders();
    bool ReadTracks();
    bool ReadEvent(TrackState& state);
    bool ReadChannelEvent(int32_t tick, uint8_t status, TrackState& state);
    bool ReadSysExEvent(int32_t tick, uint8_t status, TrackState& state);
    bool ReadMetaEvent(int32_t tick, uint8_t type, TrackState& state);
    bool ReadLength(uint32_t& length);
    CMidiInstrument* GetChannelInstrument(int32_t channel);
    CMidiMeasure* FindMeasure(int32_t tick, TrackState& state);
    // Null when the measure for the tick cannot be had (the error is set).
    CMidiTrackEvent* AddEventAt(int32_t tick, TrackState& state, std::unique_ptr<CMidiTrackEvent> event);
    bool ReadNoteOff(int32_t tick, int32_t channel, int32_t velocity, int32_t pitch, TrackState& state);
    bool CloseNote(CMidiNote* note, int32_t tick, TrackState& state);
    static bool EndsInOwnMeasure(const CMidiNote& note, int32_t ticks);
    bool ClosePendingNotes(int32_t tick, TrackState& state);
    bool Fail(unsigned stringId);

    CMidi* model = nullptr;
    bool inMemory = false;
    int64_t columnBudget = kMaxColumns;
    int64_t pieceBudget = 0;
    std::vector<TrackState> states;
    std::array<ChannelState, 16> channels;
};

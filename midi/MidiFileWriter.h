#pragma once
// Writes a MIDI model as a Standard MIDI File of format 0 (one merged track) or 1 (a track chunk per
// track), chosen by the model's file-format flag. The file is built in memory with back-patched chunk
// lengths and saved in one step, so a failed write never replaces a good file.
#include "midi/MidiByteStream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMidi;
class CMidiNote;
class CMidiPart;
class CMidiTrack;
class CMidiTrackEvent;
class IMidiIterator;

class CMidiFileWriter : public CMidiByteStream {
public:
    explicit CMidiFileWriter(CMidi& model);

    // Time kind 0 writes the events as played, 1 as notated (without what note groups made).
    bool Write(const std::string& fileName, int32_t kind);
    // Builds the file in the buffer without saving it.
    bool Build(int32_t kind);

private:
    struct TrackRecord {
        int32_t offset = 0;
        uint8_t lastStatus = 0;
        int32_t lastTick = 0;
        int32_t length = 0;
    };
    struct EndOfTrack {
        bool seen = false;
        int32_t tick = 0;
    };

    bool WriteTracks();
    bool WriteFormat0();
    bool WriteFormat1();
    bool WriteTrack(size_t index, CMidiTrack* track);
    // One step of a walk; end-of-track events are kept for the chunk's end.
    bool WriteStep(size_t record, IMidiIterator& walk, std::vector<CMidiNote*>& pending, EndOfTrack& end);
    // Format 0: the walk's events into the one track; notes pair with their ends within their part.
    bool WriteSingleTrack(IMidiIterator& walk, std::vector<std::vector<CMidiNote*>>& pendingByPart,
                          EndOfTrack& end, const std::function<CMidiPart*()>& currentPart);
    bool WriteEvent(size_t record, const CMidiTrackEvent* event, int32_t tick);
    // A note-off of the note itself, without an end event.
    bool WriteNoteOff(size_t record, const CMidiNote* note, int32_t tick);
    // Closes the notes still sounding and ends the chunk with its end-of-track event.
    bool FinishTrack(size_t record, std::vector<CMidiNote*>& pending, const EndOfTrack& end);
    bool WriteTrackHeaders();
    bool WriteHeader();
    std::vector<CMidiTrack*> SelectTracks() const;

    // Writes a held channel prefix unless the event names the same channel itself.
    bool FlushPrefix(size_t record, const CMidiTrackEvent* next, int32_t tick);

    CMidi& model;
    // A channel prefix waits for the next event: a linked instrument name writes its own, and a second
    // one would make the file grow with every save.
    const CMidiTrackEvent* heldPrefix = nullptr;
    int32_t heldTick = 0;
    int32_t timeKind = 0;
    int32_t headerOffset = 0;
    int32_t total = 0;
    std::vector<TrackRecord> records;
};

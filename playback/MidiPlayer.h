#pragma once
// The player of one playback controller: walks the model in playing order, writes each event's library
// messages into the timer library's output buffer ahead of the clock, keeps every record it wrote until
// the library reports it taken, and then highlights the notes that sound and follows tempo, program,
// volume and pan as they are heard. It loops the play range and, in scrub mode, feeds what a dragged play
// cursor passes over.
#include "midi/MidiIterator.h"
#include "playback/TimerCookies.h"
#include "playback/TimerDll.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class CPlaybackController;
class CMidiNote;
class CMidiTrack;
class CMidiTrackEvent;

class CMidiPlayer {
public:
    explicit CMidiPlayer(CPlaybackController* controller);
    ~CMidiPlayer();
    CMidiPlayer(const CMidiPlayer&) = delete;
    CMidiPlayer& operator=(const CMidiPlayer&) = delete;

    void Reset();
    void Start();
    // True while play goes on.
    bool FillBuffer();
    // True when more is buffered or written.
    bool Refill();
    bool LoopRestart(int32_t loopPoint);
    void DropTakenEvents(uint32_t cookie);
    void SeekTo(int32_t playTime);
    bool FillFromView();
    void ClearHighlights();
    void AddTrack(CMidiTrack* track);
    void DropTrack(CMidiTrack* track);
    void DropEvent(CMidiTrackEvent* event);
    bool IsForward() const { return !iterator || iterator->IsForward(); }
    // The iterator goes (its model is going).
    void DropIterator();

    TimerBuffer GetBuffer() const { return buffer; }
    int32_t GetScrubPosition() const { return scrubPosition; }
    size_t GetRecordCount() const { return records.size(); }
    size_t GetHighlightCount() const { return highlights.size(); }

private:
    // One record written with a cookie: the iterator position with its message index as the state.
    struct Entry {
        CMidiIteratorPos position;
        uint32_t cookie = 0;
    };

    void Restart(bool scrub, int32_t playTime);
    void ResetSoundingNotes();
    void Put(int32_t time, uint32_t message, uint32_t message2, uint32_t cookie, uint32_t extra);
    uint32_t AddEntry(const CMidiIteratorPos& position, int32_t index);
    void ProcessTaken(const Entry& entry);
    bool SkipsTiedNote(const CMidiNote* note) const;
    void EraseEntries(const std::function<bool(const Entry&)>& drop);
    int32_t EndTime() const;

    CPlaybackController* controller;
    TimerBuffer buffer = nullptr;
    std::list<Entry> records;
    CTimerCookies cookies;
    std::vector<CMidiIteratorPos> highlights;
    std::unique_ptr<CMidiFlatIterator> iterator;
    bool iteratorInPlayOrder = false;
    // The message index to go on with at the current position; 0: advance first.
    int32_t resumeIndex = 0;
    std::vector<std::vector<CMidiNote*>> soundingNotes;
    int32_t scrubPosition = 0;
    int32_t scrubLow = INT32_MIN;
    int32_t scrubHigh = INT32_MAX;
};

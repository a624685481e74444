/*
 * Feeds the timer library's output buffer with a model's events ahead of the clock, then acts on
 * them once the library reports them taken. FillBuffer walks the iterator and writes until the
 * buffer is full, giving event messages a cookie and an Entry. DropTakenEvents turns a reported
 * cookie back into entries, which move highlights, tempo, program, volume and pan, and then fills
 * again. resumeIndex lets the walk stop in the middle of an event and is shared by normal play and
 * scrubbing. Start must come before either kind of feeding, since it builds the iterator.
 * Scrubbing writes through FillFromView, without cookies.
 */
#include "playback/MidiPlayer.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "playback/MidiConsoleNotify.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/PlayHints.h"
#include "playback/PlaybackController.h"
#include "score/ScoreDocument.h"

#include <algorithm>
#include <functional>

namespace {

// Controllers whose changes follow the music as it sounds.
constexpr int32_t kControllerVolume = 7;
constexpr int32_t kControllerPan = 10;
// The tempo meta event.
constexpr int32_t kMetaTypeTempo = 0x51;

// A note's end is an event of its own that points back to the note; a duration end owned by
// something else is not a note-off.
bool IsNoteOff(const CMidiTrackEvent* event) {
    auto* end = dynamic_cast<const CMidiDurationEndEvent*>(event);
    return end && dynamic_cast<const CMidiNote*>(end->GetOwner());
}

bool IsNoteOn(const CMidiTrackEvent* event) {
    return dynamic_cast<const CMidiNote*>(event) != nullptr;
}

// Answers the note for both its start and its end event, and null for anything else.
CMidiNote* NoteOf(CMidiTrackEvent* event) {
    if (auto* end = dynamic_cast<CMidiDurationEndEvent*>(event))
        return dynamic_cast<CMidiNote*>(end->GetOwner());
    return dynamic_cast<CMidiNote*>(event);
}

int32_t PartIndexOf(const CMidiIteratorPos& position) {
    CMidiPart* part = position.GetPart();
    return part ? part->GetIndex() : -1;
}

// Does nothing when there is no model or the model has no document, so callers need not check
// either.
void SendToAllViews(CMidi* model, CHint& hint) {
    if (IScoreDocument* document = model ? model->GetDocument() : nullptr)
        document->UpdateViewsWithHint(hint.hintKind, &hint);
}

} // namespace

// Reset allocates the buffer here and also asks the controller for its model, so the controller
// must already be able to answer GetModel when it makes its player.
CMidiPlayer::CMidiPlayer(CPlaybackController* controller) : controller(controller) {
    Reset();
}

// Highlights are dropped without hints to the views, unlike in Reset. The iterator goes before the
// buffer is freed.
CMidiPlayer::~CMidiPlayer() {
    highlights.clear();
    iterator.reset();
    if (buffer)
        DllFreeCircularBuffer(buffer);
}

// The buffer is allocated once and only cleared afterwards, so the handle from GetBuffer stays the
// same for the player's life. Views are told to put out their highlights. Play can go on only
// after Start has built a new iterator.
void CMidiPlayer::Reset() {
    if (!buffer)
        buffer = DllAllocCircularBuffer(kTimerBufferRecords);
    else
        DllClearCircularBuffer(buffer);
    records.clear();
    cookies.Clear();
    for (auto& list : soundingNotes)
        list.clear();
    ClearHighlights();
    iterator.reset();
    resumeIndex = 0;
}

// For a model that is going away: highlights are forgotten without a hint, because ClearHighlights
// would send positions of that model to its views. The library's buffer is left as it is.
void CMidiPlayer::DropIterator() {
    highlights.clear();
    records.clear();
    cookies.Clear();
    soundingNotes.clear();
    iterator.reset();
    resumeIndex = 0;
}

// Makes one empty list per part. Without a model there are none, which is why FillBuffer checks
// the part index against the size before using a list.
void CMidiPlayer::ResetSoundingNotes() {
    CMidi* model = controller->GetModel();
    soundingNotes.assign(size_t(model ? std::max(model->GetPartCount(), 0) : 0), {});
}

// Puts the walk at playTime, going forward. The iterator is kept between runs unless the order
// changes: recording and scrubbing walk in written order, normal play in playing order, and an
// iterator is built for one of the two.
void CMidiPlayer::Restart(bool scrub, int32_t playTime) {
    ClearHighlights();
    const bool inPlayOrder = !controller->IsRecordingFlag() && !scrub;
    if (iterator && iteratorInPlayOrder != inPlayOrder)
        iterator.reset();
    CMidi* model = controller->GetModel();
    if (!iterator && model) {
        iterator = std::make_unique<CMidiFlatIterator>(true, model, inPlayOrder);
        iteratorInPlayOrder = inPlayOrder;
    }
    if (iterator)
        iterator->ResetDirected(true, 0, playTime);
    resumeIndex = 0;
}

void CMidiPlayer::Put(int32_t time, uint32_t message, uint32_t message2, uint32_t cookie, uint32_t extra) {
    const TTimerRecord record{uint32_t(time), message, message2, cookie, extra};
    DllPutEvent(buffer, &record);
}

// The cookie stands for the address of the stored entry, so it is registered after the push, and
// the records must live in a list, whose elements do not move when others come or go.
uint32_t CMidiPlayer::AddEntry(const CMidiIteratorPos& position, int32_t index) {
    Entry entry;
    entry.position = position;
    entry.position.Set(position.GetEvent(), position.GetMeasure(), index);
    records.push_back(entry);
    Entry& stored = records.back();
    stored.cookie = cookies.Register(&stored);
    return stored.cookie;
}

// In scrub mode nothing is written yet; SeekTo supplies the events as the cursor moves. Otherwise
// an empty record at the start time goes in ahead of the music, and play ends at once if
// FillBuffer finds nothing to play.
void CMidiPlayer::Start() {
    const int32_t playTime = controller->GetPlayTime();
    Restart(controller->IsScrub(), playTime);
    ResetSoundingNotes();
    if (controller->IsScrub()) {
        scrubPosition = playTime;
        scrubLow = INT32_MIN;
        scrubHigh = INT32_MAX;
        DllSetPendingTakenEvent(buffer);
        return;
    }
    Put(playTime, 0, 0, 0, 0);
    if (!FillBuffer())
        controller->OnEndOfPlay();
    DllSetPendingTakenEvent(buffer);
}

// The longest play length among the parts, or 0 without a model. FillBuffer uses it as the loop
// point when the walk runs out before a range end.
int32_t CMidiPlayer::EndTime() const {
    CMidi* model = controller->GetModel();
    int32_t end = 0;
    for (int32_t i = 0; model && i < model->GetPartCount(); ++i)
        end = std::max(end, controller->GetPlayLength(i));
    return end;
}

bool CMidiPlayer::SkipsTiedNote(const CMidiNote* note) const {
    const CMidiNote* from = note->GetTiePrevious();
    if (!from)
        return false;
    // A tie is heard as one note, unless the playing order jumped in between: then it is struck again.
    if (from->GetMeasure() == note->GetMeasure())
        return true;
    // Between measures the tie holds only if the system played just before is the one the tie
    // comes from. If a repeat jumps back to the second note's measure from elsewhere, the previous
    // system differs and the note is struck.
    CMidiTrackIterator* current = iterator ? iterator->GetCurrentTrackIterator() : nullptr;
    CMidiSystem* previous = current ? current->GetPreviousSystem() : nullptr;
    return previous && from->GetMeasure() && from->GetMeasure()->GetSystem() == previous;
}

// False means that play is over: no model or iterator, or an end reached without looping. A full
// buffer answers true, and so does running out of events; the next call then finds the iterator at
// its end and either loops or answers false.
bool CMidiPlayer::FillBuffer() {
    CMidi* model = controller->GetModel();
    if (!model || !iterator)
        return false;
    if (iterator->IsAtEnd() && resumeIndex == 0)
        return LoopRestart(EndTime());
    if (DllIsBufFull(buffer))
        return true;
    const int32_t rangeEndPlay = controller->GetRangeEndPlay();
    CMidiTrack* firstTrack = model->GetFirstTrack();
    for (;;) {
        // 0 means the current position is finished. Any other value keeps the iterator where it
        // is, so that a call cut short by a full buffer goes on with the same event.
        if (resumeIndex == 0) {
            if (!iterator->Advance())
                break;
            resumeIndex = 1;
        }
        const CMidiIteratorPos& position = iterator->GetPosition();
        const int32_t t = iterator->GetCurrentTick(0);
        // Only the written time is shifted; the range end is compared with the unshifted tick.
        // With an offset of 960, an event at 1440 is written at 480.
        const int32_t tOut = t - controller->GetTimeOffset();
        // resumeIndex stays 1 here, so when play does not loop, later calls meet this same event
        // and answer false again.
        if (rangeEndPlay >= 0 && t > rangeEndPlay)
            return LoopRestart(rangeEndPlay);
        if (CMidiTrackEvent* event = position.GetEvent()) {
            bool skip = !event->IsIncluded(0);
            auto* meta = dynamic_cast<CMidiMetaEvent*>(event);
            // Tempo is taken from the first track alone; tempo events in other tracks are passed
            // over.
            if (meta && meta->GetMetaType() == kMetaTypeTempo && event->GetTrack() != firstTrack)
                skip = true;
            auto* note = dynamic_cast<CMidiNote*>(event);
            // A note that starts exactly on the range end is left out, while other events there
            // still go. With the end at 1920, a note-on at 1920 is skipped but a note-off at 1920
            // is written, so the last notes stop.
            if (note && rangeEndPlay >= 0 && t >= rangeEndPlay)
                skip = true;
            if (note && SkipsTiedNote(note))
                skip = true;
            if (!skip) {
                const int32_t part = PartIndexOf(position);
                if (resumeIndex == 1 && part >= 0 && size_t(part) < soundingNotes.size()) {
                    auto& sounding = soundingNotes[size_t(part)];
                    if (note) {
                        sounding.push_back(note);
                    } else if (CMidiNote* ended = IsNoteOff(event) ? NoteOf(event) : nullptr) {
                        // Matched by the first note of the tie chain, since the end may belong to
                        // a later tied note than the one that was struck.
                        const CMidiNote* first = ended->GetFirstTiedNote();
                        auto it = std::find_if(sounding.begin(), sounding.end(),
                                               [&](CMidiNote* n) { return n->GetFirstTiedNote() == first; });
                        if (it != sounding.end())
                            sounding.erase(it);
                    }
                }
                const int32_t count = event->GetMessageCount();
                for (int32_t i = resumeIndex; i <= count; ++i) {
                    // With three messages and room for one, resumeIndex becomes 2, and the next
                    // call writes messages 2 and 3 without advancing.
                    if (DllIsBufFull(buffer)) {
                        resumeIndex = i;
                        return true;
                    }
                    const uint32_t cookie = AddEntry(position, i);
                    Put(tOut, event->GetPackedMessage(i), 0, cookie, 0);
                }
            }
            resumeIndex = 0;
        } else if (position.GetPart()) {
            // A measure marker of the playing order: what still sounds in the part ends here.
            const int32_t part = PartIndexOf(position);
            if (part >= 0 && size_t(part) < soundingNotes.size()) {
                auto& sounding = soundingNotes[size_t(part)];
                while (!sounding.empty()) {
                    // Returning here leaves the walk on the marker. Notes already ended have left
                    // the list, so the next call goes on with the remaining ones.
                    if (DllIsBufFull(buffer))
                        return true;
                    CMidiNote* note = sounding.front();
                    CMidiIteratorPos end;
                    if (CMidiDurationEndEvent* chainEnd = note->GetChainEndEvent())
                        end.Set(chainEnd, chainEnd->GetMeasure(), 1);
                    const uint32_t cookie = AddEntry(end, 1);
                    // The words are in the reverse order of a struck note in FillFromView: index
                    // -1 comes first and 1 second. The entry points to the end of the tie chain,
                    // so that ProcessTaken treats it as a note-off.
                    Put(tOut, note->GetPackedMessage(-1), note->GetPackedMessage(1), cookie, cookie);
                    sounding.erase(sounding.begin());
                }
            }
            if (DllIsBufFull(buffer))
                return true;
            // The marker's own record carries no messages. Its entry has no event, so
            // DropTakenEvents releases it without processing it.
            const uint32_t cookie = AddEntry(position, 0);
            Put(tOut, 0, 0, cookie, 0);
            resumeIndex = 0;
        } else {
            resumeIndex = 0;
        }
    }
    return true;
}

// Answers false when the controller does not loop, which ends play. Otherwise the position must be
// moved first, because the play time read next is both the value of the loop word and the place
// where the walk restarts. For a range from 960 to 3840 in play time, the record stands at 3840
// and carries 960. No events are written here; the next FillBuffer call starts the new pass.
bool CMidiPlayer::LoopRestart(int32_t loopPoint) {
    if (!controller->IsLoop())
        return false;
    controller->SetPosition(controller->ModelToPlay(0, controller->GetRangeStart()), false);
    const int32_t playTime = controller->GetPlayTime();
    using namespace timerwords;
    const uint32_t word = TypeValue(kLoop, uint32_t(playTime));
    Put(loopPoint, word, word, 0, 0);
    ResetSoundingNotes();
    Restart(false, playTime);
    return true;
}

// Once everything is written, play still goes on until the last record has been taken, hence the
// test of the records.
bool CMidiPlayer::Refill() {
    if (controller->IsScrub())
        return FillFromView();
    return FillBuffer() || !records.empty();
}

// Handles the reported record and those listed before it: with distinct events, a cookie for the
// third of five records releases the first three. Cookie 0 belongs to records without an entry,
// such as the loop word, and only leads to a refill.
void CMidiPlayer::DropTakenEvents(uint32_t cookie) {
    if (cookie) {
        if (const auto* taken = static_cast<const Entry*>(cookies.Find(cookie))) {
            const CMidiTrackEvent* event = taken->position.GetEvent();
            const int32_t index = taken->position.GetState();
            auto last = std::find_if(records.begin(), records.end(), [&](const Entry& e) {
                return e.position.GetEvent() == event && e.position.GetState() == index;
            });
            if (last != records.end()) {
                ++last;
                // Taken out first: a view that answers a highlight may stop playback, which empties the list.
                std::list<Entry> done;
                done.splice(done.begin(), records, records.begin(), last);
                // Cookies are released before any entry is processed, because the entries live in
                // a local list and vanish on return.
                for (const Entry& e : done)
                    cookies.Release(e.cookie);
                for (const Entry& e : done)
                    if (e.position.GetEvent())
                        ProcessTaken(e);
            }
        }
    }
    // Kept topped up as records go, so that a long piece never waits for the buffer to run dry.
    if (controller->IsPlaying() && !controller->IsScrub() && iterator)
        FillBuffer();
    DllSetPendingTakenEvent(buffer);
}

// Runs when a message has been taken, not when it was written, so that views, tempo and port
// settings follow what is heard.
void CMidiPlayer::ProcessTaken(const Entry& entry) {
    CMidi* model = controller->GetModel();
    if (!model)
        return;
    const CMidiIteratorPos& position = entry.position;
    CMidiTrackEvent* event = position.GetEvent();
    const int32_t part = PartIndexOf(position);
    if (part >= 0) {
        controller->SetPartTick(part, position.GetTime());
        // Part 0 leads the current tick; another part sets it only while part 0 has no tick yet,
        // shown by a negative value.
        if (part == 0 || controller->GetPartTick(0) < 0)
            controller->SetCurrentTick(position.GetTime());
    }
    // An event with several messages has one entry for each; only the first acts, so a note is
    // highlighted once.
    if (position.GetState() != 1)
        return;
    const bool off = IsNoteOff(event);
    if (off || IsNoteOn(event)) {
        CPlayHighlight hint(position, !off);
        if (off) {
            CMidiNote* note = NoteOf(event);
            auto it = std::find_if(highlights.begin(), highlights.end(),
                                   [&](const CMidiIteratorPos& p) { return p.GetEvent() == note; });
            if (it != highlights.end())
                highlights.erase(it);
        } else {
            highlights.push_back(position);
        }
        // Sent after the list is changed: a view may stop playback from here, which empties the
        // highlights.
        SendToAllViews(model, hint);
        return;
    }
    auto* channelEvent = dynamic_cast<CMidiEvent*>(event);
    CMidiInstrument* instrument = channelEvent ? channelEvent->GetInstrument() : nullptr;
    if (auto* program = dynamic_cast<CMidiProgramChange*>(event)) {
        if (instrument)
            GetMidiPortManager()->SetChannelProgram(program->GetProgram(), *instrument);
    } else if (auto* tempoEvent = dynamic_cast<CMidiTempo*>(event)) {
        // An overridden tempo stays as it is, but the console is notified in both cases.
        if (!controller->IsTempoOverridden())
            controller->SetTempo(tempoEvent->GetMicroseconds());
        if (CMidi* model = controller->GetModel())
            NotifyMidiConsole(model->GetDocument(), consolecode::kTempo, nullptr);
    } else if (auto* control = dynamic_cast<CMidiControlEvent*>(event); control && instrument) {
        // A pan or volume fixed on the instrument wins over the controller changes in the music.
        if (control->GetController() == kControllerPan && !instrument->IsPanFixed())
            GetMidiPortManager()->SetChannelPan(control->GetMsb(), *instrument);
        else if (control->GetController() == kControllerVolume && !instrument->IsVolumeFixed())
            GetMidiPortManager()->SetChannelVolume(control->GetMsb(), *instrument);
    }
}

// The list is swapped out first, so a view that stops playback in answer to a hint finds it empty
// and cannot disturb this loop.
void CMidiPlayer::ClearHighlights() {
    std::vector<CMidiIteratorPos> sounding;
    sounding.swap(highlights);
    CMidi* model = controller->GetModel();
    for (const CMidiIteratorPos& position : sounding) {
        CPlayHighlight hint(position, false);
        SendToAllViews(model, hint);
    }
}

// Feeds what lies between the last cursor position and the new one. Dragging from 480 to 960 sets
// the band 480 to 960. Dragging back to 720 then turns round: the buffer is cleared, the window
// goes to 960, buffer and iterator run backwards, and the band becomes 720 to 960. Negative times
// count as 0, and without an iterator only the position is remembered.
void CMidiPlayer::SeekTo(int32_t playTime) {
    const int32_t t = std::max(playTime, 0);
    if (!controller->GetModel() || !iterator) {
        scrubPosition = t;
        return;
    }
    DllGetLastPutTime(buffer);
    const int32_t old = scrubPosition;
    if (t != old) {
        const bool forward = iterator->IsForward();
        if ((t >= old && !forward) || (t < old && forward)) {
            DllClearCircularBuffer(buffer);
            if (CMidiPlayback* window = FindMidiPlayback())
                window->GoToTime(old);
            DllCBufSetDir(buffer, t < old ? -1 : 1);
            iterator->SetDirection(t >= old);
        }
    }
    scrubLow = std::min(t, old);
    scrubHigh = std::max(t, old);
    scrubPosition = t;
    FillFromView();
}

// Writes the events of the current band and answers true if it wrote something or stopped at a
// full buffer.
bool CMidiPlayer::FillFromView() {
    if (!controller->GetModel() || !iterator)
        return false;
    bool wrote = false;
    const bool forward = iterator->IsForward();
    for (;;) {
        if (resumeIndex == 0) {
            if (!iterator->Advance())
                break;
            resumeIndex = 1;
        }
        const int32_t t = iterator->GetCurrentTick(0);
        if (forward ? t > scrubHigh : t < scrubLow)
            break; // stays for the next drag
        CMidiTrackEvent* event = iterator->GetEvent();
        auto* note = dynamic_cast<CMidiNote*>(event);
        // Meta events are left out, and tied-on notes are always skipped: scrubbing walks in
        // written order, so there are no jumps to check for.
        if (t >= scrubLow && event && !dynamic_cast<CMidiMetaEvent*>(event) && event->IsIncluded(0) &&
            !(note && note->GetTiePrevious())) {
            for (int32_t i = resumeIndex; i <= event->GetMessageCount(); ++i) {
                if (DllIsBufFull(buffer)) {
                    resumeIndex = i;
                    return true;
                }
                // Both words are filled, the message and its counterpart under the negative index.
                // Cookie 0 means no entry is kept, so scrubbed notes cause no highlights.
                Put(t, event->GetPackedMessage(i), event->GetPackedMessage(-i), 0, 0);
                wrote = true;
            }
        }
        resumeIndex = 0;
    }
    return wrote;
}

// The cookie is released before its entry is erased, since it refers to the entry's address.
void CMidiPlayer::EraseEntries(const std::function<bool(const Entry&)>& drop) {
    for (auto it = records.begin(); it != records.end();) {
        if (drop(*it)) {
            cookies.Release(it->cookie);
            it = records.erase(it);
        } else {
            ++it;
        }
    }
}

void CMidiPlayer::AddTrack(CMidiTrack* track) {
    if (iterator)
        iterator->AddTrack(track);
}

// The track's positions leave the highlights before Restart, which sends hints for those that
// remain; the dropped track's notes therefore get no hint.
void CMidiPlayer::DropTrack(CMidiTrack* track) {
    auto ofTrack = [track](const CMidiIteratorPos& p) {
        return p.GetMeasure() && p.GetMeasure()->GetTrack() == track;
    };
    std::erase_if(highlights, ofTrack);
    for (auto& list : soundingNotes)
        std::erase_if(list, [track](CMidiNote* n) { return n->GetTrack() == track; });
    EraseEntries([&](const Entry& e) { return ofTrack(e.position); });
    // The walk of the remaining tracks starts again where the clock is.
    if (iterator) {
        iterator.reset();
        Restart(controller->IsScrub(), controller->GetPlayTime());
    }
}

// Removes every reference the player holds to the event, so it must be called while the event and
// its list are still intact.
void CMidiPlayer::DropEvent(CMidiTrackEvent* event) {
    auto isEvent = [event](const CMidiIteratorPos& p) { return p.GetEvent() == event; };
    std::erase_if(highlights, isEvent);
    for (auto& list : soundingNotes)
        std::erase_if(list, [event](CMidiNote* n) { return n == event; });
    EraseEntries([&](const Entry& e) { return isEvent(e.position); });
    if (!iterator)
        return;
    // The walk must not stand on an event that leaves its list; what it reaches instead is not written yet.
    const bool current = iterator->GetEvent() == event;
    iterator->SkipEvent(event);
    // SkipEvent has moved the walk to an unwritten event, and 1 makes the next fill begin with its
    // first message; 0 would advance past it. At the end 0 is needed, because FillBuffer tests for
    // the end only then.
    if (current)
        resumeIndex = iterator->IsAtEnd() ? 0 : 1;
}

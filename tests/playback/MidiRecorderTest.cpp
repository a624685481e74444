// The recorder over the fake timer library: how input messages become notes and controllers of the
// target tracks, in every recording mode.
#include "playback/MidiRecorder.h"
#include "midi/MidiEvent.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackController.h"
#include "score/Staff.h"
#include "tests/playback/FakeTimerLibrary.h"
#include "tests/playback/ScoreMidiFixture.h"
#include "undo/OperationHistory.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using namespace midifix;

namespace {

constexpr int32_t kQuarter = CMidi::kDefaultTicksPerQuarter;

// Packs a short MIDI message with the status in the lowest byte, then the key, then the velocity:
// On(60) gives 0x90 | 60 << 8 | 100 << 16 = 0x643C90. The channel must stay within 0 to 15, as a
// larger one would change the status bits.
uint32_t On(int32_t key, int32_t velocity = 100, int32_t channel = 0) {
    return 0x90u | uint32_t(channel) | uint32_t(key) << 8 | uint32_t(velocity) << 16;
}
// The third byte, the release velocity, stays 0.
uint32_t Off(int32_t key, int32_t channel = 0) {
    return 0x80u | uint32_t(channel) | uint32_t(key) << 8;
}
// A program change has a single data byte, so nothing goes into the third byte.
uint32_t Program(int32_t program) {
    return 0xC0u | uint32_t(program) << 8;
}
uint32_t Control(int32_t number, int32_t value) {
    return 0xB0u | uint32_t(number) << 8 | uint32_t(value) << 16;
}

// Sets up a document with one part and a chosen input device, then lets each test start the
// recorder in one mode and read back the notes or controllers of the target tracks. Most tests
// hand messages straight to ProcessInput with a time of their own; the count-in test sends them
// through the fake library and moves its clock instead.
class Recording : public ::testing::Test {
protected:
    Recording() {
        window = GetMidiPlayback();
        // One input device chosen, so that every mode may record.
        GetMidiPortManager()->ApplyPortChoice(1, 2);
        CPart* part = doc.MakePart(2, 4);
        (void)part;
        doc.Finish();
    }
    // Runs before the members are destroyed, so the document stops playing while the playback
    // window and the fake library still exist. The port choice is reached through a global
    // function, so it is set back to 0 here to keep it from carrying over into the next test.
    ~Recording() override {
        doc.midi.StopAndRewind();
        GetMidiPortManager()->ApplyPortChoice(1, 0);
        DeleteMidiPlayback();
    }
    // Tracks and bounds pair up by index, and a bound is the highest key its track takes: with
    // {60, 128}, key 60 goes to the first track and key 61 to the second. The targets are set
    // before recording starts. Whether recording really began is not checked here, so callers
    // assert IsRecording themselves.
    CMidiRecorder* Start(int32_t mode, std::vector<CMidiTrack*> tracks, std::vector<int32_t> bounds) {
        auto* controller = static_cast<CPlaybackController*>(doc.midi.GetPlayController(true));
        CMidiRecorder* recorder = controller->GetRecorder();
        recorder->SetRecordTargets(tracks, bounds);
        doc.midi.StartRecording(mode);
        return recorder;
    }
    // Gathers the controller events measure by measure, leaving out those that have a control
    // change object attached. The pointers still belong to the track's events, so they must not be
    // used after those events are gone.
    std::vector<CMidiControlEvent*> Controls(CMidiTrack* track) const {
        std::vector<CMidiControlEvent*> found;
        for (int32_t m = 0; m < track->GetMeasureCount(); ++m)
            for (const auto& e : track->GetMeasureAt(m)->GetEvents())
                if (auto* c = dynamic_cast<CMidiControlEvent*>(e.get()); c && !c->GetControlChange())
                    found.push_back(c);
        return found;
    }

    // Declared first so that it is built before the document and destroyed after it; the
    // constructor body, which asks for the playback window, also runs with it in place.
    bvtest::FakeTimerLibrary fake;
    CMidiPlayback* window = nullptr;
    MidiDocument doc;
};

} // namespace

TEST_F(Recording, NotesMatchLastInFirstOutAndSplitAtTheBound) {
    CMidiRecorder* recorder =
        Start(CMidiPlayback::kRecordMidiInput, {doc.Track(0, 0), doc.Track(0, 1)}, {60, 128});
    ASSERT_TRUE(doc.midi.IsRecording());
    struct Input {
        int32_t time;
        uint32_t message;
    };
    // The release at 200 closes the note begun at 100 (length 100), and the one at 300 closes the
    // note begun at 0 (length 300). Key 61 lasts 460 - 400 = 60.
    for (const Input& in : {Input{0, On(60)}, Input{100, On(60)}, Input{200, Off(60)}, Input{300, Off(60)},
                            Input{400, On(61, 90)}, Input{460, On(61, 0)}, Input{500, Off(62)}})
        recorder->ProcessInput(in.time, in.message);
    // The first release ends the later key; a note-on of velocity 0 is a release; a lone release is nothing.
    EXPECT_EQ(doc.Notes(doc.Track(0, 0)),
              (std::vector<MidiDocument::Note>{{0, 60, 300, 100}, {100, 60, 100, 100}}));
    EXPECT_EQ(doc.Notes(doc.Track(0, 1)), (std::vector<MidiDocument::Note>{{400, 61, 60, 90}}));
}

// Controllers 0 to 31 carry an upper byte and the number 32 higher its lower byte, so 39 belongs
// to 7. At tick 10 both arrive and merge into one event of 100 * 128 + 5 = 12805. At tick 20 the
// lower byte comes without an upper one at that tick and stays an event of controller 39.
TEST_F(Recording, UpperAndLowerControllerBytesPairAtOneTick) {
    CMidiRecorder* recorder = Start(CMidiPlayback::kRecordMidiInput, {doc.Track(0, 0)}, {128});
    recorder->ProcessInput(10, Control(7, 100));
    recorder->ProcessInput(10, Control(39, 5));
    recorder->ProcessInput(20, Control(39, 9));
    recorder->ProcessInput(30, Control(64, 127));
    const std::vector<CMidiControlEvent*> controls = Controls(doc.Track(0, 0));
    // Has to stop the test on failure, since the loop below indexes three elements.
    ASSERT_EQ(controls.size(), 3u);
    struct Expected {
        int32_t controller, value, tick;
    };
    const Expected expected[] = {{7, 100 * 128 + 5, 10}, {39, 9, 20}, {64, 127, 30}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(controls[i]->GetController(), expected[i].controller) << i;
        EXPECT_EQ(controls[i]->GetValue(), expected[i].value) << i;
        EXPECT_EQ(controls[i]->GetAbsoluteTime(), expected[i].tick) << i;
    }
}

TEST_F(Recording, TheCountInIsNotRecordedAndMidiStopEndsTheRecording) {
    Start(CMidiPlayback::kRecordDrumKit, {doc.Track(0, 0)}, {128});
    ASSERT_TRUE(doc.midi.IsRecording());
    auto* controller = static_cast<CPlaybackController*>(doc.midi.FindPlayController());
    // Two measures of count-in by default.
    EXPECT_EQ(controller->GetTimeOffset(), -2 * 4 * kQuarter);
    // Played at the start of the count-in and released a quarter later, so the whole note lies
    // before the first recorded tick.
    fake.Input(On(38));
    fake.now += kQuarter;
    fake.Input(Off(38));
    // Nine quarters after the start of recording, less the eight of the count-in, puts this note
    // at tick kQuarter.
    fake.now = fake.recordStart + 2 * 4 * kQuarter + kQuarter;
    fake.Input(On(36));
    fake.now += kQuarter;
    fake.Input(Off(36));
    // Input came through the library here, so pending Qt events are run before the notes are read;
    // the same holds for the stop message below.
    QCoreApplication::processEvents();
    const std::vector<MidiDocument::Note> notes = doc.Notes(doc.Track(0, 0));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].pitch, 36);
    EXPECT_EQ(notes[0].tick, kQuarter);
    // 0xFC is the MIDI Stop message, a lone status byte without data.
    fake.Input(0xFC);
    QCoreApplication::processEvents();
    EXPECT_FALSE(doc.midi.IsRecording());
    EXPECT_FALSE(window->IsPlayingFlag());
}

// All messages carry time 0, because in this mode a note's place comes from the controller's
// current tick and not from the input time. The keys are released in another order than they were
// pressed, which must not change the result.
TEST_F(Recording, AStepChordWritesOneStepPerNoteAndAdvancesOnce) {
    CMidiRecorder* recorder = Start(CMidiPlayback::kRecordStepTime, {doc.Track(0, 0)}, {128});
    ASSERT_TRUE(doc.midi.IsRecording());
    auto* controller = static_cast<CPlaybackController*>(doc.midi.FindPlayController());
    const int32_t start = controller->GetCurrentTick();
    for (int32_t key : {60, 64, 67})
        recorder->ProcessInput(0, On(key));
    for (int32_t key : {64, 60, 67})
        recorder->ProcessInput(0, Off(key));
    std::vector<MidiDocument::Note> chord = doc.Notes(doc.Track(0, 0));
    // Notes of one tick have no order to rely on, so they are sorted by pitch before comparing.
    std::sort(chord.begin(), chord.end(), [](const auto& a, const auto& b) { return a.pitch < b.pitch; });
    EXPECT_EQ(chord,
              (std::vector<MidiDocument::Note>{
                  {start, 60, kQuarter, 100}, {start, 64, kQuarter, 100}, {start, 67, kQuarter, 100}}));
    EXPECT_EQ(controller->GetCurrentTick(), start + kQuarter);
    // Counts notes, not advances: the chord adds 3 although the position moved by a single
    // quarter.
    EXPECT_EQ(recorder->GetStepCount(), 3);
    // The next key goes one step further.
    recorder->ProcessInput(0, On(62));
    recorder->ProcessInput(0, Off(62));
    EXPECT_EQ(controller->GetCurrentTick(), start + 2 * kQuarter);
}

TEST_F(Recording, NotesRecordedIntoAStaffTrackPlayOnTheStaffsFreeVoice) {
    CStaff* staff = doc.score->GetPart(0)->GetSystemManager()->GetStaff(0);
    CMidiInstrument* own = staff->GetVoiceInstrument(0, &doc);
    ASSERT_NE(own, nullptr);
    // The voice must be unused beforehand, or the recorder would have no reason to pick this
    // instrument.
    ASSERT_EQ(own->GetUseCount(), 0);
    CMidiRecorder* recorder = Start(CMidiPlayback::kRecordMidiInput, {doc.Track(0, 0)}, {128});
    ASSERT_TRUE(doc.midi.IsRecording());
    recorder->ProcessInput(0, On(60));
    recorder->ProcessInput(120, Off(60));
    CMidiNote* recorded = nullptr;
    for (const auto& e : doc.Track(0, 0)->GetFirstMeasure()->GetEvents())
        if (auto* note = dynamic_cast<CMidiNote*>(e.get()); note && note->GetStatus() == kStatusNoteOn)
            recorded = note;
    ASSERT_NE(recorded, nullptr);
    // Compares pointers: the note has to use the staff's own instrument object, not an equal one.
    EXPECT_EQ(recorded->GetInstrument(), own);
}

TEST_F(Recording, AKeyboardRecordingIsOneUndoStepThatTakesEveryNoteBack) {
    CMidiTrack* track = doc.Track(0, 0);
    const std::vector<MidiDocument::Note> before = doc.Notes(track);
    CMidiRecorder* recorder = Start(CMidiPlayback::kRecordDrumKit, {track}, {128});
    ASSERT_TRUE(doc.midi.IsRecording());
    // The last note runs over a barline and comes back tied.
    recorder->ProcessInput(0, On(36));
    recorder->ProcessInput(kQuarter / 2, Off(36));
    recorder->ProcessInput(kQuarter, On(38));
    recorder->ProcessInput(2 * kQuarter, Off(38));
    // Held from quarter 3 to quarter 6 across the barline at quarter 4, so it is stored as two
    // tied notes of one and two quarters.
    recorder->ProcessInput(3 * kQuarter, On(42));
    recorder->ProcessInput(6 * kQuarter, Off(42));
    // Counted while still recording; the expected extra step is there once StopAndRewind has run.
    const int32_t steps = doc.history.GetUndoCount();
    doc.midi.StopAndRewind();
    const std::vector<MidiDocument::Note> recorded = doc.Notes(track);
    ASSERT_EQ(recorded.size(), before.size() + 4) << "three notes, the last tied over the barline";
    ASSERT_EQ(doc.history.GetUndoCount(), steps + 1);
    std::vector<std::string> captions;
    doc.history.FillList(captions, kCommandUndo);
    EXPECT_EQ(captions.front(), "Record virtual drum kit");
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Notes(track), before);
    ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(doc.Notes(track), recorded);
}

TEST_F(Recording, AProgramChangeJoinsTheUndoStepAndUndoGivesTheVoiceItsTemplateProgramBack) {
    CStaff* staff = doc.score->GetPart(0)->GetSystemManager()->GetStaff(0);
    CMidiInstrument* own = staff->GetVoiceInstrument(0, &doc);
    ASSERT_NE(own, nullptr);
    // Undo finds an instrument by its id, which a set of a document gives.
    doc.instruments.SetDocument(&doc);
    own->SetId(TakeNextId(doc.counter));
    ASSERT_TRUE(staff->VoiceFollowsTemplate(0));
    // kTemplateProgram marks a voice without a program of its own. Undo has to bring back this
    // marker, not merely a program number that sounds the same.
    ASSERT_EQ(own->GetOwnProgram(), CMidiInstrument::kTemplateProgram);
    CMidiRecorder* recorder = Start(CMidiPlayback::kRecordMidiInput, {doc.Track(0, 0)}, {128});
    ASSERT_TRUE(doc.midi.IsRecording());
    recorder->ProcessInput(0, Program(40));
    EXPECT_EQ(own->GetProgram(), 40) << "the player hears the new program at once";
    recorder->ProcessInput(10, On(60));
    recorder->ProcessInput(120, Off(60));
    // Includes the note just recorded, hence notes - 1 after the undo.
    const size_t notes = doc.Notes(doc.Track(0, 0)).size();
    const int32_t steps = doc.history.GetUndoCount();
    doc.midi.StopAndRewind();
    ASSERT_EQ(doc.history.GetUndoCount(), steps + 1);
    EXPECT_EQ(own->GetProgram(), 40);
    ASSERT_TRUE(doc.history.Undo());
    // The score's pending changes are flushed into the MIDI model before the instrument is read,
    // here and again after the redo.
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(own->GetOwnProgram(), CMidiInstrument::kTemplateProgram);
    EXPECT_EQ(staff->GetLiveVoiceSettings(0).program, CMidiInstrument::kTemplateProgram)
        << "the score saves the voice as following its template";
    EXPECT_EQ(doc.Notes(doc.Track(0, 0)).size(), notes - 1);
    ASSERT_TRUE(doc.history.Redo());
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(own->GetProgram(), 40);
    EXPECT_EQ(staff->GetLiveVoiceSettings(0).program, 40);
    EXPECT_EQ(doc.Notes(doc.Track(0, 0)).size(), notes) << "the recorded note stays";
}

// Undo steps follow the notes, not the positions: the chord of two and the single note fill two
// positions but give three steps.
TEST_F(Recording, EachNoteOfAStepRecordingIsAnUndoStepOfItsOwn) {
    CMidiTrack* track = doc.Track(0, 0);
    const size_t before = doc.Notes(track).size();
    CMidiRecorder* recorder = Start(CMidiPlayback::kRecordStepTime, {track}, {128});
    ASSERT_TRUE(doc.midi.IsRecording());
    // A chord of two, then one note.
    for (int32_t key : {60, 64})
        recorder->ProcessInput(0, On(key));
    for (int32_t key : {60, 64})
        recorder->ProcessInput(0, Off(key));
    recorder->ProcessInput(0, On(67));
    recorder->ProcessInput(0, Off(67));
    const int32_t steps = doc.history.GetUndoCount();
    doc.midi.StopAndRewind();
    // Notes of one tick in pitch order: a chord may come back in another order.
    auto sorted = [&] {
        std::vector<MidiDocument::Note> notes = doc.Notes(track);
        std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
            return std::pair(a.tick, a.pitch) < std::pair(b.tick, b.pitch);
        });
        return notes;
    };
    const std::vector<MidiDocument::Note> recorded = sorted();
    ASSERT_EQ(recorded.size(), before + 3);
    ASSERT_EQ(doc.history.GetUndoCount(), steps + 3);
    std::vector<std::string> captions;
    doc.history.FillList(captions, kCommandUndo);
    // Guards the iterator range below, which needs three captions.
    ASSERT_GE(captions.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(captions.begin(), captions.begin() + 3),
              std::vector<std::string>(3, "Record step"));
    // The decrement happens in the test, so left is 2, 1, 0 inside the body: after each undo one
    // recorded note fewer remains, down to the count from before the recording.
    for (size_t left = 3; left-- > 0;) {
        ASSERT_TRUE(doc.history.Undo());
        EXPECT_EQ(doc.Notes(track).size(), before + left);
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(sorted(), recorded);
}

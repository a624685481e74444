// The playback window and controller over the fake timer library: what is written to the library and in
// which order, what the views hear, and how the position follows the clock through repeats and ranges.
#include "playback/PlaybackController.h"
#include "midi/MidiEvent.h"
#include "notation/BarlineChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/SimpleSymbolChunks.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPlayer.h"
#include "playback/PlayHints.h"
#include "tests/playback/FakeTimerLibrary.h"
#include "tests/playback/ScoreMidiFixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace midifix;
using namespace timerwords;

namespace {

constexpr int kQ = kNoteValueQuarter;
constexpr int kW = kNoteValueWhole;
// Ticks of a 4/4 measure at the model's 120 ticks per quarter.
constexpr int32_t kMeasure = 480;

// A score document that keeps what reaches its views.
class ViewedDocument : public MidiDocument {
public:
    // The hint number tells which type the object pointer really has, so it is tested before the
    // static_cast. A highlight whose event is not a CMidiNote is kept with pitch -1, and the
    // notehead is kept as a yes or no because its address means nothing to a test.
    void UpdateViewsWithHint(int32_t hint, CHint* object) override {
        if (hint == kHintPlayHighlight) {
            auto* h = static_cast<CPlayHighlight*>(object);
            auto* note = dynamic_cast<CMidiNote*>(h->noteEvent);
            highlights.push_back({note ? note->GetPitch() : -1, h->on, h->noteChunk != nullptr});
        } else if (hint == kHintPlayTime) {
            auto* h = static_cast<CPlayTimeHint*>(object);
            // Position hints sent while the clock runs are passed over here; what remains is the
            // time reported once playback is no longer running.
            if (!h->running)
                finalTimes.push_back(h->playTime);
        }
    }
    void UpdateMidiViews(int32_t hint, CHint* object) override {
        // Keeps the time of part 0, the one part these scores have.
        if (hint == kHintPlayTime)
            ticks.push_back(static_cast<CPlayTimeHint*>(object)->GetPartTime(0));
    }
    struct Lit {
        int32_t pitch;
        bool on;
        bool withNotehead;
        // The memberwise comparison lets EXPECT_EQ check a whole highlight sequence at once.
        friend bool operator==(const Lit&, const Lit&) = default;
    };
    std::vector<Lit> highlights;
    std::vector<int32_t> finalTimes;
    std::vector<int32_t> ticks;
};

// Member order matters here: the fake library exists before the constructor body fetches the
// window, and it outlives the destructor body that deletes the window. Documents are locals of the
// test bodies, so they are gone before the window is.
class Playback : public ::testing::Test {
protected:
    Playback() { window = GetMidiPlayback(); }
    ~Playback() override { DeleteMidiPlayback(); }

    // Moves the fake clock on and lets the window handle what the library posted.
    void Run(int32_t ticks) {
        // The clock moves before the events are processed, so what the library posts during the
        // advance is handled in the same call. Run(0) leaves the clock alone and just handles what
        // is already pending.
        fake.Advance(ticks);
        QCoreApplication::processEvents();
    }
    void RunToEnd(int32_t step = 60, int32_t limit = 100) {
        // The limit turns a playback that fails to stop into a failed expectation instead of a
        // hang. The defaults allow 100 steps of 60, or 6000 ticks, against the 960 of the
        // two-measure score.
        for (int i = 0; i < limit && window->IsPlayingFlag(); ++i)
            Run(step);
    }
    // Two measures of quarter notes C D E F | G A B C.
    static void TwoMeasures(MidiDocument& doc) {
        // Notes start 120 ticks apart: C4 at 0, F4 at 360, G4 at 480 and C5 at 840, with the end
        // at 960. The ranges and positions in the tests build on these numbers.
        CPart* part = doc.MakePart(1, 2);
        doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
        doc.Melody(doc.Measure(part, 1), kQ, {G4, A4, B4, C5});
        doc.Finish();
    }
    std::vector<int32_t> PlayedNoteOns() const {
        std::vector<int32_t> pitches;
        // A note-on with velocity 0 means note-off in MIDI, so it is left out. Pitches come in the
        // order the library took them, and a repeated or looped note appears once for each time it
        // sounds.
        for (const BvTimerRecord& r : fake.played)
            if (!IsCommand(r.message) && (r.message & 0xF0) == 0x90 && Data2Of(r.message) > 0)
                pitches.push_back(int32_t(Data1Of(r.message)));
        return pitches;
    }
    int Count(const std::string& call) const {
        return int(std::count(fake.calls.begin(), fake.calls.end(), call));
    }

    bvtest::FakeTimerLibrary fake;
    CMidiPlayback* window = nullptr;
};

} // namespace

TEST_F(Playback, StartWritesTheStartRecordThenEventsWithCookiesAndHighlightsInOrder) {
    ViewedDocument doc;
    TwoMeasures(doc);
    doc.midi.StartPlayback();
    ASSERT_TRUE(doc.midi.IsPlaying());
    EXPECT_EQ(fake.startTick, 0);
    EXPECT_EQ(Count("StartTimer"), 1);

    Run(0);
    ASSERT_FALSE(fake.played.empty());
    const BvTimerRecord& start = fake.played.front();
    EXPECT_EQ(start.time, 0u);
    EXPECT_EQ(start.message, 0u);
    EXPECT_EQ(start.cookie, 0u);
    RunToEnd();
    // Counting begins at 1 because record 0 is the start record, whose message and cookie are both
    // 0. After it, a record holding a MIDI message must carry a cookie, while empty messages and
    // command words may go without.
    for (size_t i = 1; i < fake.played.size(); ++i) {
        const BvTimerRecord& r = fake.played[i];
        EXPECT_TRUE(!r.message || IsCommand(r.message) || r.cookie != 0) << "record " << i;
    }
    EXPECT_EQ(PlayedNoteOns(), (std::vector<int32_t>{60, 62, 64, 65, 67, 69, 71, 72}));

    // Every note lights when it sounds and goes out before the next one lights, each once.
    std::vector<ViewedDocument::Lit> expected;
    for (int32_t pitch : {60, 62, 64, 65, 67, 69, 71, 72}) {
        expected.push_back({pitch, true, true});
        // Going out is reported without a notehead, unlike lighting, so eight notes give sixteen
        // entries.
        expected.push_back({pitch, false, false});
    }
    EXPECT_EQ(doc.highlights, expected);
    // The position reached the second measure on its way.
    EXPECT_NE(std::find_if(doc.ticks.begin(), doc.ticks.end(), [](int32_t t) { return t >= kMeasure; }),
              doc.ticks.end());
}

TEST_F(Playback, RunningOutOfEventsStopsAndRewinds) {
    ViewedDocument doc;
    TwoMeasures(doc);
    doc.midi.StartPlayback();
    RunToEnd();
    EXPECT_FALSE(window->IsPlayingFlag());
    EXPECT_FALSE(doc.midi.IsPlaying());
    EXPECT_FALSE(doc.midi.IsPaused());
    EXPECT_FALSE(fake.running);
    EXPECT_EQ(Count("StopTimer"), 1);
    auto* controller = static_cast<CPlaybackController*>(doc.midi.FindPlayController());
    EXPECT_EQ(controller->GetPlayTime(), 0);
    // Stopping must also empty the player's queues, so that no record or pending highlight is
    // carried over into the next start.
    EXPECT_EQ(controller->GetPlayer()->GetRecordCount(), 0u);
    EXPECT_EQ(controller->GetPlayer()->GetHighlightCount(), 0u);
    ASSERT_FALSE(doc.finalTimes.empty());
}

TEST_F(Playback, PassingTheRangeEndStopsAndRewindsAndANoteAtTheEndIsNotWritten) {
    ViewedDocument doc;
    TwoMeasures(doc);
    // Both measure indices are inclusive: 0 to 0 covers one measure and ends at tick 480.
    doc.midi.SetPlayRange(0, 0, false);
    doc.midi.StartPlayback();
    auto* controller = static_cast<CPlaybackController*>(doc.midi.FindPlayController());
    EXPECT_EQ(controller->GetRangeEnd(), kMeasure);
    RunToEnd(40);
    EXPECT_FALSE(doc.midi.IsPlaying());
    EXPECT_TRUE(controller->IsAtRest());
    EXPECT_EQ(controller->GetPlayTime(), 0);
    // G4 starts exactly at the range end.
    EXPECT_EQ(PlayedNoteOns(), (std::vector<int32_t>{60, 62, 64, 65}));
}

TEST_F(Playback, ALoopWritesItsLoopRecordAtTheRangeEnd) {
    ViewedDocument doc;
    TwoMeasures(doc);
    doc.midi.SetPlayRange(1, 1, false);
    doc.midi.SetLoopPlayback(true);
    doc.midi.StartPlayback();
    auto* controller = static_cast<CPlaybackController*>(doc.midi.FindPlayController());
    // Playback begins one tick ahead of the range, at 479 for a measure that starts at 480. A
    // start from time 0 stays at 0, as the first test shows.
    EXPECT_EQ(fake.startTick, kMeasure - 1);
    // A loop does not end by itself, so the test runs a fixed 720 ticks instead of using RunToEnd.
    // From 479, the first pass reaches its end after 481 ticks, the second pass plays G4 there and
    // A4 at 601, and B4 would be due at 721, one tick too late.
    for (int i = 0; i < 12; ++i)
        Run(60);
    const auto loop = std::find_if(fake.played.begin(), fake.played.end(),
                                   [](const BvTimerRecord& r) { return CommandTypeOf(r.message) == kLoop; });
    ASSERT_NE(loop, fake.played.end());
    // This comes to 960, the end of measure 1 in play time.
    EXPECT_EQ(int32_t(loop->time), 2 * kMeasure - 1 + 1);
    // The value is 480, which for this range equals both its start and its length.
    EXPECT_EQ(WordValue24(loop->message), uint32_t(kMeasure));
    EXPECT_EQ(loop->message2, loop->message);
    EXPECT_TRUE(doc.midi.IsPlaying());
    // The second pass plays the measure again.
    EXPECT_EQ(PlayedNoteOns(), (std::vector<int32_t>{67, 69, 71, 72, 67, 69}));
    // The position is folded back into the range; without that, 720 ticks from 479 would give
    // 1199.
    EXPECT_LT(controller->GetPlayTime(), 2 * kMeasure);
    doc.midi.StopAndRewind();
}

TEST_F(Playback, PauseResumesFromThePausedTimeMinusOneAndStopRewinds) {
    ViewedDocument doc;
    TwoMeasures(doc);
    doc.midi.StartPlayback();
    Run(0);
    Run(200);
    Run(0);
    doc.midi.Stop();
    EXPECT_TRUE(doc.midi.IsPaused());
    auto* controller = static_cast<CPlaybackController*>(doc.midi.FindPlayController());
    // Read before playback starts again, because the controller's time moves on once the clock
    // runs.
    const int32_t paused = controller->GetPlayTime();
    EXPECT_GT(paused, 0);
    doc.midi.StartPlayback();
    EXPECT_EQ(fake.startTick, paused - 1);
    doc.midi.StopAndRewind();
    EXPECT_FALSE(doc.midi.IsPaused());
    EXPECT_EQ(controller->GetPlayTime(), 0);
}

TEST_F(Playback, ARepeatPlaysInPlayOrderAndTheClocksConvertAcrossIt) {
    // |: A B :| C, whole notes: A B A B C.
    ViewedDocument doc;
    CPart* part = doc.MakePart(1, 3);
    const int32_t pitches[] = {C4, D4, E4};
    for (int i = 0; i < 3; ++i)
        doc.Chord(doc.Measure(part, i), 0x1000, 0, kW, {pitches[i]});
    // With no left repeat in the part, the right repeat goes back to the start, so the play order
    // is systems 0, 1, 0, 1, 2.
    part->GetSystemManager()->GetSystem(1)->GetEndBarline()->SetParam(CBarlineChunk::kParamType,
                                                                      CBarlineChunk::kRightRepeat);
    doc.Finish();
    doc.midi.StartPlayback();
    auto* controller = static_cast<CPlaybackController*>(doc.midi.FindPlayController());
    struct Case {
        int32_t play, model;
    };
    // Play time counts the repeated systems again, while model time is the place in the score.
    // Play tick 970 is 10 ticks into the third entry, which is system 0, so it maps to model tick
    // 10; play tick 1930 lies in the fifth entry, system 2, and maps to 970.
    for (const Case& c : {Case{10, 10}, Case{kMeasure + 5, kMeasure + 5}, Case{2 * kMeasure + 10, 10},
                          Case{4 * kMeasure + 10, 2 * kMeasure + 10}})
        EXPECT_EQ(controller->PlayToModel(0, c.play), c.model) << c.play;
    // The way back from model tick 970 skips both passes of A and B and gives 1930. Times before
    // the start are clamped to 0.
    EXPECT_EQ(controller->ModelToPlay(0, 2 * kMeasure + 10), 4 * kMeasure + 10);
    EXPECT_EQ(controller->ModelToPlay(0, -5), 0);
    EXPECT_EQ(controller->GetPlayLength(0), 5 * kMeasure);
    RunToEnd(120);
    EXPECT_EQ(PlayedNoteOns(), (std::vector<int32_t>{60, 62, 60, 62, 64}));
    std::vector<uint32_t> onsets;
    for (const BvTimerRecord& r : fake.played)
        if (!IsCommand(r.message) && (r.message & 0xF0) == 0x90)
            onsets.push_back(r.time);
    // Records are stamped in play time, so onsets keep rising through the repeat: the second A is
    // due at 960, not at 0.
    EXPECT_EQ(onsets, (std::vector<uint32_t>{0, 480, 960, 1440, 1920}));
}

TEST_F(Playback, ASecondDocumentTakesOverAndClosingAPlayingDocumentStopsTheLibrary) {
    ViewedDocument first;
    TwoMeasures(first);
    // Held on the heap so that it can be destroyed in mid-playback while the window still exists.
    auto second = std::make_unique<ViewedDocument>();
    TwoMeasures(*second);
    first.midi.StartPlayback();
    Run(0);
    second->midi.StartPlayback();
    EXPECT_FALSE(first.midi.IsPlaying());
    EXPECT_TRUE(second->midi.IsPlaying());
    EXPECT_EQ(window->GetController(), second->midi.FindPlayController());
    // Taken after the takeover, so that a stop caused by switching documents is not counted as the
    // one caused by closing.
    const int stops = Count("StopTimer");
    second.reset();
    EXPECT_EQ(Count("StopTimer"), stops + 1);
    EXPECT_FALSE(window->IsPlayingFlag());
    // The window must let go of the controller, which would otherwise be left pointing into a
    // destroyed document.
    EXPECT_EQ(window->GetController(), nullptr);
}

TEST_F(Playback, WithoutTheLibraryPlayStaysIdle) {
    ViewedDocument doc;
    TwoMeasures(doc);
    UnloadTimerDll();
    doc.midi.StartPlayback();
    EXPECT_FALSE(doc.midi.IsPlaying());
    EXPECT_FALSE(doc.midi.IsPaused());
}

TEST_F(Playback, APastLastSystemTimeCountsWholePasses) {
    ViewedDocument doc;
    TwoMeasures(doc);
    auto* controller = static_cast<CPlaybackController*>(doc.midi.GetPlayController());
    // This is tick 1680, which lies 1200 ticks past the start of the last system at 480. That is
    // two and a half measures, and the half is dropped, giving 2 passes. Tick 490 is still inside
    // the system and gives 0.
    controller->SetCurrentTime(kMeasure + kMeasure * 5 / 2);
    EXPECT_EQ(controller->GetCurrentSystem(), doc.midi.GetPart(0)->GetLastSystem());
    EXPECT_EQ(controller->GetPassCount(), 2);
    controller->SetCurrentTime(kMeasure + 10);
    EXPECT_EQ(controller->GetPassCount(), 0);
}

TEST_F(Playback, VolumeAndPanControllersSetTheInstrumentToTheirUpperSevenBits) {
    ViewedDocument doc;
    CPart* part = doc.MakePart(1, 1);
    CMeasure* measure = doc.Measure(part, 0);
    doc.Melody(measure, kQ, {C4, D4, E4, F4});
    const int32_t id = TakeNextId(doc.counter);
    ASSERT_TRUE(CreateSimpleMeasureChunk(kTagDynamicsSymbol, id, measure, 0x1000, 9));
    auto* forte = dynamic_cast<CDynaSymbolChunk*>(measure->FindChunkById(id));
    ASSERT_NE(forte, nullptr);
    forte->SetVolume(100);
    doc.Finish();
    CMidiMeasure* first = doc.Track()->GetFirstMeasure();
    CMidiInstrument* instrument = nullptr;
    // Controller 7 is channel volume in MIDI. The first such event in the measure supplies the
    // instrument, which the pan event below shares so that both results can be read from one
    // object.
    for (const auto& e : first->GetEvents())
        if (auto* c = dynamic_cast<CMidiControlEvent*>(e.get()); c && c->GetController() == 7 && !instrument)
            instrument = c->GetInstrument();
    ASSERT_NE(instrument, nullptr);
    // A pan a little left of the centre, with a fine part that a 7-bit receiver never sees.
    auto pan = std::make_unique<CMidiControlEvent>(TakeNextId(doc.counter));
    pan->SetController(10);
    // The 14-bit value is 30 * 128 + 5 = 3845. Its upper seven bits give the 30 expected below,
    // and the 5 is lost.
    pan->SetValue(30 << 7 | 5);
    pan->SetInstrument(instrument);
    // Added after Finish, straight into the MIDI measure, so this event has no symbol in the
    // score; it must be there before playback starts.
    first->AddEvent(std::move(pan));
    doc.midi.StartPlayback();
    RunToEnd();
    EXPECT_EQ(instrument->GetVolume(), 100);
    EXPECT_EQ(instrument->GetPan(), 30);
}

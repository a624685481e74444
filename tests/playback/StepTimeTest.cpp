// Step-time recording's keypad commands and the computer keyboard played as a drum kit, over the fake
// timer library.
#include "app/ui/PlaybackKeys.h"
#include "app/ui/StepRecWnd.h"
#include "midi/MidiSystem.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/MidiRecorder.h"
#include "playback/PcKeyboardInput.h"
#include "playback/PlaybackController.h"
#include "tests/playback/FakeTimerLibrary.h"
#include "tests/playback/ScoreMidiFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace midifix;

namespace {

// Feeds raw MIDI words and numbered commands to the recorder and checks the resulting tick and
// notes, then feeds key messages to the computer keyboard input and checks the words that reach
// the fake library. The last test joins the two sides through the real keypad window and Qt key
// events. Positions are compared in ticks built from the quarter, with four quarters to a measure.
// The recorder and controller pointers are filled in only once a test asks the document for its
// play controller, so Tick must not be called before that.
constexpr int32_t kQuarter = CMidi::kDefaultTicksPerQuarter;
constexpr int32_t kMeasure = 4 * kQuarter;

// Status in the low byte, key in the second, velocity 100 in the third: On(60) is 0x643C90.
uint32_t On(int32_t key) {
    return 0x90u | uint32_t(key) << 8 | 100u << 16;
}
uint32_t Off(int32_t key) {
    return 0x80u | uint32_t(key) << 8;
}

class StepRecording : public ::testing::Test {
protected:
    // The members already exist when this body runs, so the fake library is in place before the
    // playback and port manager are first used.
    StepRecording() {
        GetMidiPlayback();
        GetMidiPortManager()->ApplyPortChoice(1, 2);
        doc.MakePart(1, 3);
        doc.Finish();
    }
    ~StepRecording() override {
        // Recording stops while the playback still exists, and the port choice goes back before
        // the playback is deleted. The factory is cleared last because it may hold a reference to
        // a local of the finished test.
        doc.midi.StopAndRewind();
        GetMidiPortManager()->ApplyPortChoice(1, 0);
        DeleteMidiPlayback();
        SetStepKeypadFactory(nullptr);
    }
    // Sets controller and recorder, so it comes first in a test that uses them. A failed ASSERT
    // leaves only this method, not the test that called it.
    void Start() {
        controller = static_cast<CPlaybackController*>(doc.midi.GetPlayController(true));
        recorder = controller->GetRecorder();
        recorder->SetRecordTargets({doc.Track(0, 0)}, {128});
        doc.midi.StartRecording(CMidiPlayback::kRecordStepTime);
        ASSERT_TRUE(doc.midi.IsRecording());
    }
    // All keys go down before the first is released, so a list is one chord and moves the position
    // by a single step.
    void Play(std::initializer_list<int32_t> keys) {
        for (int32_t key : keys)
            recorder->ProcessInput(0, On(key));
        for (int32_t key : keys)
            recorder->ProcessInput(0, Off(key));
    }
    int32_t Tick() const { return controller->GetCurrentTick(); }

    // Declared before the document, so it is destroyed after it.
    bvtest::FakeTimerLibrary fake;
    MidiDocument doc;
    CPlaybackController* controller = nullptr;
    CMidiRecorder* recorder = nullptr;
};

// Counts living instances in an int owned by the test, which can still be read after the recorder
// has destroyed the keypad.
struct CountingKeypad : IStepKeypad {
    explicit CountingKeypad(int& alive) : alive(alive) { ++alive; }
    ~CountingKeypad() override { --alive; }
    void ShowKeypad() override { ++shown; }
    int& alive;
    int shown = 0;
};

} // namespace

TEST_F(StepRecording, TheKeypadOpensWithTheRecordingAndClosesWithIt) {
    int alive = 0;
    SetStepKeypadFactory([&alive] { return std::make_unique<CountingKeypad>(alive); });
    Start();
    ASSERT_NE(recorder->GetKeypad(), nullptr);
    EXPECT_EQ(static_cast<CountingKeypad*>(recorder->GetKeypad())->shown, 1);
    EXPECT_EQ(alive, 1);
    // Must happen before the test returns: the keypad's destructor writes to the local counter.
    doc.midi.StopAndRewind();
    EXPECT_EQ(recorder->GetKeypad(), nullptr);
    EXPECT_EQ(alive, 0);
}

TEST_F(StepRecording, StepValuesSetTheLengthOfTheNextNote) {
    Start();
    struct Case {
        int32_t command, length;
    };
    const int32_t start = Tick();
    int32_t at = start;
    // The cases run on from each other, so the expected position accumulates: after the first
    // three it is 1 + 1/2 + 2 = 3.5 quarters past the start. One wrong length therefore also fails
    // the cases after it.
    for (const Case& c : {Case{318, kQuarter}, Case{319, kQuarter / 2}, Case{317, 2 * kQuarter},
                          Case{310, 2 * kQuarter / 3}, Case{322, kQuarter / 16}, Case{313, 3 * kQuarter}}) {
        recorder->StepTimeInput(c.command);
        Play({60});
        at += c.length;
        EXPECT_EQ(Tick(), at) << c.command;
    }
}

TEST_F(StepRecording, WithdrawingRemovesTheWholeLastChordAndGoesBack) {
    Start();
    const int32_t start = Tick();
    Play({60});
    Play({60, 64, 67});
    EXPECT_EQ(Tick(), start + 2 * kQuarter);
    ASSERT_EQ(doc.Notes(doc.Track(0, 0)).size(), 4u);
    // One note plus a chord of three makes four; a single command takes the three away and goes
    // back one quarter, not three.
    recorder->StepTimeInput(323);
    EXPECT_EQ(Tick(), start + kQuarter);
    EXPECT_EQ(doc.Notes(doc.Track(0, 0)).size(), 1u);
    recorder->StepTimeInput(323);
    recorder->StepTimeInput(323); // nothing left: nothing happens
    EXPECT_EQ(Tick(), start);
    EXPECT_TRUE(doc.Notes(doc.Track(0, 0)).empty());
    // A chord still held is dropped where it stands.
    recorder->ProcessInput(0, On(62));
    recorder->ProcessInput(0, On(65));
    recorder->ProcessInput(0, Off(62));
    // Key 62 is up but 65 is still down, so the chord has not been completed and the position has
    // not moved.
    recorder->StepTimeInput(323);
    EXPECT_EQ(Tick(), start);
    EXPECT_TRUE(doc.Notes(doc.Track(0, 0)).empty());
    // The late release belongs to a withdrawn chord and must not bring a note back.
    recorder->ProcessInput(0, Off(65));
    EXPECT_TRUE(doc.Notes(doc.Track(0, 0)).empty());
}

TEST_F(StepRecording, BeatAndMeasureMovesFollowTheColumns) {
    Start();
    // At the model's first beat, back a beat or a measure is the start.
    controller->MoveTo(0);
    recorder->StepTimeInput(324);
    EXPECT_EQ(Tick(), 0);
    recorder->StepTimeInput(326);
    EXPECT_EQ(Tick(), 0);
    recorder->StepTimeInput(325);
    EXPECT_EQ(Tick(), kQuarter);
    // Sent from the second beat, the move goes to the start of the next measure, not to its second
    // beat.
    recorder->StepTimeInput(327);
    EXPECT_EQ(Tick(), kMeasure);
    // From a second column's first beat back into the last beat of the first.
    recorder->StepTimeInput(324);
    EXPECT_EQ(Tick(), 3 * kQuarter);
    recorder->StepTimeInput(325);
    EXPECT_EQ(Tick(), kMeasure);
    recorder->StepTimeInput(326);
    EXPECT_EQ(Tick(), 0);
    // The last beat of the last column moves into that column's next pass.
    controller->MoveTo(2 * kMeasure + 3 * kQuarter);
    recorder->StepTimeInput(325);
    // The tick keeps counting instead of jumping back: 11 quarters plus one is 12, the end of
    // three measures, and the pass count tells the repeat apart.
    EXPECT_EQ(Tick(), 3 * kMeasure);
    EXPECT_EQ(controller->GetPassCount(), 1);
    recorder->StepTimeInput(324);
    EXPECT_EQ(Tick(), 2 * kMeasure + 3 * kQuarter);
}

TEST_F(StepRecording, CommandsOutsideAStepRecordingAreIgnored) {
    // The controller is fetched without starting a recording, so the move and the eighth-note
    // value below must both leave no trace.
    controller = static_cast<CPlaybackController*>(doc.midi.GetPlayController(true));
    recorder = controller->GetRecorder();
    const int32_t before = Tick();
    recorder->StepTimeInput(327);
    recorder->StepTimeInput(319);
    EXPECT_EQ(Tick(), before);
    EXPECT_EQ(recorder->GetStepNumerator(), 1);
    EXPECT_EQ(recorder->GetStepDenominator(), 1);
}

// --- the computer keyboard -----------------------------------------------------------------------------

class DrumKeys : public ::testing::Test {
protected:
    DrumKeys() { GetMidiPortManager()->ApplyPortChoice(1, 0); }
    // Deletes the shared input object so that its enabled state does not reach the next test.
    ~DrumKeys() override { DeletePcKeyboardInput(); }
    // The low byte is note-on or note-off on MIDI channel 10, then come the note, the velocity and
    // 158 in the top byte: NoteWord(35, true) is 0x9E552399.
    static uint32_t NoteWord(int32_t note, bool on) {
        return 158u << 24 | (on ? 0x99u : 0x89u) | uint32_t(note) << 8 | uint32_t(on ? 85 : 64) << 16;
    }
    bvtest::FakeTimerLibrary fake;
};

TEST_F(DrumKeys, AHeldKeyPlaysOneNoteOnAndOneNoteOff) {
    CPcKeyboardInput* keys = GetPcKeyboardInput();
    // Disabled: nothing is taken.
    EXPECT_FALSE(keys->OnKeyMessage(CPcKeyboardInput::kKeyDown, 'Z', 0, false, false));
    keys->Enable(1);
    EXPECT_TRUE(keys->OnKeyMessage(CPcKeyboardInput::kKeyDown, 'Z', 0, false, false));
    EXPECT_TRUE(
        keys->OnKeyMessage(CPcKeyboardInput::kKeyDown, 'Z', CPcKeyboardInput::kRepeatFlag, false, false));
    EXPECT_TRUE(keys->OnKeyMessage(CPcKeyboardInput::kKeyUp, 'Z', 0, false, false));
    // Shift+Z is another key, the space bar passes, unmapped keys are taken and play nothing.
    EXPECT_TRUE(keys->OnKeyMessage(CPcKeyboardInput::kKeyDown, 'Z', 0, true, false));
    EXPECT_FALSE(keys->OnKeyMessage(CPcKeyboardInput::kKeyDown, ' ', 0, false, false));
    EXPECT_TRUE(keys->OnKeyMessage(CPcKeyboardInput::kKeyDown, 'Q', 0, false, false));
    // Only the first press and its release send anything; the repeat, Shift+Z, space and Q add no
    // message.
    ASSERT_EQ(fake.messages.size(), 2u);
    EXPECT_EQ(fake.messages[0], (bvtest::FakeTimerLibrary::Sent{NoteWord(35, true), 1}));
    // The mask keeps the top and status bytes. The note is checked on the next line, and the
    // release velocity is left open.
    EXPECT_EQ(fake.messages[1].word & 0xFF0000FFu, 158u << 24 | 0x89u);
    EXPECT_EQ((fake.messages[1].word >> 8) & 0x7F, 35u);
    keys->Disable();
    EXPECT_FALSE(keys->OnKeyMessage(CPcKeyboardInput::kKeyDown, 'Z', 0, false, false));
}

TEST_F(DrumKeys, TheDefaultKeysPlayTheirNotesWithoutModifiers) {
    EXPECT_EQ(GetDefaultNoteKey(35), 'Z');
    EXPECT_EQ(GetDefaultNoteKey(46), 0xBC);
    // No default key is reported as 0, while NoteOf reports no note as -1, since 0 is a valid MIDI
    // note.
    EXPECT_EQ(GetDefaultNoteKey(37), 0);
    CPcKeyboardInput* keys = GetPcKeyboardInput();
    EXPECT_EQ(keys->NoteOf('X'), 36);
    EXPECT_EQ(keys->NoteOf(CPcKeyboardInput::KeyCode('X', true, false)), -1);
    EXPECT_EQ(keys->NoteOf('Q'), -1);
}

TEST_F(DrumKeys, ADrumKitRecordingEnablesTheKeyboardUntilItEnds) {
    GetMidiPlayback();
    GetMidiPortManager()->ApplyPortChoice(1, 2);
    MidiDocument doc;
    doc.MakePart(1, 2);
    doc.Finish();
    auto* controller = static_cast<CPlaybackController*>(doc.midi.GetPlayController(true));
    controller->GetRecorder()->SetRecordTargets({doc.Track(0, 0)}, {128});
    doc.midi.StartRecording(CMidiPlayback::kRecordDrumKit);
    // Nothing here calls Enable; starting the drum kit recording does it, and stopping undoes it.
    EXPECT_TRUE(GetPcKeyboardInput()->IsEnabled());
    EXPECT_EQ(GetPcKeyboardInput()->GetMode(), 1);
    doc.midi.StopAndRewind();
    EXPECT_FALSE(GetPcKeyboardInput()->IsEnabled());
    GetMidiPortManager()->ApplyPortChoice(1, 0);
    DeleteMidiPlayback();
}

// --- the keypad window ---------------------------------------------------------------------------------

TEST_F(StepRecording, TheKeypadWindowTakesKeypadKeysOnlyWhileItIsOpen) {
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"));
    EXPECT_FALSE(FilterPlaybackKeys(&plus));
    // Has to precede Start, as the keypad is created when the recording begins.
    InstallStepKeypad();
    Start();
    controller->MoveTo(0);
    ASSERT_NE(ActiveStepRecorder(), nullptr);
    CStepRecWnd* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* keypad = qobject_cast<CStepRecWnd*>(w))
            window = keypad;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Step Time Recording Keyboard"));
    EXPECT_TRUE(FilterPlaybackKeys(&plus));
    EXPECT_EQ(Tick(), kMeasure);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"));
    // The release is taken as well but must not move a second time.
    EXPECT_TRUE(FilterPlaybackKeys(&release));
    EXPECT_EQ(Tick(), kMeasure);
    // Keypad 3 picks a half; a letter passes.
    QKeyEvent three(QEvent::KeyPress, Qt::Key_3, Qt::KeypadModifier, QStringLiteral("3"));
    EXPECT_TRUE(FilterPlaybackKeys(&three));
    EXPECT_EQ(recorder->GetStepDenominator(), 2);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_FALSE(FilterPlaybackKeys(&letter));
    // A click on the picture's Enter key moves a beat.
    const QPoint enter(window->Strip().x() + 270, window->Strip().y() + 180);
    // The point is in window coordinates, so it is mapped back into the strip for the click.
    QTest::mouseClick(window->Strip().window()->childAt(enter), Qt::LeftButton, {},
                      window->Strip().mapFrom(window, enter));
    EXPECT_EQ(Tick(), kMeasure + kQuarter);
    QPointer<CStepRecWnd> watch(window);
    doc.midi.StopAndRewind();
    // Deferred deletions wait for an event loop, which is not running here, so they are delivered
    // by hand before the guarded pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_FALSE(FilterPlaybackKeys(&plus));
}

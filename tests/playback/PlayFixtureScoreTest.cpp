// A stored piano score opened and played in the running program (offscreen, over the fake timer library):
// every note of its MIDI model reaches the library on its instrument's channel, and playing changes
// nothing that is saved.
#include "app/Brevisto4Doc.h"
#include "app/ui/BVStatusBar.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "editing/ScoreEditor.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "platform/RecordingDeviceContext.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "playback/MidiPlayback.h"
#include "playback/PlaybackController.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Score.h"
#include "tests/app/ProgramHarness.h"
#include "tests/playback/FakeTimerLibrary.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr uint32_t kNoteOnStatus = 0x90;

class PlayFixtureScore : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp.path().toStdString() + "/data"));
        bvtest::Responder().Clear();
        // Run alone, nothing else has registered the kinds a score file is read with.
        treefix::RegisterKinds();
        ASSERT_TRUE(bvtest::StartProgram(app, frame));
        frame->resize(1000, 700);
        frame->show();
        GetMidiPlayback();
    }
    void TearDown() override { bvtest::StopProgram(app); }

    // A copy of the fixture piano score, opened in the program; null when it could not be.
    app::CBrevisto4Doc* OpenPiano() {
        if (!QFile::copy(QString::fromStdString(bvtest::SourcePath("tests/fixtures/scores/piano.zaz")), path))
            return nullptr;
        auto* doc = dynamic_cast<app::CBrevisto4Doc*>(
            app->GetTemplate(app::CBrevisto4App::TEMPLATE_ZAZ)->OpenDocumentFile(path.toStdString()));
        QCoreApplication::processEvents();
        return doc;
    }
    // Play from the start, by the command a musician gives; false when the model did not start playing.
    bool PlayFromTheStart(CMidi* midi) {
        return frame->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_REWIND) &&
               frame->Commands().Execute(app::CBrevisto4Doc::ID_PLAY_PAUSE) && midi->IsPlaying();
    }

    QTemporaryDir tmp;
    const QString path = tmp.path() + "/piano.zaz";
    bvtest::FakeTimerLibrary fake;
    std::unique_ptr<app::CBrevisto4App> app;
    app::CMainFrame* frame = nullptr;
};

TEST_F(PlayFixtureScore, ThePianoPieceSoundsOnItsInstrumentsChannelsAndPlayingChangesNothingSaved) {
    app::CBrevisto4Doc* doc = OpenPiano();
    ASSERT_NE(doc, nullptr);
    CMidi* midi = doc->GetMidi();
    ASSERT_NE(midi, nullptr);
    // The channels the model's notes play on, and how many notes start on each.
    std::map<int32_t, int> expected;
    for (int32_t t = 0; t < midi->GetPart(0)->GetTrackCount(); ++t) {
        CMidiTrack* track = midi->GetPart(0)->GetTrack(t);
        for (int32_t m = 0; m < track->GetMeasureCount(); ++m)
            for (const auto& e : track->GetMeasureAt(m)->GetEvents())
                if (auto* note = dynamic_cast<CMidiNote*>(e.get());
                    note && note->GetStatus() == kStatusNoteOn && !note->GetTiePrevious())
                    ++expected[note->GetChannel()];
    }
    ASSERT_FALSE(expected.empty());
    // What the program saves before playing.
    auto savedBytes = [&]() {
        if (!doc->OnSaveDocument(path.toStdString()))
            return QByteArray();
        QFile saved(path);
        return saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
    };
    const QByteArray before = savedBytes();
    ASSERT_FALSE(before.isEmpty());

    ASSERT_TRUE(PlayFromTheStart(midi));
    for (int step = 0; step < 2000 && midi->IsPlaying(); ++step) {
        fake.Advance(120);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(midi->IsPlaying()) << "play ends by itself at the end of the music";
    std::map<int32_t, int> heard;
    for (const BvTimerRecord& r : fake.played)
        if ((r.message & 0xF0) == kNoteOnStatus && ((r.message >> 16) & 0x7F) > 0)
            ++heard[int32_t(r.message & 0x0F)];
    EXPECT_EQ(heard, expected);

    EXPECT_EQ(savedBytes(), before) << "playing changes nothing that is saved";
}

// The page of a note, counted from 0; -1 when it is on none.
int PageOf(CScore* score, const CNoteChunk* note) {
    const CMeasure* measure = note->GetStem() ? note->GetStem()->GetMeasure() : nullptr;
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    for (int p = 0; system && p < score->GetPageCount(); ++p)
        if (score->GetPage(p)->FindBlockOfSystem(system))
            return p;
    return -1;
}

// The numbers of the vertical ruler that stand in the window, top first.
std::vector<int> VerticalRulerNumbers(app::CBrevisto4View* view) {
    platform::RecordingDeviceContext dc;
    view->VerticalRuler().DrawBand(dc);
    std::vector<std::pair<int, int>> shown;
    for (const platform::RecordedCall& c : dc.CallsOf("TextOut"))
        if (c.args[1] >= 0 && c.args[1] < view->height())
            shown.emplace_back(c.args[1], std::stoi(c.text));
    std::sort(shown.begin(), shown.end());
    std::vector<int> numbers;
    for (const auto& [y, n] : shown)
        numbers.push_back(n);
    return numbers;
}

TEST_F(PlayFixtureScore, PlayLightsTheNotesFromTheFirstFollowsThemOverThePagesAndLastsAsTheMusic) {
    app::CBrevisto4Doc* doc = OpenPiano();
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<app::CBrevisto4View*>(doc->FirstView());
    ASSERT_NE(view, nullptr);
    CScore* score = doc->GetScore();
    ASSERT_EQ(score->GetPageCount(), 2);
    CMidi* midi = doc->GetMidi();
    auto pageText = [&] { return frame->StatusBar()->PaneText(app::CBVStatusBar::ID_PANE_PAGE); };
    EXPECT_EQ(pageText(), " Page 1 / 2");
    // Every note of the piece with its start, and those of the first measure.
    std::vector<std::pair<int32_t, CNoteChunk*>> notes;
    CMidiPart* part = midi->GetPart(0);
    for (int32_t t = 0; t < part->GetTrackCount(); ++t)
        for (int32_t m = 0; m < part->GetTrack(t)->GetMeasureCount(); ++m)
            for (const auto& e : part->GetTrack(t)->GetMeasureAt(m)->GetEvents())
                if (auto* note = dynamic_cast<CMidiNote*>(e.get()))
                    if (auto* chunk = dynamic_cast<CNoteChunk*>(note->GetScoreObject()))
                        notes.emplace_back(note->GetAbsoluteTime(), chunk);
    ASSERT_FALSE(notes.empty());

    ASSERT_TRUE(PlayFromTheStart(midi));
    fake.Advance(0);
    QCoreApplication::processEvents();
    for (const auto& [start, chunk] : notes) {
        if (start == 0) {
            EXPECT_TRUE(chunk->IsHighlighted()) << "the first notes light as they sound";
        }
    }

    // In steps of a sixteenth: what sounds on page 2 is shown, and the window speaks of page 2.
    auto* controller = static_cast<CPlaybackController*>(midi->FindPlayController());
    const int32_t length = controller->GetPlayLength(0);
    bool followed = false;
    for (int step = 0; step < 4000 && midi->IsPlaying(); ++step) {
        fake.Advance(midi->GetTicksPerQuarter() / 4);
        QCoreApplication::processEvents();
        for (const auto& [start, chunk] : notes) {
            if (!chunk->IsHighlighted() || PageOf(score, chunk) != 1 || followed)
                continue;
            const platform::Rect page = view->GetEditor()->GetPageRect(1);
            const platform::Point at = view->GetScrollPosition();
            EXPECT_GE(at.y + view->height(), page.top) << "the view follows the music to page 2";
            EXPECT_EQ(pageText(), " Page 2 / 2");
            followed = true;
        }
    }
    EXPECT_TRUE(followed);
    EXPECT_FALSE(midi->IsPlaying()) << "play ends by itself at the end of the music";
    EXPECT_GE(fake.Now(), length) << "and not before";

    // Scrolled back to the top, the window speaks of page 1 again and its ruler counts down the page.
    view->ScrollTo(0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(pageText(), " Page 1 / 2");
    const std::vector<int> numbers = VerticalRulerNumbers(view);
    ASSERT_GE(numbers.size(), 3u);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << "the ruler counts from the page's top";
    EXPECT_LE(numbers.front(), 1);
    doc->SetModifiedFlag(false);
}

} // namespace

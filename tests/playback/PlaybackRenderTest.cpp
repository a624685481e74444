// A four-bar score played through the playback window, the real timer library and its synthesizer,
// rendered offline into a WAV file: the file lasts as long as the music and its fading, and every note
// starts within 5 ms of where the score's MIDI file puts it.
#include "dialogs/ui/AutoDrumDlgs.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMetaEvent.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/TimerDll.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/playback/ScoreMidiFixture.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

using namespace midifix;

namespace {

constexpr int kRate = 44100;
// A vibraphone's samples start within 2 ms of the note-on, so what is measured is the timing.
constexpr int32_t kVibraphone = 11;

std::vector<float> ReadMonoWav(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    if (bytes.size() < 44 || std::memcmp(bytes.constData(), "RIFF", 4) != 0)
        return {};
    std::vector<float> mono;
    const auto* s = reinterpret_cast<const int16_t*>(bytes.constData() + 44);
    const size_t frames = size_t(bytes.size() - 44) / 4;
    for (size_t i = 0; i < frames; ++i)
        mono.push_back((float(s[2 * i]) + float(s[2 * i + 1])) / 2.0f);
    return mono;
}

// Plays the model through the real timer library and its synthesizer into a WAV file, and reads it back.
std::vector<float> RenderOffline(CMidi& midi, const QString& wav) {
    qputenv("BVTIMER_RENDER_WAV", wav.toUtf8());
    qputenv("BVTIMER_NO_DEVICES", "1");
    CMidiPlayback* window = GetMidiPlayback();
    UnloadTimerDll();
    EXPECT_TRUE(LoadTimerDllFrom(BV_TIMERLIB_FILE, window->Handle()));
    qunsetenv("BVTIMER_RENDER_WAV");

    midi.StartPlayback();
    EXPECT_TRUE(midi.IsPlaying());
    QElapsedTimer clock;
    clock.start();
    while (window->IsPlayingFlag() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(window->IsPlayingFlag()) << "play ends by itself at the end of the music";
    EXPECT_FALSE(midi.IsPaused());
    // The controller's buffers go back to the library that made them, before it goes.
    midi.DetachPlayController();
    DeleteMidiPlayback();
    UnloadTimerDll();
    qunsetenv("BVTIMER_NO_DEVICES");
    return ReadMonoWav(wav);
}

// The loudest sample of the millisecond from `ms` on.
float Envelope(const std::vector<float>& pcm, double ms) {
    const size_t from = size_t(std::max(0.0, ms) * kRate / 1000.0);
    float peak = 0;
    for (size_t i = from; i < from + kRate / 1000 && i < pcm.size(); ++i)
        peak = std::max(peak, std::fabs(pcm[i]));
    return peak;
}

// The note onsets of the model's MIDI file as mido reads them, in ticks.
std::vector<int32_t> OnsetsByMido(CMidi& midi, const QString& dir) {
    const std::string path = (dir + "/score.mid").toStdString();
    CMidiFileWriter writer(midi);
    if (!writer.Write(path, 0))
        return {};
    QProcess mido;
    mido.start("/usr/bin/python3",
               {QString::fromStdString(bvtest::SourcePath("tests/playback/notes_with_mido.py")),
                QString::fromStdString(path)});
    if (!mido.waitForFinished(60000) || mido.exitCode() != 0)
        return {};
    std::vector<int32_t> onsets;
    std::istringstream lines(mido.readAllStandardOutput().toStdString());
    int pitch, onset, duration, velocity;
    while (lines >> pitch >> onset >> duration >> velocity)
        onsets.push_back(onset);
    return onsets;
}

} // namespace

TEST(PlaybackRender, FourBarsSoundWhereTheMidiFilePutsThem) {
    // Each beat an eighth note and an eighth rest, so that every note has faded before the next starts.
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 4);
    const int32_t melody[4][4] = {{C4, D4, E4, F4}, {G4, A4, B4, C5}, {C5, G4, E4, C4}, {E4, D4, C4, G4}};
    for (int m = 0; m < 4; ++m) {
        for (int beat = 0; beat < 4; ++beat) {
            doc.Chord(doc.Measure(part, m), 0x1000 * (2 * beat + 1), 0, kNoteValueEighth, {melody[m][beat]});
            doc.Rest(doc.Measure(part, m), 0x1000 * (2 * beat + 2), 0, kNoteValueEighth);
        }
    }
    doc.Finish();
    for (int32_t i = 0; i < doc.instruments.GetCount(); ++i)
        doc.instruments.GetAt(i)->SetProgram(kVibraphone);

    QTemporaryDir dir;
    dir.setAutoRemove(qgetenv("BV_KEEP_WAV").isEmpty());
    const std::vector<int32_t> expected = OnsetsByMido(doc.midi, dir.path());
    ASSERT_EQ(expected.size(), 16u);

    const std::vector<float> pcm = RenderOffline(doc.midi, dir.path() + "/score.wav");
    const double msPerTick =
        doc.midi.GetInitialTempo()->GetMicroseconds() / 1000.0 / doc.midi.GetTicksPerQuarter();
    const double musicMs = 4 * 4 * doc.midi.GetTicksPerQuarter() * msPerTick;
    const double lengthMs = pcm.size() * 1000.0 / kRate;
    EXPECT_GE(lengthMs, musicMs);
    EXPECT_LE(lengthMs, musicMs + 1000) << "the music and its fading, no more";

    auto envelope = [&pcm](double ms) { return Envelope(pcm, ms); };
    for (size_t n = 0; n < expected.size(); ++n) {
        const double ideal = expected[n] * msPerTick;
        float peak = 0;
        for (double ms = ideal; ms < ideal + 80; ms += 1)
            peak = std::max(peak, envelope(ms));
        EXPECT_GT(peak, 500.0f) << "note " << n << " is heard";
        float before = 0;
        for (double ms = ideal - 40; ms < ideal - 20; ms += 1)
            before = std::max(before, envelope(ms));
        double onset = -1;
        for (double ms = ideal - 20; ms < ideal + 60; ms += 1) {
            if (envelope(ms) > std::max(2.0f * before, 0.2f * peak)) {
                onset = ms;
                break;
            }
        }
        EXPECT_NEAR(onset, ideal, 5.0) << "note " << n;
    }
}

// The automatic drum track chosen in its dialog plays: every beat of the rock pattern is heard over two
// measures of rests.
TEST(PlaybackRender, TheDrumTrackChosenInItsDialogIsHeardOnEveryBeat) {
    bvtest::UserDataHome home;
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 2);
    for (int m = 0; m < 2; ++m)
        doc.Rest(doc.Measure(part, m), 0x1000, 0, kNoteValueWhole);
    doc.Finish();
    {
        bvtest::ScriptedDialogs script([](CScoreDialog& base) {
            auto& d = static_cast<CSelectAutoDrumPtrn&>(base);
            for (size_t row = 0; row < d.StyleRows().size(); ++row)
                if (d.StyleRows()[row].texts[0] == "Rock")
                    d.SelectStyle(int(row));
            d.OnInsert();
            return d.PressOK();
        });
        ASSERT_TRUE(EditAutoDrumTrack(*doc.score, doc.recorder));
    }
    ASSERT_NE(doc.midi.GetPart(0)->GetDrumTrack(), nullptr);

    QTemporaryDir dir;
    dir.setAutoRemove(qgetenv("BV_KEEP_WAV").isEmpty());
    const std::vector<float> pcm = RenderOffline(doc.midi, dir.path() + "/drums.wav");
    const double msPerQuarter = doc.midi.GetInitialTempo()->GetMicroseconds() / 1000.0;
    ASSERT_GE(pcm.size() * 1000.0 / kRate, 8 * msPerQuarter);
    for (int beat = 0; beat < 8; ++beat) {
        float peak = 0;
        for (double ms = beat * msPerQuarter; ms < beat * msPerQuarter + 80; ms += 1)
            peak = std::max(peak, Envelope(pcm, ms));
        EXPECT_GT(peak, 500.0f) << "beat " << beat;
    }
}

// The real timer library plays a C major scale through its built-in synthesizer, rendered offline into a
// WAV file: the notes sound where their ticks say, and the program hears of it in order, one message of a
// kind at a time.
#include "playback/TimerDll.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace timerwords;

namespace {

constexpr int kRate = 44100;
constexpr uint32_t kTicksPerQuarter = 480;
constexpr uint32_t kUsPerQuarter = 500000; // 120 beats per minute
constexpr double kMsPerTick = kUsPerQuarter / 1000.0 / kTicksPerQuarter;

// Re-arms each kind like the playback window does, except that the first tick is left waiting a while to
// show that no second one comes meanwhile.
class PlaybackStandIn : public platform::MessageTarget {
public:
    platform::LParam HandleMessage(const platform::Message& m) override {
        got.push_back(m);
        if (m.id == WM_TIMER_PERIOD) {
            if (!heldOnce) {
                heldOnce = true;
                held = true;
                return 0;
            }
            ++ticksBeforeReArm;
            DllSetPendingPeriod(buffer);
        } else if (m.id == WM_TIMER_TAKENEVENT) {
            DllSetPendingTakenEvent(buffer);
        } else if (m.id == WM_TIMER_ENDOFDATA) {
            drained = true;
        }
        return 0;
    }
    void Release() {
        held = false;
        ticksBeforeReArm = 0;
        DllSetPendingPeriod(buffer);
    }
    TimerBuffer buffer = nullptr;
    std::vector<platform::Message> got;
    bool heldOnce = false, held = false, drained = false;
    int ticksBeforeReArm = 0;
};

std::vector<float> ReadMonoWav(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    if (bytes.size() < 44 || std::memcmp(bytes.constData(), "RIFF", 4) != 0)
        return {};
    std::vector<float> mono;
    const auto* s = reinterpret_cast<const int16_t*>(bytes.constData() + 44);
    size_t frames = size_t(bytes.size() - 44) / 4;
    mono.reserve(frames);
    for (size_t i = 0; i < frames; ++i)
        mono.push_back((float(s[2 * i]) + float(s[2 * i + 1])) / 2.0f);
    return mono;
}

TEST(TimerLibraryRender, ScaleSoundsOnItsTicksAndMessagesComeInOrder) {
    QTemporaryDir dir;
    dir.setAutoRemove(qgetenv("BV_KEEP_WAV").isEmpty());
    const QString wav = dir.path() + "/scale.wav";
    if (!dir.autoRemove())
        printf("%s\n", qPrintable(wav));
    qputenv("BVTIMER_RENDER_WAV", wav.toUtf8());
    qputenv("BVTIMER_NO_DEVICES", "1");
    PlaybackStandIn window;
    UnloadTimerDll();
    ASSERT_TRUE(LoadTimerDllFrom(BV_TIMERLIB_FILE, window.Handle()));
    qunsetenv("BVTIMER_RENDER_WAV");

    window.buffer = DllAllocCircularBuffer(kTimerBufferRecords);
    ASSERT_NE(window.buffer, nullptr);
    DllMidiMessage(TypeValue(kReset, 0), 0);
    DllMidiMessage(TypeValue(kDivision, kTicksPerQuarter * 1024), 1);
    DllMidiMessage(TypeValue(kTempo, kUsPerQuarter), 0);
    // A vibraphone: its samples start within 2 ms of the note-on (the piano's take up to 9), so what is
    // measured is the library's timing, not the SoundFont's attack.
    DllMidiMessage(ShortMessage(0xC0, 11, 0), 1);

    // Eight short notes a quarter apart; each cookie names its record.
    const int keys[8] = {60, 62, 64, 65, 67, 69, 71, 72};
    uint32_t cookie = 0;
    for (int i = 0; i < 8; ++i) {
        uint32_t t = uint32_t(i) * kTicksPerQuarter;
        TTimerRecord on{t, ShortMessage(0x90, uint32_t(keys[i]), 110), 0, ++cookie, 0};
        TTimerRecord off{t + kTicksPerQuarter / 4, ShortMessage(0x80, uint32_t(keys[i]), 0), 0, ++cookie, 0};
        DllPutEvent(window.buffer, &on);
        DllPutEvent(window.buffer, &off);
    }
    DllEnableSound(1);
    ASSERT_EQ(DllStartTimer(1, 2000, 500, -1, 0, window.buffer, 0, 1), 1);

    QElapsedTimer clock;
    clock.start();
    bool released = false;
    while (!window.drained && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (window.held && !released && clock.elapsed() > 200) {
            released = true;
            int ticks = 0;
            for (const auto& m : window.got)
                ticks += m.id == WM_TIMER_PERIOD;
            EXPECT_EQ(ticks, 1) << "no second tick while the first one waits";
            window.Release();
        }
    }
    ASSERT_TRUE(window.drained);
    DllStopTimer();
    DllDisableSound();
    DllFreeCircularBuffer(window.buffer);
    UnloadTimerDll();
    qunsetenv("BVTIMER_NO_DEVICES");

    // The messages: ticks never go back, taken cookies rise and end with the last record.
    int32_t lastTick = -1;
    uint32_t lastCookie = 0;
    int taken = 0;
    for (const auto& m : window.got) {
        if (m.id == WM_TIMER_PERIOD) {
            EXPECT_GE(m.lParam, lastTick);
            lastTick = int32_t(m.lParam);
        } else if (m.id == WM_TIMER_TAKENEVENT) {
            EXPECT_GT(uint32_t(m.lParam), lastCookie);
            lastCookie = uint32_t(m.lParam);
            ++taken;
        }
    }
    EXPECT_GT(taken, 1);
    EXPECT_EQ(lastCookie, cookie);

    // The sound: every note is heard, and starts within 5 ms of its tick.
    std::vector<float> pcm = ReadMonoWav(wav);
    ASSERT_GT(pcm.size(), size_t(4 * kRate)) << "the scale and its fading";
    auto envelope = [&](double ms) {
        // Largest magnitude over the millisecond from `ms`.
        size_t from = size_t(std::max(0.0, ms) * kRate / 1000.0);
        float peak = 0;
        for (size_t i = from; i < from + kRate / 1000 && i < pcm.size(); ++i)
            peak = std::max(peak, std::fabs(pcm[i]));
        return peak;
    };
    for (int i = 0; i < 8; ++i) {
        const double ideal = i * double(kTicksPerQuarter) * kMsPerTick;
        float peak = 0;
        for (double ms = ideal; ms < ideal + 80; ms += 1)
            peak = std::max(peak, envelope(ms));
        EXPECT_GT(peak, 1000.0f) << "note " << i << " is heard";
        float before = 0;
        for (double ms = ideal - 60; ms < ideal - 30; ms += 1)
            before = std::max(before, envelope(ms));
        double onset = -1;
        for (double ms = ideal - 30; ms < ideal + 60; ms += 1)
            if (envelope(ms) > std::max(3.0f * before, 0.2f * peak)) {
                onset = ms;
                break;
            }
        EXPECT_NEAR(onset, ideal, 5.0) << "note " << i;
    }
}

} // namespace

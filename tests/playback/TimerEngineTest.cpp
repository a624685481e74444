// The timer library's engine, driven directly: recording from input ports, echo, the record buffer's
// messages, and the lock-free buffer between a writer and the play thread.
#include "timerlib/CircularBuffer.h"
#include "timerlib/Engine.h"
#include "timerlib/TimerWords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace timerwords;

namespace {

// Collects the message ids an engine posts. The mutex is needed because the engine may post from
// its play thread while the test counts. Each test declares it before the engine, so it outlives
// the engine that holds a pointer to it.
struct Posted {
    std::mutex mutex;
    std::vector<uint32_t> messages;
    // A static function fits the sink's plain callback; the sink's second field comes back as
    // `self`. The two payload arguments are ignored because these tests only count messages.
    static void Post(void* self, uint32_t message, uintptr_t, intptr_t) {
        auto* p = static_cast<Posted*>(self);
        std::lock_guard<std::mutex> lock(p->mutex);
        p->messages.push_back(message);
    }
    size_t Count(uint32_t message) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (uint32_t m : messages)
            n += m == message;
        return n;
    }
};

// Sends the rendered sound to /dev/null and asks for no devices, so the tests supply input
// themselves through OnInput or MidiMessage.
bvtimer::EngineOptions Offline() {
    bvtimer::EngineOptions o;
    o.renderWavPath = "/dev/null";
    o.noDevices = true;
    return o;
}

TEST(TimerEngine, RecordsInputWithItsPortAndStopsOnMidiStop) {
    Posted posted;
    BvTimerSink sink{&Posted::Post, &posted};
    bvtimer::Engine engine(Offline());
    ASSERT_TRUE(engine.Initialize(&sink));
    BvTimerBuffer play(64), record(64);
    ASSERT_EQ(engine.StartTimer(1, 2000, 500, 100, &sink, &play, 0, 1, false), 1);
    // The last argument is a mask of input ports in which bit 0 stands for port 1: the notes from
    // port 1 are kept and the one from port 2 is not.
    ASSERT_EQ(engine.StartRecord(0, &sink, &play, &record, 100, 0, 0x1), 1);

    const unsigned char note[] = {0x91, 64, 90};
    engine.OnInput(1, note, 3);
    // The same note twice gives two records but a single posted message, since the first post
    // leaves the pending flag set.
    engine.OnInput(1, note, 3);
    const unsigned char elsewhere[] = {0x90, 1, 1};
    engine.OnInput(2, elsewhere, 3); // not a recorded port
    // Active sensing (0xFE) arrives on a recorded port and must still be left out.
    const unsigned char sensing[] = {0xFE};
    engine.OnInput(1, sensing, 1);

    BvTimerRecord r{};
    ASSERT_TRUE(record.Take(r));
    EXPECT_EQ(r.time, 0u) << "relative to the recording's start";
    // Built from the low byte up: status 0x91, key 64 (0x40), velocity 90 (0x5A), port 1.
    EXPECT_EQ(r.message, 0x015A4091u) << "status, data bytes, input port on top";
    ASSERT_TRUE(record.Take(r));
    // Only the two notes were stored, so the other port's note and the sensing byte were both
    // dropped.
    EXPECT_FALSE(record.Take(r));
    EXPECT_EQ(posted.Count(BVTIMER_MSG_INPUTEVENT), 1u) << "one until re-armed";
    // Clearing the flag by hand re-arms the message, so the Stop below can post the second one.
    record.pendingInput = 0;
    const unsigned char stop[] = {0xFC};
    engine.OnInput(1, stop, 1);
    ASSERT_TRUE(record.Take(r));
    // Only the status byte is compared, because the input port sits in the top byte.
    EXPECT_EQ(r.message & 0xFF, 0xFCu);
    EXPECT_EQ(posted.Count(BVTIMER_MSG_INPUTEVENT), 2u);
    EXPECT_EQ(posted.Count(BVTIMER_MSG_ENDOFDATA), 1u) << "a MIDI Stop ends the run";
    engine.StopRecord();
    engine.OnInput(1, note, 3);
    EXPECT_FALSE(record.Take(r)) << "nothing is recorded after the stop";
    engine.Shutdown();
}

// Here the recording runs without a play buffer, a started timer or any input port in its mask;
// what it stores comes through MidiMessage.
TEST(TimerEngine, KeyboardRecordingTakesTheProgramsOwnNotes) {
    Posted posted;
    BvTimerSink sink{&Posted::Post, &posted};
    bvtimer::Engine engine(Offline());
    ASSERT_TRUE(engine.Initialize(&sink));
    BvTimerBuffer record(16);
    ASSERT_EQ(engine.StartRecord(1, &sink, nullptr, &record, 0, 0, 0), 1);
    engine.MidiMessage(ShortMessage(0x90, 60, 80), 1);
    // Port 0 and channel 9 give the code 0x009, shifted above the low twelve bits. The word is a
    // setting and is not recorded: the second record taken below is already the drum note.
    engine.MidiMessage(TypeValue(kRecordChannel, PortChannelCode(0, 9) << 12), 0);
    // The top byte marks a drum-kit note. When it is recorded, the mark is gone and channel nibble
    // 3 has become 9, which is channel 10 counted from one.
    engine.MidiMessage(ShortMessage(0x93, 38, 70) | (uint32_t(kDrumKitNote) << 24), 1);
    BvTimerRecord r{};
    ASSERT_TRUE(record.Take(r));
    EXPECT_EQ(r.message, ShortMessage(0x90, 60, 80));
    ASSERT_TRUE(record.Take(r));
    EXPECT_EQ(r.message, ShortMessage(0x99, 38, 70)) << "drum-kit notes go on channel 10";
    engine.Shutdown();
}

TEST(TimerEngine, LoopAndTempoRecordsMoveTheClock) {
    Posted posted;
    BvTimerSink sink{&Posted::Post, &posted};
    bvtimer::Engine engine(Offline());
    ASSERT_TRUE(engine.Initialize(&sink));
    std::mutex mutex;
    std::vector<std::pair<uint32_t, double>> sent; // word, due ms
    // The trace holds references to local variables, so the engine has to be shut down before they
    // go out of scope. Each word must leave no earlier than it is due and less than 1.5 ms late.
    engine.SetSendTrace([&](uint32_t word, double dueUs, double sentUs) {
        std::lock_guard<std::mutex> lock(mutex);
        sent.emplace_back(word, dueUs / 1000.0);
        EXPECT_LT(sentUs - dueUs, 1500.0);
        EXPECT_GE(sentUs - dueUs, 0.0);
    });
    // The division is sent as ticks per quarter times 1024, here 480 ticks.
    engine.MidiMessage(TypeValue(kDivision, 480 * 1024), 1);
    engine.MidiMessage(TypeValue(kTempo, 500000), 0); // a quarter is 500 ms
    BvTimerBuffer play(64);
    const uint32_t a = ShortMessage(0x90, 60, 90), b = ShortMessage(0x90, 62, 90),
                   c = ShortMessage(0x90, 64, 90);
    // A note, the loop back to tick 0 at tick 480, the same tick 0 again, a tempo twice as fast at 480,
    // and a note a quarter later.
    for (BvTimerRecord r :
         {BvTimerRecord{0, a, 0, 1, 0}, BvTimerRecord{480, TypeValue(kLoop, 0), 0, 0, 0},
          BvTimerRecord{0, b, 0, 2, 0}, BvTimerRecord{480, TypeValue(kTempo, 250000), 0, 3, 0},
          BvTimerRecord{960, c, 0, 4, 0}})
        play.Put(r);
    // Records play in the order they were put, not sorted by tick. The loop at tick 480 falls at
    // 500 ms and b follows at once. The tempo change comes another 480 ticks on, at 1000 ms, and c
    // a faster quarter later, at 1250 ms.
    ASSERT_EQ(engine.StartTimer(1, 2000, 500, 0, &sink, &play, 0, 1, true), 1);
    // Waits at least two seconds before giving up, longer than the 1250 ms the music needs. The
    // lock is released before each sleep so that the trace can add its entry.
    for (int n = 0; n < 2000; ++n) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (sent.size() == 3)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    engine.StopTimer();
    engine.Shutdown();
    // Five records give three sent words, because the loop and tempo records only act on the
    // clock. The assertion also guards the indexing below.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].first, a);
    EXPECT_NEAR(sent[0].second, 0.0, 1e-6);
    EXPECT_EQ(sent[1].first, b);
    EXPECT_NEAR(sent[1].second, 500.0, 1e-6) << "tick 0 again, right after the loop";
    EXPECT_EQ(sent[2].first, c);
    EXPECT_NEAR(sent[2].second, 1250.0, 1e-6) << "500 ms to the tempo change, then 250 ms a quarter";
}

TEST(TimerEngine, BufferSurvivesAWriterAndAReaderOnTwoThreads) {
    BvTimerBuffer buffer(64);
    // With 64 slots, this many records take the buffer round more than three thousand times.
    constexpr uint32_t kCount = 200000;
    std::atomic<bool> failed{false};
    std::thread reader([&] {
        uint32_t expected = 0;
        BvTimerRecord r{};
        while (expected < kCount) {
            if (!buffer.Take(r))
                continue;
            // Every field of a record comes from the same put.
            if (r.time != expected || r.message != ~expected || r.cookie != expected * 3 || r.extra != 7)
                failed = true;
            ++expected;
        }
    });
    for (uint32_t i = 0; i < kCount;) {
        // A put into a full buffer returns false; the index then stays put and the same record is
        // tried again.
        if (buffer.Put(BvTimerRecord{i, ~i, 0, i * 3, 7}))
            ++i;
    }
    // Joining first means the reader has finished before its result and the empty buffer are
    // checked.
    reader.join();
    EXPECT_FALSE(failed);
    EXPECT_TRUE(buffer.IsEmpty());

    // A clear from the writer's side while the reader reads never hands out a record twice.
    BvTimerBuffer shared(8);
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::thread consumer([&] {
        BvTimerRecord r{};
        while (!stop)
            if (shared.Take(r))
                ++taken;
    });
    int put = 0;
    for (int round = 0; round < 20000; ++round) {
        // Adds one only for an accepted put, so records refused by a full buffer do not raise the
        // limit checked below.
        put += shared.Put(BvTimerRecord{uint32_t(round), 0, 0, 0, 0});
        if (round % 7 == 0)
            shared.Clear();
    }
    stop = true;
    consumer.join();
    // Fewer may be taken than put, since clears discard records and the consumer can stop with
    // some left. More would mean that a record came out twice.
    EXPECT_LE(taken.load(), put);
}

} // namespace

// The play thread's wake-up margin: a late wake widens it at once with headroom, up to the most it may
// spin; each wake on time narrows it by a little, down to the least.
TEST(TimerEngine, WakeMarginWidensAtOnceAndNarrowsSlowlyWithinItsBounds) {
    using bvtimer::WakeMargin;
    // Lateness values are in microseconds and are fed in order to a fresh margin; `margin` is what
    // must remain after the last one.
    struct Case {
        const char* what;
        std::vector<double> lateness;
        double margin;
    };
    const double start = WakeMargin::kInitialUs;
    const Case cases[] = {
        {"an on-time wake narrows by the step", {0}, start - WakeMargin::kDecayUs},
        {"a late wake widens with headroom", {1200}, 1200 * WakeMargin::kHeadroom},
        {"a wake late by less than the margin narrows it", {start / 2}, start - WakeMargin::kDecayUs},
        {"at most the widest", {WakeMargin::kMaxUs}, WakeMargin::kMaxUs},
        {"a wild wake is held to the widest", {100000}, WakeMargin::kMaxUs},
        {"a late wake is remembered over later quiet ones", {1600, 0, 0}, 1600 * WakeMargin::kHeadroom - 2},
        {"never below the least", std::vector<double>(5000, 0.0), WakeMargin::kMinUs},
        {"an early return counts as on time", {-500}, start - WakeMargin::kDecayUs},
    };
    for (const Case& c : cases) {
        // A new margin for each case, because what one learned would otherwise carry over into the
        // next.
        WakeMargin margin;
        for (double late : c.lateness)
            margin.Learn(late);
        EXPECT_DOUBLE_EQ(margin.Us(), c.margin) << c.what;
    }
}

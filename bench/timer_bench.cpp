// The timer library's play thread against the ideal schedule: 10,000 records at 480 ticks per quarter and
// 200 beats per minute, rendered offline through the built-in synthesizer. Reports how late each message
// reached the synthesizer (median and 99th percentile, in ms) and the play thread's CPU time per second of
// music (synthesis included, since offline the play thread renders the sound itself).
#include "timerlib/Engine.h"
#include "timerlib/TimerWords.h"

#include "bench/BriefRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

using namespace timerwords;

namespace {

constexpr int kRecords = 10000;
// The brief run plays a fiftieth: the live runs take the music's own time.
constexpr int kBriefRecords = 200;

int Records() {
    return int(BenchSize(kRecords, kBriefRecords));
}

constexpr uint32_t kTicksPerQuarter = 480;
constexpr uint32_t kUsPerQuarter = 300000; // 200 beats per minute

// Offline (the synthesizer rendered on a virtual clock) or live (the wall clock; the synthesizer plays to
// the sound card when there is one, silently otherwise).
void Schedule(benchmark::State& state, bool offline, int records) {
    for (auto _ : state) {
        bvtimer::EngineOptions options;
        if (offline)
            options.renderWavPath = "/dev/null";
        options.noDevices = true;
        bvtimer::Engine engine(options);
        if (!engine.Initialize(nullptr)) {
            state.SkipWithError("no synthesizer");
            return;
        }
        // The play thread writes each lateness into its own slot: no lock or allocation on its path, so a
        // busy reader cannot hold it up.
        std::vector<double> lateMs(static_cast<size_t>(records), 0.0);
        std::atomic<size_t> traced{0};
        engine.SetSendTrace([&](uint32_t, double dueUs, double sentUs) {
            const size_t slot = traced.load(std::memory_order_relaxed);
            if (slot < lateMs.size()) {
                lateMs[slot] = (sentUs - dueUs) / 1000.0;
                traced.store(slot + 1, std::memory_order_release);
            }
        });
        engine.MidiMessage(TypeValue(kDivision, kTicksPerQuarter * 1024), 1);
        engine.MidiMessage(TypeValue(kTempo, kUsPerQuarter), 0);
        engine.MidiMessage(ShortMessage(0xC0, 11, 0), 1);

        BvTimerBuffer buffer(4096);
        engine.StartTimer(1, 0, 0, 0, nullptr, &buffer, 0, 1, true);
        // Records every 24 ticks, nudged off the grid, note-ons and note-offs in turn on a few keys.
        for (int k = 0; k < records;) {
            if (buffer.IsFull()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            uint32_t tick = uint32_t(k) * 24 + uint32_t(k % 5);
            uint32_t key = 60 + uint32_t((k / 2) % 12);
            uint32_t word = k % 2 == 0 ? ShortMessage(0x90, key, 90) : ShortMessage(0x80, key, 0);
            buffer.Put(BvTimerRecord{tick, word, 0, uint32_t(k + 1), 0});
            ++k;
        }
        while (traced.load(std::memory_order_acquire) < size_t(records))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine.StopTimer();
        engine.Shutdown();
        // Read once the play thread has ended and counted all its time.
        const double cpu = engine.PlayThreadCpuSeconds();
        const double music = engine.PlayedSeconds();

        std::sort(lateMs.begin(), lateMs.end());
        state.counters["median_ms"] = lateMs[lateMs.size() / 2];
        state.counters["p99_ms"] = lateMs[lateMs.size() * 99 / 100];
        state.counters["max_ms"] = lateMs.back();
        state.counters["music_s"] = music;
        state.counters["cpu_ms_per_music_s"] = music > 0 ? cpu * 1000.0 / music : 0;
    }
}
void OfflineSchedule(benchmark::State& state) {
    Schedule(state, true, Records());
}
// A tenth of the records, since it takes the music's own time.
void LiveClockSchedule(benchmark::State& state) {
    Schedule(state, false, Records() / 10);
}

// Whether this process may run a thread at real-time priority, as the play thread asks for.
bool RealTimeGranted() {
    bool granted = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return granted;
}

// The wall clock while every core is kept busy by other threads (at least 8): the lateness the play
// thread keeps under load. The goal: p99 under 2 ms with real-time priority, under 5 ms without.
void LiveClockScheduleBusyCores(benchmark::State& state) {
    const unsigned cores = std::max(8u, std::thread::hardware_concurrency());
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (unsigned i = 0; i < cores; ++i)
        busy.emplace_back([&] {
            volatile uint64_t spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    Schedule(state, false, Records() / 10);
    stop = true;
    for (std::thread& t : busy)
        t.join();
    state.counters["busy_threads"] = cores;
    state.counters["realtime"] = RealTimeGranted() ? 1 : 0;
}
BENCHMARK(OfflineSchedule)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LiveClockSchedule)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Repeated, each run's music and CPU counted from its own start.
BENCHMARK(LiveClockScheduleBusyCores)
    ->Iterations(1)
    ->Repetitions(int(BenchIterations(3)))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

#pragma once
// The inside of the timer library: the play clock and its real-time thread, the output ports (the
// built-in synthesizer as port 0, the ALSA sequencer's ports after it), recording and echo from the
// input ports, and the messages posted back to the program. The C exports forward to one engine.
#include "timerlib/CircularBuffer.h"
#include "timerlib/bvtimer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bvtimer {

struct EngineOptions {
    // Render the built-in synthesizer into this WAV file on a virtual clock instead of playing it.
    std::string renderWavPath;
    // A SoundFont to use instead of the first General MIDI one found.
    std::string soundFont;
    // Leave the ALSA sequencer alone (tests).
    bool noDevices = false;
    int sampleRate = 44100;
};

// Options from the environment: BVTIMER_RENDER_WAV, BVTIMER_SOUNDFONT, BVTIMER_NO_DEVICES.
EngineOptions OptionsFromEnvironment();
// The General MIDI SoundFont the synthesizer loads: the given one when it exists, else the largest
// known one that is installed; empty when there is none.
std::string FindSoundFont(const std::string& preferred);

// Each message sent to a device, with the time it was due and the time it went out (microseconds of
// the play clock); for measuring the schedule.
using SendTrace = std::function<void(uint32_t word, double dueUs, double sentUs)>;

class Output;
class InputHub;

// How long before a message is due the play thread wakes, to wait out the rest awake. It follows how late
// this machine ends timed waits: a late wake widens it at once (with some headroom), each wake on time
// narrows it a little, so that a busy spell keeps it wide and a quiet machine spins little.
class WakeMargin {
public:
    static constexpr double kMinUs = 150;
    static constexpr double kMaxUs = 2000;
    static constexpr double kHeadroom = 1.25;
    // Narrowing per timed wake.
    static constexpr double kDecayUs = 1;
    static constexpr double kInitialUs = 1000;

    double Us() const { return us; }
    // A timed wait ended `lateUs` after the time it asked for.
    void Learn(double lateUs);

private:
    double us = kInitialUs;
};

class Engine {
public:
    explicit Engine(EngineOptions options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // False when not even the built-in synthesizer could be made.
    bool Initialize(const BvTimerSink* sink);
    void Shutdown();

    int32_t StartTimer(int32_t mode, int32_t columnMs, int32_t beatMs, int32_t startTick,
                       const BvTimerSink* sink, BvTimerBuffer* play, uint32_t flags, uint32_t outputMask,
                       bool run);
    void StopTimer();
    void EnableSound(uint32_t mask);
    void DisableSound();
    void MidiMessage(uint32_t word, int32_t second);
    int32_t GoToTime(int32_t tick, BvTimerBuffer* play);
    int32_t StartRecord(int32_t mode, const BvTimerSink* sink, BvTimerBuffer* play, BvTimerBuffer* record,
                        int32_t startTick, int32_t synchroStart, uint32_t inputMask);
    void StopRecord();
    int32_t StartEcho(uint32_t inputMask, uint32_t outputMask);
    int32_t StopEcho();
    // The program frees a buffer: the engine stops using it first.
    void ForgetBuffer(BvTimerBuffer* buffer);

    // Output ports: 0 the synthesizer, then the sequencer's ports.
    int OutputCount() const;
    std::string OutputName(int port) const;
    bool IsRendering() const { return !options.renderWavPath.empty(); }

    void SetSendTrace(SendTrace trace);
    // CPU time the play thread used, and the length of music it played, in seconds: each run counts from
    // its own start, whatever ran in the process before.
    double PlayThreadCpuSeconds() const;
    double PlayedSeconds() const;

    // Called by the input ports' threads.
    void OnInput(int inputPort, const unsigned char* bytes, size_t size);

private:
    struct ChannelState {
        int32_t transposition = 0;
        uint32_t flags = 0;
        int8_t sounding[128]; // the key each note-on went out as, -1 none
        ChannelState();
    };
    struct MetronomeSetup {
        int32_t port = 0, channel = 9, velocity1 = 100, velocity2 = 80, note1 = 76, note2 = 77, countIn = 2;
    };

    void ThreadMain();
    void PlayStep(std::unique_lock<std::mutex>& lock);
    double NowUs() const;
    double UsAtTick(double tick) const;
    double TickAtUs(double us) const;
    void Rebase(double us, double tick);
    void BeginRunClock();
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void PostOnce(std::atomic<int32_t>& pending, uint32_t message, uintptr_t wParam, intptr_t lParam);

    // Device state and sending; callers hold `mutex`.
    void Dispatch(uint32_t word, int32_t second, uint32_t mask, bool fromPlay, double dueUs);
    void Command(uint32_t word, int32_t second, bool fromPlay);
    void SendShort(uint32_t word, uint32_t mask, bool fromPlay);
    void SendRaw(int port, const unsigned char* bytes, size_t size);
    void AllNotesOff(uint32_t mask);
    void TickMetronome(double nowTick);
    void RenderTo(double us);
    void RecordInput(uint32_t word);
    // Opens the inputs that recording and echo need; called without the lock (the inputs' threads take it).
    void SelectInputs();
    Output* OutputAt(int port) const;

    EngineOptions options;
    BvTimerSink sink{};
    std::vector<std::unique_ptr<Output>> outputs;
    std::unique_ptr<InputHub> inputs;

    // Everything below is guarded by `mutex` unless atomic.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool quit = false;
    bool running = false;   // the clock runs on its own
    bool scrubbing = false; // the clock follows GoToTime
    bool waitingForSync = false;
    BvTimerBuffer* play = nullptr;
    BvTimerBuffer* record = nullptr;
    bool recording = false;
    int32_t recordMode = 0;
    int32_t recordStartTick = 0;
    uint32_t inputMask = 0;
    uint32_t playMask = 1;
    uint32_t soundMask = 0;
    bool echoOn = false;
    uint32_t echoInputMask = 0;
    uint32_t echoOutputMask = 0;
    uint32_t runFlags = 0;
    int32_t runStartTick = 0;

    // The clock: tick = originTick + (us - originUs) * division / tempo.
    double originUs = 0;
    double originTick = 0;
    double scrubTick = 0;
    double lastPeriodPostUs = -1e18;
    int32_t division = 120;
    int32_t tempo = 500000;
    bool tempoOverride = false;
    int32_t tempoPercent = 100;
    int32_t beatsPerMeasure = 4;
    int32_t beatTicks = 120;
    double nextClickTick = 0;
    int32_t clickCount = 0;
    double clickOffUs = -1;
    MetronomeSetup metronome;
    int32_t modeA = 0, modeB = 0;
    uint32_t recordChannelCode = 9; // port x 16 + channel of the keyboard's drum kit
    uint32_t pendingModeA = 0;
    bool drainedPosted = false;
    bool takenUnreported = false;
    uint32_t lastCookie = 0;
    int lastClickNote = 0;
    std::vector<ChannelState> channels; // 128 ports x 16 channels, made on first use
    int32_t generalTransposition = 0;

    // Offline rendering.
    std::atomic<int64_t> renderedFrames{0};
    std::vector<int16_t> renderScratch;
    std::unique_ptr<class WavWriter> wav;

    SendTrace trace;
    std::atomic<int64_t> threadCpuNs{0};
    std::atomic<double> playedUs{0};
    // The clock reading at the start of the current run, and the music played by the runs before it.
    double runStartUs = 0;
    double playedBeforeUs = 0;
    WakeMargin wakeMargin; // play thread only
};

} // namespace bvtimer

#include "timerlib/Engine.h"

#include "timerlib/Output.h"
#include "timerlib/TimerWords.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bvtimer {

using namespace timerwords;

namespace {
// The program hears of the play time about this often.
constexpr double kPeriodUs = 20000;
// Longest the play thread sleeps with nothing due, so that stops and new records are seen promptly.
constexpr double kIdleUs = 10000;
// Offline rendering advances in steps of at most this many frames.
constexpr int kRenderChunk = 1024;
// Silence rendered after the last record so that the last notes can fade.
constexpr double kTailUs = 600000;
// A metronome click lasts this long.
constexpr double kClickUs = 60000;
// Above the minimum real-time priority, below the audio drivers' usual ones.
constexpr int kRealTimePriority = 10;
// Without real-time scheduling: the ordinary priority asked for first (the most urgent there is).
constexpr int kMostUrgentNice = -20;
constexpr int kPorts = 128;
constexpr int kChannels = 16;
constexpr int kPercussionChannel = 9;

// Status bytes.
constexpr unsigned kNoteOff = 0x80, kNoteOn = 0x90, kKeyPressure = 0xA0, kControl = 0xB0, kProgram = 0xC0,
                   kPressure = 0xD0, kPitchBend = 0xE0;
constexpr unsigned kClock = 0xF8, kStart = 0xFA, kContinue = 0xFB, kStop = 0xFC, kSensing = 0xFE;
constexpr unsigned kControllerAllSoundOff = 120, kControllerAllNotesOff = 123;

size_t MessageSize(unsigned status) {
    switch (status & 0xF0) {
    case kProgram:
    case kPressure:
        return 2;
    default:
        return 3;
    }
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const std::chrono::steady_clock::time_point& Epoch() {
    static const std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
    return epoch;
}

// A tick as the 32-bit value the program receives, held within range however long the clock has run.
int32_t TickWord(double tick) {
    return int32_t(std::clamp(tick, -2147483648.0, 2147483647.0));
}

int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

// A 16-bit stereo WAV file whose sizes are filled in when it is closed.
class WavWriter {
public:
    WavWriter(const std::string& path, int rate) : rate(rate) {
        file = std::fopen(path.c_str(), "wb");
        if (file)
            WriteHeader(0);
    }
    ~WavWriter() {
        if (!file)
            return;
        std::fseek(file, 0, SEEK_SET);
        WriteHeader(dataBytes);
        std::fclose(file);
    }
    bool IsOpen() const { return file != nullptr; }
    void Write(const int16_t* samples, int frames) {
        if (!file)
            return;
        // Little-endian samples: the machines this runs on are.
        dataBytes += uint32_t(std::fwrite(samples, sizeof(int16_t) * 2, size_t(frames), file)) * 4u;
    }

private:
    void Put32(uint32_t v) {
        unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, file);
    }
    void Put16(uint16_t v) {
        unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, file);
    }
    void WriteHeader(uint32_t bytes) {
        std::fwrite("RIFF", 1, 4, file);
        Put32(36 + bytes);
        std::fwrite("WAVEfmt ", 1, 8, file);
        Put32(16);
        Put16(1); // PCM
        Put16(2);
        Put32(uint32_t(rate));
        Put32(uint32_t(rate) * 4);
        Put16(4);
        Put16(16);
        std::fwrite("data", 1, 4, file);
        Put32(bytes);
    }

    std::FILE* file = nullptr;
    int rate;
    uint32_t dataBytes = 0;
};

EngineOptions OptionsFromEnvironment() {
    EngineOptions o;
    if (const char* v = std::getenv("BVTIMER_RENDER_WAV"))
        o.renderWavPath = v;
    if (const char* v = std::getenv("BVTIMER_SOUNDFONT"))
        o.soundFont = v;
    if (const char* v = std::getenv("BVTIMER_NO_DEVICES"))
        o.noDevices = *v && *v != '0';
    return o;
}

std::string FindSoundFont(const std::string& preferred) {
    if (FileExists(preferred))
        return preferred;
    // Larger General MIDI SoundFonts first; the small one of timgm6mb-soundfont is always there.
    for (const char* path : {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                             "/usr/share/sounds/sf3/default-GM.sf3", "/usr/share/sounds/sf2/TimGM6mb.sf2"})
        if (FileExists(path))
            return path;
    return {};
}

Engine::ChannelState::ChannelState() {
    std::memset(sounding, -1, sizeof sounding);
}

Engine::Engine(EngineOptions options) : options(std::move(options)) {}

Engine::~Engine() {
    Shutdown();
}

bool Engine::Initialize(const BvTimerSink* newSink) {
    Shutdown();
    std::lock_guard<std::mutex> lock(mutex);
    sink = newSink ? *newSink : BvTimerSink{};
    channels.assign(size_t(kPorts) * kChannels, ChannelState());
    auto synth = SynthOutput::Create(FindSoundFont(options.soundFont), options.sampleRate, !IsRendering());
    if (!synth)
        return false;
    outputs.clear();
    outputs.push_back(std::move(synth));
    if (!options.noDevices && !IsRendering()) {
        std::vector<std::string> names = ListSequencerOutputs();
        for (size_t i = 0; i < names.size() && outputs.size() < 32; ++i)
            outputs.push_back(MakeSequencerOutput(int(i), names[i]));
    }
    if (IsRendering()) {
        wav = std::make_unique<WavWriter>(options.renderWavPath, options.sampleRate);
        if (!wav->IsOpen())
            return false;
    }
    inputs = std::make_unique<InputHub>(
        [this](int port, const unsigned char* bytes, size_t size) { OnInput(port, bytes, size); });
    quit = false;
    thread = std::thread([this] { ThreadMain(); });
    return true;
}

void Engine::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!thread.joinable() && outputs.empty())
            return;
        quit = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
    // The input threads call back into the engine: they stop before anything else goes.
    inputs.reset();
    std::lock_guard<std::mutex> lock(mutex);
    AllNotesOff(0xFFFFFFFFu);
    if (wav) {
        RenderTo(NowUs() + kTailUs);
        wav.reset();
    }
    outputs.clear();
    play = record = nullptr;
    running = scrubbing = recording = echoOn = false;
    sink = BvTimerSink{};
}

int Engine::OutputCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return int(outputs.size());
}

std::string Engine::OutputName(int port) const {
    std::lock_guard<std::mutex> lock(mutex);
    Output* o = OutputAt(port);
    return o ? o->Name() : std::string();
}

Output* Engine::OutputAt(int port) const {
    return port >= 0 && size_t(port) < outputs.size() ? outputs[size_t(port)].get() : nullptr;
}

void Engine::SetSendTrace(SendTrace newTrace) {
    std::lock_guard<std::mutex> lock(mutex);
    trace = std::move(newTrace);
}

double Engine::PlayThreadCpuSeconds() const {
    return double(threadCpuNs.load()) / 1e9;
}

double Engine::PlayedSeconds() const {
    return playedUs.load() / 1e6;
}

// --- the clock -----------------------------------------------------------------------------------------

double Engine::NowUs() const {
    if (IsRendering())
        return double(renderedFrames.load()) * 1e6 / options.sampleRate;
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                       Epoch())
                      .count()) /
           1000.0;
}

double Engine::UsAtTick(double tick) const {
    double usPerTick = double(tempo) * 100.0 / tempoPercent / std::max(division, 1);
    return originUs + (tick - originTick) * usPerTick;
}

double Engine::TickAtUs(double us) const {
    // With the external timer only clock messages move the play time.
    if (runFlags & 1)
        return originTick;
    double usPerTick = double(tempo) * 100.0 / tempoPercent / std::max(division, 1);
    return originTick + (us - originUs) / usPerTick;
}

void Engine::BeginRunClock() {
    runStartUs = NowUs();
    playedBeforeUs = playedUs.load();
}

void Engine::Rebase(double us, double tick) {
    originUs = us;
    originTick = tick;
}

// --- posting -------------------------------------------------------------------------------------------

void Engine::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (sink.post)
        sink.post(sink.context, message, wParam, lParam);
}

void Engine::PostOnce(std::atomic<int32_t>& pending, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    int32_t expected = 0;
    if (pending.compare_exchange_strong(expected, 1))
        Post(message, wParam, lParam);
}

// --- the play thread -----------------------------------------------------------------------------------

namespace {
// One turn of a busy wait, easy on a sibling hardware thread.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
} // namespace

void WakeMargin::Learn(double lateUs) {
    us = std::clamp(std::max(lateUs * kHeadroom, us - kDecayUs), kMinUs, kMaxUs);
}

void Engine::ThreadMain() {
    // A real-time priority where the system grants one; an ordinary thread keeps time well enough otherwise.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + kRealTimePriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
        // Otherwise the most urgent ordinary priority allowed: a waking play thread then displaces busy
        // threads at once instead of after their time slice.
        for (int nice = kMostUrgentNice; nice < 0; ++nice)
            if (setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), nice) == 0)
                break;
    }
    // Timed waits end as close to the asked time as the kernel can, not up to 50 microseconds later.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock<std::mutex> lock(mutex);
    int64_t cpuStart = ThreadCpuNs();
    while (!quit) {
        if (!running && !scrubbing && !waitingForSync) {
            threadCpuNs += ThreadCpuNs() - cpuStart;
            wake.wait(lock);
            cpuStart = ThreadCpuNs();
            continue;
        }
        PlayStep(lock);
    }
    threadCpuNs += ThreadCpuNs() - cpuStart;
}

void Engine::PlayStep(std::unique_lock<std::mutex>& lock) {
    const double now = NowUs();
    double nowTick = scrubbing || waitingForSync ? (scrubbing ? scrubTick : originTick) : TickAtUs(now);
    const int dir = play ? play->direction.load() : 1;

    // Every record that is due goes out now; a bounded batch, so that the clock is read again.
    bool took = false;
    BvTimerRecord r{};
    for (int n = 0; play && n < 512 && play->Peek(r); ++n) {
        double t = double(int32_t(r.time));
        bool due = dir >= 0 ? t <= nowTick : t >= nowTick;
        if (!due)
            break;
        if (!play->Take(r))
            break;
        double dueUs = scrubbing ? now : UsAtTick(t);
        if (IsCommand(r.message) && CommandTypeOf(r.message) == kLoop) {
            // The loop record: the clock goes on at the loop's play time from the moment it was due.
            Rebase(dueUs, double(WordValue24(r.message)));
            nowTick = scrubbing ? scrubTick : TickAtUs(now);
        } else {
            uint32_t word = dir >= 0 ? r.message : r.message2;
            if (word)
                Dispatch(word, 0, playMask, true, dueUs);
            if (IsCommand(word) && CommandTypeOf(word) == kTempo && !scrubbing)
                nowTick = TickAtUs(now);
        }
        if (r.cookie)
            lastCookie = r.cookie;
        took = true;
        drainedPosted = false;
    }
    if (took)
        takenUnreported = true;
    if (play && takenUnreported && play->pendingTaken.load() == 0) {
        takenUnreported = false;
        PostOnce(play->pendingTaken, BVTIMER_MSG_TAKENEVENT, uintptr_t(TickWord(nowTick)),
                 intptr_t(lastCookie));
    }
    if (play && now - lastPeriodPostUs >= kPeriodUs) {
        if (play->pendingPeriod.load() == 0) {
            lastPeriodPostUs = now;
            PostOnce(play->pendingPeriod, BVTIMER_MSG_PERIOD, 0, intptr_t(TickWord(nowTick)));
        }
    }
    bool empty = !play || play->IsEmpty();
    // The end comes after the program has heard of the last records taken.
    if (empty && running && !drainedPosted && !takenUnreported) {
        drainedPosted = true;
        Post(BVTIMER_MSG_ENDOFDATA, 0, 0);
    }
    if (recording && (runFlags & 6) && running)
        TickMetronome(nowTick);
    if (running && playedBeforeUs + (now - runStartUs) > playedUs.load())
        playedUs = playedBeforeUs + (now - runStartUs);

    // Sleep, or render, until the next thing to do: `due` is what must go out on time (a message, a
    // click), `next` what may come a little late (the tick message, the idle look at the buffer).
    double next = now + kIdleUs;
    double due = std::numeric_limits<double>::infinity();
    if (!empty && play->Peek(r) && running && !scrubbing) {
        double t = double(int32_t(r.time));
        if (dir >= 0)
            due = UsAtTick(t);
    }
    // The next tick message, unless the last one still waits for the program (the idle wake sees the
    // re-arm).
    if (play && !empty && play->pendingPeriod.load() == 0)
        next = std::min(next, std::max(lastPeriodPostUs + kPeriodUs, now + 1000));
    if (clickOffUs >= 0)
        due = std::min(due, clickOffUs);
    if (recording && (runFlags & 6) && running)
        due = std::min(due, UsAtTick(nextClickTick));
    if (IsRendering()) {
        // The virtual clock stands while nothing is buffered, so that a slow writer loses no time.
        if (running && !empty && !waitingForSync) {
            RenderTo(std::max(std::min(next, due), now + 1));
        } else {
            wake.wait_for(lock, std::chrono::milliseconds(2));
        }
        return;
    }
    if (std::min(next, due) <= now)
        return;
    const double wakeAt = std::min(next, due - wakeMargin.Us());
    if (wakeAt > now) {
        // An absolute deadline on the monotonic clock: the time spent above is not added to the sleep.
        auto until = Epoch() + std::chrono::nanoseconds(int64_t(wakeAt * 1000.0));
        if (wake.wait_until(lock, until) == std::cv_status::timeout)
            wakeMargin.Learn(NowUs() - wakeAt);
        return;
    }
    // The last stretch is waited out awake, so that the message goes out on time; without the lock, so
    // that the program is not held up meanwhile.
    lock.unlock();
    while (NowUs() < due)
        CpuRelax();
    lock.lock();
}

void Engine::RenderTo(double us) {
    auto* synth = static_cast<SynthOutput*>(OutputAt(0));
    if (!synth || !wav)
        return;
    const int64_t target = int64_t(std::ceil(us * options.sampleRate / 1e6));
    for (int64_t frames; (frames = std::min<int64_t>(target - renderedFrames.load(), kRenderChunk)) > 0;) {
        renderScratch.resize(size_t(frames) * 2);
        synth->Render(renderScratch.data(), int(frames));
        wav->Write(renderScratch.data(), int(frames));
        renderedFrames += frames;
    }
}

void Engine::TickMetronome(double nowTick) {
    double now = NowUs();
    if (clickOffUs >= 0 && now >= clickOffUs) {
        clickOffUs = -1;
        unsigned char off[3] = {uint8_t(kNoteOff | (metronome.channel & 15)), 0, 0};
        off[1] = uint8_t((lastClickNote)&0x7F);
        SendRaw(metronome.port, off, 3);
    }
    if (nowTick < nextClickTick)
        return;
    bool downbeat = clickCount % std::max(beatsPerMeasure, 1) == 0;
    // Flag bit 2 clicks every beat, bit 1 marks the first beat of each measure.
    bool click = downbeat ? (runFlags & 6) != 0 : (runFlags & 4) != 0;
    if (click) {
        int note = downbeat && (runFlags & 2) ? metronome.note1 : metronome.note2;
        int velocity = downbeat && (runFlags & 2) ? metronome.velocity1 : metronome.velocity2;
        unsigned char on[3] = {uint8_t(kNoteOn | (metronome.channel & 15)), uint8_t(note & 0x7F),
                               uint8_t(velocity & 0x7F)};
        SendRaw(metronome.port, on, 3);
        lastClickNote = note;
        clickOffUs = now + kClickUs;
    }
    ++clickCount;
    nextClickTick += std::max(beatTicks, 1);
}

// --- sending -------------------------------------------------------------------------------------------

void Engine::SendRaw(int port, const unsigned char* bytes, size_t size) {
    if (Output* o = OutputAt(port))
        o->Send(bytes, size);
}

void Engine::Dispatch(uint32_t word, int32_t second, uint32_t mask, bool fromPlay, double dueUs) {
    if (IsCommand(word)) {
        if (fromPlay && CommandTypeOf(word) == kTempo && !tempoOverride && !scrubbing) {
            // A tempo change takes effect from the moment it was due, not from when it was read.
            Rebase(dueUs, TickAtUs(dueUs));
            tempo = std::max<int32_t>(int32_t(WordValue24(word)), 1);
            return;
        }
        Command(word, second, fromPlay);
        return;
    }
    if (trace && fromPlay) {
        double sent = NowUs();
        if (IsRendering() && PortOf(word) == 0) {
            // The synthesizer starts what it is sent at its next block.
            int64_t block = OutputAt(0) ? OutputAt(0)->BlockFrames() : 1;
            int64_t frame = (renderedFrames.load() + block - 1) / block * block;
            sent = double(frame) * 1e6 / options.sampleRate;
        }
        trace(word, dueUs, sent);
    }
    SendShort(word, mask, fromPlay);
}

void Engine::SendShort(uint32_t word, uint32_t mask, bool fromPlay) {
    unsigned port = PortOf(word);
    if (port >= 32 || !(mask & (1u << port)) || !OutputAt(int(port)))
        return;
    unsigned status = StatusOf(word);
    if (status < 0x80 || status >= 0xF0)
        return;
    unsigned ch = status & 0x0F;
    unsigned kind = status & 0xF0;
    int d1 = int(Data1Of(word) & 0x7F);
    int d2 = int(Data2Of(word) & 0x7F);
    ChannelState& cs = channels[size_t(port) * kChannels + ch];
    int shift = cs.transposition + (ch != kPercussionChannel ? generalTransposition : 0);

    if (kind == kNoteOn && d2 > 0) {
        if (cs.flags & kFlagMuted)
            return;
        int key = d1 + shift;
        if (key < 0 || key > 127)
            return;
        if (cs.sounding[d1] >= 0) {
            // The same key again: end the first one, so that no note hangs.
            unsigned char off[3] = {uint8_t(kNoteOff | ch), uint8_t(cs.sounding[d1]), 0};
            SendRaw(int(port), off, 3);
        }
        cs.sounding[d1] = int8_t(key);
        unsigned char on[3] = {uint8_t(status), uint8_t(key), uint8_t(d2)};
        SendRaw(int(port), on, 3);
        return;
    }
    if (kind == kNoteOff || kind == kNoteOn) {
        int key = cs.sounding[d1] >= 0 ? cs.sounding[d1] : d1 + shift;
        cs.sounding[d1] = -1;
        if (key < 0 || key > 127)
            return;
        unsigned char off[3] = {uint8_t(kNoteOff | ch), uint8_t(key), 0};
        SendRaw(int(port), off, 3);
        return;
    }
    if (kind == kKeyPressure) {
        int key = cs.sounding[d1] >= 0 ? cs.sounding[d1] : d1 + shift;
        if (key < 0 || key > 127)
            return;
        d1 = key;
    }
    if (kind == kControl && fromPlay) {
        // A pan or volume set by hand outlasts the track's own controllers.
        if ((d1 == 10 && (cs.flags & kFlagPanFixed)) || (d1 == 7 && (cs.flags & kFlagVolumeFixed)))
            return;
    }
    if (kind == kControl && (d1 == int(kControllerAllNotesOff) || d1 == int(kControllerAllSoundOff)))
        std::memset(cs.sounding, -1, sizeof cs.sounding);
    unsigned char bytes[3] = {uint8_t(status), uint8_t(d1), uint8_t(d2)};
    SendRaw(int(port), bytes, MessageSize(status));
}

void Engine::AllNotesOff(uint32_t mask) {
    if (channels.empty())
        return;
    for (int port = 0; port < 32 && size_t(port) < outputs.size(); ++port) {
        if (!(mask & (1u << port)))
            continue;
        for (int ch = 0; ch < kChannels; ++ch) {
            ChannelState& cs = channels[size_t(port) * kChannels + size_t(ch)];
            bool any = false;
            for (int k = 0; k < 128; ++k) {
                if (cs.sounding[k] < 0)
                    continue;
                unsigned char off[3] = {uint8_t(kNoteOff | ch), uint8_t(cs.sounding[k]), 0};
                SendRaw(port, off, 3);
                cs.sounding[k] = -1;
                any = true;
            }
            if (any) {
                unsigned char cc[3] = {uint8_t(kControl | ch), uint8_t(kControllerAllNotesOff), 0};
                SendRaw(port, cc, 3);
            }
        }
    }
}

void Engine::Command(uint32_t word, int32_t second, bool fromPlay) {
    const uint32_t type = CommandTypeOf(word);
    switch (type) {
    case kChannelFlags: {
        ChannelState& cs = channels[size_t(WordPort(word)) * kChannels + WordChannel(word)];
        cs.flags = WordValue12(word);
        if (cs.flags & kFlagMuted) {
            for (int k = 0; k < 128; ++k) {
                if (cs.sounding[k] < 0)
                    continue;
                unsigned char off[3] = {uint8_t(kNoteOff | WordChannel(word)), uint8_t(cs.sounding[k]), 0};
                SendRaw(int(WordPort(word)), off, 3);
                cs.sounding[k] = -1;
            }
        }
        break;
    }
    case kTransposition:
        if (((word >> 12) & 0xFFF) == kEveryChannel)
            generalTransposition = SignedValue12(word);
        else
            channels[size_t(WordPort(word)) * kChannels + WordChannel(word)].transposition =
                SignedValue12(word);
        break;
    case kPortVolumeLeft:
    case kPortVolumeRight:
        break;
    case kPortVolume:
        if (Output* o = OutputAt(int(WordPort(word))))
            o->SetVolumePercent(int(std::min<uint32_t>(WordValue16(word), 100)));
        break;
    case kDivision: {
        double now = NowUs();
        if (running)
            Rebase(now, TickAtUs(now));
        division = std::max<int32_t>(int32_t(WordValue24(word) >> 10), 1);
        beatTicks = division;
        break;
    }
    case kTempo: {
        if (!fromPlay && second == -1)
            tempoOverride = true;
        else if (tempoOverride)
            break;
        double now = NowUs();
        if (running)
            Rebase(now, TickAtUs(now));
        tempo = std::max<int32_t>(int32_t(WordValue24(word)), 1);
        break;
    }
    case kMetronomePort:
        metronome.port = int(WordHigh16(word));
        break;
    case kMetronomeChannel:
        metronome.channel = int(WordHigh16(word)) & 15;
        break;
    case kMetronomeVelocity1:
        metronome.velocity1 = int(WordHigh16(word));
        break;
    case kMetronomeVelocity2:
        metronome.velocity2 = int(WordHigh16(word));
        break;
    case kMetronomeNote1:
        metronome.note1 = int(WordHigh16(word));
        break;
    case kMetronomeNote2:
        metronome.note2 = int(WordHigh16(word));
        break;
    case kCountIn:
        metronome.countIn = int(WordHigh16(word));
        break;
    case kModeA:
        pendingModeA = WordHigh16(word);
        break;
    case kModeB:
        modeA = int32_t(pendingModeA);
        modeB = int32_t(WordHigh16(word));
        break;
    case kTimeSignature: {
        beatsPerMeasure = std::max<int32_t>(int32_t((word >> 16) & 0xFF), 1);
        int power = int((word >> 8) & 0xFF);
        beatTicks = power <= 6 ? std::max(division * 4 >> power, 1) : division;
        break;
    }
    case kRecordChannel:
        recordChannelCode = (word >> 12) & 0x7FF;
        break;
    case kReset:
        for (ChannelState& cs : channels) {
            cs.transposition = 0;
            cs.flags = 0;
        }
        generalTransposition = 0;
        tempoOverride = false;
        tempoPercent = 100;
        break;
    case kChannelMove: {
        uint32_t from = (word >> 12) & 0xFFF, to = word & 0xFFF;
        size_t a = size_t((from >> 4) & 0x7F) * kChannels + (from & 15);
        size_t b = size_t((to >> 4) & 0x7F) * kChannels + (to & 15);
        ChannelState& cs = channels[a];
        for (int k = 0; k < 128; ++k) {
            if (cs.sounding[k] < 0)
                continue;
            unsigned char off[3] = {uint8_t(kNoteOff | (from & 15)), uint8_t(cs.sounding[k]), 0};
            SendRaw(int((from >> 4) & 0x7F), off, 3);
            cs.sounding[k] = -1;
        }
        channels[b].transposition = cs.transposition;
        channels[b].flags = cs.flags;
        break;
    }
    case kFader: {
        // The console's fader: the first percentage scales the tempo.
        int percent = int((word >> 12) & 0xFFF);
        double now = NowUs();
        if (running)
            Rebase(now, TickAtUs(now));
        tempoPercent = percent > 0 ? percent : 100;
        break;
    }
    case kDrumKitNote: {
        uint32_t mask = uint32_t(second);
        int port = 0;
        while (port < 31 && mask && !(mask & (1u << port)))
            ++port;
        uint32_t note = (word & 0x00FFFFF0u) | kPercussionChannel;
        SendShort(note | (uint32_t(port) << 24), mask ? mask : 1u, false);
        // A keyboard recording records it on the drum kit's channel.
        if (recording && recordMode == 1)
            RecordInput((note & 0x00FFFFF0u) | (recordChannelCode & 0x0F));
        break;
    }
    default:
        break;
    }
}

void Engine::RecordInput(uint32_t word) {
    if (!record)
        return;
    double tick = scrubbing ? scrubTick : (waitingForSync ? originTick : TickAtUs(NowUs()));
    BvTimerRecord r{uint32_t(std::max<int32_t>(TickWord(tick - recordStartTick), 0)), word, 0, 0, 0};
    if (record->Put(r))
        PostOnce(record->pendingInput, BVTIMER_MSG_INPUTEVENT, 0, 0);
}

void Engine::OnInput(int inputPort, const unsigned char* bytes, size_t size) {
    if (size == 0)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    unsigned status = bytes[0];
    if (status == kSensing)
        return;
    if (status == kClock) {
        // Each clock message is a 24th of a quarter.
        if (running && (runFlags & 1)) {
            originTick += double(division) / 24.0;
            wake.notify_all();
        }
        return;
    }
    bool recorded = recording && (inputMask & (1u << inputPort));
    if (recorded && waitingForSync && (status >= 0x80)) {
        waitingForSync = false;
        running = true;
        Rebase(NowUs(), originTick);
        wake.notify_all();
    }
    if (status == kStart || status == kContinue)
        return;
    uint32_t word = status | (size > 1 ? uint32_t(bytes[1] & 0x7F) << 8 : 0) |
                    (size > 2 ? uint32_t(bytes[2] & 0x7F) << 16 : 0) | (uint32_t(inputPort) << 24);
    if (echoOn && (echoInputMask & (1u << inputPort)) && status >= 0x80 && status < 0xF0) {
        for (unsigned port = 0; port < 32; ++port)
            if (echoOutputMask & (1u << port))
                SendShort((word & 0x00FFFFFFu) | (port << 24), echoOutputMask, false);
    }
    if (!recorded)
        return;
    RecordInput(word);
    if (status == kStop) {
        // The device stopped: the run ends, and the program hears of it as of a drained buffer.
        running = false;
        AllNotesOff(playMask);
        Post(BVTIMER_MSG_ENDOFDATA, 0, 0);
    }
}

// --- exports' work -------------------------------------------------------------------------------------

int32_t Engine::StartTimer(int32_t mode, int32_t columnMs, int32_t beatMs, int32_t startTick,
                           const BvTimerSink* runSink, BvTimerBuffer* buffer, uint32_t flags,
                           uint32_t outputMask, bool run) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!buffer || outputs.empty())
        return 0;
    (void)mode;
    if (runSink)
        sink = *runSink;
    play = buffer;
    playMask = outputMask;
    runFlags = flags;
    runStartTick = std::max(startTick, 0);
    if (beatMs > 0 && columnMs > 0)
        beatsPerMeasure = std::max((columnMs + beatMs / 2) / beatMs, 1);
    if (beatMs > 0)
        beatTicks = std::max(int32_t(double(beatMs) * 1000.0 * division / tempo), 1);
    Rebase(NowUs(), runStartTick);
    BeginRunClock();
    scrubTick = runStartTick;
    nextClickTick = runStartTick;
    clickCount = 0;
    running = run;
    scrubbing = !run;
    waitingForSync = false;
    drainedPosted = false;
    takenUnreported = false;
    lastCookie = 0;
    lastPeriodPostUs = -1e18;
    wake.notify_all();
    return 1;
}

void Engine::StopTimer() {
    std::lock_guard<std::mutex> lock(mutex);
    running = scrubbing = waitingForSync = false;
    AllNotesOff(playMask | soundMask);
    wake.notify_all();
}

void Engine::EnableSound(uint32_t mask) {
    std::lock_guard<std::mutex> lock(mutex);
    soundMask = mask;
}

void Engine::DisableSound() {
    std::lock_guard<std::mutex> lock(mutex);
    AllNotesOff(soundMask | playMask);
    soundMask = 0;
}

void Engine::MidiMessage(uint32_t word, int32_t second) {
    std::lock_guard<std::mutex> lock(mutex);
    if (outputs.empty())
        return;
    if (IsCommand(word)) {
        Command(word, second, false);
        return;
    }
    SendShort(word, uint32_t(second), false);
    // Notes played on the computer keyboard are what a keyboard recording records.
    if (recording && recordMode == 1)
        RecordInput(word & 0x00FFFFFFu);
}

int32_t Engine::GoToTime(int32_t tick, BvTimerBuffer* buffer) {
    std::lock_guard<std::mutex> lock(mutex);
    if (buffer && buffer != play)
        return 0;
    if (scrubbing) {
        scrubTick = tick;
    } else if (running) {
        Rebase(NowUs(), tick);
        AllNotesOff(playMask);
    } else {
        return 0;
    }
    wake.notify_all();
    return 1;
}

int32_t Engine::StartRecord(int32_t mode, const BvTimerSink* runSink, BvTimerBuffer* buffer,
                            BvTimerBuffer* recordBuffer, int32_t startTick, int32_t synchroStart,
                            uint32_t devices) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!recordBuffer || outputs.empty())
        return 0;
    if (runSink)
        sink = *runSink;
    if (buffer)
        play = buffer;
    record = recordBuffer;
    recording = true;
    recordMode = mode;
    recordStartTick = std::max(startTick, 0);
    // Device i is input port i + 1.
    inputMask = devices << 1;
    // With the metronome on, the clock starts the count-in measures early, so that they click before the
    // recording's first tick; what is played before that is recorded at 0.
    int32_t countInTicks = (runFlags & 6) ? metronome.countIn * beatsPerMeasure * beatTicks : 0;
    Rebase(NowUs(), recordStartTick - countInTicks);
    BeginRunClock();
    nextClickTick = recordStartTick - countInTicks;
    clickCount = 0;
    scrubbing = false;
    drainedPosted = true; // a recording runs on whether or not anything is played
    if (mode == 2) {
        // Step time: no clock, every input lands at the start.
        running = false;
        waitingForSync = false;
    } else if (synchroStart) {
        running = false;
        waitingForSync = true;
    } else {
        running = true;
        waitingForSync = false;
    }
    wake.notify_all();
    lock.unlock();
    SelectInputs();
    return 1;
}

void Engine::SelectInputs() {
    uint32_t mask;
    {
        std::lock_guard<std::mutex> lock(mutex);
        mask = (echoOn ? echoInputMask : 0) | (recording ? inputMask : 0);
    }
    if (inputs)
        inputs->Select(mask);
}

void Engine::StopRecord() {
    std::unique_lock<std::mutex> lock(mutex);
    recording = false;
    waitingForSync = false;
    record = nullptr;
    if (clickOffUs >= 0) {
        unsigned char off[3] = {uint8_t(kNoteOff | (metronome.channel & 15)), uint8_t(lastClickNote & 0x7F),
                                0};
        SendRaw(metronome.port, off, 3);
        clickOffUs = -1;
    }
    lock.unlock();
    SelectInputs();
}

int32_t Engine::StartEcho(uint32_t inMask, uint32_t outMask) {
    std::unique_lock<std::mutex> lock(mutex);
    if (outputs.empty())
        return 0;
    echoOn = true;
    echoInputMask = inMask;
    echoOutputMask = outMask;
    lock.unlock();
    SelectInputs();
    return 1;
}

void Engine::ForgetBuffer(BvTimerBuffer* buffer) {
    std::lock_guard<std::mutex> lock(mutex);
    if (play == buffer) {
        play = nullptr;
        running = scrubbing = waitingForSync = false;
        AllNotesOff(playMask);
    }
    if (record == buffer)
        record = nullptr;
}

int32_t Engine::StopEcho() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        echoOn = false;
    }
    SelectInputs();
    return 1;
}

} // namespace bvtimer

/*
 * Checks the program's side of the timer library: the 32-bit words it sends, loading and
 * unloading, and the thunks it calls through. The word builders are compared with literal values.
 * Loading is tried against a missing file, the real library, a look-up whose initialisation
 * refuses, and a fake with a manual clock. The loaded library is state shared by the whole
 * process, so tests that need a clean start unload first. Buffers are freed while a library is
 * still attached, and messages reach a target only when the Qt event loop runs.
 */
#include "tests/playback/FakeTimerLibrary.h"
#include "tests/support/TestEnv.h"

#include "playback/TimerCookies.h"
#include "playback/TimerDll.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <set>

using namespace bvtest;
using namespace timerwords;

namespace {

// Inputs wider than their field show the masks at work. Port 0x85 keeps seven bits (5) and channel
// 0x13 keeps four (3), so their code is 0x53. Type16 puts its value one byte up: 9 becomes
// 0x000900.
TEST(TimerWords, BuildersMatchTheBitLayouts) {
    struct Case {
        const char* what;
        uint32_t built;
        uint32_t expected;
    };
    const Case cases[] = {
        {"129 flags", TypePortChannelValue(kChannelFlags, 3, 10, 0x84), 0x8103A084u},
        {"129 masks", TypePortChannelValue(kChannelFlags, 0xFF, 0x1F, 0x1FFF), 0x817FFFFFu},
        {"130 transposition -2", TypePortChannelValue(kTransposition, 1, 2, uint32_t(-2)), 0x82012FFEu},
        {"130 every channel", TypeTwo12(kTransposition, kEveryChannel, 5), 0x82FFF005u},
        {"131 left", TypePortValue(kPortVolumeLeft, 2, 0xCCCC), 0x8302CCCCu},
        {"132 right", TypePortValue(kPortVolumeRight, 0x80, 0x18000), 0x84008000u},
        {"133 percent", TypePortValue(kPortVolume, 0, 80), 0x85000050u},
        {"136 division", TypeValue(kDivision, 480 * 1024), 0x88078000u},
        {"137 tempo", TypeValue(kTempo, 500000), 0x8907A120u},
        {"137 masks", TypeValue(kTempo, 0x1234567), 0x89234567u},
        {"138 port", Type16(kMetronomePort, 1), 0x8A000100u},
        {"139 channel", Type16(kMetronomeChannel, 9), 0x8B000900u},
        {"140 velocity", Type16(kMetronomeVelocity1, 0x1FFFF), 0x8CFFFF00u},
        {"143 note", Type16(kMetronomeNote2, 77), 0x8F004D00u},
        {"144 count-in", Type16(kCountIn, 2), 0x90000200u},
        {"145 mode", Type16(kModeA, 6), 0x91000600u},
        {"146 flags", Type16(kModeB, 5), 0x92000500u},
        {"147 3/8", TypePortValue(kTimeSignature, 3, 3 << 8), 0x93030300u},
        {"150 loop", TypeValue(kLoop, 1920), 0x96000780u},
        {"151 record channel", TypeValue(kRecordChannel, PortChannelCode(2, 9) << 12), 0x97029000u},
        {"152 reset", TypeValue(kReset, 0), 0x98000000u},
        {"156 move", TypeTwo12(kChannelMove, PortChannelCode(0, 3), PortChannelCode(1, 4)), 0x9C003014u},
        {"157 fader", TypeTwo12(kFader, 150, 0x1064), 0x9D096064u},
        {"port/channel code", PortChannelCode(0x85, 0x13), 0x53u},
        {"short message", ShortMessage(0x93, 60, 100, 2), 0x02643C93u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.built, c.expected) << c.what;
    // The low twelve bits are 0xFFE, which must be sign-extended to give -2 rather than 4094.
    EXPECT_EQ(SignedValue12(0x82012FFEu), -2);
    EXPECT_EQ(WordPort(0x8103A084u), 3u);
    EXPECT_EQ(WordChannel(0x8103A084u), 10u);
    EXPECT_TRUE(IsCommand(0x80000000u));
    // The top bit alone separates commands from short messages. Port 127 is the highest that fits
    // above a short message without setting it, which is why ports are cut to seven bits.
    EXPECT_FALSE(IsCommand(0x7F643C93u));
}

TEST(TimerLibrary, ExportsAll34Names) {
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", BV_TIMERLIB_FILE});
    ASSERT_TRUE(nm.waitForFinished(10000));
    std::set<std::string> names;
    // The symbol name is the last space-separated field of an nm line, whatever stands before it.
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        names.insert(line.section(' ', -1).toStdString());
    for (const char* name : kTimerExportNames)
        EXPECT_TRUE(names.count(name)) << name;
    // The loop above only proves that the expected names are present; the equal count rules out
    // extra ones.
    EXPECT_EQ(names.size(), size_t(kTimerExportCount)) << "nothing else is visible";
}

// With nothing loaded, each thunk called here must return a neutral value without needing valid
// arguments, so callers can run unchanged.
TEST(TimerLibrary, MissingLibraryIsReportedOnceAndEveryThunkDoesNothing) {
    UnloadTimerDll();
    for (const std::string& path :
         {std::string("/nonexistent/lib/libbvtimer.so"), std::string("libbvtimer.so")}) {
        // Cleared on each pass, so the count of one applies to this attempt alone.
        Responder().Clear();
        EXPECT_FALSE(LoadTimerDllFrom(path, 0)) << path;
        auto shown = Responder().Messages();
        ASSERT_EQ(shown.size(), 1u) << path;
        EXPECT_EQ(shown[0].text,
                  "Failed to load midi library (" + path + "). Playback and recording will not be possible.");
    }
    // Drops the load failure's message, so the final check sees only what the thunks and the
    // second unload report.
    Responder().Clear();
    EXPECT_FALSE(IsTimerDllLoaded());
    EXPECT_EQ(DllAllocCircularBuffer(kTimerBufferRecords), nullptr);
    // A caller that fills until full, as the next test does, would never leave its loop if this
    // returned 0.
    EXPECT_EQ(DllIsBufFull(nullptr), 1) << "full, so that nothing is put";
    EXPECT_EQ(DllStartTimer(1, 0, 0, -1, 0, nullptr, 0, 1), 0);
    EXPECT_EQ(DllSetTimerData(1, 0, 0, -1, 0, nullptr, 0, 1), 0);
    EXPECT_EQ(DllStartRecord(0, nullptr, nullptr, 0, 0, 0, 2), 0);
    EXPECT_EQ(DllStartEcho(2, 1), 0);
    EXPECT_EQ(DllStopEcho(), 0);
    EXPECT_EQ(DllGoToTime(10, nullptr, 0), 0);
    TTimerRecord r{};
    EXPECT_EQ(DllGetEvent(nullptr, &r), 0);
    EXPECT_EQ(DllGetLastPutTime(nullptr), 0);
    // These thunks return nothing; the check is that they come back and show no message.
    DllMidiMessage(0x90, 1);
    DllStopTimer();
    DllDisableSound();
    UnloadTimerDll();
    EXPECT_TRUE(Responder().Messages().empty());
}

TEST(TimerLibrary, RealLibraryLoadsByAbsolutePathAndResolvesEveryExport) {
    qputenv("BVTIMER_NO_DEVICES", "1");
    UnloadTimerDll();
    ASSERT_TRUE(LoadTimerDllFrom(BV_TIMERLIB_FILE, 0));
    EXPECT_EQ(CountResolvedTimerExports(), kTimerExportCount);
    TimerBuffer b = DllAllocCircularBuffer(kTimerBufferRecords);
    ASSERT_NE(b, nullptr);
    TTimerRecord in{5, 0x90, 0, 7, 0}, out{};
    int put = 0;
    // Every slot must be usable: the count equals the requested capacity, with none kept empty to
    // tell full from empty.
    while (!DllIsBufFull(b)) {
        DllPutEvent(b, &in);
        ++put;
    }
    EXPECT_EQ(put, kTimerBufferRecords);
    EXPECT_EQ(DllGetLastPutTime(b), 5);
    EXPECT_EQ(DllGetEvent(b, &out), 1);
    EXPECT_EQ(out.cookie, 7u);
    // All but one of the records are still waiting here, so the failed get below proves that the
    // clear dropped them.
    DllClearCircularBuffer(b);
    EXPECT_EQ(DllGetEvent(b, &out), 0);
    DllFreeCircularBuffer(b);
    UnloadTimerDll();
    EXPECT_FALSE(IsTimerDllLoaded());
}

// Returns 2 because a plain non-zero test would accept it; only exactly 1 may count as success.
int32_t RefusingInitialize(const BvTimerSink*) {
    return 2;
}
// Resolves the initialiser alone; every other export comes back null.
void* RefusingLookUp(const char* name) {
    return std::string(name) == "InitializeDll" ? reinterpret_cast<void*>(&RefusingInitialize) : nullptr;
}

TEST(TimerLibrary, InitializeOtherThanOneUnloadsSilently) {
    UnloadTimerDll();
    Responder().Clear();
    EXPECT_FALSE(AttachTimerExports(&RefusingLookUp, 0));
    EXPECT_FALSE(IsTimerDllLoaded());
    // The look-up did supply InitializeDll, so zero means that pointer was not kept after the
    // refusal.
    EXPECT_EQ(CountResolvedTimerExports(), 0);
    EXPECT_TRUE(Responder().Messages().empty());
    EXPECT_EQ(DllIsBufFull(nullptr), 1);
}

// One mode-pair call must send two words, first argument first: 6 becomes 0x91000600, then 5
// becomes 0x92000500.
TEST(TimerLibrary, ModePairAndRecordChannelWords) {
    FakeTimerLibrary fake;
    ASSERT_TRUE(fake.IsAttached());
    DllSendModePair(6, 5);
    DllSendRecordChannel(2, 9);
    std::vector<FakeTimerLibrary::Sent> expected = {{0x91000600u, 0}, {0x92000500u, 0}, {0x97029000u, 0}};
    EXPECT_EQ(fake.messages, expected);
}

// Records lie at ticks 0, 10, 20 and 30 with cookies 1 to 4. Advancing to 15 takes cookies 1 and 2
// and posts 2. Advancing to 25 takes cookie 3 silently, because nothing was re-armed. After
// re-arming, advancing to 35 posts 4, which also covers cookie 3, and then the end of data.
TEST(TimerLibrary, FakeTakesRecordsOnItsManualClockAndPostsEachKindOnce) {
    struct Target : platform::MessageTarget {
        platform::LParam HandleMessage(const platform::Message& m) override {
            got.push_back(m);
            return 0;
        }
        std::vector<platform::Message> got;
    } target;
    SetTimerMessageTarget(target.Handle());
    FakeTimerLibrary fake;
    TimerBuffer b = DllAllocCircularBuffer(kTimerBufferRecords);
    for (uint32_t i = 0; i < 4; ++i) {
        TTimerRecord r{i * 10, 0x90 | (60 + i) << 8 | 100 << 16, 0, i + 1, 0};
        DllPutEvent(b, &r);
    }
    ASSERT_EQ(DllStartTimer(1, 2000, 500, -1, 0, b, 0, 1), 1);
    fake.Advance(15);
    fake.Advance(10);
    // Posted messages are delivered by the event loop, so the target has to be given this chance
    // before it is inspected.
    QCoreApplication::processEvents();
    ASSERT_EQ(target.got.size(), 2u) << "one tick and one taken message until re-armed";
    EXPECT_EQ(target.got[0].id, WM_TIMER_PERIOD);
    EXPECT_EQ(target.got[1].id, WM_TIMER_TAKENEVENT);
    EXPECT_EQ(target.got[1].lParam, 2) << "the cookie of the last record taken then";
    // Each kind has its own pending flag, so both must be re-armed for the next advance to post a
    // tick and a taken message.
    DllSetPendingPeriod(b);
    DllSetPendingTakenEvent(b);
    fake.Advance(10);
    QCoreApplication::processEvents();
    ASSERT_EQ(target.got.size(), 5u);
    EXPECT_EQ(target.got[3].lParam, 4);
    EXPECT_EQ(target.got[4].id, WM_TIMER_ENDOFDATA);
    EXPECT_EQ(fake.played.size(), 4u);
    DllFreeCircularBuffer(b);
    // The target is a local object, so it is unregistered before it goes out of scope.
    SetTimerMessageTarget(0);
}

// Zero is never a valid handle, so it can stand for a record without an entry.
TEST(TimerCookies, HandlesMapBackToEntriesUntilReleased) {
    CTimerCookies cookies;
    int a = 0, b = 0;
    uint32_t ca = cookies.Register(&a), cb = cookies.Register(&b);
    EXPECT_NE(ca, 0u);
    EXPECT_NE(ca, cb);
    EXPECT_EQ(cookies.Find(ca), &a);
    EXPECT_EQ(cookies.Find(0), nullptr);
    cookies.Release(ca);
    EXPECT_EQ(cookies.Find(ca), nullptr);
    // The same entry gets a new handle, so a late message carrying the old one finds nothing
    // instead of a wrong entry.
    EXPECT_NE(cookies.Register(&a), ca) << "a released handle is not handed out again at once";
    cookies.Clear();
    EXPECT_EQ(cookies.Find(cb), nullptr);
}

} // namespace

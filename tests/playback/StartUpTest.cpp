// Start-up without the timer library: the program says once that there will be no sound and goes on.
#include "app/SingleInstance.h"
#include "app/ui/Brevisto4App.h"
#include "playback/MidiPortManager.h"
#include "playback/TimerDll.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

TEST(StartUp, WithoutTheTimerLibraryTheProgramSaysSoOnceAndGoesOn) {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    // Only SANE's test backend, so the probe does not walk every system backend.
    setenv("SANE_CONFIG_DIR", bvtest::FixturePath("images/sane").c_str(), 1);
    UnloadTimerDll();
    bvtest::Responder().Clear();
    // The program running for the same user on this machine must not take the start over: the
    // single-instance socket lies in the test program's own folder.
    EXPECT_EQ(app::SingleInstance("StartUp").SocketPath().rfind(bvtest::ProfileFolder() + "/", 0), 0u);
    auto app = std::make_unique<app::CBrevisto4App>();
    // The test program's folder has no lib/ beside it: the library is missing, as in a build without it.
    // Start-up probes the scanner libraries too: whatever it keeps is under the leak check like the rest.
    ASSERT_TRUE(app->InitInstance());
    const auto missing = [] {
        int count = 0;
        for (const auto& shown : bvtest::Responder().Messages())
            count += shown.text.rfind("Failed to load midi library (", 0) == 0;
        return count;
    };
    // The library is loaded once the main window has been painted, from the event loop; a window that
    // start-up opens on its own (the task window) is closed as a user would, so the loop goes on.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start(20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return missing() > 0; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(missing(), 1);
    EXPECT_FALSE(IsTimerDllLoaded());
    ASSERT_NE(GetMidiPortManager(), nullptr) << "the port manager is made all the same";
    EXPECT_EQ(GetMidiPortManager()->GetOutputDevices().front().GetName(), kBuiltInSynthName);
    app->ExitInstance();
    app.reset();
    bvtest::Responder().Clear();
    unsetenv("SANE_CONFIG_DIR");
}

} // namespace

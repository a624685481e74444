// Test entry: a headless application, a private profile and runtime folder and a scripted responder for
// every box, so no test touches the user's settings or running program or waits on a window.
#include "tests/support/TestEnv.h"

#include "platform/Profile.h"

#ifdef BV_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

// The profile folder, removed by the last exit handler: settings are flushed by the profile store's own
// destructor at exit, after main has returned, and would otherwise re-create the folder.
char gProfilePath[4096];

void RemoveProfileFolder() {
    if (gProfilePath[0] != '\0') {
        std::error_code ignored;
        std::filesystem::remove_all(gProfilePath, ignored);
    }
}

} // namespace

namespace bvtest {

static QTemporaryDir* gProfileDir = nullptr;
static platform::ScriptedResponder* gResponder = nullptr;

platform::ScriptedResponder& Responder() {
    return *gResponder;
}

std::string ProfileFolder() {
    return gProfileDir->path().toStdString();
}

std::string FixturePath(const std::string& relative) {
    return std::string(BV_FIXTURES_DIR) + "/" + relative;
}

std::string SourcePath(const std::string& relative) {
    return std::string(BV_SOURCE_DIR) + "/" + relative;
}

std::string SchemaPath(const std::string& relative) {
    return std::string(BV_SCHEMAS_DIR) + "/" + relative;
}

} // namespace bvtest

int main(int argc, char** argv) {
    // Registered before anything can create the profile store, so that it runs after the store's destructor.
    std::atexit(RemoveProfileFolder);
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    TestApplication app(argc, argv);
    QTemporaryDir profileDir;
    profileDir.setAutoRemove(false);
    std::strncpy(gProfilePath, profileDir.path().toLocal8Bit().constData(), sizeof gProfilePath - 1);
    bvtest::gProfileDir = &profileDir;
    platform::Profile::Instance().SetFolder(profileDir.path().toStdString());
    // A runtime folder of the test's own, so that the single-instance check never finds the user's
    // running program (or another test program) and the sockets of a run go with its profile.
    const QByteArray runtime = (profileDir.path() + "/runtime").toLocal8Bit();
    if (mkdir(runtime.constData(), 0700) == 0)
        qputenv("XDG_RUNTIME_DIR", runtime);
    platform::ScriptedResponder responder;
    bvtest::gResponder = &responder;
    platform::SetUiService(&responder);

    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    platform::SetUiService(nullptr);
    return rc;
}

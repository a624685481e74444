#include "score/DrumPattern.h"
#include "score/ETextStyleMgr.h"
#include "score/InstrumentTemplateTable.h"
#include "score/SideFiles.h"

#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

// The side files the build writes into the data folder are read by the program's own readers.
TEST(FactorySideFiles, LoadWithTheProgramsReaders) {
    const std::string folder = FactorySideFileFolder();
    ASSERT_FALSE(folder.empty());

    CInstrumentTemplateTable templates{std::string()};
    ASSERT_TRUE(templates.LoadDefaultFile(folder));
    EXPECT_EQ(templates.Count(), 17);
    EXPECT_EQ(templates.DrumScheme(), 7);
    EXPECT_EQ(templates.GetInstrumentTemplateName(3), "Clarinet in Bb");
    EXPECT_EQ(templates.At(3).transposition, -2);
    EXPECT_EQ(templates.At(16).program, 73);
    // A recognised grand staff takes templates 0 and 1: both name and play the piano, not another
    // instrument that happens to stand there.
    for (int i : {0, 1}) {
        EXPECT_EQ(templates.GetInstrumentTemplateName(i), "Piano") << i;
        EXPECT_EQ(templates.At(i).program, 0) << i;
    }

    // The library rewrites its file when it goes: work on a copy.
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QString::fromStdString(CETextStyleLib::GetLibraryPath(folder)),
                            dir.path() + "/" + CETextStyleLib::kFileName));
    CETextStyleLib library(dir.path().toStdString());
    ASSERT_EQ(library.GetSize(), 7);
    EXPECT_EQ(library.GetAt(1), CETextStyleMgr().GetAt(1));
    EXPECT_EQ(library.GetAt(6).FaceName(), "Arial");

    for (const char* name : {"Rock", "Waltz"}) {
        CDrumPattern pattern;
        pattern.SetName(name);
        ASSERT_TRUE(pattern.LoadStyleFile(folder, true)) << name;
        EXPECT_TRUE(pattern.HasEvents());
        EXPECT_EQ(GetDrumStyleName(pattern.styleIndex), name);
    }
}

namespace {

// Points the user's data home at a temporary folder for one test.
class UserDataHome {
public:
    UserDataHome() : saved_(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", dir_.path().toUtf8()); }
    ~UserDataHome() { qputenv("XDG_DATA_HOME", saved_); }
    UserDataHome(const UserDataHome&) = delete;
    UserDataHome& operator=(const UserDataHome&) = delete;
    QString Path(const QString& relative) const { return dir_.path() + "/brevisto/" + relative; }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
};

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The user's side files: read from the user's data folder, from the program's defaults while the user has
// none of a name, and always saved to the user's folder, never over the defaults.
TEST(UserSideFiles, ReadFromTheUserElseTheDefaultsAndSavedToTheUser) {
    UserDataHome home;
    ASSERT_EQ(QString::fromStdString(SideFileFolder()), home.Path("").chopped(1));
    const std::string factory = FactorySideFileFolder();
    const QString factoryLibrary = QString::fromStdString(CETextStyleLib::GetLibraryPath(factory));
    const QByteArray factoryBytes = FileBytes(factoryLibrary);
    ASSERT_FALSE(factoryBytes.isEmpty());

    {
        CETextStyleLib library;
        EXPECT_EQ(library.GetSize(), 7); // the defaults
        library.Add(CETextStyleMgr().GetAt(2));
    }
    EXPECT_EQ(FileBytes(factoryLibrary), factoryBytes);
    EXPECT_EQ(FileBytes(home.Path("Brevisto.tsl")).size(), 8 + 8 * 132);
    {
        CETextStyleLib library;
        EXPECT_EQ(library.GetSize(), 8); // the user's own now
    }

    CInstrumentTemplateTable templates; // the default table while the user has none
    EXPECT_EQ(templates.Count(), 17);
    templates.SetSchemes(2, templates.DrumScheme());
    ASSERT_TRUE(templates.SaveUserFile(SideFileFolder()));
    EXPECT_TRUE(QFileInfo::exists(home.Path("instemp.def")));
    EXPECT_EQ(CInstrumentTemplateTable().InstrumentScheme(), 2);

    CDrumPattern rock;
    rock.SetName("Rock");
    EXPECT_TRUE(rock.StyleFileExists(SideFileFolder()));
    ASSERT_TRUE(rock.LoadStyleFile(SideFileFolder(), true));
    const size_t hits = rock.Events().size();
    rock.AddEvent(CDrumPatternEvent{});
    ASSERT_TRUE(rock.SaveStyleFile(SideFileFolder()));
    EXPECT_TRUE(QFileInfo::exists(home.Path("Style/Rock.bvd")));
    CDrumPattern again;
    again.SetName("Rock");
    ASSERT_TRUE(again.LoadStyleFile(SideFileFolder(), true));
    EXPECT_EQ(again.Events().size(), hits + 1);
    CDrumPattern factoryRock;
    factoryRock.SetName("Rock");
    ASSERT_TRUE(factoryRock.LoadStyleFile(factory, true));
    EXPECT_EQ(factoryRock.Events().size(), hits);
}

TEST(UserSideFiles, ASaveThatFailsSaysSo) {
    UserDataHome home;
    // The user's folder cannot be made: a plain file stands where it would be.
    QDir().mkpath(home.Path("").chopped(9));
    {
        QFile blocker(home.Path("").chopped(1));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    bvtest::Responder().Clear();
    CInstrumentTemplateTable templates;
    EXPECT_FALSE(templates.SaveUserFile(SideFileFolder()));
    CDrumPattern pattern;
    pattern.SetName("Mine");
    pattern.AddEvent(CDrumPatternEvent{});
    EXPECT_FALSE(pattern.SaveStyleFile(SideFileFolder()));
    const auto shown = bvtest::Responder().Messages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "The file instemp.def could not be saved.");
    EXPECT_EQ(shown[1].text, "The file Mine.bvd could not be saved.");
}

TEST(UserSideFiles, ReadersTakeOnlyRegularFilesOfAReasonableSize) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    QDir(dir.path()).mkdir("Style");
    ASSERT_EQ(::mkfifo((dir.path() + "/instemp.def").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir.path() + "/Style/Jam.bvd").toLocal8Bit().constData(), 0600), 0);
    {
        QFile big(dir.path() + "/instemp.dat");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64{64} << 20));
    }
    bvtest::Responder().Clear();
    CInstrumentTemplateTable templates{std::string()};
    EXPECT_FALSE(templates.LoadUserFile(folder));    // would block for ever
    EXPECT_FALSE(templates.LoadDefaultFile(folder)); // would be read whole
    CDrumPattern jam;
    jam.SetName("Jam");
    EXPECT_FALSE(jam.StyleFileExists(folder));
    EXPECT_FALSE(jam.LoadStyleFile(folder, true));
    const auto shown = bvtest::Responder().Messages();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "instemp.def is not a regular file and cannot be read.");
    EXPECT_EQ(shown[1].text, "The file instemp.dat is too large to be read.");
    EXPECT_EQ(shown[2].text, "Jam.bvd is not a regular file and cannot be read.");
}

// A user's template file the program cannot read: told once, however many scores are made, the defaults
// are used, and the file is left for the user to mend.
TEST(UserSideFiles, DamagedTemplatesAreReportedOnceAndKept) {
    UserDataHome home;
    QDir().mkpath(home.Path(""));
    const QByteArray damaged =
        "3, 0, 7,\n        0, \"Flute\\0....................\", \"Fl\\0\n        7, x\n";
    {
        QFile f(home.Path("instemp.def"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    bvtest::Responder().Clear();
    for (int score = 0; score < 3; ++score) {
        CInstrumentTemplateTable templates;
        EXPECT_EQ(templates.Count(), 17) << score;
        EXPECT_EQ(templates.GetInstrumentTemplateName(0), "Piano") << score;
    }
    CInstrumentTemplateTable table{std::string()};
    bool present = false;
    EXPECT_FALSE(table.LoadUserFile(SideFileFolder(), &present));
    EXPECT_TRUE(present);
    const auto shown = bvtest::Responder().Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The instrument templates in instemp.def are damaged: the default templates are "
                             "used, and the file is kept as it is.");
    EXPECT_EQ(FileBytes(home.Path("instemp.def")), damaged);
}

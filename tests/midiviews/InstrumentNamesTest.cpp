/*
 * Checks how instrument and drum names are looked up by number and scheme, and how the editable
 * custom names are kept in memory and in a file. The custom names are state shared by the whole
 * process, so a test first resets them with InitCustomNames or sets the entries it checks. The
 * start-up tests register a local properties owner whose string setting 147 holds the path of the
 * names file: writing the file records the path there, and LoadCustomNames follows it. That owner
 * dies with its test, so the registration is cleared at the end.
 */
#include "midiviews/InstrumentNames.h"
#include "services/PropertyStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The file is closed, and so flushed, when f goes out of scope, before the caller reads it. A
// failed open ends this helper only; the calling test goes on.
void WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

// Numbers are zero-based while the fallback label shows the number plus one, so 34 under scheme 7
// reads " - 35 - ". The drum cases sit on both sides of the named keys 35 to 81, and 128 under
// scheme 0 is one past the last instrument.
TEST(InstrumentNames, SchemesNameTheirRangeAndNumberTheRest) {
    struct Case {
        int number, scheme;
        const char* name;
    } cases[] = {
        {0, 0, "Grand Piano"},    {127, 3, "Gun Shot"},  {0, 1, "Acou Piano 1"}, {127, 1, "Jungle Tune"},
        {0, 4, " - 1 - "},        {127, 4, " - 128 - "}, {34, 7, " - 35 - "},    {35, 7, "Acou Bass Drum"},
        {81, 9, "Open Triangle"}, {82, 8, " - 83 - "},   {35, 6, " - 36 - "},    {40, 10, " - 41 - "},
        {128, 0, " - 129 - "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetInstrumentName(c.number, c.scheme), c.name) << c.number << " under " << c.scheme;
    EXPECT_EQ(GetNamingSchemeCaption(0), "General Midi");
    EXPECT_EQ(GetNamingSchemeCaption(11), "Custom");
}

TEST(InstrumentNames, CustomNamesComeUnchangedEvenWhenEmpty) {
    InitCustomNames();
    EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentScheme), "Grand Piano");
    EXPECT_EQ(GetInstrumentOrDrumName(35, kCustomDrumScheme), "Acou Bass Drum");
    EXPECT_EQ(GetInstrumentOrDrumName(0, kCustomDrumScheme), " - 1 - ");
    SetCustomInstrumentName(5, "");
    SetCustomDrumName(40, "");
    // An emptied custom entry stays an empty string and gets no number label, while the built-in
    // drum names of scheme 7 are untouched.
    EXPECT_EQ(GetInstrumentName(5, kCustomInstrumentScheme), "");
    EXPECT_EQ(GetInstrumentOrDrumName(40, kCustomDrumScheme), "");
    EXPECT_EQ(GetInstrumentOrDrumName(40, 7), "Electric Snare");
}

TEST(InstrumentNames, CustomNamesFileRoundTripAndTolerantReading) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/names.CIF").toStdString();
    InitCustomNames();
    SetCustomInstrumentName(3, "Kl\xc3\xa4ngo");
    ASSERT_TRUE(WriteCustomNamesFile(kCustomInstrumentScheme, kCustomDrumScheme, path));
    // Spoils the entry in memory, so the name found after reading can only have come from the
    // file.
    SetCustomInstrumentName(3, "changed");
    ASSERT_TRUE(ReadCustomNamesFile(path));
    EXPECT_EQ(GetCustomInstrumentName(3), "Kl\xc3\xa4ngo");
    EXPECT_EQ(GetCustomDrumName(36), "Bass Drum 1");

    // Blanks around a value go; a file without drum names empties them all.
    WriteText(dir.path() + "/partial.CIF", "[InstrumentNames]\n0=   Spaced Out   \n");
    ASSERT_TRUE(ReadCustomNamesFile((dir.path() + "/partial.CIF").toStdString()));
    EXPECT_EQ(GetCustomInstrumentName(0), "Spaced Out");
    EXPECT_EQ(GetCustomInstrumentName(1), "");
    EXPECT_EQ(GetCustomDrumName(36), "");

    // A missing file changes nothing; start-up then falls back to the General MIDI names.
    SetCustomDrumName(36, "kept");
    EXPECT_FALSE(ReadCustomNamesFile((dir.path() + "/missing.CIF").toStdString()));
    EXPECT_EQ(GetCustomDrumName(36), "kept");
    EXPECT_FALSE(WriteCustomNamesFile(5, 11, (dir.path() + "/no/such/folder/x.CIF").toStdString()));
}

TEST(InstrumentNames, StartUpReadsTheFileLastUsed) {
    QTemporaryDir dir;
    IPropertiesOwner program;
    program.BeginSettings();
    program.AddString(147, false, "");
    SetProgramOwner(&program);
    InitCustomNames();
    SetCustomDrumName(36, "Big Kick");
    const std::string path = (dir.path() + "/kit.CIF").toStdString();
    ASSERT_TRUE(WriteCustomNamesFile(kCustomInstrumentScheme, kCustomDrumScheme, path));
    EXPECT_EQ(program.GetSettingString(147), path);
    SetCustomDrumName(36, "changed");
    LoadCustomNames();
    EXPECT_EQ(GetCustomDrumName(36), "Big Kick");

    // The path now leads to no file. Unlike ReadCustomNamesFile, which leaves the names alone,
    // start-up resets them: "Big Kick" becomes "Bass Drum 1".
    program.SetSettingString(147, (dir.path() + "/gone.CIF").toStdString());
    LoadCustomNames();
    EXPECT_EQ(GetCustomDrumName(36), "Bass Drum 1");
    SetProgramOwner(nullptr);
}

TEST(InstrumentNames, ASettingNamingADeviceFifoOrHugeFileIsRefusedAtStart) {
    QTemporaryDir dir;
    const std::string fifo = (dir.path() + "/fifo.CIF").toStdString();
    // No process writes to this FIFO, so an ordinary blocking open for reading would wait forever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const QString huge = dir.path() + "/huge.CIF";
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The section is well formed, so a reader that took the file would show "Huge" and fail
        // the check below.
        f.write("[InstrumentNames]\n0=Huge\n");
        ASSERT_TRUE(f.resize(qint64{1} << 30)); // sparse: no disk used
    }
    IPropertiesOwner program;
    program.BeginSettings();
    program.AddString(147, false, "");
    SetProgramOwner(&program);
    for (const std::string& path : {std::string("/dev/zero"), fifo, huge.toStdString()}) {
        // Marks the entry on each round, so the General MIDI name seen afterwards proves that the
        // fallback ran for this path too.
        SetCustomInstrumentName(0, "changed");
        program.SetSettingString(147, path);
        LoadCustomNames(); // would crash, block or fill memory
        EXPECT_EQ(GetCustomInstrumentName(0), GetInstrumentName(0, 0)) << path;
    }
    SetProgramOwner(nullptr);
}

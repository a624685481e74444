// The guitar-chord library: label and diagram order, variants, the library files of every version, the
// built-in and default chords, and files that are cut short or foreign.
#include "notation/GuchLibrary.h"
#include "notation/GuitarChordChunk.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// The string words stay as CGuitarChordData makes them, so these records differ in label and bass
// alone until a test sets a fingering or fret. Root and bass hold a letter from 1 for C to 7 for
// B, plus 0x40 for a sharp or 0x80 for a flat; a bass of 0 means none.
CGuitarChordData Chord(uint8_t root, const char* quality, const char* ext1 = "", const char* ext2 = "",
                       uint8_t bass = 0) {
    CGuitarChordData c;
    c.root = root;
    c.bass = bass;
    c.SetQuality(quality);
    c.SetExtension1(ext1);
    c.SetExtension2(ext2);
    c.grid = CGuitarChordData::kDefaultGrid;
    c.firstFret = 1;
    return c;
}

// A working chord symbol holding the record, as the dialogs hand one to the library.
std::unique_ptr<CGuitarChordChunk> Symbol(const CGuitarChordData& data) {
    auto chunk = std::make_unique<CGuitarChordChunk>();
    chunk->SetChordData(data);
    return chunk;
}

// Each test gets its own temporary folder, and the responder's messages are cleared first, so
// MessagesShown() counts what this test alone has caused.
class LibraryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        bvtest::Responder().Clear();
    }
    std::string Path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    // After the magic come version and count as 32-bit words, lowest byte first: version 3 becomes
    // 03 00 00 00. Shifting the bytes out one by one keeps the result independent of the machine's
    // byte order.
    static std::vector<uint8_t> Header(const char* magic, uint32_t version, uint32_t count) {
        std::vector<uint8_t> out(magic, magic + 4);
        for (uint32_t v : {version, count})
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        return out;
    }
    // A file of the version with `count` records said and `present` of them there.
    static std::vector<uint8_t> File(uint32_t version, uint32_t count, uint32_t present,
                                     const CGuitarChordData& record) {
        std::vector<uint8_t> out = Header("glib", version, count);
        for (uint32_t i = 0; i < present; ++i) {
            // In versions below 3 further bytes precede the chord data in each record. They are
            // filled with 0xEE, so a reader that takes them for chord data gets a different record
            // and fails the comparison.
            if (version < 3)
                out.insert(out.end(), CGuchLibrary::kOldRecordSize - CGuitarChordData::kSize, 0xEE);
            const auto bytes = record.ToBytes();
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        return out;
    }
    size_t MessagesShown() const { return bvtest::Responder().Messages().size(); }

    QTemporaryDir dir;
};

TEST(GuchLibrary, LabelsCompareTheirFormsAndTheirLetterCase) {
    struct Case {
        CGuitarChordData a, b;
        int expected;
    };
    // The forms "m", "mi" and "min" are equal, but "m " with its space is no known form and
    // differs. Letter case counts in the first extension ("M7" comes before "m7") and not in the
    // second. Accidentals outrank letters: B natural (7) sorts before C sharp (0x41), and B sharp
    // (0x47) before C flat (0x81).
    const Case cases[] = {
        {Chord(1, "m"), Chord(1, "mi"), 0},
        {Chord(1, "min"), Chord(1, "m"), 0},
        {Chord(1, "M"), Chord(1, "maj"), 0},
        {Chord(1, "ma"), Chord(1, "M"), 0},
        {Chord(1, "m "), Chord(1, "m"), -1},
        {Chord(1, "", "", "SUS"), Chord(1, "", "", "sus"), 0},
        {Chord(1, "", "M7"), Chord(1, "", "m7"), -1},
        {Chord(7, ""), Chord(1 | 0x40, ""), -1},
        {Chord(7 | 0x40, ""), Chord(1 | 0x80, ""), -1},
        {Chord(1, "", "", "", 2), Chord(1, "", "", "", 0), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CGuchLibrary::CompareLabels(&c.a, &c.b), c.expected)
            << FormatChordName(c.a, true) << " / " << FormatChordName(c.b, true);
        EXPECT_EQ(CGuchLibrary::CompareLabels(&c.b, &c.a), -c.expected);
    }
    const CGuitarChordData c = Chord(1, "");
    // A missing record sorts behind a present one, whichever side it is on.
    EXPECT_EQ(CGuchLibrary::CompareLabels(&c, nullptr), -1);
    EXPECT_EQ(CGuchLibrary::CompareLabels(nullptr, &c), 1);
}

TEST(GuchLibrary, SortPutsNaturalsSharpsFlatsAndThePrimaryFirst) {
    CGuchLibrary library;
    CGuitarChordData low = Chord(1, "");
    CGuitarChordData high = Chord(1, "");
    high.firstFret = 3;
    CGuitarChordData primaryHigh = high;
    // In this order no record starts at the index it must end up at, so a Sort() that left one
    // alone would show.
    for (const CGuitarChordData& c : {Chord(2 | 0x80, ""), Chord(7, ""), Chord(1 | 0x40, ""), high, low})
        library.Append(*Symbol(c));
    library.SetPrimary(library.FindExact(*Symbol(high)));
    // The primary mark is a bit inside firstFret. The marked shape at fret 3 has to come before
    // the unmarked one at fret 1, so the mark outranks the fret.
    primaryHigh.firstFret |= CGuitarChordData::kPrimary;
    library.Sort();
    ASSERT_EQ(library.GetSize(), 5);
    EXPECT_EQ(library.GetAt(0), primaryHigh);
    EXPECT_EQ(library.GetAt(1), low);
    EXPECT_EQ(library.GetAt(2).root, 7);
    EXPECT_EQ(library.GetAt(3).root, 1 | 0x40);
    EXPECT_EQ(library.GetAt(4).root, 2 | 0x80);

    int position = -1;
    // The two C shapes share a label, so index 1 is the second of 2, and its position counts from
    // 0. An index outside the list gives -1 and sets the position to 0.
    EXPECT_EQ(library.CountVariants(1, position), 2);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(library.CountVariants(9, position), -1);
    EXPECT_EQ(position, 0);
    // The primary bit does not keep a record from being found exactly; a new primary takes it away.
    EXPECT_EQ(library.FindExact(*Symbol(high)), 0);
    EXPECT_EQ(library.SetPrimary(1), 2);
    EXPECT_EQ(library.GetAt(0).firstFret & CGuitarChordData::kPrimary, 0);
    // The stored C records have an empty quality. Here "maj" is a label of its own, so the look-up
    // finds nothing.
    EXPECT_EQ(library.FindChord(Symbol(Chord(1, "maj")).get(), 0), -1);
    EXPECT_EQ(library.FindChord(nullptr, 0), -1);
    CGuitarChordChunk out;
    EXPECT_EQ(library.GetChord(5, out), -1);
    EXPECT_EQ(library.Replace(-1, out), -1);
}

TEST_F(LibraryFiles, EveryVersionReadsAndAVersionOneBarreComesDownARow) {
    CGuitarChordData barre = Chord(6, "min");
    // Bits 8 to 11 hold the barre's row, so one row down turns 0x5391 into 0x5291 and leaves the
    // rest of the word alone. The barre at row 0 has to stay: taking 0x100 from 0x0080 would wrap
    // to 0xFF80.
    barre.strings[0] = 0x5391; // barre at row 3
    barre.strings[1] = 0x0080; // barre at row 0
    CGuitarChordData lowered = barre;
    lowered.strings[0] = 0x5291;
    struct Case {
        uint32_t version;
        CGuitarChordData expected;
    };
    for (const Case& c : {Case{0, lowered}, Case{1, lowered}, Case{2, barre}, Case{3, barre}}) {
        const std::string path = Path("v.gcl");
        Write(path, File(c.version, 2, 2, barre));
        CGuchLibrary library;
        ASSERT_EQ(library.ReadLibrary(path), 2) << c.version;
        // The second record is the one compared, because a wrong record length would shift it.
        EXPECT_EQ(library.GetAt(1), c.expected) << c.version;
        EXPECT_TRUE(library.DamagedPath().empty());
    }
    EXPECT_EQ(MessagesShown(), 0u);
}

TEST_F(LibraryFiles, WritingAndReadingBackGiveTheSameLibrary) {
    CGuchLibrary library;
    ASSERT_GT(library.LoadBuiltIn(), 300);
    // The folder "sub" does not exist yet, so WriteLibrary() has to create it on the way.
    const std::string path = Path("sub/mine.GCL");
    ASSERT_TRUE(library.WriteLibrary(path));
    CGuchLibrary back;
    ASSERT_EQ(back.ReadLibrary(path), library.GetSize());
    EXPECT_EQ(back.Chords(), library.Chords());
}

TEST_F(LibraryFiles, CutOrForeignFilesKeepTheLibraryAndAreNeverWrittenOver) {
    const CGuitarChordData record = Chord(5, "");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
        int size; // -1: the built-in chords
    };
    // Version 3 is all or nothing: with 9 of 10 records the library keeps the one chord it had.
    // Version 2 accepts the 9 complete records. An unknown version or magic puts the built-in
    // chords in place. A count of 0xFFFFFFFF with one record present has to fail like any other
    // short file.
    const Case cases[] = {
        {"version 3 cut short", File(3, 10, 9, record), -1, 1},
        {"version 2 cut short keeps its complete records", File(2, 10, 9, record), 9, 9},
        {"header cut short", {'g', 'l', 'i', 'b', 3, 0}, -1, 1},
        {"version 4", File(4, 1, 1, record), -1, -1},
        {"not a library", Header("RIFF", 3, 1), -1, -1},
        {"a count far beyond the file", File(3, 0xFFFFFFFF, 1, record), -1, 1},
    };
    CGuchLibrary builtIn;
    ASSERT_GT(builtIn.LoadBuiltIn(), 0);
    int n = 0;
    for (const Case& c : cases) {
        // The library tells of each damaged file once in the program's life: one file a case.
        const std::string path = Path(("damaged" + std::to_string(n++) + ".GCL").c_str());
        Write(path, c.bytes);
        bvtest::Responder().Clear();
        CGuchLibrary library;
        // One chord goes in first, so that a kept library (size 1) can be told from an emptied
        // one.
        library.Append(*Symbol(Chord(1, "")));
        EXPECT_EQ(library.ReadLibrary(path), c.result) << c.what;
        EXPECT_EQ(library.GetSize(), c.size < 0 ? builtIn.GetSize() : c.size) << c.what;
        EXPECT_EQ(MessagesShown(), 1u) << c.what << ": said once";
        EXPECT_EQ(library.DamagedPath(), path) << c.what;
        EXPECT_FALSE(library.WriteLibrary(path)) << c.what;
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray kept = f.readAll();
        EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), c.bytes)
            << c.what << ": never written over";
        // Another file is written as usual.
        EXPECT_TRUE(library.WriteLibrary(Path("other.GCL"))) << c.what;
    }
    CGuchLibrary missing;
    // A file that is not there also gives -1 but does not count as damaged, so no path is
    // remembered.
    EXPECT_EQ(missing.ReadLibrary(Path("none.GCL")), -1);
    EXPECT_TRUE(missing.DamagedPath().empty());
}

TEST_F(LibraryFiles, ACutUserFileLeavesTheDefaultLibraryInPlace) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The user's library path follows XDG_DATA_HOME, so the variable points at the test's folder
    // during Load(). The subfolder is made by hand, since QFile creates files but no folders.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    QDir().mkpath(dir.path() + "/brevisto");
    const std::string user = GetUserChordLibraryPath();
    Write(user, File(3, 5, 2, Chord(1, "")));
    CGuchLibrary library;
    const int count = library.Load();
    CGuchLibrary defaults;
    const int defaultCount = defaults.ReadLibrary(GetDefaultChordLibraryPath());
    // The variable is put back before the first ASSERT of this test body, because a failing ASSERT
    // returns at once and later tests would then run with a data folder that has been removed.
    qputenv("XDG_DATA_HOME", saved);
    ASSERT_GT(defaultCount, 0) << "the program's default library is in its data folder";
    EXPECT_EQ(count, defaultCount);
    EXPECT_EQ(library.Chords(), defaults.Chords());
    EXPECT_EQ(MessagesShown(), 1u);
    EXPECT_EQ(library.DamagedPath(), user);
}

TEST(GuchLibrary, TheDefaultLibraryIsTheBuiltInOneAndEveryChordIsPlayable) {
    CGuchLibrary builtIn, defaults;
    ASSERT_GT(builtIn.LoadBuiltIn(), 0);
    ASSERT_EQ(defaults.ReadLibrary(GetDefaultChordLibraryPath()), builtIn.GetSize());
    EXPECT_EQ(defaults.Chords(), builtIn.Chords());
    // Standard tuning, lowest string first: every sounding note belongs to the chord, the lowest is its
    // root, and the common chords are all there.
    const int tuning[6] = {4, 9, 2, 7, 11, 4};
    // Pitches are semitones above C within one octave, and the table is indexed by the root's
    // letter: 1 (C) gives 0 and 7 (B) gives 11.
    const int letterPitch[8] = {0, 0, 2, 4, 5, 7, 9, 11};
    for (const CGuitarChordData& c : builtIn.Chords()) {
        ASSERT_EQ(c.grid, CGuitarChordData::kDefaultGrid);
        // A flat adds 11 instead of taking 1 away, which is the same modulo 12 and never goes
        // negative: C flat is (0 + 11) % 12 = 11, the pitch of B.
        const int rootPitch =
            (letterPitch[c.root & 7] + ((c.root & 0x40) ? 1 : 0) + ((c.root & 0x80) ? 11 : 0)) % 12;
        int lowest = -1;
        for (int s = 0; s < 6; ++s) {
            const uint16_t word = c.strings[size_t(s)];
            if (word & CGuitarChordData::kMarkMuted)
                continue;
            ASSERT_TRUE(word & CGuitarChordData::kMarkPlayed) << FormatChordName(c, true);
            const int row = word & CGuitarChordData::kFretMask;
            ASSERT_LT(row, 5) << FormatChordName(c, true);
            // Rows count from the first fret shown, while row 0 is the open string wherever the
            // diagram starts: row 2 with first fret 3 is fret 4.
            const int fret = row == 0 ? 0 : row + c.FirstFret() - 1;
            // Strings run from the lowest up, so the first one that sounds gives the bass note and
            // later ones leave it alone.
            if (lowest < 0)
                lowest = (tuning[s] + fret) % 12;
        }
        EXPECT_EQ(lowest, rootPitch) << FormatChordName(c, true);
    }
    for (const char* quality : {"", "min"})
        for (uint8_t root = 1; root <= 7; ++root) {
            const auto wanted = Symbol(Chord(root, quality));
            EXPECT_GE(builtIn.FindChord(wanted.get(), 0), 0) << FormatChordName(wanted->Chord(), true);
        }
}

} // namespace

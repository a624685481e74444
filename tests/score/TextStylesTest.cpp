/*
 * Checks how text styles are held in a table, streamed as part of a score and stored in the
 * library file Brevisto.tsl. Some expected bytes come from the writers and some are laid out by
 * hand, so a reader and a writer that share a mistake do not pass together. The library tests
 * depend on lifetimes: constructing a library on a folder loads its file, and the block is left,
 * destroying the library, before the file is examined. Messages to the user are collected by the
 * shared test responder, which is cleared before the step that should produce one.
 */
#include "score/ETextStyleMgr.h"
#include "services/ZazStream.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Serialises through a new writer on each call, so two results can be compared byte for byte
// without anything left from an earlier write.
std::vector<uint8_t> Zaz(const CETextStyleMgr& t) {
    CZazWriter w;
    t.WriteZAZ(w);
    return w.Bytes();
}

// Builds a library image of 8 + 132 * records + extra bytes. The records repeat the five standard
// styles in turn, so any count can be asked for.
QByteArray LibraryBytes(int records, int extra) {
    QByteArray b("BTSL");
    // The length has to be given: the literal starts with a zero byte, at which a plain C string
    // would end.
    b.append(QByteArray("\x00\x00\x00\x01", 4));
    CETextStyleMgr standard;
    for (int i = 0; i < records; ++i) {
        const auto rec = standard.GetAt(i % 5).ToBytes();
        b.append(reinterpret_cast<const char*>(rec.data()), static_cast<qsizetype>(rec.size()));
    }
    // Fewer than 132 extra bytes stand for a last record that was cut short; the tests use 50.
    b.append(QByteArray(extra, '\x7f'));
    return b;
}

// Replaces whatever the file held. The QFile closes on return, so a library opened afterwards sees
// all the bytes. A failed assertion leaves only this helper, not the test that called it.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, which fails a comparison with non-empty expected
// bytes.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(TextStyles, ANewTableHoldsTheFiveStandardStyles) {
    CETextStyleMgr t;
    ASSERT_EQ(t.GetSize(), 5);
    struct Row {
        const char* name;
        int height, weight, italic;
        // The leading spaces of the last three names belong to the names and are compared with
        // them.
        uint32_t colour;
    } rows[] = {{"Default", -16, 0, 0, 0},
                {"Lyric", -13, 0, 0, 0x00FF0000},
                {" Title", -32, 700, 1, 0},
                {" Composer", -18, 700, 1, 0},
                {" Part names", -12, 700, 1, 0}};
    for (int i = 0; i < 5; ++i) {
        const tagETextStyle& s = t.GetAt(i);
        EXPECT_EQ(s.Name(), rows[i].name);
        EXPECT_EQ(s.font.height, rows[i].height);
        EXPECT_EQ(s.font.weight, rows[i].weight);
        EXPECT_EQ(s.font.italic, rows[i].italic);
        EXPECT_EQ(s.colour, rows[i].colour);
        EXPECT_EQ(s.FaceName(), "Times New Roman");
        EXPECT_EQ(s.font.charSet, 1);
    }
    EXPECT_EQ(t.GetAt(2).GetFontDesc().faceName, "Times New Roman");
    EXPECT_EQ(t.GetAt(2).GetFontDesc().height, -32);
}

TEST(TextStyles, ZazTableReplacesTheWholeTableAndRoundTrips) {
    CETextStyleMgr source;
    // Makes a standard style differ from the one a new table already has; otherwise a reader that
    // skipped the first five records would go unnoticed.
    source.GetAt(0).SetFaceName("Arial");
    source.AddRecognitionStyle(20, true);
    source.AddRecognitionStyle(14, false);
    source.AddRecognitionStyle(9, false);
    const auto bytes = Zaz(source);

    CETextStyleMgr fresh;
    CZazReader r(bytes);
    fresh.ReadZAZ(r);
    EXPECT_TRUE(r.AtEnd());
    // Five standard styles and three added ones. Appending to the table instead of replacing it
    // would give 13.
    ASSERT_EQ(fresh.GetSize(), 8);
    EXPECT_EQ(fresh.GetAt(0).FaceName(), "Arial");
    EXPECT_EQ(fresh, source);
    EXPECT_EQ(Zaz(fresh), bytes);

    // The opposite direction: a table of eight must shrink to three, with no old styles left at
    // the end.
    CETextStyleMgr three;
    three.SetSize(3);
    CZazReader r3(Zaz(three));
    fresh.ReadZAZ(r3);
    EXPECT_EQ(fresh.GetSize(), 3);

    // A count the block cannot hold leaves the table alone and flags the damage.
    CZazWriter huge;
    // Nothing follows the count, so it has to be checked against the bytes that remain before the
    // table is resized.
    huge.WriteInt(0x7FFFFFFF, 4);
    CZazReader rh(huge.Bytes());
    fresh.ReadZAZ(rh);
    EXPECT_TRUE(rh.Overrun());
    EXPECT_EQ(fresh.GetSize(), 3);

    // A table of no styles would take away the standard ones every text may name: damage, not a table.
    CETextStyleMgr kept;
    CZazWriter none;
    none.WriteInt(0, 4);
    // Bytes remain after the zero count, so the overrun flag can only come from refusing the
    // count, not from reading past the end.
    none.WriteInt(0x0BADF00D, 4);
    CZazReader r0(none.Bytes());
    kept.ReadZAZ(r0);
    EXPECT_TRUE(r0.Overrun());
    EXPECT_EQ(kept, CETextStyleMgr());
}

TEST(TextStyles, EqualityMergeAndRecognitionStyles) {
    CETextStyleMgr t;
    // The result is the index of the new style, here the first one after the standard styles 0 to
    // 4. The size is stored negated as the height, 20 becoming -20.
    EXPECT_EQ(t.AddRecognitionStyle(20, true), 5);
    EXPECT_EQ(t.GetAt(5).Name(), "Recognition 20");
    EXPECT_EQ(t.GetAt(5).font.height, -20);
    EXPECT_EQ(t.GetAt(5).font.weight, 0);
    EXPECT_EQ(t.FindRecognitionStyle(20, true), 5);
    // The flag is part of the match: the same size with the other flag is not found.
    EXPECT_EQ(t.FindRecognitionStyle(20, false), -1);
    EXPECT_EQ(t.FindRecognitionStyle(16, false), -1); // "Default" sits below index 5

    tagETextStyle bolder = t.GetAt(5);
    bolder.font.weight = 700;
    // Weight does not count in this comparison: 700 against 0 still finds style 5.
    EXPECT_EQ(t.FindEqual(bolder), 5);
    tagETextStyle renamed = t.GetAt(5);
    renamed.SetName("recognition 20");
    // Names are compared with regard to case, both here and in FindByName.
    EXPECT_EQ(t.FindEqual(renamed), -1);
    EXPECT_EQ(t.FindByName("Lyric"), 1);
    EXPECT_EQ(t.FindByName("lyric"), -1);

    CETextStyleMgr other;
    // Add does not look for an equal style, so the other table has seven: the standard five, the
    // bolder one at 5 and the renamed one at 6.
    other.Add(bolder);
    other.Add(renamed);
    std::map<int, int> map;
    t.Merge(other, map);
    // The map leads from an index in the other table to the index in this one. Style 5 is matched
    // despite its weight, and only style 6 is appended, which takes this table from six styles to
    // seven.
    EXPECT_EQ(map, (std::map<int, int>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}));
    EXPECT_EQ(t.GetSize(), 7);
    // The other table ends at index 6, so 7 names no style there.
    EXPECT_EQ(t.FindOrAdd(other, 7), -1);
}

TEST(TextStyles, LibraryFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Brevisto.tsl";
    {
        // Save is not called: the added style has to be on disk once the block has destroyed the
        // library.
        CETextStyleLib lib(dir.path().toStdString());
        EXPECT_EQ(lib.GetSize(), 0);
        lib.Add(CETextStyleMgr().GetAt(3));
    }
    ASSERT_EQ(QFileInfo(path).size(), 8 + 132);
    {
        CETextStyleLib lib(dir.path().toStdString());
        ASSERT_EQ(lib.GetSize(), 1);
        EXPECT_EQ(lib.GetAt(0), CETextStyleMgr().GetAt(3));
    }

    struct Case {
        QByteArray bytes;
        int styles;
        bool whole;
    } cases[] = {
        {LibraryBytes(0, 0), 0, true}, {LibraryBytes(2, 50), 2, false}, {LibraryBytes(5, 0), 5, true}};
    for (const Case& c : cases) {
        Write(path, c.bytes);
        CETextStyleLib lib(dir.path().toStdString());
        // The constructor has loaded the file already. With 50 stray bytes after two records both
        // styles are kept, while Load reports false because the file is not whole.
        EXPECT_EQ(lib.GetSize(), c.styles);
        EXPECT_EQ(lib.Load(), c.whole);
    }

    // A file that is not a library is left as it is, whatever is put into the library.
    Write(path, QByteArray("NOT A LIBRARY"));
    {
        CETextStyleLib lib(dir.path().toStdString());
        lib.Add(CETextStyleMgr().GetAt(1));
    }
    EXPECT_EQ(Read(path), QByteArray("NOT A LIBRARY"));
    // So is a library cut inside its last record: saving would drop the rest of it.
    Write(path, LibraryBytes(2, 50));
    { CETextStyleLib lib(dir.path().toStdString()); }
    EXPECT_EQ(Read(path), LibraryBytes(2, 50));

    // A folder the library cannot be saved in: the user is told.
    bvtest::Responder().Clear();
    // A plain file stands where a folder would be needed, so the path below it cannot be opened
    // whatever the user's rights are.
    Write(dir.path() + "/plain", "x");
    {
        CETextStyleLib nowhere((dir.path() + "/plain/folder").toStdString());
        EXPECT_FALSE(nowhere.Save());
    }
    // Counted after the library is gone: the failed Save and the destruction together give one
    // message, not two.
    ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
    EXPECT_EQ(bvtest::Responder().Messages()[0].text, "The file Brevisto.tsl could not be saved.");
}

TEST(TextStyles, LoadingTwiceDoesNotDuplicateStyles) {
    QTemporaryDir dir;
    Write(dir.path() + "/Brevisto.tsl", LibraryBytes(3, 0));
    CETextStyleLib lib(dir.path().toStdString());
    ASSERT_EQ(lib.GetSize(), 3);
    // The constructor has loaded the three records once; a Load that appended would leave six.
    EXPECT_TRUE(lib.Load());
    EXPECT_EQ(lib.GetSize(), 3);
}

TEST(TextStyles, ALibraryThatCannotBeReadIsNeverSavedOver) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Brevisto.tsl";
    // A well-formed header and record come first, so size is the reason for refusal: 140 bytes
    // followed by 5 MiB of zeros.
    const QByteArray big = LibraryBytes(1, 0) + QByteArray(5 << 20, '\0');
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* message; // empty: none
    } cases[] = {
        // Unreadable (for any user, even the superuser): a link that leads to itself.
        {"unreadable", [&] { ASSERT_TRUE(QFile::link(path, path)); },
         "The file Brevisto.tsl cannot be read."},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0); },
         "Brevisto.tsl is not a regular file and cannot be read."},
        {"too large", [&] { Write(path, big); }, "The file Brevisto.tsl is too large to be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        c.make();
        const QFileInfo before(path);
        bvtest::Responder().Clear();
        {
            CETextStyleLib lib(dir.path().toStdString());
            EXPECT_EQ(lib.GetSize(), 0);
            EXPECT_FALSE(lib.CanSave());
            // Gives the library something to save, so that its destruction is put to the test as
            // well.
            lib.Add(CETextStyleMgr().GetAt(0));
        }
        // The refused load accounts for the one message; destroying the library with an unsaved
        // style adds none.
        ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
        EXPECT_EQ(bvtest::Responder().Messages()[0].text, c.message);
        const QFileInfo after(path);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isFile(), before.isFile());
        EXPECT_EQ(after.size(), before.size());
    }
}

TEST(TextStyles, ZazRecordLayout) {
    CZazWriter w;
    w.WriteInt(2, 4);
    const auto style = [&w](const std::string& name, const std::string& face) {
        w.WriteCountedBytes(name.data(), static_cast<uint32_t>(name.size()));
        // Height, width, escapement, orientation and weight, four bytes each. The values differ so
        // that swapped fields show up.
        for (uint32_t v : {static_cast<uint32_t>(-20), 1u, 2u, 3u, 400u})
            w.WriteInt(v, 4);
        for (uint32_t b : {1u, 1u, 0u, 0u, 3u, 2u, 1u, 0x22u})
            w.WriteInt(b, 1);
        w.WriteCountedBytes(face.data(), static_cast<uint32_t>(face.size()));
        w.WriteInt(0x00112233, 4);
        w.WriteInt(7, 4);
    };
    style("Hdr", "Arial");
    // Taken before the second style is written: these bytes announce two styles but hold one.
    const auto exact = w.Bytes();
    // Texts longer than their fields: the rest is skipped and the next field is read where it stands.
    style(std::string(70, 'n'), std::string(40, 'f'));
    // A marker behind the table. It reads back intact only if the overlong texts were consumed to
    // their full written length.
    w.WriteInt(0x0BADF00D, 4);

    CETextStyleMgr t;
    CZazReader r(w.Bytes());
    t.ReadZAZ(r);
    EXPECT_EQ(r.ReadU32(), 0x0BADF00Du);
    ASSERT_EQ(t.GetSize(), 2);
    const tagETextStyle& s = t.GetAt(0);
    EXPECT_EQ(s.Name(), "Hdr");
    EXPECT_EQ(s.FaceName(), "Arial");
    EXPECT_EQ(s.font.height, -20);
    EXPECT_EQ(s.font.width, 1);
    EXPECT_EQ(s.font.escapement, 2);
    EXPECT_EQ(s.font.orientation, 3);
    EXPECT_EQ(s.font.weight, 400);
    EXPECT_EQ(s.font.italic, 1);
    EXPECT_EQ(s.font.underline, 1);
    EXPECT_EQ(s.font.outPrecision, 3);
    EXPECT_EQ(s.font.clipPrecision, 2);
    EXPECT_EQ(s.font.quality, 1);
    EXPECT_EQ(s.font.pitchAndFamily, 0x22);
    EXPECT_EQ(s.colour, 0x00112233u);
    EXPECT_EQ(s.reserved, 7u);
    // One character less than the 64 and 32 bytes that the library record gives to name and face,
    // which leaves room for the terminating zero.
    EXPECT_EQ(t.GetAt(1).Name(), std::string(63, 'n'));
    EXPECT_EQ(t.GetAt(1).FaceName(), std::string(31, 'f'));
    EXPECT_EQ(t.GetAt(1).reserved, 7u);

    t.SetSize(1);
    std::vector<uint8_t> one = exact;
    // The count is big-endian, so its fourth byte holds the low part: 2 becomes 1, and the bytes
    // match the shortened table.
    one[3] = 1;
    EXPECT_EQ(Zaz(t), one);
}

TEST(TextStyles, LibraryRecordLayout) {
    tagETextStyle s = CETextStyleMgr().GetAt(2);
    s.reserved = 0x01020304;
    const auto b = s.ToBytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), " Title");
    // Library records are little-endian, unlike the score stream.
    const auto le = [&b](size_t at) {
        return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    };
    // The offsets add up: 64 bytes of name, five integers up to 84, eight single bytes up to 92,
    // 32 bytes of face up to 124, then two integers, 132 in all.
    EXPECT_EQ(le(64), static_cast<uint32_t>(-32)); // height
    EXPECT_EQ(le(80), 700u);                       // weight
    EXPECT_EQ(b[84], 1);                           // italic
    EXPECT_EQ(b[87], 1);                           // character set
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 92)), "Times New Roman");
    EXPECT_EQ(le(124), 0u);          // colour
    EXPECT_EQ(le(128), 0x01020304u); // reserved
    EXPECT_EQ(tagETextStyle::FromBytes(b.data()), s);
}

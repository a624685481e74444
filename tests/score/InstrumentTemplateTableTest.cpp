/*
 * Checks how a table of at most 256 instrument templates is stored in two forms, a big-endian
 * binary block and a text file, and how its rows are added, looked up and merged. The helpers
 * build predictable rows, serialise a table to bytes and write binary blocks by hand, so the
 * reader also meets bytes that the table did not produce. Several cases load into a table that
 * already holds rows, because what a load replaces, keeps or leaves after a failure is part of
 * what they pin down.
 */
#include "score/InstrumentTemplateTable.h"
#include "services/ZazStream.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Values differ from row to row, so a swapped row or field shows up in a comparison. Row 2, for
// example, is "Voice 2" with program 6, transposition 0 and colour 0x00102032; rows 0 and 1 have
// negative transpositions.
CInstrumentTemplateTable Table(int rows) {
    CInstrumentTemplateTable t{std::string()};
    for (int i = 0; i < rows; ++i) {
        const int p = t.AddRow();
        t.SetInstrumentTemplateName(p, "Voice " + std::to_string(i));
        t.SetInstrumentTemplateAbbreviation(p, "V" + std::to_string(i));
        t.At(p).program = static_cast<int16_t>(i * 3);
        t.At(p).transposition = static_cast<int16_t>(i - 2);
        t.At(p).colour = 0x00102030u + static_cast<uint32_t>(i);
    }
    return t;
}

std::vector<uint8_t> Zaz(const CInstrumentTemplateTable& t) {
    CZazWriter w;
    t.WriteZAZ(w);
    return w.Bytes();
}

// A template block as a file of `version` stores it: before 276 four padding bytes follow the program.
std::vector<uint8_t> OldBlock(uint16_t version, int rows) {
    CZazWriter w;
    w.WriteInt(static_cast<uint32_t>(rows), 2);
    w.WriteInt(2, 2);
    for (int i = 0; i < rows; ++i) {
        // The top bit of the index word marks percussion, so row 1 is stored as 0x8001 and has to
        // read back as index 1 with percussion set.
        w.WriteInt(static_cast<uint32_t>(i) | (i == 1 ? 0x8000u : 0u), 2);
        char name[26] = "Old";
        char abbr[12] = "O";
        w.WriteCountedBytes(name, 26);
        w.WriteCountedBytes(abbr, 12);
        w.WriteInt(static_cast<uint32_t>(40 + i), 2);
        // The padding is non-zero on purpose: a reader that did not skip it would take 0xDEAD as
        // the transposition.
        if (version < 276)
            w.WriteInt(0xDEADBEEF, 4);
        w.WriteInt(static_cast<uint16_t>(-12), 2);
        w.WriteInt(0x123456, 4);
    }
    return w.Bytes();
}

std::string ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll().toStdString();
}

} // namespace

TEST(InstrumentTemplateTable, ZazRoundTripIsByteExactAndMarksPercussion) {
    CInstrumentTemplateTable t = Table(6);
    t.At(5).percussion = 1;
    const auto bytes = Zaz(t);
    // count, scheme, then the index word of the first template.
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x06);
    // Each counted field has a two-byte length before its bytes, which makes a row 52 bytes. Row 5
    // therefore starts at 4 + 5 * 52 = 264, and its index word with the percussion bit reads 0x80
    // 0x05.
    const size_t row = 2 + 2 + 26 + 2 + 12 + 2 + 2 + 4;
    EXPECT_EQ(bytes[4 + 5 * row], 0x80);
    EXPECT_EQ(bytes[4 + 5 * row + 1], 0x05);

    CZazReader r(bytes);
    CInstrumentTemplateTable back{std::string()};
    back.ReadZAZ(r);
    EXPECT_FALSE(r.Overrun());
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(back, t);
    EXPECT_EQ(Zaz(back), bytes);
}

TEST(InstrumentTemplateTable, OlderFilesCarryFourMoreBytesPerTemplate) {
    for (uint16_t version : {275, 276}) {
        const auto bytes = OldBlock(version, 3);
        // Three rows give 4 + 3 * 56 = 172 bytes before version 276 and 4 + 3 * 52 = 160 from then
        // on.
        EXPECT_EQ(bytes.size(), 4u + 3u * (version < 276 ? 56u : 52u));
        CZazReader r(bytes);
        r.SetVersion(version);
        CInstrumentTemplateTable t{std::string()};
        t.ReadZAZ(r);
        EXPECT_TRUE(r.AtEnd()) << version;
        ASSERT_EQ(t.Count(), 3);
        EXPECT_EQ(t.At(2).program, 42);
        EXPECT_EQ(t.At(2).transposition, -12);
        EXPECT_EQ(t.At(2).colour, 0x123456u);
        EXPECT_EQ(t.At(1).percussion, 1);
        EXPECT_EQ(t.At(1).index, 1);
        EXPECT_EQ(t.GetInstrumentTemplateName(0), "Old");
    }
}

TEST(InstrumentTemplateTable, HostileZazCountsStayWithinTheTable) {
    CZazWriter w;
    w.WriteInt(300, 2);
    w.WriteInt(0, 2);
    for (int i = 0; i < 300; ++i) {
        w.WriteInt(static_cast<uint32_t>(i), 2);
        w.WriteCountedBytes("a-name-longer-than-twenty-six-bytes-x", 37);
        w.WriteCountedBytes("abbr", 4);
        w.WriteInt(1, 2);
        w.WriteInt(0, 2);
        w.WriteInt(0, 4);
    }
    CZazReader r(w.Bytes());
    CInstrumentTemplateTable t{std::string()};
    t.ReadZAZ(r);
    // All 300 rows are consumed although 256 are kept, so data after the block would still be read
    // from the right place.
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(t.Count(), 256);
    // The 26-byte field keeps its last byte for the terminator, leaving 25 of the 37 characters.
    EXPECT_EQ(t.GetInstrumentTemplateName(0).size(), 25u);

    // Cut short: what was read whole stays, the overrun tells the caller.
    std::vector<uint8_t> cut(w.Bytes().begin(), w.Bytes().begin() + 100);
    // A row here takes 55 bytes, so the first ends at byte 59 and the cut at 100 falls right after
    // the second row's name. The table still holds 256 rows from the read above; a count of 1
    // shows they were dropped.
    CZazReader rc(cut);
    t.ReadZAZ(rc);
    EXPECT_TRUE(rc.Overrun());
    EXPECT_EQ(t.Count(), 1);
}

TEST(InstrumentTemplateTable, TextFormKeepsFieldsAndCutsLongOnes) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/instemp.def").toStdString();
    CInstrumentTemplateTable t = Table(3);
    // The comma and quotes inside the name would break a parser that splits on commas or stops at
    // the first quote.
    t.SetInstrumentTemplateName(0, "Oboe, \"d'amore\"");
    t.SetInstrumentTemplateName(1, "A name of exactly 25 char");
    t.SetInstrumentTemplateAbbreviation(1, "Abbr 11 chr");
    t.SetInstrumentTemplateName(2, "A name that is far too long for its field");
    t.SetSchemes(1, 8);
    ASSERT_TRUE(t.SaveText(path));
    const std::string text = ReadAll(QString::fromStdString(path));
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "3, 1, 8,\n");
    // Both texts fill their fields up to the terminator, which the file spells as a backslash and
    // a zero.
    EXPECT_NE(text.find("          1, \"A name of exactly 25 char\\0\", \"Abbr 11 chr\\0\",   3,  -1, 0, "),
              std::string::npos)
        << text;

    CInstrumentTemplateTable back{std::string()};
    ASSERT_TRUE(back.LoadText(path));
    EXPECT_EQ(back.Count(), 3);
    EXPECT_EQ(back.InstrumentScheme(), 1);
    EXPECT_EQ(back.DrumScheme(), 8);
    EXPECT_EQ(back.GetInstrumentTemplateName(0), "Oboe, \"d'amore\"");
    EXPECT_EQ(back.GetInstrumentTemplateName(1), "A name of exactly 25 char");
    EXPECT_EQ(back.GetInstrumentTemplateAbbreviation(1), "Abbr 11 chr");
    EXPECT_EQ(back.GetInstrumentTemplateName(2), "A name that is far too lo");
    EXPECT_EQ(back.At(2).program, 6);
    EXPECT_EQ(back.At(0).transposition, -2);
    EXPECT_EQ(back.At(1).colour, 0x00102031u);
}

TEST(InstrumentTemplateTable, TextLoadOverABiggerTableAndItsFailures) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/three.dat").toStdString();
    ASSERT_TRUE(Table(3).SaveText(path));
    CInstrumentTemplateTable ten = Table(10);
    ten.At(1).percussion = 1;
    ASSERT_TRUE(ten.LoadText(path));
    EXPECT_EQ(ten.Count(), 3);
    // A text load leaves the percussion mark of an existing row alone: row 1 was marked before
    // loading and the saved rows were not.
    EXPECT_EQ(ten.At(1).percussion, 1);
    EXPECT_EQ(ten.At(0).percussion, 0);

    // An empty table writes its header alone, and that file does not load.
    const std::string empty = (dir.path() + "/empty.dat").toStdString();
    CInstrumentTemplateTable none{std::string()};
    ASSERT_TRUE(none.SaveText(empty));
    EXPECT_EQ(ReadAll(QString::fromStdString(empty)), "0, 0, 6,\n");
    EXPECT_FALSE(ten.LoadText(empty));
    EXPECT_EQ(ten.Count(), 3);

    // Rows out of order stop the load; rows before stay.
    QFile bad(dir.path() + "/bad.dat");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(
        "2, 0, 6,\n        0, \"Flute\\0....................\", \"Fl\\0.........\",  73,   0, 0,   0, \n"
        "        5, \"Horn\\0.....................\", \"Hn\\0.........\",  60,   0, 0,   0, \n");
    // Closing flushes the buffered text, so the load below sees both rows.
    bad.close();
    CInstrumentTemplateTable partial{std::string()};
    EXPECT_FALSE(partial.LoadText((dir.path() + "/bad.dat").toStdString()));
    EXPECT_EQ(partial.Count(), 1);
    EXPECT_EQ(partial.GetInstrumentTemplateName(0), "Flute");
    EXPECT_FALSE(partial.LoadText((dir.path() + "/missing.dat").toStdString()));
}

TEST(InstrumentTemplateTable, RowsFindAndMerge) {
    CInstrumentTemplateTable t{std::string()};
    EXPECT_EQ(t.AddRow(), 0);
    EXPECT_EQ(t.GetInstrumentTemplateName(0), "Piano");
    EXPECT_EQ(t.At(0).colour, 0u);
    CInstrumentTemplateTable other = Table(4);
    // The merged copy is renumbered to its new position, 4, instead of keeping 99.
    other.At(3).index = 99; // indexes are not compared
    std::vector<int> map;
    t.Merge(other, map);
    EXPECT_EQ(map, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(t.At(4).index, 4);
    // Merging again finds every row already present, so nothing is added, and the map is rewritten
    // rather than extended.
    t.Merge(other, map);
    EXPECT_EQ(map, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(t.FindByProgram(6), 3);
    EXPECT_EQ(t.FindByProgramAndName("Voice 2", 6), 3);
    EXPECT_EQ(t.FindByProgramAndName("Voice 1", 6), -1);

    // Ends only because a full table answers with a negative row.
    while (t.AddRow() >= 0) {
    }
    EXPECT_EQ(t.Count(), 256);
    CInstrumentTemplateTable fresh = Table(1);
    // With program 77 the row matches none in the table, so it would have to be added, and a full
    // table refuses with -1.
    fresh.At(0).program = 77;
    EXPECT_EQ(t.FindOrAdd(fresh, 0), -1);
    EXPECT_EQ(t.Count(), 256);
}

TEST(InstrumentTemplateTable, ZazRecordsWriteBackAsTheyWereRead) {
    // An older record writes back in the current form, every other byte as it was.
    CZazReader old(OldBlock(275, 3));
    old.SetVersion(275);
    CInstrumentTemplateTable t{std::string()};
    t.ReadZAZ(old);
    EXPECT_EQ(Zaz(t), OldBlock(276, 3));

    // Whatever follows a terminator inside a field comes back unchanged.
    CZazWriter w;
    w.WriteInt(1, 2);
    w.WriteInt(3, 2);
    w.WriteInt(0x8007, 2);
    char name[26];
    char abbr[12];
    std::memset(name, 'x', sizeof name);
    std::memset(abbr, 'y', sizeof abbr);
    // Five bytes include the terminator, so 21 bytes of 'x' remain after it.
    std::memcpy(name, "Oboe", 5);
    std::memcpy(abbr, "Ob.", 4);
    w.WriteCountedBytes(name, 26);
    w.WriteCountedBytes(abbr, 12);
    w.WriteInt(68, 2);
    w.WriteInt(static_cast<uint16_t>(-24), 2);
    w.WriteInt(0x00FF00FF, 4);
    CZazReader r(w.Bytes());
    t.ReadZAZ(r);
    EXPECT_EQ(t.GetInstrumentTemplateName(0), "Oboe");
    EXPECT_EQ(t.GetInstrumentTemplateAbbreviation(0), "Ob.");
    // The stored index is kept as read, even though the row sits at position 0.
    EXPECT_EQ(t.At(0).index, 7);
    EXPECT_EQ(t.At(0).transposition, -24);
    EXPECT_EQ(Zaz(t), w.Bytes());
}

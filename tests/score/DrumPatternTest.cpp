/*
 * Checks drum patterns from their style-file bytes, through the cursor that walks their events, to
 * the plan that lays them over measures and its stored record. Events live in a Style folder below
 * a program folder, which a plan must be given before it reads a record if its entries are to find
 * them. Where only names and ranges matter, that folder does not exist. Plans are compared as
 * text, with measures counted from 0.
 */
#include "score/DrumPattern.h"
#include "score/DrumTrackPlan.h"
#include "services/ZazStream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int32_t kOpen = CDrumPattern::kOpenEnd;

// The bytes go out unchecked, so damaged files can be placed where a pattern of that name looks
// for them. A failed ASSERT leaves only this helper, and the calling test goes on.
void WriteStyle(const QString& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    QDir().mkpath(folder + "/Style");
    QFile f(folder + "/Style/" + QString::fromStdString(name) + ".bvd");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

CDrumPattern Groove(const std::string& name) {
    CDrumPattern p;
    p.SetName(name);
    p.styleIndex = 3;
    p.length = 2;
    p.beats = 4;
    p.AddEvent({0, 0, 0, 36, 500, 100});
    p.AddEvent({1, 2, 250, 38, 250, 90});
    return p;
}

// start-end:name per entry, silent entries with an empty name.
std::string Layout(const CDrumTrackPlan& plan) {
    std::string out;
    for (const CDrumPattern& e : plan.Entries()) {
        out += std::to_string(e.startMeasure) + "-" +
               (e.endMeasure == kOpen ? "." : std::to_string(e.endMeasure)) + ":" + e.GetName() + " ";
    }
    return out;
}

} // namespace

TEST(DrumPattern, StyleFileRoundTripAndRefusals) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const CDrumPattern saved = Groove("Groove");
    ASSERT_TRUE(saved.SaveStyleFile(folder));
    const auto bytes = EncodeDrumStyleFile(saved);
    // The header takes 15 bytes and each event 9, so two events make 33.
    ASSERT_EQ(bytes.size(), 15u + 2 * 9u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "BVDP");

    CDrumPattern p;
    // The name is cut at the first dot, not just before the extension, which lets the load below
    // find Groove.bvd.
    p.SetNameFromFileName("Groove.old.bvd");
    EXPECT_EQ(p.GetName(), "Groove");
    ASSERT_TRUE(p.LoadStyleFile(folder, true));
    EXPECT_EQ(p.Events(), saved.Events());
    EXPECT_EQ(p.styleIndex, 3);
    EXPECT_TRUE(p.StyleFileExists(folder));

    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        bool loads;
    } cases[] = {{"version 0", 4, 0, true}, {"version 2", 4, 2, false}, {"magic", 3, 'Q', false}};
    for (const Case& c : cases) {
        auto changed = bytes;
        changed[c.at] = c.value;
        WriteStyle(dir.path(), "Changed", changed);
        CDrumPattern q;
        q.SetName("Changed");
        EXPECT_EQ(q.LoadStyleFile(folder, true), c.loads) << c.what;
        EXPECT_EQ(q.HasEvents(), c.loads) << c.what;
    }

    // Header length 2 with a hit in measure 5 loads as length 6; without events the header stays.
    auto longer = bytes;
    // Offset 15 is the first byte after the header, the measure of the first event. Measures 0 to
    // 5 then need a length of 6.
    longer[15] = 5;
    WriteStyle(dir.path(), "Longer", longer);
    CDrumPattern l;
    l.SetName("Longer");
    ASSERT_TRUE(l.LoadStyleFile(folder, false));
    EXPECT_EQ(l.length, 2);
    ASSERT_TRUE(l.LoadStyleFile(folder, true));
    EXPECT_EQ(l.length, 6);

    // Every prefix of the file either loads whole or is refused with no events.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // n stops one short of the full size, so every cut must be refused, even between events:
        // 24 bytes are the header with one of two events.
        WriteStyle(dir.path(), "Cut",
                   std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        CDrumPattern c;
        c.SetName("Cut");
        EXPECT_FALSE(c.LoadStyleFile(folder, true)) << n;
        EXPECT_FALSE(c.HasEvents());
    }

    CDrumPattern silent;
    // A pattern without a name is silence and needs no file, so loading succeeds even where the
    // folder is missing.
    EXPECT_TRUE(silent.LoadStyleFile("/nonexistent", true));
    EXPECT_FALSE(silent.HasEvents());
}

TEST(DrumPattern, TicksIterationAndNames) {
    CDrumPatternEvent e;
    // A measure of 1920 ticks in 4 beats has 480 ticks a beat. Tick 1000 is beat 2 plus 40 ticks,
    // and 40 * 1000 / 480 gives position 83; 240 ticks are half a beat, so 500.
    e.SetFromTicks(1000, 240, 1920, 4);
    EXPECT_EQ(e.beat, 2);
    EXPECT_EQ(e.position, 83);
    EXPECT_EQ(e.duration, 500);
    // Rounding down loses a tick on the way back: 83 * 480 / 1000 is 39, and 960 + 39 is 999.
    EXPECT_EQ(e.GetStartTick(1920, 4), 999);
    e.duration = 0;
    // A duration is at least one tick, and a measure of no ticks and no beats gives the same 1.
    EXPECT_EQ(e.GetDurationTicks(1920, 4), 1);
    EXPECT_EQ(e.GetDurationTicks(0, 0), 1);

    CDrumPattern p;
    p.length = 4;
    p.startMeasure = 10;
    p.AddEvent({3, 0, 0, 36, 100, 100});
    p.AddEvent({0, 1, 0, 38, 100, 100});
    CDrumPatternCursor cursor(&p);
    EXPECT_EQ(cursor.GetLastMeasure(), CDrumPattern::kOpenEnd);
    cursor.SeekMeasure(13);
    ASSERT_NE(cursor.NextEvent(), nullptr);
    EXPECT_EQ(cursor.NextEvent(), nullptr);
    // A second cursor over the same pattern walks on its own.
    CDrumPatternCursor other(&p);
    // 14 - 10 is 4, which wraps at the length of 4 to pattern measure 0, where key 38 is.
    other.SeekMeasure(14);
    const CDrumPatternEvent* first = other.NextEvent();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->key, 38);
    EXPECT_EQ(cursor.NextEvent(), nullptr);
    // Measure 9 lies before the entry's start: it wraps as the stored measures do, to pattern measure 3.
    cursor.SeekMeasure(9);
    // 9 - 10 is -1, and -1 % 4 stays -1 in C++, the value that selects everything when sought, so
    // wrapping has to bring it up to 3.
    ASSERT_NE(cursor.NextEvent(), nullptr);
    // -1 selects every pattern measure.
    cursor.SeekMeasure(-1);
    // Events come in the order they were added, not by measure: 36 in measure 3 precedes 38 in
    // measure 0.
    EXPECT_EQ(cursor.NextEvent()->key, 36);
    EXPECT_EQ(cursor.NextEvent()->key, 38);
    EXPECT_EQ(cursor.NextEvent(), nullptr);
    EXPECT_EQ(CDrumPatternCursor().NextEvent(), nullptr);

    EXPECT_EQ(GetDrumStyleName(23), "Waltz");
    EXPECT_EQ(GetDrumStyleName(24), "Unknown");
    // Only the low byte of the index counts, so 257 names the same style as 1.
    EXPECT_EQ(GetDrumStyleName(256 + 1), "Pop");
}

TEST(DrumTrackPlan, NormalFormAfterEdits) {
    CDrumTrackPlan plan;
    plan.SetProgramFolder("/nonexistent");
    plan.Clear();
    plan.Normalize(true);
    EXPECT_EQ(Layout(plan), "0-.: ");
    // Captions count measures from 1 and show the open end as dots, so the range 0 to 7 below
    // reads 1 - 8.
    EXPECT_EQ(plan.Entries()[0].FormatCaption(), "  1 - ...\t");

    plan.InsertEntry("A", 0, 7);
    plan.AppendEntry("B", 8);
    EXPECT_EQ(Layout(plan), "0-7:A 8-.:B ");
    EXPECT_EQ(plan.Entries()[0].FormatCaption(), "  1 - 8  \tA");
    // An append at measure 4 splits the entry covering it and runs only to that entry's old end,
    // 7; B from 8 on is untouched.
    plan.AppendEntry("", 4);
    EXPECT_EQ(Layout(plan), "0-3:A 4-7: 8-.:B ");
    plan.AppendEntry("A", 8);
    EXPECT_EQ(Layout(plan), "0-3:A 4-7: 8-.:A ");
    // The drum track's walk: the entry covering a measure, then the ones after it, each with its last
    // measure.
    CDrumPatternCursor cursor;
    // Seeking stops on the entry that covers measure 5, so the first NextEntry returns 4 to 7, not
    // the one after it.
    plan.SeekEntry(5);
    ASSERT_TRUE(plan.NextEntry(cursor));
    EXPECT_EQ(cursor.GetPattern(), plan.GetEntry(1));
    EXPECT_EQ(cursor.GetLastMeasure(), 7);
    ASSERT_TRUE(plan.NextEntry(cursor));
    EXPECT_EQ(cursor.GetLastMeasure(), CDrumPattern::kOpenEnd);
    EXPECT_FALSE(plan.NextEntry(cursor));
    EXPECT_EQ(cursor.GetPattern(), nullptr);
    EXPECT_EQ(plan.GetEntry(3), nullptr);

    CDrumTrackPlan merging;
    merging.SetProgramFolder("/nonexistent");
    merging.Normalize(true);
    merging.InsertEntry("A", 0, 7);
    merging.AppendEntry("B", 8);
    merging.Select(1);
    merging.ClearSelected();
    EXPECT_EQ(Layout(merging), "0-7:A 8-.: ");
    // Clearing takes two steps: a named entry first turns silent, and clearing that silent entry
    // gives its measures to the entry before it.
    merging.Select(1);
    merging.ClearSelected();
    EXPECT_EQ(Layout(merging), "0-.:A ");
    merging.AppendEntry("A", 5);
    EXPECT_EQ(Layout(merging), "0-.:A ");
    merging.AppendEntry("C", 5);
    merging.Select(0);
    EXPECT_EQ(merging.GetMaxEnd(), 998);
    // The boundary stays at measure 5 while the patterns change sides, so C now ends at 4 and A
    // becomes open.
    EXPECT_TRUE(merging.SwapWithNext());
    EXPECT_EQ(Layout(merging), "0-4:C 5-.:A ");
}

TEST(DrumTrackPlan, ZazRecordAndItsOlderForm) {
    QTemporaryDir dir;
    Groove("Groove").SaveStyleFile(dir.path().toStdString());

    CZazWriter w;
    // A record is a 2-byte count, then a 4-byte start, a 4-byte end and a name for each named
    // entry. Silence is not stored; reading fills the gaps before 2 and after 9.
    w.WriteInt(1, 2);
    w.WriteInt(2, 4);
    w.WriteInt(9, 4);
    w.WriteString("Groove");
    CZazReader r(w.Bytes());
    CDrumTrackPlan plan;
    plan.SetProgramFolder(dir.path().toStdString());
    plan.ReadZAZ(r);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(Layout(plan), "0-1: 2-9:Groove 10-.: ");
    EXPECT_TRUE(plan.Entries()[1].HasEvents());
    CZazWriter again;
    plan.WriteZAZ(again);
    EXPECT_EQ(again.Bytes(), w.Bytes());

    // Only silence writes a zero count.
    CDrumTrackPlan silent;
    silent.Normalize(true);
    CZazWriter zero;
    silent.WriteZAZ(zero);
    EXPECT_EQ(zero.Bytes(), (std::vector<uint8_t>{0, 0}));

    // Files 292 to 295 name one pattern, which starts at measure 1; older files hold no plan at all.
    CZazWriter old;
    old.WriteString("Missing");
    CZazReader r293(old.Bytes());
    // The version picks the form of the record, so it must be set before the plan reads.
    r293.SetVersion(293);
    plan.ReadZAZ(r293);
    EXPECT_TRUE(r293.AtEnd());
    EXPECT_EQ(Layout(plan), "0-0: 1-.:Missing ");
    EXPECT_FALSE(plan.Entries()[1].HasEvents());
    CZazReader r290(old.Bytes());
    r290.SetVersion(290);
    plan.ReadZAZ(r290);
    EXPECT_EQ(r290.Position(), 0);
    EXPECT_EQ(Layout(plan), "0-0: 1-.:Missing ");
}

namespace {

// The plan covers every measure once, in order, from 0 to the open end, with no two touching named entries
// of one pattern.
void ExpectNormalForm(const CDrumTrackPlan& plan) {
    const auto& e = plan.Entries();
    // The fatal check ends the helper here, since front() and back() on an empty vector are
    // undefined.
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.front().startMeasure, 0);
    EXPECT_EQ(e.back().endMeasure, kOpen);
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_LE(e[i].startMeasure, e[i].endMeasure) << i;
        if (i > 0) {
            // Widening to 64 bits keeps the addition from overflowing, however large the end is.
            EXPECT_EQ(static_cast<int64_t>(e[i - 1].endMeasure) + 1, e[i].startMeasure) << i;
            EXPECT_FALSE(!e[i].IsSilent() && e[i].GetName() == e[i - 1].GetName()) << i;
        }
    }
}

struct StoredEntry {
    int32_t start, end;
    std::string name;
};

std::vector<uint8_t> PlanRecord(const std::vector<StoredEntry>& entries) {
    CZazWriter w;
    w.WriteInt(static_cast<uint32_t>(entries.size()), 2);
    for (const StoredEntry& e : entries) {
        w.WriteInt(static_cast<uint32_t>(e.start), 4);
        w.WriteInt(static_cast<uint32_t>(e.end), 4);
        w.WriteString(e.name);
    }
    return w.Bytes();
}

// What entering the stored entries one by one gives.
std::string InsertedOneByOne(const std::vector<StoredEntry>& entries) {
    CDrumTrackPlan plan;
    plan.SetProgramFolder("/nonexistent");
    plan.Clear();
    for (const StoredEntry& e : entries)
        plan.InsertEntry(e.name, e.start, e.end);
    return Layout(plan);
}

std::string Read(const std::vector<uint8_t>& bytes, CDrumTrackPlan& plan) {
    plan.SetProgramFolder("/nonexistent");
    CZazReader r(bytes);
    plan.ReadZAZ(r);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.Overrun());
    return Layout(plan);
}

} // namespace

TEST(DrumTrackPlan, ClearingLeavesOneSilentEntry) {
    CDrumTrackPlan plan;
    plan.SetProgramFolder("/nonexistent");
    plan.InsertEntry("A", 3, 7);
    plan.Clear();
    EXPECT_EQ(Layout(plan), "0-.: ");
    EXPECT_EQ(plan.Entries()[0].FormatCaption(), "  1 - ...\t");
    EXPECT_EQ(plan.SelectedIndex(), -1);
}

TEST(DrumTrackPlan, ReadingARecordEntersItsEntriesAsInsertingThemWould) {
    const std::vector<std::vector<StoredEntry>> records = {
        {{0, 3, "A"}, {4, 7, "A"}, {9, 12, "B"}, {13, kOpen, "C"}}, // in order: touching A merge
        {{2, 9, "A"}, {10, 19, "B"}},
        {{10, 20, "B"}, {5, 15, "A"}, {30, kOpen, "C"}}, // out of order and overlapping
        {{0, kOpen, "A"}, {4, 6, "B"}},
        {{5, 5, "A"}, {5, 9, "B"}},
    };
    for (const auto& entries : records) {
        CDrumTrackPlan plan;
        const std::string layout = Read(PlanRecord(entries), plan);
        EXPECT_EQ(layout, InsertedOneByOne(entries));
        ExpectNormalForm(plan);
    }
    CDrumTrackPlan merged;
    // The touching A ranges 0 to 3 and 4 to 7 merge, and measure 8, named by no entry, becomes
    // silent.
    EXPECT_EQ(Read(PlanRecord(records[0]), merged), "0-7:A 8-8: 9-12:B 13-.:C ");
}

TEST(DrumTrackPlan, DamagedRecordsReadQuicklyIntoANormalPlan) {
    // As many entries as a record holds, in order: all of them are taken.
    std::vector<StoredEntry> ordered;
    // Each entry takes one even measure, so a silent odd measure separates neighbours and none of
    // the 5900 can merge.
    for (int i = 0; i < 5900; ++i)
        ordered.push_back({2 * i, 2 * i, std::string(1, static_cast<char>('A' + i % 3))});
    CDrumTrackPlan plan;
    Read(PlanRecord(ordered), plan);
    ExpectNormalForm(plan);
    EXPECT_EQ(plan.CountNamed(), 5900);
    CZazWriter again;
    plan.WriteZAZ(again);
    EXPECT_EQ(again.Bytes(), PlanRecord(ordered));

    // Falling starts: the plan stays normal and within what the dialog can make.
    std::vector<StoredEntry> falling;
    for (int i = 5900; i > 0; --i)
        falling.push_back({2 * i, 2 * i, std::string(1, static_cast<char>('A' + i % 3))});
    // The same plan is read into again, so the old 5900 entries must be gone for the limit of 999
    // to hold.
    Read(PlanRecord(falling), plan);
    ExpectNormalForm(plan);
    EXPECT_LE(plan.CountNamed(), 999);

    // Cut inside an entry: the whole entries before the cut stay, the overrun tells the caller.
    const auto bytes = PlanRecord({{2, 9, "A"}, {10, 19, "B"}});
    // Three bytes less still leaves the start of B readable, yet nothing of B enters the plan.
    CZazReader cut(std::vector<uint8_t>(bytes.begin(), bytes.end() - 3));
    plan.ReadZAZ(cut);
    EXPECT_TRUE(cut.Overrun());
    EXPECT_EQ(Layout(plan), "0-1: 2-9:A 10-.: ");
}

TEST(DrumPattern, NamesFromScoreFilesStayInsideTheStyleFolder) {
    QTemporaryDir dir;
    const std::string folder = (dir.path() + "/program").toStdString();
    const std::vector<uint8_t> bytes = EncodeDrumStyleFile(Groove("x"));
    WriteStyle(dir.path(), "outside", bytes); // <dir>/Style/outside.bvd, beside the program folder
    QDir().mkpath(QString::fromStdString(folder) + "/Style");
    QFile beside(dir.path() + "/outside.bvd");
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    beside.close();

    // Valid style files lie at some of these targets, so there the refusal comes from the name,
    // not the file. The last name is given its length of 8, since a plain C string would end at
    // the zero after "out".
    const std::vector<std::string> names = {"../Style/outside", "../../outside",
                                            (dir.path() + "/outside").toStdString(), "..\\outside",
                                            std::string("out\0side", 8)};
    for (const std::string& name : names) {
        // Starting from a pattern with events shows that a refused load also empties it, while its
        // name stays.
        CDrumPattern p = Groove(name);
        EXPECT_EQ(p.GetStyleFilePath(folder, false), "") << name;
        EXPECT_FALSE(p.StyleFileExists(folder)) << name;
        EXPECT_FALSE(p.LoadStyleFile(folder, true)) << name;
        EXPECT_FALSE(p.HasEvents()) << name;
        EXPECT_EQ(p.GetName(), name);
        EXPECT_FALSE(p.SaveStyleFile(folder)) << name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"outside.bvd"});
    EXPECT_EQ(QDir(dir.path() + "/Style").entryList(QDir::Files), QStringList{"outside.bvd"});

    // A plan record naming such a pattern keeps the entry, silent.
    CZazWriter w;
    w.WriteInt(1, 2);
    w.WriteInt(0, 4);
    w.WriteInt(kOpen, 4);
    w.WriteString("../Style/outside");
    CZazReader r(w.Bytes());
    CDrumTrackPlan plan;
    plan.SetProgramFolder(folder);
    plan.ReadZAZ(r);
    ASSERT_EQ(plan.Count(), 1);
    EXPECT_EQ(plan.Entries()[0].GetName(), "../Style/outside");
    EXPECT_FALSE(plan.Entries()[0].HasEvents());
}

TEST(DrumTrackPlan, RecordFormFollowsTheFileVersion) {
    CZazWriter single;
    single.WriteString("P");
    const std::vector<uint8_t> entries = PlanRecord({{2, 9, "P"}});
    struct Case {
        uint16_t version;
        const std::vector<uint8_t>* bytes;
        const char* layout; // of a plan that held "0-.:Q " before
    } cases[] = {
        {291, &single.Bytes(), "0-.:Q "},
        {292, &single.Bytes(), "0-0: 1-.:P "},
        {295, &single.Bytes(), "0-0: 1-.:P "},
        {296, &entries, "0-1: 2-9:P 10-.: "},
    };
    for (const Case& c : cases) {
        CDrumTrackPlan plan;
        plan.SetProgramFolder("/nonexistent");
        // Q shows whether reading replaced the plan: version 291 leaves it in place, and from 292
        // on nothing of it remains.
        plan.AppendEntry("Q", 0);
        CZazReader r(*c.bytes);
        r.SetVersion(c.version);
        plan.ReadZAZ(r);
        EXPECT_EQ(Layout(plan), c.layout) << c.version;
        EXPECT_EQ(r.AtEnd(), c.version >= 292) << c.version;
    }
}

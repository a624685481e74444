#include "interchange/niff/NiffExport.h"
#include "interchange/niff/NiffRead.h"
#include "notation/ArpeggioChunk.h"
#include "notation/NoteChunk.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/PageLayout.h"
#include "score/System.h"
#include "tests/interchange/MusicXmlFixtures.h"
#include "tests/interchange/NiffListing.h"
#include "tools/zazexport/ZazExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <sys/resource.h>

using namespace mxfix;
using niff::CFinFraction;
using niff::CZaz_FIN;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return {b.begin(), b.end()};
}

// Every page, system and staff of a NIFF file through the program's reader, every chunk of every staff
// walked; the number of staff chunks seen (headers included), or -1 when the reader refuses the file.
int WalkThroughReader(const std::vector<uint8_t>& bytes) {
    CNiffRead reader;
    if (reader.LoadBytes(bytes.data(), bytes.size()) != kNiffReadOk)
        return -1;
    const int slot = reader.OpenCursor();
    int chunks = 0;
    for (int p = 0; p < reader.GetPageCount(); ++p) {
        reader.SeekPage(slot, p);
        for (int s = 0; s < reader.GetSystemCount(p); ++s) {
            reader.SeekSystem(slot, s);
            for (int t = 0; t < reader.GetStaffCount(p, s); ++t) {
                reader.SeekStaff(slot, t);
                ++chunks; // the staff header
                reader.NextChunk(slot, -4);
                for (NiffChunk c = reader.NextChunk(slot, 0); c; c = reader.NextChunk(slot, 1))
                    ++chunks;
            }
        }
    }
    reader.CloseCursor(slot);
    return chunks;
}

// Checks one written NIFF file: sizes add up, the reader takes it, and walks the same chunks.
void ExpectReadable(const std::vector<uint8_t>& bytes, const std::string& what) {
    ASSERT_FALSE(bytes.empty()) << what;
    const nifftest::Listing listing = nifftest::ListNiff(bytes);
    EXPECT_EQ(listing.errors, 0) << what << "\n" << listing.text;
    EXPECT_EQ(WalkThroughReader(bytes), listing.staffChunks) << what;
}

std::string GoldenPath(const std::string& name) {
    return bvtest::FixturePath("niff/" + name + ".txt");
}

// Compares with the golden listing; BV_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const std::string& listing, const std::string& name) {
    const std::string path = GoldenPath(name);
    if (qEnvironmentVariableIsSet("BV_UPDATE_GOLDEN")) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
        f.write(listing.data(), qint64(listing.size()));
        return;
    }
    const std::vector<uint8_t> golden = ReadBytes(path);
    ASSERT_FALSE(golden.empty()) << "missing golden listing " << path;
    EXPECT_EQ(listing, std::string(golden.begin(), golden.end())) << name;
}

// The fixture score at `file` (in tests/fixtures/scores) loaded into `s`.
void LoadFixtureScore(ScoreBuilder& s, const std::string& file) {
    CZazReader reader(bvtest::FixturePath("scores/" + file));
    ASSERT_TRUE(reader.LoadFile()) << file;
    ASSERT_TRUE(s.score->LoadZAZ(&s, reader, false)) << file;
}

// Every NIFF form of every part, then the FFIN file, of a score.
std::vector<std::vector<uint8_t>> EveryExport(CScore& score) {
    CZaz_FIN writer;
    std::vector<std::vector<uint8_t>> files;
    for (int part = 0; part < score.GetPartCount(); ++part)
        for (const bool longLayout : {false, true})
            files.push_back(writer.BuildNIFF(score, part, longLayout));
    files.push_back(writer.BuildFFIN(score));
    return files;
}

// What drawing and editing read of the layout: every row's hit rectangles (chunk, corners, attached x,
// flags, in the row's order) and handles, and the rows that have built them.
std::string RowHitAreas(CScore& score) {
    std::ostringstream out;
    CHitRectPool& rects = score.HitRects();
    CHandlePool& handles = score.Handles();
    for (int p = 0; p < score.GetPageCount(); ++p)
        for (const auto& block : score.GetPage(p)->Blocks())
            for (const auto& row : block->Rows()) {
                out << "row " << row->HitRectsBuilt() << row->HandlesBuilt() << '\n';
                for (const auto* list : {&row->ObjectRects(), &row->SpanRects(), &row->BarRects()})
                    for (const int32_t i : *list) {
                        const CHitRect& r = rects.Get(i);
                        out << ' ' << static_cast<const void*>(r.chunk) << ' ' << r.left << ',' << r.top
                            << ',' << r.right << ',' << r.bottom << ' ' << r.value << ' ' << r.flags << '\n';
                    }
                for (const int32_t i : row->HandleIndices()) {
                    const CHandleRecord& h = handles.Get(i);
                    out << " handle " << h.x << ',' << h.y << '\n';
                }
            }
    return out.str();
}

int RowsWithHitAreas(CScore& score) {
    int rows = 0;
    for (int p = 0; p < score.GetPageCount(); ++p)
        for (const auto& block : score.GetPage(p)->Blocks())
            for (const auto& row : block->Rows())
                rows += row->HitRectsBuilt() ? 1 : 0;
    return rows;
}

// The first row of more than one measure: its second measure stands at the width of the first.
const CBlockStaffRow* RowOfMeasures(CScore& score) {
    for (int p = 0; p < score.GetPageCount(); ++p)
        for (const auto& block : score.GetPage(p)->Blocks())
            for (const auto& row : block->Rows())
                if (row->Measures().size() > 1)
                    return row.get();
    return nullptr;
}

} // namespace

TEST(NiffFraction, SumsComparisonsAndReduction) {
    CFinFraction f{1, 3};
    f.Add(1, 6);
    EXPECT_EQ(f.num, 3u);
    EXPECT_EQ(f.den, 6u);
    EXPECT_TRUE((f.Equals({1, 2})));
    EXPECT_TRUE(f.Reduce());
    EXPECT_EQ(f.num, 1u);
    EXPECT_EQ(f.den, 2u);
    EXPECT_FALSE(f.Reduce());
    EXPECT_EQ(CFinFraction::Gcd(0, 0), 0u);
    EXPECT_EQ(CFinFraction::Gcd(0, 7), 7u);
    EXPECT_EQ(CFinFraction::Gcd(12, 18), 6u);
    CFinFraction zero{0, 0};
    EXPECT_FALSE(zero.Reduce());
    // A denominator wrapped to 0 by a damaged score's values adds nothing, whichever side holds it.
    CFinFraction wrapped{1, 0};
    wrapped.Add(1, 2);
    EXPECT_EQ(wrapped.den, 0u);
    CFinFraction half{1, 2};
    half.Add(1, 0);
    EXPECT_TRUE((half.Equals({1, 2})));
    // -1/1 stands above every duration.
    EXPECT_TRUE((niff::kFinNoDuration > CFinFraction{5, 1}));
    EXPECT_TRUE((CFinFraction{3, 8} < CFinFraction{1, 2}));
    EXPECT_TRUE((CFinFraction{1, 4}.Times(3, 2).Equals({3, 8})));
}

TEST(NiffFraction, TimeTrackerAdvancesByTheShortestVoiceAndEndingsRestart) {
    niff::CFinTimeTracker t;
    t.measureLength = {3, 4};
    t.NewMeasure(1, 0, false);
    t.Advance(); // the first event of a measure is at 0
    EXPECT_TRUE((t.eventTime.Equals({0, 1})));
    t.Record({1, 2});
    t.Record({1, 4});
    t.Advance();
    EXPECT_TRUE((t.eventTime.Equals({1, 4})));
    t.Record({1, 1});
    t.Advance();
    // Limited to the measure length.
    EXPECT_TRUE((t.eventTime.Equals({3, 4})));
    // At the measure's end a further duration counts nothing.
    t.Record({1, 4});
    EXPECT_TRUE((t.current.Equals({0, 1})));

    t.NewMeasure(2, 1, false); // first ending starts
    EXPECT_TRUE((t.measureStart.Equals({3, 4})));
    t.NewMeasure(3, 2, true); // second ending starts where the first did
    EXPECT_TRUE((t.measureStart.Equals({3, 4})));
    t.NewMeasure(4, 0, true); // after the endings: from the latest
    EXPECT_TRUE((t.measureStart.Equals({6, 4})));
}

TEST(NiffExport, MelodyAndPianoMatchTheirGoldenListings) {
    for (auto [build, name] : {std::pair{&BuildMelody, "melody"}, std::pair{&BuildPiano, "piano"}}) {
        ScoreBuilder s;
        build(s);
        CZaz_FIN writer;
        const std::vector<uint8_t> niff = writer.BuildNIFF(*s.score, 0, true);
        ASSERT_NO_FATAL_FAILURE(ExpectReadable(niff, name));
        ExpectGolden(nifftest::ListNiff(niff).text, std::string(name) + "_6b");
        const std::vector<uint8_t> ffin = writer.BuildFFIN(*s.score);
        const nifftest::Listing listing = nifftest::ListNiff(ffin);
        EXPECT_EQ(listing.errors, 0) << listing.text;
        ExpectGolden(listing.text, std::string(name) + "_ffin");
    }
}

TEST(NiffExport, EveryFixtureScoreExportsAndReadsBack) {
    const QDir folder(QString::fromStdString(bvtest::FixturePath("scores")));
    const QStringList files = folder.entryList({"*.zaz"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << "no fixture scores in tests/fixtures/scores";
    for (const QString& file : files) {
        const std::string name = file.toStdString();
        ScoreBuilder s;
        CZazReader reader(folder.filePath(file).toStdString());
        ASSERT_TRUE(reader.LoadFile()) << name;
        ASSERT_TRUE(s.score->LoadZAZ(&s, reader, false)) << name;
        CZaz_FIN writer;
        for (int part = 0; part < s.score->GetPartCount(); ++part)
            for (const bool longLayout : {false, true}) {
                const std::vector<uint8_t> bytes = writer.BuildNIFF(*s.score, part, longLayout);
                ExpectReadable(bytes, name + " part " + std::to_string(part));
            }
        const nifftest::Listing ffin = nifftest::ListNiff(writer.BuildFFIN(*s.score));
        EXPECT_EQ(ffin.errors, 0) << name;
        EXPECT_GT(ffin.staffChunks, 0) << name;
    }
}

// The export lays out only the lines' geometry: a score whose rows never built their hit rectangles and
// handles writes the same files as one fully laid out first.
TEST(NiffExport, GeometryOnlyLayoutWritesWhatTheFullLayoutWrites) {
    const QStringList files = QDir(QString::fromStdString(bvtest::FixturePath("scores")))
                                  .entryList({"*.zaz"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << "no fixture scores in tests/fixtures/scores";
    for (const QString& file : files) {
        const std::string name = file.toStdString();
        ScoreBuilder geometryOnly;
        ScoreBuilder full;
        ASSERT_NO_FATAL_FAILURE(LoadFixtureScore(geometryOnly, name));
        ASSERT_NO_FATAL_FAILURE(LoadFixtureScore(full, name));
        ASSERT_EQ(RowsWithHitAreas(*geometryOnly.score), 0) << name;
        full.score->RelayoutAllPages();
        ASSERT_GT(RowsWithHitAreas(*full.score), 0) << name;
        const auto written = EveryExport(*geometryOnly.score);
        EXPECT_EQ(RowsWithHitAreas(*geometryOnly.score), 0) << name << ": the export built hit rectangles";
        const auto expected = EveryExport(*full.score);
        ASSERT_EQ(written.size(), expected.size()) << name;
        for (size_t i = 0; i < written.size(); ++i) {
            EXPECT_FALSE(written[i].empty()) << name << " file " << i;
            EXPECT_TRUE(written[i] == expected[i]) << name << " file " << i;
        }
    }
}

// After an export the editor draws and hits through the rows' rectangles and handles as a full layout has
// them; a row whose measures stood out of place is laid out again in full, not left half done.
TEST(NiffExport, RowsKeepTheirHitAreasAfterAnExport) {
    for (const char* file : {"piano.zaz", "quartet.zaz"}) {
        ScoreBuilder s;
        ASSERT_NO_FATAL_FAILURE(LoadFixtureScore(s, file));
        s.score->RelayoutAllPages();
        const std::string laidOut = RowHitAreas(*s.score);
        ASSERT_NE(laidOut.find("handle"), std::string::npos) << file;
        EveryExport(*s.score);
        EXPECT_EQ(RowHitAreas(*s.score), laidOut) << file;

        // A wider first system moves the measures after it under rectangles built for the old width.
        const CBlockStaffRow* row = RowOfMeasures(*s.score);
        ASSERT_NE(row, nullptr) << file;
        CMeasure* second = row->Measures()[1];
        const int32_t place = second->GetDrawX();
        CSystem* widened = row->Measures()[0]->GetSystem();
        ASSERT_NE(widened, nullptr) << file;
        widened->SetWidth(widened->GetWidth() + 1000);
        EveryExport(*s.score);
        EXPECT_EQ(second->GetDrawX(), place + 1000) << file;
        const std::string afterExport = RowHitAreas(*s.score);
        EXPECT_NE(afterExport, laidOut) << file;
        s.score->RelayoutAllPages();
        EXPECT_EQ(afterExport, RowHitAreas(*s.score)) << file;
    }
}

TEST(NiffExport, GlissandosAndArpeggiosHangOnTheirNoteheads) {
    ScoreBuilder s;
    CPart* part = s.NewPart({1}, 1, 4, 4);
    CMeasure* m = ScoreBuilder::Measure(part, 0);
    CVerticalEventChunk* rolled = s.Event(m, 0x0800);
    s.Chord(rolled, 0, kNoteValueQuarter, 0, {kC5, kD5, kE5});
    CreateArpeggioWithUndo(s.direct, rolled, CArpeggioChunk::kRolledUp);
    CStemChunk* from = s.Chord(s.Event(m, 0x3000), 0, kNoteValueQuarter, 0, {kG4});
    s.Chord(s.Event(m, 0x5000), 0, kNoteValueQuarter, 1, {kD5});
    from->GetNoteHeadAt(0)->AddGlissandoWithUndo(&s.direct);
    s.Finish();
    CZaz_FIN writer;
    for (const bool longLayout : {false, true}) {
        const std::vector<uint8_t> bytes = writer.BuildNIFF(*s.score, 0, longLayout);
        ASSERT_NO_FATAL_FAILURE(ExpectReadable(bytes, "rolled"));
        std::istringstream text(nifftest::ListNiff(bytes).text);
        std::vector<std::string> links;
        for (std::string line; std::getline(text, line);) {
            line.erase(0, line.find_first_not_of(' '));
            if (line.rfind("arpg", 0) == 0 || line.rfind("glis", 0) == 0)
                links.push_back(line);
        }
        // The roll's top and bottom notes share its ID; the glissando's end hangs on the dot before it.
        EXPECT_EQ(links, (std::vector<std::string>{"arpg 00 <18:0000>", "arpg 00 <18:0000>", "glis <18:0001>",
                                                   "glis <18:0001> <3:61756764>"}))
            << (longLayout ? "6b" : "6a");
    }
}

// Option B writes every staff of the part in every line: a staff absent from a line becomes an empty staff
// of its own part and index, holding only the measures' time-slices and barlines.
TEST(NiffExport, OptionBGivesEveryLineEveryStaff) {
    ScoreBuilder s;
    CPart* part = s.NewPart({1, 1, 2}, 2, 3, 4);
    CSystemManager* m = part->GetSystemManager();
    for (int k = 0; k < m->GetStaffCount(); ++k)
        m->GetStaff(k)->SetTemplateIndex(0);
    for (int i = 0; i < m->GetSystemCount(); ++i)
        for (int k = 0; k < m->GetStaffCount(); ++k)
            m->GetSystem(i)->GetMeasure(k)->SetShown(k != 1);
    for (const int staff : {0, 2})
        for (const int system : {0, 1})
            s.Chord(s.Event(ScoreBuilder::Measure(part, system, staff), 0x0800), 0, kNoteValueHalf, 1,
                    {staff == 0 ? kC5 : kC3});
    s.Finish();
    CZaz_FIN writer;
    for (const bool optionB : {false, true}) {
        const std::vector<uint8_t> bytes = writer.BuildNIFF(*s.score, 0, true, false, optionB, false);
        ASSERT_NO_FATAL_FAILURE(ExpectReadable(bytes, optionB ? "option B" : "plain"));
        std::istringstream text(nifftest::ListNiff(bytes).text);
        std::string ids, inserted;
        std::string staff;
        for (std::string line; std::getline(text, line);) {
            line.erase(0, line.find_first_not_of(' '));
            if (line.rfind("sthd", 0) == 0) {
                staff = line.substr(line.find("<18:") + 4, 4);
                ids += staff + " ";
            } else if (staff == "0001" && line.rfind("LIST", 0) != 0) {
                inserted += line.substr(0, 4) + " ";
            }
        }
        EXPECT_EQ(ids, optionB ? "0000 0001 0002 " : "0000 0002 ");
        if (optionB) {
            // A line and its two measures: a type-1 slice at the start barline, a type-2 and a type-1 at the
            // barline between them, a type-2 and a type-1 at the end.
            EXPECT_EQ(inserted, "barl tmsl tmsl barl tmsl tmsl barl tmsl ");
        }
    }
}

TEST(NiffExport, SetupSectionFollowsTheFileKind) {
    ScoreBuilder s;
    s.NewPart({1}, 1, 4, 4);
    s.NewPart({2}, 1, 4, 4);
    s.Finish();
    CZaz_FIN writer;
    // FFIN of several parts: the part count on 'nnfo' and each part's tag on its first page header.
    const std::string ffin = nifftest::ListNiff(writer.BuildFFIN(*s.score)).text;
    EXPECT_NE(ffin.find("nnfo 312e30000000000002010"), std::string::npos) << ffin; // "1.0", type 2, inches
    EXPECT_NE(ffin.find("<160:0002>"), std::string::npos) << ffin;
    EXPECT_NE(ffin.find("<161:0001"), std::string::npos) << ffin;
    EXPECT_EQ(ffin.find("<23:"), std::string::npos) << ffin; // no lyric verse offsets
    EXPECT_EQ(ffin.find("INAM"), std::string::npos);
    // NIFF: one part per file, no part tags, the verse offsets on every part description.
    const std::string niff6a = nifftest::ListNiff(writer.BuildNIFF(*s.score, 1, false)).text;
    EXPECT_NE(niff6a.find("nnfo 3661"), std::string::npos) << niff6a;
    EXPECT_EQ(niff6a.find("<160:"), std::string::npos);
    EXPECT_EQ(niff6a.find("<161:"), std::string::npos);
    EXPECT_NE(niff6a.find("<23:010000> <23:02000a> <23:030014> <23:04001e>"), std::string::npos) << niff6a;
}

TEST(NiffExport, EveryPartToItsFileNumberedAsMusicXml) {
    ScoreBuilder s;
    for (int i = 0; i < 3; ++i)
        s.NewPart({1}, 1, 4, 4);
    s.Finish();
    QTemporaryDir dir;
    const std::string path = dir.filePath("song.nif").toStdString();
    CZaz_FIN writer;
    ASSERT_EQ(writer.WriteParts(*s.score, path, true, false, false, false), CZaz_FIN::kWritten);
    for (const char* name : {"song_part1.nif", "song_part2.nif", "song_part3.nif"})
        EXPECT_EQ(WalkThroughReader(ReadBytes(dir.filePath(name).toStdString())) > 0, true) << name;
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("song.nif")));
    EXPECT_EQ(CZaz_FIN::MakePartFileName("/a/s.nif", 9), "/a/s_part10.nif");

    // One part: exactly the chosen path.
    ScoreBuilder one;
    BuildMelody(one);
    const std::string single = dir.filePath("melody.nif").toStdString();
    ASSERT_EQ(writer.WriteParts(*one.score, single, false, false, false, false), CZaz_FIN::kWritten);
    EXPECT_GT(WalkThroughReader(ReadBytes(single)), 0);
}

TEST(NiffExport, AFailedWriteLeavesTheOlderFileAndSaysWhy) {
    ScoreBuilder s;
    BuildMelody(s);
    QTemporaryDir dir;
    CZaz_FIN writer;
    const std::string missing = dir.filePath("no/such/folder/m.nif").toStdString();
    EXPECT_EQ(writer.WriteParts(*s.score, missing, true, false, false, false), CZaz_FIN::kWriteFailed);
    EXPECT_EQ(writer.FailedPath(), missing);
    EXPECT_FALSE(writer.WriteError().empty());
    EXPECT_FALSE(QDir(dir.filePath("no")).exists());

    // A full disk: the file size limit stops the write part-way.
    const std::string path = dir.filePath("m.fin").toStdString();
    {
        QFile old(QString::fromStdString(path));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older file");
    }
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = writer.WriteFFIN(*s.score, path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, CZaz_FIN::kWriteFailed);
    EXPECT_FALSE(writer.WriteError().empty());
    const std::vector<uint8_t> kept = ReadBytes(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "older file");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "a temporary file was left behind";
}

TEST(NiffExport, TheExportToolWritesNiffPerPartAndFfin) {
    ScoreBuilder s;
    BuildMelody(s);
    QTemporaryDir dir;
    const std::string niff = dir.filePath("m.nif").toStdString();
    EXPECT_EQ(ExportNiff(*s.score, niff), 0);
    EXPECT_GT(WalkThroughReader(ReadBytes(niff)), 0);
    const std::string ffin = dir.filePath("m.fin").toStdString();
    EXPECT_EQ(ExportFfin(*s.score, ffin), 0);
    EXPECT_EQ(nifftest::ListNiff(ReadBytes(ffin)).errors, 0);
    EXPECT_EQ(ExportFfin(*s.score, dir.filePath("none/m.fin").toStdString()), 1);
}

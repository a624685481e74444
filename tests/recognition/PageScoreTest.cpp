// The page score builder on hand-made page records (lines, staves, columns, cuts, margins) and whole
// engraved pages through every stage into a score: measure counts, the melody's notes and its beamed
// groups, and the recognise tool's saved score loaded back.
#include "RecogTestUtil.h"
#include "notation/ArpeggioChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/BeamChunk.h"
#include "notation/DurationChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/JumpChunk.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "recognition/RecognitionError.h"
#include "recognition/control/ArpeggioCollector.h"
#include "recognition/control/PageDriver.h"
#include "recognition/control/PageScoreBuilder.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace recognition;

namespace {

using bvtest::MakeStave;

struct BuilderFixture : ::testing::Test {
    BuilderFixture() {
        treefix::RegisterKinds();
        record = std::make_unique<TPageRecord>();
    }
    void Build(std::initializer_list<std::pair<int, int>> staves) {
        int i = 0;
        for (const auto& [top, connection] : staves)
            MakeStave(record->staves[i++], top, connection);
        record->staveCount = i;
        builder = std::make_unique<CPageScoreBuilder>(doc.score.get());
        builder->OpenPart();
        CPageFormat format;
        format.SetSizeFromPixels(2550, 3300, 300);
        format.topMargin = format.bottomMargin = format.leftMargin = format.rightMargin = 0;
        builder->StartPage("", 1, format, 300);
        builder->AddStavesAndMeasures(*record);
    }
    CSystemManager* Manager() const { return builder->Part()->GetSystemManager(); }

    treefix::TreeDocument doc;
    std::unique_ptr<TPageRecord> record;
    std::unique_ptr<CPageScoreBuilder> builder;
};

TEST_F(BuilderFixture, JoinedStavesMakeOneLineAndEveryLineItsOwnColumn) {
    Build({{300, 0}, {700, kStaveJoinedBelow}, {900, 0}});
    ASSERT_EQ(builder->CountLines(), 2);
    EXPECT_EQ(builder->CountLineStaves(0), 1);
    EXPECT_EQ(builder->CountLineStaves(1), 2);
    EXPECT_EQ(builder->GetStaffCount(), 2);
    EXPECT_EQ(Manager()->GetSystemCount(), 2);
    // 2000 pixels at 300 dpi.
    EXPECT_EQ(Manager()->GetSystem(0)->GetWidth(), 2000 * 9144 / 300);
    // The one-stave line maps onto the bottom staff ("Add new parts to top").
    EXPECT_EQ(builder->GetLineStave(1, 1)->staveIndex, 2);
    ASSERT_TRUE(builder->SeekCursor(0, 2));
    EXPECT_EQ(builder->GetCursorStaveIndex(0), 2);
    EXPECT_FALSE(builder->SeekCursor(0, 3));
    EXPECT_EQ(builder->GetCursorStaveIndex(0), 2);
    EXPECT_EQ(builder->Statistics().systems, 2);
    EXPECT_EQ(builder->Statistics().largestLine, 2);
    EXPECT_EQ(builder->Statistics().smallestLine, 1);
}

TEST_F(BuilderFixture, CutsNearAColumnEdgeAnswerTheEdgeAndOthersAddAColumn) {
    Build({{300, 0}});
    const int halfStave = 40; // the stave is 80 pixels high
    struct Case {
        int x;
        int columns;
    };
    // Inside half a stave height of either edge nothing is cut; a cut in the middle splits the column.
    for (const Case& c : {Case{halfStave - 2, 1}, Case{2000 - halfStave + 2, 1}, Case{1000, 2}}) {
        const int barline = builder->SplitColumnAt(0, c.x);
        EXPECT_GE(barline, 0) << c.x;
        EXPECT_EQ(Manager()->GetSystemCount(), c.columns) << c.x;
    }
    EXPECT_EQ(Manager()->GetSystem(0)->GetWidth() + Manager()->GetSystem(1)->GetWidth(), 2000 * 9144 / 300);
    const CRecogRect left = Manager()->GetSystem(0)->GetMeasure(0)->GetRecogRect();
    const CRecogRect right = Manager()->GetSystem(1)->GetMeasure(0)->GetRecogRect();
    EXPECT_EQ(left.right, right.left);
    EXPECT_NEAR(left.right, 1100, 1);
    EXPECT_EQ(builder->SplitColumnAt(0, 2500), -1);
    EXPECT_EQ(builder->SplitColumnAt(1, 500), -1);
}

// A column shows the measures of the staves its line printed, and only those: a staff added for a larger
// line stays hidden in the earlier, smaller line, and a column cut at a barline shows what its left part
// shows. (Hidden measures of a printed staff would make the clean-up merge the line's systems; shown
// measures of an unprinted staff would lay out an empty row in every line.)
TEST_F(BuilderFixture, EveryColumnShowsTheStavesItsLinePrinted) {
    Build({{300, 0}, {700, kStaveJoinedBelow}, {900, 0}});
    ASSERT_GE(builder->SplitColumnAt(1, 1000), 0);
    ASSERT_EQ(Manager()->GetSystemCount(), 3);
    ASSERT_EQ(Manager()->GetStaffCount(), 2);
    const int printed[] = {1, 2, 2};
    for (int i = 0; i < Manager()->GetSystemCount(); ++i) {
        int shown = 0;
        for (int k = 0; k < Manager()->GetStaffCount(); ++k)
            shown += Manager()->GetSystem(i)->GetMeasure(k)->IsShown() ? 1 : 0;
        EXPECT_EQ(shown, printed[i]) << "column " << i;
    }
}

// The stave records of the fixture's page, as the arpeggio collector reads them.
struct RecordStaves : recognition::IArpeggioStaves {
    explicit RecordStaves(const TPageRecord& r) : record(r) {}
    int CountStaves() const override { return record.staveCount; }
    const TStaveRecord* GetStave(int index) const override { return &record.staves[index]; }
    const TPageRecord& record;
};

// A wavy line through both staves of a system gives the chord just right of it on each stave an
// arpeggio over the line's rows, the lower linked after the upper; a chord farther right gets none.
TEST_F(BuilderFixture, AnArpeggioThroughTwoStavesReachesTheChordOfEach) {
    Build({{300, kStaveJoinedBelow}, {500, 0}});
    auto chordAt = [&](int stave, int x, int headTop) {
        EXPECT_TRUE(builder->SeekCursor(0, stave));
        CStemChunk* stem = builder->AddNote(0, x, 4, 0, true, nullptr);
        builder->AddNoteHead(0, TLocRect{x, headTop, x + 20, headTop + 20}, 0, 0, 0);
        EXPECT_NE(stem, nullptr);
        // The head keeps where it was found, on the part's first page.
        const CRecogRect& found = stem->GetNoteHeadAt(0)->RecogRect();
        EXPECT_EQ(found.pageIndex, 0);
        EXPECT_EQ(found.left, x);
        EXPECT_EQ(found.bottom, headTop + 20);
        return stem->GetVerticalEvent();
    };
    CVerticalEventChunk* upper = chordAt(0, 1000, 330);
    CVerticalEventChunk* lower = chordAt(1, 1000, 530);
    CVerticalEventChunk* later = chordAt(0, 1500, 330);
    RecordStaves staves(*record);
    CArpeggioCollector collector;
    collector.Init(&staves);
    ASSERT_EQ(collector.AddSegment(985, 290, 995, 590, 0), 1);
    ASSERT_EQ(collector.EmitToScore(*builder, 0), 1);
    EXPECT_EQ(collector.Count(), 0);
    const auto* first = dynamic_cast<const CArpeggioChunk*>(upper->GetArpeggio());
    const auto* second = dynamic_cast<const CArpeggioChunk*>(lower->GetArpeggio());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(later->GetArpeggio(), nullptr);
    EXPECT_EQ(first->GetNext(), second);
    EXPECT_EQ(second->GetPrevious(), first);
    // Whole half spaces on the chord's own staff: the line runs from above the top line to below the
    // lower staff, 90 pixels above the upper staff's bottom line (25 units a pixel, 256 a half space).
    EXPECT_EQ(first->GetTop(), 0x80000 | ((25 * 90 + 0x800000) >> 8));
    EXPECT_GT(first->GetTop(), first->GetBottom());
}

TEST_F(BuilderFixture, ARecognisedChordDiagramBecomesAChordSymbolInItsMeasure) {
    Build({{300, 0}});
    CGuitarChordData record;
    record.root = 5; // G
    record.SetExtension1("7");
    record.SetCounts(6, 5);
    record.firstFret = 3;
    // A shape the chord library does not know: the chord keeps the name it came with.
    record.strings = {0x11, 0x15, 0x12, 0x14, 0x13, 0x15};
    const auto bytes = record.ToBytes();
    TGuitarChordRecord chord{};
    std::copy(bytes.begin(), bytes.end(), chord.begin());
    ASSERT_TRUE(builder->SeekCursor(0, 0));
    builder->AddGuitarChord(0, TLocRect{1000, 150, 1100, 200}, chord);
    const CGuitarChordChunk* symbol = nullptr;
    for (const auto& c : Manager()->GetSystem(0)->GetMeasure(0)->Chunks())
        if (c->GetTag() == kTagGuitarChord)
            symbol = static_cast<const CGuitarChordChunk*>(c.get());
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->Chord(), record);
    EXPECT_GT(symbol->GetPosition(), 0);
    // Six strings over 50 pixels: five gaps of 10.
    EXPECT_EQ(builder->Statistics().chordSpacingSum, 10);
    EXPECT_EQ(builder->Statistics().chordSpacingCount, 1);
}

// A rest stands on the step of its box's foot (breve, whole and half) or middle (the others), in whole
// half spaces with rounding; near the middle line it stands on it, and the shorter rests move a step away
// from the middle outside it. The stave's rows 300 to 380 give 25 fine units a pixel.
TEST_F(BuilderFixture, ARestStandsOnTheStepOfItsFootOrMiddle) {
    Build({{300, 0}});
    struct Case {
        int code;
        int top, bottom;
        int step; // 0x8000 the bottom line
    } cases[] = {
        {5, 340, 360, 0x8004}, // middle 30 rows up: 0x8003, taken to the middle line
        {2, 350, 370, 0x8001}, // foot 10 rows up: kept
        {4, 370, 390, 0x7fff}, // middle on the bottom line: 0x8000, one lower
        {4, 300, 320, 0x8008}, // middle 70 rows up: 0x8007, one higher
        {3, 330, 350, 0x8004}, // foot 30 rows up: 0x8003, taken to the middle line
        {2, 290, 310, 0x8007}, // foot 70 rows up: kept
    };
    int x = 500;
    for (const Case& c : cases) {
        ASSERT_TRUE(builder->SeekCursor(0, 0));
        builder->AddRest(0, x, c.code, 0, TLocRect{x, c.top, x + 20, c.bottom}, 0);
        const CRestChunk* rest = nullptr;
        for (const auto& chunk : Manager()->GetSystem(0)->GetMeasure(0)->Chunks())
            if (chunk->GetTag() == kTagVerticalEvent)
                if (auto* r = dynamic_cast<const CRestChunk*>(
                        static_cast<const CVerticalEventChunk*>(chunk.get())->GetVoiceChunk(0));
                    r && r->GetRecogRect().left == x)
                    rest = r;
        ASSERT_NE(rest, nullptr) << c.code;
        EXPECT_EQ(rest->GetHeight(), 0x80000 | c.step) << c.code << " " << c.top;
        EXPECT_EQ(rest->GetRecogRect().pageIndex, 0);
        EXPECT_EQ(rest->GetRecogRect().bottom, c.bottom);
        x += 200;
    }
}

// A jump joins the barline nearer its centre: the column's start in its left half, its end (the next
// column's start) in its right half. A coda beside a "To Coda" adds nothing, a "To Coda" beside a coda
// turns it, and a kind the barline has already is not added twice. A multi-measure rest marks the column
// it stands in.
TEST_F(BuilderFixture, JumpsJoinTheNearerBarlineAndMultiRestsTheirColumn) {
    Build({{300, 0}});
    ASSERT_GE(builder->SplitColumnAt(0, 1000), 0); // columns at pixels 100..1100 and 1100..2100
    ASSERT_EQ(Manager()->GetSystemCount(), 2);
    CSystem* first = Manager()->GetSystem(0);
    CSystem* second = Manager()->GetSystem(1);
    ASSERT_TRUE(builder->SeekCursor(0, 0));
    auto box = [](int centre) { return TLocRect{centre - 20, 200, centre + 20, 260}; };

    CJumpChunk* segno = builder->AddJumpAt(0, box(1050), CJumpChunk::kSegno);
    ASSERT_NE(segno, nullptr);
    EXPECT_EQ(segno->GetBarline(), second->GetStartBarline());
    EXPECT_EQ(builder->AddJumpAt(0, box(1060), CJumpChunk::kSegno), nullptr);

    CJumpChunk* coda = builder->AddJumpAt(0, box(300), CJumpChunk::kCoda);
    ASSERT_NE(coda, nullptr);
    EXPECT_EQ(coda->GetBarline(), first->GetStartBarline());
    EXPECT_EQ(builder->AddJumpAt(0, box(310), CJumpChunk::kToCoda), coda);
    EXPECT_EQ(coda->GetKind(), CJumpChunk::kToCoda);
    EXPECT_EQ(builder->AddJumpAt(0, box(320), CJumpChunk::kCoda), nullptr);
    EXPECT_EQ(first->GetStartBarline()->GetJumpCount(), 1);
    EXPECT_EQ(builder->AddJumpAt(0, box(2500), CJumpChunk::kSegno), nullptr);

    builder->AddMultiMeasureRest(0, box(1500), 2);
    EXPECT_EQ(second->GetMultiRestCount(), 2);
    EXPECT_EQ(first->GetMultiRestCount(), 0);
}

TEST_F(BuilderFixture, FinishingThePageTakesMarginsOfAtMostThreeQuartersOfAnInch) {
    Build({{300, 0}, {1000, 0}}); // the first stave one inch below the page top
    builder->FinishPage();
    const std::vector<CPageFormat>& formats = builder->Part()->PageFormats().PageFormats();
    ASSERT_GE(formats.size(), 1u);
    const CPageFormat& format = formats.back();
    EXPECT_EQ(format.topMargin, 6858);
    EXPECT_EQ(Manager()->GetSystem(0)->GetMeasure(0)->GetParam(0), 9144 - 6858);
    EXPECT_EQ(format.leftMargin, 100 * 9144 / 300);
    EXPECT_EQ(builder->Statistics().pagesFinished, 1);
    EXPECT_EQ(builder->CountLines(), 0);
}

// --- engraved pages ---------------------------------------------------------------------------------------

struct PageScore {
    treefix::TreeDocument doc;
    int found = 0;
};

std::unique_ptr<PageScore> RecognisePage(const std::string& path) {
    treefix::RegisterKinds();
    auto result = std::make_unique<PageScore>();
    images::CGear gear;
    if (gear.LoadPage(path.c_str(), 1, false) != 0 || !gear.Image() || !gear.IsBilevel())
        return result;
    CPageRecognizer recognizer;
    CPageScoreBuilder builder(result->doc.score.get());
    builder.OpenPart();
    result->found = RecognisePageInto(recognizer, builder, gear.Image(), path, 1);
    builder.ClosePart();
    return result;
}

struct Note {
    int code;
    int dots;
    std::vector<int> steps; // 128 the bottom line
    const void* beam;
};

// The notes of a one-staff score in reading order.
std::vector<Note> ScoreNotes(const CScore& score) {
    std::vector<Note> notes;
    const CSystemManager* m = score.GetPart(0)->GetSystemManager();
    for (int i = 0; i < m->GetSystemCount(); ++i) {
        const CMeasure* measure = m->GetSystem(i)->GetMeasure(0);
        std::vector<const CVerticalEventChunk*> events;
        for (const auto& chunk : measure->Chunks())
            if (chunk->GetTag() == kTagVerticalEvent)
                events.push_back(static_cast<const CVerticalEventChunk*>(chunk.get()));
        std::sort(events.begin(), events.end(),
                  [](const auto* a, const auto* b) { return a->GetPosition() < b->GetPosition(); });
        for (const CVerticalEventChunk* event : events)
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                if (const auto* stem = dynamic_cast<const CStemChunk*>(event->GetVoiceChunk(slot))) {
                    Note n{stem->GetParam(CDurationChunk::kParamNoteValue),
                           stem->GetParam(CDurationChunk::kParamDots),
                           {},
                           stem->GetBeam()};
                    for (int h = 0; h < stem->GetNoteHeadCount(); ++h)
                        n.steps.push_back((stem->GetNoteHeadAt(h)->GetHeight() & 0xffff) - 0x8000 + 128);
                    notes.push_back(n);
                }
    }
    return notes;
}

// The truth heads grouped by the stave their step was counted on, each stave's left to right.
std::vector<int> TruthSteps(const std::string& base) {
    std::ifstream truth(base + ".truth");
    std::vector<std::pair<double, double>> staves; // bottom line y, half space
    std::string kind;
    for (std::string line; std::getline(truth, line);) {
        std::istringstream f(line);
        double l, r, y[5];
        if (f >> kind >> l >> r >> y[0] >> y[1] >> y[2] >> y[3] >> y[4] && kind == "stave")
            staves.emplace_back(y[4], (y[4] - y[0]) / 8);
    }
    auto misfit = [&](size_t s, double y, int step) {
        return std::fabs(staves[s].first - (step - 128) * staves[s].second - y);
    };
    std::ifstream heads(base + ".heads");
    std::vector<std::tuple<size_t, double, int>> all;
    for (std::string line; std::getline(heads, line);) {
        std::istringstream f(line);
        double x, y;
        int step;
        if (f >> kind >> x >> y >> step && kind == "head") {
            size_t best = 0;
            for (size_t s = 1; s < staves.size(); ++s)
                if (misfit(s, y, step) < misfit(best, y, step))
                    best = s;
            all.emplace_back(best, x, step);
        }
    }
    std::sort(all.begin(), all.end());
    std::vector<int> steps;
    for (const auto& h : all)
        steps.push_back(std::get<2>(h));
    return steps;
}

// The measures of each page's source. A repeat that opens a line after its clef, key and time signature
// begins the line's first measure (sysstarts); lines that end without a barline end a measure all the same.
TEST(PageScoreEngraved, EveryPageHasTheMeasuresOfItsSource) {
    struct Case {
        const char* name;
        int measures;
    };
    for (const Case& c : {Case{"melody-300", 48}, Case{"melody-150", 48}, Case{"hymn-300", 28},
                          Case{"marks-300", 16}, Case{"piano-300", 32}, Case{"piano-600", 32},
                          Case{"quartet-300", 11}, Case{"repeats-300", 12}, Case{"sysstarts-300", 20}}) {
        const std::string base = bvtest::FixturePath(std::string("recognition/") + c.name);
        const auto page = RecognisePage(base + ".tif");
        ASSERT_EQ(page->found, 1) << c.name;
        page->doc.score->FinishRecognisedScore();
        const CSystemManager* m = page->doc.score->GetPart(0)->GetSystemManager();
        EXPECT_EQ(m->GetSystemCount(), c.measures) << c.name;
        // Every measure of a recognised page is shown.
        for (int i = 0; i < m->GetSystemCount(); ++i)
            for (int k = 0; k < m->GetStaffCount(); ++k)
                EXPECT_TRUE(m->GetSystem(i)->GetMeasure(k)->IsShown()) << c.name << " column " << i;
    }
}

// Notes whose value and steps equal the source's, and the beamed pairs. The recognised notes are paired
// with the source's in reading order by the alignment that agrees most, so a missed or an extra note
// costs only itself and not every note after it.
struct MelodyFloor {
    const char* name;
    int steps;
    int values; // note value and dots
    int extra;  // recognised notes the source does not have
};

void CheckMelody(const MelodyFloor& floor) {
    const std::string base = bvtest::FixturePath(std::string("recognition/") + floor.name);
    const auto page = RecognisePage(base + ".tif");
    ASSERT_EQ(page->found, 1);
    const std::vector<Note> notes = ScoreNotes(*page->doc.score);
    const std::vector<int> truth = TruthSteps(base);
    // The theme's rhythm (code, dots) three times over: quarters but for the bars named here.
    std::vector<std::pair<int, int>> theme;
    auto quarters = [&](int n) { theme.insert(theme.end(), static_cast<size_t>(n), {4, 0}); };
    auto dottedEnd = [&] { theme.insert(theme.end(), {{4, 1}, {5, 0}, {3, 0}}); };
    quarters(12), dottedEnd(), quarters(12), dottedEnd();
    quarters(4), theme.insert(theme.end(), {{4, 0}, {5, 0}, {5, 0}, {4, 0}, {4, 0}});
    theme.insert(theme.end(), {{4, 0}, {5, 0}, {5, 0}, {4, 0}, {4, 0}}), quarters(2), theme.push_back({3, 0});
    quarters(12), dottedEnd();
    ASSERT_EQ(theme.size() * 3, truth.size());
    const size_t n = notes.size(), m = truth.size();
    auto stepRight = [&](size_t i, size_t j) { return notes[i].steps == std::vector<int>{truth[j]}; };
    auto valueRight = [&](size_t i, size_t j) {
        const auto& [code, dots] = theme[j % theme.size()];
        return notes[i].code == code && notes[i].dots == dots;
    };
    // best[i][j]: the most agreements between the first i recognised notes and the first j source notes,
    // and among those the most pairs (one agreement outweighs every pair there can be).
    const int agreement = static_cast<int>(m) + 1;
    auto pair = [&](size_t i, size_t j) { return agreement * (stepRight(i, j) + valueRight(i, j)) + 1; };
    std::vector<std::vector<int>> best(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            best[i][j] = std::max({best[i - 1][j], best[i][j - 1], best[i - 1][j - 1] + pair(i - 1, j - 1)});
    int steps = 0, values = 0, paired = 0;
    for (size_t i = n, j = m; i > 0 && j > 0;) {
        if (best[i][j] == best[i - 1][j - 1] + pair(i - 1, j - 1)) {
            --i, --j;
            steps += stepRight(i, j);
            values += valueRight(i, j);
            ++paired;
        } else if (best[i][j] == best[i - 1][j]) {
            --i;
        } else {
            --j;
        }
    }
    std::map<const void*, int> beams;
    for (const Note& note : notes)
        if (note.beam)
            ++beams[note.beam];
    std::printf("%s: %zu notes of %zu, steps %d, values %d, beams %zu\n", floor.name, n, m, steps, values,
                beams.size());
    EXPECT_GE(steps, floor.steps) << floor.name;
    EXPECT_GE(values, floor.values) << floor.name;
    EXPECT_LE(static_cast<int>(n) - paired, floor.extra) << floor.name;
    // The eighths after a dotted quarter have flags; those of bars 10 and 11 are beamed in pairs.
    EXPECT_EQ(beams.size(), 6u) << floor.name;
    for (const auto& [beam, count] : beams)
        EXPECT_EQ(count, 2) << floor.name;
}

TEST(PageScoreEngraved, TheMelodysNotesKeepTheirValuesStepsAndBeams) {
    CheckMelody({"melody-300", 186, 186, 0});
    CheckMelody({"melody-150", 186, 186, 0});
}

#ifdef BV_RECOGNISE
TEST(PageScoreEngraved, TheRecogniseToolSavesAScoreThatLoadsBack) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("melody.zaz");
    QProcess tool;
    tool.start(BV_RECOGNISE,
               {QString::fromStdString(bvtest::FixturePath("recognition/melody-300.tif")), out});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_NE(tool.readAllStandardOutput().indexOf("beams 6"), -1);
    treefix::RegisterKinds();
    treefix::TreeDocument doc;
    CZazReader reader(out.toStdString());
    ASSERT_TRUE(reader.LoadFile());
    ASSERT_TRUE(doc.score->LoadZAZ(&doc, reader, false));
    ASSERT_EQ(doc.score->GetPartCount(), 1);
    EXPECT_EQ(doc.score->GetPart(0)->GetSystemManager()->GetSystemCount(), 48);
    EXPECT_EQ(ScoreNotes(*doc.score).size(),
              TruthSteps(bvtest::FixturePath("recognition/melody-300")).size());
    EXPECT_TRUE(doc.score->GetPart(0)->HasPageImages());

    tool.start(BV_RECOGNISE, {dir.filePath("missing.tif"), dir.filePath("x.zaz")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 2);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.zaz")));
}
#endif

} // namespace

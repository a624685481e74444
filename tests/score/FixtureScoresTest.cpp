// The committed fixture scores are what the builders make, load back whole and lay out; the horizontal
// spacing of a system, with its undo.
//   Remake the fixtures: tests/fixtures/scores/make_fixtures.sh
#include "tests/score/FixtureScores.h"
#include "platform/WholeFile.h"
#include "score/SystemSpacing.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UndoSteps.h"
#include "tools/zazexport/ZazExport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using fixturescores::Builder;
using treefix::TreeDocument;

std::vector<uint8_t> ReadFixture(const std::string& file) {
    std::vector<uint8_t> bytes;
    platform::ReadWholeFile(bvtest::FixturePath("scores/" + file), kZazMaxFileBytes, bytes);
    return bytes;
}

// The builder's score as a file: saved once and read back, so that the ids stand in the order loading
// gives them and a file that is loaded and saved again keeps its bytes.
std::vector<uint8_t> MakeFixture(const fixturescores::FixtureScore& fixture) {
    TreeDocument built;
    fixture.build(built);
    const std::vector<uint8_t> first = built.Save();
    TreeDocument loaded;
    CZazReader reader(first);
    if (!loaded.score->LoadZAZ(&loaded, reader, false))
        return {};
    return loaded.Save();
}

TEST(FixtureScores, CommittedFilesAreWhatTheBuildersMake) {
    const bool remake = std::getenv("BV_REMAKE_FIXTURES") != nullptr;
    treefix::RegisterKinds();
    for (const auto& fixture : fixturescores::All()) {
        SCOPED_TRACE(fixture.file);
        const std::vector<uint8_t> bytes = MakeFixture(fixture);
        ASSERT_FALSE(bytes.empty());
        if (remake) {
            std::ofstream out(bvtest::SourcePath(std::string("tests/fixtures/scores/") + fixture.file),
                              std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            ASSERT_TRUE(out.good());
            continue;
        }
        EXPECT_EQ(bytes, ReadFixture(fixture.file));
    }
}

TEST(FixtureScores, LoadLayOutAndSaveTheSameBytes) {
    treefix::RegisterKinds();
    struct Expect {
        const char* file;
        int pages;
        int staves;
    };
    for (const Expect& e : {Expect{"piano.zaz", 2, 2}, Expect{"quartet.zaz", 1, 4}, Expect{"song.zaz", 1, 3},
                            Expect{"repeats.zaz", 1, 1}}) {
        SCOPED_TRACE(e.file);
        const std::vector<uint8_t> bytes = ReadFixture(e.file);
        ASSERT_FALSE(bytes.empty());
        TreeDocument doc;
        CZazReader reader(bytes);
        ASSERT_TRUE(doc.score->LoadZAZ(&doc, reader, false));
        ASSERT_EQ(doc.score->GetPartCount(), 1);
        const CPart* part = doc.score->GetPart(0);
        EXPECT_EQ(part->GetPageCount(), e.pages);
        EXPECT_EQ(part->GetStaffCount(), e.staves);
        // Every system stands in one line, the lines in order.
        int next = 0;
        for (const auto& page : part->Pages())
            for (const auto& block : page->Blocks())
                for (const CBlockSystemEntry& entry : block->Entries())
                    EXPECT_EQ(entry.system->GetIndex(), next++);
        EXPECT_EQ(next, part->GetSystemCount());
        EXPECT_EQ(doc.Save(), bytes);
        std::ostringstream text;
        WriteLayoutText(*doc.score, text);
        EXPECT_NE(text.str().find("page\t0\t"), std::string::npos);
    }
}

// --- spacing ------------------------------------------------------------------------------------------

class SpacingTest : public ::testing::Test {
protected:
    // One system 40000 wide on a wide page, with `staves` staves in 4/4.
    explicit SpacingTest(int staves = 2) : b(doc, staves, 1, 40000) {
        CPageFormat f;
        f.width = 50000;
        f.height = 50000;
        f.leftMargin = f.rightMargin = f.topMargin = f.bottomMargin = 0;
        b.part->PageFormats().SetTemplateFormat(0, f);
        b.Time(0, 4, 4);
        b.LinkSignatures();
    }
    void Layout() {
        b.part->Paginate(false);
        b.System(0)->ComputeEventTimes();
        b.System(0)->UpdateLongestMeasure();
    }
    CSystem* S() { return b.System(0); }

    TreeDocument doc;
    Builder b;
};

TEST_F(SpacingTest, ColumnsAreSharedAcrossStavesWithTheWidestRoom) {
    b.Chord(0, 0, 0x1000, 0, kNoteValueQuarter, {2});
    b.Chord(0, 0, 0x5000, 0, kNoteValueHalf, {2});
    // The second staff's event at the same time is wider (a two-note second), and it has one more time.
    b.Chord(0, 1, 0x2000, 0, kNoteValueQuarter, {2, 3});
    b.Chord(0, 1, 0x3000, 0, kNoteValueQuarter, {4});
    b.Chord(0, 1, 0x6000, 0, kNoteValueHalf, {4});
    Layout();
    CSystemSpacing spacing(S(), b.R());
    spacing.CollectColumns();
    ASSERT_EQ(spacing.GetColumnCount(), 3);
    const auto& c = spacing.Columns();
    EXPECT_EQ(c[0].time, 0);
    EXPECT_LT(c[0].time, c[1].time);
    const int32_t u = b.M(0, 0)->GetNoteWidthFraction();
    ASSERT_GT(u, 0);
    // Time 0: two units of room more on the left. Last chunk of a measure: one unit more on the right.
    EXPECT_GE(c[0].leftWidth, 2 * u);
    EXPECT_GE(c[2].rightWidth, u);
    // The first staff's half note starts at the second beat; only the second staff has the third time.
    EXPECT_EQ(c[0].oldPositions[0], 0x1000);
    EXPECT_EQ(c[0].oldPositions[1], 0x2000);
    EXPECT_EQ(c[1].oldPositions[0], 0x5000);
    EXPECT_EQ(c[1].oldPositions[1], 0x3000);
    EXPECT_EQ(c[2].oldPositions[0], CSpacingColumn::kNoPosition);
    EXPECT_EQ(c[2].oldPositions[1], 0x6000);
    ASSERT_TRUE(spacing.ComputePositions());
    spacing.ApplyPositions();
    // Both staves' events of one time now stand at one position.
    int32_t first0 = -1, first1 = -1;
    for (const auto& chunk : b.M(0, 0)->Chunks())
        if (chunk->GetTag() == kTagVerticalEvent && first0 < 0)
            first0 = chunk->GetPosition();
    for (const auto& chunk : b.M(0, 1)->Chunks())
        if (chunk->GetTag() == kTagVerticalEvent && first1 < 0)
            first1 = chunk->GetPosition();
    EXPECT_EQ(first0, first1);
    EXPECT_EQ(first0, c[0].position);
}

TEST_F(SpacingTest, ALoneWholeRestStandsInTheMiddle) {
    b.Rest(0, 0, 0x1000, 0, kNoteValueWhole);
    b.Chord(0, 1, 0x1000, 0, kNoteValueWhole, {4});
    Layout();
    CSystemSpacing(S(), b.R()).Run();
    EXPECT_EQ(b.M(0, 0)->Chunks().front()->GetPosition(), CSystemSpacing::kMiddlePosition);
}

TEST_F(SpacingTest, FixedWidthsThatFillTheSystemLeaveItUnchanged) {
    for (int i = 0; i < 4; ++i)
        b.Chord(0, 0, 0x1000 + i * 0x1000, 0, kNoteValueQuarter, {2});
    b.Clef(0, CClefChunk::kTrebleType);
    Layout();
    struct Case {
        const char* what;
        int32_t staffSpace;
        int32_t pageWidth;
    };
    // A staff space so large that the fixed widths alone exceed the measure; a page so narrow that the
    // line start leaves no music area at all.
    for (const Case& c : {Case{"huge staff space", 6000, 50000}, Case{"no music area", 609, 1000}}) {
        SCOPED_TRACE(c.what);
        b.M(0, 0)->SetParam(2, c.staffSpace);
        CPageFormat f = b.part->PageFormats().GetTemplateFormat(0);
        f.width = c.pageWidth;
        b.part->PageFormats().SetTemplateFormat(0, f);
        b.part->Paginate(false);
        const int32_t area = S()->GetWidth() - S()->GetContentStart() - S()->GetContentEndReserve();
        if (c.pageWidth == 50000) {
            ASSERT_GT(area, 0);
        } else {
            ASSERT_LE(area, 0);
        }
        std::vector<int32_t> before;
        for (const auto& chunk : b.M(0, 0)->Chunks())
            before.push_back(chunk->GetPosition());
        CSystemSpacing spacing(S(), b.R());
        spacing.CollectColumns();
        EXPECT_FALSE(spacing.ComputePositions());
        spacing.Run();
        std::vector<int32_t> after;
        for (const auto& chunk : b.M(0, 0)->Chunks())
            after.push_back(chunk->GetPosition());
        EXPECT_EQ(after, before);
    }
}

TEST_F(SpacingTest, APickupIsSpacedOverTheTimeSignatureUnlessMeasuresPlayAsWritten) {
    // Two quarters in 4/4: half a measure.
    b.Chord(0, 0, 0x1000, 0, kNoteValueQuarter, {2});
    b.Chord(0, 0, 0x5000, 0, kNoteValueQuarter, {2});
    Layout();
    int32_t second[2] = {};
    for (int lock : {0, 1}) {
        IPropertiesOwner prefs;
        prefs.BeginPreferences();
        prefs.AddInt(DocPref::kLockToTimeSignature, false, lock);
        doc.score->SetDocumentPreferences(&prefs);
        CSystemSpacing spacing(S(), b.R());
        spacing.CollectColumns();
        ASSERT_TRUE(spacing.ComputePositions());
        ASSERT_EQ(spacing.GetColumnCount(), 2);
        const auto& c = spacing.Columns();
        const int32_t fixed = c[0].leftWidth + c[0].rightWidth + c[1].leftWidth + c[1].rightWidth;
        // The second beat stands a quarter of the free room in, or half of it over the pickup's own length.
        const int32_t share = (CSystemSpacing::kFullPosition - fixed) / (lock == 0 ? 4 : 2);
        second[lock] = c[1].position;
        EXPECT_NEAR(c[1].position, c[0].leftWidth + c[0].rightWidth + share + c[1].leftWidth, 1) << lock;
        doc.score->SetDocumentPreferences(nullptr);
    }
    EXPECT_LT(second[0], second[1]);
}

TEST_F(SpacingTest, MapPositionKeepsChunksBetweenTheMovedEvents) {
    Layout();
    CSystemSpacing spacing(S(), b.R());
    spacing.AddColumn(0, 0, 0, 0, 0x1000);
    spacing.AddColumn(100, 0, 0, 0, 0x3000);
    ASSERT_EQ(spacing.GetColumnCount(), 2);
    auto& columns = const_cast<std::vector<CSpacingColumn>&>(spacing.Columns());
    columns[0].position = 0x2000;
    columns[1].position = 0x6000;
    EXPECT_EQ(spacing.MapPosition(0, 0x2000), 0x4000); // half way between the two events
    EXPECT_EQ(spacing.MapPosition(0, 0x0800), 0x1000); // between the start and the first event
    EXPECT_EQ(spacing.MapPosition(0, 0x3000), 0x6000);
    EXPECT_EQ(spacing.MapPosition(0, 0x5800), 0x7000); // between the last event and the end
    EXPECT_EQ(spacing.MapPosition(1, 0x2000), 0x2000); // a staff without events keeps its positions
}

TEST(SpacingUndo, SpacingAndUndoGiveBackTheSameBytes) {
    TreeDocument doc;
    fixturescores::BuildSong(doc);
    CPart* part = doc.score->GetPart(0);
    // Move every event off its place, then let spacing put them back, under one undo step.
    for (int i = 0; i < part->GetSystemCount(); ++i)
        for (int k = 0; k < part->GetStaffCount(); ++k)
            for (const auto& chunk : part->GetSystemManager()->GetSystem(i)->GetMeasure(k)->Chunks())
                chunk->SetPosition(chunk->GetPosition() / 2 + 0x100);
    const std::vector<uint8_t> before = doc.Save();
    doc.recorder.Begin(0);
    part->GetSystemManager()->UpdateAllSpacing(doc.recorder);
    doc.recorder.End();
    const std::vector<uint8_t> spaced = doc.Save();
    EXPECT_NE(spaced, before);
    doc.history.Undo();
    EXPECT_EQ(doc.Save(), before);
    doc.history.Redo();
    EXPECT_EQ(doc.Save(), spaced);
}

} // namespace

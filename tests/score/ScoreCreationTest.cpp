// New scores from the new-score settings and the system templates, and the two-four tempo rule.
#include "ScoreTreeFixture.h"

#include "notation/TextChunk.h"
#include "platform/StringTable.h"
#include "score/ScoreOperations.h"
#include "score/SystemBlock.h"
#include "score/SystemTemplateTable.h"
#include "services/DocumentPreferences.h"
#include "services/NewScoreInfo.h"
#include "services/PropertyStore.h"
#include "tests/support/TestEnv.h"
#include "undo/OperationHistory.h"

#include <sstream>

namespace {

using treefix::TreeDocument;

// The first number announces the entries. An entry's header holds its name, its file, the systems
// per page for the default paper and for A4, and the staff count. A row pairs its line spacing and
// its distance in the same way, then gives bracketing, clef and key. The piano's pairs differ
// (6/7, 50/60, 400/420), so a test that reads the wrong paper column fails.
const char* const kPianoAndSolo = "2\n"
                                  "Solo solo.zaz 10 11 1 4\n"
                                  "  50 50 9 400 400 0x0007 1 0\n"
                                  "Piano piano.zaz 6 7 2 4\n"
                                  "  50 60 0 317 300 0x0303 1 -3\n"
                                  "  50 60 0 400 420 0x0505 2 2\n";

// Drops the result of Read, so this suits text whose success is not in question. Tests of damaged
// text call Read themselves.
CSystemTemplateTable TableOf(const std::string& text) {
    CSystemTemplateTable table;
    std::istringstream in(text);
    table.Read(in);
    return table;
}

// The expected values fit a parser that wants exactly six characters, passes over the first two
// whatever they are, and takes the other four as hex digits with a non-digit counting as 0. So
// "xx0112" gives 0x0112 and "00ZZ17" gives 0x0017, while "117" and the seven characters of
// "0x01170" give 0.
TEST(SystemTemplates, BracketingTokens) {
    struct Case {
        const char* token;
        uint16_t value;
    } cases[] = {{"0x0117", 0x0117}, {"117", 0},         {"00ZZ17", 0x0017}, {"0x0112", 0x0112},
                 {"xx0112", 0x0112}, {"0xaBcD", 0xABCD}, {"0x01170", 0},     {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CSystemTemplateTable::ParseBracketing(c.token), c.value) << c.token;
}

TEST(SystemTemplates, ReadsEntriesAndCutsCountsToWhatTheModelHolds) {
    CSystemTemplateTable table = TableOf(kPianoAndSolo);
    ASSERT_EQ(table.GetCount(), 2);
    const CSystemTemplate* piano = table.Get(1);
    ASSERT_NE(piano, nullptr);
    EXPECT_EQ(piano->fileName, "piano.zaz");
    EXPECT_EQ(piano->staffCount, 2);
    EXPECT_EQ(piano->rows[1].bracketing, 0x0505);
    EXPECT_EQ(piano->rows[0].keySignature, -3);
    // Two entries have the indices 0 and 1, so 2 is the first index past the end. Callers get null
    // there and for a negative index, and must check for it.
    EXPECT_EQ(table.Get(2), nullptr);
    EXPECT_EQ(table.Get(-1), nullptr);

    // 25 announced entries read 20; a row count beyond 32 is cut to 32.
    std::string many = "25\n";
    // The row stands on the same line as its header here, unlike in the sample above: tokens are
    // separated by whitespace of either kind, so line breaks carry no meaning.
    for (int i = 0; i < 25; ++i)
        many += "T t.zaz 1 1 1 1 50 50 0 300 300 0x0007 1 0\n";
    EXPECT_TRUE(TableOf(many).GetCount() == 20);
    // The header announces 40 rows but only blanks follow. The count is still 32 afterwards, so it
    // is cut when the header is read and doesn't depend on how many rows arrive.
    CSystemTemplateTable wide = TableOf("1\nW w.zaz 1 1 40 1\n" + std::string(40 * 32, ' '));
    EXPECT_EQ(wide.Get(0)->staffCount, 32);
}

TEST(SystemTemplates, DamagedFilesStopCleanly) {
    // A bad token stops the reading; the announced entries still count, unread fields stay 0.
    CSystemTemplateTable table;
    // The x stands where the row's first distance belongs, so reading fails inside entry 0 and
    // entries 1 and 2 are not reached. That is why entry 2 still has a staff count of 0 although
    // the table says it holds three.
    std::istringstream bad("3\nA a.zaz 4 5 1 4\n 50 50 0 x");
    EXPECT_FALSE(table.Read(bad));
    EXPECT_EQ(table.GetCount(), 3);
    EXPECT_EQ(table.Get(2)->staffCount, 0);
    std::istringstream empty("");
    // The same table is read again: its count falls from 3 to 0, so a failed reading doesn't leave
    // the entries of an earlier one in place.
    EXPECT_FALSE(table.Read(empty));
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_FALSE(table.Load("/nonexistent/SysTempl.dat"));
    EXPECT_EQ(table.GetCount(), 0);
    // Huge and negative numbers neither wrap nor overflow.
    std::istringstream huge("99999999999 N n.zaz 70000 -5 -3 1");
    // The result is ignored because the text ends before its rows do. What matters is what the
    // table holds: a count cut to 20 and header numbers forced into range.
    table.Read(huge);
    EXPECT_EQ(table.GetCount(), 20);
    CSystemDescriptor d;
    // A4 selects the second of the two systems-per-page numbers, the -5, and the staff count is
    // -3. Both must arrive as 0, since wrapping into an unsigned field would turn them into large
    // counts.
    d.FromTemplate(table, 0, CSystemDescriptor::kPaperA4);
    EXPECT_EQ(d.systemsPerPage, 0);
    EXPECT_EQ(d.staffCount, 0);
}

TEST(SystemTemplates, DescriptorTakesThePaperValuesAndDefaultsTheRest) {
    CSystemTemplateTable table = TableOf(kPianoAndSolo);
    CSystemDescriptor d;
    // Entry 1 on A4 takes the second number of each pair: 7 systems, line spacing 60 and, for the
    // lower staff, distance 420.
    d.FromTemplate(table, 1, CSystemDescriptor::kPaperA4);
    EXPECT_EQ(d.systemsPerPage, 7);
    EXPECT_EQ(d.rows[0].lineSpacing, 60);
    EXPECT_EQ(d.rows[1].distance, 420);
    // The same descriptor is filled again, and a paper value of 0 selects the first number of each
    // pair. The A4 values must be gone: 7 becomes 6 and 420 becomes 400.
    d.FromTemplate(table, 1, 0);
    EXPECT_EQ(d.systemsPerPage, 6);
    EXPECT_EQ(d.rows[1].distance, 400);
    // The piano describes rows 0 and 1. Rows beyond them get line spacing 100, distance 200 and
    // clef 1, so a staff added later has usable values. The descriptor has room for more rows than
    // the 32 a table entry can hold, as row 99 shows.
    EXPECT_EQ(d.rows[2].lineSpacing, 100);
    EXPECT_EQ(d.rows[99].distance, 200);
    EXPECT_EQ(d.rows[2].clefCode, 1);

    CNewScoreInfo info;
    // The settings have one staff spacing and one system spacing where the descriptor has a
    // distance per row. Row 0's 317 becomes the staff spacing and the 400 of the last row, below
    // which the next system follows, becomes the system spacing.
    d.CopyToSettings(info);
    EXPECT_EQ(info.numberOfSystems, 6);
    EXPECT_EQ(info.stavesPerSystem, 2);
    EXPECT_EQ(info.staffSpacing, 317);
    EXPECT_EQ(info.systemSpacing, 400);
    EXPECT_EQ(info.clefTypes[1], 2);
    EXPECT_EQ(info.keyValues[0], -3);
}

TEST(SystemTemplates, CustomSystemRaisesTheSystemSpacing) {
    CNewScoreInfo info;
    info.stavesPerSystem = 3;
    info.staffSpacing = 300;
    info.systemSpacing = 200;
    info.numberOfSystems = 5;
    CSystemDescriptor d;
    // The settings are passed in to be corrected as well as read: a system spacing of 200 below
    // the staff spacing of 300 is raised to 300 in info itself. The rows then share that distance,
    // and each takes its own row number as instrument template.
    d.FromCustomSettings(info);
    EXPECT_EQ(info.systemSpacing, 300);
    EXPECT_EQ(d.staffCount, 3);
    EXPECT_EQ(d.systemsPerPage, 5);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(d.rows[size_t(j)].distance, 300);
        EXPECT_EQ(d.rows[size_t(j)].instrumentTemplate, j);
    }
}

class ScoreCreation : public ::testing::Test {
protected:
    // Registration is done once for the suite, before the first test, because loading a saved
    // score has to create objects from their tags. The shared responder is cleared before each
    // test so that no state passes from one to the next.
    static void SetUpTestSuite() { treefix::RegisterKinds(); }
    void SetUp() override { bvtest::Responder().Clear(); }

    // A new score of the piano kind with `systems` x `measures`.
    static bool MakePiano(TreeDocument& doc, int systems, int measures) {
        CSystemTemplateTable table = TableOf(kPianoAndSolo);
        CSystemDescriptor d;
        d.FromTemplate(table, 1, 0);
        CNewScoreInfo info;
        d.CopyToSettings(info);
        info.systemType = 1;
        // The caller's counts go in after CopyToSettings, which would otherwise overwrite the
        // number of systems with the template's 6.
        info.numberOfSystems = systems;
        info.measuresInSystem = measures;
        info.title = "Sonatina";
        CPageFormatList formats;
        formats.InitFromPaper(CPageFormat::kLetter, CPageFormat::kPortrait);
        // A new score replaces the one the document came with, so CreateNew starts from an
        // untouched object. Its result goes back to the caller, which has to assert it before
        // looking at any part.
        doc.score = std::make_unique<CScore>();
        return doc.score->CreateNew(&doc, table, CScore::kFromSettings, CPageFormat(), info, d, formats);
    }
};

TEST_F(ScoreCreation, PianoSettingsGiveAGrandStaffOfSixteenSystems) {
    TreeDocument doc;
    ASSERT_TRUE(MakePiano(doc, 4, 4));
    CScore& score = *doc.score;
    ASSERT_EQ(score.GetPartCount(), 1);
    const CPart* part = score.GetPart(0);
    EXPECT_TRUE(treefix::FrameIsConsistent(*part));
    const CSystemManager* m = part->GetSystemManager();
    // A system in the manager is one measure wide; the printed line is a CSystemBlock that groups
    // several of them. Four lines of four measures therefore make 16 systems.
    EXPECT_EQ(m->GetSystemCount(), 16);
    ASSERT_EQ(m->GetStaffCount(), 2);
    EXPECT_EQ(m->GetStaff(0)->GetBracketing(), 0x0303);
    EXPECT_EQ(m->GetStaff(1)->GetBracketing(), 0x0505);
    EXPECT_EQ(score.GetTitle(), "Sonatina");
    EXPECT_EQ(score.GetDefaultTempo(), (CScore::Tempo{4, 0, 120}));
    // Treble over bass, common time, gaps of half the staff spacing in layout units.
    ASSERT_NE(m->GetStaff(0)->GetMeasure(0)->GetFirstClefAtStart(), nullptr);
    EXPECT_EQ(m->GetStaff(0)->GetMeasure(0)->GetFirstClefAtStart()->GetType(), 1);
    EXPECT_EQ(m->GetStaff(1)->GetMeasure(0)->GetFirstClefAtStart()->GetType(), 2);
    ASSERT_NE(m->GetFirstSystem()->GetTimeSignature(), nullptr);
    EXPECT_EQ(m->GetFirstSystem()->GetTimeSignature()->GetNumerator(), 4);
    // Common time is held as numerator 4 with denominator 0, not as 4/4. Code that compares
    // denominators must tell the two apart, as the tempo rule below does.
    EXPECT_EQ(m->GetFirstSystem()->GetTimeSignature()->GetDenominator(), 0);
    // Half of 317 is 158.5, times 12.7 is 2012.95, and the cast cuts it to 2012. The expected
    // value has to truncate just as the code does; rounding would give 2013. The last measure is
    // examined to show that the spacing reaches the end of the part.
    EXPECT_EQ(m->GetStaff(1)->GetMeasure(15)->GetParam(0), static_cast<int32_t>(317 * 0.5 * 12.7));
    EXPECT_EQ(m->GetStaff(1)->GetMeasure(15)->GetParam(2), static_cast<int32_t>(50 * 12.7));
    EXPECT_EQ(m->GetSystem(0)->GetFavSysParam(1), 6705);
    EXPECT_EQ(m->GetSystem(1)->GetFavSysParam(1), 0);
    // The difference between system and staff spacing is 83, and 83 * 127 / 2 in integers is 5270.
    // Multiplying before dividing keeps the error below one unit.
    EXPECT_EQ(m->GetSystem(3)->GetFavSysParam(0), (400 - 317) * 127 / 2);
    // Four measures on each line.
    for (int i = 0; i < 16; i += 4) {
        // Looks up the systems 0, 4, 8 and 12. Four entries with that system in front prove that
        // the line breaks fall exactly there and that no line borrows a measure from its
        // neighbour.
        const CSystemBlock* line = part->FindBlockOfSystemIndex(i);
        ASSERT_NE(line, nullptr) << i;
        EXPECT_EQ(line->Entries().size(), 4u) << i;
        EXPECT_EQ(line->Entries().front().system, m->GetSystem(i));
    }
    // Nothing of the making is left to undo.
    EXPECT_FALSE(doc.history.CanUndo());
}

TEST_F(ScoreCreation, SavedReopenedAndSavedAgainIsTheSameBytes) {
    TreeDocument doc;
    ASSERT_TRUE(MakePiano(doc, 4, 4));
    const std::vector<uint8_t> first = doc.Save();
    TreeDocument again;
    // The second document is built from the saved bytes alone. A field that is written but not
    // read back, or a value changed while loading, shows up as a difference in the second saving.
    CZazReader reader(first);
    ASSERT_TRUE(again.score->LoadZAZ(&again, reader, false));
    const std::vector<uint8_t> second = again.Save();
    // The sizes are compared first so that the loop cannot index past the end of the second
    // vector. Comparing byte by byte then names the first offset that differs, where comparing the
    // vectors whole would print both.
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(second[i], first[i]) << "byte " << i;
}

TEST_F(ScoreCreation, AMissingTemplateFileMakesNothing) {
    TreeDocument doc;
    CSystemTemplateTable table = TableOf("1\nX no-such-template.zaz 1 1 1 1 50 50 0 300 300 0x0007 1 0\n");
    CNewScoreInfo info;
    CSystemDescriptor d;
    CPageFormatList formats;
    // The third argument is a table index here, where the other tests pass kFromSettings. Index 0
    // is an entry whose file does not exist and 7 lies beyond the single entry; both must report
    // failure.
    EXPECT_FALSE(doc.score->CreateNew(&doc, table, 0, CPageFormat(), info, d, formats));
    EXPECT_FALSE(doc.score->CreateNew(&doc, table, 7, CPageFormat(), info, d, formats));
}

TEST_F(ScoreCreation, AnEmptySystemDescriptionStillGivesOneStaff) {
    TreeDocument doc;
    CSystemTemplateTable none;
    CSystemDescriptor d;
    // The table is empty, so index 3 finds no entry and the descriptor comes out without a
    // template behind it. CreateNew then has to supply the minimum itself: one staff and one
    // system. The page format list is left as constructed too.
    d.FromTemplate(none, 3, 0);
    CNewScoreInfo info;
    d.CopyToSettings(info);
    CPageFormatList formats;
    ASSERT_TRUE(doc.score->CreateNew(&doc, none, CScore::kFromSettings, CPageFormat(), info, d, formats));
    EXPECT_EQ(doc.score->GetPart(0)->GetSystemManager()->GetStaffCount(), 1);
    EXPECT_EQ(doc.score->GetPart(0)->GetSystemManager()->GetSystemCount(), 1);
}

// The entry is found by staff count. Typing clef 2 for every staff makes the replacement visible:
// with two staves the typed 2, 2 becomes 1, 2 and the brackets become 0x0303 and 0x0505. With
// three staves the typed 2, 2, 2 stays and the brackets are 0.
TEST_F(ScoreCreation, StavesBuiltFromTheSettingsLookAsTheirTemplateEntrySays) {
    // One staff takes the solo entry's look, two the piano entry's; three staves, which no entry here
    // describes, keep what the user typed. Counts and instruments stay the dialog's.
    struct Case {
        int staves;
        std::vector<int> clefs;
        std::vector<uint16_t> brackets;
    } cases[] = {{1, {1}, {0x0007}}, {2, {1, 2}, {0x0303, 0x0505}}, {3, {2, 2, 2}, {0, 0, 0}}};
    for (const Case& c : cases) {
        TreeDocument doc;
        CSystemTemplateTable table = TableOf(kPianoAndSolo);
        CSystemDescriptor d;
        d.staffCount = static_cast<uint16_t>(c.staves);
        for (int i = 0; i < c.staves; ++i) {
            d.rows[size_t(i)].clefCode = 2;
            d.rows[size_t(i)].instrumentTemplate = static_cast<uint8_t>(i);
        }
        CNewScoreInfo info;
        d.CopyToSettings(info);
        // Set after CopyToSettings so that the copying cannot replace it. It marks the staves as
        // the user's own, not those of a chosen template.
        info.systemType = kCustomSystemType;
        CPageFormatList formats;
        formats.InitFromPaper(CPageFormat::kLetter, CPageFormat::kPortrait);
        ASSERT_TRUE(
            doc.score->CreateNew(&doc, table, CScore::kFromSettings, CPageFormat(), info, d, formats));
        const CSystemManager* m = doc.score->GetPart(0)->GetSystemManager();
        ASSERT_EQ(m->GetStaffCount(), c.staves);
        for (int i = 0; i < c.staves; ++i) {
            const CClefChunk* clef = m->GetStaff(i)->GetMeasure(0)->GetFirstClefAtStart();
            ASSERT_NE(clef, nullptr) << c.staves << " " << i;
            EXPECT_EQ(clef->GetType(), c.clefs[size_t(i)]) << c.staves << " " << i;
            EXPECT_EQ(m->GetStaff(i)->GetBracketing(), c.brackets[size_t(i)]) << c.staves << " " << i;
            // The template index must still be the one typed for the row, so taking over an
            // entry's look may not take over its instrument.
            EXPECT_EQ(m->GetStaff(i)->GetTemplateIndex(), i) << c.staves << " " << i;
        }
    }
}

TEST_F(ScoreCreation, ANewPartFromTheSettingsIsOneStepOfTheEditor) {
    TreeDocument doc;
    ASSERT_TRUE(MakePiano(doc, 2, 2));
    CSystemTemplateTable table = TableOf(kPianoAndSolo);
    CSystemDescriptor solo;
    solo.FromTemplate(table, 0, 0);
    CNewScoreInfo info;
    solo.CopyToSettings(info);
    info.partName = "Flute";
    CPageFormatList formats;
    formats.InitFromPaper(CPageFormat::kLetter, CPageFormat::kPortrait);
    // Above the piano, below it, and an index past the end held at the end.
    struct Case {
        int index, made, count;
    } cases[] = {{0, 0, 2}, {2, 2, 3}, {9, 3, 4}};
    // The cases build on one another in one document and cannot be reordered. One part becomes two
    // with the flute at 0; index 2 of two parts appends; index 9 of three parts is held at 3. The
    // returned index is where the part really went, which may differ from the one asked for.
    for (const Case& c : cases) {
        EXPECT_EQ(doc.score->AddPartFromSettings(doc.recorder, c.index, CPageFormat(), info, solo, formats),
                  c.made)
            << c.index;
        ASSERT_EQ(doc.score->GetPartCount(), c.count) << c.index;
        const CPart* part = doc.score->GetPart(c.made);
        EXPECT_EQ(part->GetName(), "Flute");
        EXPECT_EQ(part->GetSystemManager()->GetStaffCount(), 1);
        EXPECT_EQ(part->GetSystemManager()->GetSystemCount(), info.numberOfSystems * info.measuresInSystem);
        EXPECT_GT(part->GetPageCount(), 0);
    }
    // The piano began at index 0 and was pushed to 1 by the first insertion. The later flutes went
    // in behind it and left it there.
    EXPECT_EQ(doc.score->GetPart(1)->GetSystemManager()->GetStaffCount(), 2); // the piano, moved down
    // One step each, named as the editor's undo list shows it.
    std::vector<std::string> captions;
    doc.history.FillList(captions, kCommandUndo);
    // Making the piano score left nothing to undo, so the list holds exactly the three insertions.
    // One Undo then takes the count from four parts to three.
    EXPECT_EQ(captions, (std::vector<std::string>(3, platform::LoadString(kCaptionInsertPart))));
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.score->GetPartCount(), 3);
}

// Only a written 2/4 lowers the default tempo to 60. Numerator 2 alone is not enough: with
// denominator 0 or 2 it stays at 120, so both numbers must be compared.
TEST_F(ScoreCreation, TwoFourTempoRule) {
    struct Case {
        int32_t numerator, denominator, bpm;
    } cases[] = {{2, 4, 60}, {4, 4, 120}, {2, 0, 120}, {2, 2, 120}, {3, 4, 120}};
    for (const auto& c : cases) {
        TreeDocument doc;
        CPart* part = doc.AddPart(1, 2);
        CSystemManager* m = part->GetSystemManager();
        CTimeSignatureChunk* time =
            m->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(TakeNextId(doc.counter)));
        // The time signature gets its values and its system before LinkTimeSignatures runs, and
        // the score is finished last, because the rule reads the meter from the finished
        // structure. None of this may leave a step to undo.
        time->Set(c.numerator, c.denominator, true);
        time->AddSystem(m->GetSystem(0), true);
        m->LinkTimeSignatures();
        doc.score->FinishRecognisedScore();
        EXPECT_EQ(doc.score->GetDefaultTempo().bpm, c.bpm) << c.numerator << "/" << c.denominator;
        EXPECT_FALSE(doc.history.CanUndo());
    }
}

TEST_F(ScoreCreation, CloneIntoNewScoreCopiesThePartsAndTheTables) {
    TreeDocument source;
    source.AddPart(2, 3);
    CPart* second = source.AddPart(1, 2);
    source.score->SetCurrentPart(second);
    source.score->SetTitle("Suite");
    source.score->ApplyDefaultTempo(8, 1, 90);
    source.score->TextStyles().AddRecognitionStyle(140, true);

    TreeDocument target;
    // A null part asks for a copy of the whole score. The caller owns the result, which is not
    // installed in the target document; it is declared after that document and so is destroyed
    // before it.
    std::unique_ptr<CScore> all = source.score->CloneIntoNewScore(&target, nullptr);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->GetPartCount(), 2);
    EXPECT_EQ(all->GetPart(0)->GetSystemManager()->GetStaffCount(), 2);
    EXPECT_EQ(all->GetPart(1)->GetSystemManager()->GetSystemCount(), 2);
    // The current part must be the copy at the same position. Carrying over the source's pointer
    // would leave the new score referring to a part it doesn't own.
    EXPECT_EQ(all->GetCurrentPart(), all->GetPart(1));
    EXPECT_EQ(all->GetTitle(), "Suite");
    EXPECT_EQ(all->GetDefaultTempo(), (CScore::Tempo{8, 1, 90}));
    EXPECT_EQ(all->TextStyles(), source.score->TextStyles());
    // The copies take their ids from the new document, which had given none before.
    EXPECT_GT(target.counter.load(), 1);
    // TakeNextId returns the counter's new value, so the last id given equals the counter. A part
    // lies strictly below it because the objects inside it took later ids.
    for (int i = 0; i < 2; ++i)
        EXPECT_LT(all->GetPart(i)->GetId(), target.counter.load());
    EXPECT_TRUE(treefix::FrameIsConsistent(*all->GetPart(0)));

    TreeDocument single;
    // Naming a part copies just that one, and it becomes part 0 of the new score although it was
    // part 1 in the source.
    std::unique_ptr<CScore> one = source.score->CloneIntoNewScore(&single, second);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->GetPartCount(), 1);
    EXPECT_EQ(one->GetPart(0)->GetSystemManager()->GetSystemCount(), 2);
    // The source keeps its own parts.
    EXPECT_EQ(source.score->GetPartCount(), 2);
}

TEST_F(ScoreCreation, AppendScoreMovesThePartAndMatchesRecognitionStyles) {
    TreeDocument merged;
    TreeDocument page;
    page.AddPart(1, 2);
    const int existing = merged.score->TextStyles().AddRecognitionStyle(120, false);
    page.score->TextStyles().AddRecognitionStyle(120, false);
    const int before = merged.score->TextStyles().GetSize();
    // Passing false asks to join an existing part, but merged has none yet, so the page's part
    // moves in as the first. Both scores hold the style of height 120, so the table must not grow.
    ASSERT_TRUE(merged.score->AppendScore(*page.score, false, 0));
    EXPECT_EQ(merged.score->TextStyles().GetSize(), before);
    EXPECT_EQ(merged.score->TextStyles().FindRecognitionStyle(120, false), existing);
    ASSERT_EQ(merged.score->GetPartCount(), 1);
    // The part is moved, not copied: its back pointer must name the new score, and the page score
    // is left without parts.
    EXPECT_EQ(merged.score->GetPart(0)->GetScore(), merged.score.get());
    EXPECT_EQ(page.score->GetPartCount(), 0);

    // A page score of another height adds its style; nothing to move leaves both scores alone.
    TreeDocument next;
    next.AddPart(1, 1);
    next.score->TextStyles().AddRecognitionStyle(100, true);
    const int theirs = next.score->TextStyles().FindRecognitionStyle(100, true);
    auto text = std::make_unique<CTextChunk>(TakeNextId(next.counter));
    text->SetText(CStyledText("rit.", theirs));
    // Ownership passes to the measure on the next line. The raw pointer stays usable because the
    // chunk itself travels with the part when the scores are joined.
    CTextChunk* moved = text.get();
    next.score->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0)->AddChunkDirect(std::move(text));
    ASSERT_TRUE(merged.score->AppendScore(*next.score, true, 0));
    EXPECT_EQ(merged.score->TextStyles().GetSize(), before + 1);
    // Its free text keeps its look: it takes the number its style has here.
    EXPECT_EQ(moved->GetStyle(), merged.score->TextStyles().FindRecognitionStyle(100, true));
    // Merged already had the style of height 120 when the style of height 100 arrived, so the two
    // tables number that style differently. Without this check, a text that kept its old number
    // could pass unnoticed.
    EXPECT_NE(moved->GetStyle(), theirs);
    EXPECT_EQ(merged.score->GetPartCount(), 2);
    // The part of next was moved away by the previous call, so there is nothing left to append.
    // The call reports false and the count stays at 2.
    EXPECT_FALSE(merged.score->AppendScore(*next.score, true, 0));
    EXPECT_EQ(merged.score->GetPartCount(), 2);
}

TEST_F(ScoreCreation, MergedPagesKeepTheirTextStylesAndCountBarsFromTheDocumentsFirstNumber) {
    // Two recognised pages of eight bars: the first starts the part, the second joins it. Their own scores
    // know no document preferences.
    for (const int32_t first : {1, 0}) {
        TreeDocument merged;
        IPropertiesOwner prefs;
        prefs.BeginPreferences();
        prefs.AddInt(DocPref::kFirstMeasureNumber, false, first);
        // The score keeps a pointer to these preferences, which are destroyed before it because
        // they were declared later. The pointer is therefore reset to null at the end of the loop
        // body.
        merged.score->SetDocumentPreferences(&prefs);
        std::vector<CTextChunk*> texts;
        for (int page = 0; page < 2; ++page) {
            TreeDocument one;
            one.AddPart(1, 8);
            // Page 0 uses height 100 with false and page 1 height 120 with true, so the pages
            // share no style and each text can be traced to its own entry after merging.
            one.score->TextStyles().AddRecognitionStyle(100 + 20 * page, page == 1);
            auto text = std::make_unique<CTextChunk>(TakeNextId(one.counter));
            text->SetText(CStyledText(
                "rit.", one.score->TextStyles().FindRecognitionStyle(100 + 20 * page, page == 1)));
            // The page's document ends with each pass of this loop, but the chunk has by then
            // moved into merged, so the pointers can still be compared after both pages are in.
            texts.push_back(text.get());
            one.score->GetPart(0)->GetSystemManager()->GetSystem(7)->GetMeasure(0)->AddChunkDirect(
                std::move(text));
            // The true of page 0 starts a part and the false of page 1 joins it. The check after
            // it runs for both passes, so the numbering must be right after the first page and
            // must survive the joining.
            ASSERT_TRUE(merged.score->AppendScore(*one.score, page == 0, 0));
            // A score of one page is numbered as the document says, too.
            EXPECT_EQ(merged.score->GetPart(0)
                          ->GetSystemManager()
                          ->GetSystem(1)
                          ->GetStartBarline()
                          ->GetMeasureNumber(),
                      first + 1)
                << first << " " << page;
        }
        ASSERT_EQ(merged.score->GetPartCount(), 1);
        for (int page = 0; page < 2; ++page)
            EXPECT_EQ(texts[size_t(page)]->GetStyle(),
                      merged.score->TextStyles().FindRecognitionStyle(100 + 20 * page, page == 1))
                << first << " " << page;
        // The barline before bar n carries n: the second bar is bar first + 1, the second page opens with
        // bar first + 8.
        const CSystemManager* m = merged.score->GetPart(0)->GetSystemManager();
        ASSERT_EQ(m->GetSystemCount(), 16);
        EXPECT_EQ(m->GetSystem(0)->GetStartBarline()->GetMeasureNumber(), first);
        EXPECT_EQ(m->GetSystem(1)->GetStartBarline()->GetMeasureNumber(), first + 1);
        // System 8 is the first bar of the second page. It carries 9 when counting starts at 1 and
        // 8 when it starts at 0, so the number runs on across the seam.
        EXPECT_EQ(m->GetSystem(8)->GetStartBarline()->GetMeasureNumber(), first + 8);
        merged.score->SetDocumentPreferences(nullptr);
    }
    // A score without document preferences counts from bar 1 too.
    TreeDocument alone;
    alone.AddPart(1, 2);
    EXPECT_EQ(
        alone.score->GetPart(0)->GetSystemManager()->GetSystem(1)->GetStartBarline()->GetMeasureNumber(), 2);
}

TEST_F(ScoreCreation, MeasureAllGivesEveryFreeTextItsExtent) {
    TreeDocument doc;
    doc.AddPart(1, 2);
    auto text = std::make_unique<CTextChunk>(TakeNextId(doc.counter));
    text->SetText(CStyledText(std::vector<std::string>{"a", "two"}, 0));
    CTextChunk* chunk = text.get();
    // The text goes into the second system, so MeasureAll has to go beyond the first to find it.
    doc.score->GetPart(0)->GetSystemManager()->GetSystem(1)->GetMeasure(0)->AddChunkDirect(std::move(text));
    doc.score->MeasureAll(nullptr);
    EXPECT_EQ(chunk->GetWidth(), -1); // nothing to measure with
    doc.score->MeasureAll(nullptr, [](const CStyledText& t, int32_t& width, int32_t& height) {
        width = 100 * static_cast<int32_t>(t.GetLine(1).size());
        height = 40 * t.GetLineCount();
        return true;
    });
    EXPECT_EQ(chunk->GetWidth(), 300);
    EXPECT_EQ(chunk->GetTextHeight(), 80);
}

} // namespace

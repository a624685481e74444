/*
 * Exercises the MusicXML export on scores put together in memory, or loaded from fixture files,
 * through ScoreBuilder. Most text checks take the document of one part from Build, cut out a
 * measure with MeasureText and compare it after Squeeze has removed the line breaks and tabs.
 * Other tests call the exporter's element writers directly, or write real files to a temporary
 * directory, validate them and read the notes back. A score's symbols are added before Finish, and
 * the export comes after it. Exporter objects keep the numbers of open spanners between calls, so
 * in the tests that share one exporter the order of the calls matters.
 */
#include "tests/interchange/MusicXmlFixtures.h"

#include "notation/BarlineChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/JumpChunk.h"
#include "notation/LongChunkOperations.h"
#include "notation/OttavaChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/TempoChunks.h"
#include "notation/TextChunk.h"
#include "notation/TrillChunk.h"
#include "score/PageLayout.h"
#include "tools/zazexport/ZazExport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mxfix;

namespace {

// Gives the whole XML document of one part as text, without touching the disk; "out.xml" is just
// the name handed to the exporter. The encoding date is fixed so that the text is the same on
// whatever day the test runs. Each call makes its own exporter, so no open spanner numbers carry
// over from an earlier call.
std::string Build(CScore& score, int part = 0, const CMusicXmlOptions& options = {}) {
    CMusicXmlExport exporter(score, "out.xml", options);
    exporter.SetEncodingDate(2026, 12, 15);
    CXmlTextBuilder b;
    exporter.BuildPart(b, part);
    return b.Text();
}

// Moves on by one character after a hit, so overlapping hits count too. A pattern that ends in ">"
// leaves out tags with further attributes: `<print new-system="yes">` does not count a print that
// also has new-page.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The text from the n-th (0-based) occurrence of `from` up to the next `to` (inclusive).
std::string Slice(const std::string& text, const std::string& from, const std::string& to, int n = 0) {
    // Yields an empty string when there is no n-th `from`, and the rest of the text when no `to`
    // follows it.
    size_t at = text.find(from);
    for (int i = 0; i < n && at != std::string::npos; ++i)
        at = text.find(from, at + 1);
    if (at == std::string::npos)
        return {};
    const size_t end = text.find(to, at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end + to.size() - at);
}

// The measure element numbered n: full measures are numbered from 1, also in a score without document
// preferences.
std::string MeasureText(const std::string& text, int n) {
    // The quote after the number keeps measure 1 from matching measures 10 to 19. A number that
    // does not occur gives an empty string.
    return Slice(text, "<measure number=\"" + std::to_string(n) + "\"", "</measure>");
}

std::string Squeeze(std::string s) {
    // Spaces stay, since they separate attributes and belong to texts such as "D.S. al Coda".
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }),
            s.end());
    return s;
}

} // namespace

// The round trip for the two built scores: export, validate, then compare the notes read from the
// file with those taken from the score itself.
TEST(MusicXmlExport, FixtureScoresValidateAndReadBackAsTheScoresNotes) {
    QTemporaryDir dir;
    for (auto build : {&BuildMelody, &BuildPiano}) {
        ScoreBuilder s;
        build(s);
        const std::string path = dir.filePath("score.xml").toStdString();
        std::string failed;
        ASSERT_TRUE(ExportScoreAsMusicXml(*s.score, path, {}, nullptr, &failed)) << failed;
        EXPECT_EQ(ValidationErrors(path), "");
        const std::vector<std::string> truth = ScoreNotes(*s.score, 0);
        // Without this check two empty note lists would compare equal and the test would pass with
        // nothing exported.
        ASSERT_FALSE(truth.empty());
        EXPECT_EQ(ReaderNotes(path), truth);
    }
}

// Every fixture score of the tools and tests, as the program loads it.
TEST(MusicXmlExport, EveryFixtureScoreFileValidates) {
    const QDir folder(QString::fromStdString(bvtest::FixturePath("scores")));
    const QStringList files = folder.entryList({"*.zaz"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << "no fixture scores in tests/fixtures/scores";
    QTemporaryDir dir;
    for (const QString& name : files) {
        // A new builder for each file, so that no part or id of the previous score is left when
        // the next one is loaded.
        ScoreBuilder s;
        CZazReader reader(folder.filePath(name).toStdString());
        ASSERT_TRUE(reader.LoadFile()) << name.toStdString();
        ASSERT_TRUE(s.score->LoadZAZ(&s, reader, false)) << name.toStdString();
        // The suffix is added to the full file name, so "a.zaz" becomes "a.zaz.xml" and each score
        // has an output file of its own.
        const std::string path = dir.filePath(name + ".xml").toStdString();
        ASSERT_TRUE(ExportScoreAsMusicXml(*s.score, path, {}, nullptr)) << name.toStdString();
        // A score of several parts is exported to one file per part, named by MakePartFileName; a
        // single part goes to the path as given. The loop must pick the names by the same rule to
        // find the files.
        for (int i = 0; i < s.score->GetPartCount(); ++i) {
            const std::string file =
                s.score->GetPartCount() > 1 ? CMusicXmlExport::MakePartFileName(path, i) : path;
            EXPECT_EQ(ValidationErrors(file), "") << name.toStdString() << " part " << i;
        }
    }
}

TEST(MusicXmlExport, DocumentFrameAndPartList) {
    ScoreBuilder s;
    BuildPiano(s);
    // The two bytes C3 A9 are one UTF-8 letter and must pass through unchanged, while the
    // ampersand must come out as an entity.
    s.score->SetTitle("Caf\xC3\xA9 & Co");
    s.score->SetComposer("Anon");
    const std::string xml = Build(*s.score);
    // Position 0 and not just "found": nothing may stand before the XML declaration.
    EXPECT_EQ(
        xml.find(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n<!DOCTYPE score-partwise PUBLIC "
            "\"-//Recordare//DTD MusicXML 1.1 Partwise//EN\" \"http://www.musicxml.org/dtds/partwise.dtd\">"
            "\r\n\r\n<score-partwise version=\"1.1\">"),
        0u);
    EXPECT_NE(xml.find("\r\n\t<movement-title>Caf\xC3\xA9 &amp; Co</movement-title>"), std::string::npos);
    EXPECT_NE(
        xml.find(
            "<identification>\r\n\t\t<creator type=\"composer\">Anon</creator>\r\n\t\t<encoding>\r\n\t\t\t"
            "<software>" +
            std::string(CMusicXmlExport::kSoftware) +
            "</software>\r\n\t\t\t<encoding-date>2026-12-15"
            "</encoding-date>"),
        std::string::npos);
    // The scale that the lengths in tenths rest on: 40 tenths are 6 mm, so a page of 11 inch =
    // 279.4 mm is 279.4 / 6 * 40 = 1862.67 tenths high. In score units a tenth is 100584 / 1862.67
    // = 54.
    EXPECT_NE(xml.find("<scaling>\r\n\t\t\t<millimeters>6.00</millimeters>\r\n\t\t\t<tenths>40</tenths>"),
              std::string::npos);
    // A Letter page of a new part: 11 inch = 100584 units, 1862.67 tenths.
    EXPECT_NE(xml.find("<page-height>1862.67</page-height>"), std::string::npos);
    EXPECT_NE(xml.find("<page-margins type=\"both\">"), std::string::npos);
    // Two braced staves make one part of two staves, listed as "Piano".
    EXPECT_EQ(Count(xml, "<score-part "), 1);
    EXPECT_NE(xml.find("<part-name>Piano</part-name>"), std::string::npos);
    EXPECT_EQ(Count(xml, "<part id=\"P1\">"), 1);
    EXPECT_NE(xml.find("<staves>2</staves>"), std::string::npos);
    EXPECT_NE(xml.find("<clef number=\"1\">\r\n\t\t\t\t\t<sign>G</sign>\r\n\t\t\t\t\t<line>2</line>"),
              std::string::npos);
    EXPECT_NE(xml.find("<clef number=\"2\">\r\n\t\t\t\t\t<sign>F</sign>\r\n\t\t\t\t\t<line>4</line>"),
              std::string::npos);
    // Triplet eighths (6) with a dotted sixteenth (8): 24 divisions.
    EXPECT_EQ(CMusicXmlExport::ComputeDivisions(*s.score, 0), 24);
    // With 24 to the quarter the durations of this score stay whole: a triplet eighth is 24 / 3 =
    // 8, a dotted sixteenth 6 * 1.5 = 9, its 32nd 3, and the dotted half of the lower staff 72.
    EXPECT_NE(xml.find("<divisions>24</divisions>"), std::string::npos);
    // The first measure holds the first and the later attributes, then the upper staff, a backup to the
    // measure's start, and the lower staff, whose notes are voice 5 on staff 2.
    const std::string m1 = MeasureText(xml, 1);
    // Exactly two blocks: a third would mean that attributes are repeated within the measure.
    EXPECT_EQ(Count(m1, "<attributes>"), 2);
    EXPECT_NE(
        Squeeze(m1).find("<backup><duration>72</duration></backup><note><pitch><step>C</step><octave>3"
                         "</octave></pitch><duration>72</duration><voice>5</voice><type>half</type><dot/>"
                         "<stem>up</stem><staff>2</staff></note>"),
        std::string::npos);
    // The triplet: time modification on its three notes and no other, tuplet start and stop, beams.
    EXPECT_EQ(Count(m1, "<time-modification>"), 3);
    EXPECT_EQ(
        Count(Squeeze(m1), "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"),
        3);
    EXPECT_NE(m1.find("<tuplet type=\"start\" number=\"1\"/>"), std::string::npos);
    EXPECT_NE(m1.find("<tuplet type=\"stop\" number=\"1\"/>"), std::string::npos);
    EXPECT_NE(m1.find("<beam number=\"1\">begin</beam>"), std::string::npos);
    // The dotted sixteenth and its 32nd: the partial beam of the 32nd points back.
    EXPECT_NE(Squeeze(m1).find("<duration>9</duration><voice>1</voice><type>16th</type><dot/>"),
              std::string::npos);
    EXPECT_NE(Squeeze(m1).find("<beam number=\"1\">end</beam><beam number=\"2\">end</beam><beam number=\"3\">"
                               "backward hook</beam>"),
              std::string::npos);
    // The cross-staff head of the upper staff's chord belongs to staff 2.
    EXPECT_NE(Squeeze(m1).find(
                  "<note><pitch><step>G</step><octave>3</octave></pitch><duration>24</duration><voice>5"
                  "</voice><type>quarter</type><stem>up</stem><staff>2</staff>"),
              std::string::npos);
    // The tie over the barline on the chord's middle head.
    EXPECT_NE(
        Squeeze(m1).find("<chord/><pitch><step>C</step><octave>5</octave></pitch><duration>24</duration>"
                         "<tie type=\"start\"/>"),
        std::string::npos);
    // The pattern ends at the opening quote of the orientation, so the test fixes the number of
    // the tie's end but leaves its direction open.
    EXPECT_NE(MeasureText(xml, 2).find("<tied type=\"stop\" number=\"1\" orientation=\""), std::string::npos);
}

TEST(MusicXmlExport, VoicesMoveThePositionWithBackupAndForward) {
    ScoreBuilder s;
    // One measure of three quarters, which the two voices below do not fill.
    CPart* part = s.NewPart({1}, 1, 3, 4);
    CMeasure* m = ScoreBuilder::Measure(part, 0);
    CVerticalEventChunk* e = s.Event(m, 0x1000);
    // Both chords hang on the same event and so start together. With one division to the quarter
    // the position runs 0, 1 after the quarter, 0 after the backup, 2 after the half, 1 after the
    // second backup and 3 after the forward, which is the measure's full length.
    s.Chord(e, 0, kNoteValueQuarter, 0, {kG4});
    // Voices count from 0 in the score and from 1 in the file: this one is written as voice 2.
    s.Chord(e, 1, kNoteValueHalf, 0, {kE4});
    s.Finish();
    // Shorter than its time signature, the only measure is a pickup, numbered 0.
    const std::string measure = Squeeze(MeasureText(Build(*s.score), 0));
    // Quarter, back by 1, half; the position then moves back to the earliest voice end (1) and the measure
    // is filled up to its three quarters.
    EXPECT_NE(
        measure.find("<type>quarter</type><stem>up</stem></note><backup><duration>1</duration></backup><note>"
                     "<pitch><step>E</step><octave>4</octave></pitch><duration>2</duration><voice>2</voice>"
                     "<type>half</type><stem>up</stem></note><backup><duration>1</duration></backup>"
                     "<forward><duration>2</duration></forward>"),
        std::string::npos)
        << measure;
}

TEST(MusicXmlExport, WholeMeasureRestsMultiRestsAndKeyChanges) {
    ScoreBuilder s;
    // Four systems in cut time, starting with three sharps; the last argument is the number of
    // accidentals.
    CPart* part = s.NewPart({1}, 4, 2, 0, 3);
    CSystemManager* manager = part->GetSystemManager();
    s.Rest(s.Event(ScoreBuilder::Measure(part, 0), 0x1000), 0, kNoteValueWhole);
    // This one system stands for four measures in the numbering. Index 0 is measure 1, index 1
    // covers 2 to 5, and the key changes at index 2 and 3 therefore appear in measures 6 and 7.
    manager->GetSystem(1)->SetMultiRestCount(4);
    // Three sharps, then one sharp, then two flats.
    CKeySignatureChunk* one =
        manager->AdoptKeySignature(std::make_unique<CKeySignatureChunk>(TakeNextId(s.counter)));
    // The signature takes effect at the measure it is attached to, and the part's three sharps
    // apply up to there.
    one->Set(1, CKeySignatureChunk::kSharps, true);
    one->AddMeasure(ScoreBuilder::Measure(part, 2));
    CKeySignatureChunk* flats =
        manager->AdoptKeySignature(std::make_unique<CKeySignatureChunk>(TakeNextId(s.counter)));
    flats->Set(2, CKeySignatureChunk::kFlats, true);
    flats->AddMeasure(ScoreBuilder::Measure(part, 3));
    s.Finish();
    const std::string xml = Build(*s.score);
    // Cut time: symbol "cut", 2/2; a measure lasts four quarters.
    EXPECT_NE(Squeeze(xml).find("<time symbol=\"cut\"><beats>2</beats><beat-type>2</beat-type></time>"),
              std::string::npos);
    // The whole rest alone in its measure is a forward over the measure.
    const std::string first = Squeeze(MeasureText(xml, 1));
    // The rest must not appear as a note element too; it would then take up the measure's duration
    // a second time.
    EXPECT_EQ(Count(first, "<note>"), 0);
    EXPECT_NE(first.find("<forward><duration>4</duration></forward>"), std::string::npos);
    // A multi-measure rest of four: measures 2 to 5, only the first with width, print and the rest count,
    // only the last with the right barline.
    for (int n = 2; n <= 5; ++n)
        EXPECT_NE(MeasureText(xml, n), "") << n;
    EXPECT_NE(
        Squeeze(MeasureText(xml, 2)).find("<measure-style number=\"1\"><multiple-rest>4</multiple-rest>"),
        std::string::npos);
    EXPECT_NE(MeasureText(xml, 2).find("width="), std::string::npos);
    // The absence checks on measure 3 mean something only because the loop above has shown that
    // the measure exists: in an empty string nothing would be found either.
    EXPECT_EQ(MeasureText(xml, 3).find("width="), std::string::npos);
    EXPECT_EQ(MeasureText(xml, 3).find("<print"), std::string::npos);
    // The key changes: three sharps to one cancels two; one sharp to two flats cancels one.
    EXPECT_NE(Squeeze(MeasureText(xml, 6)).find("<key><cancel>2</cancel><fifths>1</fifths></key>"),
              std::string::npos);
    // `fifths` has a sign, minus for flats, while `cancel` counts the accidentals taken away. From
    // 1 to -2 that is the one sharp, not the distance of three.
    EXPECT_NE(Squeeze(MeasureText(xml, 7)).find("<key><cancel>1</cancel><fifths>-2</fifths></key>"),
              std::string::npos);
}

TEST(MusicXmlExport, BarlinesRepeatsEndingsAndJumps) {
    ScoreBuilder s;
    CPart* part = s.NewPart({1}, 6, 4, 4);
    // Systems count from 0 and measures in the file from 1, so GetSystem(3) is measure 4 and
    // GetSystem(5) is measure 6.
    CSystemManager* m = part->GetSystemManager();
    // A double repeat between measures 4 and 5, endings 1 and 2 from measure 5 to 5, a D.S. al Coda with a
    // coda sign after measure 6.
    CBarlineChunk* repeat = m->GetSystem(3)->GetEndBarline();
    repeat->SetParam(CBarlineChunk::kParamType, CBarlineChunk::kDoubleRepeat);
    // A bit mask of the endings: bit 0 is ending 1 and bit 1 is ending 2, so 0b011 is written as
    // "1, 2". The mask sits on the barline where the bracket begins, which is the end of measure
    // 4.
    repeat->SetAltNumber(0b011);
    CBarlineChunk* closing = m->GetSystem(4)->GetEndBarline();
    // Closes the bracket at the end of measure 5; this flag is what the "stop" ending in that
    // measure's right barline comes from.
    closing->SetAltEnd(true);
    // The barline between measures 5 and 6, reached as the start of measure 6. Its two jumps part
    // ways in the file: the D.S. goes to the end of measure 5, where the player leaves, and the
    // coda sign to measure 6.
    CBarlineChunk* jumps = m->GetSystem(5)->GetStartBarline();
    jumps->AddJump(std::make_unique<CJumpChunk>(TakeNextId(s.counter), CJumpChunk::kDalSegnoAlCoda));
    jumps->AddJump(std::make_unique<CJumpChunk>(TakeNextId(s.counter), CJumpChunk::kCoda));
    m->GetSystem(5)->GetEndBarline()->SetParam(CBarlineChunk::kParamType, CBarlineChunk::kEnding);
    s.Finish();
    const std::string xml = Build(*s.score);
    // One double repeat in the score becomes two elements: the backward half closes measure 4 and
    // the forward half opens measure 5, together with the start of the ending.
    EXPECT_EQ(Squeeze(Slice(MeasureText(xml, 4), "<barline", "</barline>")),
              "<barline location=\"right\"><bar-style>light-heavy</bar-style><repeat direction=\"backward\"/>"
              "</barline>");
    EXPECT_EQ(Squeeze(Slice(MeasureText(xml, 5), "<barline", "</barline>")),
              "<barline location=\"left\"><bar-style>heavy-light</bar-style><ending number=\"1, 2\" "
              "type=\"start\"></ending><repeat direction=\"forward\"/></barline>");
    // The location is part of the search text because the first barline of measure 5 is the left
    // one.
    EXPECT_EQ(Squeeze(Slice(MeasureText(xml, 5), "<barline location=\"right\"", "</barline>")),
              "<barline location=\"right\"><ending number=\"1, 2\" type=\"stop\"></ending></barline>");
    // The words before the right barline of measure 5, the coda after the left barline of measure 6.
    const std::string m5 = Squeeze(MeasureText(xml, 5));
    // find gives npos, the largest value, for missing words, so the comparison fails in that case
    // as well. That the right barline exists has been checked just before.
    EXPECT_LT(m5.find("<words>D.S. al Coda</words>"), m5.find("<barline location=\"right\""));
    const std::string m6 = Squeeze(MeasureText(xml, 6));
    EXPECT_EQ(m6.find("<barline location=\"left\""), std::string::npos);
    EXPECT_NE(m6.find("<direction placement=\"above\"><direction-type><coda/></direction-type><sound "
                      "coda=\"coda\"/></direction>"),
              std::string::npos);
    EXPECT_NE(m6.find("<bar-style>light-heavy</bar-style>"), std::string::npos);
    // Single barlines write nothing.
    EXPECT_EQ(Count(MeasureText(xml, 1), "<barline"), 0);
    // One bit per ending, lowest first: 0b101 has bits 0 and 2 and gives 1 and 3, the top bit of
    // the 32 gives 32, and an empty mask gives an empty text.
    EXPECT_EQ(CMusicXmlExport::FormatEndingNumbers(0b101), "1, 3");
    EXPECT_EQ(CMusicXmlExport::FormatEndingNumbers(0x80000000u), "32");
    EXPECT_EQ(CMusicXmlExport::FormatEndingNumbers(0), "");

    QTemporaryDir dir;
    const std::string path = dir.filePath("bars.xml").toStdString();
    // The checks above look at pieces only; the same score is written once more as a file so that
    // the order and nesting of its elements are validated too.
    ASSERT_TRUE(ExportScoreAsMusicXml(*s.score, path, {}, nullptr));
    EXPECT_EQ(ValidationErrors(path), "");
}

TEST(MusicXmlExport, PrintFollowsTheOptions) {
    ScoreBuilder s;
    s.NewPart({1}, 1, 4, 4);
    s.Finish();
    // A line of the layout filled in by hand, so that WritePrint can be tested without depending
    // on a real layout. Lengths are score units, 54 to a tenth: 540 is a margin of 10, 1080 one of
    // 20, and the page margin of 4572 is 84.67.
    CMusicXmlExport::LineBlock block;
    block.leftMargin = 540;
    block.rightMargin = 1080;
    block.topSpacing = 1080;
    block.topMargin = 540;
    block.rowGaps = {{2286, 2286}, {2286, 1800}};
    block.pageWidth = 77724;
    block.pageHeight = 100584;
    block.pageLeft = block.pageRight = block.pageTop = block.pageBottom = 4572;
    block.reservedAbove = 5400;
    block.previousTopSpacing = 1080;
    block.previousGapBelow = 2286;
    // Writes the print element for one line. It works on a copy of the block, so the two flags of
    // one case do not reach the next, and on a new exporter with the options of the case.
    auto print = [&](const CMusicXmlOptions& options, bool firstOnPage, bool firstOfPart) {
        CMusicXmlExport exporter(*s.score, "x.xml", options);
        CXmlTextBuilder b;
        CMusicXmlExport::LineBlock B = block;
        B.firstOnPage = firstOnPage;
        B.firstOfPart = firstOfPart;
        exporter.WritePrint(b, B);
        return Squeeze(b.Text());
    };
    // The default options have just the end-of-system choice switched on, which brings the system
    // margins and "new-system".
    CMusicXmlOptions onlySystem;
    const std::string margins =
        "<system-layout><system-margins><left-margin>10</left-margin><right-margin>20</right-margin>"
        "</system-margins></system-layout>";
    EXPECT_EQ(print(onlySystem, false, false), "<print new-system=\"yes\">" + margins + "</print>");
    // Being first on a page changes nothing while the end-of-page option is off.
    EXPECT_EQ(print(onlySystem, true, false), "<print new-system=\"yes\">" + margins + "</print>");
    // The first line of the part keeps its margins but has no "new-system", as there is no earlier
    // system to break from.
    EXPECT_EQ(print(onlySystem, true, true), "<print>" + margins + "</print>");
    CMusicXmlOptions withPages = onlySystem;
    withPages.endOfPage = true;
    EXPECT_EQ(print(withPages, true, false),
              "<print new-system=\"yes\" new-page=\"yes\">" + margins + "</print>");
    // With the end-of-page option on, a line inside a page still gets no "new-page".
    EXPECT_EQ(print(withPages, false, false), "<print new-system=\"yes\">" + margins + "</print>");
    // The first value is the page layout and the second the system layout. With the four of them
    // off no print element is written at all, not even an empty one.
    CMusicXmlOptions none{false, false, false, false};
    EXPECT_EQ(print(none, true, false), "");
    CMusicXmlOptions pageLayout{true, false, false, false};
    EXPECT_EQ(
        print(pageLayout, true, true),
        "<print><page-layout><page-height>1862.67</page-height><page-width>1439.33</page-width><page-margins>"
        "<left-margin>84.67</left-margin><right-margin>84.67</right-margin><top-margin>84.67</top-margin>"
        "<bottom-margin>84.67</bottom-margin></page-margins></page-layout></print>");
    // The page layout belongs to the first line of a page; a later line has nothing to write and
    // leaves the element out.
    EXPECT_EQ(print(pageLayout, false, false), "");
    // Distances: (5400 + 540 + 540 + 2286) / 54 at the top of a page; between blocks
    // (540 + 540 + 540 + 2286 + 2286) / 54; between the rows (2286 + 2286) / 54.
    CMusicXmlOptions layout{false, true, false, false};
    // Distances are cut to whole tenths, unlike margins and page sizes with their two decimals:
    // 8766 / 54 = 162.33 gives 162, 4572 / 54 = 84.67 gives 84, and 6192 / 54 = 114.67 gives 114.
    EXPECT_EQ(print(layout, true, false),
              "<print><system-layout><top-system-distance>162</top-system-distance>"
              "</system-layout><staff-layout number=\"2\"><staff-distance>84"
              "</staff-distance></staff-layout></print>");
    // The opening bracket in the search text keeps `top-system-distance` from matching.
    EXPECT_NE(print(layout, false, false).find("<system-distance>114</system-distance>"), std::string::npos);

    // The part's first system begins its first line: its print has the line's margins and no new system.
    const std::string xml = Build(*s.score);
    EXPECT_NE(Squeeze(MeasureText(xml, 1)).find("<print><system-layout><system-margins>"), std::string::npos);
    EXPECT_EQ(MeasureText(Build(*s.score, 0, none), 1).find("<print"), std::string::npos);
}

TEST(MusicXmlExport, LinesAndPagesOfTheLayoutBecomePrintElements) {
    ScoreBuilder s;
    // Forty measures, enough to fill more than one page.
    CPart* part = s.NewPart({1}, 40, 4, 4);
    s.Finish();
    // The counts below prove something only with several pages, and with more lines than pages;
    // the two assertions make sure of that should the layout change.
    ASSERT_GT(part->GetPageCount(), 1);
    int lines = 0;
    for (int p = 0; p < part->GetPageCount(); ++p)
        lines += int(part->GetPage(p)->Blocks().size());
    ASSERT_GT(lines, part->GetPageCount());

    // Only the end-of-system option: the part's first line has its margins and no new system, every other
    // line "new-system" with its margins, every other system "new-system" "no".
    CMusicXmlOptions onlySystem;
    const std::string xml = Build(*s.score, 0, onlySystem);
    // Together the three kinds of print make one per measure. With 10 lines, for example, there
    // would be 9 "yes", 30 "no" and the bare one of the first line, 40 in all.
    EXPECT_EQ(Count(xml, "<print new-system=\"yes\">"), lines - 1);
    EXPECT_EQ(Count(xml, "<system-margins>"), lines);
    EXPECT_EQ(Count(xml, "<print new-system=\"no\"/>"), 40 - lines);
    EXPECT_EQ(Count(xml, "new-page"), 0);
    EXPECT_NE(Squeeze(MeasureText(xml, 1)).find("<print><system-layout><system-margins>"), std::string::npos);
    // With the end-of-page option the first line of every page after the first opens a page too.
    CMusicXmlOptions withPages = onlySystem;
    withPages.endOfPage = true;
    withPages.pageLayout = true;
    withPages.systemLayout = true;
    const std::string paged = Build(*s.score, 0, withPages);
    // The first page of the part does not count, as its first line has neither a new system nor a
    // new page.
    EXPECT_EQ(Count(paged, "<print new-system=\"yes\" new-page=\"yes\">"), part->GetPageCount() - 1);
    EXPECT_EQ(Count(paged, "<page-layout>"), part->GetPageCount() + 1); // the defaults' and one per page
    // A line has either a distance from the top of the page or one from the line above. The two
    // counts therefore add up to the number of lines.
    EXPECT_EQ(Count(paged, "<top-system-distance>"), part->GetPageCount());
    EXPECT_EQ(Count(paged, "<system-distance>"), lines - part->GetPageCount());

    QTemporaryDir dir;
    const std::string path = dir.filePath("pages.xml").toStdString();
    ASSERT_TRUE(ExportScoreAsMusicXml(*s.score, path, withPages, nullptr));
    EXPECT_EQ(ValidationErrors(path), "");
}

TEST(MusicXmlExport, TheScoresMeasureSymbolsBecomeDirections) {
    ScoreBuilder s;
    BuildMelody(s);
    CPart* part = s.score->GetPart(0);
    CMeasure* m0 = ScoreBuilder::Measure(part, 0);
    CMeasure* m1 = ScoreBuilder::Measure(part, 1);
    CMeasure* m2 = ScoreBuilder::Measure(part, 2);
    // Position and height are set before the chunk is moved into the measure, because the pointer
    // is empty after the move.
    auto add = [&](CMeasure* m, std::unique_ptr<CSimpleMeasureChunk> chunk, int32_t position,
                   int32_t heightWord) {
        chunk->SetPosition(position);
        chunk->SetHeight(heightWord);
        m->AddChunkDirect(std::move(chunk));
    };
    // The last two arguments are position and height. The height decides the placement in the
    // file: this one comes out above the staff, that of the dynamics in the next line below it.
    add(m0, std::make_unique<CTempoSymbolChunk>(TakeNextId(s.counter), 5), 0, 0x8800C00);
    add(m0, std::make_unique<CDynaSymbolChunk>(TakeNextId(s.counter), 7), 0x0100, 0x87FFA00);
    add(m0, std::make_unique<CRehearsalChunk>(TakeNextId(s.counter), 0), 0x0200, 0x8801000);
    add(m1, std::make_unique<CPedalChunk>(TakeNextId(s.counter), CPedalChunk::kPedalDown), 0x0100, 0x87FF900);
    CTempoMarkChunk* tempo = CreateTempoMarkWithUndo(&s.direct, m0, 0x0300, TakeNextId(s.counter));
    ASSERT_NE(tempo, nullptr);
    // The second argument is the number of dots: the one given here becomes the `beat-unit-dot` of
    // the metronome.
    tempo->SetTempo(kNoteValueQuarter, 1, 72, true);
    CExpressionChunk* expression = CreateExpressionWithUndo(&s.direct, m2, 0x0100);
    ASSERT_NE(expression, nullptr);
    expression->SetUncommonName("dolce");
    // A chord symbol, Bb7 with its diagram, and a two-line free text in style 0.
    auto chord = std::make_unique<CGuitarChordChunk>(TakeNextId(s.counter));
    // Roots count from 1 for C to 7 for B, with the accidental as a flag on top. No tonality with
    // the extension "7" is read as a major seventh, which is the kind expected below.
    chord->SetChord(7 | CGuitarChordData::kFlat, 0, "", "7", nullptr);
    chord->SetPosition(0x0200);
    m2->AddChunkDirect(std::move(chord));
    auto text = std::make_unique<CTextChunk>(TakeNextId(s.counter));
    text->SetText(CStyledText(std::vector<std::string>{"poco", "a poco"}, 0));
    text->SetPosition(0x0300);
    text->SetHeight(0x8801000);
    m1->AddChunkDirect(std::move(text));
    // Starts in the first measure and ends in the second, so its "start" and "stop" must be found
    // in different measures, under the same number.
    ASSERT_NE(CreateHairpinWithUndo(&s.direct, 1, m0, 0x1800, m1, 0x2000), nullptr);
    CAll8ChunkData* ottava = CreateOttavaWithUndo(&s.direct, CAll8ChunkData::kAlta, m1, 0x0200, m1, 0x3800);
    ASSERT_NE(ottava, nullptr);
    ottava->CollectMembers();
    CTrillChunkData* trill = CreateTrillWithUndo(&s.direct, m2, 0x0400, m2, 0x4800);
    ASSERT_NE(trill, nullptr);
    trill->CollectMembers();
    // A glissando from the first note to the second.
    CStaff* staff = part->GetSystemManager()->GetStaff(0);
    // The id is taken first because the operation hands back no object: the glissando made by it
    // is then looked up on the staff by this id.
    const int32_t glissandoId = s.direct.NextObjectId();
    ASSERT_TRUE(
        s.direct.Execute(std::make_unique<COpLongChunkCreate>(staff, kTagGlissandoData, glissandoId, 0)));
    CLongChunkData* glissando = staff->FindAttachedObject(glissandoId);
    ASSERT_NE(glissando, nullptr);
    // Takes the first note head of voice 0 from each of the first two events of the measure. The
    // casts rely on these events holding chords, as they do in the melody score.
    std::vector<CNoteChunk*> heads;
    for (const auto& c : m0->Chunks())
        if (c->GetTag() == kTagVerticalEvent && heads.size() < 2)
            heads.push_back(static_cast<CStemChunk*>(static_cast<CVerticalEventChunk&>(*c).GetVoiceChunk(0))
                                ->GetNoteHeadAt(0));
    ASSERT_EQ(heads.size(), 2u);
    for (CNoteChunk* head : heads)
        ASSERT_TRUE(s.direct.Execute(std::make_unique<COpLongChunkAssociate>(glissando, head)));
    s.Finish();
    const std::string xml = Build(*s.score);
    const std::string first = Squeeze(MeasureText(xml, 1));
    EXPECT_NE(first.find("<glissando type=\"start\" number=\"1\"/>"), std::string::npos);
    // Should the "start" be missing, find would give npos and the comparison would fail; the line
    // before has checked it with its number.
    EXPECT_LT(first.find("<glissando type=\"start\""), first.find("<glissando type=\"stop\" number=\"1\"/>"));
    EXPECT_NE(first.find(
                  "<direction placement=\"above\"><direction-type><words font-weight=\"bold\">Allegro</words>"
                  "</direction-type><staff>1</staff></direction>"),
              std::string::npos);
    EXPECT_NE(first.find("<direction placement=\"below\"><direction-type><dynamics><mf/></dynamics>"),
              std::string::npos);
    EXPECT_NE(first.find("<rehearsal enclosure=\"circle\">1</rehearsal>"), std::string::npos);
    EXPECT_NE(
        first.find("<metronome><beat-unit>quarter</beat-unit><beat-unit-dot/><per-minute>72</per-minute>"),
        std::string::npos);
    EXPECT_NE(first.find("<wedge type=\"crescendo\" number=\"1\"/>"), std::string::npos);
    const std::string second = Squeeze(MeasureText(xml, 2));
    EXPECT_NE(second.find("<wedge type=\"stop\" number=\"1\"/>"), std::string::npos);
    EXPECT_NE(second.find("<pedal type=\"start\"/>"), std::string::npos);
    // The notes under the 8va line are written as they sound.
    EXPECT_NE(second.find("<octave-shift type=\"down\" number=\"1\"/>"), std::string::npos);
    // In MusicXML the type "down" stands for an 8va line, since the notes are printed an octave
    // lower than they sound. The pitch element keeps the sounding octave, hence the F sharp in
    // octave 6.
    EXPECT_NE(second.find("<octave-shift type=\"stop\" number=\"1\"/>"), std::string::npos);
    EXPECT_NE(second.find("<step>F</step><alter>1</alter><octave>6</octave>"), std::string::npos);
    EXPECT_NE(second.find(">poco"), std::string::npos);
    EXPECT_NE(second.find("a poco</words>"), std::string::npos);
    const std::string third = Squeeze(MeasureText(xml, 3));
    EXPECT_NE(third.find("<words font-weight=\"bold\">dolce</words>"), std::string::npos);
    EXPECT_NE(third.find("<harmony><root><root-step>B</root-step><root-alter>-1</root-alter></root>"
                         "<kind>major-seventh</kind><frame><frame-strings>6</frame-strings>"),
              std::string::npos);
    EXPECT_NE(third.find("<ornaments><trill-mark/><wavy-line type=\"start\" number=\"1\"/></ornaments>"),
              std::string::npos);
    // The trill sign stands at the start only; the end of the line has just the closing wavy line.
    EXPECT_NE(third.find("<ornaments><wavy-line type=\"stop\" number=\"1\"/></ornaments>"),
              std::string::npos);

    QTemporaryDir dir;
    const std::string path = dir.filePath("directions.xml").toStdString();
    ASSERT_TRUE(ExportScoreAsMusicXml(*s.score, path, {}, nullptr));
    EXPECT_EQ(ValidationErrors(path), "");
    // None of the added symbols may disturb the notes: what is read from the file still equals the
    // score, including the notes under the octave line.
    EXPECT_EQ(ReaderNotes(path), ScoreNotes(*s.score, 0));
}

TEST(MusicXmlExport, DirectionsAndHarmonyContent) {
    ScoreBuilder s;
    s.NewPart({1}, 1, 4, 4);
    // One exporter serves the whole test, so the numbers taken by open wedges last from one call
    // to the next.
    CMusicXmlExport exporter(*s.score, "x.xml");
    // Runs one writer on a new text builder and returns what it wrote. The text starts empty each
    // time, but the exporter keeps its state.
    auto text = [](const std::function<void(CXmlTextBuilder&)>& write) {
        CXmlTextBuilder b;
        write(b);
        return Squeeze(b.Text());
    };
    EXPECT_EQ(
        text([&](CXmlTextBuilder& b) { exporter.WriteDynamics(b, 0x8800600 - 0x100, 7, 0); }),
        "<direction placement=\"below\"><direction-type><dynamics><mf/></dynamics></direction-type><staff>1"
        "</staff></direction>");
    // One step higher than 0x8800600 turns the placement to "above"; 0x8800500 in the check before
    // gives "below", as 0x8800600 itself does for the words that follow. The 29 characters are the
    // length of the opening tag.
    EXPECT_EQ(text([&](CXmlTextBuilder& b) { exporter.WriteDynamics(b, 0x8800601, 7, 1); }).substr(0, 29),
              "<direction placement=\"above\">");
    EXPECT_EQ(text([&](CXmlTextBuilder& b) {
                  exporter.WriteBoldWords(b, 0x8800600, CMusicXmlExport::TempoWordOfKind(5), 0);
              }),
              "<direction placement=\"below\"><direction-type><words font-weight=\"bold\">Allegro</words>"
              "</direction-type><staff>1</staff></direction>");
    EXPECT_EQ(text([&](CXmlTextBuilder& b) { exporter.WriteRehearsal(b, 0x8801000, 0, 0); }),
              "<direction placement=\"above\"><direction-type><rehearsal enclosure=\"circle\">1</rehearsal>"
              "</direction-type><staff>1</staff></direction>");
    EXPECT_NE(text([&](CXmlTextBuilder& b) {
                  exporter.WriteOctaveShift(b, 0x8801000, 77, true, 5, 0);
              }).find("<octave-shift type=\"down\" number=\"1\"/>"),
              std::string::npos);
    // Six hairpins open at once take the six numbers; the seventh and its end write nothing.
    for (int id = 1; id <= 6; ++id)
        EXPECT_NE(text([&](CXmlTextBuilder& b) {
                      exporter.WriteWedge(b, 0, id, true, 1, 0);
                  }).find("<wedge type=\"crescendo\" number=\"" + std::to_string(id) + "\"/>"),
                  std::string::npos);
    // Id 7 finds no free number, so its start is dropped. Its end must be dropped too, or the file
    // would close a wedge that was never opened.
    EXPECT_EQ(text([&](CXmlTextBuilder& b) { exporter.WriteWedge(b, 0, 7, true, 1, 0); }), "");
    EXPECT_EQ(text([&](CXmlTextBuilder& b) { exporter.WriteWedge(b, 0, 7, false, 1, 0); }), "");
    // The end looks its number up by the id, so hairpin 3 closes as number 3 though others were
    // opened after it.
    EXPECT_NE(text([&](CXmlTextBuilder& b) {
                  exporter.WriteWedge(b, 0, 3, false, 1, 0);
              }).find("<wedge type=\"stop\" number=\"3\"/>"),
              std::string::npos);

    // C sharp minor seventh over E; a six-string diagram at position 3 with the low string in row 1 and the
    // next string muted (no frame note: fret 0 would sound it open).
    CMusicXmlExport::ChordSymbol chord;
    chord.root = 1 | CMusicXmlExport::ChordSymbol::kSharp;
    chord.bass = 3;
    chord.tonality = "m";
    chord.extension = "7";
    chord.position = 3;
    // Index 0 is the low string, which MusicXML numbers 6, so index i is string 6 - i. Row 1 of a
    // diagram that begins at fret 3 is fret 3. The muted index 1 leaves out string 5, and the
    // untouched strings 4 to 1 are open with fret 0.
    chord.strings[0] = 0x11;
    chord.strings[1] = CMusicXmlExport::ChordSymbol::kMuted;
    EXPECT_EQ(
        text([&](CXmlTextBuilder& b) { exporter.WriteHarmony(b, chord); }),
        "<harmony><root><root-step>C</root-step><root-alter>1</root-alter></root><kind>minor-seventh</kind>"
        "<bass><bass-step>E</bass-step></bass><frame><frame-strings>6</frame-strings><frame-frets>5"
        "</frame-frets><first-fret>3</first-fret><frame-note><string>6</string><fret>3</fret></frame-note>"
        "<frame-note><string>4</string><fret>0"
        "</fret></frame-note><frame-note><string>3</string><fret>0</fret></frame-note><frame-note><string>2"
        "</string><fret>0</fret></frame-note><frame-note><string>1</string><fret>0</fret></frame-note>"
        "</frame></harmony>");
    EXPECT_STREQ(CMusicXmlExport::HarmonyKind("", "7"), "major-seventh");
    EXPECT_STREQ(CMusicXmlExport::HarmonyKind("dim", "7"), "diminished-seventh");
    // An extension without a kind of its own falls back: "aug" with "9" to plain major, "min" with
    // "sus" to plain minor.
    EXPECT_STREQ(CMusicXmlExport::HarmonyKind("aug", "9"), "major");
    EXPECT_STREQ(CMusicXmlExport::HarmonyKind("min", "sus"), "minor");
    // Root 0 means no chord: even with bass, extension and diagram still set, nothing is written.
    chord.root = 0;
    EXPECT_EQ(text([&](CXmlTextBuilder& b) { exporter.WriteHarmony(b, chord); }), "");
}

TEST(MusicXmlExport, TheExportToolWritesTheScoreOrFails) {
    ScoreBuilder s;
    BuildMelody(s);
    QTemporaryDir dir;
    const std::string path = dir.filePath("melody.xml").toStdString();
    // The tool answers with an exit code, 0 for success and 1 for failure, not with a bool.
    EXPECT_EQ(ExportMusicXml(*s.score, path), 0);
    EXPECT_EQ(ReaderNotes(path), ScoreNotes(*s.score, 0));
    // The folder "none" does not exist and the tool does not create it, so the write fails.
    EXPECT_EQ(ExportMusicXml(*s.score, dir.filePath("none/melody.xml").toStdString()), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none/melody.xml")));
}

TEST(MusicXmlExport, SpannerNumbersAndFileNames) {
    ScoreBuilder s;
    s.NewPart({1}, 1, 4, 4);
    CMusicXmlExport exporter(*s.score, "x.xml");
    // One id may hold several numbers (the heads of a chord under one slur).
    EXPECT_EQ(exporter.AllocSpannerNumber(CMusicXmlExport::kSlurs, 9), 1);
    EXPECT_EQ(exporter.AllocSpannerNumber(CMusicXmlExport::kSlurs, 9), 2);
    EXPECT_EQ(exporter.AllocSpannerNumber(CMusicXmlExport::kTies, 9), 1);
    EXPECT_EQ(exporter.FindSpannerNumber(CMusicXmlExport::kSlurs, 9), 1);
    // Frees the lowest number held by the id and returns it. Id 9 still holds 2, and the freed 1
    // goes to id 4 next.
    EXPECT_EQ(exporter.FreeSpannerNumber(CMusicXmlExport::kSlurs, 9), 1);
    EXPECT_EQ(exporter.FindSpannerNumber(CMusicXmlExport::kSlurs, 9), 2);
    EXPECT_EQ(exporter.AllocSpannerNumber(CMusicXmlExport::kSlurs, 4), 1);
    // An id that holds no number gives 0 and changes nothing.
    EXPECT_EQ(exporter.FreeSpannerNumber(CMusicXmlExport::kSlurs, 5), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(exporter.AllocSpannerNumber(CMusicXmlExport::kSlurs, 20 + i), 3 + i);
    // Numbers 1 and 2 are held by ids 4 and 9, and 3 to 6 by the loop, so none is left and the
    // answer is 0.
    EXPECT_EQ(exporter.AllocSpannerNumber(CMusicXmlExport::kSlurs, 30), 0);

    // The part index counts from 0 and the number in the name from 1. The suffix goes in front of
    // the extension; the bare name "s" gets it at the very front.
    EXPECT_EQ(CMusicXmlExport::MakePartFileName("/a/song.xml", 0), "/a/song_part1.xml");
    EXPECT_EQ(CMusicXmlExport::MakePartFileName("/a/song.xml", 2), "/a/song_part3.xml");
    EXPECT_EQ(CMusicXmlExport::MakePartFileName("/a/song.xml", 9), "/a/song_part10.xml");
    EXPECT_EQ(CMusicXmlExport::MakePartFileName("s", 0), "_part1s");
}

TEST(MusicXmlExport, EveryPartToItsFileAndAFailedWriteLeavesNoFile) {
    ScoreBuilder s;
    for (int i = 0; i < 3; ++i)
        s.NewPart({1}, 1, 4, 4);
    s.Finish();
    QTemporaryDir dir;
    const std::string path = dir.filePath("song.xml").toStdString();
    ASSERT_TRUE(ExportScoreAsMusicXml(*s.score, path, {}, nullptr));
    for (const char* name : {"song_part1.xml", "song_part2.xml", "song_part3.xml"})
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name;
    // With several parts the path itself is only the pattern for the names, and no file may appear
    // under it.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("song.xml")));

    const std::string missing = dir.filePath("no/such/folder/song.xml").toStdString();
    std::string failed;
    EXPECT_FALSE(ExportScoreAsMusicXml(*s.score, missing, {}, nullptr, &failed));
    // The failure is reported with the name of the part file that could not be written, here the
    // first one, and not with the path passed in.
    EXPECT_EQ(failed, dir.filePath("no/such/folder/song_part1.xml").toStdString());
    // A failed export must not leave part of the missing folder path behind.
    EXPECT_FALSE(QDir(dir.filePath("no")).exists());
}

// Marks, spanners, divisions, jumps and failures of the MusicXML export, each against the 1.1 document type
// where the file is written.
#include "tests/interchange/MusicXmlFixtures.h"

#include "notation/ArpeggioChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/JumpChunk.h"
#include "notation/SlurChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TrillChunk.h"
#include "score/Measure.h"
#include "services/ZazStream.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <system_error>

using namespace mxfix;

namespace {

// Builds one part straight into memory, with no file written. The fixed encoding date keeps the
// text the same from one day to the next, so the tests can compare fragments of it literally.
std::string Build(CScore& score, int part = 0) {
    CMusicXmlExport exporter(score, "out.xml");
    exporter.SetEncodingDate(2026, 12, 15);
    CXmlTextBuilder b;
    exporter.BuildPart(b, part);
    return b.Text();
}

// Strips line breaks and tabs but leaves spaces, since these separate attributes and belong to
// words such as "D.C. al Coda". Expected strings can then run from one element straight into the
// next.
std::string Squeeze(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }),
            s.end());
    return s;
}

// Counts matches by text, not by element, and resumes one character after each hit. The search
// text therefore decides what is counted: "<slur " with its trailing space matches starts and
// stops alike, while a closed tag with its attributes matches only that exact form.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The written file's verdict, the score exported through the Save As job.
std::string ExportedValidation(CScore& score, const std::string& name) {
    // The folder and the file in it last until this function returns, so the validation in the
    // return statement still finds the file.
    QTemporaryDir dir;
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    std::string failed;
    // A failed export comes back as a non-empty text, so a caller comparing the result with ""
    // fails and shows the path instead of passing silently.
    if (!ExportScoreAsMusicXml(score, path, {}, nullptr, &failed))
        return "not written: " + failed;
    return ValidationErrors(path);
}

// Works on a copy of the stem's record and stores it back whole, so entries not listed in marks
// keep what they held before.
void Mark(CStemChunk* stem, std::initializer_list<std::pair<int, uint8_t>> marks) {
    CArticulationRecord record = stem->GetArticulations();
    for (const auto& [index, value] : marks)
        record.Set(index, value);
    stem->SetArticulations(record);
}

// Loads a fixture score file as the program does.
void LoadFixture(ScoreBuilder& s, const std::string& name) {
    // The ASSERT macros need a function returning void and leave only this helper when they fail;
    // the calling test goes on after the call.
    CZazReader reader(bvtest::FixturePath("scores/" + name));
    ASSERT_TRUE(reader.LoadFile()) << name;
    ASSERT_TRUE(s.score->LoadZAZ(&s, reader, false)) << name;
}

} // namespace

// Every articulation, technical mark, fermata, ornament, arpeggio, grace note, accidental and syllabic
// value the export writes, in one score that must satisfy the document type.
TEST(MusicXmlMarks, EveryMarkIsWrittenWhereTheDocumentTypeWantsIt) {
    using R = CArticulationRecord;
    ScoreBuilder s;
    CPart* part = s.NewPart({1}, 3, 4, 4);
    CMeasure* m0 = ScoreBuilder::Measure(part, 0);
    CVerticalEventChunk* e = s.Event(m0, 0x0800);
    CStemChunk* up = s.Chord(e, 0, kNoteValueQuarter, 0, {kG4});
    // The values choose the side of the note: the expected text below has 1 as placement below,
    // and 0x80 and 0xFF as above. This chord and the next use opposite sides for each of the four
    // articulations, so both placements of each are covered. The bowing marks are expected above
    // in both cases.
    Mark(up, {{R::kAccent, 0x80},
              {R::kSoftAccent, 1},
              {R::kStaccato, 0xFF},
              {R::kTenuto, 1},
              {R::kBowing, R::kUpBow}});
    // A negative fermata is expected as "upright" and a positive one, on the next chord, as
    // "inverted".
    up->SetFermata(-1);
    // The syllabic value depends on the hyphen of this syllable and of the one before. "Hap-"
    // opens a word (begin), "pi-" follows a hyphen and carries one (middle), "ness" follows one
    // without carrying its own (end), and "joy" has neither (single).
    e->SetSyllable(CLyricSyllable("Hap", '-', 0), 0);
    e = s.Event(m0, 0x2000);
    CStemChunk* down = s.Chord(e, 0, kNoteValueQuarter, 0, {kA4});
    Mark(down, {{R::kAccent, 1},
                {R::kSoftAccent, 0x80},
                {R::kStaccato, 1},
                {R::kTenuto, 0xFF},
                {R::kBowing, R::kDownBow}});
    down->SetFermata(1);
    e->SetSyllable(CLyricSyllable("pi", '-', 0), 0);
    e = s.Event(m0, 0x4000);
    CStemChunk* turn = s.Chord(e, 0, kNoteValueQuarter, 0, {kB4, kD5, kF5});
    // With a turn, the first ornament accidental is expected above and the second below. The
    // mordents in the next measure take one accidental each, and theirs is expected without a
    // placement.
    Mark(turn, {{R::kTurn, 0xFF},
                {R::kOrnamentAccidental1, accidental::kSharp},
                {R::kOrnamentAccidental2, accidental::kFlat}});
    // The event takes over the arpeggio through the unique_ptr; a null result would mean that it
    // was not attached, and the later counts would be pointless.
    ASSERT_NE(CArpeggioChunk::SetVerticalEvent(std::make_unique<CArpeggioChunk>(TakeNextId(s.counter)), e),
              nullptr);
    e->SetSyllable(CLyricSyllable("ness", ' ', 0), 0);
    e = s.Event(m0, 0x6000);
    // The fermata and the syllable sit on a rest here, to show that neither depends on a notehead.
    s.Rest(e, 0, kNoteValueQuarter)->SetFermata(-1);
    e->SetSyllable(CLyricSyllable("joy", ' ', 0), 0);

    CMeasure* m1 = ScoreBuilder::Measure(part, 1);
    // A lone grace note, without a beam, is expected with slash="yes"; the beamed pair in the
    // third measure is expected with slash="no".
    CVerticalEventChunk* grace = s.Event(m1, 0x0400);
    grace->SetGrace(true);
    s.Chord(grace, 0, kNoteValueEighth, 0, {kC5});
    CStemChunk* mordent = s.Chord(s.Event(m1, 0x0800), 0, kNoteValueQuarter, 0, {kB4});
    Mark(mordent, {{R::kInvertedMordent, 1}, {R::kOrnamentAccidental1, accidental::kNatural}});
    CStemChunk* lower = s.Chord(s.Event(m1, 0x2000), 0, kNoteValueQuarter, 0, {kA4});
    // The tremolo shares one ornaments element with the mordent and its accidental, and the
    // expected text fixes their order: mordent, accidental mark, tremolo.
    Mark(lower,
         {{R::kMordent, 0xFF}, {R::kOrnamentAccidental2, accidental::kDoubleFlat}, {R::kTremoloStrokes, 3}});
    e = s.Event(m1, 0x4000);
    s.Chord(e, 0, kNoteValueHalf, 0, {kC5, kE5});
    ASSERT_NE(CArpeggioChunk::SetVerticalEvent(
                  std::make_unique<CArpeggioChunk>(TakeNextId(s.counter), CArpeggioChunk::kRolledDown), e),
              nullptr);

    CMeasure* m2 = ScoreBuilder::Measure(part, 2);
    CVerticalEventChunk* g1 = s.Event(m2, 0x0300);
    CVerticalEventChunk* g2 = s.Event(m2, 0x0500);
    g1->SetGrace(true);
    g2->SetGrace(true);
    // A braced list is evaluated from left to right, so the D is created and put into the beam
    // before the C.
    s.Beam({s.Chord(g1, 0, kNoteValueEighth, 0, {kD5}), s.Chord(g2, 0, kNoteValueEighth, 0, {kC5})});
    CStemChunk* accidentals = s.Chord(s.Event(m2, 0x0800), 0, kNoteValueQuarter, 0, {kC5, kD5, kE5, kF5});
    const uint8_t codes[] = {accidental::kNatural, accidental::kFlat, accidental::kDoubleFlat,
                             accidental::kDoubleSharp};
    // One chord carries four of the accidentals, a different one on each head. The sharp is left
    // to the next note, where it is combined with the parentheses flag.
    for (int i = 0; i < 4; ++i)
        accidentals->GetNoteHeadAt(i)->SetAccidental(codes[i]);
    s.Chord(s.Event(m2, 0x2000), 0, kNoteValueQuarter, 0, {kG4})
        ->GetNoteHeadAt(0)
        ->SetAccidental(accidental::kSharp | accidental::kParentheses);
    s.Chord(s.Event(m2, 0x4000), 0, kNoteValueQuarter, 0, {kA4});
    s.Chord(s.Event(m2, 0x6000), 0, kNoteValueQuarter, 0, {kB4});
    // The span starts a little before the event at 0x4000 and ends a little after the one at
    // 0x6000, so CollectMembers, which has to follow the creation, finds both notes inside it.
    CTrillChunkData* trill = CreateTrillWithUndo(&s.direct, m2, 0x3800, m2, 0x6800);
    ASSERT_NE(trill, nullptr);
    trill->SetAccidental(accidental::kSharp);
    trill->CollectMembers();
    s.Finish();

    const std::string xml = Squeeze(Build(*s.score));
    // Whole runs of elements are compared, not single tags, because the document type fixes the
    // order of siblings: technical marks, then articulations, then the fermata. The rest's
    // duration of 2 for a quarter shows that this score is written with two divisions to the
    // quarter.
    const std::string expected[] = {
        "<notations><technical><up-bow placement=\"above\"/></technical><articulations><accent "
        "placement=\"above\"/><strong-accent placement=\"below\"/><staccato placement=\"above\"/><tenuto "
        "placement=\"below\"/></articulations><fermata type=\"upright\"/></notations>",
        "<notations><technical><down-bow placement=\"above\"/></technical><articulations><accent "
        "placement=\"below\"/><strong-accent placement=\"above\"/><staccato placement=\"below\"/><tenuto "
        "placement=\"above\"/></articulations><fermata type=\"inverted\"/></notations>",
        "<ornaments><turn placement=\"above\"/><accidental-mark placement=\"above\">sharp</accidental-mark>"
        "<accidental-mark placement=\"below\">flat</accidental-mark></ornaments><arpeggiate/>",
        "<rest></rest><duration>2</duration><voice>1</voice><type>quarter</type><notations><fermata "
        "type=\"upright\"/></notations>",
        "<ornaments><inverted-mordent placement=\"below\"/><accidental-mark>natural</accidental-mark>",
        "<ornaments><mordent placement=\"above\"/><accidental-mark>flat-flat</accidental-mark><tremolo>3"
        "</tremolo></ornaments>",
        "<arpeggiate direction=\"down\"/>",
        "<note><grace slash=\"yes\"/><pitch><step>C</step>",
        "<note><grace slash=\"no\"/><pitch><step>D</step>",
        "<accidental parentheses=\"no\">natural</accidental>",
        "<accidental parentheses=\"no\">flat</accidental>",
        "<accidental parentheses=\"no\">flat-flat</accidental>",
        "<accidental parentheses=\"no\">double-sharp</accidental>",
        "<accidental parentheses=\"yes\">sharp</accidental>",
        "<ornaments><trill-mark/><accidental-mark placement=\"above\">sharp</accidental-mark><wavy-line "
        "type=\"start\" number=\"1\"/></ornaments>",
        "<lyric number=\"1\"><syllabic>begin</syllabic><text>Hap</text></lyric>",
        "<lyric number=\"1\"><syllabic>middle</syllabic><text>pi</text></lyric>",
        "<lyric number=\"1\"><syllabic>end</syllabic><text>ness</text></lyric>",
        "<lyric number=\"1\"><syllabic>single</syllabic><text>joy</text></lyric>",
    };
    // Each fragment only has to occur somewhere in the part; the message names the one that is
    // absent.
    for (const std::string& text : expected)
        EXPECT_NE(xml.find(text), std::string::npos) << text;
    // The arpeggio covers each head of its chord; the chord's turn is marked on each head.
    EXPECT_EQ(Count(xml, "<arpeggiate/>"), 3);
    // The fragments above came from the text in memory. This goes through the real file export, so
    // the written document is held against the document type as well.
    EXPECT_EQ(ExportedValidation(*s.score, "marks.xml"), "");
}

// Slurs, tuplets and trill lines belong to a stem: a chord marks them once, so that its numbers are freed
// at the stop and never run out.
TEST(MusicXmlMarks, ChordsTakeOneSpannerNumberPerSlurTupletAndTrill) {
    ScoreBuilder s;
    CPart* part = s.NewPart({1}, 4, 4, 4);
    for (int i = 0; i < 4; ++i) {
        CMeasure* m = ScoreBuilder::Measure(part, i);
        // Two slurs per measure, each from a three-note chord to a single note.
        for (int32_t at : {0x0800, 0x4000}) {
            s.Chord(s.Event(m, at), 0, kNoteValueQuarter, 0, {kC5, kE5, kG4});
            s.Chord(s.Event(m, at + 0x1800), 0, kNoteValueQuarter, 0, {kD5});
            // The slur reaches 0x100 beyond its two events on either side. For the chord at 0x0800
            // the note stands at 0x2000 and the span runs from 0x0700 to 0x2100, clear of the next
            // pair at 0x4000.
            CSlurChunkData* slur = CreateSlurWithUndo(&s.direct, m, at - 0x100, m, at + 0x1900);
            ASSERT_NE(slur, nullptr);
            slur->SetVoice(0);
            slur->CollectMembers();
        }
    }
    // A triplet opened by a chord, and a trill over a chord and a note.
    CPart* second = s.NewPart({1}, 1, 4, 4);
    // The second part belongs to the same score but is built separately below as part 1, so its
    // tuplet and trill do not mix with the slur counts of part 0.
    CMeasure* t = ScoreBuilder::Measure(second, 0);
    s.Chord(s.Event(t, 0x0400), 0, kNoteValueEighth, 0, {kC5, kE5, kG4});
    s.Chord(s.Event(t, 0x1000), 0, kNoteValueEighth, 0, {kD5});
    s.Chord(s.Event(t, 0x1C00), 0, kNoteValueEighth, 0, {kE5});
    // The bounds enclose the three eighths at 0x0400, 0x1000 and 0x1C00 and stop short of the
    // quarter at 0x2800.
    s.Tuplet(t, 0x0300, 0x1D00);
    s.Chord(s.Event(t, 0x2800), 0, kNoteValueQuarter, 0, {kC5, kE5, kG4});
    s.Chord(s.Event(t, 0x4800), 0, kNoteValueHalf, 0, {kD5});
    CTrillChunkData* trill = CreateTrillWithUndo(&s.direct, t, 0x2700, t, 0x4900);
    ASSERT_NE(trill, nullptr);
    trill->CollectMembers();
    s.Finish();

    const std::string slurs = Build(*s.score, 0);
    // Four measures with two slurs each make 8 starts. All of them carry number 1, which works
    // only if each stop frees the number for the next slur. Marking each head of the three-note
    // chords would give 24 starts instead.
    EXPECT_EQ(Count(slurs, "<slur type=\"start\" number=\"1\"/>"), 8);
    EXPECT_EQ(Count(slurs, "<slur type=\"stop\" number=\"1\"/>"), 8);
    // The total of 16 rules out slurs under any other number, which the two exact counts above
    // would not notice.
    EXPECT_EQ(Count(slurs, "<slur "), 16);
    const std::string spans = Build(*s.score, 1);
    EXPECT_EQ(Count(spans, "<tuplet type=\"start\" number=\"1\"/>"), 1);
    // One start and two elements in all leave exactly one for the stop; the wavy line below is
    // checked the same way.
    EXPECT_EQ(Count(spans, "<tuplet "), 2);
    EXPECT_EQ(Count(spans, "<wavy-line type=\"start\" number=\"1\"/>"), 1);
    EXPECT_EQ(Count(spans, "<wavy-line "), 2);
    EXPECT_EQ(Count(spans, "<trill-mark/>"), 1);
}

// The partial beam of a beam's last stem points back and that of its first stem forward, as the score
// draws them, whatever the hook side; a middle stem follows its hook side.
TEST(MusicXmlMarks, BeamHooksPointWhereTheScoreDrawsThem) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> stems; // note value, dots
        int hookSide;                           // of every stem
        int stem;                               // the one looked at
        const char* beams;
    };
    // The first two cases set the hook side against the expected direction (1 on a last stem, 0 on
    // a first), so they pass only if the stem's place in the beam wins. The last two differ in
    // nothing but the hook side, which decides for a middle stem.
    const Case cases[] = {
        {"dotted eighth, sixteenth",
         {{5, 1}, {6, 0}},
         1,
         1,
         "<beam number=\"1\">end</beam><beam number=\"2\">backward hook</beam>"},
        {"sixteenth, dotted eighth",
         {{6, 0}, {5, 1}},
         0,
         0,
         "<beam number=\"1\">begin</beam><beam number=\"2\">forward hook</beam>"},
        {"middle, hook forward",
         {{5, 0}, {6, 0}, {5, 0}},
         1,
         1,
         "<beam number=\"1\">continue</beam><beam number=\"2\">forward hook</beam>"},
        {"middle, hook back",
         {{5, 0}, {6, 0}, {5, 0}},
         0,
         1,
         "<beam number=\"1\">continue</beam><beam number=\"2\">backward hook</beam>"},
    };
    for (const Case& c : cases) {
        ScoreBuilder s;
        CPart* part = s.NewPart({1}, 1, 4, 4);
        CMeasure* m = ScoreBuilder::Measure(part, 0);
        std::vector<CStemChunk*> stems;
        int32_t at = 0x0800;
        for (const auto& [value, dots] : c.stems) {
            // The step rises with the number of stems so far, giving C5, D5, E5, so that each stem
            // has a pitch of its own.
            stems.push_back(s.Chord(s.Event(m, at), 0, value, dots, {kC5 + int32_t(stems.size())}));
            stems.back()->SetHookSide(c.hookSide);
            at += 0x1000;
        }
        // The fixture's Beam helper takes an initializer list; these stems are in a vector, so the
        // same steps are done here by hand.
        CBeamChunkData* beam = CBeamChunkData::CreateBeamDataWithUndo(&s.direct, m->GetStaff());
        for (CStemChunk* stem : stems)
            beam->AssociateWithUndo(&s.direct, stem);
        s.Finish();
        const std::string xml = Squeeze(Build(*s.score));
        // The stems' notes in order: the looked-at stem's beams follow its own "<stem>".
        size_t note = 0;
        // Steps from note to note until the wanted one: for stem 1 the loop runs twice and stops
        // at the second note. This works because each stem here has a single head.
        for (int i = 0; i <= c.stem; ++i)
            note = xml.find("<note>", note + 1);
        ASSERT_NE(note, std::string::npos) << c.name;
        const size_t from = xml.find("<beam ", note);
        const size_t to = xml.find("</note>", note);
        // A note without beams would make the search run on into a later note or find nothing;
        // either way the position is not below the end of this note.
        ASSERT_LT(from, to) << c.name;
        // Cuts from the first beam to the end of the last one inside this note; 7 is the length of
        // "</beam>".
        const std::string beams = xml.substr(from, xml.rfind("</beam>", to) + 7 - from);
        EXPECT_EQ(beams, c.beams) << c.name;
    }
}

// Divisions make every measure length whole: a part of whole-measure rests in 3/8 counts eighths.
TEST(MusicXmlMarks, DivisionsFollowTheTimeSignaturesDenominator) {
    struct Case {
        int32_t numerator, denominator;
        int32_t divisions, length;
    };
    // The length is the measure in quarters times the divisions, and the divisions are the
    // smallest number that makes it whole. 3/8 is 1.5 quarters, so 2 divisions give 3; 5/16 is
    // 1.25 quarters, so 4 give 5; 6/8 is already 3 quarters and needs only 1. A denominator of 0
    // is expected to give four quarters, as 2/2 would.
    const Case cases[] = {{3, 8, 2, 3}, {6, 8, 1, 3}, {5, 16, 4, 5}, {7, 32, 8, 7},
                          {3, 4, 1, 3}, {2, 0, 1, 4}, {3, 2, 1, 6}};
    for (const Case& c : cases) {
        ScoreBuilder s;
        CPart* part = s.NewPart({1}, 2, c.numerator, c.denominator);
        // A whole rest stands for the full measure whatever the time signature: in 3/8 it must
        // come out as 3 divisions of an eighth, not as four quarters.
        for (int i = 0; i < 2; ++i)
            s.Rest(s.Event(ScoreBuilder::Measure(part, i), 0x0800), 0, kNoteValueWhole);
        s.Finish();
        const std::string where = std::to_string(c.numerator) + "/" + std::to_string(c.denominator);
        EXPECT_EQ(CMusicXmlExport::ComputeDivisions(*s.score, 0), c.divisions) << where;
        const std::string xml = Squeeze(Build(*s.score));
        // Two measures, each skipped by one forward element of the full measure length.
        EXPECT_EQ(Count(xml, "<forward><duration>" + std::to_string(c.length) + "</duration></forward>"), 2)
            << where;
    }
}

// Each jump says what it does to a reader that plays the file, besides its words or sign.
TEST(MusicXmlMarks, JumpsCarryTheirSound) {
    using J = CJumpChunk;
    struct Case {
        int kind;
        bool left; // segno and coda are written on the left of the measure after their barline
        const char* content;
        const char* sound;
    };
    const Case cases[] = {
        {J::kDaCapoAlCoda, false, "<words>D.C. al Coda</words>", "<sound dacapo=\"yes\"/>"},
        {J::kDalSegnoAlCoda, false, "<words>D.S. al Coda</words>", "<sound dalsegno=\"segno\"/>"},
        {J::kDaCapoAlFine, false, "<words>D.C. al Fine</words>", "<sound dacapo=\"yes\"/>"},
        {J::kDaCapoAlSegno, false, "<words>D.C. al Segno</words>", "<sound dacapo=\"yes\"/>"},
        {J::kFine, false, "<words>Fine</words>", "<sound fine=\"yes\"/>"},
        {J::kSegno, true, "<segno/>", "<sound segno=\"segno\"/>"},
        {J::kDalSegnoAlFine, false, "<words>D.S. al Fine</words>", "<sound dalsegno=\"segno\"/>"},
        {J::kCoda, true, "<coda/>", "<sound coda=\"coda\"/>"},
        {J::kToCoda, false, "<words>To Coda</words>", "<sound tocoda=\"coda\"/>"},
        {J::kDaCapo, false, "<words>D.C.</words>", "<sound dacapo=\"yes\"/>"},
        {J::kDalSegno, false, "<words>D.S.</words>", "<sound dalsegno=\"segno\"/>"},
    };
    ScoreBuilder s;
    s.NewPart({1}, 1, 4, 4);
    for (const Case& c : cases) {
        // The barline stands alone, outside the score, and is handed directly to the writer. Each
        // case thus sees only its own jump.
        CBarlineChunk barline(TakeNextId(s.counter));
        barline.AddJump(std::make_unique<CJumpChunk>(TakeNextId(s.counter), c.kind));
        CMusicXmlExport exporter(*s.score, "x.xml");
        CXmlTextBuilder b;
        exporter.WriteBarline(b, barline, c.left);
        // The whole output is compared, so an otherwise plain barline must add nothing around the
        // direction.
        EXPECT_EQ(Squeeze(b.Text()), std::string("<direction placement=\"above\"><direction-type>") +
                                         c.content + "</direction-type>" + c.sound + "</direction>")
            << c.kind;
    }

    // The fixture with a da capo al fine: its file tells a player where to go back and where to stop.
    ScoreBuilder repeats;
    LoadFixture(repeats, "repeats.zaz");
    const std::string xml = Build(*repeats.score);
    // At least one is enough here, since the fixture's exact number of jumps is not the point.
    EXPECT_GE(Count(xml, "<sound dacapo=\"yes\"/>"), 1);
    EXPECT_GE(Count(xml, "<sound fine=\"yes\"/>"), 1);
    EXPECT_EQ(ExportedValidation(*repeats.score, "repeats.xml"), "");
}

// A metronome mark of a note value the file cannot name keeps its tempo as words.
TEST(MusicXmlMarks, AMetronomeMarkOfAnUnknownBeatUnitKeepsItsWords) {
    ScoreBuilder s;
    s.NewPart({1}, 1, 4, 4);
    CMusicXmlExport exporter(*s.score, "x.xml");
    // A zero, a large and a negative value all have to take the same way out, with the tempo of 96
    // kept as words and no metronome element.
    for (int value : {0, 10, -3}) {
        CXmlTextBuilder b;
        exporter.WriteMetronome(b, 0x8801000, value, 1, 96, 0);
        EXPECT_EQ(
            Squeeze(b.Text()),
            "<direction placement=\"above\"><direction-type><words>= 96</words></direction-type><staff>1"
            "</staff></direction>")
            << value;
    }
    CXmlTextBuilder b;
    // The counterpart: a half note has a name in the format, so it gets a real beat unit and
    // tempo.
    exporter.WriteMetronome(b, 0x8801000, kNoteValueHalf, 0, 60, 0);
    EXPECT_NE(Squeeze(b.Text()).find("<metronome><beat-unit>half</beat-unit><per-minute>60</per-minute>"),
              std::string::npos);
}

// Ties on both sides of a note (the stop before the start), flats and double flats, in the quartet
// fixture's seventeen flats and in a note of its own.
TEST(MusicXmlMarks, TiesOnBothSidesAndFlatsAreWritten) {
    ScoreBuilder s;
    CPart* part = s.NewPart({1}, 3, 4, 4, 2, CKeySignatureChunk::kFlats);
    CStemChunk* a = s.Chord(s.Event(ScoreBuilder::Measure(part, 0), 0x0800), 0, kNoteValueWhole, 0, {kB4});
    CStemChunk* b = s.Chord(s.Event(ScoreBuilder::Measure(part, 1), 0x0800), 0, kNoteValueWhole, 0, {kB4});
    CStemChunk* c = s.Chord(s.Event(ScoreBuilder::Measure(part, 2), 0x0800), 0, kNoteValueHalf, 0, {kE5});
    c->GetNoteHeadAt(0)->SetAccidental(accidental::kDoubleFlat);
    // The two ties meet at the middle note, which is the only one to have both a stop and a start.
    s.Tie(a, b);
    s.Tie(b, c);
    s.Finish();
    const std::string xml = Squeeze(Build(*s.score));
    // B flat by the key, tied on both sides in the second measure.
    EXPECT_NE(xml.find("<step>B</step><alter>-1</alter><octave>4</octave></pitch><duration>4</duration><tie "
                       "type=\"stop\"/><tie type=\"start\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("<tied type=\"stop\" number=\"1\" orientation=\"under\"/><tied type=\"start\" "
                       "number=\"1\" orientation=\"under\"/>"),
              std::string::npos);
    // The key of two flats already lowers E by one. The written double flat replaces that, so -2
    // is expected and not -3.
    EXPECT_NE(xml.find("<step>E</step><alter>-2</alter>"), std::string::npos);
    EXPECT_NE(xml.find("<key><fifths>-2</fifths></key>"), std::string::npos);

    ScoreBuilder quartet;
    LoadFixture(quartet, "quartet.zaz");
    QTemporaryDir dir;
    const std::string path = dir.filePath("quartet.xml").toStdString();
    ASSERT_TRUE(ExportScoreAsMusicXml(*quartet.score, path, {}, nullptr));
    std::string all;
    for (int i = 0; i < quartet.score->GetPartCount(); ++i) {
        // A score of several parts is exported as one file per part, named from the given path and
        // the part index; a single part keeps the path itself.
        const std::string file =
            quartet.score->GetPartCount() > 1 ? CMusicXmlExport::MakePartFileName(path, i) : path;
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
        all += f.readAll().toStdString();
        EXPECT_EQ(ValidationErrors(file), "") << file;
    }
    // Counted over the files of all parts together, so a flat may move between parts without
    // changing the sum. The zero below shows that none of them is written as a sharp.
    EXPECT_EQ(Count(all, "<alter>-1</alter>"), 17);
    EXPECT_EQ(Count(all, "<alter>1</alter>"), 0);
}

// A failed write tells why, in the system's words, besides the file it failed on.
TEST(MusicXmlMarks, AFailedWriteTellsTheReason) {
    ScoreBuilder s;
    BuildMelody(s);
    QTemporaryDir dir;
    // The folder "none" is never created, so opening the file fails with ENOENT even though its
    // parent exists.
    const std::string missing = dir.filePath("none/melody.xml").toStdString();
    std::string failed, reason;
    EXPECT_FALSE(ExportScoreAsMusicXml(*s.score, missing, {}, nullptr, &failed, &reason));
    EXPECT_EQ(failed, missing);
    // The expected words are taken from the same system table instead of a literal, since the
    // message text differs between platforms.
    EXPECT_EQ(reason, std::generic_category().message(ENOENT));
}

// Full measures are numbered from 1 (or from the score's own start above it); a pickup takes the number
// before the first full measure.
TEST(MusicXmlMarks, MeasuresAreNumberedFromOneAndAPickupFromZero) {
    struct Case {
        const char* name;
        bool pickup;
        int32_t start; // the score's number of its first measure
        const char* numbers;
    };
    // A start of 0 without a pickup is raised to 1, while a start of 10 is kept. With a pickup the
    // first measure gets 0 whether the score starts at 0 or at 1.
    const Case cases[] = {
        {"numbered from 0 by the score", false, 0, "1 2 3"},
        {"pickup", true, 0, "0 1 2"},
        {"pickup, the score numbering from 1", true, 1, "0 1 2"},
        {"from 10", false, 10, "10 11 12"},
    };
    for (const Case& c : cases) {
        ScoreBuilder s;
        CPart* part = s.NewPart({1}, 3, 4, 4);
        for (int i = 0; i < 3; ++i) {
            CMeasure* m = ScoreBuilder::Measure(part, i);
            // Nothing flags the pickup: the first measure simply holds one quarter in 4/4, and the
            // export has to tell it from the full measures by its content.
            s.Chord(s.Event(m, 0x0800), 0, i == 0 && c.pickup ? kNoteValueQuarter : kNoteValueWhole, 0,
                    {kG4});
        }
        s.Finish();
        CSystemManager* manager = part->GetSystemManager();
        // Finish numbers the measures itself, so the numbers of the case have to be set after it.
        for (int i = 0; i < 3; ++i)
            manager->GetSystem(i)->GetStartBarline()->SetMeasureNumber(c.start + i);
        const std::string xml = Build(*s.score);
        std::string numbers;
        for (size_t at = xml.find("<measure number=\""); at != std::string::npos;
             at = xml.find("<measure number=\"", at + 1)) {
            // 17 is the length of the text searched for, up to and including the opening quote, so
            // the number starts right there.
            const size_t from = at + 17;
            numbers += (numbers.empty() ? "" : " ") + xml.substr(from, xml.find('"', from) - from);
        }
        EXPECT_EQ(numbers, c.numbers) << c.name;
    }
}

// A damaged multi-measure rest count cannot make the export run away: at most 32767 measures, the staves'
// content written once, in the first of them.
TEST(MusicXmlMarks, ADamagedMultiRestCountIsBounded) {
    // One count well above the bound, one so close to the top of int32_t that adding a few
    // measures could overflow, and a negative one.
    for (int32_t count : {100000, INT32_MAX - 10, -5}) {
        ScoreBuilder s;
        CPart* part = s.NewPart({1}, 2, 4, 4);
        CMeasure* m = ScoreBuilder::Measure(part, 0);
        s.Chord(s.Event(m, 0x0800), 0, kNoteValueHalf, 0, {kG4});
        ASSERT_NE(CreateHairpinWithUndo(&s.direct, 1, m, 0x0900, m, 0x2000), nullptr);
        s.Chord(s.Event(ScoreBuilder::Measure(part, 1), 0x0800), 0, kNoteValueWhole, 0, {kA4});
        s.Finish();
        // Set only after Finish, so that the links, times and pages are computed from a sound
        // score and just the export meets the damaged count.
        part->GetSystemManager()->GetSystem(0)->SetMultiRestCount(count);
        const std::string xml = Build(*s.score);
        // The first system gives at most 32767 measures and the second one more. A negative count
        // is treated as a single measure, which makes 1 + 1 = 2.
        EXPECT_EQ(Count(xml, "<measure "), count < 0 ? 2 : 32767 + 1) << count;
        // One note from each system. Repeating the first system's content in each of its measures
        // would give thousands of notes and hairpins.
        EXPECT_EQ(Count(xml, "<note>"), 2) << count;
        EXPECT_EQ(Count(xml, "<wedge type=\"crescendo\""), 1) << count;
    }
}

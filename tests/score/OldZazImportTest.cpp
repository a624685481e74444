// Import of ZAZ files older than version 512, through files the tests' own writer makes in those layouts.
#include "notation/GuitarChordData.h"
#include "notation/NotationKinds.h"
#include "notation/RestChunk.h"
#include "notation/TextChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/OldZazImporter.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/ZazLoader.h"
#include "tests/score/OldZazWriter.h"
#include "tests/score/ZazFixtures.h"
#include "tests/support/TestEnv.h"
#include "tools/zazdump/ZazDump.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <type_traits>

namespace {

using oldzaz::R;
using oldzaz::Rec;

// The codes go up by one each time the length halves, so the whole rest in AllKinds is written as
// 2, one below the half.
constexpr int kQuarter = 4, kHalf = 3, kEighth = 5;
// Bit of stemFlags for an up stem. Note sets it beside bit 1, and a down stem carries bit 1 alone.
constexpr int kUp = 8;

// A note at x: its event, an up or down stem over the head, the head at height byte c (128 the bottom line).
std::vector<Rec> Note(int x, int c, int code = kQuarter, bool up = true, int voice = 0) {
    Rec event = R("vrte", x - 5, -10, x + 15, 50);
    // One height step is 5 units and the bottom line lies at y = 40, so c = 132 gives (128 - 132)
    // * 5 + 40 = 20, the middle of a 40-unit staff.
    const int headY = (128 - c) * 5 + 40;
    // An up stem stands 10 units right of x and rises 35 from the head; a down stem starts at x
    // and drops 35.
    Rec stem =
        R("stem", x + (up ? 10 : 0), up ? headY - 35 : headY, x + (up ? 11 : 1), up ? headY : headY + 35);
    stem.code = code;
    stem.stemFlags = up ? kUp | 1 : 1;
    stem.voice = voice;
    Rec head = R("not~");
    head.height = c;
    return {event, stem, head};
}

// The type is the raw code of the old layout, such as 131 or 142, which
// COldZazImporter::BarlineType turns into the current numbering.
Rec Barline(int x, int type = 0) {
    Rec r = R("barl", x, 0, x + 2, 40);
    r.type = type;
    return r;
}

void Add(std::vector<Rec>& to, const std::vector<Rec>& records) {
    to.insert(to.end(), records.begin(), records.end());
}

// Takes the record by value and returns the changed copy, so calls can be nested to set several
// fields inside an initializer list, where statements are impossible.
Rec With(Rec r, int Rec::*field, int value) {
    r.*field = value;
    return r;
}

// The block's edges 100 and 2300 match the x of the sbeg and send records the builders put first
// and last, so moving one means moving the other.
oldzaz::Row StaffRow(int staff, std::vector<Rec> records, int16_t distance = 200) {
    oldzaz::Row row;
    row.staff = staff;
    row.distance = distance;
    row.block.left = 100;
    row.block.right = 2300;
    row.block.records = std::move(records);
    return row;
}

// A melody over two lines: clef, key and time, quarters with lyrics, a half, a rest, two beamed eighths,
// a tie across the lines, a double bar at the end.
oldzaz::Score Melody() {
    oldzaz::Score s;
    s.version = 290;
    s.title = "Old Tune";
    s.composer = "Anon.";
    oldzaz::Part part;
    part.name = "Melody";
    // The first number of the inner list is the program of voice 0; TheMelodyBecomesItsScore reads
    // 73 back through GetVoiceProgram(0).
    part.staves.push_back({{73, 0, 0, 0}, 0, -1, "Flute", "Fl."});
    oldzaz::Page page;

    std::vector<Rec> a = {R("sbeg", 100, 0, 100, 40), With(R("clef", 110, -15, 140, 55), &Rec::kind, 1),
                          With(With(R("kysg", 150, 0, 165, 40), &Rec::kind, 16), &Rec::count, 1)};
    Rec time = R("tmsg", 170, 0, 190, 40);
    time.numerator = 4;
    time.denominator = 4;
    a.push_back(time);
    // The row starts empty because its pool is filled before the records are complete; the
    // finished list is copied in once the send record is on it.
    oldzaz::Row first = StaffRow(0, {});
    const int pitches[] = {132, 134, 136, 132};
    for (int i = 0; i < 4; ++i) {
        auto note = Note(250 + 100 * i, pitches[i]);
        // Ties the event to the pool entry of the same index, so the four entries below must stay
        // in the order of the four notes.
        note[0].poolEntry = i;
        Add(a, note);
    }
    // Each entry holds a text, a style and its syllables, one per verse. The number before a
    // syllable is its type, which decides the separator after import: 12 gives '-', 0 a space and
    // 15 '_'.
    first.block.pool = {{"", 0, {{12, "Once"}, {0, "Twice"}}},
                        {"", 0, {{0, "up"}}},
                        {"", 0, {{15, "on"}}},
                        {"", 0, {{12, ""}}}};
    a.push_back(Barline(650));
    Add(a, Note(700, 130, kHalf));
    // A stem with no head record after it is a rest. RestHeightsRoundToTheMiddleLine builds its
    // rests the same way, from an event and a bare stem.
    Rec rest = R("stem", 900, 10, 910, 30);
    rest.code = kQuarter;
    Rec restEvent = R("vrte", 895, -10, 915, 50);
    a.push_back(restEvent);
    a.push_back(rest);
    auto e1 = Note(1000, 133, kEighth);
    // The beam opens on the first eighth and its bea~ record closes it on the second; both carry
    // group 1, which pairs them.
    Rec beam = R("beam");
    beam.group = 1;
    e1.push_back(beam);
    auto e2 = Note(1100, 135, kEighth);
    Rec beamEnd = R("bea~");
    beamEnd.group = 1;
    e2.push_back(beamEnd);
    Add(a, e1);
    Add(a, e2);
    a.push_back(Barline(1200));
    auto tied = Note(1300, 131, kHalf);
    // This tie begins on the last note of the first line and ends with the tie- record of group 2
    // in the second line's block, so the pairing has to survive the change of line.
    Rec tie = R("tieb", 1310, 45, 1600, 55);
    tie.group = 2;
    tie.py = {45, 55, 55, 45};
    tied.push_back(tie);
    Add(a, tied);
    a.push_back(R("send", 2300, 0, 2300, 40));
    first.block.records = a;

    // The second line repeats its start and clef but no key or time.
    std::vector<Rec> b = {R("sbeg", 100, 0, 100, 40), With(R("clef", 110, -15, 140, 55), &Rec::kind, 1)};
    auto end = Note(250, 131, kHalf);
    Rec tieEnd = R("tie-", 0, 45, 300, 55);
    tieEnd.group = 2;
    end.push_back(tieEnd);
    Add(b, end);
    Add(b, Note(700, 129, kHalf, false));
    // Nothing but the send record follows this barline, so it closes the line's one measure and
    // starts no other.
    b.push_back(Barline(1200, 132));
    b.push_back(R("send", 2300, 0, 2300, 40));

    // A line holds one row per staff. With a single staff, each of the two lines here has one row,
    // for staff 0.
    page.lines.push_back({{first}});
    page.lines.push_back({{StaffRow(0, b)}});
    part.pages.push_back(page);
    s.parts.push_back(part);
    return s;
}

// A piano score: a grand staff on a recognised page, chords in the right hand, two voices in the left.
oldzaz::Score Piano() {
    oldzaz::Score s;
    s.version = 296;
    s.title = "Little Piece";
    // Two heights, picked per row by heightIndex. The left-hand row asks for index 1, which is why
    // its sbeg and send records reach down to 44 where the right hand's stop at 40.
    s.staffHeights = {{40, 0}, {44, 0}};
    oldzaz::Part part;
    part.name = "Piano";
    part.staves.push_back({{0, 0, 0, 0}, 1, -1, "Piano", "Pno."});
    part.staves.push_back({{0, 0, 0, 0}, 2, -1, "", ""});
    oldzaz::Page page;
    page.imagePath = "C:\\scans\\piece.tif";
    page.number = 2;
    for (int line = 0; line < 2; ++line) {
        std::vector<Rec> right = {R("sbeg", 100, 0, 100, 40),
                                  With(R("clef", 110, -15, 140, 55), &Rec::kind, 1)};
        std::vector<Rec> left = {R("sbeg", 100, 0, 100, 44), With(R("clef", 110, 0, 140, 30), &Rec::kind, 2)};
        // The time signature stands on the first line alone, and in both staves so that they
        // agree.
        if (line == 0) {
            Rec time = R("tmsg", 170, 0, 190, 40);
            time.numerator = 3;
            time.denominator = 4;
            right.push_back(time);
            left.push_back(time);
        }
        for (int m = 0; m < 2; ++m) {
            // Measures start at 250 and 1250. Their three quarters are 250 apart and the barline
            // is at x0 + 900, so the second one falls at 2150, inside the line's end at 2300.
            const int x0 = 250 + 1000 * m;
            for (int i = 0; i < 3; ++i) {
                auto chord = Note(x0 + 250 * i, 132 + i);
                // A second head pushed after the first shares its stem, which makes the two heads
                // a chord. It lies two height steps up, and the middle chord of each measure also
                // carries an accidental.
                Rec third = R("not~");
                third.height = 134 + i;
                third.accidental = i == 1 ? 0x80 : 0;
                chord.push_back(third);
                Add(right, chord);
                Add(left, Note(x0 + 250 * i, 126, kQuarter, true, 0));
                // The lower voice gets a stem and a head but no event of its own, so it joins the
                // event that Note opened just before, as voice 1 beside voice 0. Pushing an event
                // here would split the two voices.
                Rec low = R("stem", x0 + 250 * i, 40, x0 + 250 * i + 1, 75);
                low.code = kQuarter;
                low.stemFlags = 1;
                low.voice = 1;
                Rec head = R("not~");
                head.height = 122;
                left.push_back(low);
                left.push_back(head);
            }
            right.push_back(Barline(x0 + 900));
            left.push_back(Barline(x0 + 900));
        }
        right.push_back(R("send", 2300, 0, 2300, 40));
        left.push_back(R("send", 2300, 0, 2300, 44));
        oldzaz::Line l;
        l.rows.push_back(StaffRow(0, right, 240));
        l.rows.push_back(StaffRow(1, left, 200));
        l.rows[1].heightIndex = 1;
        page.lines.push_back(l);
    }
    part.pages.push_back(page);
    s.parts.push_back(part);
    return s;
}

// Every kind of record the older layout holds, on one staff over two lines.
oldzaz::Score AllKinds() {
    oldzaz::Score s;
    s.version = 299;
    s.title = "Everything";
    // Name and font height. Their order matters, because pool texts refer to styles by index.
    s.styles = {{"Default", -16}, {"Lyric", -13}, {"Title", -32}, {"Tempo", -12}, {"Words", -11}};
    oldzaz::Part part;
    part.name = "Solo";
    part.staves.push_back({{40, 41, 0, 0}, 0, 3, "", ""});
    oldzaz::Page page;

    std::vector<Rec> a = {R("sbeg", 100, 0, 100, 40), With(R("clef", 110, -15, 140, 55), &Rec::kind, 1),
                          With(With(R("kysg", 150, 0, 175, 40), &Rec::kind, 2), &Rec::count, 2)};
    Rec time = R("tmsg", 180, 0, 200, 40);
    time.denominator = 2; // no numerator: alla breve
    a.push_back(time);
    Rec tempo = R("temk", 250, -60, 330, -40);
    tempo.noteValue = kQuarter;
    tempo.dots = 1;
    tempo.bpm = 88;
    a.push_back(tempo);
    Rec text = R("text", 240, -90, 400, -70);
    // Entry 0 is the "Allegro" text given to the pool near the end of this function; its 4 is the
    // index of "Words" in the styles above.
    text.poolEntry = 0;
    a.push_back(text);
    // Note appends event, stem and head, so size() - 2 in the lines below is the stem, which
    // carries the marks. They have to be set before anything else is pushed.
    Add(a, Note(260, 130));
    a[a.size() - 2].articulation = 0xE6; // staccato above, tenuto below, accent above, soft accent above
    a[a.size() - 2].turn = 0xC0;
    a[a.size() - 2].fermata = 0x43;
    a[a.size() - 2].mordent = 1;
    a[a.size() - 2].tremolo = 10;
    Rec arpeggio = R("arpg", 240, 0, 250, 40);
    arpeggio.group = 1;
    arpeggio.arrow = 1;
    arpeggio.style = 2;
    a.push_back(arpeggio);
    // The tuplet opens ahead of its eighths and the tup~ record closes it after them. Group
    // numbers repeat across kinds: the arpeggio, slur, hairpin and pedal line use 1 as well.
    Rec tuplet = R("tupl", 250, -30, 500, -20);
    tuplet.group = 1;
    tuplet.actual = 3;
    tuplet.normal = 2;
    a.push_back(tuplet);
    Add(a, Note(340, 131, kEighth));
    Add(a, Note(420, 132, kEighth));
    Rec tupletEnd = R("tup~");
    tupletEnd.group = 1;
    a.push_back(tupletEnd);
    Rec slur = R("slur", 260, -20, 430, 0);
    slur.group = 1;
    slur.voice = 0;
    // Four control points: the outer two are the ends at y = -5, and the inner two at y = -20 bend
    // the curve upward.
    slur.px = {265, 300, 390, 425};
    slur.py = {-5, -20, -20, -5};
    a.push_back(slur);
    // An end record keeps the first three letters of its opener and changes the fourth, as slu-
    // does for slur here and cre^ for cres below.
    a.push_back(R("slu-", 0, 0, 0, 0));
    Rec dyn = R("dyns", 260, 60, 290, 75);
    dyn.kind = 4;
    a.push_back(dyn);
    Rec hairpin = R("dyna", 300, 55, 500, 75);
    hairpin.group = 1;
    hairpin.kind = 1;
    hairpin.voice = 0;
    a.push_back(hairpin);
    a.push_back(R("dyn-"));
    Rec cresc = R("cres", 520, 55, 800, 75);
    cresc.kind = 2;
    cresc.voice = 0;
    a.push_back(cresc);
    a.push_back(R("cre^"));
    a.push_back(Barline(650, 131));
    Rec grace = R("grcn", 690, -10, 705, 50);
    a.push_back(grace);
    // The grcn record stands where a note's event would, so the stem and head are taken from Note
    // and its event, element 0, is left out.
    auto graceNote = Note(700, 133, kEighth);
    a.push_back(graceNote[1]);
    a.push_back(graceNote[2]);
    Add(a, Note(750, 130));
    Rec ottava = R("all8", 700, -80, 1150, -60);
    ottava.kind = 4096;
    ottava.voice = 0;
    a.push_back(ottava);
    a.push_back(R("all^"));
    Rec trill = R("tril", 750, -50, 1000, -35);
    trill.kind = 2;
    trill.voice = 0;
    a.push_back(trill);
    a.push_back(R("tri-"));
    Add(a, Note(850, 129));
    Rec accel = R("acct", 850, -110, 1150, -95);
    accel.kind = 4;
    a.push_back(accel);
    a.push_back(R("acc^"));
    Rec ritard = R("ritt", 900, -130, 1150, -115);
    a.push_back(ritard);
    a.push_back(R("rit^"));
    Rec tempoWord = R("temp", 700, -150, 800, -135);
    tempoWord.kind = 3;
    a.push_back(tempoWord);
    Rec breath = R("brth", 980, -15, 990, -5);
    a.push_back(breath);
    Rec rehearsal = R("fing", 1000, -160, 1020, -140);
    rehearsal.kind = 2;
    a.push_back(rehearsal);
    Rec bowing = R("bowg", 860, -30, 870, -20);
    bowing.kind = 1;
    a.push_back(bowing);
    Rec chord = R("guch", 940, -70, 980, -50);
    CGuitarChordData minor;
    minor.root = 6; // A
    minor.quality = {'m'};
    minor.grid = CGuitarChordData::kDefaultGrid;
    minor.firstFret = CGuitarChordData::kDefaultFirstFret;
    minor.strings = {0x20, 0x10, 0x12, 0x12, 0x11, 0x10};
    // The record holds the chord as raw bytes. Letting CGuitarChordData write them keeps the
    // fixture in step with that class without a second copy of its layout.
    CZazWriter chordBytes;
    minor.Write(chordBytes);
    chord.chord = chordBytes.Bytes();
    a.push_back(chord);
    // Code 142 becomes barline type 3, as the Conversions test pins down. The two ending fields
    // are the kind of input EndingMask turns into a bit mask.
    Rec ending = Barline(1200, 142);
    ending.ending = 0x11;
    ending.endingCount = 1;
    a.push_back(ending);
    Rec segno = R("repe", 1180, -60, 1200, -40);
    segno.kind = 1;
    a.push_back(segno);
    Rec repeatLast = R("repe", 1500, -60, 1520, -40);
    repeatLast.kind = 10;
    a.push_back(repeatLast);
    a.push_back(R("rept", 1300, -60, 1320, -40));
    a.push_back(R("rep-"));
    Add(a, Note(1300, 128, kHalf));
    Rec pedalLine = R("pedd", 1290, 80, 1900, 95);
    pedalLine.group = 1;
    pedalLine.step = 3;
    pedalLine.kind = 16;
    a.push_back(pedalLine);
    // The ped^ and ped~ records repeat both the group and the kind of the pedd line they belong
    // to.
    Rec notch = R("ped^");
    notch.group = 1;
    notch.kind = 16;
    notch.pedalX = 300;
    a.push_back(notch);
    Rec ignoredNotch = R("ped~");
    ignoredNotch.group = 1;
    ignoredNotch.kind = 16;
    a.push_back(ignoredNotch);
    Rec pedal = R("pedl", 1280, 80, 1300, 95);
    pedal.kind = 1;
    a.push_back(pedal);
    Rec wholeRest = R("stem", 1600, 10, 1630, 15);
    wholeRest.code = 2;
    wholeRest.fermata = 2;
    // The event goes in before its stem even though the stem was built first; the block is read in
    // record order.
    a.push_back(R("vrte", 1595, -10, 1635, 50));
    a.push_back(wholeRest);
    Rec midClef = R("clef", 1700, 0, 1720, 40);
    // The low part is the clef kind, the same 2 that opens the second line. Clefs at a line's
    // start are written without the 0x80 bit.
    midClef.kind = 0x80 | 2;
    a.push_back(midClef);
    Add(a, Note(1750, 122));
    // Group 3 is closed by the tie- record on the second line, where the note has the same height,
    // 122.
    Rec tie = R("tieb", 1760, 45, 2200, 55);
    tie.group = 3;
    tie.py = {45, 55, 55, 45};
    a.push_back(tie);
    a.push_back(R("send", 2300, 0, 2300, 40));
    oldzaz::Row first = StaffRow(0, a);
    first.block.pool = {{"Allegro", 4, {}}};
    // Read after the line's end and dropped.
    first.block.trailing = {R("brth", 2000, -15, 2010, -5)};

    std::vector<Rec> b = {R("sbeg", 100, 0, 100, 40), With(R("clef", 110, 0, 140, 30), &Rec::kind, 2)};
    auto end = Note(250, 122, kHalf);
    Rec tieEnd = R("tie-");
    tieEnd.group = 3;
    end.push_back(tieEnd);
    Add(b, end);
    Rec multi = R("stem", 700, 0, 800, 40);
    multi.code = 10 + 4;
    b.push_back(Barline(650));
    b.push_back(R("vrte", 695, -10, 805, 50));
    b.push_back(multi);
    b.push_back(Barline(1200, 134));
    b.push_back(R("send", 2300, 0, 2300, 40));
    page.lines.push_back({{first}});
    page.lines.push_back({{StaffRow(0, b)}});
    part.pages.push_back(page);
    s.parts.push_back(part);
    return s;
}

// Holds a function and not a finished score, so each use builds a fresh one and no test sees
// another's changes.
struct Fixture {
    const char* name;
    oldzaz::Score (*make)();
};
// The name is also the stem of the committed .zaz and .load.txt files and the label in failure
// messages. A new entry needs both files, which a run with BV_REMAKE_FIXTURES set creates.
const Fixture kFixtures[] = {{"melody", Melody}, {"piano", Piano}, {"allkinds", AllKinds}};

std::string Folder() {
    return "tests/fixtures/scores/older/";
}

// Uses the size limit kZazMaxFileBytes. The caller compares the result with freshly written bytes,
// so a read that yields nothing shows up as a mismatch.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    platform::ReadWholeFile(path, kZazMaxFileBytes, bytes);
    return bytes;
}

// Binary mode keeps line endings as they are on disk; the listing is compared byte for byte with
// the text made in memory.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test framework makes a new object per test, so the document and its ids start afresh in each
// test but carry on between several loads inside one.
class OldZazImport : public ::testing::Test {
protected:
    // Runs once before the suite's first test, because a load creates its chunks through the
    // object factory and needs the kinds registered by then.
    static void SetUpTestSuite() {
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
    }
    // The responder is shared by all tests, so messages left by an earlier one would spoil the
    // checks on what this test's loads reported.
    void SetUp() override { bvtest::Responder().Clear(); }

    // Declare the score in the test body: it is then destroyed before the document it was loaded
    // with, which is a member of the fixture.
    bool Load(CScore& score, const std::vector<uint8_t>& bytes) {
        CZazReader reader(bytes);
        return score.LoadZAZ(&document, reader, false);
    }
    // Static so that the lambda in the round-trip test, which captures nothing, can call it. It
    // checks with EXPECT because the ASSERT macros need a function returning void.
    static std::vector<uint8_t> Save(const CScore& score) {
        CZazWriter w;
        score.WriteZAZ(w, false);
        EXPECT_FALSE(w.Failed()) << w.Error();
        return w.Bytes();
    }
    zazfix::CounterDocument document;
};

// The fixtures are what the writer makes, and each loads to its committed listing. BV_REMAKE_FIXTURES=1
// writes both again.
TEST_F(OldZazImport, FixturesLoadToTheirListings) {
    // Set to anything, even 0 or nothing, the variable switches remaking on.
    const bool remake = std::getenv("BV_REMAKE_FIXTURES") != nullptr;
    // The directory and the copies in it are removed when the test returns.
    QTemporaryDir dir;
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> bytes = oldzaz::Write(f.make());
        const std::string zaz = Folder() + f.name + ".zaz";
        const std::string listing = Folder() + f.name + ".load.txt";
        // The listing names the file it loaded; the committed file's name is the same wherever it lies.
        const std::string copy =
            dir.filePath(QString::fromStdString(std::string(f.name) + ".zaz")).toStdString();
        ASSERT_TRUE(platform::WriteFileAtomically(copy, bytes.data(), bytes.size()));
        std::ostringstream load;
        EXPECT_EQ(LoadZazFile(copy, load), 0) << load.str();
        // Remaking skips the comparisons below, so such a run shows only that the files load. A
        // second run without the variable compares them.
        if (remake) {
            ASSERT_TRUE(platform::WriteFileAtomically(bvtest::SourcePath(zaz), bytes.data(), bytes.size()));
            const std::string text = load.str();
            ASSERT_TRUE(platform::WriteFileAtomically(bvtest::SourcePath(listing), text.data(), text.size()));
            continue;
        }
        EXPECT_EQ(bytes, ReadBytes(bvtest::SourcePath(zaz)));
        EXPECT_EQ(load.str(), ReadText(bvtest::SourcePath(listing)));
    }
}

TEST_F(OldZazImport, AnImportedFileSavesAsACurrentFileThatLoadsBackTheSame) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        // Each load in a document of its own: ids start afresh, as when the file is opened.
        auto load = [](const std::vector<uint8_t>& bytes) {
            zazfix::CounterDocument doc;
            CScore score;
            CZazReader reader(bytes);
            EXPECT_TRUE(score.LoadZAZ(&doc, reader, false));
            return Save(score);
        };
        // Three generations follow: the old bytes saved as a current file, that file loaded and
        // saved, and the result loaded and saved once more. The last two must be equal.
        const std::vector<uint8_t> imported = load(oldzaz::Write(f.make()));
        EXPECT_TRUE(bvtest::Responder().Messages().empty());
        // A separate reader looks at the header alone, to prove the save was written in the
        // current version and not in the one imported.
        CZazReader header(imported);
        header.ReadHeader();
        EXPECT_EQ(header.Version(), kZazVersion);
        // The import numbers its objects in the order it made them; a load numbers them in the file's order.
        // Past that, the saved file loads back and saves byte for byte the same.
        const std::vector<uint8_t> saved = load(imported);
        // Renumbered objects change bytes but not their count, so between the first two
        // generations only the size can be compared.
        EXPECT_EQ(saved.size(), imported.size());
        EXPECT_EQ(load(saved), saved);
    }
}

TEST_F(OldZazImport, TheMelodyBecomesItsScore) {
    CScore score;
    ASSERT_TRUE(Load(score, oldzaz::Write(Melody())));
    EXPECT_EQ(score.GetTitle(), "Old Tune");
    EXPECT_EQ(score.GetComposer(), "Anon.");
    ASSERT_EQ(score.GetPartCount(), 1);
    const CPart* part = score.GetPart(0);
    EXPECT_EQ(part->GetName(), "Melody");
    const CSystemManager* manager = part->GetSystemManager();
    ASSERT_EQ(manager->GetStaffCount(), 1);
    EXPECT_EQ(manager->GetStaff(0)->GetName(), "Flute");
    EXPECT_EQ(manager->GetStaff(0)->GetVoiceProgram(0), 73);
    // Three measures on the first line, one on the second (its double bar ends the line).
    EXPECT_EQ(manager->GetSystemCount(), 4);
    EXPECT_EQ(part->PageFormats().GetMode(), 0);
}

// One line on one staff holding the given records between its start and its end.
oldzaz::Score OneLine(std::vector<Rec> records, uint16_t version, std::vector<oldzaz::PoolEntry> pool = {}) {
    oldzaz::Score s;
    s.version = version;
    oldzaz::Part part;
    part.staves.push_back({});
    oldzaz::Page page;
    records.insert(records.begin(), R("sbeg", 100, 0, 100, 40));
    records.push_back(R("send", 2300, 0, 2300, 40));
    oldzaz::Row row = StaffRow(0, records);
    row.block.pool = std::move(pool);
    page.lines.push_back({{row}});
    part.pages.push_back(page);
    s.parts.push_back(part);
    return s;
}

// Looks in the first measure of the first staff of the first part and nowhere else. The tag must
// belong to Chunk, since the cast relies on it alone. The pointers belong to the score and end
// with it.
template <class Chunk> std::vector<const Chunk*> ChunksOf(const CScore& score, uint32_t tag) {
    std::vector<const Chunk*> found;
    const CMeasure* measure = score.GetPart(0)->GetSystemManager()->GetStaff(0)->GetMeasure(0);
    for (const auto& chunk : measure->Chunks()) {
        // Measure chunks sit in the measure's own list, duration chunks one level down in the
        // voice slots of a vertical event. The choice is made at compile time because each cast
        // compiles only for its own family; a type of neither family finds nothing.
        if constexpr (std::is_base_of_v<CMeasureChunk, Chunk>) {
            if (chunk->GetTag() == tag)
                found.push_back(static_cast<const Chunk*>(chunk.get()));
        } else if constexpr (std::is_base_of_v<CDurationChunk, Chunk>) {
            if (chunk->GetTag() != kTagVerticalEvent)
                continue;
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
                const CDurationChunk* voice =
                    static_cast<const CVerticalEventChunk*>(chunk.get())->GetVoiceChunk(slot);
                // A slot whose voice is absent at this event gives null and is passed over.
                if (voice && voice->GetTag() == tag)
                    found.push_back(static_cast<const Chunk*>(voice));
            }
        }
    }
    return found;
}

TEST_F(OldZazImport, TheMelodysLyricsFollowTheirSyllableTypes) {
    CScore score;
    ASSERT_TRUE(Load(score, oldzaz::Write(Melody())));
    // The first measure holds the melody's four quarters, so the event index equals the pool entry
    // given to each note.
    const auto events = ChunksOf<CVerticalEventChunk>(score, kTagVerticalEvent);
    ASSERT_EQ(events.size(), 4u);
    struct Expect {
        int event, verse;
        const char* text;
        char separator;
    } expected[] = {
        {0, 0, "Once", '-'}, {0, 1, "Twice", ' '}, {1, 0, "up", ' '}, {2, 0, "on", '_'}, {3, 0, "-", '-'}};
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.text);
        // Verses count from 0 in the order of the entry's syllables, so "Twice", second in entry
        // 0, is verse 1 of event 0.
        const CLyricSyllable syllable = events[size_t(e.event)]->GetSyllable(e.verse);
        EXPECT_EQ(syllable.GetText(), e.text);
        EXPECT_EQ(syllable.GetSeparator(), e.separator);
    }
}

// A rest's height rounds to a staff step; the steps just around the middle line land on it.
TEST_F(OldZazImport, RestHeightsRoundToTheMiddleLine) {
    // Step 32768 is the bottom line at y = 40 and each step is 5 units. The half rests fit a
    // height taken from the bottom edge: 30 is two steps up, 32770. At 15 it is five steps, 32773,
    // which lands on the middle line, 32772. The quarters fit the middle of the box: 25 is three
    // steps, and also lands on 32772.
    struct Case {
        int code, top, bottom, step;
    } cases[] = {{kQuarter, 20, 30, 32772},
                 {kQuarter, 10, 30, 32772},
                 {kHalf, 0, 15, 32772},
                 {kHalf, 20, 30, 32770},
                 {kHalf, 0, 10, 32774}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.bottom));
        Rec rest = R("stem", 500, c.top, 510, c.bottom);
        rest.code = c.code;
        CScore score;
        ASSERT_TRUE(Load(score, oldzaz::Write(OneLine({R("vrte", 495, -10, 515, 50), rest}, 299))));
        const auto rests = ChunksOf<CRestChunk>(score, kTagRest);
        ASSERT_EQ(rests.size(), 1u);
        EXPECT_EQ(rests[0]->GetStep(), c.step);
    }
}

// Texts of files below 298 name their styles in the shorter table: from style 2 on they move up by three.
TEST_F(OldZazImport, OlderTextsMoveToTheirStyles) {
    // The two versions on either side of the change. Style 1 lies below the shifted range and must
    // stay 1 in both, while style 2 becomes 2 + 3 = 5 in version 297 alone.
    for (const uint16_t version : {uint16_t(297), uint16_t(298)}) {
        SCOPED_TRACE(version);
        Rec first = R("text", 200, -60, 300, -40);
        first.poolEntry = 0;
        Rec second = R("text", 400, -60, 500, -40);
        second.poolEntry = 1;
        CScore score;
        ASSERT_TRUE(Load(
            score, oldzaz::Write(OneLine({first, second}, version, {{"Lyric", 1, {}}, {"Title", 2, {}}}))));
        const auto texts = ChunksOf<CTextChunk>(score, MakeTag("text"));
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0]->GetStyle(), 1);
        EXPECT_EQ(texts[1]->GetStyle(), version < 298 ? 5 : 2);
    }
}

// Older text tables lack three standard styles: styles 2 on land three slots later, 298 on they do not.
TEST_F(OldZazImport, OlderTextStylesMoveUpByThree) {
    for (const uint16_t version : {uint16_t(297), uint16_t(298)}) {
        SCOPED_TRACE(version);
        oldzaz::Score s = Melody();
        s.version = version;
        // Three styles stand for a short table. Below 298 it grows to six, with "Words" moving
        // from index 2 to 5 and the first two staying put; at 298 it keeps its size and order.
        s.styles = {{"Default", -16}, {"Lyric", -13}, {"Words", -11}};
        CScore score;
        ASSERT_TRUE(Load(score, oldzaz::Write(s)));
        const CETextStyleMgr& styles = score.TextStyles();
        ASSERT_EQ(styles.GetSize(), version < 298 ? 6 : 3);
        EXPECT_EQ(styles.GetAt(version < 298 ? 5 : 2).Name(), "Words");
        EXPECT_EQ(styles.GetAt(1).Name(), "Lyric");
        EXPECT_EQ(styles.GetAt(0).font.height, -16);
        EXPECT_EQ(styles.GetAt(0).font.width, 0);
    }
}

// The layouts that change between versions read alike: every gate of the writer is crossed once.
TEST_F(OldZazImport, EveryVersionGateReadsTheSameScore) {
    for (const uint16_t version :
         {260, 265, 266, 267, 270, 271, 272, 273, 274, 275, 276, 278, 279, 280, 281, 282, 283,
          284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 511}) {
        SCOPED_TRACE(version);
        // The content is the same for each version; the version number alone selects the layout
        // written, so a field read at the wrong gate shifts everything after it.
        oldzaz::Score s = AllKinds();
        s.version = version;
        CScore score;
        ASSERT_TRUE(Load(score, oldzaz::Write(s)));
        ASSERT_EQ(score.GetPartCount(), 1);
        // The first line has two barlines with music after the second, which makes three measures.
        // The second line ends on its second barline, which makes two.
        EXPECT_EQ(score.GetPart(0)->GetSystemManager()->GetSystemCount(), 5);
    }
}

// Files that are cut short, count more than they hold, or carry the version of another layout are damaged.
TEST_F(OldZazImport, HostileFilesAreDamaged) {
    // Version 299 keeps its version number at byte 4 and its style count at byte 6, two bytes each
    // with the high byte first. The patches below depend on those offsets.
    const std::vector<uint8_t> whole = oldzaz::Write(AllKinds());
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    // Seven bytes end in the middle of the style count, and size() - 1 drops just the last byte,
    // so even the smallest loss has to be noticed.
    for (size_t cut : {size_t(7), size_t(200), whole.size() / 3, whole.size() / 2, whole.size() - 1})
        cases.emplace_back("cut at " + std::to_string(cut),
                           std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
    // Copies the whole file before changing two bytes, so each case has a single fault and the
    // cases do not add up.
    auto patched = [&whole](size_t at, uint8_t hi, uint8_t lo) {
        std::vector<uint8_t> bytes = whole;
        bytes[at] = hi;
        bytes[at + 1] = lo;
        return bytes;
    };
    cases.emplace_back("style count too large", patched(6, 0xFF, 0xFF));
    // The count follows 8 bytes of header and the five styles of AllKinds at 132 bytes each: 8 +
    // 660 = 668. Adding a style to that fixture moves it.
    const size_t heights = 8 + 5 * 132;
    cases.emplace_back("staff height count too large", patched(heights, 0x7F, 0xFF));
    // A version whose layout is not the one written.
    cases.emplace_back("version 266", patched(4, 0x01, 0x0A));
    cases.emplace_back("version 270", patched(4, 0x01, 0x0E));
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // SetUp clears the responder once per test and not once per case; without this the count
        // of one message would fail from the second case on.
        bvtest::Responder().Clear();
        CScore score;
        EXPECT_FALSE(Load(score, bytes));
        EXPECT_EQ(score.LastLoadResult(), ZazLoadResult::Damaged);
        ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
        EXPECT_NE(bvtest::Responder().Messages()[0].text.find("damaged"), std::string::npos);
    }
}

TEST(OldZazRecords, Conversions) {
    EXPECT_EQ(COldZazImporter::BarlineType(131), 2);
    EXPECT_EQ(COldZazImporter::BarlineType(142), 3);
    EXPECT_EQ(COldZazImporter::BarlineType(136), 4);
    EXPECT_EQ(COldZazImporter::BarlineType(144), 5);
    EXPECT_EQ(COldZazImporter::BarlineType(145), 6);
    // 130 and 147, on either side of the codes above, both come out as type 1.
    EXPECT_EQ(COldZazImporter::BarlineType(130), 1);
    EXPECT_EQ(COldZazImporter::BarlineType(147), 1);
    // The masks fit a run of bits that begins at the low hex digit minus one and is as long as the
    // count: 0x12 with 2 sets bits 1 and 2, 0b110. A low digit of 0 names no ending and gives an
    // empty mask.
    EXPECT_EQ(COldZazImporter::EndingMask(0x10, 3), 0);
    EXPECT_EQ(COldZazImporter::EndingMask(0x01, 1), 1);
    EXPECT_EQ(COldZazImporter::EndingMask(0x12, 2), 0b110);
    EXPECT_EQ(COldZazImporter::TupletLabel(3, 2), "3");
    EXPECT_EQ(COldZazImporter::TupletLabel(2, 3), "2");
    EXPECT_EQ(COldZazImporter::TupletLabel(7, 2), "7");
    // Of these pairs only 7 in 4 keeps both numbers. 6 in 4 has the ratio of 3 in 2 and, like it,
    // shows its first number alone.
    EXPECT_EQ(COldZazImporter::TupletLabel(7, 4), "7:4");
    EXPECT_EQ(COldZazImporter::TupletLabel(6, 4), "6");
}

// Slurs of files below 266 store their ends only: the control points lie towards the apex.
TEST(OldZazRecords, ArcControlPointsFromTheEnds) {
    // The two ends go in as points 2 and 3, with points 0 and 1 left at zero. The call fills all
    // four and reverses the direction, so the right end comes out first.
    COldRecord r;
    r.top = 0;
    r.px = {0, 0, 0, 1000};
    r.py = {0, 0, 100, 100};
    COldZazImporter::ComputeArcControlPoints(r, false);
    // Upward: P is the left end (0, 100), Q (1000, 100); apex (500, -300); t = 130 / 1000.
    EXPECT_EQ(r.px[0], 1000);
    EXPECT_EQ(r.py[0], 100);
    // Each control point goes the fraction t = 0.13 from its end to the apex: 1000 - 0.13 * 500 =
    // 935 and 100 - 0.13 * 400 = 48. The other one mirrors it at x = 65.
    EXPECT_EQ(r.px[1], 935);
    EXPECT_EQ(r.py[1], 48);
    EXPECT_EQ(r.px[2], 65);
    EXPECT_EQ(r.py[2], 48);
    EXPECT_EQ(r.px[3], 0);
    // Both ends are the point (5, 7), so their distance is zero and 130 / distance has no value.
    // The control points are expected to be zero then.
    COldRecord same;
    same.px = {0, 0, 5, 5};
    same.py = {0, 0, 7, 7};
    COldZazImporter::ComputeArcControlPoints(same, true);
    EXPECT_EQ(same.px[1], 0);
    EXPECT_EQ(same.py[2], 0);
}

} // namespace

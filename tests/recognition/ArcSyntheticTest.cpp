// Slurs and ties drawn on synthetic stave pages beside drawn notes, at 300 and 150 dpi, recognised into the
// page's score: a tie across a barline joins its two notes, slurs above and below four notes span them.
#include "NoteSynthetic.h"
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"
#include "notation/BarlineChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TieChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "playback/ScoreToMidi.h"
#include "recognition/control/PageDriver.h"
#include "recognition/control/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/recognition/RecognisedSpans.h"
#include "tests/score/ScoreTreeFixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>

using namespace recognition;

namespace {

// A curve from (x1, y1) to (x2, y2) bulging `depth` pixels up (negative: down), `thickness` thick in its
// middle and thinning to a pixel or two at its ends, as engravers draw slurs and ties.
void Curve(bvtest::NoteCanvas& canvas, double x1, double y1, double x2, double y2, double depth,
           double thickness) {
    double previous = y1;
    for (int x = int(x1); x <= int(x2); ++x) {
        const double t = (x - x1) / (x2 - x1);
        const double centre = y1 + (y2 - y1) * t - 4 * depth * t * (1 - t);
        const double w = 1.2 + (thickness - 1.2) * std::sin(t * M_PI);
        const double from = std::min(previous, centre) - w / 2;
        const double to = std::max(previous, centre) + w / 2;
        for (int y = int(std::lround(from)); y < int(std::lround(to)); ++y)
            canvas.Ink(x, y);
        previous = centre;
    }
}

// A straight stroke from (x1, y1) to (x2, y2), `t` rows thick.
void Stroke(bvtest::NoteCanvas& canvas, double x1, double y1, double x2, double y2, int t) {
    const int steps = int(std::max(std::abs(x2 - x1), std::abs(y2 - y1))) + 1;
    for (int k = 0; k <= steps; ++k) {
        const double x = x1 + (x2 - x1) * k / steps;
        const double y = y1 + (y2 - y1) * k / steps;
        canvas.Rect(int(x), int(y - t / 2.0 + 0.5), int(x) + 1, int(y - t / 2.0 + 0.5) + t);
    }
}

// A hairpin with its apex at (apexX, y) opening to `openX` by `opening` pixels.
void Hairpin(bvtest::NoteCanvas& canvas, double apexX, double openX, double y, double opening, int t) {
    Stroke(canvas, apexX, y, openX, y - opening / 2, t);
    Stroke(canvas, apexX, y, openX, y + opening / 2, t);
}

// The digit 3 in a box `w` wide and `h` high with its top left corner at (x, y): two bowls open to the left.
void Three(bvtest::NoteCanvas& canvas, double x, double y, double w, double h, double t) {
    for (int bowl = 0; bowl < 2; ++bowl) {
        const double cy = y + h / 4 + bowl * h / 2;
        const double ry = h / 4, rx = w / 2;
        const double cx = x + w / 2;
        for (int yy = int(cy - ry - t); yy <= int(cy + ry + t); ++yy)
            for (int xx = int(x); xx <= int(x + w + t); ++xx) {
                const double dx = (xx + 0.5 - cx), dy = (yy + 0.5 - cy);
                const double outer =
                    dx * dx / ((rx + t / 2) * (rx + t / 2)) + dy * dy / ((ry + t / 2) * (ry + t / 2));
                const double inner =
                    dx * dx / ((rx - t / 2) * (rx - t / 2)) + dy * dy / ((ry - t / 2) * (ry - t / 2));
                // The left quarter of each bowl stays open, but for its top and bottom strokes.
                if (outer <= 1 && inner >= 1 && (dx > -0.35 * rx || std::abs(dy) > 0.6 * ry))
                    canvas.Ink(xx, yy);
            }
    }
}

struct ArcPage {
    bvtest::SynthPage layout;
    bvtest::PagePtr page{nullptr, images::FreeImage};
    int barlineX = 0;
};

// Two staves, each cut by a barline in its middle. Stave 0: four notes above the staff (stems down) under
// one slur, then a fifth tied across the barline to the first note of the next measure. Stave 1: four
// notes below the staff (stems up) over one slur. Without `slurs` neither slur nor stave 0's first note is
// drawn.
ArcPage SlurAndTiePage(int dpi, bool slurs = true) {
    ArcPage p;
    p.layout = bvtest::LetterPage(dpi, 2, 1, bvtest::Connector::None);
    for (auto& system : p.layout.systems)
        system.rightBarline = true;
    const double u = dpi / 300.0;
    p.barlineX = int(1300 * u);
    const int bar = std::max(2, dpi / 150);
    for (int s = 0; s < 2; ++s) {
        const int top = int(std::lround(p.layout.LineY(s, 0, p.barlineX)));
        const int bottom = int(std::lround(p.layout.LineY(s, 4, p.barlineX))) + 1;
        p.layout.blocks.push_back({p.barlineX, top - 1, p.barlineX + bar, bottom + 1});
    }
    p.page = bvtest::DrawSynthPage(p.layout);
    bvtest::NoteCanvas canvas(p.layout, p.page.get());
    const double sp = canvas.Space();
    const double w = canvas.HalfWidth();
    const int stemWidth = std::max(2, dpi / 100);
    auto headCentre = [&](int s, int x, int step, bool up) {
        const double cx = up ? x + stemWidth - w : x + w;
        return std::pair<double, double>(cx, canvas.StepY(s, step, cx));
    };
    // Stave 0.
    const int xs0[] = {350, 550, 750, 950, 1150, 1420, 1800, 2100};
    for (int x : xs0)
        if (slurs || x != xs0[0])
            canvas.Chord(0, int(x * u), false, {{137, true}});
    {
        const auto [ax, ay] = headCentre(0, int(xs0[0] * u), 137, false);
        const auto [bx, by] = headCentre(0, int(xs0[3] * u), 137, false);
        if (slurs)
            Curve(canvas, ax, ay - 0.8 * sp, bx, by - 0.8 * sp, 1.0 * sp, 0.22 * sp);
        const auto [cx, cy] = headCentre(0, int(xs0[4] * u), 137, false);
        const auto [dx, dy] = headCentre(0, int(xs0[5] * u), 137, false);
        Curve(canvas, cx + 0.3 * sp, cy - 0.6 * sp, dx - 0.3 * sp, dy - 0.6 * sp, 0.7 * sp, 0.2 * sp);
    }
    // Stave 1.
    const int xs1[] = {400, 650, 900, 1150, 1600, 2000};
    for (int x : xs1)
        canvas.Chord(1, int(x * u), true, {{127, true}});
    if (slurs) {
        const auto [ax, ay] = headCentre(1, int(xs1[0] * u), 127, true);
        const auto [bx, by] = headCentre(1, int(xs1[3] * u), 127, true);
        Curve(canvas, ax, ay + 0.8 * sp, bx, by + 0.8 * sp, -1.0 * sp, 0.22 * sp);
    }
    return p;
}

using Recognised = bvtest::RecognisedPage;
using bvtest::BeginColumn;
using bvtest::Spans;

std::unique_ptr<Recognised> RecogniseInto(const images::TPageImage* page) {
    return bvtest::RecognisePageWith(page);
}

// The column (measure index) and the x (page pixels) of a notehead.
int HeadX(const CNoteChunk* head) {
    return head ? (head->RecogRect().left + head->RecogRect().right) / 2 : -1;
}

class ArcPages : public testing::TestWithParam<int> {};

TEST_P(ArcPages, ATieAcrossTheBarlineJoinsItsNotesAndSlursSpanTheirFour) {
    const int dpi = GetParam();
    const double u = dpi / 300.0;
    ArcPage p = SlurAndTiePage(dpi);
    const auto r = RecogniseInto(p.page.get());
    ASSERT_EQ(r->found, 1);
    const CScore& score = *r->doc.score;
    // Each stave is a line of its own, cut in two by its barline.
    ASSERT_EQ(score.GetPart(0)->GetSystemManager()->GetSystemCount(), 4);

    const auto ties = Spans<CTieChunkData>(score);
    ASSERT_EQ(ties.size(), 1u);
    const CTieChunkData* tie = ties[0];
    EXPECT_NEAR(HeadX(tie->GetFirstNote()), 1150 * u, 20 * u);
    EXPECT_NEAR(HeadX(tie->GetSecondNote()), 1420 * u, 20 * u);
    ASSERT_TRUE(tie->GetFirstNote() && tie->GetSecondNote());
    EXPECT_LT(HeadX(tie->GetFirstNote()), p.barlineX);
    EXPECT_GT(HeadX(tie->GetSecondNote()), p.barlineX);
    EXPECT_FALSE(tie->IsBelow());

    // One slur in the first measure of each line, over its four notes.
    for (int line = 0; line < 2; ++line) {
        SCOPED_TRACE(line);
        const auto slurs = Spans<CSlurChunkData>(score, 2 * line, 2 * line + 1);
        ASSERT_EQ(slurs.size(), 1u);
        EXPECT_EQ(BeginColumn(slurs[0]), 2 * line);
        EXPECT_EQ(slurs[0]->CountMemberEvents(), 4);
    }
}

// Stave 0 carries a crescendo and then a decrescendo well below its bottom line; stave 1 a crescendo whose
// lines end less than two noteheads from its apex, and one that opens by less than the staff lines' ink.
ArcPage HairpinPage(int dpi) {
    ArcPage p;
    p.layout = bvtest::LetterPage(dpi, 2, 1, bvtest::Connector::None);
    p.page = bvtest::DrawSynthPage(p.layout);
    bvtest::NoteCanvas canvas(p.layout, p.page.get());
    const double u = dpi / 300.0;
    const double sp = canvas.Space();
    const int t = std::max(2, dpi / 120);
    const double below0 = p.layout.LineY(0, 4, 0) + 3 * sp;
    Hairpin(canvas, 400 * u, 1000 * u, below0, 1.2 * sp, t);
    Hairpin(canvas, 2000 * u, 1400 * u, below0, 1.2 * sp, t);
    const double below1 = p.layout.LineY(1, 4, 0) + 3 * sp;
    const double n = 1.3 * sp; // about an open head's width
    Hairpin(canvas, 400 * u, 400 * u + 1.6 * n, below1, 1.2 * sp, t);
    Hairpin(canvas, 1400 * u, 2000 * u, below1, 0.25 * p.layout.thickness * 5, t);
    return p;
}

std::unique_ptr<Recognised> RecogniseWith(const images::TPageImage* page, const TRecogSettings& settings) {
    return bvtest::RecognisePageWith(page, settings);
}

TEST_P(ArcPages, ACrescendoAndADecrescendoBecomeHairpinsAndTooShortOrFlatWedgesDoNot) {
    const int dpi = GetParam();
    ArcPage p = HairpinPage(dpi);
    const auto r = RecogniseInto(p.page.get());
    ASSERT_EQ(r->found, 1);
    ASSERT_EQ(r->doc.score->GetPart(0)->GetSystemManager()->GetSystemCount(), 2);
    const auto hairpins = Spans<CHairpinChunkData>(*r->doc.score, 0, 0);
    ASSERT_EQ(hairpins.size(), 2u);
    int crescendos = 0;
    for (const CHairpinChunkData* h : hairpins)
        crescendos += h->IsCrescendo() ? 1 : 0;
    EXPECT_EQ(crescendos, 1);
    EXPECT_TRUE(Spans<CHairpinChunkData>(*r->doc.score, 1, 1).empty());
}

// Stave 0: three quarters under a bracket with a 3 in its gap, then three beamed eighths with a 3 above the
// beam and no bracket. Stave 1: three beamed eighths with stems down and a 3 below the beam.
ArcPage TupletPage(int dpi) {
    ArcPage p;
    p.layout = bvtest::LetterPage(dpi, 2, 1, bvtest::Connector::None);
    p.page = bvtest::DrawSynthPage(p.layout);
    bvtest::NoteCanvas canvas(p.layout, p.page.get());
    const double u = dpi / 300.0;
    const double sp = canvas.Space();
    const int t = std::max(2, dpi / 120);
    int stemTop = 0;
    for (int x : {400, 550, 700}) {
        canvas.Chord(0, int(x * u), true, {{131, true}});
        stemTop = canvas.StemTop();
    }
    const double line = stemTop - 1.5 * sp;
    const double left = 380 * u, right = 740 * u, mid = (left + right) / 2;
    const double digitW = 1.0 * sp, digitH = 1.4 * sp, gap = digitW / 2 + 0.3 * sp;
    canvas.Rect(int(left), int(line), int(mid - gap), int(line) + t);
    canvas.Rect(int(mid + gap), int(line), int(right), int(line) + t);
    canvas.Rect(int(left), int(line), int(left) + t, int(line + 1.1 * sp));
    canvas.Rect(int(right) - t, int(line), int(right), int(line + 1.1 * sp));
    Three(canvas, mid - digitW / 2, line + t / 2.0 - digitH / 2, digitW, digitH, std::max(2.0, 0.14 * sp));
    // The beamed three.
    std::vector<int> stems;
    for (int x : {1500, 1650, 1800}) {
        canvas.Chord(0, int(x * u), true, {{131, true}});
        stems.push_back(int(x * u));
    }
    const int beamTop = canvas.StemTop();
    canvas.Rect(stems.front(), beamTop, stems.back() + 3, beamTop + int(0.5 * sp));
    const double cx = (stems.front() + stems.back()) / 2.0;
    Three(canvas, cx - digitW / 2, beamTop - 0.3 * sp - digitH, digitW, digitH, std::max(2.0, 0.14 * sp));
    // Stave 1: three beamed eighths with stems down and a 3 below the beam; their heads lie right of the
    // stems.
    stems.clear();
    for (int x : {800, 950, 1100}) {
        canvas.Chord(1, int(x * u), false, {{133, true}});
        stems.push_back(int(x * u));
    }
    const int beamBottom = canvas.StemBottom();
    canvas.Rect(stems.front(), beamBottom - int(0.5 * sp), stems.back() + 3, beamBottom);
    const double downX = (stems.front() + stems.back()) / 2.0;
    Three(canvas, downX - digitW / 2, beamBottom + 0.3 * sp, digitW, digitH, std::max(2.0, 0.14 * sp));
    return p;
}

TEST_P(ArcPages, ABracketedTripletAndBeamedOnesBecomeTupletsOnlyWithTheOptionOn) {
    const int dpi = GetParam();
    ArcPage p = TupletPage(dpi);
    TRecogSettings settings;
    settings.triplets = true;
    const auto r = RecogniseWith(p.page.get(), settings);
    ASSERT_EQ(r->found, 1);
    const auto tuplets = Spans<CTupletChunkData>(*r->doc.score);
    ASSERT_EQ(tuplets.size(), 3u);
    for (CTupletChunkData* tuplet : tuplets) {
        tuplet->CollectMembers();
        EXPECT_EQ(tuplet->Members().size(), 3u);
        EXPECT_EQ(tuplet->GetActual(), 3);
        EXPECT_EQ(tuplet->GetNormal(), 2);
    }
    const auto without = RecogniseWith(p.page.get(), {});
    EXPECT_TRUE(Spans<CTupletChunkData>(*without->doc.score).empty());
}

// The notes a recognised page plays, by pitch: onset and duration in thirds of a quarter, as the program's
// own reader finds them in the MIDI file written from the score. The score is let go of afterwards: like
// the program's documents, it goes before the MIDI model linked to it.
std::map<int, std::vector<std::pair<int32_t, int32_t>>> PlayedNotes(Recognised& recognised) {
    RegisterScoreToMidi();
    CMidiInstrumentSet instruments;
    CMidi midi;
    instruments.SetModel(&midi);
    midi.SetOwnInstrumentSet(&instruments);
    midi.SetDocument(&recognised.doc);
    recognised.doc.score->AttachMidi(&midi, true);
    QTemporaryDir dir;
    const std::string path = dir.filePath("page.mid").toStdString();
    CMidiFileWriter writer(midi);
    const bool written = writer.Write(path, 0);
    midi.SetDocument(nullptr);
    recognised.doc.score.reset();
    std::map<int, std::vector<std::pair<int32_t, int32_t>>> notes;
    if (!written) {
        ADD_FAILURE() << "the MIDI file was not written";
        return notes;
    }
    CMidiInstrumentSet readInstruments;
    CMidi read;
    read.SetOwnInstrumentSet(&readInstruments);
    CMidiFileReader reader(path);
    if (!reader.Read(read)) {
        ADD_FAILURE() << reader.GetErrorMessage();
        return notes;
    }
    const int32_t third = read.GetTicksPerQuarter() / 3;
    for (int32_t part = 0; part < read.GetPartCount(); ++part)
        for (int32_t t = 0; t < read.GetPart(part)->GetTrackCount(); ++t) {
            CMidiTrack* track = read.GetPart(part)->GetTrack(t);
            for (int32_t i = 0; i < track->GetMeasureCount(); ++i)
                for (const auto& e : track->GetMeasureAt(i)->GetEvents())
                    // The reader splits a note at the barlines it crosses into tied pieces: one note a chain.
                    if (auto* note = dynamic_cast<CMidiNote*>(e.get());
                        note && note->GetStatus() == kStatusNoteOn && !note->GetTiePrevious()) {
                        const auto length = int32_t(note->GetTiedDuration(0));
                        EXPECT_EQ(note->GetAbsoluteTime() % third, 0);
                        EXPECT_EQ(length % third, 0);
                        notes[note->GetPitch()].push_back({note->GetAbsoluteTime() / third, length / third});
                    }
        }
    for (auto& [pitch, list] : notes)
        std::sort(list.begin(), list.end());
    return notes;
}

// What a musician hears from a recognised page: a tie makes its two notes one, triplets last two thirds of
// their written value.
TEST(ArcPage300, ARecognisedTiePlaysAsOneNoteAndTripletsAtTwoThirds) {
    using Notes = std::vector<std::pair<int32_t, int32_t>>;
    // Without its slurs the page's measures hold four quarters, and the last of them is the one tied on.
    ArcPage tiePage = SlurAndTiePage(300, false);
    const auto tied = RecogniseInto(tiePage.page.get());
    ASSERT_EQ(tied->found, 1);
    ASSERT_EQ(Spans<CTieChunkData>(*tied->doc.score).size(), 1u);
    const auto tieNotes = PlayedNotes(*tied);
    ASSERT_EQ(tieNotes.size(), 2u);
    // Stave 0: seven quarters, the fourth tied to the fifth across the barline; stave 1, the page's second
    // line: six quarters.
    const Notes stave0{{0, 3}, {3, 3}, {6, 3}, {9, 6}, {15, 3}, {18, 3}};
    const Notes stave1{{24, 3}, {27, 3}, {30, 3}, {33, 3}, {36, 3}, {39, 3}};
    std::vector<Notes> played;
    for (const auto& [pitch, list] : tieNotes)
        played.push_back(list);
    std::sort(played.begin(), played.end());
    std::vector<Notes> expected{stave0, stave1};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(played, expected);

    ArcPage tupletPage = TupletPage(300);
    TRecogSettings settings;
    settings.triplets = true;
    const auto triplets = RecogniseWith(tupletPage.page.get(), settings);
    ASSERT_EQ(triplets->found, 1);
    const auto tripletNotes = PlayedNotes(*triplets);
    ASSERT_EQ(tripletNotes.size(), 2u);
    // Stave 0, the lower notes: three quarters at two thirds of a quarter each, then three eighths at a
    // third; stave 1, the page's second line: three eighths at a third.
    EXPECT_EQ(tripletNotes.begin()->second, (Notes{{0, 2}, {2, 2}, {4, 2}, {6, 1}, {7, 1}, {8, 1}}));
    EXPECT_EQ(tripletNotes.rbegin()->second, (Notes{{12, 1}, {13, 1}, {14, 1}}));
}

// Stave 0 cut into three measures: a first ending over the second measure with both hooks, a second ending
// over the third with its left hook only.
ArcPage EndingPage(int dpi) {
    ArcPage p;
    p.layout = bvtest::LetterPage(dpi, 2, 1, bvtest::Connector::None);
    for (auto& system : p.layout.systems)
        system.rightBarline = true;
    const double u = dpi / 300.0;
    const int bar = std::max(2, dpi / 150);
    for (int x : {900, 1500}) {
        const int bx = int(x * u);
        const int top = int(std::lround(p.layout.LineY(0, 0, bx)));
        const int bottom = int(std::lround(p.layout.LineY(0, 4, bx))) + 1;
        p.layout.blocks.push_back({bx, top - 1, bx + bar, bottom + 1});
    }
    p.page = bvtest::DrawSynthPage(p.layout);
    bvtest::NoteCanvas canvas(p.layout, p.page.get());
    const double sp = canvas.Space();
    const int t = std::max(2, dpi / 150);
    const int y = int(p.layout.LineY(0, 0, 0) - 3 * sp);
    const int hook = int(2 * sp);
    canvas.Rect(int(910 * u), y, int(1490 * u), y + t);
    canvas.Rect(int(910 * u), y, int(910 * u) + t, y + hook);
    canvas.Rect(int(1490 * u) - t, y, int(1490 * u), y + hook);
    canvas.Rect(int(1510 * u), y, int(2100 * u), y + t);
    canvas.Rect(int(1510 * u), y, int(1510 * u) + t, y + hook);
    return p;
}

TEST_P(ArcPages, FirstAndSecondEndingsMarkTheirBarlinesOnlyWithTheOptionOn) {
    const int dpi = GetParam();
    ArcPage p = EndingPage(dpi);
    TRecogSettings settings;
    settings.endings = true;
    const auto r = RecogniseWith(p.page.get(), settings);
    ASSERT_EQ(r->found, 1);
    const CSystemManager* m = r->doc.score->GetPart(0)->GetSystemManager();
    ASSERT_GE(m->GetSystemCount(), 3);
    // The first ending opens on the barline before the second measure and closes on the one after it, where
    // the second ending opens.
    EXPECT_NE(m->GetSystem(1)->GetStartBarline()->GetAltNumber(), 0);
    EXPECT_TRUE(m->GetSystem(1)->GetEndBarline()->GetAltEnd());
    EXPECT_NE(m->GetSystem(2)->GetStartBarline()->GetAltNumber(), 0);
    EXPECT_FALSE(m->GetSystem(2)->GetEndBarline()->GetAltEnd());

    const auto without = RecogniseWith(p.page.get(), {});
    const CSystemManager* w = without->doc.score->GetPart(0)->GetSystemManager();
    for (int i = 0; i < w->GetSystemCount(); ++i) {
        EXPECT_EQ(w->GetSystem(i)->GetStartBarline()->GetAltNumber(), 0);
        EXPECT_FALSE(w->GetSystem(i)->GetEndBarline()->GetAltEnd());
    }
}

INSTANTIATE_TEST_SUITE_P(Dpi, ArcPages, testing::Values(300, 150));

} // namespace

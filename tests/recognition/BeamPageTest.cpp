// The beams of a page: their stem entries, their lines and the joining of pieces across a gap, and the
// beam manager's bookkeeping when stem records are removed or inserted.
#include "recognition/control/Localizer.h"
#include "recognition/control/RleImage.h"
#include "recognition/notes/LocBeam.h"
#include "recognition/symbols/LocExceptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace recognition;

namespace {

// A small white page whose run image is built on demand.
struct Canvas {
    Canvas(int width, int height) {
        header = RleHeaderFor(width, height);
        bits.assign(header.size, 0xFF);
        rle.Init(&header, &sixth, &unit);
    }
    void Fill(int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                bits[static_cast<size_t>(header.height - 1 - y) * header.stride + (x >> 3)] &=
                    static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    const CRleImage& Build() {
        rle.Rebuild(header, bits.data());
        return rle;
    }
    TRleImageHeader header;
    std::vector<uint8_t> bits;
    int16_t sixth = 50, unit = 4;
    CRleImage rle;
};

TLocBeamSegment Line(int leftX, int leftY, int rightX, int rightY, int thickness) {
    TLocBeamSegment s;
    s.found = 1;
    s.leftX = leftX;
    s.leftY = leftY;
    s.rightX = rightX;
    s.rightY = rightY;
    s.thickness = thickness;
    s.lineCount = 1;
    s.UpdateSlope();
    return s;
}

CLocBeamPage Beam(std::initializer_list<CLocBeamPage::TEntry> entries, int leftX = 100, int rightX = 200) {
    CLocBeamPage b;
    static_cast<TLocBeamSegment&>(b) = Line(leftX, 50, rightX, 50, 6);
    b.Init();
    for (const auto& e : entries)
        b.AddStem(e.stave, e.stem, e.end);
    return b;
}

template <class E, class F> void ExpectThrown(F f) {
    try {
        f();
        ADD_FAILURE() << "nothing thrown";
    } catch (const E&) {
    }
}

TEST(BeamPage, AFullBeamRefusesTheThirtyThirdStemAndGuardsItsEntries) {
    CLocBeamPage b = Beam({});
    for (int i = 0; i < CLocBeamPage::kMaxEntries; ++i)
        ASSERT_EQ(b.AddStem(0, i, 0), 1);
    EXPECT_EQ(b.AddStem(0, 99, 0), 0);
    EXPECT_EQ(b.EntryCount(), 32);
    int index = -1;
    EXPECT_FALSE(b.FindEntry(0, 99, 0, &index));
    EXPECT_EQ(index, 32);
    EXPECT_TRUE(b.FindEntry(0, 5, 0, &index));
    EXPECT_EQ(index, 5);
    b.RemoveEntry(0);
    EXPECT_EQ(b.EntryCount(), 31);
    EXPECT_EQ(b.GetEntry(0).stem, 1);
    ExpectThrown<CLocExc_BadNumStem>([&] { b.GetEntry(31); });
    ExpectThrown<CLocExc_BadNumStem>([&] { b.RemoveEntry(-1); });
}

TEST(BeamPage, TheMajorityIsTheFirstMostHeldStaveAndTheLowerEndOnATie) {
    struct Case {
        std::vector<CLocBeamPage::TEntry> entries;
        int stave, end;
    } cases[] = {
        {{{3, 0, 0}, {3, 1, 0}, {4, 0, 1}, {4, 1, 1}}, 3, 1},
        {{{2, 0, 0}, {5, 0, 0}, {5, 1, 1}}, 5, 0},
        {{{1, 4, 1}}, 1, 1},
    };
    for (const Case& c : cases) {
        CLocBeamPage b = Beam({});
        for (const auto& e : c.entries)
            b.AddStem(e.stave, e.stem, e.end);
        int stave = -1, end = -1;
        b.GetMajority(&stave, &end);
        EXPECT_EQ(stave, c.stave);
        EXPECT_EQ(end, c.end);
    }
    const CLocBeamPage empty = Beam({});
    int stave = 0, end = 0;
    ExpectThrown<CLocExc_NoStemsInBeam>([&] { empty.GetMajority(&stave, &end); });
}

TEST(BeamPage, EntriesSortByStaveThenFromTheRightmostStemRecord) {
    CLocBeamPage b = Beam({{1, 2, 0}, {0, 3, 0}, {1, 7, 1}, {0, 9, 0}});
    b.SortEntries();
    const int expected[][2] = {{0, 9}, {0, 3}, {1, 7}, {1, 2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.GetEntry(i).stave, expected[i][0]);
        EXPECT_EQ(b.GetEntry(i).stem, expected[i][1]);
    }
}

TEST(BeamPage, SlopesMixByExtent) {
    TLocBeamSegment a = Line(0, 0, 100, 0, 5);
    a.slope = 0.2;
    TLocBeamSegment b = Line(200, 0, 300, 0, 5);
    b.slope = 0.4;
    a.MixSlopes(b);
    EXPECT_DOUBLE_EQ(a.slope, 0.30000000000000004);
    TLocBeamSegment point = Line(50, 0, 50, 0, 5);
    point.slope = 0.1;
    point.MixSlopes(b);
    EXPECT_DOUBLE_EQ(point.slope, 0.4);
    TLocBeamSegment own = Line(0, 0, 100, 0, 5);
    own.slope = 0.2;
    own.MixSlopes(point);
    EXPECT_DOUBLE_EQ(own.slope, 0.2);
}

// Two pieces of one beam, the left ending at x 10 and the right starting at 13: the gap's columns 10..13
// are widened to 9..14 and must be inked.
TEST(BeamPage, PiecesJoinAcrossAGapOnlyWhereItIsInked) {
    for (bool inked : {true, false}) {
        Canvas canvas(64, 64);
        canvas.Fill(0, 20, 11, 26);
        canvas.Fill(13, 20, 40, 26);
        if (inked)
            canvas.Fill(9, 20, 15, 26);
        const CRleImage& rle = canvas.Build();
        TLocBeamSegment left = Line(0, 20, 10, 20, 6);
        const TLocBeamSegment right = Line(13, 20, 40, 20, 6);
        EXPECT_EQ(left.JoinSegment(right, 4, rle), inked);
        if (inked) {
            EXPECT_EQ(left.leftX, 0);
            EXPECT_EQ(left.rightX, 40);
            EXPECT_EQ(left.thickness, 6);
        }
    }
    // A band less than 3 pixels high counts as filled.
    Canvas blank(64, 64);
    TLocBeamSegment thin = Line(0, 20, 10, 20, 2);
    EXPECT_TRUE(thin.JoinSegment(Line(13, 20, 40, 20, 2), 4, blank.Build()));
}

TEST(BeamPage, PiecesOfOtherThicknessSlopeOrBandStayApart) {
    Canvas canvas(128, 128);
    const CRleImage& rle = canvas.Build();
    const TLocBeamSegment base = Line(0, 40, 50, 40, 6);
    struct Case {
        TLocBeamSegment other;
        const char* why;
    } cases[] = {
        {Line(20, 40, 70, 40, 2), "thinner than half"},
        {Line(20, 60, 70, 60, 6), "below the band"},
        {Line(20, 40, 70, 100, 6), "steeper"},
        {Line(60, 40, 90, 40, 6), "beyond the gap"},
    };
    for (const Case& c : cases) {
        TLocBeamSegment a = base;
        EXPECT_FALSE(a.JoinSegment(c.other, 4, rle)) << c.why;
    }
    TLocBeamSegment a = base;
    EXPECT_TRUE(a.JoinSegment(Line(20, 41, 70, 41, 6), 4, rle));
    EXPECT_EQ(a.rightX, 70);
}

// A stem beyond the beam's end is joined only across ink. A band drawn upward from its line (negative
// thickness) is measured over the same rows as one drawn downward: the beam falls to the right, and the
// gap runs from the end's row to the row the line reaches at the stem, the thickness taken off.
TEST(BeamPage, AStemBeyondTheEndIsJoinedOnlyAcrossInkWhicheverWayTheBandRuns) {
    for (bool inked : {true, false}) {
        SCOPED_TRACE(inked);
        Canvas canvas(320, 240);
        if (inked)
            canvas.Fill(199, 98, 232, 112);
        const CRleImage& rle = canvas.Build();
        CLocBeamPage beam;
        static_cast<TLocBeamSegment&>(beam) = Line(100, 50, 200, 100, -6);
        beam.Init();
        const TLocRect stem{230, 60, 232, 130}; // the band lies inside it, below its middle
        int end = -1;
        EXPECT_EQ(beam.TestStem(stem, 40, 40, rle, &end), inked);
    }
}

TEST(BeamManager, RemovingAStemRenumbersItsStaveAndDropsAnEmptiedBeam) {
    CLocMgrBeam beams;
    beams.AppendBeam(Beam({{0, 4, 0}}, 100));
    beams.AppendBeam(Beam({{0, 1, 0}, {0, 2, 0}, {1, 2, 0}}, 300));
    beams.RemoveStem(0, 4);
    ASSERT_EQ(beams.GetBeamCount(), 1);
    beams.RemoveStem(0, 1);
    ASSERT_EQ(beams.GetStemCount(0), 2);
    EXPECT_EQ(beams.Beam(0).GetEntry(0).stem, 1); // stave 0's stem 2 moved down
    EXPECT_EQ(beams.Beam(0).GetEntry(1).stem, 2); // stave 1 untouched
    EXPECT_EQ(beams.GetStemCount(5), -1);
    int x = 0, y = 0;
    EXPECT_EQ(beams.GetLeftEnd(1, &x, &y), -1);
    EXPECT_EQ(beams.GetLeftEnd(0, &x, &y), 0);
    EXPECT_EQ(x, 300);
}

TEST(BeamManager, ASplitStemHandsOnlyItsLowerEndToTheNewRecord) {
    struct Case {
        int split;
        int upperEntry, lowerEntry, laterEntry;
    } cases[] = {{1, 3, 4, 6}, {0, 4, 4, 6}};
    for (const Case& c : cases) {
        CLocMgrBeam beams;
        beams.AppendBeam(Beam({{0, 3, 0}, {0, 5, 0}}, 100));
        beams.AppendBeam(Beam({{0, 3, 1}, {1, 3, 1}}, 200));
        beams.RenumberForInsertedStem(0, 3, c.split);
        EXPECT_EQ(beams.Beam(0).GetEntry(0).stem, c.upperEntry) << c.split;
        EXPECT_EQ(beams.Beam(0).GetEntry(1).stem, c.laterEntry) << c.split;
        EXPECT_EQ(beams.Beam(1).GetEntry(0).stem, c.lowerEntry) << c.split;
        EXPECT_EQ(beams.Beam(1).GetEntry(1).stem, 3) << c.split; // another stave
    }
}

// A stem of two voices split by the assembly: the new lower record, right after the stem, takes the beam
// at the stem's lower end; the beam at its upper end stays, and the stems after it move on by one.
TEST(BeamManager, TheAssemblysSplitStemTakesTheLowerEndBeam) {
    CLocalizer localizer;
    CLocStave* stave = localizer.GetStave(0);
    stave->InsertStem(0, CLocStem{});
    stave->InsertStem(1, CLocStem{});
    localizer.beams.AppendBeam(Beam({{0, 0, 0}, {0, 1, 0}}, 100));
    localizer.beams.AppendBeam(Beam({{0, 0, 1}}, 200));
    ASSERT_EQ(localizer.NoteAssembly().InsertSplitStem(0, 0, CLocStem{}), 1);
    EXPECT_EQ(stave->StemCount(), 3);
    EXPECT_EQ(localizer.beams.Beam(0).GetEntry(0).stem, 0);
    EXPECT_EQ(localizer.beams.Beam(0).GetEntry(1).stem, 2);
    EXPECT_EQ(localizer.beams.Beam(1).GetEntry(0).stem, 1);
}

TEST(BeamManager, ABeamBoxIsSpannedByItsEndPoints) {
    CLocMgrBeam beams;
    CLocBeamPage b = Beam({{0, 0, 0}, {0, 1, 0}}, 100, 200);
    b.rightY = 70;
    beams.AppendBeam(b);
    TLocBox probe{150, 60, 160, 65};
    ASSERT_TRUE(beams.FindBeam(&probe));
    EXPECT_EQ(probe.top, 50);
    EXPECT_EQ(probe.bottom, 70);
    TLocBox away{150, 80, 160, 90};
    EXPECT_FALSE(beams.FindBeam(&away));
}

} // namespace

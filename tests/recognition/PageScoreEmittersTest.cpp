// The page score builder's emitters on hand-made pages: where symbols land once clefs and signatures have
// taken the start of a measure, which time signatures are kept, the heights of a beam, chord names from
// the chord library, and staves that reach into the stave above.
#include "RecogTestUtil.h"
#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/GuchLibrary.h"
#include "notation/GuitarChordChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/RestChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/StemChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "recognition/control/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/ScoreTreeFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace recognition;

namespace {

constexpr int kDpi = 300;

int32_t Units(int pixels) {
    return pixels * 9144 / kDpi;
}

using bvtest::MakeStave;

struct EmitterFixture : ::testing::Test {
    EmitterFixture() {
        treefix::RegisterKinds();
        record = std::make_unique<TPageRecord>();
        format.SetSizeFromPixels(2550, 3300, kDpi);
        format.topMargin = format.bottomMargin = format.leftMargin = format.rightMargin = 0;
    }
    // Staves as (top row, connection word) pairs; a builder's first page, or the next one of its part.
    void Page(std::initializer_list<std::pair<int, int>> staves) {
        *record = TPageRecord{};
        int i = 0;
        for (const auto& [top, connection] : staves)
            MakeStave(record->staves[i++], top, connection);
        record->staveCount = i;
        if (!builder) {
            builder = std::make_unique<CPageScoreBuilder>(doc.score.get());
            builder->OpenPart();
        } else {
            builder->FinishPage();
        }
        builder->StartPage("", ++page, format, kDpi);
        builder->AddStavesAndMeasures(*record);
    }
    CSystemManager* Manager() const { return builder->Part()->GetSystemManager(); }
    CMeasure* Measure(int column, int staff = 0) const {
        return Manager()->GetSystem(column)->GetMeasure(staff);
    }
    // The position of a quarter's event with its stem at pixel x of the page's first stave.
    int32_t StemPosition(int x, bool up) {
        EXPECT_TRUE(builder->SeekCursor(0, 0));
        CStemChunk* stem = builder->AddNote(0, x, 4, 0, up, nullptr);
        return stem ? stem->GetVerticalEvent()->GetPosition() : -1;
    }
    template <class T> T* Find(CMeasure* measure) const {
        for (const auto& chunk : measure->Chunks())
            if (auto* found = dynamic_cast<T*>(chunk.get()))
                return found;
        return nullptr;
    }

    treefix::TreeDocument doc;
    CPageFormat format;
    std::unique_ptr<TPageRecord> record;
    std::unique_ptr<CPageScoreBuilder> builder;
    int page = 0;
};

// A clef at the line's start stands at position 0 and takes the measure's start: every symbol after it
// divides the room right of the clef. A stem stands a unit before its x when it points up and a unit
// after it when it points down; events stay at 0 or more, and a dynamic left of the room keeps its place
// before it. The columns are pixels 100 to 1100 and 1100 to 2100, 30480 units each; right of the clef in
// the first, 28347 are left.
TEST_F(EmitterFixture, SymbolsDivideTheRoomRightOfTheClef) {
    Page({{300, 0}});
    ASSERT_GE(builder->SplitColumnAt(0, 1000), 0);
    ASSERT_EQ(Measure(0)->GetSystemLayoutWidth(), Units(1000));
    // Without a clef the room starts at the column's edge: a unit is 32768 / 30480 of a position.
    EXPECT_EQ(StemPosition(1100, false), 1);
    EXPECT_EQ(StemPosition(1100, true), 0);

    builder->AddClef(0, TLocRect{110, 280, 170, 400}, 1);
    const CClefChunk* clef = Find<CClefChunk>(Measure(0));
    ASSERT_NE(clef, nullptr);
    EXPECT_EQ(clef->GetPosition(), 0);
    EXPECT_EQ(clef->GetType(), 1);
    const int32_t start = Units(170) - Units(100); // 2133
    EXPECT_EQ(builder->GetFirstFreePosition(Measure(0)), start);
    EXPECT_EQ(builder->GetFirstFreePosition(Measure(1)), 0);

    // A rest left of the room stands at its start.
    builder->AddRest(0, 140, 4, 0, TLocRect{140, 320, 160, 360}, 0);
    const CRestChunk* rest = nullptr;
    for (const auto& chunk : Measure(0)->Chunks())
        if (auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk.get()))
            if (auto* r = dynamic_cast<const CRestChunk*>(event->GetVoiceChunk(0)))
                rest = r;
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->GetVerticalEvent()->GetPosition(), 0);

    struct Case {
        int x;
        bool up;
        int32_t position;
    } cases[] = {
        {170, false, 1},     // a unit right of the first free position: 32768 / 28347
        {170, true, 0},      // a unit left of it: -1, kept at 0
        {600, false, 15152}, // (15240 + 1 - 2133) * 32768 / 28347
        {600, true, 15150},  // (15240 - 1 - 2133) * 32768 / 28347
    };
    for (const Case& c : cases)
        EXPECT_EQ(StemPosition(c.x, c.up), c.position) << c.x << (c.up ? " up" : " down");

    builder->AddDynamic(0, TLocRect{150, 400, 190, 430}, 5);
    const CDynaSymbolChunk* dynamic = Find<CDynaSymbolChunk>(Measure(0));
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(dynamic->GetPosition(), -703); // (1524 - 2133) * 32768 / 28347

    // A clef inside the measure takes its own place and leaves the start alone.
    builder->AddClef(0, TLocRect{600, 280, 640, 400}, 0x80 | 2);
    const CClefChunk* inside = nullptr;
    for (const auto& chunk : Measure(0)->Chunks())
        if (auto* c = dynamic_cast<const CClefChunk*>(chunk.get()); c && c->GetType() == 2)
            inside = c;
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->GetPosition(), 15151); // (15240 - 2133) * 32768 / 28347
    EXPECT_EQ(builder->GetFirstFreePosition(Measure(0)), start);
}

// A key signature joins the measure that holds its centre, even when its left edge lies before the
// barline, and takes that measure's start up to its right edge.
TEST_F(EmitterFixture, AKeySignatureJoinsTheMeasureOfItsCentre) {
    Page({{300, 0}});
    ASSERT_GE(builder->SplitColumnAt(0, 1000), 0); // columns at pixels 100..1100 and 1100..2100
    ASSERT_TRUE(builder->SeekCursor(0, 0));
    builder->AddKeySignature(0, TLocRect{1080, 280, 1140, 400}, CKeySignatureChunk::kFlats, 2);
    EXPECT_EQ(Measure(0)->GetOwnKeySignature(), nullptr);
    const CKeySignatureChunk* key = Measure(1)->GetOwnKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetCount(), 2);
    EXPECT_TRUE(key->HasFlats());
    EXPECT_EQ(builder->GetFirstFreePosition(Measure(1)), Units(1140) - Units(100) - Units(1000));
    EXPECT_EQ(builder->GetFirstFreePosition(Measure(0)), 0);
    // The first note after the signature stands at the measure's start.
    EXPECT_EQ(StemPosition(1140, true), 0);
}

// A time signature goes to the column of its right edge. One in the right half of its column and right of
// the line's middle, or within a staff space (20 pixels) of the line's end, announces the next line and is
// dropped. A kept one takes the start of every measure of its column up to its right edge.
TEST_F(EmitterFixture, TimeSignaturesNearALinesEndAreDropped) {
    struct Case {
        int right;
        int column; // that holds the right edge; columns at pixels 100..1100 and 1100..2100
        bool kept;
    } cases[] = {
        {200, 0, true},   // left half of the first column
        {1090, 0, true},  // right half, but left of the line's middle (1100)
        {1300, 1, true},  // right of the middle, but in the left half of its column
        {1600, 1, true},  // at its column's middle
        {1601, 1, false}, // right half and right of the middle
        {2095, 1, false}, // the line's end
    };
    for (const Case& c : cases) {
        builder.reset();
        Page({{300, kStaveJoinedBelow}, {500, 0}});
        ASSERT_GE(builder->SplitColumnAt(0, 1000), 0);
        ASSERT_TRUE(builder->SeekCursor(0, 0));
        builder->AddTimeSignature(0, TLocRect{c.right - 40, 300, c.right, 380}, 3, 4);
        CSystem* column = Manager()->GetSystem(c.column);
        EXPECT_EQ(column->HasOwnTimeSignature(), c.kept) << c.right;
        const int32_t offset = Units(c.right) - Units(100) - (c.column == 1 ? Units(1000) : 0);
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(builder->GetFirstFreePosition(column->GetMeasure(k)), c.kept ? offset : 0)
                << c.right << " staff " << k;
        if (c.kept) {
            EXPECT_EQ(column->GetTimeSignature()->GetNumerator(), 3);
            EXPECT_EQ(column->GetTimeSignature()->GetDenominator(), 4);
        }
    }
    // A sign (common time, code 1) comes as 0 over its code.
    builder.reset();
    Page({{300, 0}});
    ASSERT_TRUE(builder->SeekCursor(0, 0));
    builder->AddTimeSignature(0, TLocRect{160, 300, 200, 380}, 0, 1);
    ASSERT_TRUE(Manager()->GetSystem(0)->HasOwnTimeSignature());
    EXPECT_EQ(Manager()->GetSystem(0)->GetTimeSignature()->GetNumerator(), 1);
    EXPECT_EQ(Manager()->GetSystem(0)->GetTimeSignature()->GetDenominator(), 0);
}

// A beam's ends stand at the rows of the beam line's ends, as fine staff positions of the cursor's stave
// (rows 300 to 380: 25 units a row above the bottom line); without a stave under the cursor there is none.
TEST_F(EmitterFixture, ABeamStandsAtTheRowsOfItsEnds) {
    Page({{300, 0}});
    EXPECT_EQ(builder->AddBeam(0, 260, 250), nullptr);
    ASSERT_TRUE(builder->SeekCursor(0, 0));
    CBeamChunkData* beam = builder->AddBeam(0, 260, 250);
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(beam->GetStartHeight(), 0x8000000 | (0x800000 + 25 * 120));
    EXPECT_EQ(beam->GetEndHeight(), 0x8000000 | (0x800000 + 25 * 130));
    EXPECT_EQ(beam->GetStaff(), Manager()->GetStaff(0));
}

// The chord library of the test's own user folder: C# and Db with one shape, then A minor.
class ChordLibraryHome {
public:
    ChordLibraryHome() : saved_(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
        const std::string path = GetUserChordLibraryPath();
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
        CGuchLibrary library;
        CGuitarChordChunk entry;
        for (const CGuitarChordData& chord : {Entry(0x01 | CGuitarChordData::kSharp, Shape()),
                                              Entry(0x02 | CGuitarChordData::kFlat, Shape()), Minor()}) {
            entry.SetChordData(chord);
            library.Append(entry);
        }
        EXPECT_TRUE(library.WriteLibrary(path));
    }
    ~ChordLibraryHome() { qputenv("XDG_DATA_HOME", saved_); }
    ChordLibraryHome(const ChordLibraryHome&) = delete;
    ChordLibraryHome& operator=(const ChordLibraryHome&) = delete;

    static std::vector<int> Shape() { return {-1, 4, 6, 6, 6, 4}; }
    // A chord of the root with the frets from the lowest string (-1 muted).
    static CGuitarChordData Entry(uint8_t root, const std::vector<int>& frets) {
        CGuitarChordChunk chord;
        chord.ResetDiagram();
        chord.Chord().root = root;
        int i = 0;
        for (int f : frets)
            chord.Chord().strings[size_t(i++)] = static_cast<uint16_t>(f < 0 ? 0x20 : (0x10 | f));
        return chord.Chord();
    }
    static CGuitarChordData Minor() {
        CGuitarChordData minor = Entry(0x06, {0, 1, 2, 2, 0, -1});
        minor.SetQuality("min");
        return minor;
    }
    static TGuitarChordRecord Record(const CGuitarChordData& chord) {
        const auto bytes = chord.ToBytes();
        TGuitarChordRecord record{};
        std::copy(bytes.begin(), bytes.end(), record.begin());
        return record;
    }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
};

// A recognised diagram is named from the chord library as the key in effect spells it: the key of the
// nearest measure of the staff, at or before the chord's, that starts one. The chord stands at the
// fraction of its centre.
TEST_F(EmitterFixture, AChordDiagramIsNamedAsTheKeyInEffectSpellsIt) {
    ChordLibraryHome home;
    struct Case {
        int keyKind; // 0 no key signature
        uint8_t root;
    } cases[] = {
        {0, 0x01 | CGuitarChordData::kSharp},
        {CKeySignatureChunk::kSharps, 0x01 | CGuitarChordData::kSharp},
        {CKeySignatureChunk::kFlats, 0x02 | CGuitarChordData::kFlat},
    };
    for (const Case& c : cases) {
        builder.reset();
        Page({{300, 0}});
        ASSERT_GE(builder->SplitColumnAt(0, 1000), 0);
        ASSERT_TRUE(builder->SeekCursor(0, 0));
        if (c.keyKind)
            builder->AddKeySignature(0, TLocRect{150, 280, 190, 400}, c.keyKind, 3);
        // The diagram's left edge lies in the first column, its centre in the second.
        const TGuitarChordRecord read =
            ChordLibraryHome::Record(ChordLibraryHome::Entry(0, ChordLibraryHome::Shape()));
        CGuitarChordChunk* chord = builder->AddGuitarChordAt(0, TLocRect{1060, 150, 1160, 200}, read, false);
        ASSERT_NE(chord, nullptr);
        EXPECT_EQ(chord->GetMeasure(), Measure(1));
        EXPECT_EQ(chord->Chord().root, c.root) << c.keyKind;
        EXPECT_EQ(chord->Chord().StringCount(), 6);
        EXPECT_EQ(chord->GetPosition(), (Units(1110) - Units(100) - Units(1000)) * 32768 / Units(1000));
    }
}

// With the look-up flag a chord keeps its diagram only when the library knows its name.
TEST_F(EmitterFixture, ALookedUpChordUnknownToTheLibraryLosesItsDiagram) {
    ChordLibraryHome home;
    Page({{300, 0}});
    ASSERT_TRUE(builder->SeekCursor(0, 0));
    CGuitarChordChunk* known = builder->AddGuitarChordAt(
        0, TLocRect{500, 150, 600, 200}, ChordLibraryHome::Record(ChordLibraryHome::Minor()), true);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->Chord().StringCount(), 6);
    EXPECT_EQ(known->Chord().strings[1], 0x11);
    EXPECT_EQ(builder->Statistics().chordSpacingCount, 1);

    CGuitarChordData seventh = ChordLibraryHome::Entry(0x05, {3, 2, 0, 0, 0, 1});
    seventh.SetQuality("7");
    CGuitarChordChunk* unknown =
        builder->AddGuitarChordAt(0, TLocRect{800, 150, 900, 200}, ChordLibraryHome::Record(seventh), true);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Chord().root, 0x05);
    EXPECT_EQ(unknown->Chord().StringCount(), 0);
    EXPECT_EQ(unknown->Chord().strings[0], 0);
    // A cleared diagram has no strings to measure.
    EXPECT_EQ(builder->Statistics().chordSpacingCount, 1);
}

// A stave whose top row lies above the previous stave's bottom row is laid out touching it, and its staff
// keeps the overlap. A staff that comes again in the next line (a one-stave line maps onto the bottom
// staff) keeps it too; the next page, where the staff stands clear of the staff above, clears it.
TEST_F(EmitterFixture, AStaveReachingIntoTheOneAboveMarksItsStaff) {
    Page({{300, kStaveJoinedBelow}, {360, 0}, {700, 0}});
    ASSERT_EQ(builder->CountLines(), 2);
    CStaff* upper = Manager()->GetStaff(0);
    CStaff* lower = Manager()->GetStaff(1);
    EXPECT_EQ(builder->GetStaffOverlap(upper), 0);
    EXPECT_EQ(builder->GetStaffOverlap(lower), Units(360 - 380));
    EXPECT_LT(builder->GetStaffOverlap(lower), 0);
    EXPECT_EQ(Measure(0, 0)->GetParam(1), 0);
    EXPECT_EQ(Measure(0, 1)->GetParam(0), 0);

    Page({{300, kStaveJoinedBelow}, {500, 0}});
    EXPECT_EQ(builder->GetStaffOverlap(lower), 0);
    EXPECT_EQ(builder->GetStaffOverlap(upper), 0);
}

} // namespace

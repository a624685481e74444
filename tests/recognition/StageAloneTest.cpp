// Stages run alone: each stage object built over a small run image of the test's own with only the
// records it reads, without a page recogniser around it.
#include "NoteSynthetic.h"
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "recognition/control/BarlineStage.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/Localizer.h"
#include "recognition/control/PageModel.h"
#include "recognition/control/StaveParams.h"
#include "recognition/control/StaveStage.h"
#include "recognition/notes/NoteAssemblyStage.h"
#include "recognition/notes/NoteheadStage.h"
#include "recognition/symbols/OssiaStage.h"
#include "recognition/symbols/SignStage.h"
#include "recognition/symbols/Signatures.h"
#include "recognition/symbols/SignsBetweenStavesStage.h"
#include "recognition/symbols/SymbolDriver.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace recognition;
using bvtest::Connector;
using bvtest::SynthPage;

namespace {

// The run images of a drawn page, with the units the page recogniser gives a page of that resolution.
struct RunImage {
    explicit RunImage(const SynthPage& layout) : RunImage(bvtest::DrawSynthPage(layout), layout.dpi) {}
    RunImage(bvtest::PagePtr drawn, int dpi) : page(std::move(drawn)) {
        const int width = images::GetImageWidth(page.get()), height = images::GetImageHeight(page.get());
        lineUnit = LineUnitForDpi(dpi);
        sixthInch = SixthInchForDpi(dpi);
        header = RleHeaderFor(width, height);
        rle.Init(&header, &sixthInch, &lineUnit);
        rle.Rebuild(header, page->bits);
        profile.assign(std::max(width, height) * 2 + 16, 0);
        inputs = {&rle, static_cast<int16_t>(dpi), lineUnit, sixthInch, width, height, profile.data()};
    }
    bvtest::PagePtr page;
    int16_t lineUnit = 0;
    int16_t sixthInch = 0;
    TRleImageHeader header;
    CRleImage rle;
    std::vector<int16_t> profile;
    TPageInputs inputs;
};

// A page a third of a letter page wide with `staves` staves, the first `joined` of them one system.
SynthPage SmallPage(int staves, int joined) {
    SynthPage layout;
    layout.width = 1200;
    layout.height = 300 + 250 * staves;
    for (int s = 0; s < staves; ++s)
        layout.staves.push_back({150.0 + 250 * s, 100, 1100, false});
    if (joined > 1)
        layout.systems.push_back({0, joined - 1, Connector::Barline, false});
    return layout;
}

TEST(StaveStageAlone, FindsTheDrawnStavesAndSystemsIntoTheRecordItIsHanded) {
    struct Case {
        int staves;
        int joined;
        std::vector<TSystemSpan> systems;
    };
    const Case cases[] = {
        {1, 0, {{0, 0}}},
        {2, 0, {{0, 0}, {1, 1}}},
        {2, 2, {{0, 1}}},
        {3, 2, {{0, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        const SynthPage layout = SmallPage(c.staves, c.joined);
        RunImage image(layout);
        TPageRecord record;
        std::vector<TPageNotice> notices;
        CStaveStage stage(image.inputs, record, notices);
        ASSERT_EQ(stage.FindLongRuns(), 1) << c.staves << " staves";
        ASSERT_EQ(record.staveCount, c.staves);
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(record.currentIndex, 0);
        for (int s = 0; s < c.staves; ++s) {
            EXPECT_NEAR(record.staves[s].spacing, layout.spacing, 1) << "stave " << s;
            for (int line = 0; line < 5; ++line)
                EXPECT_NEAR(bvtest::FoundLineY(record.staves[s], line, 600), layout.DrawnY(s, line, 600), 1.0)
                    << "stave " << s << " line " << line;
        }
        const auto systems = CollectSystems(record);
        ASSERT_EQ(systems.size(), c.systems.size()) << c.staves << " staves, " << c.joined << " joined";
        for (size_t k = 0; k < systems.size(); ++k) {
            EXPECT_EQ(systems[k].first, c.systems[k].first);
            EXPECT_EQ(systems[k].last, c.systems[k].last);
        }
    }
}

TEST(StaveStageAlone, APageWithoutLinesLeavesTheRecordEmpty) {
    SynthPage layout = SmallPage(0, 0);
    layout.blocks = {{500, 100, 520, 200}}; // a short thick stroke: no long run
    RunImage image(layout);
    TPageRecord record;
    std::vector<TPageNotice> notices;
    CStaveStage stage(image.inputs, record, notices);
    EXPECT_EQ(stage.FindLongRuns(), 0);
    EXPECT_EQ(record.staveCount, 0);
    EXPECT_TRUE(notices.empty());
}

// The barline stage over a page record the stave stage filled, without a recogniser: the barlines drawn
// through a lone stave and through a system of two become the measure cuts of their lines.
TEST(BarlineStageAlone, CutsTheLinesOfTheStaveRecordsItIsHanded) {
    SynthPage layout = SmallPage(3, 2);
    layout.systems[0].rightBarline = true;
    const int right = layout.staves[0].right;
    const auto bar = [&](int first, int last, int x) {
        layout.blocks.push_back({x, layout.FirstRow(first, 0, x), x + 3, layout.FirstRow(last, 4, x) + 3});
    };
    bar(0, 1, 500);
    bar(2, 2, 400);
    bar(2, 2, 800);
    bar(2, 2, right - 3);
    RunImage image(layout);
    TPageRecord record;
    std::vector<TPageNotice> notices;
    ASSERT_EQ(CStaveStage(image.inputs, record, notices).FindLongRuns(), 1);
    ASSERT_EQ(record.staveCount, 3);

    CBarlineStage stage(image.inputs, notices);
    stage.BindPage(&record);
    stage.ResetTables();
    ASSERT_EQ(stage.GetBarlines(), 1);
    CPageMeasureLines lines(record);
    ASSERT_EQ(stage.BuildSystemsAndMeasures(lines), 1);
    EXPECT_TRUE(notices.empty());

    const std::vector<std::vector<int>> expected = {{500, right}, {400, 800, right}};
    ASSERT_EQ(lines.CountLines(), 2);
    for (int g = 0; g < 2; ++g) {
        const auto& line = lines.Line(g);
        ASSERT_EQ(line.barlines.size(), expected[g].size() + 1) << "line " << g;
        for (size_t k = 0; k < expected[g].size(); ++k)
            EXPECT_NEAR(line.left + line.barlines[k + 1].x, expected[g][k], layout.spacing)
                << "line " << g << " cut " << k;
    }
}

TEST(BarlineStageAlone, WithoutAPageRecordFindsNothing) {
    RunImage image(SmallPage(1, 0));
    std::vector<TPageNotice> notices;
    CBarlineStage stage(image.inputs, notices);
    stage.ResetTables();
    EXPECT_EQ(stage.GetBarlines(), 0);
    EXPECT_TRUE(notices.empty());
}

// The rows [top, bottom) of a bilevel page as a page of their own.
bvtest::PagePtr CropRows(const images::TPageImage* from, int top, int bottom, int dpi) {
    bvtest::PagePtr band(images::NewImage(), images::FreeImage);
    images::CreateImage(band.get(), bottom - top, images::GetImageWidth(from), images::kKindBilevel);
    images::SetImageResolutionX(band.get(), dpi);
    images::SetImageResolutionY(band.get(), dpi);
    const size_t rowBytes = (static_cast<size_t>(images::GetImageWidth(from)) + 7) / 8;
    for (int y = top; y < bottom; ++y)
        std::memcpy(images::GetImageRow(band.get(), y - top), images::GetImageRow(from, y), rowBytes);
    return band;
}

// The sign stage over one engraved stave cut out of a page of signatures, with a page record of its own
// from the stave stage and a localizer of its own, as the symbol driver calls it at a stave's start: the
// clef, then the key after the clef, then the time signature after the key, filed with the localizer.
TEST(SignStageAlone, ReadsTheClefKeyAndTimeAtAStavesStart) {
    constexpr int kDpi = 300;
    images::CGear gear;
    const std::string path = bvtest::FixturePath("recognition/signatures-300.tif");
    ASSERT_EQ(gear.LoadPage(path.c_str(), 1, false), 0) << path;
    ASSERT_TRUE(gear.Image() && gear.IsBilevel());
    RunImage whole(CropRows(gear.Image(), 0, images::GetImageHeight(gear.Image()), kDpi), kDpi);
    TPageRecord pageRecord;
    std::vector<TPageNotice> notices;
    ASSERT_EQ(CStaveStage(whole.inputs, pageRecord, notices).FindLongRuns(), 1);

    struct Case {
        int stave; // on the page, top to bottom
        int clef;
        int key; // the key word
        int time;
    };
    const Case cases[] = {
        {0, kClefTreble, 0, 2 * 256 + 4},
        {1, kClefBass, kKeySharps | 2, 3 * 256 + 4},
        {2, kClefAlto, kKeyFlats | 3, 4 * 256 + 4},
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.stave, pageRecord.staveCount);
        const TStaveRecord& onPage = pageRecord.staves[c.stave];
        const int H = onPage.samples[0].y[4] - onPage.samples[0].y[0];
        // The stave with a stave height of margin above and below: a page a fifth as high as the page.
        const int top = std::max(0, onPage.samples[0].y[0] - H);
        const int bottom = std::min<int>(images::GetImageHeight(gear.Image()), onPage.samples[0].y[4] + H);
        RunImage image(CropRows(gear.Image(), top, bottom, kDpi), kDpi);
        TPageRecord record;
        ASSERT_EQ(CStaveStage(image.inputs, record, notices).FindLongRuns(), 1);
        ASSERT_EQ(record.staveCount, 1) << "stave " << c.stave;

        CLocalizer localizer(&image.rle, &record);
        CSignStage stage(image.inputs);
        stage.BindPage(&record);
        stage.BindLocalizer([&]() -> CLocalizer& { return localizer; });
        std::vector<int16_t> work(static_cast<size_t>(kSignatureBuffers) *
                                  (std::max(image.inputs.width, image.inputs.height) + 16));
        stage.SetCurrentStave(0);
        TShortRect boxes[9] = {};
        EXPECT_EQ(stage.ClassifyStaveStartClef(record.staves[0], 0, work.data(), &boxes[0]), c.clef)
            << "stave " << c.stave;
        boxes[1] = boxes[0];
        int16_t key = static_cast<int16_t>(stage.DetectKeySignature(true, c.clef, boxes, work.data()));
        EXPECT_EQ(key, c.key) << "stave " << c.stave;
        int16_t time = 0;
        TStaveSignsView view{&key, &time, boxes};
        ASSERT_EQ(stage.RecognizeTimeSignatures(&view, 1, work.data()), 1);
        EXPECT_EQ(time, c.time) << "stave " << c.stave;
        ASSERT_EQ(localizer.timeSignatures.GetCount(), 1) << "stave " << c.stave;
        const auto& filed = static_cast<const CLocMgr::TTimeSignItem&>(localizer.timeSignatures.GetItem(0));
        EXPECT_EQ(filed.first * 256 + filed.second, c.time);
        EXPECT_LT(boxes[0].right, boxes[8].left) << "the time signature stands after the clef";
    }
    EXPECT_TRUE(notices.empty());
}

// The bands of a stave as the symbol driver hands them to the stem stage for a stave whose lines are level:
// above (box 1), on (box 2) and below (box 3), each stopping short of a neighbouring stave.
void StaveBands(const TStaveRecord* previous, const TStaveRecord& stave, const TStaveRecord* next, int height,
                TShortRect boxes[4]) {
    const int y1 = stave.samples[0].y[0], y5 = stave.samples[0].y[4], h = y5 - y1;
    const int top1 =
        previous ? std::max(y1 - 2 * h, previous->samples[0].y[4] + h / 4) : std::max(y1 - 2 * h, 0);
    const int bottom3 =
        next ? std::min(y5 + 2 * h, next->samples[0].y[0] - h / 4) : std::min(y5 + 2 * h, height);
    const auto box = [&](int top, int bottom) {
        return TShortRect{static_cast<int16_t>(stave.left), static_cast<int16_t>(top),
                          static_cast<int16_t>(stave.right), static_cast<int16_t>(bottom)};
    };
    boxes[0] = {};
    boxes[1] = box(top1, y1);
    boxes[2] = box(y1 - h / 2, y5 + h / 2);
    boxes[3] = box(y5, bottom3);
}

// The stave parameters' working buffers a page's staves share, as the symbol driver makes them.
struct StemWorkBuffers {
    explicit StemWorkBuffers(const TPageInputs& page)
        : length(std::max(page.width, page.height)),
          working(kStaveParamsBuffers, std::vector<int16_t>(length + 16)) {
        for (int b = 0; b < kStaveParamsBuffers; ++b)
            pointers[b] = working[b].data();
    }
    int length;
    std::vector<std::vector<int16_t>> working;
    int16_t* pointers[kStaveParamsBuffers];
};

// The stem stage over every stave of the record, into the localizer's stave records: the candidates of
// each stave's bands, its parameters (head widths a quarter of its height), its stems, then the stems
// shared between staves and their beam ends.
void RunStemStage(const RunImage& image, const TPageRecord& record, CLocalizer& localizer,
                  StemWorkBuffers& buffers) {
    CStemStage& stage = localizer.StemStage();
    std::vector<int16_t> profile1(4 * buffers.length + 16), profile2(4 * buffers.length + 16);
    for (int v = 0; v < record.staveCount; ++v) {
        const TStaveRecord* previous = v > 0 ? &record.staves[v - 1] : nullptr;
        const TStaveRecord* next = v + 1 < record.staveCount ? &record.staves[v + 1] : nullptr;
        TShortRect boxes[4];
        StaveBands(previous, record.staves[v], next, image.inputs.height, boxes);
        stage.FindCandidates(previous, &record.staves[v], next, profile1.data(), profile2.data(), boxes, v);
        const int h = record.staves[v].samples[0].y[4] - record.staves[v].samples[0].y[0];
        stage.SetUpStave(v, &record.staves[v], &image.header, (h + 2) / 4, (h + 2) / 4, false);
        stage.AddStemsFromCandidates(v, buffers.pointers);
    }
    stage.ShareStemsBetweenStaves();
    stage.FindBeamEnds();
}

// The stem stage over two staves with a localizer of its own: the strokes taller than a staff space in
// each stave's bands become that stave's stems, right to left, with the drawn ends.
TEST(StemStageAlone, FindsEachStavesStemsInTheStrokesDrawnThere) {
    SynthPage layout = SmallPage(2, 0);
    const int s = layout.spacing;
    struct Stroke {
        int stave; // the stave it stands in; -1: not a stem
        int left, top, bottom;
    };
    const Stroke strokes[] = {
        {0, 300, 100, 182},      // from above the first stave into its second space
        {0, 600, 160, 270},      // from its first space to below it
        {-1, 800, 110, 110 + s}, // exactly one staff space tall, above it
        {1, 500, 420, 520},      // inside the second stave and below it
        {1, 900, 330, 390},      // above the second stave, clear of the first
    };
    for (const Stroke& k : strokes)
        layout.blocks.push_back({k.left, k.top, k.left + 3, k.bottom});
    RunImage image(layout);
    TPageRecord record;
    std::vector<TPageNotice> notices;
    ASSERT_EQ(CStaveStage(image.inputs, record, notices).FindLongRuns(), 1);
    ASSERT_EQ(record.staveCount, 2);

    CLocalizer localizer(&image.rle, &record);
    StemWorkBuffers buffers(image.inputs);
    RunStemStage(image, record, localizer, buffers);

    for (int v = 0; v < 2; ++v) {
        std::vector<Stroke> expected;
        for (const Stroke& k : strokes)
            if (k.stave == v)
                expected.insert(expected.begin(), k); // the stave keeps its stems right to left
        const CLocStave* stave = localizer.FindStave(v);
        ASSERT_NE(stave, nullptr);
        ASSERT_EQ(stave->StemCount(), static_cast<int>(expected.size())) << "stave " << v;
        for (int i = 0; i < stave->StemCount(); ++i) {
            const TLocRect& box = stave->Stem(i).stemBox;
            EXPECT_NEAR(box.left, expected[i].left, 1) << "stave " << v << " stem " << i;
            EXPECT_EQ(box.top, expected[i].top) << "stave " << v << " stem " << i;
            EXPECT_EQ(box.bottom, expected[i].bottom) << "stave " << v << " stem " << i;
            EXPECT_FALSE(stave->Stem(i).copied);
        }
    }
}

// A drawn page through the stave and stem stages, with a localizer of its own and no sign stage.
struct StemsOnPage {
    StemsOnPage(bvtest::PagePtr page, int dpi)
        : image(std::move(page), dpi), localizer(&image.rle, &record), buffers(image.inputs) {
        found = CStaveStage(image.inputs, record, notices).FindLongRuns() == 1 && record.staveCount > 0;
        if (found)
            RunStemStage(image, record, localizer, buffers);
    }
    // The stem of stave 0 whose left edge is at x, none when there is none.
    const CLocStem* StemAt(int x) const {
        const CLocStave* stave = localizer.FindStave(0);
        for (int i = 0; stave && i < stave->StemCount(); ++i)
            if (std::abs(stave->Stem(i).stemBox.left - x) <= 1)
                return &stave->Stem(i);
        return nullptr;
    }
    RunImage image;
    TPageRecord record;
    std::vector<TPageNotice> notices;
    CLocalizer localizer;
    StemWorkBuffers buffers;
    bool found = false;
};

struct DrawnChord {
    int x; // the stem's left column
    bool up;
    std::vector<bvtest::SynthHead> heads;
    int ledgerLines;
};

// The chords on one stave of a small page, with a bare stroke of four staff spaces at x = `bare`; the
// heads as drawn, each chord's by decreasing step.
bvtest::PagePtr DrawChords(const SynthPage& layout, const std::vector<DrawnChord>& chords, int bare,
                           std::vector<std::vector<bvtest::PlacedHead>>* truth) {
    SynthPage withStroke = layout;
    withStroke.blocks.push_back({bare, 140, bare + 3, 140 + 4 * layout.spacing});
    bvtest::PagePtr page = bvtest::DrawSynthPage(withStroke);
    bvtest::NoteCanvas canvas(withStroke, page.get());
    for (const DrawnChord& c : chords) {
        truth->push_back(canvas.Chord(0, c.x, c.up, c.heads));
        std::sort(truth->back().begin(), truth->back().end(),
                  [](auto& a, auto& b) { return a.step > b.step; });
    }
    return page;
}

void ExpectHeads(const CLocStem* stem, const DrawnChord& chord,
                 const std::vector<bvtest::PlacedHead>& heads) {
    ASSERT_NE(stem, nullptr) << "stem at " << chord.x;
    EXPECT_EQ(stem->valid, 1) << "stem at " << chord.x;
    EXPECT_EQ(stem->ledgerLines, chord.ledgerLines) << "stem at " << chord.x;
    EXPECT_EQ(stem->direction, chord.up ? 0 : 1) << "stem at " << chord.x;
    ASSERT_EQ(stem->NoteCount(), static_cast<int>(heads.size())) << "stem at " << chord.x;
    for (size_t n = 0; n < heads.size(); ++n) {
        const TLocNote& note = stem->Note(stem->orderedNotes[n]);
        EXPECT_EQ(note.position, heads[n].step) << "stem at " << chord.x;
        EXPECT_EQ(note.black != 0, heads[n].filled) << "stem at " << chord.x;
        EXPECT_EQ(note.leftOfStem != 0, heads[n].leftOfStem) << "stem at " << chord.x;
    }
}

const std::vector<DrawnChord> kChords = {
    {250, true, {{130, true}}, 0},                                // in a space, stem up: left
    {400, false, {{134, false}}, 0},                              // open on a line, stem down: right
    {550, true, {{129, true}, {130, true}}, 0},                   // a second: the upper head right
    {700, true, {{126, true}}, 1},                                // on the ledger line below
    {850, false, {{138, true}}, 1},                               // on the ledger line above
    {1000, false, {{131, false}, {133, false}, {135, false}}, 0}, // an open triad
};
constexpr int kBareStroke = 950;

// The notehead stage alone over the stems the stem stage left: each drawn head at its staff step, kind and
// side of the stem, ledger lines counted, and a stroke without a head keeps no notes.
TEST(NoteheadStageAlone, FindsTheHeadsDrawnBesideEachStem) {
    const SynthPage layout = SmallPage(1, 0);
    std::vector<std::vector<bvtest::PlacedHead>> truth;
    StemsOnPage page(DrawChords(layout, kChords, kBareStroke, &truth), layout.dpi);
    ASSERT_TRUE(page.found);
    ASSERT_EQ(page.record.staveCount, 1);

    page.localizer.NoteheadStage().RecognizeNoteheads();

    ASSERT_EQ(page.localizer.FindStave(0)->StemCount(), static_cast<int>(kChords.size()) + 1);
    for (size_t k = 0; k < kChords.size(); ++k)
        ExpectHeads(page.StemAt(kChords[k].x), kChords[k], truth[k]);
    const CLocStem* stroke = page.StemAt(kBareStroke);
    ASSERT_NE(stroke, nullptr);
    EXPECT_EQ(stroke->valid, 0);
    EXPECT_EQ(stroke->NoteCount(), 0);
}

// The assembly stage alone after the notehead stage: the stroke that kept no notes goes, and every chord
// keeps its stem and heads.
TEST(NoteAssemblyStageAlone, KeepsTheChordsAndDropsTheStrokeWithoutNotes) {
    const SynthPage layout = SmallPage(1, 0);
    std::vector<std::vector<bvtest::PlacedHead>> truth;
    StemsOnPage page(DrawChords(layout, kChords, kBareStroke, &truth), layout.dpi);
    ASSERT_TRUE(page.found);
    page.localizer.NoteheadStage().RecognizeNoteheads();

    page.localizer.NoteAssembly().AssembleNotesAndBeams();

    EXPECT_EQ(page.localizer.FindStave(0)->StemCount(), static_cast<int>(kChords.size()));
    for (size_t k = 0; k < kChords.size(); ++k)
        ExpectHeads(page.StemAt(kChords[k].x), kChords[k], truth[k]);
    EXPECT_EQ(page.StemAt(kBareStroke), nullptr);
}

// The flag vote over stems of its own: of the stems with flags, those of the rarer kind lose them; a tie
// drops the kind whose mark is clear, and one kind alone keeps every flag.
TEST(NoteAssemblyStageAlone, TheRarerKindOfFlagIsDropped) {
    struct Case {
        std::vector<int> marks; // per flagged stem; -1 a stem without flags
        std::vector<int> kept;  // its flag count after the vote
    };
    const Case cases[] = {
        {{1, 1, 0}, {1, 1, 0}},  // the clear mark is rarer
        {{1, 0, 0}, {0, 1, 1}},  // the set mark is rarer
        {{1, 0}, {1, 0}},        // a tie
        {{1, 1, -1}, {1, 1, 0}}, // a stem without flags does not vote
        {{0, 0}, {1, 1}},        // one kind alone
    };
    for (const Case& c : cases) {
        CLocalizer localizer;
        CLocStave& stave = *localizer.GetStave(0);
        for (int mark : c.marks) {
            CLocStem& stem = stave.NewStem();
            stem.flagCount = mark >= 0 ? 1 : 0;
            stem.flagMark = std::max(mark, 0);
            if (mark >= 0)
                stem.flagBox = {0, 0, 5, 5};
        }
        localizer.NoteAssembly().FlagVote();
        for (size_t i = 0; i < c.marks.size(); ++i) {
            EXPECT_EQ(stave.Stem(static_cast<int>(i)).flagCount, c.kept[i]) << "stem " << i;
            EXPECT_EQ(stave.Stem(static_cast<int>(i)).flagBox.IsEmpty(), c.kept[i] == 0) << "stem " << i;
        }
    }
}

// The symbol driver's stages before the notes over a page of their own, without a page recogniser: the
// stave and barline stages fill the page record and barline table they read, and the driver's stages are
// handed a page stage, a sign stage and a localizer of the test's own.
struct DriverRun {
    explicit DriverRun(RunImage& image) : image(image) {
        image.inputs.header = &image.header;
        std::vector<TPageNotice> notices;
        EXPECT_EQ(CStaveStage(image.inputs, record, notices).FindLongRuns(), 1);
        CBarlineStage barlines(image.inputs, notices);
        barlines.BindPage(&record);
        barlines.ResetTables();
        EXPECT_EQ(barlines.GetBarlines(), 1);
        CPageMeasureLines lines(record);
        EXPECT_EQ(barlines.BuildSystemsAndMeasures(lines), 1);
        EXPECT_TRUE(notices.empty());
        signs.BindPage(&record);
        signs.BindLocalizer([this]() -> CLocalizer& { return localizer; });
        const int staves = record.staveCount;
        const int columns = SignsColumns(barlines.barlines, staves);
        EXPECT_EQ(AllocateDriverBuffers(buffers, columns, std::max(image.inputs.width, image.inputs.height),
                                        barlines.barlines),
                  0u);
        stages = std::make_unique<CSymbolStages>(TSymbolStageInputs{&page, &record, &signs, &options},
                                                 localizer, buffers, staves, columns);
    }
    // The stages in the order the driver runs them.
    void RunAll() {
        stages->StaveStarts();
        stages->OpeningBarlines();
        stages->MeasureColumns();
        stages->TimeSignatureChanges();
        stages->ChordDiagrams();
        stages->Stems();
    }
    // The right end of the opening barline entry of stave s in the run's barline table.
    int OpeningEnd(int s) const {
        return buffers
            .barlines[static_cast<size_t>(s) * kBarlineEntries * kBarlineEntryWords + kBarlineEntryWords + 2];
    }

    RunImage& image;
    TPageRecord record;
    TNoteOptions options;
    CPageStage page{image.inputs};
    CSignStage signs{image.inputs};
    CLocalizer localizer{&image.rle, &record, {&page, &signs, &options}};
    TDriverBuffers buffers;
    std::unique_ptr<CSymbolStages> stages;
};

// On the page of signatures the stave starts file each stave's clef, key and time, and the opening barline
// of each stave (each its own system) ends past its time signature.
TEST(SymbolDriverAlone, FilesTheSignaturesAtTheStaveStartsAndEndsTheOpeningBarlineAfterThem) {
    constexpr int kDpi = 300;
    images::CGear gear;
    const std::string path = bvtest::FixturePath("recognition/signatures-300.tif");
    ASSERT_EQ(gear.LoadPage(path.c_str(), 1, false), 0) << path;
    ASSERT_TRUE(gear.Image() && gear.IsBilevel());
    RunImage image(CropRows(gear.Image(), 0, images::GetImageHeight(gear.Image()), kDpi), kDpi);
    DriverRun run(image);
    ASSERT_GE(run.record.staveCount, 3);
    run.RunAll();

    // The first item a manager filed under stave s.
    const auto firstOf = [](const CLocMgr& manager, int s) -> const CLocMgr::TLocMgrData* {
        for (int i = 0; i < manager.GetCount(); ++i)
            if (manager.GetItem(i).key == s)
                return &manager.GetItem(i);
        return nullptr;
    };
    const int clefs[] = {kClefTreble, kClefBass, kClefAlto};
    const int times[] = {2 * 256 + 4, 3 * 256 + 4, 4 * 256 + 4};
    for (int s = 0; s < 3; ++s) {
        const auto* clef = static_cast<const CLocMgr::TPlainItem*>(firstOf(run.localizer.clefs, s));
        ASSERT_NE(clef, nullptr) << "stave " << s;
        EXPECT_EQ(clef->kind, clefs[s]) << "stave " << s;
        const auto* time =
            static_cast<const CLocMgr::TTimeSignItem*>(firstOf(run.localizer.timeSignatures, s));
        ASSERT_NE(time, nullptr) << "stave " << s;
        EXPECT_EQ(time->first * 256 + time->second, times[s]) << "stave " << s;
        EXPECT_GE(run.OpeningEnd(s), time->box.right) << "stave " << s;
    }
}

// On a page of bare staves with strokes drawn in them, the driver's stages find the same stems as the stem
// stage run alone: each stave's strokes taller than a staff space, right to left.
TEST(SymbolDriverAlone, FindsEachStavesStemsThroughTheMeasureBands) {
    SynthPage layout = SmallPage(2, 0);
    const int s = layout.spacing;
    struct Stroke {
        int stave; // the stave it stands in; -1: not a stem
        int left, top, bottom;
    };
    const Stroke strokes[] = {
        {0, 300, 100, 182},      // from above the first stave into its second space
        {0, 600, 160, 270},      // from its first space to below it
        {-1, 800, 110, 110 + s}, // exactly one staff space tall, above it
        {1, 500, 420, 520},      // inside the second stave and below it
        {1, 900, 330, 390},      // above the second stave, clear of the first
    };
    for (const Stroke& k : strokes)
        layout.blocks.push_back({k.left, k.top, k.left + 3, k.bottom});
    RunImage image(layout);
    DriverRun run(image);
    ASSERT_EQ(run.record.staveCount, 2);
    run.RunAll();

    EXPECT_EQ(run.localizer.clefs.GetCount(), 0);
    EXPECT_EQ(run.localizer.guitarChords.GetCount(), 0);
    for (int v = 0; v < 2; ++v) {
        std::vector<Stroke> expected;
        for (const Stroke& k : strokes)
            if (k.stave == v)
                expected.insert(expected.begin(), k);
        const CLocStave* stave = run.localizer.FindStave(v);
        ASSERT_NE(stave, nullptr);
        ASSERT_EQ(stave->StemCount(), static_cast<int>(expected.size())) << "stave " << v;
        for (int i = 0; i < stave->StemCount(); ++i) {
            const TLocRect& box = stave->Stem(i).stemBox;
            EXPECT_NEAR(box.left, expected[i].left, 1) << "stave " << v << " stem " << i;
            EXPECT_EQ(box.top, expected[i].top) << "stave " << v << " stem " << i;
            EXPECT_EQ(box.bottom, expected[i].bottom) << "stave " << v << " stem " << i;
        }
    }
}

// The barlines the barline stage finds on a drawn page, into the page record the stave stage filled.
struct BarlinesOnPage {
    explicit BarlinesOnPage(RunImage& image) : stage(image.inputs, notices) {
        found = CStaveStage(image.inputs, record, notices).FindLongRuns() == 1;
        stage.BindPage(&record);
        stage.ResetTables();
        found = found && stage.GetBarlines() == 1;
        CPageMeasureLines lines(record);
        found = found && stage.BuildSystemsAndMeasures(lines) == 1 && notices.empty();
    }
    TPageRecord record;
    std::vector<TPageNotice> notices;
    CBarlineStage stage;
    bool found = false;
};

// The ossia stage alone over a page record and barline tables of the test's own: two staves of two measures
// with an ossia's five lines over the second measure of the first. The ossia becomes the entry above its
// stave, joined to it, with a barline record of its own; both tables' blocks move down with the staves.
TEST(OssiaStageAlone, InsertsTheOssiaAboveItsStaveWithABarlineRecordOfItsOwn) {
    SynthPage layout = SmallPage(2, 0);
    layout.systems = {{0, 0, Connector::None, true}, {1, 1, Connector::None, true}};
    const int s = layout.spacing;
    const int barlineX = 600;
    for (int k = 0; k < 2; ++k)
        layout.blocks.push_back({barlineX, layout.FirstRow(k, 0, barlineX) - 1, barlineX + 2,
                                 layout.FirstRow(k, 4, barlineX) + 4});
    const int ossiaLeft = barlineX + s, ossiaRight = layout.staves[0].right - 2 * s;
    const int gap = s * 3 / 4, bottomLine = layout.FirstRow(0, 0, barlineX) - 2 * s;
    for (int line = 0; line < 5; ++line)
        layout.blocks.push_back(
            {ossiaLeft, bottomLine - line * gap, ossiaRight, bottomLine - line * gap + 2});
    RunImage image(layout);
    BarlinesOnPage page(image);
    ASSERT_TRUE(page.found);
    ASSERT_EQ(page.record.staveCount, 2);
    const std::vector<int16_t> before(page.stage.barlines.words);
    const std::vector<int16_t> spaceBefore(page.stage.spaceBarlines.words);
    const TStaveRecord stave0 = page.record.staves[0], stave1 = page.record.staves[1];

    std::vector<TPageNotice> notices;
    COssiaStage stage(image.inputs, notices);
    const std::vector<TFoundOssia> found =
        stage.RecognizeOssias(page.record, page.stage.barlines, page.stage.spaceBarlines);

    EXPECT_TRUE(notices.empty());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].stave, 0);
    ASSERT_EQ(page.record.staveCount, 3);
    const TStaveRecord& ossia = page.record.staves[0];
    EXPECT_EQ(ossia.ossiaLink, 1);
    EXPECT_EQ(ossia.ossiaFlags & kStaveOssiaAboveNext, kStaveOssiaAboveNext);
    EXPECT_NEAR(ossia.left, ossiaLeft, 1);
    EXPECT_NEAR(ossia.right, ossiaRight, 1);
    EXPECT_EQ(ossia.spacing, gap);
    EXPECT_EQ(ossia.samples[0].y[4], bottomLine);
    EXPECT_EQ(ossia.connection & kStaveJoinedBelow, kStaveJoinedBelow);
    EXPECT_EQ(page.record.staves[1].left, stave0.left);
    EXPECT_EQ(page.record.staves[1].ossiaFlags & kStaveHasOssia, kStaveHasOssia);
    EXPECT_EQ(page.record.staves[1].connection & kStaveJoinedAbove, kStaveJoinedAbove);
    EXPECT_EQ(page.record.staves[2].samples[0].y[0], stave1.samples[0].y[0]);
    EXPECT_EQ(page.record.staves[2].ossiaFlags & kStaveHasOssia, 0);

    // The staves' own blocks one place down in both tables.
    const size_t block = static_cast<size_t>(kBarlineEntries) * kBarlineEntryWords;
    for (const auto& [table, old] :
         {std::pair{&page.stage.barlines, &before}, std::pair{&page.stage.spaceBarlines, &spaceBefore}})
        for (int k = 0; k < 2; ++k)
            EXPECT_TRUE(
                std::equal(old->begin() + k * block, old->begin() + (k + 1) * block, table->Block(k + 1)))
                << "block " << k;
    // The ossia's record: an opening line at its left end, then its measure's end.
    const int16_t* own = page.stage.barlines.Block(0);
    EXPECT_EQ(own[0], 2);
    const int16_t* opening = BlockEntry(const_cast<int16_t*>(own), 1);
    EXPECT_EQ(opening[0], ossia.left);
    EXPECT_EQ(opening[1], ossia.samples[0].y[0]);
    EXPECT_EQ(opening[3], ossia.samples[0].y[4]);
    EXPECT_EQ(opening[4], kBarStaveStart);
    for (int16_t word :
         std::vector<int16_t>(page.stage.spaceBarlines.Block(0), page.stage.spaceBarlines.Block(0) + block))
        ASSERT_EQ(word, 0);
}

// Without barlines there is no measure to search, and the page record stays as it was.
TEST(OssiaStageAlone, WithoutBarlinesFindsNothing) {
    RunImage image(SmallPage(1, 0));
    TPageRecord record;
    std::vector<TPageNotice> notices;
    ASSERT_EQ(CStaveStage(image.inputs, record, notices).FindLongRuns(), 1);
    TBarlineTable barlines, spaceBarlines;
    COssiaStage stage(image.inputs, notices);
    EXPECT_TRUE(stage.RecognizeOssias(record, barlines, spaceBarlines).empty());
    EXPECT_EQ(record.staveCount, 1);
    EXPECT_TRUE(notices.empty());
}

// A mark of the truth file of an engraved page: its kind ("dynamic" or "pedal"), reference point and text.
struct TrueMark {
    std::string kind;
    double x = 0, y = 0;
    std::string text;
};

std::vector<TrueMark> ReadMarks(const std::string& path) {
    std::vector<TrueMark> marks;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TrueMark m;
        if (fields >> m.kind >> m.x >> m.y >> m.text && (m.kind == "dynamic" || m.kind == "pedal"))
            marks.push_back(m);
    }
    return marks;
}

// The first sign pass alone over the engraved page of signs, with a page record from the stave stage and a
// localizer of its own (pedal marks asked for): every mark it files is a printed dynamic or pedal mark of
// its kind within a staff space, and it files only those.
TEST(SignsBetweenStavesStageAlone, FilesThePrintedDynamicAndPedalMarks) {
    constexpr int kDpi = 300;
    images::CGear gear;
    const std::string base = bvtest::FixturePath("recognition/signs-300");
    ASSERT_EQ(gear.LoadPage((base + ".tif").c_str(), 1, false), 0) << base;
    ASSERT_TRUE(gear.Image() && gear.IsBilevel());
    const std::vector<TrueMark> truth = ReadMarks(base + ".signs");
    ASSERT_FALSE(truth.empty());
    RunImage image(CropRows(gear.Image(), 0, images::GetImageHeight(gear.Image()), kDpi), kDpi);
    TPageRecord record;
    std::vector<TPageNotice> notices;
    ASSERT_EQ(CStaveStage(image.inputs, record, notices).FindLongRuns(), 1);
    ASSERT_GT(record.staveCount, 0);

    TNoteOptions options;
    options.pedals = true;
    CPageStage page(image.inputs);
    CLocalizer localizer(&image.rle, &record, {&page, nullptr, &options});
    CSignsBetweenStavesStage(image.rle, page, record, localizer).RecognizeSigns();

    const std::pair<const CSymbol*, const char*> symbols[] = {
        {&localizer.dynamicPP, "pp"},  {&localizer.dynamicP, "p"},   {&localizer.dynamicMP, "mp"},
        {&localizer.dynamicFP, "fp"},  {&localizer.dynamicMF, "mf"}, {&localizer.dynamicF, "f"},
        {&localizer.dynamicFF, "ff"},  {&localizer.dynamicSF, "sf"}, {&localizer.dynamicSFZ, "sfz"},
        {&localizer.pedalPed, "down"}, {&localizer.pedalStar, "up"}};
    const double s = record.staves[0].spacing;
    int filed = 0;
    std::vector<bool> used(truth.size(), false);
    for (const auto& [symbol, text] : symbols)
        for (int i = 0; i < symbol->GetCount(); ++i) {
            ++filed;
            const TLocRect& box = symbol->GetItem(i).box;
            bool matched = false;
            for (size_t t = 0; t < truth.size() && !matched; ++t)
                if (!used[t] && truth[t].text == text && truth[t].x >= box.left - s &&
                    truth[t].x <= box.right + s && truth[t].y >= box.top - s && truth[t].y <= box.bottom + s)
                    used[t] = matched = true;
            EXPECT_TRUE(matched) << text << " at " << box.left << ", " << box.top;
        }
    // The first pass alone finds 23 of the 26 printed marks.
    EXPECT_GE(filed, int(truth.size()) - 3) << "of " << truth.size() << " printed marks";
    EXPECT_EQ(localizer.rests.GetCount(), 0) << "the first pass seeks no rests";
    EXPECT_TRUE(notices.empty());
}

} // namespace

// What the page stages hand the symbol stages and the page score beyond the notes: the barlines as
// explained areas of the localizer, and the arpeggio beside a chord, from a drawn page to the chord of the
// recognised score.
#include "NoteSynthetic.h"
#include "notation/ArpeggioChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageDriver.h"
#include "recognition/control/PageScoreBuilder.h"
#include "recognition/symbols/LocMgr.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/ScoreTreeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace recognition;

namespace {

// A barline entry of a table block (kind 2, thin).
void SetEntry(int16_t* block, int k, int left, int top, int right, int bottom) {
    int16_t* e = BlockEntry(block, k);
    e[0] = static_cast<int16_t>(left);
    e[1] = static_cast<int16_t>(top);
    e[2] = static_cast<int16_t>(right);
    e[3] = static_cast<int16_t>(bottom);
    e[4] = kBarThin;
}

// Every barline of a stave goes to the localizer under the stave's number, each followed by the space
// barlines whose left edge lies within 2 U of its own (U = 4 at 300 dpi); the walk of the space barlines
// stops at the first one farther right.
TEST(BarlinesToLocalizer, EveryBarlineAndTheSpaceBarlinesBesideItAreHandedOver) {
    bvtest::SynthPage layout = bvtest::NoteStaves();
    auto page = bvtest::DrawSynthPage(layout);
    auto recognizer = bvtest::Recognise(page.get());
    ASSERT_GE(recognizer->PageRecord().staveCount, 1);
    ASSERT_EQ(recognizer->LineUnit(), 4);
    for (TBarlineTable* table : {&recognizer->Barlines(), &recognizer->SpaceBarlines()})
        table->words.assign(static_cast<size_t>(kMaxStaves) * kBarlineEntries * kBarlineEntryWords, 0);
    int16_t* bars = recognizer->Barlines().Block(0);
    bars[0] = 3; // two barlines
    SetEntry(bars, 1, 500, 300, 503, 384);
    SetEntry(bars, 2, 1500, 300, 1503, 384);
    int16_t* spaces = recognizer->SpaceBarlines().Block(0);
    spaces[0] = 6;
    SetEntry(spaces, 1, 492, 200, 495, 290); // 8 left of the first: beside it
    SetEntry(spaces, 2, 508, 200, 511, 290); // 8 right: beside it
    SetEntry(spaces, 3, 509, 200, 512, 290); // 9 right: the walk for the first ends here,
    SetEntry(spaces, 4, 502, 200, 505, 290); // so this one is never reached
    SetEntry(spaces, 5, 1500, 200, 1503, 290);

    recognizer->EmitBarlinesToLocalizer();
    std::vector<std::pair<int, int>> held; // key, left
    const CLocMgrBarline& barlines = recognizer->Localizer().barlines;
    for (int i = 0; i < barlines.GetCount(); ++i)
        held.emplace_back(barlines.GetItem(i).key, barlines.GetItem(i).box.left);
    // Held by stave, then left edge.
    const std::vector<std::pair<int, int>> expected = {{0, 492}, {0, 500}, {0, 508}, {0, 1500}, {0, 1500}};
    EXPECT_EQ(held, expected);
}

// A chord of three quarters with a wavy line standing just left of it: the recognised score's chord
// carries an arpeggio over the line's rows; a chord farther right, with no line beside it, carries none.
TEST(ArpeggioPage, AWavyLineBesideAChordGivesTheChordAnArpeggio) {
    treefix::RegisterKinds();
    bvtest::SynthPage layout = bvtest::NoteStaves();
    auto page = bvtest::DrawSynthPage(layout);
    bvtest::NoteCanvas canvas(layout, page.get());
    const std::vector<bvtest::SynthHead> chord = {{130, true}, {134, true}, {138, true}};
    canvas.Chord(0, 1200, true, chord);
    canvas.Chord(0, 1700, true, chord);
    // The wavy line: 5 staff spaces tall, centred on the chord, waving 4 pixels either way.
    const double s = layout.spacing;
    const int x0 = 1160;
    const int top = static_cast<int>(canvas.StepY(0, 134, 1200) - 2.5 * s);
    const int rows = static_cast<int>(5 * s);
    for (int y = 0; y < rows; ++y) {
        const int x = x0 + static_cast<int>(std::lround(4 * std::sin(2 * M_PI * y / (0.8 * s))));
        for (int k = 0; k < 4; ++k)
            canvas.Ink(x + k, top + y);
    }

    treefix::TreeDocument doc;
    CPageRecognizer recognizer;
    CPageScoreBuilder builder(doc.score.get());
    builder.OpenPart();
    ASSERT_EQ(RecognisePageInto(recognizer, builder, page.get(), "", 1), 1);

    std::vector<const CVerticalEventChunk*> chords; // left to right over the first staff
    const CSystemManager* m = builder.Part()->GetSystemManager();
    for (int i = 0; i < m->GetSystemCount(); ++i) {
        const CMeasure* measure = m->GetSystem(i)->GetMeasure(0);
        if (!measure)
            continue;
        std::vector<const CVerticalEventChunk*> events;
        for (const auto& c : measure->Chunks())
            if (c->GetTag() == kTagVerticalEvent)
                events.push_back(static_cast<const CVerticalEventChunk*>(c.get()));
        std::sort(events.begin(), events.end(),
                  [](const auto* a, const auto* b) { return a->GetPosition() < b->GetPosition(); });
        for (const auto* event : events)
            if (dynamic_cast<const CStemChunk*>(event->GetVoiceChunk(0)))
                chords.push_back(event);
    }
    builder.ClosePart();
    ASSERT_EQ(chords.size(), 2u);
    const auto* arpeggio = dynamic_cast<const CArpeggioChunk*>(chords[0]->GetArpeggio());
    ASSERT_NE(arpeggio, nullptr);
    EXPECT_EQ(chords[1]->GetArpeggio(), nullptr);
    // Whole half spaces on the chord's own staff, rounded down: the line reaches the top head and below
    // the bottom head (steps 138 and 130, the bottom line 128).
    const int32_t topStep = (arpeggio->GetTop() & 0xffff) - 0x8000 + 128;
    const int32_t bottomStep = (arpeggio->GetBottom() & 0xffff) - 0x8000 + 128;
    EXPECT_GE(topStep, 138);
    EXPECT_LE(bottomStep, 129);
}

} // namespace

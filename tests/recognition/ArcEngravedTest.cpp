// Arcs on a page engraved by LilyPond at 300 dpi (tests/fixtures/recognition/arcs.ly): slurs, ties,
// hairpins, tuplets and endings, one kind to a line, counted by the measure each begins in against the
// source. The floors are what recognition finds today; a change that loses an arc fails here.
#include "images/Gear.h"
#include "notation/BarlineChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TieChunk.h"
#include "notation/TupletChunk.h"
#include "tests/recognition/RecognisedSpans.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace recognition;

namespace {

// The source, measure by measure: what begins in each.
struct MeasureArcs {
    int slurs = 0, ties = 0, crescendos = 0, decrescendos = 0, tuplets = 0;
    int ending = 0; // the ending that opens at the measure's start
};
const std::vector<MeasureArcs> kSource = {
    {1, 0, 0, 0, 0, 0}, // c4( d e f)
    {0, 1, 0, 0, 0, 0}, // g2~ g4 r
    {1, 0, 0, 0, 0, 0}, // a4( b c d)
    {0, 1, 0, 0, 0, 0}, // e1~ (across the barline)
    {},                 // e2 r
    {0, 0, 1, 0, 0, 0}, // line 2: hairpins
    {0, 0, 0, 1, 0, 0},
    {0, 0, 1, 0, 0, 0},
    {0, 0, 0, 1, 0, 0},
    {0, 0, 0, 0, 2, 0}, // line 3: two beamed triplets
    {0, 0, 0, 0, 1, 0}, // a bracketed triplet of quarters
    {0, 0, 0, 0, 1, 0},
    {},                 // line 4: the repeat
    {0, 0, 0, 0, 0, 1}, // first ending
    {0, 0, 0, 0, 0, 2}, // second ending
    {1, 0, 0, 0, 0, 0}, // a4( g f e)
    {0, 1, 0, 0, 0, 0}, // d2~ d2
};

std::vector<MeasureArcs> Recognised(const CScore& score) {
    const CSystemManager* m = score.GetPart(0)->GetSystemManager();
    std::vector<MeasureArcs> found(static_cast<size_t>(m->GetSystemCount()));
    auto at = [&](const CLongChunkData* d) -> MeasureArcs* {
        const int column = bvtest::BeginColumn(d);
        return column >= 0 && column < int(found.size()) ? &found[size_t(column)] : nullptr;
    };
    for (const CSlurChunkData* s : bvtest::Spans<CSlurChunkData>(score))
        if (MeasureArcs* a = at(s))
            ++a->slurs;
    // A tie has no markers: it begins in the measure of its first note.
    for (const CTieChunkData* t : bvtest::Spans<CTieChunkData>(score)) {
        const CNoteChunk* first = t->GetFirstNote();
        const CMeasure* measure = first && first->GetStem() ? first->GetStem()->GetMeasure() : nullptr;
        const int column = measure && measure->GetSystem() ? measure->GetSystem()->GetIndex() : -1;
        if (column >= 0 && column < int(found.size()))
            ++found[size_t(column)].ties;
    }
    for (const CHairpinChunkData* h : bvtest::Spans<CHairpinChunkData>(score))
        if (MeasureArcs* a = at(h))
            ++(h->IsCrescendo() ? a->crescendos : a->decrescendos);
    for (const CTupletChunkData* t : bvtest::Spans<CTupletChunkData>(score))
        if (MeasureArcs* a = at(t))
            ++a->tuplets;
    for (int i = 0; i < m->GetSystemCount(); ++i)
        if (const CBarlineChunk* start = m->GetSystem(i)->GetStartBarline())
            found[size_t(i)].ending = start->GetAltNumber() != 0 ? 1 : 0;
    return found;
}

TEST(ArcEngraved, TheArcsOfTheSourceAreFoundInTheirMeasures) {
    images::CGear gear;
    const std::string path = bvtest::FixturePath("recognition/arcs-300.tif");
    ASSERT_EQ(gear.LoadPage(path.c_str(), 1, false), 0) << path;
    ASSERT_TRUE(gear.Image() && gear.IsBilevel());
    TRecogSettings settings;
    settings.triplets = true;
    settings.endings = true;
    const auto page = bvtest::RecognisePageWith(gear.Image(), settings);
    ASSERT_EQ(page->found, 1);
    const std::vector<MeasureArcs> found = Recognised(*page->doc.score);
    ASSERT_EQ(found.size(), kSource.size());

    // Per kind: arcs found in their own measure, and arcs found where the source has none.
    struct Tally {
        const char* kind;
        int MeasureArcs::*field;
        int right = 0, extra = 0, total = 0;
    };
    Tally tallies[] = {{"slurs", &MeasureArcs::slurs},           {"ties", &MeasureArcs::ties},
                       {"crescendos", &MeasureArcs::crescendos}, {"decrescendos", &MeasureArcs::decrescendos},
                       {"tuplets", &MeasureArcs::tuplets},       {"endings", &MeasureArcs::ending}};
    for (size_t i = 0; i < kSource.size(); ++i)
        for (Tally& t : tallies) {
            // An ending is counted once where it opens, whatever its number.
            const int want =
                t.field == &MeasureArcs::ending ? (kSource[i].ending ? 1 : 0) : kSource[i].*t.field;
            const int got = found[i].*t.field;
            t.total += want;
            t.right += std::min(want, got);
            t.extra += std::max(0, got - want);
        }
    // The floors: (right, most extra) per kind.
    const std::pair<int, int> floors[] = {{3, 0}, {3, 0}, {2, 0}, {2, 0}, {4, 0}, {2, 0}};
    for (size_t k = 0; k < std::size(tallies); ++k) {
        const Tally& t = tallies[k];
        std::printf("arcs-300 %s: %d of %d, %d extra\n", t.kind, t.right, t.total, t.extra);
        EXPECT_GE(t.right, floors[k].first) << t.kind;
        EXPECT_LE(t.extra, floors[k].second) << t.kind;
    }
}

} // namespace

// Arcs on a page engraved by LilyPond at 300 dpi (tests/fixtures/recognition/arcs.ly): slurs, ties,
// hairpins, tuplets and endings, one kind to a line, each counted in the measure it begins in and compared
// with the source in reading order. The floors are what recognition finds today (one of the two beamed
// triplets of a measure is missed); a change that loses an arc or adds one fails here.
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

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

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

    // The arcs in reading order, a letter each: an empty measure the page gains or loses (a repeat sign
    // after a line's clef can open a column of its own) shifts no arc out of its place in the sequence.
    const std::vector<std::pair<char, int MeasureArcs::*>> kinds = {
        {'s', &MeasureArcs::slurs},        {'t', &MeasureArcs::ties},    {'c', &MeasureArcs::crescendos},
        {'d', &MeasureArcs::decrescendos}, {'u', &MeasureArcs::tuplets}, {'e', &MeasureArcs::ending}};
    auto sequence = [&](const std::vector<MeasureArcs>& measures) {
        std::string letters;
        for (const MeasureArcs& m : measures)
            for (const auto& [letter, field] : kinds)
                // An ending is one arc where it opens, whatever its number.
                letters.append(size_t(field == &MeasureArcs::ending ? (m.ending ? 1 : 0) : m.*field), letter);
        return letters;
    };
    const std::string want = sequence(kSource), got = sequence(found);
    std::map<char, int> right = bvtest::MatchedInOrder(want, got);
    std::printf("arcs-300: source %s, found %s\n", want.c_str(), got.c_str());
    // The floors per kind: (found in order, of the source's).
    const std::map<char, std::pair<int, int>> floors = {{'s', {3, 3}}, {'t', {3, 3}}, {'c', {2, 2}},
                                                        {'d', {2, 2}}, {'u', {3, 4}}, {'e', {2, 2}}};
    for (const auto& [letter, floor] : floors) {
        EXPECT_EQ(std::count(want.begin(), want.end(), letter), floor.second) << letter;
        EXPECT_GE(right[letter], floor.first) << letter;
    }
    // Nothing found that the source does not have.
    EXPECT_EQ(got.size(), bvtest::MatchedTotal(right)) << got;
}

// What each arc of the page joins: the source's slurs open and close within their measure, and each of its
// ties (g2~g4, e1~e2 across a barline, d2~d2) joins two heads at one staff position, the second in the
// first's measure or the next.
TEST(ArcEngraved, SlursCloseInTheirMeasureAndTiesJoinHeadsOfOnePosition) {
    images::CGear gear;
    const std::string path = bvtest::FixturePath("recognition/arcs-300.tif");
    ASSERT_EQ(gear.LoadPage(path.c_str(), 1, false), 0) << path;
    ASSERT_TRUE(gear.Image() && gear.IsBilevel());
    const auto page = bvtest::RecognisePageWith(gear.Image(), {});
    ASSERT_EQ(page->found, 1);
    const CScore& score = *page->doc.score;
    const auto slurs = bvtest::Spans<CSlurChunkData>(score);
    EXPECT_EQ(slurs.size(), 3u);
    for (const CSlurChunkData* slur : slurs) {
        const CLongChunkEnd* end = slur->GetEndMarker();
        ASSERT_TRUE(end && end->GetMeasure() && end->GetMeasure()->GetSystem());
        EXPECT_EQ(end->GetMeasure()->GetSystem()->GetIndex(), bvtest::BeginColumn(slur));
    }
    auto column = [](const CNoteChunk* note) {
        const CMeasure* measure = note && note->GetStem() ? note->GetStem()->GetMeasure() : nullptr;
        return measure && measure->GetSystem() ? measure->GetSystem()->GetIndex() : -1;
    };
    const auto ties = bvtest::Spans<CTieChunkData>(score);
    EXPECT_EQ(ties.size(), 3u);
    for (const CTieChunkData* tie : ties) {
        const CNoteChunk* first = tie->GetFirstNote();
        const CNoteChunk* second = tie->GetSecondNote();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(second->GetHeight(), first->GetHeight());
        ASSERT_GE(column(first), 0);
        EXPECT_GE(column(second), column(first));
        EXPECT_LE(column(second), column(first) + 1);
    }
}

} // namespace

// Grace notes, jump signs, a multi-measure rest and chord diagrams on a page engraved by LilyPond at
// 300 dpi (tests/fixtures/recognition/extras.ly), each counted in the measure it stands in and compared
// with the source in reading order. The floors are what recognition finds today: the four diagrams whole,
// the segno, the coda at a line's start, the multi-measure rest, one of the three grace notes. Not the
// other two: their stems stand 41 pixels left of the note's stem, one beyond the strip the grace-note
// stage looks in (one and a half open noteheads, 40 pixels here), which holds only their flags. The rest
// spans twelve measures because LilyPond draws ten or fewer as church rests, not as the bar between two
// closing strokes that the stage seeks. A change that loses a sign or adds one fails here.
#include "images/Gear.h"
#include "notation/BarlineChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/JumpChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "tests/recognition/RecognisedSpans.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>

using namespace recognition;

namespace {

using Strings = std::array<uint16_t, 6>;

// The source, measure by measure: its signs as letters (S segno at the measure's start, C coda there,
// g a grace note, r a multi-measure rest, h a chord diagram) and the diagrams' string words.
struct MeasureSigns {
    std::string signs;
    std::vector<Strings> chords;
};
const std::vector<MeasureSigns> kSource = {
    {"", {}},                                             // c4 d e f
    {"Sgg", {}},                                          // the segno, two grace notes
    {"g", {}},                                            // an acciaccatura
    {"", {}},                                             // c1
    {"r", {}},                                            // twelve measures' rest
    {"", {}},                                             // c4 e g c
    {"h", {Strings{0x20, 0x13, 0x12, 0x10, 0x11, 0x10}}}, // the x over string 6: muted
    {"h", {Strings{0x10, 0x12, 0x12, 0x10, 0x10, 0x10}}},
    {"h", {Strings{0x13, 0x12, 0x10, 0x10, 0x10, 0x13}}},
    {"h", {Strings{0x20, 0x10, 0x12, 0x12, 0x11, 0x10}}},
    {"C", {}}, // the coda
    {"", {}},  // "D.C. al Coda" below: text, no sign
    {"", {}},
};

std::vector<MeasureSigns> Recognised(const CScore& score) {
    const CSystemManager* m = score.GetPart(0)->GetSystemManager();
    std::vector<MeasureSigns> found(static_cast<size_t>(m->GetSystemCount()));
    for (int i = 0; i < m->GetSystemCount(); ++i) {
        MeasureSigns& f = found[size_t(i)];
        const CSystem* column = m->GetSystem(i);
        // A sign over a barline belongs to the measure it opens, whichever column holds it.
        const CBarlineChunk* start = column->GetStartBarline();
        const CBarlineChunk* before = i > 0 ? m->GetSystem(i - 1)->GetEndBarline() : nullptr;
        for (const CBarlineChunk* bar : {start, before == start ? nullptr : before}) {
            if (bar && bar->HasJumpKind(CJumpChunk::kSegno))
                f.signs += 'S';
            if (bar && bar->HasJumpKind(CJumpChunk::kCoda))
                f.signs += 'C';
        }
        const CMeasure* measure = column->GetMeasure(0);
        for (const auto& chunk : measure->Chunks())
            if (const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk.get());
                event && event->IsGrace())
                f.signs += 'g';
        if (column->GetMultiRestCount() > 0)
            f.signs += 'r';
        for (const auto& chunk : measure->Chunks())
            if (const auto* chord = dynamic_cast<const CGuitarChordChunk*>(chunk.get())) {
                f.signs += 'h';
                Strings strings{};
                std::copy_n(chord->Chord().strings.begin(), 6, strings.begin());
                f.chords.push_back(strings);
            }
    }
    return found;
}

TEST(ExtrasEngraved, GraceNotesJumpSignsRestsAndChordDiagramsAreFoundInTheirMeasures) {
    images::CGear gear;
    const std::string path = bvtest::FixturePath("recognition/extras-300.tif");
    ASSERT_EQ(gear.LoadPage(path.c_str(), 1, false), 0) << path;
    ASSERT_TRUE(gear.Image() && gear.IsBilevel());
    const auto page = bvtest::RecognisePageWith(gear.Image());
    ASSERT_EQ(page->found, 1);
    const std::vector<MeasureSigns> found = Recognised(*page->doc.score);

    // The signs in reading order: an empty measure the page gains or loses shifts none of them.
    auto sequence = [](const std::vector<MeasureSigns>& measures) {
        std::string letters;
        for (const MeasureSigns& m : measures)
            letters += m.signs;
        return letters;
    };
    auto diagrams = [](const std::vector<MeasureSigns>& measures) {
        std::vector<Strings> all;
        for (const MeasureSigns& m : measures)
            all.insert(all.end(), m.chords.begin(), m.chords.end());
        return all;
    };
    const std::string want = sequence(kSource), got = sequence(found);
    std::map<char, int> right = bvtest::MatchedInOrder(want, got);
    std::printf("extras-300: source %s, found %s\n", want.c_str(), got.c_str());
    // The floors per kind: (found in order, of the source's).
    const std::map<char, std::pair<int, int>> floors = {
        {'S', {1, 1}}, {'C', {1, 1}}, {'g', {1, 3}}, {'r', {1, 1}}, {'h', {4, 4}}};
    for (const auto& [letter, floor] : floors) {
        EXPECT_EQ(std::count(want.begin(), want.end(), letter), floor.second) << letter;
        EXPECT_GE(right[letter], floor.first) << letter;
    }
    // Nothing found that the source does not have.
    EXPECT_EQ(got.size(), bvtest::MatchedTotal(right)) << got;

    // The diagrams read, in order: each string's finger, ring or nothing.
    const std::vector<Strings> wantDiagrams = diagrams(kSource), gotDiagrams = diagrams(found);
    int exact = 0;
    for (size_t k = 0; k < std::min(wantDiagrams.size(), gotDiagrams.size()); ++k) {
        exact += wantDiagrams[k] == gotDiagrams[k] ? 1 : 0;
        for (int s = 0; s < 6; ++s)
            std::printf("%s%02x", s ? " " : "  diagram: ", gotDiagrams[k][size_t(s)]);
        std::printf("\n");
    }
    EXPECT_GE(exact, 4);
}

} // namespace

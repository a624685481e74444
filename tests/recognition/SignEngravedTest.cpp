// Rests, whole notes, dynamic and pedal marks on a page engraved by LilyPond, against the signs of
// LilyPond's own SVG output: each kind's rate of marks found as the right symbol is reported and held to
// the floor of its first good run.
#include "RecogTestUtil.h"
#include "images/ImageFiles.h"
#include "notation/RestChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/Localizer.h"
#include "recognition/control/PageDriver.h"
#include "recognition/control/PageScoreBuilder.h"
#include "recognition/notes/WholeNoteRecognizer.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

using namespace recognition;

namespace {

// Calls f for each whole note the second sign pass put among the localizer's stems: its valid stemless
// records.
template <class F> void ForEachWholeNoteRecord(const CLocalizer& l, F&& f) {
    for (int s = 0; s < l.CountStaves(); ++s) {
        const CLocStave& stave = *l.FindStave(s);
        for (int i = 0; i < stave.StemCount(); ++i)
            if (stave.Stem(i).valid && stave.Stem(i).stemless)
                f(stave.Stem(i));
    }
}

struct Sign {
    std::string kind; // rest, whole, dynamic, pedal
    double x = 0, y = 0;
    std::string value; // rest: duration kind; whole: staff step; dynamic: text; pedal: down or up
};

std::vector<Sign> ReadSigns(const std::string& path) {
    std::vector<Sign> signs;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Sign s;
        if (fields >> s.kind >> s.x >> s.y >> s.value) {
            if (s.kind == "rest")
                s.value = std::to_string(2 + std::stoi(s.value)); // LilyPond's duration log to the kind
            signs.push_back(s);
        }
    }
    return signs;
}

struct Found {
    std::string kind;
    TLocBox box;
    std::string value;
};

const char* DynamicText(const CSymbol* symbol, const CLocalizer& l) {
    const std::pair<const CSymbol*, const char*> names[] = {
        {&l.dynamicPP, "pp"},   {&l.dynamicP, "p"},    {&l.dynamicMP, "mp"}, {&l.dynamicFP, "fp"},
        {&l.dynamicMF, "mf"},   {&l.dynamicF, "f"},    {&l.dynamicFF, "ff"}, {&l.dynamicSF, "sf"},
        {&l.dynamicSFZ, "sfz"}, {&l.pedalPed, "down"}, {&l.pedalStar, "up"}};
    for (const auto& [s, name] : names)
        if (s == symbol)
            return name;
    return "?";
}

std::vector<Found> RecogniseSigns(const std::string& path, bool pedals, double* space) {
    std::vector<Found> found;
    images::CGear gear;
    if (gear.LoadPage(path.c_str(), 1, false) != 0 || !gear.Image() || !gear.IsBilevel())
        return found;
    int staves = 0;
    const auto recognizer = bvtest::Recognise(gear.Image(), &staves);
    if (staves <= 0)
        return found;
    *space = recognizer->PageRecord().staves[0].spacing;
    CPageMeasureLines lines(recognizer->PageRecord());
    if (!FindBarlinesAndMeasures(*recognizer, lines))
        return found;
    // As the page driver does: the barlines are erased before the second sign pass.
    recognizer->EmitBarlinesToLocalizer();
    recognizer->SetNoteOptions({false, false, pedals});
    recognizer->RecognizeSymbols(nullptr, nullptr, [&](const CLocalizer& l) {
        // The erased page keeps every staff line as a band of ink 2 * (t / 10) + 1 rows high.
        const std::vector<uint8_t>& erased = l.PageImage();
        const TRleImageHeader& header = recognizer->ImageHeader();
        EXPECT_EQ(erased.size(), header.size);
        EXPECT_TRUE(l.HasSavedPageImage());
        if (erased.size() == header.size)
            for (int s = 0; s < recognizer->PageRecord().staveCount; ++s) {
                const TStaveRecord& stave = recognizer->PageRecord().staves[s];
                for (int x = stave.left + 10; x < stave.right - 10; x += 97)
                    for (int line = 0; line < 5; ++line) {
                        const int y = bvtest::FoundLineY(stave, line, x);
                        for (int d = -stave.lineWeight / 10; d <= stave.lineWeight / 10; ++d) {
                            const uint8_t byte =
                                erased[static_cast<size_t>(header.height - 1 - (y + d)) * header.stride +
                                       (x >> 3)];
                            EXPECT_FALSE(byte & (0x80 >> (x & 7))) << s << " " << line << " " << x;
                        }
                    }
            }
        for (int i = 0; i < l.rests.GetCount(); ++i) {
            const auto& rest = static_cast<const CLocMgr::TRestItem&>(l.rests.GetItem(i));
            found.push_back({"rest", rest.box, std::to_string(rest.kind)});
        }
        ForEachWholeNoteRecord(l, [&](const CLocStem& stem) {
            for (int k = 0; k < stem.NoteCount(); ++k) {
                const TShortRect& b = stem.Note(k).box;
                found.push_back(
                    {"whole", {b.left, b.top, b.right, b.bottom}, std::to_string(stem.Note(k).position)});
            }
        });
        for (const CSymbol* symbol : std::initializer_list<const CSymbol*>{
                 &l.dynamicPP, &l.dynamicP, &l.dynamicMP, &l.dynamicFP, &l.dynamicMF, &l.dynamicF,
                 &l.dynamicFF, &l.dynamicSF, &l.dynamicSFZ, &l.pedalPed, &l.pedalStar})
            for (int i = 0; i < symbol->GetCount(); ++i)
                found.push_back({symbol == &l.pedalPed || symbol == &l.pedalStar ? "pedal" : "dynamic",
                                 symbol->GetItem(i).box, DynamicText(symbol, l)});
    });
    return found;
}

// A found sign matches a true one of its kind when the true reference point lies within a staff space of
// its box.
bool Near(const Found& f, const Sign& t, double s) {
    return t.x >= f.box.left - s && t.x <= f.box.right + s && t.y >= f.box.top - s && t.y <= f.box.bottom + s;
}

struct TRates {
    int truth = 0, right = 0, wrong = 0, extra = 0;
};

std::map<std::string, TRates> Compare(const std::vector<Sign>& truth, const std::vector<Found>& found,
                                      double s) {
    std::map<std::string, TRates> rates;
    std::vector<bool> used(found.size(), false);
    for (const Sign& t : truth) {
        TRates& r = rates[t.kind];
        ++r.truth;
        int match = -1;
        for (size_t i = 0; i < found.size(); ++i)
            if (!used[i] && found[i].kind == t.kind && Near(found[i], t, s) &&
                (match < 0 || found[i].value == t.value))
                match = static_cast<int>(i);
        if (match < 0) {
            if (getenv("BV_SIGNS_VERBOSE"))
                std::printf("missed %s %s %.0f %.0f\n", t.kind.c_str(), t.value.c_str(), t.x, t.y);
            continue;
        }
        used[match] = true;
        if (found[match].value == t.value)
            ++r.right;
        else
            ++r.wrong;
    }
    for (size_t i = 0; i < found.size(); ++i)
        if (!used[i])
            ++rates[found[i].kind].extra;
    return rates;
}

// A fixture page loaded and run through the page stages; the page stays loaded while the recogniser works.
class WholeNoteEngraved : public ::testing::Test {
protected:
    void Recognise(const char* name) {
        ASSERT_EQ(gear.LoadPage(bvtest::FixturePath(name).c_str(), 1, false), 0);
        recognizer = bvtest::Recognise(gear.Image(), &staves);
    }

    images::CGear gear;
    std::unique_ptr<CPageRecognizer> recognizer;
    int staves = 0;
};

} // namespace

TEST(SignEngraved, SignsAreFiledAsTheRightSymbol) {
    const std::string base = bvtest::FixturePath("recognition/signs-300");
    const std::vector<Sign> truth = ReadSigns(base + ".signs");
    ASSERT_FALSE(truth.empty());
    double s = 0;
    const std::vector<Found> found = RecogniseSigns(base + ".tif", true, &s);
    ASSERT_GT(s, 0);
    const auto rates = Compare(truth, found, s);
    // The share of each kind's true signs found as the right symbol, and the most signs of a kind found
    // where the page has none, from the first good run.
    struct TFloor {
        const char* kind;
        double right;
        int extra;
    };
    const TFloor floors[] = {{"rest", 1.0, 0}, {"whole", 1.0, 0}, {"dynamic", 1.0, 0}, {"pedal", 1.0, 0}};
    for (const TFloor& floor : floors) {
        const TRates r = rates.count(floor.kind) ? rates.at(floor.kind) : TRates{};
        const double rate = r.truth > 0 ? static_cast<double>(r.right) / r.truth : 0;
        std::printf("%-8s %2d true, %2d right, %2d wrong kind, %2d extra: rate %.2f\n", floor.kind, r.truth,
                    r.right, r.wrong, r.extra, rate);
        EXPECT_GE(rate, floor.right) << floor.kind;
        EXPECT_LE(r.extra, floor.extra) << floor.kind;
    }
    // With the Pedals setting off no pedal mark is filed.
    double space = 0;
    for (const Found& f : RecogniseSigns(base + ".tif", false, &space))
        EXPECT_NE(f.kind, "pedal");
    if (getenv("BV_SIGNS_VERBOSE"))
        for (const Found& f : found)
            std::printf("found %s %s %d %d %d %d\n", f.kind.c_str(), f.value.c_str(), f.box.left, f.box.top,
                        f.box.right, f.box.bottom);
}

// The signs reach the page score through the emitters: rests by value, stemless whole notes with their
// heads, dynamics by kind and the pedal marks.
TEST(SignEngraved, RestsWholeNotesAndDynamicsReachTheScore) {
    treefix::RegisterKinds();
    treefix::TreeDocument doc;
    const std::string path = bvtest::FixturePath("recognition/signs-300.tif");
    images::CGear gear;
    ASSERT_EQ(gear.LoadPage(path.c_str(), 1, false), 0);
    CPageRecognizer recognizer;
    CPageScoreBuilder builder(doc.score.get());
    builder.OpenPart();
    TRecogSettings settings;
    settings.pedals = true;
    ASSERT_EQ(RecognisePageInto(recognizer, builder, gear.Image(), path, 1, nullptr, settings), 1);
    builder.ClosePart();

    std::map<int, int> rests; // by note value
    std::map<int, int> dynamics;
    int wholeHeads = 0, pedals = 0;
    const CSystemManager* m = doc.score->GetPart(0)->GetSystemManager();
    for (int i = 0; i < m->GetSystemCount(); ++i)
        for (const auto& chunk : m->GetSystem(i)->GetMeasure(0)->Chunks()) {
            if (chunk->GetTag() == kTagDynamicsSymbol)
                ++dynamics[static_cast<const CDynaSymbolChunk*>(chunk.get())->GetType()];
            if (chunk->GetTag() == kTagPedalMark)
                ++pedals;
            if (chunk->GetTag() != kTagVerticalEvent)
                continue;
            const auto* event = static_cast<const CVerticalEventChunk*>(chunk.get());
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
                const CDurationChunk* d = event->GetVoiceChunk(slot);
                if (!d)
                    continue;
                const int value = d->GetParam(CDurationChunk::kParamNoteValue);
                if (d->GetTag() == kTagRest)
                    ++rests[value];
                else if (const auto* stem = dynamic_cast<const CStemChunk*>(d); stem && value == 2)
                    wholeHeads += stem->GetNoteHeadCount();
            }
        }
    // Every sign of the page reaches the score as its value or kind, none more: five whole, five half,
    // thirty quarter, ten eighth, five sixteenth and two thirty-second rests; nine whole-note heads; two pp,
    // three p, two each of mp, mf, f, ff and fp (sf and sfz are recognised but not emitted); eight pedal
    // marks.
    EXPECT_EQ(rests, (std::map<int, int>{{2, 5}, {3, 5}, {4, 30}, {5, 10}, {6, 5}, {7, 2}}));
    EXPECT_EQ(wholeHeads, 9);
    EXPECT_EQ(dynamics, (std::map<int, int>{{4, 2}, {5, 3}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {15, 2}}));
    EXPECT_EQ(pedals, 8);
}

// The cuts part a whole note at its hole and lose its last row (a run reaching the end of a profile ends on
// its last entry). The head on the middle line of the signs page, b' at x 593 to 633 and rows 645 to 666
// of the third stave, is found from either half and from the whole, in any order after other heads: the
// refined box takes the whole head, so the moments do not depend on the width of the heads before it.
TEST_F(WholeNoteEngraved, AHeadOnTheMiddleLineIsFoundFromWhatTheCutsLeave) {
    ASSERT_NO_FATAL_FAILURE(Recognise("recognition/signs-300.tif"));
    ASSERT_EQ(staves, 8);
    std::vector<int16_t> buffer(4096);
    const TLocRect leftHalf{594, 645, 610, 666}, flush{594, 645, 633, 666};
    // Heads recognised before it: none, the g' at the stave's end, the chord e' g' b'.
    const std::vector<TLocRect> before[] = {{}, {{2099, 666, 2137, 687}}, {{1392, 645, 1429, 708}}};
    for (const std::vector<TLocRect>& earlier : before)
        for (const TLocRect& box : {leftHalf, flush}) {
            CWholeNoteRecognizer notes(&recognizer->Rle(), &recognizer->PageRecord(), buffer.data(),
                                       static_cast<int>(buffer.size()), &recognizer->Localizer());
            int out = -1;
            for (const TLocRect& e : earlier)
                ASSERT_TRUE(notes.Recognize(e, 2, &out, CStaveParams()));
            ASSERT_TRUE(notes.Recognize(box, 2, &out, CStaveParams())) << earlier.size() << " " << box.right;
            EXPECT_EQ(out, 0);
            ASSERT_EQ(notes.GetCount(), 1);
            EXPECT_EQ(notes.Position(0), 132);
            const TLocRect& head = notes.Box(0);
            EXPECT_EQ(head.top, 645);
            EXPECT_EQ(head.bottom, 667);
            EXPECT_GE(head.left, 593);
            EXPECT_LE(head.right, 634);
            EXPECT_GE(head.Width(), 35);
        }
}

// The three heads of a chord a third apart share a row with each neighbour: each head's box stops at the
// shared rows and does not reach into the neighbour's wall.
TEST_F(WholeNoteEngraved, TheHeadsOfAChordStopAtTheirNeighbours) {
    ASSERT_NO_FATAL_FAILURE(Recognise("recognition/signs-300.tif"));
    std::vector<int16_t> buffer(4096);
    CWholeNoteRecognizer notes(&recognizer->Rle(), &recognizer->PageRecord(), buffer.data(),
                               static_cast<int>(buffer.size()), &recognizer->Localizer());
    int out = 0;
    ASSERT_TRUE(notes.Recognize({1392, 645, 1412, 708}, 2, &out, CStaveParams()));
    ASSERT_EQ(notes.GetCount(), 3);
    // Top to bottom: b' on the middle line, g' and e' on the lines below; the heads' rows are 645 to 666,
    // 666 to 687 and 687 to 708.
    const int positions[] = {132, 130, 128};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notes.Position(i), positions[i]);
        EXPECT_GE(notes.Box(i).top, 645 + 21 * i) << i;
        EXPECT_LE(notes.Box(i).bottom, 645 + 21 * (i + 1) + 1) << i;
    }
}

// A dotted whole note keeps its dot: the stem collector finds it as the note stage finds the dots of its
// heads, on the head that the score's note takes its dots from. The signatures page holds four whole notes,
// one of them dotted: c'1 and g'1 under alto clefs, f1. under a bass clef and f''1 under a treble clef.
TEST_F(WholeNoteEngraved, ADottedWholeNoteKeepsItsDot) {
    ASSERT_NO_FATAL_FAILURE(Recognise("recognition/signatures-300.tif"));
    ASSERT_GT(staves, 0);
    CPageMeasureLines lines(recognizer->PageRecord());
    ASSERT_TRUE(FindBarlinesAndMeasures(*recognizer, lines));
    recognizer->EmitBarlinesToLocalizer();
    std::vector<std::pair<int, int>> wholes; // staff position, dots
    recognizer->RecognizeSymbols(nullptr, nullptr, [&](const CLocalizer& l) {
        ForEachWholeNoteRecord(l, [&](const CLocStem& stem) {
            ASSERT_EQ(stem.NoteCount(), 1);
            EXPECT_EQ(stem.Note(0).dotCount, stem.dots);
            wholes.emplace_back(stem.Note(0).position, stem.dots);
        });
    });
    std::sort(wholes.begin(), wholes.end());
    const std::vector<std::pair<int, int>> expected = {{132, 0}, {134, 1}, {136, 0}, {136, 0}};
    EXPECT_EQ(wholes, expected);
}

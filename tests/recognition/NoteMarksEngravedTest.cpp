// Flags, accidentals and articulation marks on a page engraved by LilyPond (marks.ly), against the truth
// of LilyPond's own SVG output: every accidental of the table, every flag count and every mark.
#include "NoteSynthetic.h"
#include "images/Gear.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace bvtest;
using namespace recognition;

namespace {

// Checks the note stage against truth lists that lie beside the page image. The image is
// recognised once for the whole suite, and each stem that kept notes is copied into a flat record.
// Each test then walks the truth lines of one kind, finds the record nearest in place by pixel
// tolerances, and compares step, accidental, flag count or mark bits. Truth and records share the
// image's pixel coordinates, so the lists and the image must be made together.
struct Found {
    TLocRect stem;
    TLocRect notes;
    int flags;
    uint32_t marks;
    struct Head {
        TShortRect box;
        int step;
        int accidental;
        TLocRect accidentalBox;
    };
    std::vector<Head> heads;
};

// An empty list stands for any failure on the way: no image, no staves or no barlines. Barlines
// and measures must be found before the symbols are recognised.
std::vector<Found> FoundStems(const std::string& path) {
    std::vector<Found> stems;
    images::CGear gear;
    if (gear.LoadPage(path.c_str(), 1, false) != 0 || !gear.Image())
        return stems;
    int staves = 0;
    auto recognizer = Recognise(gear.Image(), &staves);
    CPageMeasureLines lines(recognizer->PageRecord());
    if (staves <= 0 || !FindBarlinesAndMeasures(*recognizer, lines))
        return stems;
    // Values are copied out inside the callback, since the recognizer is local and ends with this
    // function.
    recognizer->RecognizeSymbols(nullptr, nullptr, [&](const CLocalizer& localizer) {
        for (int s = 0; s < localizer.CountStaves(); ++s) {
            const CLocStave& stave = *localizer.FindStave(s);
            for (int i = 0; i < stave.StemCount(); ++i) {
                const CLocStem& stem = stave.Stem(i);
                if (!stem.valid || stem.NoteCount() == 0)
                    continue;
                Found f{stem.stemBox, stem.noteBox, stem.flagCount, stem.marks, {}};
                // The ordered list ends at its first negative entry, or at kMaxNotes when it is
                // full.
                for (int k = 0; k < CLocStem::kMaxNotes && stem.orderedNotes[k] >= 0; ++k) {
                    const TLocNote& n = stem.Note(stem.orderedNotes[k]);
                    // A negative accidental becomes 0, the code of "none", so both compare equal
                    // to a truth line without a sign.
                    f.heads.push_back({n.box, n.position, std::max(n.accidental, 0), n.accidentalBox});
                }
                stems.push_back(f);
            }
        }
    });
    return stems;
}

// Splits each line at white space and keeps those whose first word is the kind. That word stays at
// index 0, so the data begins at t[1]. A file that does not open gives an empty list.
std::vector<std::vector<std::string>> Lines(const std::string& path, const std::string& kind) {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;)
            words.push_back(w);
        if (!words.empty() && words[0] == kind)
            out.push_back(words);
    }
    return out;
}

class NoteMarksEngraved : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests only read stems_, so pointers into
    // it stay valid throughout.
    static void SetUpTestSuite() {
        base_ = FixturePath("recognition/marks-300");
        stems_ = FoundStems(base_ + ".tif");
    }
    static std::string base_;
    static std::vector<Found> stems_;
};
std::string NoteMarksEngraved::base_;
std::vector<Found> NoteMarksEngraved::stems_;

// The row number is also the index into the test's seen counts; row 0 is the head without a sign.
const int kAccidentalCodes[][2] = {{0, 0}, {8, 0}, {32, 0}, {48, 0}, {128, 0}, {192, 0}};

// An unknown name gives -1, which no found head can hold because negatives were raised to 0, so a
// misspelt truth line fails its comparison.
int Code(const std::string& name) {
    static const std::pair<const char*, int> names[] = {{"none", 0},    {"natural", 8},
                                                        {"flat", 32},   {"double-flat", 48},
                                                        {"sharp", 128}, {"double-sharp", 192}};
    for (const auto& [n, c] : names)
        if (name == n)
            return c;
    return -1;
}

TEST_F(NoteMarksEngraved, EveryAccidentalOfTheTable) {
    ASSERT_FALSE(stems_.empty());
    int checked = 0;
    int seen[6] = {};
    for (const auto& t : Lines(base_ + ".heads", "head")) {
        const double x = std::stod(t[1]), y = std::stod(t[2]);
        const int step = std::stoi(t[3]);
        const int code = Code(t[5]);
        const Found::Head* match = nullptr;
        // Compares box centres: a box from 90 to 100 has its centre at 95 and takes truth x
        // between 83 and 107, both excluded. If several heads qualify, the last one wins.
        for (const Found& f : stems_)
            for (const Found::Head& h : f.heads)
                if (std::abs((h.box.left + h.box.right) / 2.0 - x) < 12 &&
                    std::abs((h.box.top + h.box.bottom) / 2.0 - y) < 6)
                    match = &h;
        ASSERT_NE(match, nullptr) << x << " " << y;
        EXPECT_EQ(match->step, step) << x << " " << y;
        EXPECT_EQ(match->accidental, code) << "head at " << x << " " << y << " step " << step;
        // Counts the codes the truth asks for, not those recognised, so the final loop proves that
        // the page really shows every sign.
        for (int k = 0; k < 6; ++k)
            seen[k] += kAccidentalCodes[k][0] == code ? 1 : 0;
        ++checked;
    }
    EXPECT_GT(checked, 40);
    for (int k = 1; k < 6; ++k)
        EXPECT_GT(seen[k], 0) << "the table has code " << kAccidentalCodes[k][0];
}

TEST_F(NoteMarksEngraved, ANaturalLeftOfAFlatIsOneFlatSpanningBoth) {
    // The second note of "beses' bes'" carries an extra natural before its flat: one flat over both signs,
    // so the box is wider than the flat alone (about two thirds of a staff space).
    const Found::Head* flat = nullptr;
    const Found::Head* lone = nullptr;
    for (const Found& f : stems_)
        for (const Found::Head& h : f.heads) {
            if (h.accidental != 32 || h.step != 132)
                continue;
            // 1499 and 363 are pixel columns of the two heads on this very image; a page engraved
            // anew needs new ones.
            if (std::abs(h.box.left - 1499) < 12)
                flat = &h;
            if (std::abs(h.box.left - 363) < 12)
                lone = &h;
        }
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(lone, nullptr);
    // A lone flat 20 wide asks for more than 30 here.
    EXPECT_GT(flat->accidentalBox.Width(), lone->accidentalBox.Width() * 3 / 2);
}

TEST_F(NoteMarksEngraved, FlagCountsOfUnbeamedStems) {
    for (const auto& t : Lines(base_ + ".marks", "flags")) {
        const double x = std::stod(t[1]);
        const double top = std::stod(t[2]);
        const int count = std::stoi(t[4]);
        const Found* match = nullptr;
        // The right edge counts as one past the last column: left 100 and right 103 give the
        // centre 101. The top must agree too, which tells apart stems standing at the same x on
        // different staves.
        for (const Found& f : stems_)
            if (std::abs((f.stem.left + f.stem.right - 1) / 2.0 - x) <= 3 && std::abs(f.stem.top - top) < 20)
                match = &f;
        ASSERT_NE(match, nullptr) << "stem at " << x;
        EXPECT_EQ(match->flags, count) << "stem at " << x;
    }
}

TEST_F(NoteMarksEngraved, EveryMarkOnItsSide) {
    // Each mark owns two neighbouring bits, the even one for above and the next for below: an
    // accent above is bit 4, below bit 5.
    static const std::pair<const char*, int> bits[] = {
        {"fermata", 2}, {"accent", 4}, {"strong-accent", 6}, {"tenuto", 8}, {"staccato", 10}};
    std::map<const Found*, uint32_t> claimed;
    for (const auto& t : Lines(base_ + ".marks", "mark")) {
        const double x = std::stod(t[1]), y = std::stod(t[2]);
        int bit = -1;
        for (const auto& [name, b] : bits)
            if (t[3] == name)
                bit = b + (t[4] == "below" ? 1 : 0);
        if (bit < 0)
            continue; // staccatissimo: no detector of its own
        const Found* match = nullptr;
        // The mark belongs to a stem whose note box, widened by 10 columns each way, spans its x,
        // and whose middle row is less than 120 rows away.
        for (const Found& f : stems_)
            if (x >= f.notes.left - 10 && x <= f.notes.right + 10 &&
                std::abs(y - (f.notes.top + f.notes.bottom) / 2.0) < 120)
                match = &f;
        ASSERT_NE(match, nullptr) << t[3] << " at " << x;
        EXPECT_TRUE(match->marks & (1u << bit))
            << t[3] << " " << t[4] << " at " << x << ": marks " << match->marks;
        // Collects all the truth gives this stem: staccato above and accent below make 1024 + 32 =
        // 1056. A stem never claimed reads as 0 in the last loop, so any mark on it fails, as does
        // a skipped staccatissimo reported as another mark.
        claimed[match] |= 1u << bit;
    }
    // No mark where the page has none.
    for (const Found& f : stems_)
        EXPECT_EQ(f.marks & ~claimed[&f], 0u) << "stem at " << f.stem.left << ": marks " << f.marks;
}

} // namespace

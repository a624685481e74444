// Noteheads on pages engraved by LilyPond, against the heads of LilyPond's own SVG output: recall,
// precision, staff-step and kind accuracy are reported, and each page keeps the floor its first good run
// set. Accidentals are reported beside them.
#include "RecogTestUtil.h"
#include "images/ImageFiles.h"
#include "recognition/RecognitionError.h"
#include "recognition/control/Barlines.h"
#include "tests/support/TestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace recognition;

namespace {

// Used for true and found heads alike, so the two can be compared field by field. Only found heads
// get marked as used.
struct Head {
    double x, y; // centre
    int step;
    bool filled;
    int accidental; // code, 0 none
    bool used = false;
};

// The codes are those the recognised notes carry, as the two are compared directly. A name not
// listed here gives 0 and so counts as no accidental.
int AccidentalCode(const std::string& name) {
    if (name == "natural")
        return 8;
    if (name == "flat")
        return 32;
    if (name == "double-flat")
        return 48;
    if (name == "sharp")
        return 128;
    if (name == "double-sharp")
        return 192;
    return 0;
}

std::vector<Head> ReadHeadTruth(const std::string& path) {
    std::vector<Head> truth;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, fill, accidental;
        Head h{};
        // All six fields must be read before the kind is tested, so a head record cut short is
        // dropped whole and lowers the number of true heads.
        if (fields >> kind >> h.x >> h.y >> h.step >> fill >> accidental && kind == "head") {
            h.filled = fill == "filled";
            h.accidental = AccidentalCode(accidental);
            truth.push_back(h);
        }
    }
    return truth;
}

// The staff space of the page's first stave in its truth file.
double TruthSpacing(const std::string& path) {
    // Only the start of the file is read, so a stave must be its first record. The result is the
    // distance between that stave's first two lines, or 0 on failure, which the test rejects.
    std::ifstream in(path);
    std::string kind;
    double left = 0, right = 0, y1 = 0, y2 = 0;
    if (in >> kind >> left >> right >> y1 >> y2 && kind == "stave")
        return y2 - y1;
    return 0;
}

// The page stages through the noteheads; the heads of a stem shared by two staves count once.
std::vector<Head> FoundHeads(const std::string& path) {
    // Each failure on the way returns this list empty, and the test then stops at its check for
    // found heads.
    std::vector<Head> heads;
    images::CGear gear;
    if (gear.LoadPage(path.c_str(), 1, false) != 0 || !gear.Image() || !gear.IsBilevel())
        return heads;
    int staves = 0;
    const auto recognizer = bvtest::Recognise(gear.Image(), &staves);
    if (staves <= 0)
        return heads;
    CPageMeasureLines lines(recognizer->PageRecord());
    // The barline stage fills in the measures before the symbols are recognised; the order
    // matters.
    if (!FindBarlinesAndMeasures(*recognizer, lines))
        return heads;
    // The localizer is only handed to this callback, so what the test needs is copied into heads
    // here.
    recognizer->RecognizeSymbols(nullptr, nullptr, [&](const CLocalizer& localizer) {
        std::vector<TShortRect> seen;
        for (int s = 0; s < localizer.CountStaves(); ++s) {
            const CLocStave& stave = *localizer.FindStave(s);
            for (int i = 0; i < stave.StemCount(); ++i) {
                const CLocStem& stem = stave.Stem(i);
                // LilyPond's head truth holds the heads of stems; whole notes are the sign truth's.
                if (!stem.valid || stem.stemless)
                    continue;
                // A negative index ends the list early. The bound is tested first because a full
                // list has no such end mark.
                for (int k = 0; k < CLocStem::kMaxNotes && stem.orderedNotes[k] >= 0; ++k) {
                    const TLocNote& note = stem.Note(stem.orderedNotes[k]);
                    const TShortRect& b = note.box;
                    // Only an identical box counts as the same head; boxes that merely overlap are
                    // both kept and would cost precision.
                    if (std::any_of(seen.begin(), seen.end(), [&](const TShortRect& r) {
                            return r.left == b.left && r.top == b.top && r.right == b.right &&
                                   r.bottom == b.bottom;
                        }))
                        continue;
                    seen.push_back(b);
                    // Dividing by 2.0 keeps half pixels: edges 10 and 21 give 15.5. A negative
                    // accidental code is stored as 0, none.
                    heads.push_back({(b.left + b.right) / 2.0, (b.top + b.bottom) / 2.0, note.position,
                                     note.black != 0, note.accidental > 0 ? note.accidental : 0});
                }
            }
        }
    });
    return heads;
}

// The floors are fractions from 0 to 1, and a value equal to its floor passes.
struct Floor {
    const char* name;
    double recall;
    double precision;
    double steps; // share of the matched heads at their true staff step
};

class HeadEngraved : public ::testing::TestWithParam<Floor> {};

TEST_P(HeadEngraved, HeadsAgainstLilyPondsOwn) {
    const Floor floor = GetParam();
    const std::string base = bvtest::FixturePath(std::string("recognition/") + floor.name);
    std::vector<Head> truth = ReadHeadTruth(base + ".heads");
    const double space = TruthSpacing(base + ".truth");
    ASSERT_FALSE(truth.empty());
    ASSERT_GT(space, 0);
    std::vector<Head> found = FoundHeads(base + ".tif");
    ASSERT_FALSE(found.empty());
    // Each true head takes the nearest unused found head within 0.7 of a staff space across and 0.35 down.
    int hits = 0, steps = 0, kinds = 0, trueAccidentals = 0, accidentalsRight = 0, foundAccidentals = 0;
    for (Head& t : truth) {
        Head* best = nullptr;
        double bestDistance = 0;
        // The matching is greedy in the order of the truth file. A found head can serve one true
        // head only, so a head found twice gives one hit and lowers the precision.
        for (Head& f : found) {
            const double dx = std::abs(f.x - t.x);
            const double dy = std::abs(f.y - t.y);
            // With a space of 20 the limits are 14 pixels across and 7 down. Neighbouring steps
            // lie half a space, 10 pixels, apart, so a head drawn exactly one step away can't be
            // taken by mistake.
            if (f.used || dx > 0.7 * space || dy > 0.35 * space)
                continue;
            if (!best || dx + dy < bestDistance) {
                best = &f;
                bestDistance = dx + dy;
            }
        }
        // Counted before the misses are skipped, so accidentals on heads that weren't found still
        // belong to the total.
        trueAccidentals += t.accidental ? 1 : 0;
        if (!best)
            continue;
        best->used = true;
        ++hits;
        steps += best->step == t.step ? 1 : 0;
        kinds += best->filled == t.filled ? 1 : 0;
        // The true accidental must be nonzero, or two heads without one would count as a right
        // answer.
        accidentalsRight += t.accidental && best->accidental == t.accidental ? 1 : 0;
    }
    for (const Head& f : found)
        foundAccidentals += f.accidental ? 1 : 0;
    // Both divisors are nonzero thanks to the checks above. With 100 true heads, 98 found and 96
    // hits, recall is 0.960 and precision 0.980.
    const double recall = double(hits) / truth.size();
    const double precision = double(hits) / found.size();
    // The share is taken over the hits, so a missed head lowers the recall but not this figure.
    const double stepShare = hits ? double(steps) / hits : 0;
    std::printf("%s: %zu true heads, %zu found, recall %.3f, precision %.3f, steps %.3f, kinds %.3f; "
                "accidentals: %d true, %d found, %d right\n",
                floor.name, truth.size(), found.size(), recall, precision, stepShare,
                hits ? double(kinds) / hits : 0, trueAccidentals, foundAccidentals, accidentalsRight);
    RecordProperty("recall", std::to_string(recall));
    RecordProperty("precision", std::to_string(precision));
    RecordProperty("steps", std::to_string(stepShare));
    // Kinds and accidentals have no floor: a drop there shows in the printed line but fails
    // nothing.
    EXPECT_GE(recall, floor.recall);
    EXPECT_GE(precision, floor.precision);
    EXPECT_GE(stepShare, floor.steps);
}

// Floors a little under the first good run.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, HeadEngraved,
    ::testing::Values(Floor{"melody-300", 0.98, 0.98, 0.98},
                      // Half notes whose hole a thick ledger line all but fills.
                      Floor{"melody-150", 1.0, 1.0, 1.0}, Floor{"hymn-300", 0.98, 0.98, 0.98},
                      Floor{"piano-300", 0.98, 0.97, 0.98}, Floor{"piano-600", 0.98, 0.98, 0.98},
                      Floor{"quartet-300", 0.98, 0.98, 0.98}, Floor{"repeats-300", 0.95, 0.95, 0.95},
                      // Strokes of flags still pass for open heads until the note assembly
                      // removes them.
                      Floor{"marks-300", 0.98, 0.82, 0.98}),
    [](const auto& info) {
        std::string name = info.param.name;
        // GoogleTest accepts underscores but no hyphens in a test name, so "melody-300" runs as
        // "melody_300".
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

#ifdef BV_PAGESTRUCT
TEST(HeadEngravedTool, PagestructPrintsAndDrawsHeads) {
    QTemporaryDir folder;
    const QString png = folder.filePath("page.png");
    QProcess process;
    process.start(BV_PAGESTRUCT,
                  {QString::fromStdString(bvtest::FixturePath("recognition/marks-300.tif")), "--png", png});
    // The limit is in milliseconds. A program that fails to start ends the test here too.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    int heads = 0;
    bool sharp = false, flags = false, staccato = false;
    for (const QString& line : lines) {
        // value(0) gives an empty string if the field is absent, whereas the f[6] to f[9] below
        // need the size check first.
        const QStringList f = line.split('\t');
        if (f.value(0) != "head")
            continue;
        ASSERT_EQ(f.size(), 10) << line.toStdString();
        EXPECT_TRUE(f[6] == "filled" || f[6] == "open") << line.toStdString();
        ++heads;
        // These three gather over all heads, so one head with each property is enough.
        sharp = sharp || f[7] == "sharp";
        flags = flags || f[8] == "3";
        staccato = staccato || f[9].contains("staccato-below");
    }
    EXPECT_GE(heads, 57);
    EXPECT_TRUE(sharp && flags && staccato);
    // A missing file has size 0, so this covers both an unwritten and an empty picture.
    EXPECT_TRUE(QFileInfo(png).size() > 0);
}
#endif

} // namespace

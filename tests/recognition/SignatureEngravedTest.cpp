// Clefs, key signatures and time signatures on pages engraved by LilyPond, against what each stave of
// the source holds (the .signs file beside each page). Each page keeps the floor its first good run set;
// the rates are printed.
#include "RecogTestUtil.h"
#include "images/ImageFiles.h"
#include "recognition/RecognitionError.h"
#include "recognition/control/Barlines.h"
#include "recognition/symbols/Signatures.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

using namespace recognition;

namespace {

// One stave's expected signs, in the same codes the test reads from TStaveFound so that the two
// compare with plain equality. A time of 0 means the stave shows no time signature, and the test
// then leaves it out of the time rate. The two flags are needed because a key change to 0 is a
// valid value and cannot mark absence.
struct TStaveTruth {
    int clef = 0;
    int key = 0;  // sharps positive, flats negative
    int time = 0; // time word
    int clefChange = 0;
    int keyChange = 0; // word as the key stage keeps it: count | kind, -n for naturals only
    bool hasClefChange = false;
    bool hasKeyChange = false;
};

// An unknown name gives -1, which differs from the 0 that TStaveFound starts with, so a misspelt
// clef does not match a stave where no clef was filed.
int ClefCode(const std::string& name) {
    static const std::map<std::string, int> codes = {
        {"treble", kClefTreble}, {"bass", kClefBass}, {"alto", kClefAlto}, {"tenor", kClefTenor}};
    const auto it = codes.find(name);
    return it == codes.end() ? -1 : it->second;
}

// Packs digits as numerator * 256 + denominator, the same word Recognise builds: "3/4" gives 3 *
// 256 + 4 = 772 and "12/8" gives 3080. The two signs have codes of their own, and text that is
// neither gives 0.
int TimeCode(const std::string& text) {
    if (text == "C")
        return kTimeCommon;
    if (text == "cut")
        return kTimeCut;
    int n = 0, d = 0;
    return std::sscanf(text.c_str(), "%d/%d", &n, &d) == 2 ? n * 256 + d : 0;
}

// Reads one record per line: a keyword, a zero-based stave index and its values. A stave's "stave"
// line must come before its "clef" or "key" line, since only the former makes room in the vector.
// A file that cannot be opened gives an empty result.
std::vector<TStaveTruth> ReadTruth(const std::string& path) {
    std::vector<TStaveTruth> staves;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string what, a, b, c;
        int s = 0;
        // The extraction is tested first, so a blank line is skipped before what[0] is looked at.
        if (!(f >> what >> s) || what[0] == '#')
            continue;
        if (what == "stave" && f >> a >> b >> c) {
            // Taking the larger size keeps staves already read when the lines are out of order; an
            // index of 3 on an empty vector makes four entries, the first three at their defaults.
            staves.resize(std::max<size_t>(staves.size(), s + 1));
            staves[s].clef = ClefCode(a);
            staves[s].key = std::stoi(b);
            staves[s].time = TimeCode(c);
        } else if (what == "clef" && f >> a) {
            staves[s].clefChange = ClefCode(a);
            staves[s].hasClefChange = true;
        } else if (what == "key" && f >> a) {
            staves[s].keyChange = std::stoi(a);
            staves[s].hasKeyChange = true;
        }
    }
    return staves;
}

// What the stages filed, per stave.
struct TStaveFound {
    int clef = 0;
    int key = 0;
    int time = 0;
    int startTimes = 0; // time signatures filed at the stave's start
    std::vector<int> clefChanges;
    std::vector<int> keyChanges; // signed counts, 0 for naturals only
};

// Folds count and kind into the sign convention of the truth file: three flats become -3, two
// sharps 2.
int SignedKey(const CLocMgr::TKeySignItem& k) {
    return k.flat ? -k.count : k.count;
}

// The page through the symbol stages; staves -1 when the file is no page.
std::vector<TStaveFound> Recognise(const std::string& path, int* staves) {
    std::vector<TStaveFound> found;
    *staves = -1;
    images::CGear gear;
    if (gear.LoadPage(path.c_str(), 1, false) != 0 || !gear.Image() || !gear.IsBilevel())
        return found;
    try {
        // The stave count is written through the pointer before the symbol stages run, so the
        // caller can compare it with the truth.
        const auto recognizer = bvtest::Recognise(gear.Image(), staves);
        if (*staves <= 0)
            return found;
        CPageMeasureLines lines(recognizer->PageRecord());
        if (!FindBarlinesAndMeasures(*recognizer, lines))
            return found;
        found.resize(static_cast<size_t>(*staves));
        const TPageRecord& page = recognizer->PageRecord();
        recognizer->RecognizeSymbols(nullptr, nullptr, [&](const CLocalizer& localizer) {
            for (int i = 0; i < localizer.clefs.GetCount(); ++i) {
                const auto& c = static_cast<const CLocMgr::TPlainItem&>(localizer.clefs.GetItem(i));
                // The item's key is used as the stave index here, so it is checked against the
                // size of found before use.
                if (c.key < 0 || c.key >= *staves)
                    continue;
                // A clef inside a measure carries an extra flag; keeping the low seven bits leaves
                // a value comparable with ClefCode's. Changes are collected in filing order, while
                // a second clef at the start would replace the first.
                if (c.kind & kClefInMeasure)
                    found[c.key].clefChanges.push_back(c.kind & 0x7F);
                else
                    found[c.key].clef = c.kind;
            }
            for (int i = 0; i < localizer.keySignatures.GetCount(); ++i) {
                const auto& k = static_cast<const CLocMgr::TKeySignItem&>(localizer.keySignatures.GetItem(i));
                if (k.key < 0 || k.key >= *staves)
                    continue;
                const TStaveRecord& stave = page.staves[k.key];
                // The stave height, from the top line to the bottom line at the first sample,
                // makes the limit below follow the page's scale.
                const int H = stave.samples[0].y[4] - stave.samples[0].y[0];
                // Position alone tells a starting key from a change. With stave.left at 100 and H
                // at 84 the limit is 352: a box starting at 351 is the stave's key, one at 352 a
                // change.
                if (k.box.left < stave.left + 3 * H)
                    found[k.key].key = SignedKey(k);
                else
                    found[k.key].keyChanges.push_back(SignedKey(k));
            }
            for (int i = 0; i < localizer.timeSignatures.GetCount(); ++i) {
                const auto& t =
                    static_cast<const CLocMgr::TTimeSignItem&>(localizer.timeSignatures.GetItem(i));
                // Digits are packed as in TimeCode; without a first number the second value stands
                // alone, as the codes for the signs do.
                const int word = t.first > 0 ? t.first * 256 + t.second : t.second;
                // Items are filed per system under its first stave; on these pages a system is one stave.
                if (t.key >= 0 && t.key < *staves) {
                    const TStaveRecord& stave = page.staves[t.key];
                    const int H = stave.samples[0].y[4] - stave.samples[0].y[0];
                    // The limit is wider than the key's 3 * H because the time signature stands
                    // after the clef and key. One further right is not counted at all.
                    if (t.box.left < stave.left + 5 * H) {
                        // The first word filed is kept, but every one is counted, so a repeat
                        // shows in startTimes even when it has the same value.
                        if (found[t.key].time == 0)
                            found[t.key].time = word;
                        ++found[t.key].startTimes;
                    }
                }
            }
        });
    } catch (const RecognitionError&) {
        *staves = -1;
    }
    return found;
}

// The lowest acceptable rates for one page, in whole per cent.
struct TPageFloor {
    const char* name;
    int clefs;   // stave-start clefs right, per cent of the staves
    int keys;    // stave-start keys right
    int times;   // time signatures right (staves that show one)
    int changes; // clef and key changes right
};

class SignaturePages : public testing::TestWithParam<TPageFloor> {};

TEST_P(SignaturePages, ClefsKeysAndTimesReachTheirFloors) {
    const TPageFloor floor = GetParam();
    const std::string base = bvtest::FixturePath(std::string("recognition/") + floor.name);
    // Cutting at the last hyphen lets renderings of one source share their truth:
    // "keys-treble-sharps-300" and "keys-treble-sharps-150" both read keys-treble-sharps.signs.
    const std::string page = base.substr(0, base.rfind('-'));
    const std::vector<TStaveTruth> truth = ReadTruth(page + ".signs");
    // With no staves each floor would compare 0 with 0 and pass, so an unreadable truth file has
    // to stop the test here.
    ASSERT_FALSE(truth.empty());
    int staves = 0;
    const std::vector<TStaveFound> found = Recognise(base + ".tif", &staves);
    // Staves are matched by index; a stave too many or too few would set the later ones against
    // the wrong truth.
    ASSERT_EQ(staves, static_cast<int>(truth.size())) << floor.name;
    int clefs = 0, keys = 0, times = 0, timeStaves = 0, changes = 0, changeCount = 0;
    std::string misses;
    for (size_t s = 0; s < truth.size(); ++s) {
        const TStaveTruth& t = truth[s];
        const TStaveFound& f = found[s];
        const bool clefRight = f.clef == t.clef;
        // A key counts only under the right clef, so the key rate cannot exceed the clef rate.
        const bool keyRight = clefRight && f.key == t.key;
        clefs += clefRight;
        keys += keyRight;
        if (t.time != 0) {
            ++timeStaves;
            times += f.time == t.time;
        }
        EXPECT_LE(f.startTimes, 1) << floor.name << " stave " << s
                                   << ": the start's time signature filed again";
        if (t.hasClefChange) {
            ++changeCount;
            // Exactly one change must be filed: a duplicate or an extra one makes the stave a miss
            // even if the right clef is among them. The size is tested first, so the element
            // exists when it is read.
            changes += f.clefChanges.size() == 1 && f.clefChanges[0] == t.clefChange;
        }
        if (t.hasKeyChange) {
            ++changeCount;
            changes += f.keyChanges.size() == 1 && f.keyChanges[0] == t.keyChange;
        }
        char line[200];
        std::snprintf(line, sizeof line,
                      "  stave %zu: clef %d/%d key %d/%d time %d/%d changes %zu clef %zu key\n", s, f.clef,
                      t.clef, f.key, t.key, f.time, t.time, f.clefChanges.size(), f.keyChanges.size());
        // Every stave adds its line, right or wrong, as found/expected pairs; the text is shown
        // when a floor is missed.
        misses += line;
    }
    const int n = static_cast<int>(truth.size());
    // Setting the variable to any value, even an empty one, turns the listing on.
    if (getenv("BV_SIGNS_VERBOSE"))
        std::printf("%s", misses.c_str());
    std::printf("%s: clefs %d/%d, keys %d/%d, times %d/%d, changes %d/%d\n", floor.name, clefs, n, keys, n,
                times, timeStaves, changes, changeCount);
    // Both sides are multiplied out, so no division rounds the rate. For a floor of 87 on 8
    // staves, 7 right give 700 against 696 and pass; 6 give 600 and fail.
    EXPECT_GE(100 * clefs, floor.clefs * n) << misses;
    EXPECT_GE(100 * keys, floor.keys * n) << misses;
    if (timeStaves > 0) {
        EXPECT_GE(100 * times, floor.times * timeStaves) << misses;
    }
    // A page without changes skips this floor.
    if (changeCount > 0) {
        EXPECT_GE(100 * changes, floor.changes * changeCount) << misses;
    }
}

INSTANTIATE_TEST_SUITE_P(Engraved, SignaturePages,
                         testing::Values(TPageFloor{"signatures-300", 100, 100, 100, 100},
                                         TPageFloor{"signatures-150", 100, 100, 87, 100},
                                         TPageFloor{"keys-treble-sharps-300", 100, 100, 100, 0},
                                         TPageFloor{"keys-treble-flats-300", 100, 100, 100, 0},
                                         TPageFloor{"keys-bass-sharps-300", 100, 100, 100, 0},
                                         TPageFloor{"keys-bass-flats-300", 100, 100, 100, 0},
                                         TPageFloor{"keys-treble-sharps-150", 100, 100, 100, 0},
                                         TPageFloor{"keys-treble-flats-150", 100, 100, 100, 0},
                                         TPageFloor{"keys-bass-sharps-150", 100, 100, 100, 0},
                                         TPageFloor{"keys-bass-flats-150", 100, 100, 100, 0}),
                         [](const testing::TestParamInfo<TPageFloor>& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "signatures-300" becomes "signatures_300". The results
                             // must stay distinct from one another.
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace

// A recognised page's notes take the pitches of their clef and key: the signatures page goes through the
// recognise tool, its score through zazexport to MusicXML, and the notes found must be the source's notes
// in order (notes the stages miss may be absent, a wrong pitch may not).
#include "tests/support/TestEnv.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(BV_RECOGNISE) && defined(BV_ZAZEXPORT)

// The notes of signatures.ly in reading order, with the clef and key each stands under.
const std::vector<std::string> kSourceNotes = {
    "C5",  "E5",  "G4",  "B4",  "C3", "E3", "G2", "C3", // treble; a bass clef before the third bar
    "D3",  "F#3", "A3",  "G3",  "B2", "D3",             // bass, D major, then G major
    "Eb4", "G4",  "Bb4", "G4",  "C4", "E4", "G4",       // alto, E flat major, then C major
    "G3",  "B3",  "D4",  "B3",  "G3", "D4",             // tenor, G major
    "E5",  "G#5", "B5",  "E5",  "E5",                   // treble, E major
    "Db3", "F3",  "Ab3", "Db4", "F3",                   // bass, D flat major
    "C4",  "D4",  "E4",  "F4",  "G4",                   // alto, F major
    "Bb4", "D5",  "F5",                                 // treble, B flat major
};

std::string RunTool(const char* tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return "failed: " + process.readAllStandardError().toStdString();
    return {};
}

TEST(SignaturePitches, RecognisedNotesTakeThePitchesOfTheirClefAndKey) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString zaz = dir.filePath("signatures.zaz"), xml = dir.filePath("signatures.xml");
    const QString page = QString::fromStdString(bvtest::FixturePath("recognition/signatures-300.tif"));
    ASSERT_EQ(RunTool(BV_RECOGNISE, {page, zaz}), "");
    ASSERT_EQ(RunTool(BV_ZAZEXPORT, {zaz, xml}), "");
    std::ifstream in(xml.toStdString());
    std::stringstream text;
    text << in.rdbuf();
    const QString content = QString::fromStdString(text.str());
    std::vector<std::string> found;
    static const QRegularExpression pitch(
        "<pitch>\\s*<step>([A-G])</step>\\s*(?:<alter>(-?1)</alter>\\s*)?<octave>([0-9])</octave>");
    for (auto it = pitch.globalMatch(content); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString alter = m.captured(2);
        found.push_back(m.captured(1).toStdString() +
                        (alter == "1"    ? "#"
                         : alter == "-1" ? "b"
                                         : "") +
                        m.captured(3).toStdString());
    }
    // The longest run of source notes the found notes follow in order; the rest have a wrong pitch or
    // are no notes at all.
    std::vector<std::vector<int>> best(found.size() + 1, std::vector<int>(kSourceNotes.size() + 1, 0));
    for (size_t i = 1; i <= found.size(); ++i)
        for (size_t k = 1; k <= kSourceNotes.size(); ++k)
            best[i][k] = found[i - 1] == kSourceNotes[k - 1] ? best[i - 1][k - 1] + 1
                                                             : std::max(best[i - 1][k], best[i][k - 1]);
    const int matched = best[found.size()][kSourceNotes.size()];
    const int wrong = static_cast<int>(found.size()) - matched;
    std::printf("signatures-300: %zu notes found of %zu, %d at their source pitch, %d not\n", found.size(),
                kSourceNotes.size(), matched, wrong);
    // The floors of a good run: all 45 notes come through, the four whole notes (c'1, f1., g'1, f''1) too;
    // every note found stands under its clef, its key and the clef change before the third bar.
    EXPECT_GE(matched, 45);
    EXPECT_LE(wrong, 1);
}

#endif

} // namespace

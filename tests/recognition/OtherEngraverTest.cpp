// Pages engraved by another program in four music fonts (tests/fixtures/recognition/engravers/make_pages.sh)
// go through the recognise tool, its scores through zazexport to MusicXML, and their notes are matched
// against the MusicXML the pages were engraved from. Each font's note F1 must stay above its floor.
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

#if defined(BV_RECOGNISE) && defined(BV_ZAZEXPORT)

// The notes of each staff (staves numbered across the parts), as MIDI pitches in reading order: measure by
// measure, by onset, low to high within a chord. Grace notes and rests are left out.
using StaffNotes = std::vector<std::vector<int>>;

struct NoteKey {
    int measure;
    double onset;
    int pitch;
    bool operator<(const NoteKey& o) const {
        return std::tie(measure, onset, pitch) < std::tie(o.measure, o.onset, o.pitch);
    }
};

int MidiPitch(char step, int alter, int octave) {
    static const int kSemitones[] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    return 12 * (octave + 1) + kSemitones[step - 'A'] + alter;
}

// One <note>: its pitch (or -1 for a rest), duration, staff, and whether it is a chord member or grace.
struct XmlNote {
    int pitch = -1;
    int duration = 0;
    int staff = 1;
    bool chord = false;
    bool grace = false;
};

XmlNote ReadNote(QXmlStreamReader& xml) {
    XmlNote note;
    char step = 'C';
    int alter = 0, octave = 4;
    bool pitched = false;
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("pitch")) {
            pitched = true;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("step")) {
                    const QByteArray text = xml.readElementText().toLatin1();
                    step = text.isEmpty() ? '?' : text.at(0);
                } else if (xml.name() == QLatin1String("alter"))
                    alter = qRound(xml.readElementText().toDouble());
                else if (xml.name() == QLatin1String("octave"))
                    octave = xml.readElementText().toInt();
                else
                    xml.skipCurrentElement();
            }
        } else if (name == QLatin1String("duration")) {
            note.duration = xml.readElementText().toInt();
        } else if (name == QLatin1String("staff")) {
            note.staff = std::max(1, xml.readElementText().toInt());
        } else if (name == QLatin1String("chord")) {
            note.chord = true;
            xml.skipCurrentElement();
        } else if (name == QLatin1String("grace") || name == QLatin1String("cue")) {
            note.grace = true;
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    if (pitched && step >= 'A' && step <= 'G')
        note.pitch = MidiPitch(step, alter, octave);
    return note;
}

// Reads <backup>/<forward>'s duration.
int ReadDuration(QXmlStreamReader& xml) {
    int duration = 0;
    while (xml.readNextStartElement())
        if (xml.name() == QLatin1String("duration"))
            duration = xml.readElementText().toInt();
        else
            xml.skipCurrentElement();
    return duration;
}

// The notes of one <part>, keyed per staff of the part; `staves` grows to the part's staff count.
void ReadPart(QXmlStreamReader& xml, std::vector<std::vector<NoteKey>>& staves) {
    int measure = 0, divisions = 1;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("measure")) {
            xml.skipCurrentElement();
            continue;
        }
        int time = 0, lastOnset = 0;
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("note")) {
                const XmlNote note = ReadNote(xml);
                if (note.grace)
                    continue;
                const int onset = note.chord ? lastOnset : time;
                if (!note.chord)
                    time += note.duration;
                lastOnset = onset;
                if (note.pitch < 0)
                    continue;
                if (staves.size() < size_t(note.staff))
                    staves.resize(size_t(note.staff));
                staves[size_t(note.staff - 1)].push_back({measure, double(onset) / divisions, note.pitch});
            } else if (name == QLatin1String("backup")) {
                time -= ReadDuration(xml);
            } else if (name == QLatin1String("forward")) {
                time += ReadDuration(xml);
            } else if (name == QLatin1String("attributes")) {
                while (xml.readNextStartElement())
                    if (xml.name() == QLatin1String("divisions"))
                        divisions = std::max(1, xml.readElementText().toInt());
                    else
                        xml.skipCurrentElement();
            } else {
                xml.skipCurrentElement();
            }
        }
        ++measure;
    }
}

// Every part's staves in order; an unreadable file gives no staves.
StaffNotes ReadMusicXmlNotes(const QString& path) {
    QFile file(path);
    StaffNotes notes;
    if (!file.open(QIODevice::ReadOnly))
        return notes;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement())
        return notes;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("part")) {
            xml.skipCurrentElement();
            continue;
        }
        std::vector<std::vector<NoteKey>> staves;
        ReadPart(xml, staves);
        for (auto& staff : staves) {
            std::sort(staff.begin(), staff.end());
            std::vector<int> pitches;
            for (const NoteKey& key : staff)
                pitches.push_back(key.pitch);
            notes.push_back(std::move(pitches));
        }
    }
    return notes;
}

// The longest run of `want` that `got` follows in order.
int MatchedInOrder(const std::vector<int>& want, const std::vector<int>& got) {
    std::vector<int> row(got.size() + 1, 0), previous(got.size() + 1, 0);
    for (size_t i = 1; i <= want.size(); ++i) {
        for (size_t j = 1; j <= got.size(); ++j)
            row[j] = want[i - 1] == got[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], row[j - 1]);
        std::swap(row, previous);
    }
    return previous[got.size()];
}

std::string RunTool(const char* tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return "did not finish";
    if (process.exitCode() != 0)
        return "exit " + std::to_string(process.exitCode()) + ": " +
               process.readAllStandardError().toStdString();
    return {};
}

struct Tally {
    int truth = 0, found = 0, matched = 0;
    double F1() const { return truth + found == 0 ? 0 : 2.0 * matched / (truth + found); }
};

// One engraved score of the corpus: its pages recognised one by one, each page's staves appended to the
// staves of the pages before it, and matched staff by staff with the truth.
Tally RecogniseScore(const std::string& score, const std::string& font, int pages, const QTemporaryDir& dir) {
    const std::string folder = "recognition/engravers/";
    const StaffNotes truth =
        ReadMusicXmlNotes(QString::fromStdString(bvtest::FixturePath(folder + score + ".xml")));
    EXPECT_FALSE(truth.empty()) << score;
    StaffNotes found;
    const QString tif = QString::fromStdString(bvtest::FixturePath(folder + score + "-" + font + ".tif"));
    for (int page = 1; page <= pages; ++page) {
        const QString stem =
            dir.filePath(QString::fromStdString(score + "-" + font + "-" + std::to_string(page)));
        EXPECT_EQ(RunTool(BV_RECOGNISE, {tif, "--page", QString::number(page), stem + ".zaz"}), "")
            << score << " " << font << " page " << page;
        EXPECT_EQ(RunTool(BV_ZAZEXPORT, {stem + ".zaz", stem + ".xml"}), "") << score << " page " << page;
        const StaffNotes pageNotes = ReadMusicXmlNotes(stem + ".xml");
        if (found.size() < pageNotes.size())
            found.resize(pageNotes.size());
        for (size_t s = 0; s < pageNotes.size(); ++s)
            found[s].insert(found[s].end(), pageNotes[s].begin(), pageNotes[s].end());
    }
    Tally tally;
    for (size_t s = 0; s < std::max(truth.size(), found.size()); ++s) {
        const std::vector<int> none;
        const auto& want = s < truth.size() ? truth[s] : none;
        const auto& got = s < found.size() ? found[s] : none;
        tally.truth += int(want.size());
        tally.found += int(got.size());
        tally.matched += MatchedInOrder(want, got);
    }
    return tally;
}

// The corpus list the script writes: "SCORE FONT PAGES" a line.
struct CorpusEntry {
    std::string score, font;
    int pages;
};

std::vector<CorpusEntry> ReadCorpus() {
    std::ifstream in(bvtest::FixturePath("recognition/engravers/corpus.txt"));
    std::vector<CorpusEntry> entries;
    CorpusEntry entry;
    while (in >> entry.score >> entry.font >> entry.pages)
        entries.push_back(entry);
    return entries;
}

struct FontFloor {
    const char* font;
    double floor;
};

// The floors are each font's measured F1 (tests/fixtures/recognition/engravers/README.md), a little below.
class OtherEngraver : public ::testing::TestWithParam<FontFloor> {};

TEST_P(OtherEngraver, NoteF1StaysAboveItsFloor) {
    const FontFloor& param = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Tally total;
    int scores = 0;
    for (const CorpusEntry& entry : ReadCorpus()) {
        if (entry.font != param.font)
            continue;
        const Tally t = RecogniseScore(entry.score, entry.font, entry.pages, dir);
        std::printf("%s %s: %d notes of %d found, %d matched, F1 %.3f\n", param.font, entry.score.c_str(),
                    t.found, t.truth, t.matched, t.F1());
        total.truth += t.truth;
        total.found += t.found;
        total.matched += t.matched;
        ++scores;
    }
    ASSERT_GT(scores, 0) << "no pages of " << param.font << " in the corpus list";
    std::printf("%s: note F1 %.3f\n", param.font, total.F1());
    EXPECT_GE(total.F1(), param.floor);
}

INSTANTIATE_TEST_SUITE_P(Fonts, OtherEngraver,
                         ::testing::Values(FontFloor{"emmentaler", 0.96}, FontFloor{"bravura", 0.97},
                                           FontFloor{"gonville", 0.92}, FontFloor{"musejazz", 0.92}),
                         [](const ::testing::TestParamInfo<FontFloor>& info) {
                             return std::string(info.param.font);
                         });

#endif

} // namespace

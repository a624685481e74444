// The fixture scores written as MIDI files by the export tool and converted back into scores by it: the
// MusicXML of the converted score has the notes of the fixture's own MusicXML, measure for measure.
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

namespace {

// Positions in 1/3840 of a quarter: every division a MusicXML file of ours uses divides it.
constexpr int64_t kPerQuarter = 3840;

// One note as it stands in a MusicXML file: pitch as a MIDI key number, onset counted from the
// start of its measure, both times in kPerQuarter units. Staff and voice stay 1 when the file
// leaves those elements out.
struct XmlNote {
    int pitch = 0;
    int64_t onset = 0;
    int64_t duration = 0;
    int staff = 1;
    int voice = 1;
    bool tieStart = false;
    bool tieStop = false;
};

// Every note of every part file, by measure number; rests and grace notes left out.
using MeasureNotes = std::map<int, std::vector<XmlNote>>;

// An unknown or missing letter gives 0, the same as C.
int StepToPitchClass(const QString& step) {
    static const std::map<QString, int> classes{{"C", 0}, {"D", 2}, {"E", 4}, {"F", 5},
                                                {"G", 7}, {"A", 9}, {"B", 11}};
    auto it = classes.find(step);
    return it == classes.end() ? 0 : it->second;
}

// Reads the file in one forward pass, moving a time cursor through each measure. Notes are
// appended to `out`, so several part files read in turn merge under the same measure numbers. On a
// parse error `out` keeps what was read before it.
bool ReadMusicXml(const QString& path, MeasureNotes& out, std::string& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot open " + path.toStdString();
        return false;
    }
    QXmlStreamReader xml(&file);
    // These live outside the loop because a division holds for the following measures until the
    // file states another one.
    int64_t divisions = 1, position = 0, lastOnset = 0;
    int measure = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        if (name == u"measure") {
            measure = xml.attributes().value("number").toInt();
            position = 0;
        } else if (name == u"divisions") {
            // At least 1, because the durations are divided by it.
            divisions = std::max<int64_t>(xml.readElementText().toLongLong(), 1);
        } else if (name == u"backup" || name == u"forward") {
            const bool back = name == u"backup";
            // Each child has to be read or skipped to its end; otherwise the next call would step
            // into that child instead of on to its sibling.
            while (xml.readNextStartElement())
                if (xml.name() == u"duration") {
                    // Multiplying before dividing keeps the result whole: 1 unit at 3 divisions a
                    // quarter gives 3840 / 3 = 1280.
                    const int64_t d = xml.readElementText().toLongLong() * kPerQuarter / divisions;
                    position += back ? -d : d;
                } else {
                    xml.skipCurrentElement();
                }
        } else if (name == u"note") {
            XmlNote note;
            bool chord = false, rest = false, grace = false;
            int alter = 0, octave = 0;
            QString step;
            while (xml.readNextStartElement()) {
                const QStringView child = xml.name();
                if (child == u"chord") {
                    chord = true;
                    xml.skipCurrentElement();
                } else if (child == u"rest") {
                    rest = true;
                    xml.skipCurrentElement();
                } else if (child == u"grace") {
                    grace = true;
                    xml.skipCurrentElement();
                } else if (child == u"pitch") {
                    while (xml.readNextStartElement()) {
                        if (xml.name() == u"step")
                            step = xml.readElementText();
                        else if (xml.name() == u"alter")
                            alter = xml.readElementText().toInt();
                        else if (xml.name() == u"octave")
                            octave = xml.readElementText().toInt();
                        else
                            xml.skipCurrentElement();
                    }
                } else if (child == u"duration") {
                    note.duration = xml.readElementText().toLongLong() * kPerQuarter / divisions;
                } else if (child == u"voice") {
                    note.voice = xml.readElementText().toInt();
                } else if (child == u"staff") {
                    note.staff = xml.readElementText().toInt();
                } else if (child == u"tie") {
                    const auto type = xml.attributes().value("type");
                    // Or-ed together, since a note in the middle of a tie chain has two tie
                    // elements, one stop and one start.
                    note.tieStart |= type == u"start";
                    note.tieStop |= type == u"stop";
                    xml.skipCurrentElement();
                } else {
                    xml.skipCurrentElement();
                }
            }
            // A grace note takes no time in the measure, so it leaves before the cursor or the
            // chord onset can change.
            if (grace)
                continue;
            // A chord member starts with the note before it, although the cursor has already
            // passed that note. For two quarters in a chord at 0, the first moves the cursor to
            // 3840, the second still gets onset 0 and leaves the cursor at 3840.
            note.onset = chord ? lastOnset : position;
            if (!chord) {
                lastOnset = position;
                position += note.duration;
            }
            // Rests are dropped only after they have moved the cursor; dropped earlier, the notes
            // behind them would come too early.
            if (rest)
                continue;
            // Octave 4 starts at key 60: C4 is 5 * 12 + 0 = 60, and B flat 3 is 4 * 12 + 11 - 1 =
            // 58.
            note.pitch = (octave + 1) * 12 + StepToPitchClass(step) + alter;
            out[measure].push_back(note);
        }
    }
    // The loop also ends at malformed XML, so only this check tells a broken file from a finished
    // one.
    if (xml.hasError()) {
        error = path.toStdString() + ": " + xml.errorString().toStdString();
        return false;
    }
    return true;
}

// The part files an export wrote: OUT itself, or OUT_part1, OUT_part2, ... when there were several.
bool ReadExport(const QString& out, MeasureNotes& notes, std::string& error) {
    if (QFileInfo::exists(out))
        return ReadMusicXml(out, notes, error);
    // Cuts the four characters of ".xml", so `out` must end in a suffix of that length.
    const QString stem = out.left(out.size() - 4);
    bool any = false;
    // Part numbers must run without a gap: the first missing one ends the search.
    for (int i = 1; QFileInfo::exists(stem + QString("_part%1.xml").arg(i)); ++i) {
        any = true;
        if (!ReadMusicXml(stem + QString("_part%1.xml").arg(i), notes, error))
            return false;
    }
    if (!any)
        error = "no MusicXML written for " + out.toStdString();
    return any;
}

// A note tied on within its measure is one sound: the pieces join, so that a dotted value and the same
// length written as two tied values compare equal.
using Sound = std::tuple<int, int64_t, int64_t>;
// Reduces one measure to pitch, onset and length, leaving out voice and staff, which the
// conversion may number differently. A multiset still counts doubled notes. A quarter at 0 tied to
// an eighth at 3840 becomes one sound of 3840 + 1920 = 5760, equal to a dotted quarter.
std::multiset<Sound> Sounds(std::vector<XmlNote> notes) {
    // A tied piece must stand behind the note it continues, since the search below looks only
    // forward from `i`.
    std::sort(notes.begin(), notes.end(),
              [](const XmlNote& a, const XmlNote& b) { return a.onset < b.onset; });
    std::vector<bool> joined(notes.size(), false);
    std::multiset<Sound> sounds;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (joined[i])
            continue;
        XmlNote sound = notes[i];
        // Follows the chain piece by piece: each join lengthens the sound, and the next piece must
        // start at the new end. When none fits, as with a tie over the barline, the sound ends
        // here and the rest counts in the next measure.
        for (bool more = sound.tieStart; more;) {
            more = false;
            for (size_t j = i + 1; j < notes.size(); ++j)
                if (!joined[j] && notes[j].tieStop && notes[j].pitch == sound.pitch &&
                    notes[j].onset == sound.onset + sound.duration) {
                    joined[j] = true;
                    sound.duration += notes[j].duration;
                    more = notes[j].tieStart;
                    break;
                }
        }
        sounds.insert({sound.pitch, sound.onset, sound.duration});
    }
    return sounds;
}

std::string Describe(const std::multiset<Sound>& sounds) {
    std::string text;
    for (const auto& [pitch, onset, duration] : sounds)
        text += " (" + std::to_string(pitch) + " @" + std::to_string(onset) + " +" +
                std::to_string(duration) + ")";
    return text;
}

class MidiRoundTrip : public ::testing::TestWithParam<const char*> {
protected:
    // Runs the export tool; the error text when it fails.
    static std::string Export(const QStringList& arguments) {
        // The path is relative to the test program, so a QCoreApplication must exist before this
        // runs.
        const QString tool = QCoreApplication::applicationDirPath() + "/../tools/zazexport";
        if (!QFileInfo::exists(tool))
            return "the zazexport tool is not built";
        QProcess run;
        run.start(tool, arguments);
        // Also false when the process could not be started. The limit is two minutes a run.
        if (!run.waitForFinished(120000))
            return "zazexport did not finish";
        // The exit code means something only after a normal exit, so a crash is tested for
        // separately.
        if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
            return "zazexport " + arguments.join(' ').toStdString() + ": " +
                   run.readAllStandardError().toStdString();
        return {};
    }

    // Each test gets its own folder, removed with the fixture, so equal file names in different
    // tests do not meet.
    QTemporaryDir dir;
};

TEST_P(MidiRoundTrip, TheConvertedScoreHasTheFixturesNotesMeasureForMeasure) {
    const QString name = GetParam();
    const QString zaz =
        QString::fromStdString(bvtest::SourcePath("tests/fixtures/scores/" + name.toStdString() + ".zaz"));
    ASSERT_TRUE(QFileInfo::exists(zaz)) << zaz.toStdString();
    const QString own = dir.filePath("own.xml"), mid = dir.filePath("score.mid"),
                  back = dir.filePath("back.xml");
    // Comparing with the empty string makes a failure print the tool's own error text.
    ASSERT_EQ(Export({zaz, own}), "");
    // The notes as written: what articulations and slurs make of them in playing is not notation.
    ASSERT_EQ(Export({zaz, mid, "--notated"}), "");
    // As many voices as a staff can hold, so that the fixture's voices can come back.
    ASSERT_EQ(Export({mid, back, "--voices", "4"}), "");

    MeasureNotes expected, converted;
    std::string error;
    ASSERT_TRUE(ReadExport(own, expected, error)) << error;
    ASSERT_TRUE(ReadExport(back, converted, error)) << error;
    // Without notes to compare, the loops below would pass without checking anything.
    ASSERT_FALSE(expected.empty());
    for (const auto& [measure, notes] : expected) {
        const auto want = Sounds(notes);
        // A measure missing from the converted score is created empty here, so its lost notes show
        // up as a difference.
        const auto got = Sounds(converted[measure]);
        EXPECT_EQ(got, want) << name.toStdString() << " measure " << measure << "\n  expected"
                             << Describe(want) << "\n  converted" << Describe(got);
    }
    // The loop above visits only the fixture's measures; this one catches notes in measures the
    // fixture does not have.
    for (const auto& [measure, notes] : converted)
        if (!notes.empty()) {
            EXPECT_TRUE(expected.count(measure)) << "measure " << measure << " is not in the fixture";
        }

    // Staves that hold two voices in the fixture hold two voices after the round trip.
    std::map<int, std::set<int>> ownVoices, backVoices;
    for (const auto& [measure, notes] : expected)
        for (const XmlNote& n : notes)
            ownVoices[n.staff].insert(n.voice);
    for (const auto& [measure, notes] : converted)
        for (const XmlNote& n : notes)
            backVoices[n.staff].insert(n.voice);
    for (const auto& [staff, voices] : ownVoices)
        if (voices.size() > 1) {
            // Only the presence of a second voice is asked for, not the same voice numbers.
            EXPECT_GT(backVoices[staff].size(), 1u) << "staff " << staff;
        }
}

INSTANTIATE_TEST_SUITE_P(FixtureScores, MidiRoundTrip, ::testing::Values("song", "quartet", "piano"));

// A note as mido reads it, onset and duration in quarters x kPerQuarter.
struct HeardNote {
    int pitch;
    int64_t onset, duration;
};

// The notes of a MIDI file as mido (an independent reader) hears them, in the file's ticks scaled to
// kPerQuarter; the error text when it cannot.
std::string NotesByMido(const QString& path, std::vector<HeardNote>& notes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "cannot open " + path.toStdString();
    const QByteArray header = file.read(14);
    // The last two header bytes hold the ticks per quarter, high byte first: 0x01 0xE0 is 480. The
    // casts keep bytes above 127 from turning negative.
    const int64_t division = header.size() == 14 ? (uint8_t(header[12]) << 8 | uint8_t(header[13])) : 0;
    // With the top bit set the field counts ticks per SMPTE frame, which gives no length for a
    // quarter.
    if (division <= 0 || division >= 0x8000)
        return "no ticks per quarter in " + path.toStdString();
    QProcess mido;
    mido.start("/usr/bin/python3",
               {QString::fromStdString(bvtest::SourcePath("tests/playback/notes_with_mido.py")), path});
    if (!mido.waitForFinished(60000) || mido.exitCode() != 0)
        return "mido failed: " + mido.readAllStandardError().toStdString();
    for (const QByteArray& line : mido.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Passes over lines without three fields, such as the empty piece after the last newline.
        if (fields.size() < 3)
            continue;
        notes.push_back({fields[0].toInt(), fields[1].toLongLong() * kPerQuarter / division,
                         fields[2].toLongLong() * kPerQuarter / division});
    }
    // A full order by onset, pitch and duration lets two files be compared index by index,
    // whatever order their notes were printed in.
    std::sort(notes.begin(), notes.end(), [](const HeardNote& a, const HeardNote& b) {
        return std::tie(a.onset, a.pitch, a.duration) < std::tie(b.onset, b.pitch, b.duration);
    });
    return {};
}

// Borrows the fixture for its folder and Export only; as a plain TEST_F it has no parameter, so
// GetParam must not be called here.
TEST_F(MidiRoundTrip, LilyPondFilesConvertToScoresThatSoundLikeThem) {
    const QDir folder(QString::fromStdString(bvtest::SourcePath("tests/fixtures/midi/lilypond")));
    const QStringList files = folder.entryList({"*.mid"}, QDir::Files, QDir::Name);
    // An empty folder would otherwise let the test pass unseen.
    ASSERT_FALSE(files.isEmpty()) << folder.path().toStdString();
    // The conversion snaps to sixteenths: what it hears may lie that far from the source.
    constexpr int64_t kGrid = kPerQuarter / 4;
    for (const QString& name : files) {
        const QString source = folder.filePath(name), again = dir.filePath(name);
        ASSERT_EQ(Export({source, again}), "") << name.toStdString();
        std::vector<HeardNote> want, got;
        ASSERT_EQ(NotesByMido(source, want), "");
        ASSERT_EQ(NotesByMido(again, got), "");
        // Must stop the test on a mismatch, because the loop reads `got` up to the size of `want`.
        ASSERT_EQ(got.size(), want.size()) << name.toStdString();
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].pitch, want[i].pitch) << name.toStdString() << " note " << i;
            // The grid is 3840 / 4 = 960 units: a shift of 960 passes, 961 fails. Pitches get no
            // such room.
            EXPECT_LE(std::llabs(got[i].onset - want[i].onset), kGrid) << name.toStdString() << " note " << i;
            EXPECT_LE(std::llabs(got[i].duration - want[i].duration), kGrid)
                << name.toStdString() << " note " << i;
        }
    }
}

} // namespace

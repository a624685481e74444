/*
 * Checks how Standard MIDI Files are read and written, using fixture files, hand-built byte arrays
 * and damaged copies of a fixture. ReadBuffer takes bytes into the model of a Loaded, and
 * SummarizeMidi turns that model into sorted text lines that are easy to compare. WriteBuffer
 * takes the model back to bytes, which are read again, or split by Chunks where a test looks at
 * the raw file. RoundTripView first removes from the lines what a written file does not keep.
 * Files that the tests create live in temporary folders, so the fixture folder is only read.
 */
#include "tests/midi/MidiFileSummary.h"
#include "tests/support/Deadline.h"
#include "tests/support/TestEnv.h"

#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace bvtest;
namespace fs = std::filesystem;

namespace {

const std::string kFixtures = bvtest::FixturePath("midi/");

// A model with its own instrument set, as a MIDI document without a score holds one.
struct Loaded {
    // Declared before the model because members are destroyed in reverse order: the model holds a
    // pointer to this set, so the set has to go last.
    CMidiInstrumentSet instruments;
    CMidi model;
    Loaded() { model.SetOwnInstrumentSet(&instruments); }
};

// Returns whether the reader accepted the bytes. The message is copied out on success too, so a
// string passed in is overwritten either way. The reader gets a bare pointer, so the vector has to
// live through the call.
bool ReadBuffer(Loaded& target, const std::vector<unsigned char>& bytes, std::string* error = nullptr) {
    CMidiFileReader reader(int32_t(bytes.size()), bytes.data());
    bool ok = reader.Read(target.model);
    if (error)
        *error = reader.GetErrorMessage();
    return ok;
}

// Copies the bytes out because the writer that holds them ends with this function. An empty vector
// means that Build failed. The tests leave kind at 0 and steer the format through the model
// instead.
std::vector<unsigned char> WriteBuffer(CMidi& model, int32_t kind = 0) {
    CMidiFileWriter writer(model);
    if (!writer.Build(kind))
        return {};
    return std::vector<unsigned char>(writer.GetData(), writer.GetData() + writer.GetSize());
}

std::vector<std::string> FixtureNames(const char* suffix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kFixtures)) {
        std::string name = entry.path().filename().string();
        std::string s(suffix);
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
            names.push_back(name.substr(0, name.size() - s.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The chunks of a Standard MIDI File: id and body.
std::vector<std::pair<std::string, std::vector<unsigned char>>>
Chunks(const std::vector<unsigned char>& file) {
    std::vector<std::pair<std::string, std::vector<unsigned char>>> chunks;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        std::string id(file.begin() + long(at), file.begin() + long(at) + 4);
        size_t length = size_t(file[at + 4]) << 24 | size_t(file[at + 5]) << 16 | size_t(file[at + 6]) << 8 |
                        file[at + 7];
        at += 8;
        // A length that runs past the end of the data ends the walk and drops the cut chunk, so a
        // damaged file shows up as too few chunks.
        if (at + length > file.size())
            break;
        chunks.push_back(
            {id, std::vector<unsigned char>(file.begin() + long(at), file.begin() + long(at + length))});
        at += length;
    }
    return chunks;
}

// What a written file keeps: a file's note-off carries the note-on velocity, and a format-1 file holds its
// tempos in the first track.
std::vector<std::string> RoundTripView(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        // The note-off velocity is the last field: "note 0 0 0 60 30 100 12" becomes "note 0 0 0
        // 60 30 100".
        if (line.rfind("note ", 0) == 0)
            line.erase(line.rfind(' '));
        // Erases the track number with its space. In a line that starts with "tempo 12 " the space
        // is at position 8, so 8 - 5 = 3 characters go from position 6 on.
        if (line.rfind("tempo ", 0) == 0)
            line.erase(6, line.find(' ', 6) - 5);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(MidiFileTest, FixturesReadIntoTheExpectedModel) {
    std::vector<std::string> names = FixtureNames(".expect");
    // An empty folder would let the loop pass without having read anything, so the number of
    // fixtures found is checked first.
    ASSERT_GE(names.size(), 9u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Loaded file;
        std::string error;
        ASSERT_TRUE(ReadBuffer(file, ReadBytes(kFixtures + name), &error)) << error;
        EXPECT_EQ(SummarizeMidi(file.model), ReadLines(kFixtures + name + ".expect"));
    }
}

TEST(MidiFileTest, MalformedFixturesNameTheirFaultAndPosition) {
    std::vector<std::string> names = FixtureNames(".error");
    ASSERT_GE(names.size(), 6u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Loaded file;
        std::string error;
        // Among them files whose times ask for far more than their bytes hold: refused, never worked on.
        WithinDeadline(name, [&] { EXPECT_FALSE(ReadBuffer(file, ReadBytes(kFixtures + name), &error)); });
        std::vector<std::string> expected = ReadLines(kFixtures + name + ".error");
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(error, expected[0]);
        // From the header on, a failed read leaves no parts behind.
        EXPECT_EQ(file.model.GetPartCount(), 0);
    }
}

TEST(MidiFileTest, ReadFromDiskAndMissingFile) {
    Loaded file;
    CMidiFileReader reader(kFixtures + "format2.mid");
    ASSERT_TRUE(reader.Read(file.model));
    EXPECT_EQ(file.model.GetPartCount(), 3) << "format 2 gives a part per track";
    EXPECT_EQ(file.model.GetTracksSeparated(), 1);

    Loaded none;
    CMidiFileReader missing(kFixtures + "no-such-file.mid");
    EXPECT_FALSE(missing.Read(none.model));
    EXPECT_EQ(missing.GetErrorMessage(), "MIDI File does not exist. at position 0");
}

TEST(MidiFileTest, OnlyRegularFilesAreReadAndEachRefusalSaysWhy) {
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("pipe.mid").toStdString();
    // Opening a named pipe for reading waits until someone opens it for writing, which nobody does
    // here; the deadline below turns such a wait into a failure.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = dir.filePath("huge.mid").toStdString();
    {
        // The block closes the file before the reader opens its path. The valid first four bytes
        // keep a wrong id from being the reason for the refusal.
        QFile file(QString::fromStdString(sparse));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("MThd");
        ASSERT_TRUE(file.resize(qint64{1} << 30)); // 1 GB of holes
    }
    const std::string loop = dir.filePath("loop.mid").toStdString();
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {fifo, "pipe.mid is not a regular file and cannot be read."}, // opening it used to block
        {"/dev/zero", "zero is not a regular file and cannot be read."},
        {sparse, "The file huge.mid is too large to be read."},
        {loop, "The file loop.mid cannot be read."},
    };
    for (const auto& c : cases) {
        Loaded none;
        CMidiFileReader reader(c.path);
        WithinDeadline(c.path, [&] { EXPECT_FALSE(reader.Read(none.model)); });
        EXPECT_EQ(reader.GetErrorMessage(), c.message);
    }
}

TEST(MidiFileTest, FormatZeroModelShape) {
    Loaded file;
    ASSERT_TRUE(ReadBuffer(file, ReadBytes(kFixtures + "format0.mid")));
    EXPECT_EQ(file.model.GetTracksSeparated(), 0);
    EXPECT_EQ(file.model.GetTicksPerQuarter(), 240);
    ASSERT_EQ(file.model.GetPartCount(), 1);
    CMidiPart* part = file.model.GetPart(0);
    EXPECT_EQ(part->GetTrackCount(), 1);
    // Three channels, a program change that made channel 1 a second instrument: 0, 1 (program 0, left
    // without events) and 1 again (program 40), 2.
    EXPECT_EQ(file.instruments.GetCount(), 4);
    file.model.SeparateTracks(true);
    EXPECT_EQ(file.model.GetTracksSeparated(), 1);
    EXPECT_EQ(part->GetTrackCount(), 4) << "the first track and one per channel";
    for (int32_t i = 1; i < part->GetTrackCount(); ++i)
        EXPECT_NE(part->GetTrack(i)->FindFirstEvent(0x90, 0), nullptr) << i;
}

TEST(MidiFileTest, HeaderCasesAndTimeCodeDivision) {
    // A division of -1 marks the refused files, where the ticks are not checked. The part count is
    // checked for them too and has to be 0.
    struct Case {
        std::vector<unsigned char> bytes;
        bool ok;
        int32_t parts;
        int32_t division;
    };
    // A division with its top bit set is time code: 0xE7 and 0xE3 are -25 and -29 as signed bytes,
    // and the low byte 40 is the ticks per frame. At 120 quarters a minute a quarter lasts half a
    // second, so 25 x 40 / 2 = 500. The last case announces 65535 tracks in 22 bytes, although a
    // chunk header alone takes 8.
    const std::vector<Case> cases = {
        // No tracks: an empty model, read successfully.
        {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 0, 96}, true, 0, 96},
        // 25 frames of 40 ticks a second, at 120 quarters a minute: 500 ticks a quarter.
        {{'M', 'T', 'h', 'd', 0,   0, 0, 6, 0, 0, 0,    1,    0xE7,
          40,  'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0},
         true,
         1,
         500},
        // 29.97 drop-frame counts as 30 frames: 30 x 40 ticks a second, 600 ticks a quarter.
        {{'M', 'T', 'h', 'd', 0,   0, 0, 6, 0, 0, 0,    1,    0xE3,
          40,  'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0},
         true,
         1,
         600},
        // A division of 0 ticks holds no time.
        {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 0, 'M', 'T', 'r', 'k', 0, 0, 0, 0}, false, 0, -1},
        // More tracks than the bytes could hold.
        {{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0xFF, 0xFF, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0},
         false,
         0,
         -1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        Loaded file;
        EXPECT_EQ(ReadBuffer(file, cases[i].bytes), cases[i].ok);
        EXPECT_EQ(file.model.GetPartCount(), cases[i].parts);
        if (cases[i].division > 0) {
            EXPECT_EQ(file.model.GetTicksPerQuarter(), cases[i].division);
        }
    }
}

// Builds a format-1 file at 120 ticks a quarter. The header takes its track count from tracks, not
// from bodies, so the two have to agree. The count fills one byte and a body's length two, which
// limits them to 255 tracks and 65535 bytes. An end-of-track event is up to the caller.
std::vector<unsigned char> TrackFile(int tracks, std::vector<std::vector<unsigned char>> bodies) {
    std::vector<unsigned char> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, (unsigned char)tracks,
                                       0,   120};
    for (auto& body : bodies) {
        file.insert(file.end(), {'M', 'T', 'r', 'k', 0, 0, (unsigned char)(body.size() >> 8),
                                 (unsigned char)body.size()});
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

TEST(MidiFileTest, NotesPairWithinTheirTrackAndCloseAtTheTrackEnd) {
    // Track 0: two note-ons of pitch 60 at 0 and 10, note-offs at 20 and 30 (the newest closes first).
    // Track 1 on the same channel and pitch: a note-on at 5 closed by its own note-off at 100, and a
    // note left open when the data ends at 150.
    auto file =
        TrackFile(2, {{0x00, 0x90, 60, 100, 0x0A, 0x90, 60, 90, 0x0A, 0x80, 60, 11, 0x0A, 0x80, 60, 12},
                      {0x05, 0x90, 60, 50, 0x5F, 0x90, 60, 0, 0x32, 0x90, 62, 70}});
    // Delta times add up within a track: in track 1, 5 + 0x5F = 100 and 100 + 0x32 = 150. In track
    // 0 the note-off at 20 ends the note begun at 10, for a length of 10, and the one at 30 ends
    // the first note, for a length of 30.
    Loaded m;
    ASSERT_TRUE(ReadBuffer(m, file));
    // The fields are track, start, channel, pitch, length, velocity and note-off velocity. A
    // note-on with velocity 0 closes its note with 64, while the note left open gets length 0 and
    // its own velocity 70. The lines sort as text, so start 150 comes before start 5.
    std::vector<std::string> expected = {"note 0 0 0 60 30 100 12", "note 0 10 0 60 10 90 11",
                                         "note 1 150 0 62 0 70 70", "note 1 5 0 60 95 50 64"};
    EXPECT_EQ(SummarizeMidi(m.model), expected);
}

TEST(MidiFileTest, InstrumentsFollowChannelsAndProgramChanges) {
    // Program 5 first on channel 0, then a note; program 5 again; a note on channel 9; an instrument name
    // before any channel event links to channel 0.
    auto file = TrackFile(1, {{0x00, 0xFF, 0x04, 0x02, 'P',  'n',  0x00, 0xC0, 5,    0x00, 0x90, 60,
                               1,    0x00, 0xC0, 5,    0x00, 0x99, 36,   1,    0x10, 0xFF, 0x2F, 0x00}});
    Loaded m;
    ASSERT_TRUE(ReadBuffer(m, file));
    ASSERT_EQ(m.instruments.GetCount(), 3);
    CMidiInstrument* first = m.instruments.GetAt(0);
    CMidiInstrument* second = m.instruments.GetAt(1);
    CMidiInstrument* drums = m.instruments.GetAt(2);
    EXPECT_EQ(first->GetUseCount(), 0) << "the channel's first instrument is left without events";
    EXPECT_EQ(second->GetProgram(), 5);
    // Two program changes and one note make 3. The name event links to the first instrument
    // without counting as a use of it.
    EXPECT_EQ(second->GetUseCount(), 3);
    EXPECT_TRUE(drums->IsPercussion());
    EXPECT_EQ(drums->GetChannel(), 9);
    CMidiTrack* track = m.model.GetFirstTrack();
    EXPECT_EQ(track->CountInstrumentUses(second), 3);
    EXPECT_EQ(track->CountNoteOns(second), 1);
    auto* name = dynamic_cast<CMidiInstrumentNameText*>(track->FindFirstEvent(0xFF, 0x04));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetInstrument(), first);
    EXPECT_EQ(name->GetText(), "Pn");
}

TEST(MidiFileTest, TimeSignaturesStartTheirColumnAndTempoGoesToTheFirstTrack) {
    // 4/4 at 120: a 3/4 signature at 500 (more than half of 480) starts the next column; track 1 holds a
    // tempo at 240 that belongs to the first track.
    auto file = TrackFile(2, {{0x83, 0x74, 0xFF, 0x58, 0x04, 3, 2, 24, 8, 0x00, 0xFF, 0x2F, 0x00},
                              {0x81, 0x70, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00}});
    // Delta times carry 7 bits a byte: 0x83 0x74 is 3 x 128 + 116 = 500, and 0x81 0x70 is 128 +
    // 112 = 240. The signature bytes 3 and 2 mean 3 over 2 to the power of 2.
    Loaded m;
    ASSERT_TRUE(ReadBuffer(m, file));
    CMidiPart* part = m.model.GetPart(0);
    ASSERT_GE(part->GetSystemCount(), 2);
    EXPECT_EQ(part->GetSystem(0)->GetNumerator(), 4);
    EXPECT_EQ(part->GetSystem(1)->GetNumerator(), 3);
    EXPECT_EQ(part->GetSystem(1)->GetStartTick(), 480);
    ASSERT_NE(part->GetSystem(1)->GetTimeSignatureEvent(), nullptr);
    // Tick 500 is 20 ticks after the start of this column, yet the event is expected at time 0: it
    // moves to the column's start.
    EXPECT_EQ(part->GetSystem(1)->GetTimeSignatureEvent()->GetTime(), 0);
    CMidiTrackEvent* tempo = m.model.FindTempoEvent(241);
    ASSERT_NE(tempo, nullptr);
    EXPECT_EQ(tempo->GetTrack(), part->GetFirstTrack());
    EXPECT_EQ(m.model.FindTempoEvent(240), nullptr) << "only tempos earlier than the tick";
}

TEST(MidiFileTest, ATimeSignatureStartsTheNextColumnOnlyPastHalfOfItsOwn) {
    // 4/4 at 120 ticks a quarter: columns of 480 ticks, half of one is 240.
    for (const auto& [tick, column] : {std::pair{240, 0}, std::pair{241, 1}}) {
        SCOPED_TRACE(tick);
        // The tick as a two-byte delta time: 241 is 1 x 128 + 113, so high is 0x81 and delta is
        // 0x71. This form holds ticks up to 16383.
        const auto delta = static_cast<unsigned char>(tick & 0x7F);
        const auto high = static_cast<unsigned char>(0x80 | (tick >> 7));
        Loaded m;
        ASSERT_TRUE(ReadBuffer(
            m, TrackFile(1, {{high, delta, 0xFF, 0x58, 0x04, 3, 2, 24, 8, 0x00, 0xFF, 0x2F, 0x00}})));
        const CMidiTrackEvent* signature = m.model.GetFirstTrack()->FindFirstEvent(0xFF, 0x58);
        ASSERT_NE(signature, nullptr);
        ASSERT_NE(signature->GetMeasure(), nullptr);
        EXPECT_EQ(signature->GetMeasure()->GetSystem()->GetIndex(), column);
        // The signature governs the column it stands in from that column's start.
        EXPECT_EQ(m.model.GetPart(0)->GetSystem(column)->GetNumerator(), 3);
        if (column == 1) {
            EXPECT_EQ(m.model.GetPart(0)->GetSystem(0)->GetNumerator(), 4);
        }
    }
}

TEST(MidiFileTest, EveryPrefixAndFlippedBytesAreReadOrRefusedCleanly) {
    std::vector<unsigned char> sample = ReadBytes(kFixtures + "every_meta.mid");
    ASSERT_GT(sample.size(), 100u);
    // Runs from the empty buffer to the whole sample. The result is not looked at, since a prefix
    // may be readable; the test asks only that the call returns.
    for (size_t n = 0; n <= sample.size(); ++n) {
        Loaded m;
        std::vector<unsigned char> prefix(sample.begin(), sample.begin() + long(n));
        ReadBuffer(m, prefix);
    }
    // The fixed seed brings a failing variant back at the same i in the next run.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<size_t> at(0, sample.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    std::uniform_int_distribution<int> count(1, 4);
    int read = 0;
    for (int i = 0; i < 10000; ++i) {
        // Starting from the intact sample keeps damage from piling up. Of the 1 to 4 hits, two may
        // fall on one position or write the value already there.
        std::vector<unsigned char> variant = sample;
        for (int k = count(random); k > 0; --k)
            variant[at(random)] = (unsigned char)value(random);
        Loaded m;
        if (ReadBuffer(m, variant)) {
            ++read;
            // What was read can be written again.
            WriteBuffer(m.model);
        }
    }
    // If no variant were readable, the write in the loop would never have run and would have been
    // tested by nothing.
    EXPECT_GT(read, 0);
}

TEST(MidiFileTest, WrittenFilesReadBackIntoTheSameModel) {
    for (const std::string& name : FixtureNames(".expect")) {
        SCOPED_TRACE(name);
        Loaded original;
        ASSERT_TRUE(ReadBuffer(original, ReadBytes(kFixtures + name)));
        // The first output comes from the fixture's model, second from the model read back out of
        // it, and writing third has to give second again.
        std::vector<unsigned char> written = WriteBuffer(original.model);
        ASSERT_FALSE(written.empty());
        Loaded again;
        std::string error;
        ASSERT_TRUE(ReadBuffer(again, written, &error)) << error;
        EXPECT_EQ(RoundTripView(SummarizeMidi(again.model)), RoundTripView(SummarizeMidi(original.model)));
        // From then on a file read and written again keeps its bytes (a format-2 file becomes format 1
        // on its first save).
        std::vector<unsigned char> second = WriteBuffer(again.model);
        Loaded third;
        ASSERT_TRUE(ReadBuffer(third, second));
        EXPECT_EQ(WriteBuffer(third.model), second);
        if (name != "format2.mid") {
            EXPECT_EQ(second, written);
        }
        // The end-of-track event has to close the body of each track chunk; the size check keeps
        // end() - 3 inside the body.
        for (const auto& [id, body] : Chunks(written)) {
            if (id != "MTrk")
                continue;
            ASSERT_GE(body.size(), 3u);
            EXPECT_EQ(std::vector<unsigned char>(body.end() - 3, body.end()),
                      (std::vector<unsigned char>{0xFF, 0x2F, 0x00}));
        }
    }
}

TEST(MidiFileTest, FormatTwoResavedKeepsEveryTrackAndFormatZeroMergesThem) {
    Loaded file;
    ASSERT_TRUE(ReadBuffer(file, ReadBytes(kFixtures + "format2.mid")));
    auto written = WriteBuffer(file.model);
    auto chunks = Chunks(written);
    // One header chunk and three tracks. After the id and the length, bytes 8 and 9 hold the
    // format and bytes 10 and 11 the track count.
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(written[9], 1) << "written as format 1";
    EXPECT_EQ(written[11], 3);
    // This setting makes the writer choose format 0; the write above gave format 1 with the same
    // kind, so the model decides and not the argument.
    file.model.SetTracksSeparated(0);
    auto merged = Chunks(WriteBuffer(file.model));
    ASSERT_EQ(merged.size(), 2u) << "format 0: one track chunk";
    Loaded back;
    ASSERT_TRUE(ReadBuffer(back, WriteBuffer(file.model)));
    int notes = 0;
    for (const std::string& line : SummarizeMidi(back.model))
        notes += line.rfind("note", 0) == 0;
    EXPECT_EQ(notes, 3);
}

TEST(MidiFileTest, SaveReplacesTheFileWhole) {
    QTemporaryDir dir;
    Loaded file;
    ASSERT_TRUE(ReadBuffer(file, ReadBytes(kFixtures + "tempo_map.mid")));
    std::string path = dir.filePath("out.mid").toStdString();
    CMidiFileWriter writer(file.model);
    ASSERT_TRUE(writer.Write(path, 0));
    Loaded back;
    CMidiFileReader reader(path);
    ASSERT_TRUE(reader.Read(back.model));
    EXPECT_EQ(RoundTripView(SummarizeMidi(back.model)), RoundTripView(SummarizeMidi(file.model)));
    // A folder that cannot take the file: the write fails.
    CMidiFileWriter failing(file.model);
    EXPECT_FALSE(failing.Write(dir.filePath("missing/out.mid").toStdString(), 0));
}

TEST(MidiFileTest, ControllerLsbSurvivesARoundTrip) {
    // Volume (7 with its LSB 39) and, at the edges of the range that pairs, bank select (0 with 32) and
    // controller 31 with 63. Controller 64 (the sustain pedal) is no LSB of 32.
    struct Case {
        uint8_t msb, lsb;
        bool pairs;
    } cases[] = {{7, 39, true}, {0, 32, true}, {31, 63, true}, {32, 64, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.msb));
        // Each controller event spells out its status byte instead of leaving out a repeated one,
        // because the written track is compared with these bytes.
        const std::vector<unsigned char> events = {0x00,  0xB0, c.msb, 100,  0x00, 0xB0,
                                                   c.lsb, 5,    0x00,  0xFF, 0x2F, 0x00};
        Loaded m;
        ASSERT_TRUE(ReadBuffer(m, TrackFile(1, {events})));
        auto* control =
            dynamic_cast<CMidiControlEvent*>(m.model.GetFirstTrack()->FindFirstEvent(0xB0, c.msb));
        ASSERT_NE(control, nullptr);
        // A pair forms one 14-bit value, 100 x 128 + 5 = 12805; without a pair the value stays the
        // plain 100.
        EXPECT_EQ(control->GetValue(), c.pairs ? 100 * 128 + 5 : 100);
        // An LSB that pairs is taken into the event of its MSB and leaves no event of its own,
        // while controller 64 keeps one.
        EXPECT_EQ(m.model.GetFirstTrack()->FindFirstEvent(0xB0, c.lsb) != nullptr, !c.pairs);
        if (c.pairs) {
            // Chunk 0 is the header, so at(1) is the track. The one stored event has to come out
            // as two again, MSB first.
            EXPECT_EQ(Chunks(WriteBuffer(m.model)).at(1).second, events);
        }
    }
}

} // namespace

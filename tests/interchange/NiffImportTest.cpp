// NIFF import: pieces written by the tests' own writer come back as scores with the same notes, measures and
// signatures; refused and damaged files change nothing and say why.
#include "interchange/niff/NiffImport.h"
#include "interchange/niff/NiffExport.h"
#include "notation/GuitarChordChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/TrillChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/StringTable.h"
#include "tests/interchange/MusicXmlFixtures.h"
#include "tests/interchange/NiffPieces.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

using namespace nifftest;

namespace {

// Per measure of a part: the time signature in effect and each staff's key signature in effect.
std::vector<std::string> Signatures(const CScore& score, int partIndex) {
    // A line reads like "2 6/8 k0:2b": measure index, time signature, then one "k" entry per staff
    // with its count of sharps or flats. A key with a count of zero ends after the number unless
    // HasFlats() is true. A null signature leaves its piece out, so a missing key and a key of
    // zero accidentals give different lines.
    std::vector<std::string> lines;
    const CSystemManager* m = score.GetPart(partIndex)->GetSystemManager();
    for (int i = 0; i < m->GetSystemCount(); ++i) {
        const CSystem* system = m->GetSystem(i);
        std::string line = std::to_string(i);
        if (const CTimeSignatureChunk* time = system->GetTimeSignature())
            line += " " + std::to_string(time->GetNumerator()) + "/" + std::to_string(time->GetDenominator());
        for (int k = 0; k < system->GetMeasureCount(); ++k)
            if (const CKeySignatureChunk* key = system->GetMeasure(k)->GetKeySignature())
                line += " k" + std::to_string(k) + ":" + std::to_string(key->GetCount()) +
                        (key->HasFlats()   ? "b"
                         : key->GetCount() ? "#"
                                           : "");
        lines.push_back(line);
    }
    return lines;
}

// Per measure and staff: each event's syllables as time, verse and text. Separators are left out: NIFF
// keeps a hyphen only by joining the syllables it links, which stops at the end of a line.
std::vector<std::string> Lyrics(const CScore& score, int partIndex) {
    // The entries stay in walking order (measure, staff, chunk, syllable) and are not sorted, so
    // two scores compare equal only if their syllables also come in the same order. Verse and text
    // are written without a space: verse 1 with "birth" ends an entry as "1birth".
    std::vector<std::string> lines;
    const CSystemManager* m = score.GetPart(partIndex)->GetSystemManager();
    for (int i = 0; i < m->GetSystemCount(); ++i)
        for (int k = 0; k < m->GetSystem(i)->GetMeasureCount(); ++k)
            for (const auto& c : m->GetSystem(i)->GetMeasure(k)->Chunks())
                if (c->GetTag() == kTagVerticalEvent) {
                    // The tag test above is what allows the static_cast; a chunk of another kind
                    // must not reach this line.
                    const auto& event = static_cast<const CVerticalEventChunk&>(*c);
                    for (const CLyricSyllable& s : event.Syllables())
                        if (!s.IsEmpty())
                            lines.push_back(std::to_string(i) + " s" + std::to_string(k) + " " +
                                            std::to_string(event.GetEventTime()) + " " +
                                            std::to_string(s.GetVerse()) + s.GetText());
                }
    return lines;
}

// The markings of a part's first staff, sorted: spans by their begin marker as measure, kind tag, kind and
// the measure of their end; symbols as measure, kind tag and what they hold.
std::vector<std::string> Marks(const CScore& score, int partIndex) {
    std::vector<std::string> lines;
    const CSystemManager* m = score.GetPart(partIndex)->GetSystemManager();
    for (int i = 0; i < m->GetSystemCount(); ++i)
        for (const auto& c : m->GetSystem(i)->GetMeasure(0)->Chunks()) {
            std::string line = std::to_string(i) + " " + TagToString(c->GetTag());
            if (const auto* marker = dynamic_cast<const CLongChunkEnd*>(c.get())) {
                const CLongChunkData* span = marker->GetData();
                // A span has a marker at both ends, so taking the begin marker alone lists it
                // once. Markers without data and tuplets are passed over.
                if (!marker->IsBeginMarker() || !span || span->GetTag() == kTagTupletData)
                    continue;
                // The end is given as the index of the system that holds the end marker, which is
                // the same numbering as the measure at the start of the line. A span that begins
                // and ends in measure 1 reads "1 ... to 1".
                line += " k" + std::to_string(span->GetKind()) + " to " +
                        std::to_string(span->GetEndMarker()->GetMeasure()->GetSystem()->GetIndex());
                // Trills also show their accidental and the number of stems they cover, so a trill
                // that kept its ends but lost a member note still compares as different.
                if (const auto* trill = dynamic_cast<const CTrillChunkData*>(span))
                    line += " acc" + std::to_string(trill->GetAccidental()) + " stems" +
                            std::to_string(trill->Members().size());
                // For spans the hidden state is read from the shared data, not from the marker.
                // The continue below then skips the chunk's own IsHidden() test, so the word
                // cannot be added twice.
                if (span->IsHidden())
                    line += " hidden";
                lines.push_back(line);
                continue;
            } else if (const auto* chord = dynamic_cast<const CGuitarChordChunk*>(c.get())) {
                const CGuitarChordData& d = chord->Chord();
                char text[32];
                // Root, bass and grid are printed in hex with at least two digits, as in " 41/05
                // grid00". Even with eight digits each the text takes 31 characters and its
                // terminator, which just fills the buffer.
                std::snprintf(text, sizeof text, " %02x/%02x grid%02x", d.root, d.bass, d.grid);
                // The parentheses make the right side a std::string first; without them the char
                // array would be added to a string literal, which does not compile. Empty fields
                // keep their bars, so "min|7||" shows that both extensions are empty.
                line += text + (" " + d.Quality() + "|" + d.Extension1() + "|" + d.Extension2() + "|");
                // A chord without strings adds nothing here, so its line ends at the last bar.
                for (int k = 0; k < d.StringCount(); ++k)
                    line += std::to_string(d.strings[static_cast<size_t>(k)]) + ",";
            } else if (const auto* mark = dynamic_cast<const CTempoMarkChunk*>(c.get())) {
                line += " " + std::to_string(mark->GetNoteValue()) + "." + std::to_string(mark->GetDots()) +
                        " " + std::to_string(mark->GetBpm());
            } else if (const auto* simple = dynamic_cast<const CSimpleMeasureChunk*>(c.get())) {
                line += " " + std::to_string(simple->GetType());
            } else {
                // Chunks of other kinds, such as the vertical events with the notes, are left to
                // the other comparisons.
                continue;
            }
            if (c->IsHidden())
                line += " hidden";
            lines.push_back(line);
        }
    // Sorting makes the result independent of the order in which the chunks of a measure are
    // stored, which may differ between a score and its re-imported copy.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// One line of markings: symbols, spans and chord symbols, with chunks that must make nothing among them.
Bytes MarkingsPiece() {
    // The values returned by w.String() go straight into the chunks below, so the same writer that
    // took the strings must also write the file.
    PieceWriter w;
    // Builds an event from a position and ready-made chunks alone, for markings that belong to no
    // note of the piece.
    auto marks = [](int x, Bytes chunks) {
        NEvent e;
        e.x = x;
        e.extra = std::move(chunks);
        return e;
    };
    // This tag is put on some chunks and left off others that are otherwise alike. Of the three
    // "fing" chunks in measure 1, the expected list has a single "fing 2".
    const Bytes atSlice = Tag(3, Code("tmsl"));
    // Placed directly after a trill's "ornm" chunk. The trill that has it comes back with acc128,
    // the trills without it with acc0.
    const Bytes sharpForOrnament = Chunk("acdl", U8(4) + Tag(3, Code("ornm")));
    auto trill = [](const Bytes& tags) { return Chunk("ornm", S16(7) + tags); };
    // Calls that carry a word pass zeros for the fraction and the rate; metronome marks pass -1 in
    // place of a text and give the beat as num/den. So 3, 8, 60 is a dotted quarter at 60 and is
    // listed as "temk 4.1 60".
    auto tempo = [](int32_t text, int num, int den, int perMinute) {
        return Chunk("tmpo", S32(text) + S16(num) + S16(den) + S16(perMinute));
    };
    // Measure 1: a trill line over the whole note with a sharp, hairpins, a crescendo word, rehearsal
    // marks, a chord symbol, a tempo word and metronome marks.
    NEvent whole = Note(100, 2, {kC5});
    whole.extra = trill(Tag(28, S16(2)) + Width(300)) + sharpForOrnament;
    const NEvent m1 =
        marks(150, Chunk("hrpn", U8(2) + Place(0, 0) + Width(200) + Height(20)) +
                       Chunk("hrpn", U8(1) + Place(0, 0) + Height(20)) + Chunk("dynm", U8(18)) +
                       Chunk("dynm", U8(15)) + Chunk("fing", U8(3) + atSlice + Place(0, 0)) +
                       Chunk("fing", U8(3) + Place(0, 0)) + Chunk("fing", U8(11) + atSlice + Place(0, 0)));
    // The chord text is padded and in lower case on purpose: it must still give root, bass, "min"
    // and "7". Of the six tempo chunks three come back: one word as "temp 5", and the marks 1/4 at
    // 96 and 3/8 at 60. The marks at 210 and on 1/16 have no line in the expected list.
    const NEvent m1b =
        marks(300, Chunk("chrd", S32(w.String(" c#m7/g ")) + atSlice) + tempo(w.String("allegro"), 0, 0, 0) +
                       tempo(-1, 1, 4, 96) + tempo(-1, 3, 8, 60) + tempo(-1, 1, 4, 210) +
                       tempo(-1, 1, 16, 96) + tempo(w.String("Vivace"), 0, 0, 0));
    // Measure 2: a trill line from one half note to the next by its ID, another never ended, a guitar
    // grid named by its chord symbol, a ritardando line and an ottava.
    NEvent first = Note(100, 3, {kD5});
    // Two trill lines start on this note with IDs 5 and 6. The second note repeats ID 5, which
    // gives one trill over two stems ("stems2"); ID 6 has no partner, and no trill is expected for
    // it.
    first.extra = trill(Tag(18, S16(5)) + Tag(28, S16(2))) + trill(Tag(18, S16(6)) + Tag(28, S16(2)));
    NEvent second = Note(400, 3, {kE5});
    second.extra = trill(Tag(18, S16(5)));
    // The equal numbers pair the two ends; the slur is expected as "1 slu[ k0 to 1".
    first.slurStart = 1;
    second.slurEnd = 1;
    // The grid and the chord symbol tagged for it become one "guch" line, not two. The frets 0 3 2
    // 0 1 0 are expected as 0,19,18,0,17,0: an open string stays 0 and a fretted one is 16 plus
    // its fret. Two ottava chunks go in and one "al8[" is expected.
    const NEvent m2 =
        marks(200, Chunk("gtgr", U8(4) + U8(6) + S32(w.String("032010")) + Place(0, 0)) +
                       Chunk("chrd", S32(w.String("B@7")) + Tag(3, Code("gtgr"))) +
                       tempo(w.String(" rit. "), 0, 0, 0) +
                       Chunk("octv", U8(1) + U8(1) + U8(1) + S32(-1) + Place(0, 0) + Width(250)) +
                       Chunk("octv", U8(0) + U8(1) + U8(1) + S32(-1) + Place(0, 0) + Width(250)));
    // Measure 3: a hidden trill sign on one note.
    NEvent sign = Note(100, 2, {kC5});
    // Tag 19 has no content; its presence is what makes the trill hidden. With neither a width nor
    // an ID the trill stays on its one stem.
    sign.extra = trill(Tag(19, Bytes()));
    NPiece p;
    p.lines = {{Measure({{whole, m1, m1b}}, -1, 4, 4), Measure({{first, second, m2}}), Measure({{sign}})}};
    w.SetPiece(p);
    return w.File();
}

// Fixture for the import tests. Bytes from the piece writer go to a file in a temporary folder and
// are loaded by path into doc_, as the program would load them; what the import reports is read
// back from the shared test responder.
class NiffImport : public ::testing::Test {
protected:
    // The responder outlives a single test, so it is emptied here to keep an earlier test's
    // messages out of the counts. The members, doc_ among them, are already constructed when this
    // runs.
    void SetUp() override {
        treefix::RegisterKinds();
        bvtest::Responder().Clear();
    }
    // Calls with the default name overwrite the same file, so a path is good for the latest bytes
    // only. The QFile closes, and so flushes, when it leaves scope, before the caller opens the
    // path. EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value.
    std::string Write(const Bytes& bytes, const std::string& name = "piece.nif") {
        const std::string path = dir_.path().toStdString() + "/" + name;
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }
    // Repeated calls in one test load into the same score, which lets a test see whether a refused
    // import left anything behind.
    bool Import(const Bytes& bytes) { return doc_.score->LoadNIFF(&doc_, Write(bytes)); }
    // The last part is the one just imported. With no parts the index would be -1, so call this,
    // and Systems(), only after an import has succeeded.
    CPart* Part() { return doc_.score->GetPart(doc_.score->GetPartCount() - 1); }
    CSystemManager* Systems() { return Part()->GetSystemManager(); }
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& m : bvtest::Responder().Messages())
            texts.push_back(m.text);
        return texts;
    }

    // Declared before doc_, so the folder and its files are removed after the document is
    // destroyed.
    QTemporaryDir dir_;
    treefix::TreeDocument doc_;
};

TEST_F(NiffImport, MelodyKeepsNotesMeasuresSignaturesAndTitle) {
    ASSERT_TRUE(Import(PieceFile(Melody())));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(mxfix::ScoreNotes(*doc_.score, 0), kMelodyNotes);
    EXPECT_EQ(Systems()->GetSystemCount(), 3);
    EXPECT_EQ(doc_.score->GetTitle(), "Melody");
    const CTimeSignatureChunk* time = Systems()->GetSystem(2)->GetTimeSignature();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetNumerator(), 4);
    EXPECT_EQ(time->GetDenominator(), 4);
    const CKeySignatureChunk* key = Systems()->GetSystem(1)->GetMeasure(0)->GetKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetCount(), 1);
    EXPECT_TRUE(key->HasSharps());
    // The half note D5 of measure 2 is tied to the D5 that starts measure 3; the eighths share one beam.
    int ties = 0, beamed = 0;
    // A tie is counted at the notehead it starts from, so one tie gives 1; a beam is counted at
    // each stem under it, so one beam over two eighths gives 2. A voice that is empty or holds
    // something other than a stem fails the dynamic_cast and is skipped.
    for (int i = 0; i < Systems()->GetSystemCount(); ++i)
        for (const auto& c : Systems()->GetSystem(i)->GetMeasure(0)->Chunks())
            if (c->GetTag() == kTagVerticalEvent)
                if (auto* stem =
                        dynamic_cast<CStemChunk*>(static_cast<CVerticalEventChunk&>(*c).GetVoiceChunk(0))) {
                    ties += stem->GetNoteHeadAt(0)->GetTiedNext() != nullptr;
                    beamed += stem->GetBeam() != nullptr;
                }
    EXPECT_EQ(ties, 1);
    EXPECT_EQ(beamed, 2);
}

TEST_F(NiffImport, LyricsKeepTheirVersesAndHyphens) {
    // Verse 1 "Hap-py" joined in one text, verse 2 before the stem and after it, a verse of 0.
    NPiece p = Melody();
    std::vector<NEvent>& events = p.lines[0][0].staves[0];
    // The literal holds a backslash before the hyphen. That pair marks the join, so this one text
    // must be split into "Hap-" here and "py" on the next event.
    events[0].lyric = "Hap\\-py";
    // This event has no text of its own, only the flag that the lyric goes on; it must receive the
    // second half of the text before it.
    events[1].lyric.clear();
    events[1].lyricContinues = true;
    events[2].lyric = "birth";
    events[2].verse = 2;
    events[3].lyric = "day";
    events[3].verse = 0;
    // A lyric without text after its chain has ended adds nothing.
    events[4].lyricContinues = true;
    ASSERT_TRUE(Import(PieceFile(p)));
    std::vector<std::string> syllables;
    for (const auto& c : Systems()->GetSystem(0)->GetMeasure(0)->Chunks())
        if (c->GetTag() == kTagVerticalEvent)
            for (const CLyricSyllable& s : static_cast<const CVerticalEventChunk&>(*c).Syllables())
                if (!s.IsEmpty())
                    syllables.push_back(std::to_string(s.GetVerse()) + s.GetText() + s.GetSeparator());
    // Each entry is verse, text and separator. Verses count from 0 in the score: the file's verse
    // 2 becomes 1, while both verse 1 and the odd verse 0 become 0. The separator is "-" inside a
    // word and a space after it.
    EXPECT_EQ(syllables, (std::vector<std::string>{"0Hap-", "0py ", "1birth ", "0day "}));
}

TEST_F(NiffImport, PianoKeepsVoicesChordsAndTheTieAcrossLines) {
    ASSERT_TRUE(Import(PieceFile(Piano())));
    EXPECT_EQ(mxfix::ScoreNotes(*doc_.score, 0), kPianoNotes);
    EXPECT_EQ(Systems()->GetStaffCount(), 2);
    EXPECT_EQ(Systems()->GetSystemCount(), 3);
    // One slur over the first measure's upper voice; the ties and the beams are spans of their own kinds.
    int slurs = 0;
    // Other spans are attached to the staff too, so the tag has to be tested; the plain size of
    // the list would count them as slurs.
    for (const auto& span : Systems()->GetStaff(0)->AttachedObjects())
        slurs += span->GetTag() == kTagSlurData;
    EXPECT_EQ(slurs, 1);
    // The last treble note of line one, E5, is tied to the first of line two.
    const CMeasure* end = Systems()->GetSystem(1)->GetMeasure(0);
    // Each event overwrites this, so the loop ends with voice 0 of the measure's last event. If
    // that is not a stem the pointer is null and the ASSERT below stops the test before it is
    // used.
    const CStemChunk* tied = nullptr;
    for (const auto& c : end->Chunks())
        if (c->GetTag() == kTagVerticalEvent)
            tied = dynamic_cast<CStemChunk*>(static_cast<CVerticalEventChunk&>(*c).GetVoiceChunk(0));
    ASSERT_NE(tied, nullptr);
    ASSERT_NE(tied->GetNoteHeadAt(0)->GetTiedNext(), nullptr);
    // Line one holds measures 0 and 1, so the tie's far end must lie in system 2, the first
    // measure of line two. This shows that the tie was carried over the line break and not closed
    // inside its own line.
    EXPECT_EQ(tied->GetNoteHeadAt(0)->GetTiedNext()->GetStem()->GetVerticalEvent()->GetMeasure()->GetSystem(),
              Systems()->GetSystem(2));
}

TEST_F(NiffImport, KeyAndTimeChangesStartTheirMeasures) {
    ASSERT_TRUE(Import(PieceFile(Changes())));
    EXPECT_EQ(mxfix::ScoreNotes(*doc_.score, 0), kChangesNotes);
    const std::pair<int, int> times[] = {{4, 4}, {3, 4}, {6, 8}};
    for (int i = 0; i < 3; ++i) {
        const CTimeSignatureChunk* time = Systems()->GetSystem(i)->GetTimeSignature();
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(time->GetNumerator(), times[i].first) << i;
        EXPECT_EQ(time->GetDenominator(), times[i].second) << i;
    }
    const CKeySignatureChunk* flats = Systems()->GetSystem(2)->GetMeasure(0)->GetKeySignature();
    ASSERT_NE(flats, nullptr);
    EXPECT_EQ(flats->GetCount(), 2);
    EXPECT_TRUE(flats->HasFlats());
}

TEST_F(NiffImport, BarlineGroupsGiveTheirKinds) {
    struct Case {
        Bytes group;
        int kind;
    };
    // The order of the strokes decides the kind: dots before thin and thick give 5, while two thin
    // strokes followed by dots give 4.
    const Case cases[] = {
        {PieceWriter::Thin(), 1},
        {PieceWriter::Thin() + PieceWriter::Thin(), 2},
        {PieceWriter::Thin() + PieceWriter::Thick(), 3},
        {PieceWriter::RepeatDots() + PieceWriter::Thin() + PieceWriter::Thick(), 5},
        {PieceWriter::Thin() + PieceWriter::Thin() + PieceWriter::RepeatDots(), 4},
    };
    NPiece p;
    p.lines.resize(1);
    for (const Case& c : cases) {
        // The time signature is given on the first measure alone. The list is still empty when the
        // arguments are evaluated, so the first measure gets 4 and the later ones 0.
        p.lines[0].push_back(Measure({{Note(100, 2, {kC5})}}, -1, p.lines[0].empty() ? 4 : 0, 4));
        p.lines[0].back().startBarline = c.group;
    }
    ASSERT_TRUE(Import(PieceFile(p)));
    ASSERT_EQ(Systems()->GetSystemCount(), 5);
    // Starts at 1: the group on the first measure opens the line, and its barline is not compared.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(Systems()->GetSystem(i)->GetStartBarline()->GetParam(CBarlineChunk::kParamType),
                  cases[i].kind)
            << i;
}

TEST_F(NiffImport, NotesAtTheirMeasureStartStayInTheirMeasures) {
    // Events placed at 0 stand on the measure-start position itself, where the barline is recentred.
    NPiece p;
    p.lines = {{Measure({{Note(0, 2, {kC5})}}, -1, 4, 4), Measure({{Note(0, 2, {kD5})}}),
                Measure({{Note(0, 2, {kE5})}})}};
    ASSERT_TRUE(Import(PieceFile(p)));
    ASSERT_EQ(Systems()->GetSystemCount(), 3);
    // Each entry is pitch, start and length in quarters. Three 4/4 measures with a whole note each
    // start at 0, 4 and 8; a note that slipped over its barline would change these starts or the
    // order.
    EXPECT_EQ(mxfix::ScoreNotes(*doc_.score, 0),
              (std::vector<std::string>{"72 0/1 4/1", "74 4/1 4/1", "76 8/1 4/1"}));
}

// Our export read back through our import: every part of every fixture score keeps its notes on their
// staves, its measures, its signatures, its lyrics and the markings of its first staff. Grace notes are
// not compared.
TEST_F(NiffImport, EveryFixtureScoreComesBackThroughTheExport) {
    const QDir folder(QString::fromStdString(bvtest::FixturePath("scores")));
    const QStringList files = folder.entryList({"*.zaz"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << "no fixture scores in tests/fixtures/scores";
    for (const QString& file : files) {
        const std::string name = file.toStdString();
        mxfix::ScoreBuilder source;
        CZazReader zaz(folder.filePath(file).toStdString());
        ASSERT_TRUE(zaz.LoadFile()) << name;
        ASSERT_TRUE(source.score->LoadZAZ(&source, zaz, false)) << name;
        niff::CZaz_FIN writer;
        for (int part = 0; part < source.score->GetPartCount(); ++part)
            for (const bool longLayout : {false, true}) {
                const std::string what =
                    name + " part " + std::to_string(part) + (longLayout ? " 6b" : " 6a");
                // A new document for each round keeps the imported part at index 0, whatever its
                // index in the source score.
                treefix::TreeDocument back;
                ASSERT_TRUE(
                    back.score->LoadNIFF(&back, Write(writer.BuildNIFF(*source.score, part, longLayout))))
                    << what;
                // The responder is cleared in SetUp and not in these loops, so a message from one
                // round fails the later rounds as well. Look at the first failure reported.
                EXPECT_TRUE(Messages().empty()) << what;
                ASSERT_EQ(back.score->GetPartCount(), 1) << what;
                EXPECT_EQ(mxfix::ScoreNotes(*back.score, 0, true),
                          mxfix::ScoreNotes(*source.score, part, true))
                    << what;
                // There is one line per measure, so this also fails when the number of measures
                // differs.
                EXPECT_EQ(Signatures(*back.score, 0), Signatures(*source.score, part)) << what;
                EXPECT_EQ(Lyrics(*back.score, 0), Lyrics(*source.score, part)) << what;
                EXPECT_EQ(Marks(*back.score, 0), Marks(*source.score, part)) << what;
            }
    }
}

TEST_F(NiffImport, MarkingsBecomeTheirSymbolsAndSpans) {
    ASSERT_TRUE(Import(MarkingsPiece()));
    EXPECT_TRUE(Messages().empty());
    // The list is in sorted order, as Marks() returns it. A chunk that must make nothing is tested
    // by its absence: a stray symbol would add a line and break the comparison.
    EXPECT_EQ(Marks(*doc_.score, 0), (std::vector<std::string>{
                                         "0 cre[ k2 to 0",
                                         "0 dyn[ k1 to 0",
                                         "0 fing 2",
                                         "0 guch 41/05 grid00 min|7||",
                                         "0 temk 4.0 96",
                                         "0 temk 4.1 60",
                                         "0 temp 5",
                                         "0 tri[ k0 to 0 acc128 stems1",
                                         "1 acc[ k9 to 1",
                                         "1 al8[ k5 to 1",
                                         "1 guch 87/00 grid64 |7||0,19,18,0,17,0,",
                                         "1 slu[ k0 to 1",
                                         "1 tri[ k0 to 1 acc0 stems2",
                                         "2 tri[ k0 to 2 acc0 stems1 hidden",
                                     }));
}

// Spans and chord symbols written by our export come back the same through our import.
TEST_F(NiffImport, MarkingsComeBackThroughTheExport) {
    ASSERT_TRUE(Import(MarkingsPiece()));
    // The marks to compare with come from the imported score, not from a fixed list, so this test
    // covers the round trip alone; the test above checks that the first import is right.
    const std::vector<std::string> marks = Marks(*doc_.score, 0);
    niff::CZaz_FIN writer;
    for (const bool longLayout : {false, true}) {
        treefix::TreeDocument back;
        ASSERT_TRUE(back.score->LoadNIFF(&back, Write(writer.BuildNIFF(*doc_.score, 0, longLayout))));
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(Marks(*back.score, 0), marks) << (longLayout ? "6b" : "6a");
    }
}

TEST_F(NiffImport, TheBusySignShowsForTheWholeImportHoweverItEnds) {
    int begun = 0, ended = 0;
    // The hooks are shared by all imports and hold references to the two local counters.
    SetNiffImportBusyHooks({[&] { ++begun; },
                            [&] {
                                // At each end exactly one import may be open: begun is 1 with
                                // ended 0 the first time, then 2 with 1. A nested or doubled call
                                // would break this even if the totals came out equal.
                                EXPECT_EQ(begun, ended + 1);
                                ++ended;
                            }});
    EXPECT_TRUE(Import(PieceFile(Melody())));
    EXPECT_FALSE(doc_.score->LoadNIFF(&doc_, dir_.path().toStdString() + "/missing.nif"));
    // The hooks must be taken out before the counters go out of scope, or a later import would
    // call them with dangling references.
    SetNiffImportBusyHooks({});
    EXPECT_EQ(begun, 2);
    EXPECT_EQ(ended, 2);
}

TEST_F(NiffImport, EveryTruncatedFileIsRefusedAndChangesNothing) {
    const Bytes whole = PieceFile(Melody());
    const int parts = doc_.score->GetPartCount();
    // Starts at 0, so the empty file is tried as well, and stops short of the full size, so the
    // whole file is never among the cuts. The step of 37 samples the lengths instead of trying
    // each one.
    for (size_t n = 0; n < whole.size(); n += 37) {
        // Cleared in each round so that the count below means one message for this cut, not a
        // running total.
        bvtest::Responder().Clear();
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        EXPECT_FALSE(Import(cut)) << n;
        EXPECT_EQ(doc_.score->GetPartCount(), parts) << n;
        EXPECT_EQ(Messages().size(), 1u) << n;
    }
}

TEST_F(NiffImport, UnsupportedStructureIsRefusedWithItsMessage) {
    FileShape fourLines = SampleShape();
    fourLines.pages.resize(1);
    // Other than having a single page, the sample differs here alone: one staff of the second
    // system gets four lines.
    fourLines.pages[0].systems[1].staves[0].lines = 4;
    FileShape tooManySystems;
    PageShape page;
    // One system above the limit. The copy made below drops one again and so has exactly the
    // limit, which must be accepted; together they pin the boundary from both sides.
    for (int s = 0; s < CNiffImport::kMaxSystemsPerPage + 1; ++s)
        page.systems.push_back({{StaffShape()}});
    tooManySystems.pages = {page};
    FileShape fits = tooManySystems;
    fits.pages[0].systems.pop_back();
    const std::string text = platform::LoadString(57368);
    // Both shapes must give the same message and leave no part in the score. They share doc_ with
    // the accepted file that follows, so refusals must not hinder a later import.
    for (const FileShape& shape : {fourLines, tooManySystems}) {
        bvtest::Responder().Clear();
        EXPECT_FALSE(Import(NiffFile(shape)));
        EXPECT_EQ(doc_.score->GetPartCount(), 0);
        EXPECT_EQ(Messages(), std::vector<std::string>{text});
    }
    bvtest::Responder().Clear();
    EXPECT_TRUE(Import(NiffFile(fits)));
    EXPECT_EQ(Messages(), std::vector<std::string>{});
}

TEST_F(NiffImport, ALineWithoutPlacementsEndsTheSecondPassButTheScoreOpens) {
    NPiece p = Piano();
    p.lines.push_back(p.lines[1]);
    p.dropPlacementOnLine = true;
    // Index of the line added above, the third. The two lines before it keep their placements.
    p.placementLine = 2;
    const std::string path = Write(PieceFile(p));
    ASSERT_TRUE(doc_.score->LoadNIFF(&doc_, path));
    // The load succeeds and still reports: the message names the file, which is why the path is
    // kept here and Import() is not used.
    EXPECT_EQ(Messages(), std::vector<std::string>{platform::FormatString(57364, {path})});
    // The first two lines keep their notes, the third stays empty.
    EXPECT_EQ(mxfix::ScoreNotes(*doc_.score, 0), kPianoNotes);
}

TEST_F(NiffImport, AFileThatCannotBeReadIsReported) {
    // No file of this name is written, so the load fails at reading; it must leave the score
    // without parts and give one message.
    EXPECT_FALSE(doc_.score->LoadNIFF(&doc_, dir_.path().toStdString() + "/missing.nif"));
    EXPECT_EQ(doc_.score->GetPartCount(), 0);
    EXPECT_EQ(Messages().size(), 1u);
}

} // namespace

#pragma once
// Scores for the MusicXML tests, built through the model's own commands: a melody and a piano piece
// (two braced staves, two voices, a cross-staff chord, triplets, dots, a tie over the barline), and the
// independent reader's view of a written file.
#include "interchange/musicxml/MusicXmlExport.h"
#include "interchange/musicxml/XmlTextBuilder.h"
#include "notation/BeamChunk.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <initializer_list>
#include <numeric>
#include <string>
#include <vector>

namespace mxfix {

// Steps of the staff position word, from the bottom line (0x8000).
inline constexpr int32_t kOwn = height::kOwnStaff;
inline constexpr int32_t kBelow = height::kStaffBelow;
// Treble clef: E4 on the bottom line.
inline constexpr int32_t kC4 = 0x7FFE, kD4 = 0x7FFF, kE4 = 0x8000, kF4 = 0x8001, kG4 = 0x8002, kA4 = 0x8003,
                         kB4 = 0x8004, kC5 = 0x8005, kD5 = 0x8006, kE5 = 0x8007, kF5 = 0x8008;
// Bass clef: G2 on the bottom line.
inline constexpr int32_t kC3 = 0x8003, kG3 = 0x8007;

class ScoreBuilder : public treefix::TreeDocument {
public:
    ScoreBuilder() {
        treefix::RegisterKinds();
        direct.Begin(0);
    }
    ~ScoreBuilder() { direct.End(); }

    // A part with a clef of each given kind on its staves, a key signature (when count > 0) and a time
    // signature on the first system.
    CPart* NewPart(const std::vector<int>& clefs, int systems, int32_t numerator, int32_t denominator,
                   int keyCount = 0, uint8_t keyKind = CKeySignatureChunk::kSharps) {
        CPart* part = AddPart(int(clefs.size()), systems);
        CSystemManager* m = part->GetSystemManager();
        for (size_t k = 0; k < clefs.size(); ++k) {
            auto clef = std::make_unique<CClefChunk>(TakeNextId(counter));
            clef->SetType(clefs[k]);
            clef->SetPosition(0);
            m->GetSystem(0)->GetMeasure(int(k))->AddChunkDirect(std::move(clef));
            if (keyCount > 0) {
                CKeySignatureChunk* key =
                    m->AdoptKeySignature(std::make_unique<CKeySignatureChunk>(TakeNextId(counter)));
                key->Set(keyCount, keyKind, true);
                key->AddMeasure(m->GetSystem(0)->GetMeasure(int(k)));
            }
        }
        CTimeSignatureChunk* time =
            m->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(TakeNextId(counter)));
        time->Set(numerator, denominator, true);
        time->AddSystem(m->GetSystem(0), true);
        m->LinkTimeSignatures();
        return part;
    }
    static CMeasure* Measure(CPart* part, int system, int staff = 0) {
        return part->GetSystemManager()->GetSystem(system)->GetMeasure(staff);
    }
    CVerticalEventChunk* Event(CMeasure* measure, int32_t position) {
        return CreateVerticalEventWithUndo(&direct, measure, position);
    }
    CStemChunk* Chord(CVerticalEventChunk* event, int slot, int value, int dots,
                      std::initializer_list<int32_t> steps) {
        CStemChunk* stem = CreateStemWithUndo(&direct, event, slot, value);
        stem->SetDots(dots);
        for (int32_t step : steps)
            CreateNoteHeadWithUndo(&direct, stem, (step & height::kStaffMask) ? step : (kOwn | step));
        return stem;
    }
    CRestChunk* Rest(CVerticalEventChunk* event, int slot, int value, int dots = 0) {
        CRestChunk* rest = CreateRestWithUndo(&direct, event, slot, value);
        rest->SetDots(dots);
        return rest;
    }
    void Tie(CStemChunk* from, CStemChunk* to, int head = 0) {
        from->GetNoteHeadAt(head)->TieToWithUndo(&direct, to->GetNoteHeadAt(head), false);
    }
    void Beam(std::initializer_list<CStemChunk*> stems) {
        CBeamChunkData* beam =
            CBeamChunkData::CreateBeamDataWithUndo(&direct, (*stems.begin())->GetMeasure()->GetStaff());
        for (CStemChunk* stem : stems)
            beam->AssociateWithUndo(&direct, stem);
    }
    CTupletChunkData* Tuplet(CMeasure* measure, int32_t from, int32_t to) {
        CTupletChunkData* tuplet = CreateTupletWithUndo(&direct, measure, from, measure, to);
        tuplet->SetVoice(0);
        tuplet->CollectMembers();
        return tuplet;
    }
    // Links, clefs, times, numbers and pages, as a load finishes a score.
    void Finish() {
        for (int p = 0; p < score->GetPartCount(); ++p) {
            CSystemManager* m = score->GetPart(p)->GetSystemManager();
            m->LinkAllKeySignatures();
            for (int k = 0; k < m->GetStaffCount(); ++k)
                m->GetStaff(k)->RelinkClefs();
        }
        score->ComputeAllEventTimes();
        score->NumberAllMeasures();
        score->Repaginate(nullptr);
    }

    COperationRecorder direct{this, nullptr, &counter};
};

// A melody in G major, 4/4, three measures: beams, a dot, a tie over the barline, a rest and lyrics.
inline void BuildMelody(ScoreBuilder& s) {
    CPart* part = s.NewPart({1}, 3, 4, 4, 1);
    part->GetSystemManager()->GetStaff(0)->SetName("Flute");
    CMeasure* m0 = ScoreBuilder::Measure(part, 0);
    CVerticalEventChunk* e = s.Event(m0, 0x0800);
    s.Chord(e, 0, kNoteValueQuarter, 0, {kG4});
    e->SetSyllable(CLyricSyllable("Hap", '-', 0), 0);
    e = s.Event(m0, 0x2000);
    s.Chord(e, 0, kNoteValueQuarter, 0, {kA4});
    e->SetSyllable(CLyricSyllable("py", ' ', 0), 0);
    CStemChunk* b1 = s.Chord(s.Event(m0, 0x4000), 0, kNoteValueEighth, 0, {kB4});
    CStemChunk* b2 = s.Chord(s.Event(m0, 0x5000), 0, kNoteValueEighth, 0, {kC5});
    s.Beam({b1, b2});
    s.Chord(s.Event(m0, 0x6000), 0, kNoteValueQuarter, 0, {kD5});
    CMeasure* m1 = ScoreBuilder::Measure(part, 1);
    s.Chord(s.Event(m1, 0x0800), 0, kNoteValueQuarter, 1, {kF5}); // F sharp by the key
    s.Chord(s.Event(m1, 0x3000), 0, kNoteValueEighth, 0, {kE5});
    CStemChunk* tied = s.Chord(s.Event(m1, 0x4000), 0, kNoteValueHalf, 0, {kD5});
    CMeasure* m2 = ScoreBuilder::Measure(part, 2);
    CStemChunk* end = s.Chord(s.Event(m2, 0x0800), 0, kNoteValueQuarter, 0, {kD5});
    s.Tie(tied, end);
    s.Rest(s.Event(m2, 0x2000), 0, kNoteValueQuarter);
    s.Chord(s.Event(m2, 0x4000), 0, kNoteValueHalf, 0, {kG4});
    s.Finish();
}

// A piano piece in 3/4 on two braced staves: triplet eighths, a dotted sixteenth with a 32nd, a second
// voice, a chord reaching onto the staff below, a tie over the barline and a rest in the bass.
inline void BuildPiano(ScoreBuilder& s) {
    CPart* part = s.NewPart({1, 2}, 2, 3, 4);
    CSystemManager* m = part->GetSystemManager();
    m->GetStaff(0)->SetName("PianoR");
    m->GetStaff(0)->SetBracketing(0x200 | 0x10 | 0x1);
    m->GetStaff(1)->SetName("PianoL");
    m->GetStaff(1)->SetBracketing(0x100 | 0x400 | 0x40 | 0x4);
    CMeasure* upper = ScoreBuilder::Measure(part, 0, 0);
    CVerticalEventChunk* first = s.Event(upper, 0x0400);
    CStemChunk* t1 = s.Chord(first, 0, kNoteValueEighth, 0, {kC5});
    s.Chord(first, 1, kNoteValueHalf, 0, {kG4});
    CStemChunk* t2 = s.Chord(s.Event(upper, 0x1000), 0, kNoteValueEighth, 0, {kD5});
    CStemChunk* t3 = s.Chord(s.Event(upper, 0x1C00), 0, kNoteValueEighth, 0, {kE5});
    s.Beam({t1, t2, t3});
    s.Tuplet(upper, 0x0300, 0x1D00);
    CStemChunk* dotted = s.Chord(s.Event(upper, 0x2800), 0, 6, 1, {kF5});
    CStemChunk* short32 = s.Chord(s.Event(upper, 0x3400), 0, 7, 0, {kE5});
    short32->SetHookSide(0); // its partial beam points back
    s.Beam({dotted, short32});
    s.Chord(s.Event(upper, 0x4000), 0, kNoteValueEighth, 0, {kD5});
    CVerticalEventChunk* last = s.Event(upper, 0x5800);
    CStemChunk* chord = s.Chord(last, 0, kNoteValueQuarter, 0, {kBelow | kG3, kC5, kE5});
    s.Chord(last, 1, kNoteValueQuarter, 0, {kA4});
    CMeasure* lower = ScoreBuilder::Measure(part, 0, 1);
    s.Chord(s.Event(lower, 0x0400), 0, kNoteValueHalf, 1, {kC3});

    CMeasure* upper2 = ScoreBuilder::Measure(part, 1, 0);
    CStemChunk* tiedTo = s.Chord(s.Event(upper2, 0x0400), 0, kNoteValueQuarter, 0, {kBelow | kG3, kC5, kE5});
    s.Tie(chord, tiedTo, 1);
    s.Chord(s.Event(upper2, 0x2800), 0, kNoteValueQuarter, 0, {kD5});
    s.Chord(s.Event(upper2, 0x5000), 0, kNoteValueQuarter, 0, {kC5});
    CMeasure* lower2 = ScoreBuilder::Measure(part, 1, 1);
    s.Chord(s.Event(lower2, 0x0400), 0, kNoteValueHalf, 0, {kC3});
    s.Rest(s.Event(lower2, 0x5000), 0, kNoteValueQuarter);
    s.Finish();
}

// The score's own (MIDI key, onset, duration) of every notehead not in a grace event, onsets and durations
// in quarter notes as reduced fractions "n/d", sorted like the reader's lines. `byStaff` starts each line
// with the index of the staff the note's stem stands on ("s1 ").
inline std::vector<std::string> ScoreNotes(const CScore& score, int partIndex, bool byStaff = false) {
    struct Note {
        int staff;
        int key;
        int64_t onset, duration;
    };
    std::vector<Note> notes;
    const CSystemManager* m = score.GetPart(partIndex)->GetSystemManager();
    int64_t start = 0;
    for (int i = 0; i < m->GetSystemCount(); ++i) {
        const CSystem* system = m->GetSystem(i);
        for (int k = 0; k < system->GetMeasureCount(); ++k)
            for (const auto& c : system->GetMeasure(k)->Chunks()) {
                if (c->GetTag() != kTagVerticalEvent)
                    continue;
                const auto& event = static_cast<const CVerticalEventChunk&>(*c);
                if (event.IsGrace())
                    continue;
                for (int slot = 0; slot < 4; ++slot)
                    if (auto* d = event.GetVoiceChunk(slot); d && d->GetTag() == kTagStem)
                        for (const auto& head : static_cast<const CStemChunk*>(d)->Noteheads())
                            notes.push_back(
                                {k, head->GetMidiKey(), start + event.GetEventTime(), d->GetDuration(true)});
            }
        start += system->GetMeasure(0)->GetNominalLength();
    }
    auto fraction = [](int64_t units) {
        const int64_t g = std::gcd(units, int64_t{kDurationQuarter});
        return std::to_string(units / g) + "/" + std::to_string(kDurationQuarter / g);
    };
    std::sort(notes.begin(), notes.end(), [byStaff](const Note& a, const Note& b) {
        const int sa = byStaff ? a.staff : 0;
        const int sb = byStaff ? b.staff : 0;
        return std::tie(sa, a.key, a.onset, a.duration) < std::tie(sb, b.key, b.onset, b.duration);
    });
    std::vector<std::string> lines;
    for (const Note& n : notes)
        lines.push_back((byStaff ? "s" + std::to_string(n.staff) + " " : std::string()) +
                        std::to_string(n.key) + " " + fraction(n.onset) + " " + fraction(n.duration));
    return lines;
}

// The lines of the independent reader (Python's standard XML parser), or an empty list with a failure.
inline std::vector<std::string> ReaderNotes(const std::string& path) {
    QProcess reader;
    reader.start("/usr/bin/python3",
                 {QString::fromStdString(bvtest::SourcePath("tests/interchange/musicxml_notes.py")),
                  QString::fromStdString(path)});
    EXPECT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    std::vector<std::string> lines;
    for (const QByteArray& line : reader.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            lines.push_back(line.toStdString());
    return lines;
}

// The MusicXML 1.1 partwise document type, in the configured schemas folder.
inline std::string PartwiseDtd() {
    return bvtest::SchemaPath("musicxml-1.1/partwise.dtd");
}

// xmllint's verdict on a file against the partwise document type, without the network: empty when valid,
// else its messages. A missing document type or a missing xmllint is a verdict too, never a pass.
inline std::string ValidationErrors(const std::string& path) {
    const std::string dtd = PartwiseDtd();
    if (!QFileInfo::exists(QString::fromStdString(dtd)))
        return "no document type at " + dtd;
    QProcess lint;
    lint.start("xmllint", {"--noout", "--nonet", "--dtdvalid", QString::fromStdString(dtd),
                           QString::fromStdString(path)});
    if (!lint.waitForStarted(60000))
        return "xmllint cannot be started: " + lint.errorString().toStdString();
    if (!lint.waitForFinished(60000))
        return "xmllint did not finish";
    if (lint.exitStatus() != QProcess::NormalExit || lint.exitCode() != 0)
        return "exit " + std::to_string(lint.exitCode()) + ": " + lint.readAllStandardError().toStdString();
    return {};
}

} // namespace mxfix

#pragma once
// A score document with a MIDI model kept in step with it, and small builders of music for the
// score-to-MIDI tests: staves in treble clef, events placed left to right, notes by staff position.
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "notation/BeamChunk.h"
#include "notation/DurationChunk.h"
#include "notation/JumpChunk.h"
#include "notation/NoteChunk.h"
#include "notation/NoteOperations.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "playback/ScoreToMidi.h"
#include "tests/score/ScoreTreeFixture.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <vector>

namespace midifix {

// Treble staff positions on the own staff: the bottom line is E4.
inline constexpr int32_t kOwn = 0x80000;
inline constexpr int32_t C4 = kOwn | 0x7FFE, D4 = kOwn | 0x7FFF, E4 = kOwn | 0x8000, F4 = kOwn | 0x8001,
                         G4 = kOwn | 0x8002, A4 = kOwn | 0x8003, B4 = kOwn | 0x8004, C5 = kOwn | 0x8005,
                         D5 = kOwn | 0x8006, E5 = kOwn | 0x8007, F5 = kOwn | 0x8008, G5 = kOwn | 0x8009;
// Treble clef type of the clef chunk.
inline constexpr int kTrebleClef = CClefChunk::kTrebleType;

class MidiDocument : public treefix::TreeDocument {
public:
    MidiDocument() {
        treefix::RegisterKinds();
        RegisterScoreToMidi();
        instruments.SetModel(&midi);
        midi.SetOwnInstrumentSet(&instruments);
        midi.SetDocument(this);
        direct.Begin(0);
    }
    ~MidiDocument() override {
        if (direct.IsStepOpen())
            direct.End();
        // The model goes first: its notes count in the instruments.
        midi.SetDocument(nullptr);
        score.reset();
    }
    CMidi* GetMidi() override { return &midi; }
    // The history records a step after its changes: the model follows at once.
    void OnOperation() override { midi.FlushScoreChanges(); }

    // A part of `staves` staves and `systems` measure columns, in treble clef with the key and time
    // signature given (key count positive for sharps, negative for flats).
    CPart* MakePart(int staves, int systems, int numerator = 4, int denominator = 4, int key = 0) {
        CPart* part = AddPart(staves, systems);
        CSystemManager* m = part->GetSystemManager();
        for (int k = 0; k < staves; ++k) {
            auto clef = std::make_unique<CClefChunk>(TakeNextId(counter));
            clef->SetType(kTrebleClef);
            clef->SetPosition(0);
            m->GetSystem(0)->GetMeasure(k)->AddChunkDirect(std::move(clef));
            CKeySignatureChunk* signature =
                m->AdoptKeySignature(std::make_unique<CKeySignatureChunk>(TakeNextId(counter)));
            signature->Set(key < 0 ? -key : key,
                           key < 0 ? CKeySignatureChunk::kFlats : CKeySignatureChunk::kSharps, true);
            signature->AddMeasure(m->GetSystem(0)->GetMeasure(k));
        }
        m->LinkAllKeySignatures();
        CTimeSignatureChunk* time =
            m->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(TakeNextId(counter)));
        time->Set(numerator, denominator, true);
        time->AddSystem(m->GetSystem(0), true);
        m->LinkTimeSignatures();
        return part;
    }
    // A new key from a system on, on every staff.
    void ChangeKey(CPart* part, int system, int key) {
        CSystemManager* m = part->GetSystemManager();
        for (int k = 0; k < m->GetStaffCount(); ++k) {
            CKeySignatureChunk* signature =
                m->AdoptKeySignature(std::make_unique<CKeySignatureChunk>(TakeNextId(counter)));
            signature->Set(key < 0 ? -key : key,
                           key < 0 ? CKeySignatureChunk::kFlats : CKeySignatureChunk::kSharps, true);
            signature->AddMeasure(m->GetSystem(system)->GetMeasure(k));
        }
        m->LinkAllKeySignatures();
    }

    CMeasure* Measure(CPart* part, int system, int staff = 0) const {
        return part->GetSystemManager()->GetSystem(system)->GetMeasure(staff);
    }

    // The event of a measure at x position `x` (made when missing).
    CVerticalEventChunk* Event(CMeasure* measure, int32_t x) {
        auto& known = events[measure];
        if (auto it = known.find(x); it != known.end())
            return it->second;
        auto event = std::make_unique<CVerticalEventChunk>(TakeNextId(counter));
        event->SetPosition(x);
        CVerticalEventChunk* raw = event.get();
        measure->AddChunkDirect(std::move(event));
        known[x] = raw;
        return raw;
    }
    // A chord of `heights` in a voice at the event at x.
    CStemChunk* Chord(CMeasure* measure, int32_t x, int voice, int code,
                      std::initializer_list<int32_t> heights, int dots = 0) {
        CStemChunk* stem = CreateStemWithUndo(&direct, Event(measure, x), voice, code);
        if (dots)
            stem->SetParam(CDurationChunk::kParamDots, dots);
        for (int32_t h : heights)
            CreateNoteHeadWithUndo(&direct, stem, h);
        return stem;
    }
    CRestChunk* Rest(CMeasure* measure, int32_t x, int voice, int code) {
        return CreateRestWithUndo(&direct, Event(measure, x), voice, code);
    }
    // A run of notes of one value in voice 0, one per event from x = 0x1000 on.
    void Melody(CMeasure* measure, int code, std::initializer_list<int32_t> heights) {
        int32_t x = 0x1000;
        for (int32_t h : heights) {
            Chord(measure, x, 0, code, {h});
            x += 0x1000;
        }
    }
    // One beam over the stems, on the part's first staff.
    void Beam(CPart* part, std::initializer_list<CStemChunk*> stems) {
        direct.Begin(0);
        CBeamChunkData* beam =
            CBeamChunkData::CreateBeamDataWithUndo(&direct, part->GetSystemManager()->GetStaff(0));
        for (CStemChunk* stem : stems)
            beam->AssociateWithUndo(&direct, stem);
        direct.End();
    }
    void Tie(CStemChunk* from, CStemChunk* to) {
        from->GetNoteHeadAt(0)->TieToWithUndo(&direct, to->GetNoteHeadAt(0), false);
    }
    void Jump(CBarlineChunk* barline, int kind) {
        barline->AddJump(std::make_unique<CJumpChunk>(TakeNextId(counter), kind));
    }

    // Clefs, keys and event times in place, then the model built from the score.
    void Finish() {
        if (direct.IsStepOpen())
            direct.End();
        for (int p = 0; p < score->GetPartCount(); ++p) {
            CSystemManager* m = score->GetPart(p)->GetSystemManager();
            for (int k = 0; k < m->GetStaffCount(); ++k) {
                m->GetStaff(k)->RelinkClefs();
                m->GetStaff(k)->LinkKeySignatures();
            }
            for (int i = 0; i < m->GetSystemCount(); ++i)
                m->GetSystem(i)->ComputeEventTimes();
        }
        if (score->GetMidi() != &midi)
            score->AttachMidi(&midi, true);
        else
            midi.AttachScore(score.get());
    }

    CMidiTrack* Track(int part = 0, int staff = 0) const { return midi.GetPart(part)->GetTrack(staff + 1); }
    // The notes of a track in column order: (absolute tick, pitch, length, velocity).
    struct Note {
        int32_t tick, pitch, length, velocity;
        friend bool operator==(const Note&, const Note&) = default;
    };
    std::vector<Note> Notes(CMidiTrack* track) const {
        std::vector<Note> out;
        for (int32_t i = 0; i < track->GetMeasureCount(); ++i) {
            for (const auto& e : track->GetMeasureAt(i)->GetEvents()) {
                if (auto* note = dynamic_cast<CMidiNote*>(e.get());
                    note && note->GetStatus() == kStatusNoteOn)
                    out.push_back({note->GetAbsoluteTime(), note->GetPitch(), note->GetDuration(),
                                   note->GetVelocity()});
            }
        }
        return out;
    }
    // The pitches of the first track's notes, lowest first.
    std::vector<int32_t> SortedPitches() const {
        std::vector<int32_t> out;
        for (const Note& n : Notes(Track()))
            out.push_back(n.pitch);
        std::sort(out.begin(), out.end());
        return out;
    }

    CMidi midi;
    CMidiInstrumentSet instruments;
    COperationRecorder direct{this, nullptr, &counter};
    std::map<CMeasure*, std::map<int32_t, CVerticalEventChunk*>> events;
};

inline std::ostream& operator<<(std::ostream& os, const MidiDocument::Note& n) {
    return os << "{" << n.tick << ", " << n.pitch << ", " << n.length << ", " << n.velocity << "}";
}

} // namespace midifix

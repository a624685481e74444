#pragma once
// The four fixture scores under tests/fixtures/scores/, built through the model's own creators so that
// the committed files can be made again byte for byte (tests/fixtures/scores/make_fixtures.sh):
//   piano.zaz    a piano piece over two pages: chords, two voices, beams, ties, slurs, a key change
//   quartet.zaz  a string quartet page
//   song.zaz     a song with lyrics under a melody and a piano accompaniment
//   repeats.zaz  a melody with repeats, first and second endings and a D.C. al Fine
#include "notation/BeamChunk.h"
#include "notation/JumpChunk.h"
#include "notation/LongChunkOperations.h"
#include "notation/LyricSyllable.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/PageLayout.h"
#include "tests/score/ScoreTreeFixture.h"

#include <string>
#include <vector>

namespace fixturescores {

using treefix::TreeDocument;

// Staff positions of notes (0x80000 the own staff; 0x8000 the bottom line, one step per line or space).
inline constexpr int32_t kOwn = 0x80000;
inline int32_t Step(int step) {
    return kOwn | (0x8000 + step);
}
// Quarter beats of a 4/4 measure and of a 3/4 one, as positions.
inline constexpr int32_t kBeat4[] = {0x1000, 0x3000, 0x5000, 0x7000};
inline constexpr int32_t kBeat3[] = {0x1555, 0x4000, 0x6AAA};

// A score being built: the document, its part and the recorder that changes it without a history.
class Builder {
public:
    Builder(TreeDocument& doc, int staves, int systems, int32_t systemWidth) : doc_(doc) {
        treefix::RegisterKinds();
        part = doc.AddPart(staves, systems);
        direct_.Begin(0);
        CPageFormatList& formats = part->PageFormats();
        formats.InitFromPaper(CPageFormat::kLetter, CPageFormat::kPortrait);
        formats.SetMode(CPageFormatList::kLooseLeaf);
        for (int i = 0; i < systems; ++i) {
            System(i)->SetWidth(systemWidth);
            for (int k = 0; k < staves; ++k)
                M(i, k)->SetShown(true);
        }
    }
    ~Builder() { direct_.End(); }

    CSystem* System(int i) const { return part->GetSystemManager()->GetSystem(i); }
    CMeasure* M(int system, int staff) const { return System(system)->GetMeasure(staff); }
    CStaff* Staff(int k) const { return part->GetSystemManager()->GetStaff(k); }
    COperationRecorder& R() { return direct_; }
    int32_t NextId() { return TakeNextId(doc_.counter); }

    void Clef(int staff, int type) {
        auto clef = std::make_unique<CClefChunk>(NextId());
        clef->SetType(type);
        clef->SetPosition(0);
        M(0, staff)->AddChunkDirect(std::move(clef));
    }
    // A key signature of `count` sharps (negative: flats) from a system on, on every staff.
    void Key(int system, int count) {
        CSystemManager* m = part->GetSystemManager();
        for (int k = 0; k < m->GetStaffCount(); ++k) {
            CKeySignatureChunk* key = m->AdoptKeySignature(std::make_unique<CKeySignatureChunk>(NextId()));
            key->Set(count < 0 ? -count : count,
                     count < 0 ? CKeySignatureChunk::kFlats : CKeySignatureChunk::kSharps, true);
            key->AddMeasure(M(system, k));
        }
    }
    void Time(int system, int numerator, int denominator) {
        CSystemManager* m = part->GetSystemManager();
        CTimeSignatureChunk* time = m->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(NextId()));
        time->Set(numerator, denominator, true);
        time->AddSystem(System(system), true);
    }
    void LinkSignatures() {
        part->GetSystemManager()->LinkAllKeySignatures();
        part->GetSystemManager()->LinkTimeSignatures();
    }

    CVerticalEventChunk* Event(int system, int staff, int32_t position) {
        CMeasure* m = M(system, staff);
        for (const auto& chunk : m->Chunks())
            if (chunk->GetTag() == kTagVerticalEvent && chunk->GetPosition() == position)
                return static_cast<CVerticalEventChunk*>(chunk.get());
        return CreateVerticalEventWithUndo(&direct_, m, position);
    }
    // A chord of the given steps in a voice slot.
    CStemChunk* Chord(int system, int staff, int32_t position, int slot, int value,
                      std::initializer_list<int> steps, bool down = false) {
        CStemChunk* stem = CreateStemWithUndo(&direct_, Event(system, staff, position), slot, value);
        for (int s : steps)
            CreateNoteHeadWithUndo(&direct_, stem, Step(s));
        if (down)
            stem->SetStemLength(-CStemChunk::kDefaultStemLength);
        return stem;
    }
    void Rest(int system, int staff, int32_t position, int slot, int value) {
        CreateRestWithUndo(&direct_, Event(system, staff, position), slot, value);
    }
    void Beam(int staff, std::initializer_list<CStemChunk*> stems) {
        CBeamChunkData* beam = CBeamChunkData::CreateBeamDataWithUndo(&direct_, Staff(staff));
        for (CStemChunk* s : stems)
            beam->AssociateWithUndo(&direct_, s);
    }
    void Tie(CStemChunk* from, CStemChunk* to) {
        from->GetNoteHeadAt(0)->TieToWithUndo(&direct_, to->GetNoteHeadAt(0), false);
    }
    void Slur(int fromSystem, int32_t from, int toSystem, int32_t to, int staff = 0) {
        slurs_.push_back(CreateSlurWithUndo(&direct_, M(fromSystem, staff), from, M(toSystem, staff), to));
    }
    void Lyric(CStemChunk* stem, const char* text, char separator = ' ') {
        stem->GetVerticalEvent()->SetSyllableWithUndo(&direct_, 0, CLyricSyllable(text, separator, 0));
    }

    // Lays the score out, spaces every system and lays it out again, as loading does.
    void Finish() {
        for (int k = 0; k < part->GetStaffCount(); ++k)
            Staff(k)->RebuildSpanSegments();
        doc_.score->LayoutAll(nullptr);
        part->GetSystemManager()->UpdateAllSpacing(direct_);
        doc_.score->LayoutAll(nullptr);
        ShapeSlurs();
    }

    CPart* part = nullptr;

private:
    // Slurs as a user leaves a phrase slur: over the notes, its ends beside the first and last of them and
    // its control points a third of its length in from them, so that it arcs over the whole phrase.
    void ShapeSlurs() {
        for (CSlurChunkData* slur : slurs_) {
            if (!slur)
                continue;
            slur->SetDirectionWithUndo(&direct_, false);
            doc_.score->LayoutAll(nullptr);
            const int32_t third = slur->GetPoint(CArcChunkData::kEndPoint).x / 3;
            for (int index : {CArcChunkData::kControl1, CArcChunkData::kControl2})
                direct_.Execute(
                    std::make_unique<COpArcChangePoint>(slur, index, third, slur->GetPoint(index).y));
        }
        if (!slurs_.empty())
            doc_.score->LayoutAll(nullptr);
    }

    TreeDocument& doc_;
    std::vector<CSlurChunkData*> slurs_;
    COperationRecorder direct_{&doc_, nullptr, &doc_.counter};
};

struct FixtureScore {
    const char* file;
    // Builds the score into the document, lays it out and spaces it.
    void (*build)(treefix::TreeDocument& doc);
};

void BuildPiano(treefix::TreeDocument& doc);
void BuildQuartet(treefix::TreeDocument& doc);
void BuildSong(treefix::TreeDocument& doc);
void BuildRepeats(treefix::TreeDocument& doc);

inline const std::vector<FixtureScore>& All() {
    static const std::vector<FixtureScore> scores = {
        {"piano.zaz", BuildPiano},
        {"quartet.zaz", BuildQuartet},
        {"song.zaz", BuildSong},
        {"repeats.zaz", BuildRepeats},
    };
    return scores;
}

} // namespace fixturescores

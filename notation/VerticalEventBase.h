#pragma once
// The common base of a vertical event and of its stand-in on a neighbouring staff: a measure chunk that
// knows the clef in effect at its position and the accidental state of its staff just before and just
// after itself, from which noteheads take their sounding pitch and their accidentals.
#include "notation/AccidentalTable.h"
#include "notation/Chunk.h"
#include "notation/LyricSyllable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CClefChunk;
class CTempoChunkData;
class CVisitingVe;

// Staff bits of a height word and of a visiting event.
inline constexpr int32_t kStaffOwn = 0x80000;
inline constexpr int32_t kStaffAbove = 0x200000;
inline constexpr int32_t kStaffBelow = 0x10000;
inline constexpr int32_t kStaffMask = 0x2F0000;

class CVeBaseChunk : public CMeasureChunk {
public:
    CVeBaseChunk(uint32_t tag, int32_t id);
    ~CVeBaseChunk() override;

    // The clef governing the event: its own, else the measure's starting clef, else treble.
    CClefChunk* GetClef() const;
    void SetClef(CClefChunk* clef);
    CClefChunk* GetOwnClef() const { return rare_ ? rare_->clef : nullptr; }
    // The table for a staff: the own one, or the visiting event's on the staff above or below (created
    // when missing); the own one when that staff does not exist.
    const CAccidentalTable& GetAfterTable(int32_t staffBits);
    CClefChunk* GetClefForStaff(int32_t staffBits);
    const CAccidentalTable& AfterTable() const { return afterTable_.Get(); }
    const CAccidentalTable& BeforeTable() const { return beforeTable_.Get(); }
    void SetAfterTable(const CAccidentalTable& table) { afterTable_.Set(table); }
    void SetBeforeTable(const CAccidentalTable& table) { beforeTable_.Set(table); }
    // After an event that altered nothing the state is the one before it: the copy is shared.
    void KeepBeforeTableAfter() { afterTable_ = beforeTable_; }

    // The event's representative on the staff above or below; null for the own staff or none there.
    virtual CVisitingVe* GetVisitingEvent(int32_t staffFlag);
    // Takes the running accidental table of the measure through this event's accidentals.
    virtual void ApplyAccidentals(CAccidentalTable& running);
    // Draws what the event's voices have on a neighbouring staff (-1 above, +1 below).
    virtual void DrawStaffPart(CScoreDrawContext& context, int staffIndex);

protected:
    // What few events carry: a clef of their own (after a clef change inside the measure) and, of a vertical
    // event, an arpeggio, tempo spans, lyrics, visiting events on the staves around, a grace delay and the
    // verse being edited. A large score's events nearly all have none, so the record is made by the first
    // value set and the event holds a pointer.
    struct Rare : smallpool::Pooled {
        CClefChunk* clef = nullptr;
        std::unique_ptr<CChunk> arpeggio;
        std::vector<CTempoChunkData*> tempoSpans;
        std::vector<CLyricSyllable> syllables;
        CVisitingVe* visitingAbove = nullptr;
        CVisitingVe* visitingBelow = nullptr;
        int32_t graceDelay = 0;
        int editedVerse = -1;
    };
    Rare* GetRare() const { return rare_.get(); }
    Rare& TakeRare();

private:
    CSharedAccidentalTable afterTable_;
    CSharedAccidentalTable beforeTable_;
    std::unique_ptr<Rare> rare_;
};

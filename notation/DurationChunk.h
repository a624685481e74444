#pragma once
// What occupies time in a voice: the common base of rests and stems. A duration chunk sits in one voice
// slot of a vertical event, which owns it, and carries the written note value, its dots, the tuplets it
// belongs to and its fermata. Every length in the score is an integer in which a whole note is 0x2a000,
// so that dots and the usual tuplets divide exactly.
#include "notation/Chunk.h"
#include "score/RecogRect.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The beam a stem belongs to.
class CBeamChunkData;
using CBeamData = CBeamChunkData;
class CDurationChunk;
class CMidiFermata;
class CStemChunk;
class CLongTremoloChunkData;
class CVerticalEventChunk;

// Durations, in the score's time unit.
inline constexpr int32_t kDurationWhole = 0x2a000;
inline constexpr int32_t kDurationQuarter = 0xa800;
inline constexpr int32_t kDurationBreve = 0x54000;

// Note-value codes.
inline constexpr int kNoteValueBreve = 1;
inline constexpr int kNoteValueWhole = 2;
inline constexpr int kNoteValueHalf = 3;
inline constexpr int kNoteValueQuarter = 4;
inline constexpr int kNoteValueEighth = 5;
inline constexpr int kNoteValue128th = 9;
inline constexpr int kMaxDots = 6;

// Palette tools of the note values (codes 1..9 map to first + code - 1) and of the duration marks.
inline constexpr int kToolFirstNote = 16400;
inline constexpr int kToolQuarterNote = 16403;
inline constexpr int kToolFirstRest = 16422;
inline constexpr int kToolLastRest = 16430;
inline constexpr int kToolDot = 16432;
inline constexpr int kToolDoubleDot = 16433;
inline constexpr int kToolFermata = 16439;

// Undo-step captions of the duration marks.
inline constexpr int32_t kCaptionChangeDots = 44085;
inline constexpr int32_t kCaptionChangeVisibility = 44115;

// The undotted length of a note-value code (0 outside 1..9).
int32_t NoteValueLength(int code);
// A length with dots added: each dot adds half of what the previous one added.
int32_t AddDots(int32_t length, int dots);

// A tuplet as its members see it: the ratio that scales their lengths and the member list the tuplet
// keeps of them. The tuplet kind implements it.
class ITupletGroup {
public:
    virtual ~ITupletGroup() = default;
    // "actual notes in the time of normal ones".
    virtual int32_t GetActualCount() const = 0;
    virtual int32_t GetNormalCount() const = 0;
    virtual void AddMember(CDurationChunk* chunk) = 0;
    virtual void RemoveMember(CDurationChunk* chunk) = 0;
};

class CDurationChunk : public CChunk {
public:
    // Numbered properties of the generic property operations; codes 5..8 belong to stems.
    enum Param : int {
        kParamDots = 0,
        kParamVoiceOrder = 1,
        kParamNoteValue = 2,
        kParamFermata = 3,
        kParamFermataTempo = 4
    };

    CDurationChunk* AsDurationChunk() override { return this; }
    static constexpr int kDefaultFermataTempo = 50;

    CDurationChunk(uint32_t tag, int32_t id, int noteValue, int dots);
    // Leaves every tuplet and drops the fermata's playback group.
    ~CDurationChunk() override;

    // --- protocol overrides ----------------------------------------------------------------------
    bool IsHighlighted() const override;
    void SizeLinkTable() override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void ChangeVoiceWithUndo(COperationRecorder* recorder, int voice) override;
    int GetVoice() const override { return voiceSlot_; }

    // --- duration operations ---------------------------------------------------------------------
    // The event placed the chunk in a slot (loading, swapping slots).
    virtual void SetVoiceSlot(int index);
    virtual int GetPermanentVoice() const { return permanentVoice_; }
    virtual void SetPermanentVoiceWithUndo(COperationRecorder* recorder, int voice);
    virtual void SetPermanentVoice(int voice) { permanentVoice_ = voice; }
    virtual void ClearMarksRecursive() = 0;
    virtual CVerticalEventChunk* GetVerticalEvent() const { return verticalEvent_; }
    // The event's position in its measure; 0 without event.
    virtual int32_t GetPosition() const;
    virtual int32_t GetRecogLeft() const { return GetRecogRect().left; }
    virtual int32_t GetRecogRight() const { return GetRecogRect().right; }
    virtual int32_t GetRecogTop() const { return GetRecogRect().top; }
    virtual int32_t GetRecogBottom() const { return GetRecogRect().bottom; }
    // Room for accidentals left of the event and the chunk's width, in quarters of a notehead width.
    virtual int GetAccidentalRoom() const = 0;
    virtual int GetWidth() const = 0;
    virtual void DrawStaffPart(CScoreDrawContext& context, int staffIndex);
    // Takes the chunk's hit rectangles; the event's rectangle is widened to include them.
    virtual void AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                             CHitRect* eventRect) = 0;
    virtual bool IsBeamed() const = 0;
    virtual bool SetBeam(CBeamData* beam) = 0;
    virtual CBeamData* GetBeam() const = 0;
    virtual bool IsFirstOfBeam() const = 0;
    virtual CLongTremoloChunkData* GetTremolo() const = 0;
    virtual bool IsFirstOfTremolo() const = 0;
    virtual CStemChunk* GetTiedStem(int direction) const = 0;
    virtual void RefreshLayout() {}
    virtual int32_t GetParam(int code) const;
    virtual void SetParam(int code, int32_t value);
    // A copy in a target event (paste); rests and stems copy themselves, the base nothing.
    virtual void CopyToWithUndo(CVerticalEventChunk* target, int voiceSlot, COperationRecorder* recorder,
                                CPasteAssociationsMap* pasteMap, unsigned flags);
    // Extent in height units (steps x 256).
    virtual int32_t GetTopY(bool flag) const = 0;
    virtual int32_t GetBottomY(bool flag) const = 0;
    virtual int32_t GetTopHeight() const = 0;
    virtual int32_t GetBottomHeight() const = 0;
    virtual bool IsGrace() const { return false; }
    virtual void ClearPermanentVoiceWithUndo(COperationRecorder* recorder);
    virtual void ShiftWithUndo(COperationRecorder* recorder, int steps, int staffChange) = 0;
    virtual void SetHiddenWithUndo(COperationRecorder* recorder, bool hidden);
    virtual void ResortNoteheads() {}
    virtual bool IsInTremolo() const { return false; }
    virtual CStemChunk* GetTremoloPartner() const { return nullptr; }
    virtual void MoveSpanEndsWithUndo(COperationRecorder* recorder, int32_t position, bool anyMeasure,
                                      bool onlyForward);
    virtual void MoveSpanStartsWithUndo(COperationRecorder* recorder, int32_t position, bool anyMeasure,
                                        bool onlyBackward);
    virtual bool IsOnStaffAbove() const = 0;
    virtual bool IsOnStaffBelow() const = 0;
    virtual bool IsOnOwnStaff() const = 0;

    // --- non-virtual -----------------------------------------------------------------------------
    // The attach handshake: the event files the chunk in its voice slot (the lowest free one for -1) or
    // refuses it, leaving the chunk detached. On success the event owns the chunk.
    bool SetVerticalEvent(CVerticalEventChunk* event);
    // The event empties the chunk's slot. With `destroy` the chunk is deleted (and must not be used
    // afterwards); otherwise the caller owns it from now on.
    bool DetachFromVerticalEvent(bool destroy);
    // Plain link without filing: the event sets it when it files or releases the chunk.
    void LinkVerticalEvent(CVerticalEventChunk* event) { verticalEvent_ = event; }
    // The slot to ask for at the next attach (-1 any), without giving the chunk its voice order.
    void RequestVoiceSlot(int slot) { voiceSlot_ = slot; }
    CMeasure* GetMeasure() const;
    int32_t GetTime() const;
    int32_t GetNominalTime() const;
    // The full written length, or (full false) the sounding length after the grace delay and cut.
    int32_t GetDuration(bool full) const;
    int32_t GetDivisionsPerQuarter() const;
    int32_t GetLengthInDivisions(int32_t divisionsPerQuarter) const;
    // False when in no tuplet; else the products of the tuplets' counts.
    bool GetTupletRatio(int32_t& actual, int32_t& normal) const;
    ITupletGroup* GetTuplet(size_t n) const { return n < Tuplets().size() ? Tuplets()[n] : nullptr; }
    size_t GetTupletCount() const { return Tuplets().size(); }
    void AddTuplet(ITupletGroup* tuplet);
    void RemoveTuplet(ITupletGroup* tuplet);
    void SetDots(int dots);
    void SetDurationKind(int code);
    void SetFermata(int placement);
    void SetMidiFermata(CMidiFermata* group);
    void SetDotsWithUndo(COperationRecorder* recorder, int dots, bool relative);
    void SetVoiceOrderWithUndo(COperationRecorder* recorder, int order);
    void SetDurationKindWithUndo(COperationRecorder* recorder, int code);
    void SetFermataWithUndo(COperationRecorder* recorder, int placement);
    void ChangeParamWithUndo(COperationRecorder* recorder, int code, int32_t value);
    void ChangeVerticalEventWithUndo(COperationRecorder* recorder, CVerticalEventChunk* event);

    // --- fields ----------------------------------------------------------------------------------
    int GetNoteValue() const { return noteValue_; }
    int GetDots() const { return dots_; }
    int GetVoiceSlot() const { return voiceSlot_; }
    uint8_t GetVoiceOrder() const { return voiceOrder_; }
    int GetFermata() const { return fermata_; }
    uint8_t GetFermataTempo() const { return fermataTempo_; }
    CMidiFermata* GetMidiFermata() const { return rare_ ? rare_->midiFermata : nullptr; }
    int32_t GetGraceCut() const { return rare_ ? rare_->graceCut : 0; }
    void SetGraceCut(int32_t cut);
    int32_t GetHorizontalShift() const { return horizontalShift_; }
    void SetHorizontalShift(int32_t shift) { horizontalShift_ = shift; }
    const CRecogRect& GetRecogRect() const { return rare_ ? rare_->recogRect : CRecogRect::None(); }
    void SetRecogRect(const CRecogRect& rect);

protected:
    // Marks a body that cannot be right so that the load fails as damaged.
    static void RejectBody(CZazReader& reader);
    // The duration's part of a record, which ReadBody reads; returns the event's id, the one id of the
    // record's first row.
    int32_t ReadDurationFields(CZazReader& reader);
    // A stem's two-note tremolo, kept with the duration's other rarely set values.
    CLongTremoloChunkData* RareTremolo() const { return rare_ ? rare_->tremolo : nullptr; }
    void SetRareTremolo(CLongTremoloChunkData* tremolo);

private:
    // The walk behind MoveSpanEndsWithUndo (`ends`) and MoveSpanStartsWithUndo: moves the end or begin
    // marker of each tuplet this chunk ends or begins; `onlyOutward` moves a marker only forward (an end)
    // or backward (a begin) within this measure.
    void MoveTupletMarkersWithUndo(COperationRecorder* recorder, int32_t position, bool anyMeasure, bool ends,
                                   bool onlyOutward);

    // What few chunks carry: the tuplets it belongs to, a fermata's playback group, a recognised rectangle,
    // a grace note's cut and (stems only) a two-note tremolo. A large score's chunks nearly all have none,
    // so the record is made by the first value that is not the default and the chunk holds a pointer.
    struct Rare : smallpool::Pooled {
        std::vector<ITupletGroup*> tuplets;
        // Owned by the MIDI measure; exists only while a fermata is set and the measure plays.
        CMidiFermata* midiFermata = nullptr;
        CLongTremoloChunkData* tremolo = nullptr;
        int32_t graceCut = 0;
        CRecogRect recogRect;
    };
    Rare& TakeRare();
    const std::vector<ITupletGroup*>& Tuplets() const;

    // The small fields first, where they fill the last word of the chunk's base, and the shift with them, so
    // that a stem fits the pool's class of 136 bytes. The value is two bytes in the file, as the codes are.
    uint16_t noteValue_ = kNoteValueQuarter;
    // Slots are -1..3: the reader refuses others, and every setter passes a slot of the event.
    int8_t voiceSlot_ = -1;
    int8_t permanentVoice_ = -1;
    int32_t dots_ = 0;
    uint8_t voiceOrder_ = 0;
    int8_t fermata_ = 0;
    uint8_t fermataTempo_ = kDefaultFermataTempo;

protected:
    // The stem's side for its partial beams, a byte in the file: here it fills the base's word (a rest
    // leaves it unused).
    uint8_t hookSide_ = 1;

private:
    int32_t horizontalShift_ = 0;
    CVerticalEventChunk* verticalEvent_ = nullptr;
    std::unique_ptr<Rare> rare_;

public:
    // Beams the stem with the previous (next, both) chunk of its voice in the measure, when that is a
    // stem of the same grace kind: joins its beam or starts a new one, and the beam re-fits its line.
    void BeamWithPreviousWithUndo(COperationRecorder* recorder);
    void BeamWithNextWithUndo(COperationRecorder* recorder);
    void BeamWithNeighboursWithUndo(COperationRecorder* recorder);
};

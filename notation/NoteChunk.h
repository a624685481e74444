#pragma once
// One pitch of a chord. The notehead belongs to a stem, which owns it; it keeps its staff position, its
// written accidental, velocity and head shape, and the ties and glissandi that start or end at it. Its
// sounding key follows from the position, the clef, the accidentals earlier in the measure and the
// ottava lines over its stem.
#include "notation/Chunk.h"
#include "score/RecogRect.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using CPasteMap = CPasteAssociationsMap;

class CClefChunk;
class CHitRectPool;
class CScoreObject;
class CStemChunk;
class CTieChunkData;

// Height words: the staff step in the low 16 bits (0x8000 the bottom line, +1 per line or space) and
// the staff the head is drawn on in the staff bits.
namespace height {
constexpr int32_t kStaffMask = 0x2F0000;
constexpr int32_t kOwnStaff = 0x80000;
constexpr int32_t kStaffAbove = 0x200000;
constexpr int32_t kStaffBelow = 0x10000;
constexpr int32_t kMiddleLine = 0x8004;
// Height units per step.
constexpr int32_t kUnit = 256;

constexpr int32_t Step(int32_t word) {
    return word & ~kStaffMask;
}
constexpr int32_t StaffBits(int32_t word) {
    return word & kStaffMask;
}
// -1 the staff above, +1 the staff below, 0 the own staff.
// A stored height word holds a step (bits 0 to 15) and staff bits, nothing else.
constexpr bool IsValidWord(int32_t word) {
    return (static_cast<uint32_t>(word) & ~(0xFFFFu | static_cast<uint32_t>(kStaffMask))) == 0;
}
constexpr int StaffIndex(int32_t word) {
    return (word & kStaffAbove) ? -1 : (word & kStaffBelow) ? 1 : 0;
}
// Layout arithmetic on heights wraps as 32-bit words do: a damaged file may hold any height word, and
// must not make the layout undefined.
constexpr int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// A height word in height units.
constexpr int32_t Units(int32_t word) {
    return static_cast<int32_t>(static_cast<uint32_t>(word) * static_cast<uint32_t>(kUnit));
}
} // namespace height

// Accidental bytes: the kind in the high bits, 0x04 for parentheses.
namespace accidental {
constexpr uint8_t kNone = 0x00;
constexpr uint8_t kNatural = 0x08;
constexpr uint8_t kFlat = 0x20;
constexpr uint8_t kDoubleFlat = 0x30;
constexpr uint8_t kSharp = 0x80;
constexpr uint8_t kDoubleSharp = 0xC0;
constexpr uint8_t kParentheses = 0x04;

constexpr uint8_t Kind(uint8_t code) {
    return static_cast<uint8_t>(code & ~kParentheses);
}
// The alteration the kind writes (-2..+2), 0 for a natural and anything unknown.
int Alteration(uint8_t code);
// Whether the byte names one of the five kinds (parentheses ignored).
bool HasKind(uint8_t code);

// The room an accidental takes: steps above and below its head, width in quarter notehead widths.
struct Metrics {
    int above = 0;
    int below = 0;
    int width = 0;
};
Metrics GetMetrics(uint8_t code);
} // namespace accidental

// Pitch arithmetic of diatonic numbers (octave x 7 + letter, C = 0; octave 5 holds middle C).
namespace pitch {
constexpr int kMiddleCDiatonic = 35;
constexpr int kPercussionClefType = 10;
int LetterSemitone(int letter);
// Alteration + semitone of the letter + (octave + ottava shift) x 12.
int MidiKey(int diatonic, int alteration, int ottavaShift);
// The accidental to write for a spelled accidental (0 none) when `inEffect` is the alteration that
// earlier accidentals of the measure already give the letter.
uint8_t AccidentalToWrite(uint8_t spelled, int inEffect);
} // namespace pitch

class CNoteChunk : public CChunk {
public:
    enum Param : int { kParamAccidental = 0, kParamPosition = 1, kParamVelocity = 2, kParamHeadShape = 3 };
    static constexpr int kDefaultVelocity = 85;
    // Ids of the link row of ties and glissandi.
    enum Link : int { kIncomingTie = 0, kOutgoingTie, kIncomingGlissando, kOutgoingGlissando, kLinkCount };

    CNoteChunk(int32_t id, int32_t heightWord = 0, uint8_t accidentalByte = 0);
    ~CNoteChunk() override;

    // --- fields --------------------------------------------------------------------------------------
    CStemChunk* GetStem() const { return stem_; }
    int32_t GetHeight() const { return height_; }
    int32_t GetStep() const { return height::Step(height_); }
    bool IsLeft() const { return left_ != 0; }
    void SetLeft(bool left) { left_ = left ? 1 : 0; }
    uint8_t GetAccidental() const { return accidental_; }
    int32_t GetAccidentalColumn() const { return accidentalColumn_; }
    void SetAccidentalColumn(int32_t column) { accidentalColumn_ = column; }
    int32_t GetDiatonicIndex() const { return diatonicIndex_; }
    int32_t GetKeyAlteration() const { return keyAlteration_; }
    void SetKeyAlteration(int8_t value) { keyAlteration_ = value; }
    int32_t GetVelocity() const { return velocity_; }
    int32_t GetHeadShape() const { return headShape_; }
    const CRecogRect& RecogRect() const { return rare_ ? rare_->recogRect : CRecogRect::None(); }
    // A rectangle with page index -1 and no edges is what a head without one answers.
    void SetRecogRect(const CRecogRect& rect);
    // Room the accidental needs left of the head: its width minus its column.
    int GetAccidentalRoom() const;

    // The tie and glissando slots hold the spans, which set them themselves (SetTie, the glissando's ends).
    CScoreObject* GetLink(Link which) const { return rare_ ? rare_->links[which] : nullptr; }
    void SetLink(Link which, CScoreObject* object);

    // --- stem handshake ------------------------------------------------------------------------------
    // False when already this stem's; otherwise takes the stem and lets it add the head.
    bool SetStem(CStemChunk* stem);
    // Used by the stem's own list management only.
    void AttachStem(CStemChunk* stem) { stem_ = stem; }

    // --- numbered properties -------------------------------------------------------------------------
    int32_t GetParam(int code) const;
    void SetParam(int code, int32_t value);
    void SetAccidental(uint8_t code);
    void SetPosition(int32_t heightWord);
    void SetVelocity(int32_t velocity);
    void SetHeadShape(int32_t shape) { headShape_ = shape; }

    // --- pitch ---------------------------------------------------------------------------------------
    // The clef in effect on the head's staff; null when none applies (detached head).
    const CClefChunk* GetClef() const;
    // Diatonic number of a step under the head's clef.
    int GetClefDiatonic(int32_t step) const;
    int UpdateDiatonicIndex();
    void SetDiatonicIndex(int32_t index) { diatonicIndex_ = index; }
    // The sounding key of a height with an accidental code; code 0 takes the alteration in effect after
    // the event's accidentals.
    int GetMidiKey(int32_t heightWord, uint8_t code) const;
    int GetMidiKey() const { return GetMidiKey(height_, 0); }
    // The ottava shift of the stem (0 without one).
    int GetOttavaShift() const;
    // The after-table alteration of the head's letter and octave on its staff (0 without one).
    int GetAlterationInEffect(int letter, int octave) const;

    // Sounding key of the first head of the tie chain (own only: this head's).
    int GetSoundingKey(bool ownOnly) const;
    // Steps 3 to 5 of re-spelling: the head moves to the letter and octave the spelling gave and writes
    // the accidental the measure still needs.
    void ApplySpellingWithUndo(COperationRecorder* recorder, int letter, uint8_t spelled, int octave);
    void RespellWithUndo(COperationRecorder* recorder);

    // --- editing -------------------------------------------------------------------------------------
    void SetAccidentalWithUndo(COperationRecorder* recorder, uint8_t code);
    void SetPositionWithUndo(COperationRecorder* recorder, int32_t heightWord);
    void SetVelocityWithUndo(COperationRecorder* recorder, int32_t velocity);
    void SetHeadShapeWithUndo(COperationRecorder* recorder, int32_t shape);
    // The stem drops the head and the head is destroyed.
    void RemoveAndDelete();
    int32_t GetTime() const;
    int GetColumn() const;
    // --- ties, glissandi, arpeggio, playback -----------------------------------------------------------
    // The incoming tie's first note and the outgoing tie's second note.
    CNoteChunk* GetTiedPrevious() const;
    CNoteChunk* GetTiedNext() const;
    // The head of the same height a tie from this head would reach, and the head a tie to it would come
    // from; null when none or when that head is tied already.
    CNoteChunk* FindTieTarget() const;
    CNoteChunk* FindTieSource() const;
    bool CanTieForward() const { return GetLink(kOutgoingTie) == nullptr && FindTieTarget() != nullptr; }
    CScoreObject* TieWithUndo(COperationRecorder* recorder, CNoteChunk* target, bool hidden, int direction);
    void TieToNextWithUndo(COperationRecorder* recorder, bool hidden, int direction);
    // Direction 1 (below) for heads at or below the middle line, else 0.
    CScoreObject* TieToWithUndo(COperationRecorder* recorder, CNoteChunk* target, bool hidden);
    CScoreObject* AutoTieToNextWithUndo(COperationRecorder* recorder, bool hidden);
    void DeleteOutgoingTieWithUndo(COperationRecorder* recorder);
    // The head at this head's place in the chord of the next stem of the voice in the measure.
    CNoteChunk* FindGlissandoTarget() const;
    bool CanGlissando() const {
        return GetLink(kOutgoingGlissando) == nullptr && FindGlissandoTarget() != nullptr;
    }
    void AddGlissandoWithUndo(COperationRecorder* recorder);
    void DeleteOutgoingGlissandoWithUndo(COperationRecorder* recorder);
    bool IsCoveredByArpeggio() const;
    // Sounds the head's MIDI note for a moment (through the sink the playback installs; nothing without).
    void PlayPreview();
    // Gives the head (and the heads tied to it) the key, re-spelling the heads of the linked measures.
    void SetMidiKeyWithUndo(int key, COperationRecorder* recorder);
    void SpellMidiKeyWithUndo(int key, COperationRecorder* recorder);
    // The body's rectangle and, with an accidental, the accidental's (stem x e, staff space s).
    void AddHitRects(CHitRectPool* pool, int32_t staffSpace, int32_t stemX, CHitRect* eventRect);
    // x of the accidental: the event's x plus the column in quarter notehead widths.
    int32_t GetAccidentalX(int32_t staffSpace) const;

    // Copies the head onto another stem; with paste options whose bytes 3 and 4 are 0 the copy keeps
    // this head's sounding pitch.
    CNoteChunk* CopyToWithUndo(CStemChunk* target, COperationRecorder* recorder, CPasteMap* pasteMap,
                               const uint8_t* pasteOptions);
    // Older-file import: a tie id waiting for its tie (incoming with the flag set).
    void SetPendingTieId(bool incoming, int32_t id);
    // Older-file import: the stem the head waits for.
    void SetPendingStemId(int32_t id);
    // Key alteration = the event's after-table entry of the head's letter and octave.
    void UpdateKeyAlteration();

    // --- chunk protocol ------------------------------------------------------------------------------
    bool IsHidden() const override;
    bool IsHighlighted() const override;
    int GetVoice() const override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    bool IsContentSelected() const override { return false; }
    void SizeLinkTable() override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    int GetSymbolId(CHitRect* rect) const override;
    int GetSymbolId2(CHitRect* rect) const override;

private:
    void ResolveStem(CScoreObject* object);
    // Brings the score's MIDI model in step with the changes reported so far.
    void FlushMidiChanges() const;
    int32_t StemId() const;

    // The ties and glissandi at the head and its recognised rectangle: most heads of a large score have
    // none of them, so the record is made by the first one set and the head holds a pointer.
    struct Rare : smallpool::Pooled {
        CScoreObject* links[kLinkCount] = {};
        CRecogRect recogRect;
    };
    Rare& TakeRare();

    CStemChunk* stem_ = nullptr;
    std::unique_ptr<Rare> rare_;
    int32_t height_ = 0;
    int32_t accidentalColumn_ = 0;
    int32_t diatonicIndex_ = 0;
    int32_t velocity_ = kDefaultVelocity;
    int32_t headShape_ = 0;
    uint8_t left_ = 1;
    uint8_t accidental_ = 0;
    // A byte as the file and the accidental tables hold it: with the bytes above it leaves the head in the
    // pool's class of 88 bytes instead of 96.
    int8_t keyAlteration_ = 0;

public:
    // The ties ending and starting at the head. The ties keep these (CTieChunkData::SetNote/RemoveNote).
    CTieChunkData* GetIncomingTie() const;
    CTieChunkData* GetOutgoingTie() const;
    void SetTie(CTieChunkData* tie, bool incoming);
};

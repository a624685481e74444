#pragma once
// One chord of one voice at one vertical event: a duration that sounds. The stem owns its noteheads,
// kept sorted from the lowest up (staff below, own staff, staff above), carries the articulations and
// its signed length, and knows the spans anchored at it. Whole notes and breves are stems whose stem is
// not drawn.
#include "notation/AccidentalTable.h"
#include "notation/ArticulationRecord.h"
#include "notation/DurationChunk.h"
#include "notation/ShortList.h"
#include "notation/StemChunkHeadList.h"
#include "notation/StemLayout.h"
#include "services/SmallPool.h"

#include <climits>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class CBeamChunk;
class CNoteChunk;
class CSlurChunkData;
class CStemSpanData;

class CStemChunk : public CDurationChunk {
public:
    // Numbered properties after the duration's 0..4.
    enum StemParam : int {
        kParamHookSide = 5,
        kParamStaccatoLength = 6,
        kParamTenutoLength = 7,
        kParamAccentStrength = 8
    };
    // Seven steps, in height units.
    static constexpr int32_t kDefaultStemLength = 1792;
    static constexpr int32_t kNoBeamedLength = INT_MAX;
    // The longest stored stem length: the whole range of steps, in height units.
    static constexpr int32_t kMaxStemLength = 0xFFFF * 256;

    CStemChunk(int32_t id, int noteValue = kNoteValueQuarter, int dots = 0);
    ~CStemChunk() override;

    // --- noteheads -----------------------------------------------------------------------------------
    // The handshake with CNoteChunk::SetStem: the head takes the stem, the stem files it in order.
    bool AddNotehead(CNoteChunk* head);
    // Files a head the stem takes ownership of.
    CNoteChunk* AddNotehead(std::unique_ptr<CNoteChunk> head);
    // Takes the head out of the list; the caller owns it from then on.
    std::unique_ptr<CNoteChunk> RemoveNotehead(CNoteChunk* head);
    CNoteChunk* AddNewNoteHead(int32_t id, int32_t heightWord);
    CNoteChunk* FindNoteHeadByPosition(int32_t heightWord) const;
    CNoteChunk* FindNoteHeadByMidiKey(int key) const;
    CNoteChunk* GetNextNoteHead(const CNoteChunk* head) const;
    int GetNoteHeadIndex(const CNoteChunk* head) const;
    CNoteChunk* GetNoteHeadAt(int index) const;
    int GetNoteHeadCount() const { return static_cast<int>(noteheads_.size()); }
    void CollectMidiKeys(std::vector<std::pair<CNoteChunk*, int>>& list) const;
    // The heads of one staff write their accidentals into the event's table (unless the clef is the
    // percussion clef) and recompute their diatonic indexes. False when no head wrote into the table.
    bool ApplyAccidentals(CAccidentalTable& table, int32_t staffBits);

    // --- geometry ------------------------------------------------------------------------------------
    // Places the heads left or right of the stem and fills the side extents.
    void UpdateLayout();
    // Measured from the heads as the last layout placed them.
    CStemSideExtents GetSideExtents() const;
    bool IsDisplaced() const { return (sides_ & kSidesDisplaced) != 0; }
    bool HasLeftHeads() const { return (sides_ & kSidesLeftHeads) != 0; }
    bool HasRightHeads() const { return (sides_ & kSidesRightHeads) != 0; }
    // x of the stem for a staff space (notehead width 9/8 of it, 9/16 for grace).
    int32_t GetStemX(int32_t staffSpace) const;
    int32_t GetStemLength() const { return stemLength_; }
    void SetStemLength(int32_t length);
    int32_t GetBeamedLength() const { return beamedLength_; }
    // The effective length: 0 for breves and whole notes, the beam's when set, else the own.
    int32_t GetStemHeight() const;
    bool IsStemDown() const { return GetStemHeight() < 1; }
    int32_t GetStemEndY() const;
    int32_t GetFlagTop() const;
    int32_t GetFlagBottom() const;
    void SetBeamedEnd(int32_t y, bool beamBelow);
    void SetStemHeightWithUndo(COperationRecorder* recorder, int32_t length);
    void FlipWithUndo(COperationRecorder* recorder, bool force);
    int GetHookSide() const { return hookSide_; }
    void SetHookSide(int side) { hookSide_ = static_cast<uint8_t>(side); }
    virtual int32_t GetMiddleHeight() const { return (top_ + bottom_) / 2; }

    // --- articulations -------------------------------------------------------------------------------
    const CArticulationRecord& GetArticulations() const { return articulations_; }
    void SetArticulations(const CArticulationRecord& record);
    void SetArticulationsWithUndo(COperationRecorder* recorder, const CArticulationRecord& record);
    void ChangeArticulationWithUndo(COperationRecorder* recorder, int type, bool above);

    // Splits an even chord into two voices: the lower half moves to a new down-stem in a free slot.
    void SplitChordWithUndo(COperationRecorder* recorder);
    void ToggleHookSideWithUndo(COperationRecorder* recorder);
    // Beam lines toward the previous and the next stem from the lines of this stem and its neighbours
    // (-1 for a missing one, whose side stays 0); with the no-partial flag partial lines are not drawn as
    // hooks.
    static std::pair<int, int> BeamLineCounts(int own, int previous, int next, int hookSide, bool noPartial);
    // The same for this stem in its beam; 0 and 0 for an unbeamed stem.
    std::pair<int, int> GetBeamLineCounts(bool noPartial) const;

    // --- recognition ---------------------------------------------------------------------------------
    // The head whose recognised rectangle is nearest to the point, within reach; its squared distance.
    std::pair<CNoteChunk*, int64_t> FindNearestNotehead(int32_t x, int32_t y, bool leftSide,
                                                        bool aboveSide) const;
    void SumRecognisedWidths(int32_t& sum, int32_t& count) const;
    int32_t GetRecogLeft() const override;
    int32_t GetRecogTop() const override;
    int32_t GetRecogRight() const override;
    int32_t GetRecogBottom() const override;

    // --- ties and arpeggio ----------------------------------------------------------------------------
    bool HasTieCandidate() const;
    bool HasOutgoingTie() const;
    void TieAllWithUndo(COperationRecorder* recorder, bool flip);
    void UntieAllWithUndo(COperationRecorder* recorder);
    void RepairTiesWithUndo(COperationRecorder* recorder);
    // The next stem of the voice in the measure that can make a two-note tremolo with this one: same
    // note value and dots, neither a grace stem nor in a tremolo, and unbeamed unless quarters or longer.
    CStemChunk* FindUnisonNext() const;
    CNoteChunk* FirstArpeggiatedNotehead() const;
    CNoteChunk* LastArpeggiatedNotehead() const;

    // --- relations -----------------------------------------------------------------------------------
    int GetOttavaShift() const;
    bool CanShareNoteheads(const CStemChunk& other) const;
    // Whether the two heads may be drawn as one (same pitch in two voices).
    static bool CanShareHead(const CNoteChunk& a, const CNoteChunk& b);

    // --- duration and chunk protocol -------------------------------------------------------------------
    void Select() override;
    void Deselect() override;
    void SetSavedSelection(bool value) override;
    void SizeLinkTable() override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    // Older-file import: a notehead and a beam the stem waits for.
    void AddPendingHeadId(int32_t id);
    void AddPendingBeamId(int32_t id);
    void AfterLoad() override;
    void AddToList(CScoreObjectList& list) override;
    void AbandonLoad() override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void WriteOwnedRecords(CZazWriter& writer, bool selectionOnly) const override;
    CChunk* FindChild(int32_t id) const override;
    int GetSymbolId(CHitRect* rect) const override;
    int GetSymbolId2(CHitRect* rect) const override;
    int GetSymbolId3(CHitRect* rect) const override;
    int GetSymbolId4(CHitRect* rect) const override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    void CopyToWithUndo(CVerticalEventChunk* target, int voiceSlot, COperationRecorder* recorder,
                        CPasteAssociationsMap* pasteMap, unsigned flags) override;
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;

    void ClearMarksRecursive() override;
    int GetAccidentalRoom() const override;
    int GetWidth() const override;
    void AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace, CHitRect* eventRect) override;
    bool IsBeamed() const override { return beam_ != nullptr; }
    bool SetBeam(CBeamData* beam) override;
    CBeamData* GetBeam() const override { return beam_; }
    bool IsFirstOfBeam() const override;
    CLongTremoloChunkData* GetTremolo() const override { return RareTremolo(); }
    void SetTremolo(CLongTremoloChunkData* tremolo) { SetRareTremolo(tremolo); }
    bool IsFirstOfTremolo() const override;
    bool IsInTremolo() const override { return RareTremolo() != nullptr; }
    CStemChunk* GetTiedStem(int direction) const override;
    int32_t GetParam(int code) const override;
    void SetParam(int code, int32_t value) override;
    int32_t GetTopY(bool unbeamed) const override;
    int32_t GetBottomY(bool unbeamed) const override;
    int32_t GetTopHeight() const override { return top_; }
    int32_t GetBottomHeight() const override { return bottom_; }
    bool IsGrace() const override;
    void ShiftWithUndo(COperationRecorder* recorder, int steps, int staffChange) override;
    void ResortNoteheads() override;
    bool IsOnStaffAbove() const override;
    bool IsOnStaffBelow() const override;
    bool IsOnOwnStaff() const override;

    const CInlineOwnerList<CNoteChunk>& Noteheads() const { return noteheads_; }

private:
    // Sorts, updates top and bottom, lays the heads out again.
    void Resort();

    // What the last layout found of the heads' sides: the drawing asks for the full extents rarely enough
    // to measure them again, the layout asks only these.
    static constexpr uint8_t kSidesDisplaced = 1;
    static constexpr uint8_t kSidesLeftHeads = 2;
    static constexpr uint8_t kSidesRightHeads = 4;

    // With the duration's fields ending on a word, the small fields up to sides_ end on one too.
    int32_t top_ = 0;
    int32_t bottom_ = 0;
    int32_t stemLength_ = kDefaultStemLength;
    int32_t beamedLength_ = kNoBeamedLength;
    CArticulationRecord articulations_;
    uint8_t sides_ = 0;
    CInlineOwnerList<CNoteChunk> noteheads_;
    CBeamData* beam_ = nullptr;
    // The MIDI articulation groups are made by the MIDI measure from the articulation record.

public:
    // The segment of the beam that holds the stem in its measure, looked up in the beam: only the checks of
    // the beam's bookkeeping ask, and a stem is too common an object to keep the pointer.
    CBeamChunk* GetBeamSegment() const;
    // The pointer alone, without the handshake (the loader's and the beam's bookkeeping).
    void SetBeamLink(CBeamData* beam) { beam_ = beam; }
    bool IsLastOfBeam() const;
    // Re-fits the beam after the event moved.
    void RefreshLayout() override;

public:
    // --- slurs over the stem ---------------------------------------------------------------------------
    int GetSlurCount() const { return over_ ? static_cast<int>(over_->slurs.size()) : 0; }
    std::span<CSlurChunkData* const> Slurs() const;
    CSlurChunkData* GetSlur(int n) const;
    // The stem and the slur take each other (once).
    void AddSlur(CSlurChunkData* slur);
    // The stem and the slur let go of each other.
    void RemoveSlur(CSlurChunkData* slur);
    CStemChunk* GetTremoloPartner() const override;

    // --- hairpins, crescendo texts, ottava and trill lines over the stem --------------------------------
    // The span keeps the stem as a member; the stem only lists the span (once).
    std::span<CStemSpanData* const> SpansOver() const;
    void AddSpanOver(CStemSpanData* span);
    void RemoveSpanOver(CStemSpanData* span);

private:
    // Few stems have a slur or a span over them: both lists live in a record made on first use and dropped
    // when both are empty again.
    struct Over : smallpool::Pooled {
        CShortList<CSlurChunkData*> slurs;
        CShortList<CStemSpanData*> spans;
    };
    Over& TakeOver();
    void DropOverIfEmpty();
    std::unique_ptr<Over> over_;
    // Lists the head and gives it this stem, without re-sorting or the event's passes.
    void FileNotehead(CNoteChunk* head);
    // Re-sorts the heads, then lays out the beam and re-runs the event's accidental and layout passes.
    void AfterNoteheadsChanged();
};

// Creates a stem in the event's voice slot through the recorder (or directly when nothing is recorded);
// a stem already in the slot is returned as it is.
CStemChunk* CreateStemWithUndo(COperationRecorder* recorder, CVerticalEventChunk* event, int slot,
                               int noteValue);
// Adds a notehead to the stem through the recorder.
CNoteChunk* CreateNoteHeadWithUndo(COperationRecorder* recorder, CStemChunk* stem, int32_t heightWord);

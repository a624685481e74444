#pragma once
// A vertical event: one time slice of one measure of one staff, the column at which up to four voices
// start together. It owns the rests and stems of its four voice slots and an optional arpeggio, and keeps
// the lyric syllables sung at that moment. Rests and stems never hang in the measure's list directly.
// A chord reaching onto the staff above or below has a visiting event in that staff's measure, standing
// in for its owner there; visiting events are never stored.
#include "notation/DurationChunk.h"
#include "notation/LyricSyllable.h"
#include "notation/VerticalEventBase.h"

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDurationChunk;
class CNoteChunk;
class CTempoChunkData;
class CVerticalEventChunk;

// Undo-step captions of vertical events.
inline constexpr int32_t kCaptionSetLyric = 44129;
inline constexpr int32_t kCaptionDeleteEvent = 44044;

// Palette tools an event answers to.
inline constexpr int kToolRitenuto = 16526;
inline constexpr int kToolAccelerando = 16527;
inline constexpr int kToolLyric = 16530;
inline constexpr int kToolDecelerando = 16552;

// A new event at a position (1/0x8000 of the measure) of a measure, with a fresh id from the recorder;
// returns it (null when the measure refused it).
CVerticalEventChunk* CreateVerticalEventWithUndo(COperationRecorder* recorder, CMeasure* measure,
                                                 int32_t position);

class CVisitingVe : public CVeBaseChunk {
public:
    CVisitingVe(int32_t id, CVeBaseChunk* owner, int32_t staffFlag);
    ~CVisitingVe() override;

    CVeBaseChunk* GetOwner() const { return owner_; }
    void ForgetOwner() { owner_ = nullptr; }
    int32_t GetStaffFlag() const { return staffFlag_; }

    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    void ApplyAccidentals(CAccidentalTable& running) override;
    void DrawStaffPart(CScoreDrawContext& context, int staffIndex) override;
    // Never stored.
    void WriteZaz(CZazWriter& writer, bool selectionOnly) const override;
    void WriteOwnedRecords(CZazWriter& writer, bool selectionOnly) const override;
    // Follows the owner to its position.
    void MoveWithUndo(COperationRecorder* recorder, int32_t position) override;

private:
    CVeBaseChunk* owner_;
    int32_t staffFlag_;
};

class CVerticalEventChunk : public CVeBaseChunk {
public:
    static constexpr int kVoiceSlots = 4;
    // The largest number of syllables one record can hold.
    static constexpr size_t kMaxSyllables = 255;

    explicit CVerticalEventChunk(int32_t id);
    // The voices and the arpeggio go with it; visiting events lose their owner.
    ~CVerticalEventChunk() override;

    // --- score-object and chunk protocol ---------------------------------------------------------
    void Deselect() override;
    void SetSavedSelection(bool value) override;
    bool SaveSelection() override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    bool DropIfIncomplete(CScoreObjectList* list) override;
    void AddToList(CScoreObjectList& list) override;
    void AbandonLoad() override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    void Draw(CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags, bool drawContents) override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    CChunk* FindChild(int32_t id) const override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    void WriteOwnedRecords(CZazWriter& writer, bool selectionOnly) const override;
    void SizeLinkTable() override;
    bool IsContentSelected() const override { return HasSelectedContent(0); }
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    CVisitingVe* GetVisitingEvent(int32_t staffFlag) override;
    void ApplyAccidentals(CAccidentalTable& running) override;
    void DrawStaffPart(CScoreDrawContext& context, int staffIndex) override;

    // --- measure-chunk behaviour -----------------------------------------------------------------
    void ClearMarks() override;
    // Hit area: a column over every height of the row at the event's x, widened by its voices.
    void AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                     std::vector<int32_t>& hitList) override;
    void RemoveHitRect(int32_t index, bool release) override;
    // Keeps 1.25 notehead widths from the neighbouring events; the nearest allowed place otherwise.
    bool CheckPosition(int32_t position, int32_t& proposal) const override;
    void MoveWithUndo(COperationRecorder* recorder, int32_t position) override;
    // The event's own neighbour rule, and its own move with its visiting events, without its arpeggio's
    // other events: what the arpeggio asks of each event it joins.
    bool CheckPositionAlone(int32_t position, int32_t& proposal) const;
    void MoveAloneWithUndo(COperationRecorder* recorder, int32_t position);
    // Stores the position and lets every voice re-fit.
    void SetPosition(int32_t position) override;
    void RecomputeExtent() override;
    bool HasSelectedContent(uint32_t tag) const override;
    // A copy `positionOffset` later than this event in `measure` (past its end into the next measures of
    // the staff).
    void PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                       uint32_t pasteOptions, int32_t positionOffset) override;
    // The same, answering the new event (null when nothing was pasted).
    CVerticalEventChunk* PasteCopyWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                           CPasteAssociationsMap* map, int32_t positionOffset);
    bool AttachToMeasure(CMeasure* measure) override;
    // Leaves the visiting events and hands the voices to the list of detached objects.
    bool DetachFromMeasure(CMeasure* measure, bool deleteIt, CScoreObjectList* detached) override;
    // The voices' noteheads with their sounding MIDI keys.
    void CollectMidiKeys(std::vector<std::pair<CChunk*, int>>& list) const;

    // --- voices ----------------------------------------------------------------------------------
    CDurationChunk* GetVoiceChunk(int slot) const {
        return slot >= 0 && slot < kVoiceSlots ? voices_[size_t(slot)].get() : nullptr;
    }
    int32_t GetVoiceDuration(int slot, bool full) const;
    void ResetGraceDelay();
    int32_t GetLongestVoiceDuration(bool full) const;
    bool HasVoices() const;
    int GetFreeVoiceSlot() const;
    int CountVoices(bool stemsOnly) const;
    CDurationChunk* GetNextDuration(const CDurationChunk* previous) const;
    CVerticalEventChunk* GetNextEvent(bool withinMeasure, bool mainEventsOnly) const;
    CVerticalEventChunk* GetPreviousEvent(bool withinMeasure, bool mainEventsOnly) const;
    // The filing half of the attach handshake: slot -1 takes the first free slot; the chosen slot comes
    // back in `slot`. False on a full event or an occupied slot, changing nothing. On success the event
    // owns the chunk.
    bool AddDuration(CDurationChunk* chunk, int& slot);
    // Empties the chunk's slot and hands the chunk to the caller (null when it is not here).
    std::unique_ptr<CDurationChunk> RemoveDuration(CDurationChunk* chunk);
    // A loaded chunk into a slot, without the layout passes (loading).
    bool PlaceLoadedDuration(CDurationChunk* chunk, int slot);
    // The arpeggio is a chunk of its own kind; the event owns it.
    CChunk* GetArpeggio() const { return GetRare() ? GetRare()->arpeggio.get() : nullptr; }
    void SetArpeggio(std::unique_ptr<CChunk> arpeggio);
    std::unique_ptr<CChunk> TakeArpeggio();
    bool IsGrace() const { return grace_; }
    void SetGrace(bool grace) { grace_ = grace; }
    void SetGraceWithUndo(COperationRecorder* recorder, bool grace);
    // New slot i takes the chunk of old slot order[i].
    void SetVoiceOrder(const std::array<int, kVoiceSlots>& order);
    void ReorderVoicesWithUndo(COperationRecorder* recorder, bool fixSpans);
    void AssignVoiceOrderByX();
    void SwapSelectedVoices(COperationRecorder* recorder);
    void SetPermanentVoiceWithUndo(COperationRecorder* recorder, int slot);
    // The chunk takes slot p; the one that held p moves to q, otherwise q is emptied.
    bool MoveToVoiceSlot(CDurationChunk* chunk, int p, int q);
    bool CanMergeWith(const CVerticalEventChunk& other) const;
    void MoveSelectedVoicesTo(COperationRecorder* recorder, CVerticalEventChunk* target);
    void MoveVoicesTo(COperationRecorder* recorder, CVerticalEventChunk* target);
    void SplitSelectedVoices(COperationRecorder* recorder);
    // Returns the first slot still occupied, or -1 after deleting the emptied event itself.
    int DeleteSelectedContents(COperationRecorder* recorder);
    void AddSelectedToSelection(std::vector<CChunk*>& selection) const;
    void AddAllToSelection(std::vector<CChunk*>& selection) const;
    void MarkVoices(const int* slotList, int count, bool clearOthers);
    int32_t GetTop(bool flag) const;
    int32_t GetBottom(bool flag) const;
    int32_t GetLeft() const;
    int32_t GetRight() const;
    int32_t GetRecogTop() const;
    int32_t GetRecogBottom() const;
    int GetWidestAccidentalRoom() const;
    int GetWidestVoice() const;
    void ShiftSelectedWithUndo(COperationRecorder* recorder, int steps, int staffChange);

    // --- the stems' noteheads --------------------------------------------------------------------
    // Over the stems: the notehead whose recognised rectangle is nearest to the point, looked for from the
    // given sides (see CStemChunk::FindNearestNotehead); null when none. The squared distance goes to
    // `distance` (INT64_MAX when none).
    CNoteChunk* FindNearestNoteHead(int32_t x, int32_t y, bool leftSide, bool aboveSide,
                                    int64_t* distance = nullptr) const;
    void SumRecognisedWidths(int32_t& sum, int32_t& count) const;
    void ToggleHookSideWithUndo(COperationRecorder* recorder);
    void ChangeArticulationWithUndo(COperationRecorder* recorder, int type, int placement);
    void RepairTiesWithUndo(COperationRecorder* recorder);
    int GetAverageVelocity() const;
    int CountNoteHeads() const;
    void SetVelocityWithUndo(COperationRecorder* recorder, int velocity);
    void ClearArticulationsWithUndo(COperationRecorder* recorder);
    // The line layout gives the first event of a line a handle for the line's height, when it has one.
    void AddLineStartHandle(CHandlePool* pool, std::vector<int32_t>& handles, int32_t lineHeight);
    void LayoutVoices();
    void SetPendingVoiceId(int32_t id, int slot);
    void SetPendingArpeggioId(int32_t id);

    // --- timing ----------------------------------------------------------------------------------
    int32_t GetEventTime() const { return eventTime_; }
    void SetEventTime(int32_t time) { eventTime_ = time; }
    int32_t GetGraceDelay() const { return GetRare() ? GetRare()->graceDelay : 0; }
    void SetGraceDelay(int32_t delay);

    // --- tempo spans -----------------------------------------------------------------------------
    void AddTempoSpan(CTempoChunkData* span);
    void RemoveTempoSpan(CTempoChunkData* span);
    const std::vector<CTempoChunkData*>& TempoSpans() const;
    void MoveAnchoredSpanEnds(COperationRecorder* recorder, int32_t position);

    // --- lyrics ----------------------------------------------------------------------------------
    CLyricSyllable GetSyllable(int verse) const;
    void SetSyllable(const CLyricSyllable& syllable, int verse);
    void SetSyllableWithUndo(COperationRecorder* recorder, int verse, const CLyricSyllable& syllable);
    void SetSyllableTextWithUndo(COperationRecorder* recorder, int verse, const std::string& text,
                                 char separator);
    int CountSyllables() const;
    const std::vector<CLyricSyllable>& Syllables() const;
    // Stores each syllable's width as the given measure (text in the lyric style at scale 100) reports.
    void MeasureSyllables(const std::function<int32_t(const std::string&)>& measure);
    int32_t GetSyllableWidth(int verse) const;
    int GetEditedVerse() const { return GetRare() ? GetRare()->editedVerse : -1; }
    void SetEditedVerse(int verse);

    // --- visiting events -------------------------------------------------------------------------
    CVisitingVe* GetVisitingAbove() const { return GetRare() ? GetRare()->visitingAbove : nullptr; }
    CVisitingVe* GetVisitingBelow() const { return GetRare() ? GetRare()->visitingBelow : nullptr; }
    // A visiting event going away clears the owner's pointer to it.
    void ForgetVisiting(const CVisitingVe* visiting);

    // --- accidental pass -------------------------------------------------------------------------
    // The stems write their heads on one staff into the running table and number those heads as they go.
    // The event's own pass and its visiting events' passes use this.
    void ApplyStemAccidentals(CAccidentalTable& running, int32_t staffBits);
    // After a change of its heads: the accidental pass of the measures the event's chords reach, then the
    // voice layout.
    void RefreshAccidentalsAndLayout();

private:
    // The rectangles of the voices and their noteheads, made inside the event's own.
    void ReleaseVoiceHitRects();
    // Removes and deletes each visiting event from its measure.
    void DropVisitingEvents();
    void RefreshAfterVoiceChange();

    std::array<std::unique_ptr<CDurationChunk>, kVoiceSlots> voices_;
    int32_t eventTime_ = 0;
    bool grace_ = false;
};

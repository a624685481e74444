#pragma once
// One measure: the crossing of a staff and a system. The system owns it, the staff lists it. It owns the
// chunks placed in it, kept in position order, and points at the clefs and the key signature in effect.
// The class is spread over several files by concern: Measure.cpp (life cycle, links, record),
// MeasureChunks.cpp (the chunk list and its look-ups), MeasureNavigation.cpp (neighbours and the system's
// geometry read through the measure).
#include "score/RecogRect.h"
#include "score/ScoreObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CChunk;
class CDurationChunk;
class CVerticalEventChunk;
class CClefChunk;
class CDurationChunk;
class CVerticalEventChunk;
class CKeySignatureChunk;
class CMeasureChunk;
class COperationRecorder;
class CScore;
class CScoreDrawContext;
class CHitRectPool;
class CStaff;
class CSystem;
class CSystemManager;
class CTimeSignatureChunk;
class CBarlineChunk;
class CZazReader;
class CZazWriter;
class IPropertiesOwner;

class CMeasure : public CScoreObject {
public:
    // Layout parameters: gap above, gap below, staff space, param3.
    static constexpr int32_t kDefaultGap = 2286;
    static constexpr int32_t kDefaultStaffSpace = 609;
    // Seven steps below the middle line, in the height-word form.
    static constexpr int32_t kDefaultParam3 = 0x087FF900;
    static constexpr uint16_t kVersionWithParam3 = 518;
    static constexpr int kParamCount = 4;

    explicit CMeasure(int32_t id);
    // Destroys the chunks still in the list; measures elsewhere that start or end in one of its clefs
    // let go of it first, so that no measure keeps a clef that is gone.
    ~CMeasure() override;

    // --- the tree -------------------------------------------------------------------------------------
    CSystem* GetSystem() const { return system_; }
    CStaff* GetStaff() const { return staff_; }
    void SetSystem(CSystem* system) { system_ = system; }
    void SetStaff(CStaff* staff) { staff_ = staff; }
    void SetSystemAndShown(CSystem* system, bool shown);
    // Puts the measure at the staff's index of the system and the system's index of the staff, takes the
    // key signature and the clef of the same staff's measure in the previous system, and hides it.
    void Attach(CSystem* system, CStaff* staff);
    // Empties the measure's slots in its system and staff, then FinishRemoval. The measure is gone
    // afterwards; its address goes to `detached` when given (an identity, never dereferenced).
    using CScoreSyncObject::Unlink;
    void Unlink(CScoreObjectList* detached);
    // Takes the measure out of its system, leaves its clefs and key signature and destroys it.
    void FinishRemoval(CScoreObjectList* detached);
    // Takes the measure out of its system and staff and leaves its clefs and key signature; the caller
    // receives the measure. Null when it was in no system.
    std::unique_ptr<CMeasure> UnlinkFromTree();
    // Leaves every clef list and the key signature without removing the measure from its containers.
    void ReleaseLinks();

    // --- flags and parameters -------------------------------------------------------------------------
    // n = 0..3: gap above, gap below, staff space, param3; other n read 0 and are not stored.
    int32_t GetParam(int n) const;
    void SetParam(int n, int32_t value);
    int32_t GetStaffSpace() const { return staffSpace_; }
    int32_t GetEffectiveStaffSpace() const { return effectiveStaffSpace_; }
    void SetEffectiveStaffSpace(int32_t value) { effectiveStaffSpace_ = value; }
    bool IsShown() const { return shown_; }
    void SetShown(bool shown) { shown_ = shown; }
    bool IsLaidOut() const { return laidOut_; }
    void SetLaidOut(bool laidOut) { laidOut_ = laidOut; }
    bool GetRepeatLast() const { return repeatLast_; }
    void SetRepeatLastFlag(bool value);
    bool IsMeasureSelected() const { return measureSelected_; }
    void SelectMeasure() { measureSelected_ = true; }
    void DeselectMeasure() { measureSelected_ = false; }
    bool IsMeasureMarked() const { return measureMarked_; }
    void MarkMeasure() { measureMarked_ = true; }
    void UnmarkMeasure() { measureMarked_ = false; }
    CRecogRect GetRecogRect() const { return recogRect_; }
    void SetRecogRectDirect(const CRecogRect& rect) { recogRect_ = rect; }
    int32_t GetLyricLineCount() const { return lyricLineCount_; }
    int32_t GetDrawX() const { return drawX_; }
    void SetDrawX(int32_t x) { drawX_ = x; }

    // Results of the timing pass.
    int32_t GetTimeLength() const { return timeLength_; }
    void SetTimeLength(int32_t length) { timeLength_ = length; }
    bool HasRhythmError() const { return rhythmError_; }
    void SetRhythmError(bool error) { rhythmError_ = error; }

    // --- the chunk list (MeasureChunks.cpp) -----------------------------------------------------------
    const std::vector<std::unique_ptr<CMeasureChunk>>& Chunks() const { return chunks_; }
    int GetChunkCount() const { return static_cast<int>(chunks_.size()); }
    // The attach half of the handshake: the chunk is asked to attach to this measure; when it already
    // names this measure it is filed (once), the list is sorted and the system's times are recomputed.
    // The measure owns the chunk from then on. Always true.
    bool AddChunk(CMeasureChunk* chunk);
    // The same for a chunk handed over with its ownership.
    bool AddChunkDirect(std::unique_ptr<CMeasureChunk> chunk);
    // The detach half: the chunk leaves this measure. Destroyed with `deleteIt`; otherwise the caller
    // owns it again. Appended to `detached` when given. Always true.
    bool RemoveChunk(CMeasureChunk* chunk, bool deleteIt, CScoreObjectList* detached);
    // Detaches a chunk and hands it back with its ownership; null when it is not in this measure.
    std::unique_ptr<CMeasureChunk> TakeChunk(CMeasureChunk* chunk);
    // Stable sort by position.
    void SortChunks();
    // Destroys every chunk (their addresses go to `detached`), clears the repeat sign and, with
    // `clearShown`, hides the measure. No undo.
    void DetachAllChunks(CScoreObjectList* detached, bool clearShown);
    // Every chunk goes to the other measure. No undo.
    void MoveAllChunksTo(CMeasure* other);
    void CollectChunksAndSelf(CScoreObjectList& list);
    void CollectVerticalEvents(CScoreObjectList& list) const;
    void CountChunksByTag(std::map<uint32_t, int>& counters) const;

    // Look-ups, in position order. A tag of 0 matches any chunk.
    CChunk* FindChunkById(int32_t id) const;
    int IndexOfChunk(const CMeasureChunk* chunk) const;
    CMeasureChunk* FindNextChunk(const CMeasureChunk* after, uint32_t tag) const;
    CMeasureChunk* FindPreviousChunk(const CMeasureChunk* before, uint32_t tag) const;
    CMeasureChunk* FindFirstChunkOfTag(uint32_t tag) const;
    CMeasureChunk* FindLastChunkOfTag(uint32_t tag) const;
    CMeasureChunk* FindFirstSelectedChunkOfTag(uint32_t tag) const;
    CMeasureChunk* FindFirstNonClefChunkOfTag(uint32_t tag) const;
    bool HasChunkOfTag(uint32_t tag) const;
    // Vertical events (tag 'vert'), grace events included. They are answered as measure chunks: the
    // vertical event's own interface belongs to its kind.
    CMeasureChunk* FindNextVerticalEvent(const CMeasureChunk* after) const;
    // The vertical event nearest to the position: direction < 0 only at or before it, > 0 only at or
    // after it; the earlier of two at the same distance.
    CMeasureChunk* FindNearestVerticalEvent(int32_t position, int direction) const;
    // Main events are the vertical events without the grace flag (MeasureEvents.cpp).
    CVerticalEventChunk* FindNextMainEvent(const CMeasureChunk* after) const;
    CVerticalEventChunk* FindPreviousMainEvent(const CMeasureChunk* before) const;
    // The last rest or stem of the voice before the duration's event, and the first after it.
    void FindNeighbourDurations(const CDurationChunk* stem, int voice, CDurationChunk*& previous,
                                CDurationChunk*& next) const;
    // The rest of a measure that holds one event with one voice slot used, by a whole rest.
    CDurationChunk* GetWholeMeasureRest() const;
    void GetUsedVoices(bool used[4]) const;
    int CountUsedVoices() const;
    bool HasVoice(int slot) const;
    // The most verses of any event; stored as the measure's lyric line count.
    int CountLyricLines();
    // Empty, or holding only clefs, MIDI meta events, span markers and span segments.
    bool IsEmpty() const;
    bool HasSelection(uint32_t tag) const;
    int CountSelectedEvents() const;

    // --- clefs and key signature ----------------------------------------------------------------------
    CClefChunk* GetStartClef() const { return startClef_; }
    CClefChunk* GetEndClef() const { return endClef_; }
    void SetStartClef(CClefChunk* clef);
    void SetEndClef(CClefChunk* clef);
    // Chains the clefs along the staff: the given clef is in effect when entering, a clef of this measure
    // at position 0 replaces it; returns the clef in effect at the right edge.
    CClefChunk* SetIncomingClef(CClefChunk* clef);
    void AssignClefsToVerticalEvents();
    // The last clef at or before the position, else the start clef.
    CClefChunk* GetClefAt(int32_t position) const;
    CClefChunk* GetFirstClefAtStart() const;
    // A new clef of the given clef's type at position 0 that becomes the start clef. No undo.
    CClefChunk* CreateStartClefFrom(CClefChunk* clef, int32_t id);
    CKeySignatureChunk* GetKeySignature() const { return keySignature_; }
    void SetKeySignatureChunk(CKeySignatureChunk* signature);
    // The key signature when it starts in this measure.
    CKeySignatureChunk* GetOwnKeySignature() const;
    // 0 without a key signature; with `any` the width without naturals, otherwise only an own signature's
    // width with its naturals.
    int GetKeySignatureWidth(int accidentalWidth, bool any) const;

    // --- navigation and geometry (MeasureNavigation.cpp) ----------------------------------------------
    // The index of the measure's system in its part; -1 when detached.
    int GetSystemIndex() const;
    // The measure's staff index; -1 when detached.
    int GetIndexInSystem() const;
    // The same staff's measure in the previous (next) system.
    CMeasure* GetPreviousSystemMeasure() const;
    CMeasure* GetNextSystemMeasure() const;
    CMeasure* GetMeasureAbove(bool laidOutOnly) const;
    CMeasure* GetMeasureBelow(bool laidOutOnly) const;
    CScore* GetScore() const;
    CSystemManager* GetSystemManager() const;
    IPropertiesOwner* GetPreferences() const;
    bool IsOnOssiaStaff() const;
    CTimeSignatureChunk* GetSystemTimeSignature() const;
    CBarlineChunk* GetStartOrEndBarline(bool start) const;
    // The length of the measure by its system's time signature, in duration units (a whole note when
    // there is none, or its denominator is 0).
    int32_t GetNominalLength() const;
    int32_t GetSystemWidth() const;
    int32_t GetSystemLeftIndent() const;
    int32_t GetSystemUsableWidth() const;
    int32_t GetSystemLayoutWidth() const;
    // The position width of one notehead, by the stored and by the laid-out staff space.
    int32_t GetThirdParamFraction() const;
    int32_t GetNoteWidthFraction() const;
    // The position of an x in the frame of CMeasureChunk::GetX; not clamped. 0 for a system without
    // usable width.
    int32_t XToSystemFraction(int32_t x) const;

    // --- layout (MeasureLayout.cpp) -------------------------------------------------------------------
    // After a change of the measure's content: its lyric lines are counted again and, while the part's
    // layout is current, the line that holds the measure is laid out again (nothing else).
    void RefreshLayout();

    // --- timing (the event-time pass) -----------------------------------------------------------------
    // The system recomputes the times of all its measures after a chunk came or went.
    void ComputeSystemEventTimes();

    // --- measure timing (MeasureTiming.cpp) -----------------------------------------------------------
    // Event times, grace placement, the measure's time length and the rhythm check; returns the check's
    // result (true when the measure was flagged).
    bool ComputeEventTimes();
    void PlaceGraceEvents();
    void PlaceGraceEventsOnBeat();
    void PlaceGraceEventsBeforeBeat();
    bool CheckRhythm();
    // Position (1/0x8000 of the measure) and time, through the system's measure length L.
    int32_t ScaleBySystemTime(int32_t position) const;
    int32_t TimeToPosition(int32_t time) const;
    int32_t GetSystemMeasureLength() const;
    // Interpolated between the events around the time.
    int32_t PositionOfTime(int32_t time) const;
    int32_t InterpolatePosition(int32_t time) const;
    CVerticalEventChunk* FindEventAtTime(int32_t time, bool fromEnd) const;
    CVerticalEventChunk* FindEventAtFraction(double fraction, bool fromEnd) const;
    int32_t GetDivisionsLcm() const;
    // The first rest or stem of the slot in the events after (before) the given chunk's event; from the
    // first event when null.
    CDurationChunk* NextDurationInVoice(const CDurationChunk* chunk, int slot) const;
    CDurationChunk* PreviousDurationInVoice(const CDurationChunk* chunk, int slot) const;

    // --- the score-object protocol and the record (Measure.cpp) ---------------------------------------
    void SetSavedSelection(bool value) override;
    bool SaveSelection() override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void AfterLoad() override;
    // The chunks; not the measure itself (its system lists it) nor its key signature (the part owns it).
    void AddToList(CScoreObjectList& list) override;
    void WriteZAZ(CZazWriter& writer, bool selectionOnly) const;
    // After linking a load: every chunk the record listed was found, is a measure chunk and names this
    // measure. False marks a damaged file.
    bool HasAllListedChunks() const;
    // Gives up ownership of the chunks without destroying them (a load that failed).
    void AbandonLoad() override;

    // Pending links of the importer of older files.
    void SetPendingLinks(int32_t staffId, int32_t systemId);
    void AddPendingChunkId(int32_t id);
    void SetPendingKeySignatureId(int32_t id);

    // --- hit areas and drawing (MeasureDrawing.cpp) ------------------------------------------------
    // The line offsets the layout passes: [1] clef column, [2] key column, [3] time column, [4] the
    // left-repeat area of a start barline, [5] the end of the line's start area, [6] and [7] the courtesy
    // time and key signatures' distances from the line end.
    static constexpr int kLineOffsetCount = 8;
    // The hit rectangles of the measure's symbols at x of its row: the line's signatures at a line start,
    // every shown chunk, the courtesy signatures at a line end. Hidden symbols take part only with the
    // hidden-symbols bit (0x10000) of the edit-mode word.
    void AddHitRects(CHitRectPool* pool, int32_t x, int32_t staffSpace, std::vector<int32_t>& rowHits,
                     std::vector<int32_t>& events, bool lineStart, bool lineEnd, const int32_t* offsets,
                     uint32_t modeWord = 0);
    // The hit rectangle of the system's start or end barline; with `firstFlag` (the row's start barline) a
    // left-repeat barline gets a second area at the start area's repeat column.
    void AddBarlineHitRects(CHitRectPool* pool, bool start, int32_t x, int32_t halfWidth, int32_t extra,
                            std::vector<int32_t>& rowHits, bool withJumps, bool firstFlag, bool secondFlag,
                            const int32_t* offsets, uint32_t modeWord = 0);
    // The measure's own drawing (staff lines, background, repeat sign, multi-measure rest count).
    void Draw(CScoreDrawContext& context, unsigned flags, bool extra);
    // The parts of this measure's chords that stand on other staves.
    void DrawStemParts(CScoreDrawContext& context);
    // Hit-rectangle flags of barline areas.
    static constexpr uint32_t kBarlineRowStart = 0x4;
    static constexpr uint32_t kBarlineRowEnd = 0x8;
    static constexpr uint32_t kBarlineArea = 0x20;
    static constexpr uint32_t kBarlineRepeatArea = 0x40;

    // TODO: FindNearestNoteHead comes with the noteheads, the tied range (GetTieStartMeasure,
    // GetTieEndMeasure, GetTiedRange) with the tie segments, GetMidiMeasure with the MIDI link of measures.
    // Timing (ComputeEventTimes), the editing operations with undo (PasteWithUndo, DeleteWithUndo,
    // ChangeParamWithUndo, SetRecogRect), the clean-up passes, hit areas and drawing come with the
    // measure's timing, editing and drawing.

private:
    // Files a chunk that already names this measure (the second half of the attach handshake).
    void FileChunk(CMeasureChunk* chunk);
    void EnsurePendingRows();

    CSystem* system_ = nullptr;
    CStaff* staff_ = nullptr;
    CClefChunk* startClef_ = nullptr;
    CClefChunk* endClef_ = nullptr;
    CKeySignatureChunk* keySignature_ = nullptr;
    int32_t gapAbove_ = kDefaultGap;
    int32_t gapBelow_ = kDefaultGap;
    int32_t staffSpace_ = kDefaultStaffSpace;
    int32_t effectiveStaffSpace_ = 0;
    int32_t param3_ = kDefaultParam3;
    int32_t lyricLineCount_ = 0;
    bool shown_ = true;
    bool laidOut_ = true;
    bool repeatLast_ = false;
    bool measureSelected_ = false;
    bool measureMarked_ = false;
    std::vector<std::unique_ptr<CMeasureChunk>> chunks_;
    int32_t drawX_ = 0;
    int32_t timeLength_ = 0;
    bool rhythmError_ = false;
    CRecogRect recogRect_;

public:
    // --- editing with undo (MeasureEditing.cpp) -------------------------------------------------------
    // The caller holds the undo step unless the operation names its own.
    void MakeRepeatLast(COperationRecorder& recorder, bool flag);
    void SetRecogRect(COperationRecorder& recorder, const CRecogRect& rect);
    // Its own step.
    void SetShownWithUndo(COperationRecorder& recorder, bool shown);
    // Deletes every chunk and clears the repeat sign; with `clearShown` the measure is hidden too. True
    // when every chunk went.
    bool DeleteAllChunksWithUndo(COperationRecorder& recorder, bool clearShown);
    // A key signature that starts here moves to the target when the target has none of its own, and so
    // does a clef of this measure at its start when the target has none at its start.
    void HandOverSignaturesWithUndo(COperationRecorder& recorder, CMeasure* target);
    // A key signature that starts here is deleted; the same staff's measure in the next system keeps the
    // key by getting a signature of its own when it had none.
    void PassKeySignatureOnWithUndo(COperationRecorder& recorder);
    // Maps every position p to from + p x (to - from) / 0x8000.
    void RescalePositionsWithUndo(int32_t from, int32_t to, COperationRecorder& recorder);
    // Takes over the following measure's content (two systems become one): unless `keepPositions`, the
    // two contents share the width in proportion to their systems' layout widths.
    void JoinWithUndo(CMeasure* following, COperationRecorder& recorder, bool keepPositions);

private:
    // The rhythm check, given the full length of every voice of the main events in the measure's order
    // when the timing pass has them already (null: each voice gives its own).
    bool CheckRhythmWithLengths(const uint32_t* fullLengths);
};

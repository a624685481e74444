#pragma once
// One measure: the crossing of a staff and a system. The system owns it, the staff lists it. It owns the
// chunks placed in it, kept in position order, and points at the clefs and the key signature in effect.
// The class is spread over several files by concern: Measure.cpp (life cycle, links, record),
// MeasureChunks.cpp (the chunk list and its look-ups), MeasureNavigation.cpp (neighbours and the system's
// geometry read through the measure).
#include "notation/StyledText.h"
#include "score/RecogRect.h"
#include "score/ScoreObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct CMeasureMarks;
class CChunk;
class CDurationChunk;
class CVerticalEventChunk;
class CVeBaseChunk;
class CClefChunk;
class CKeySignatureChunk;
class CMeasureChunk;
class CNoteChunk;
class CMeasure;
class CPasteAssociationsMap;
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

// What a measure paste needs of the clipboard: the pasted objects by copied id, the copied staves'
// targets, and where each copied measure landed (measure id, target, position the target starts at).
struct CMeasurePasteMap {
    CPasteAssociationsMap* objects = nullptr;
    std::map<int32_t, CStaff*> staves;
    struct Landing {
        int32_t measureId;
        CMeasure* target;
        int32_t from;
    };
    std::vector<Landing> measures;
    // Set by a paste of many systems, which brings the measures after each staff's first landing up to
    // date once at its end instead of after every measure.
    bool followingUpdatedByCaller = false;
};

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
    // Sets the repeat-last-measure flag; the linked MIDI measure takes it at once (it plays the previous
    // measure again), so playback and MIDI files follow without a new conversion.
    void SetMidiFlag(bool value);
    // The linked MIDI measure, null when none.
    CMidiSyncObject* GetMidiMeasure() const { return GetMidiObject(); }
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
    // Moves a filed chunk to the index nearest `index` among the chunks of its own position, so that undo
    // can put a chunk back where it stood; the position order stays.
    void PlaceChunkAt(CMeasureChunk* chunk, int index);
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
    // The lyric line count, then every syllable measured with `textWidth` and every text block with
    // `blockMeasure` (either may be empty), so the layout knows their widths.
    void MeasureTexts(const std::function<int32_t(const std::string&)>& textWidth,
                      const TextBlockMeasure& blockMeasure);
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
    // With `from`, the accidentals are applied again only from that event on: the events before it have not
    // changed since their tables were made, and the pass takes up from the table of the one just before it.
    void AssignClefsToVerticalEvents(const CVeBaseChunk* from = nullptr);
    // The same for one event just put in, which carries no accidental and so leaves the others' tables as
    // they are: reads the tables of the events before it, which must be up to date.
    void AssignClefsToNewEvent(CVerticalEventChunk& event);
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
    // The same staff's measure in the earliest (latest) system that a tie passing through this measure
    // reaches; null when every such tie stays within this measure's system.
    CMeasure* GetTieStartMeasure() const;
    CMeasure* GetTieEndMeasure() const;
    // The measures a tied note's chain spans, over as many systems as the ties run.
    void GetTiedRange(CMeasure*& first, CMeasure*& last) const;
    // The notehead nearest to (x, y) on the given sides; with `withNeighbours` the same staff's measures in
    // the next and previous systems are searched too. The squared distance goes to `distance` (INT64_MAX
    // when nothing was found).
    CNoteChunk* FindNearestNoteHead(int32_t x, int32_t y, bool leftSide, bool aboveSide, bool withNeighbours,
                                    int64_t* distance = nullptr) const;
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
    // The system recomputes the times of all its measures after a chunk came or went. `checkRhythm` false:
    // a measure timed on its own (COwnEventTimes) leaves its rhythm unchecked.
    void ComputeSystemEventTimes(bool checkRhythm = true);
    // The same, unchecked, after changes to one event alone (null: unknown): a measure timed on its own
    // whose last event changed times that event alone, from where the last pass left the one before it.
    void ComputeEventTimesAfterChangeTo(CVerticalEventChunk* changed);

    // --- measure timing (MeasureTiming.cpp) -----------------------------------------------------------
    // Event times, grace placement, the measure's time length and the rhythm check; returns the check's
    // result (true when the measure was flagged). `midiFlag`: the system's GetMidiFlag, when the caller has
    // read it already.
    bool ComputeEventTimes(std::optional<bool> midiFlag = std::nullopt);
    // The same without the rhythm check, for a measure still being written: its rhythm is checked once
    // it stands, and the flags of a half-written measure would be read by nothing.
    void ComputeEventTimesUnchecked();
    // Times the measure's last vertical event alone when it is the only one, or when the last pass on this
    // thread timed this measure without grace events and ended at that event or at the one before it;
    // false (nothing done) otherwise.
    bool TimeEventAtEnd(CVerticalEventChunk& event);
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

    // --- measure operations (MeasureOperations.cpp) ----------------------------------------------------
    // The caller holds the undo step unless the comment names one.
    // n = 0..3: gap above, gap below, staff space, param3.
    void ChangeParamWithUndo(COperationRecorder& recorder, int n, int32_t value);
    void ChangeParamsWithUndo(COperationRecorder& recorder, int32_t gapAbove, int32_t gapBelow,
                              int32_t staffSpace);
    void ClearSystemMultiRest(COperationRecorder& recorder);
    // Its own step: empties the measure and shows the repeat-last-measure sign.
    void InsertRepeatLastWithUndo(COperationRecorder& recorder);
    // The measure's own key signature of count and kind; with `keepFollowing` the next system's measure
    // keeps the key it had.
    CKeySignatureChunk* SetKeySignature(COperationRecorder& recorder, int count, uint8_t kind,
                                        bool keepFollowing);
    // A start clef of the type (the first measure of a staff).
    CClefChunk* EnsureStartClefWithUndo(COperationRecorder& recorder, int type);
    // A clef of the type governs from..to (-1 / 0x8000: to the end); the clef before governs again after.
    CClefChunk* SetClefRange(COperationRecorder& recorder, int type, int32_t from, int32_t to);
    // Deletes clefs at position 0 that repeat the clef already in effect.
    void RemoveRedundantClefs(COperationRecorder& recorder);
    // Deletes the measure from its staff and system; the next system's measure keeps key and clef.
    bool DeleteWithUndo(COperationRecorder& recorder);
    // Deletes the chunks of the tag (0 any) with from <= position <= to; without `force` span markers
    // and the segments range deletes keep stay; with `startOnly` only chunks at position 0.
    void ClearRangeWithUndo(COperationRecorder& recorder, uint32_t tag, int32_t from, int32_t to, bool force,
                            bool startOnly);
    void ClearTagWithUndo(COperationRecorder& recorder, uint32_t tag, bool force);
    void DeleteVoiceWithUndo(COperationRecorder& recorder, int slot);
    bool DeleteInvisibleTempoMarksWithUndo(COperationRecorder& recorder);
    void DeleteVerticalEventsWithUndo(COperationRecorder& recorder);
    void KeepOnlyTagsWithUndo(COperationRecorder& recorder, const std::vector<uint32_t>& tags);
    // Cuts the measure at page x: the part right of it goes to the target measure.
    void SplitAtWithUndo(int32_t x, CMeasure* target, COperationRecorder& recorder);
    void MoveTextAndTempoWithUndo(COperationRecorder& recorder, CMeasure* target);
    // Layout parameters (scaled between normal and ossia staves) and, with `withShown`, the shown flag
    // and the repeat sign.
    void CopyParamsTo(CMeasure* target, COperationRecorder& recorder, bool withShown);
    // Span markers before the first (after the last) vertical event re-anchor at it, or their span goes;
    // the removed objects are appended to `removed` when given.
    void RemoveSpanMarkersAtStart(COperationRecorder& recorder, CScoreObjectList* removed);
    void RemoveSpanMarkersAtEnd(COperationRecorder& recorder, CScoreObjectList* removed);
    void ReanchorSpanMarker(COperationRecorder& recorder, CMeasureChunk* marker, CScoreObjectList* removed);
    // Pastes this clipboard measure into the target at the offset (0x8000 or more: a later system).
    void PasteWithUndo(CMeasure* target, COperationRecorder& recorder, CMeasurePasteMap& clipboard,
                       uint32_t pasteOptions, int32_t positionOffset);

    // Applied to every vertical event or chunk of a kind.
    void ShiftSelectedWithUndo(COperationRecorder& recorder, int steps, int staffChange);
    void LayoutVoices();
    void SwapSelectedVoicesWithUndo(COperationRecorder& recorder);
    void ToggleHookSidesWithUndo(COperationRecorder& recorder);
    void ClearArticulationsWithUndo(COperationRecorder& recorder);
    void ChangeArticulationWithUndo(COperationRecorder& recorder, int mark, int placement);
    void RepairTiesWithUndo(COperationRecorder& recorder);
    void ResetTextStylesWithUndo(COperationRecorder& recorder, int value);
    void SetSelectedTextStyleWithUndo(COperationRecorder& recorder, int style);
    void SetDynamicsVolumeWithUndo(COperationRecorder& recorder, int volume, int dynamicsType);
    void SetTempoWordTempoWithUndo(COperationRecorder& recorder, int tempo, int wordType);
    void SetArpeggioStyleWithUndo(COperationRecorder& recorder, uint8_t style);
    void ChangeDurationParamWithUndo(COperationRecorder& recorder, int parameter, int32_t value, bool stems,
                                     bool rests);
    bool SetDefaultVelocityWithUndo(COperationRecorder& recorder);
    // Velocities (tempo marks' quarter tempi) move toward the middle of their range by a factor in (0, 1).
    bool CompressVelocitiesWithUndo(COperationRecorder& recorder, double factor);
    bool CompressTempiWithUndo(COperationRecorder& recorder, double factor);
    void MergeSelectedEventsWithUndo(COperationRecorder& recorder);
    void SplitSelectedEventsWithUndo(COperationRecorder& recorder);
    // Re-establishes the voice order of the events; unless `noNeighbours` the following systems' measures
    // and the previous one's grace events follow.
    void UpdateVerticalEvents(COperationRecorder& recorder, bool graceOnly, bool noNeighbours);
    void UpdateVerticalEventsHere(COperationRecorder& recorder) {
        UpdateVerticalEvents(recorder, false, true);
    }
    void RemapTextStyles(COperationRecorder& recorder, const std::map<int, int>& styleMap);

    // Selection (no undo).
    void DeselectAll();
    void ClearMarks();
    void SelectAll(std::vector<CChunk*>& selection, std::vector<CMeasure*>* measures = nullptr);
    void AddSelectedToSelection(std::vector<CChunk*>& selection, std::vector<CMeasure*>* measures = nullptr);
    void MarkForMidiRefresh(const int* slotList, int count, bool value, bool skipOthers);
    void CollectNoteHeads(std::vector<CNoteChunk*>& list) const;

    // --- automatic beaming, event merging and insertion at a time (AutoBeam.cpp) ----------------------
    // The caller holds the undo step.
    // Drops the beams left with at most one stem (unless the stem is a grace stem), then beams by beat.
    void RebeamWithUndo(COperationRecorder& recorder);
    void RemoveShortBeamsWithUndo(COperationRecorder& recorder);
    // Each voice slot's stems of the main events, beamed by beat.
    void AutoBeamWithUndo(COperationRecorder& recorder);
    // Groups the stems by beam group of the system's time signature and beams each group's runs.
    void BeamByBeatWithUndo(COperationRecorder& recorder, const std::vector<CDurationChunk*>& stems);
    // Beams every run of unbeamed stems shorter than a quarter; a quarter or longer ends a run.
    void BeamGroupsWithUndo(COperationRecorder& recorder, const std::vector<CDurationChunk*>& stems);
    // One beam over the stems (at least two) in their order.
    void BeamStemsWithUndo(COperationRecorder& recorder, const std::vector<CDurationChunk*>& stems);
    // Beams this measure's stems over the time spans of the reference measure's beams, voice by voice.
    void CopyBeamingWithUndo(COperationRecorder& recorder, const CMeasure& reference);
    // A measure written again from its sounding notes takes back from a copy of what it was
    // (MeasurePropertyCopy.cpp): each main event takes what the other's event of the same time held (its
    // lyric syllables and, slot by slot, the fermata and voice order of its rest or stem, a stem's
    // articulations and stem length); each voice slot in which the other holds stems is beamed again over
    // the other's beam spans.
    void CopyEventPropertiesFrom(COperationRecorder& recorder, const CMeasure& other);
    void CopyVoiceBeamsFrom(COperationRecorder& recorder, const CMeasure& other);
    // The same from the marks read off the measure before (score/MeasureMarks.h).
    void CopyEventPropertiesFrom(COperationRecorder& recorder, const CMeasureMarks& other);
    void CopyVoiceBeamsFrom(COperationRecorder& recorder, const CMeasureMarks& other);
    // Merges events closer than a share of a notehead (program setting 525), compacts the lyric lines
    // and recomputes the event times.
    void CleanUpAfterRecognition(COperationRecorder& recorder);
    void MergeCloseEventsWithUndo(int32_t threshold, COperationRecorder& recorder);
    // Destroys the vertical events that hold no rest or stem. No undo.
    void DetachEmptyEvents();
    double GetAverageNoteheadWidth() const;
    // Lets the verses close up over empty lines. No undo.
    void CompactLyricLines();
    // A note (rest) of the value the duration bits give (bit 10 breve .. bit 2 a 128th, the bits right
    // below it dots; none of them: a quarter) at a fraction of the measure in a voice slot. Null when the
    // slot holds something else.
    CNoteChunk* InsertNoteAtTimeWithUndo(COperationRecorder& recorder, int midiKey, double fraction,
                                         int durationBits, int slot);
    CDurationChunk* InsertRestAtTimeWithUndo(COperationRecorder& recorder, double fraction, int durationBits,
                                             int slot);
    // A whole rest at mid-measure in the first voice.
    CDurationChunk* InsertWholeRestWithUndo(COperationRecorder& recorder);
    // The same as the two insertions, under the names the transcription and the editor call.
    CNoteChunk* AddNoteAt(COperationRecorder& recorder, int pitch, double fraction, int length, int voice) {
        return InsertNoteAtTimeWithUndo(recorder, pitch, fraction, length, voice);
    }
    CDurationChunk* AddRestAt(COperationRecorder& recorder, double fraction, int length, int voice) {
        return InsertRestAtTimeWithUndo(recorder, fraction, length, voice);
    }
    CDurationChunk* AddWholeMeasureRest(COperationRecorder& recorder) {
        return InsertWholeRestWithUndo(recorder);
    }
    void FlipOddVoiceStemsWithUndo(COperationRecorder& recorder);
    void FlipOddVoiceStems(COperationRecorder& recorder) { FlipOddVoiceStemsWithUndo(recorder); }
    void AutoBeam(COperationRecorder& recorder) { AutoBeamWithUndo(recorder); }
    // Moves every event to the position its time has in the reference measure.
    void MoveEventsToTimesOfWithUndo(COperationRecorder& recorder, const CMeasure& reference);
    // Note value code and dots of duration bits.
    static void DurationBitsToValue(int durationBits, int& code, int& dots);

private:
    struct RhythmTally;
    // The rhythm check, given the tally of the main events' voices when the timing pass made it (null: the
    // check walks the events itself).
    bool CheckRhythmWithTally(const RhythmTally* tally, std::optional<bool> midiFlag);
    // The timing pass up to the rhythm check; tallies the main events' voices when `tally` is given.
    void TimeEvents(RhythmTally* tally);
};

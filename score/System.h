#pragma once
// One column of a part: a measure for every staff, all starting at the same time, with what the column
// shares (time signature, multi-measure rest, widths, line-layout values, start tempo, playback flag) and
// the barlines at its two edges. Consecutive systems share the barline between them.
#include "score/ScoreObject.h"
#include "undo/IdCounter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CBarlineChunk;
class CChunk;
class CMeasure;
class CMidiSyncObject;
class CPartCopyMap;
struct CPartCopyOptions;
class COperationRecorder;
class CPart;
class CScore;
class CStaff;
class CSystemManager;
class CTimeSignatureChunk;
class CZazReader;
class CZazWriter;

class CSystem : public CScoreObject {
public:
    static constexpr int32_t kDefaultLayoutWidth = 21336; // 2 1/3 inch
    // The widest a system is laid out (about 27 m): a stored width beyond it is damage.
    static constexpr int32_t kMaxLayoutWidth = 10000000;
    static constexpr int32_t kDefaultStartTempo = 120;
    static constexpr int kFavSysParamCount = 6;
    static constexpr int kPlaybackFlagParam = 5;

    CSystem(int32_t id, int staffCount, CSystemManager* manager, int index);
    explicit CSystem(int32_t id) : CSystem(id, 0, nullptr, 0) {}
    ~CSystem() override;

    // --- structure ----------------------------------------------------------------------------------
    CSystemManager* GetManager() const { return manager_; }
    void SetManager(CSystemManager* manager) { manager_ = manager; }
    int GetIndex() const { return index_; }
    void SetIndex(int index) { index_ = index; }
    bool IsFirst() const { return index_ == 0; }
    CPart* GetPart() const;
    CScore* GetScore() const;
    int GetMeasureCount() const { return static_cast<int>(measures_.size()); }
    // Null when k is out of range or the slot is empty.
    CMeasure* GetMeasure(int k) const;
    CStaff* GetStaffOfMeasure(int k) const;
    int IndexOfMeasure(const CMeasure* measure) const;
    CMeasure* FindMeasureById(int32_t id, int* index = nullptr) const;
    // Stores a measure at k (the system owns it from now on) and gives it this system.
    void AttachMeasure(int k, std::unique_ptr<CMeasure> measure);
    // The same for a measure that is already owned through this system's slot k.
    void SetMeasureSlot(int k, CMeasure* measure);
    std::unique_ptr<CMeasure> DetachMeasure(int k);
    // Makes room for staff k's measure (an empty slot).
    void InsertMeasureSlot(int k);
    // Rebuilds the slots to the staves given: slot j takes the measure whose staff is staff j; a measure
    // of a staff that is not there any more is returned to the caller.
    std::vector<std::unique_ptr<CMeasure>> MatchMeasuresToStaves(const std::vector<CStaff*>& staves);
    // Creates a measure with a fresh id for every staff and files it in the staff at this system's index.
    void InitMeasures(CSystemManager* manager, const std::vector<CStaff*>& staves, int index, int32_t width);
    void InitSingleMeasure(CSystemManager* manager, const std::vector<CStaff*>& staves, int32_t measureId,
                           int32_t width);
    CMeasure* GetMeasureAbove(const CMeasure* measure, bool filtered) const;
    CMeasure* GetMeasureBelow(const CMeasure* measure, bool filtered) const;

    // --- neighbours and lines -------------------------------------------------------------------------
    CSystem* GetNext() const;
    CSystem* GetPrevious() const;
    bool IsJoinedToPrevious() const;
    bool StartsNewPage() const;
    int32_t GetJoinedWidth() const;
    CBarlineChunk* GetStartBarline() const { return startBarline_; }
    CBarlineChunk* GetEndBarline() const { return endBarline_; }
    // Stores a barline pointer without touching the barline (the barline's SetSystem calls it).
    void StoreBarline(bool start, CBarlineChunk* barline);
    // Detaches the current start (end) barline from this system and stores the new one.
    void SetBarline(bool start, CBarlineChunk* barline);
    void ClearBarline(bool start) { SetBarline(start, nullptr); }

    // --- widths and parameters ----------------------------------------------------------------------
    int32_t GetLayoutWidth() const { return layoutWidth_; }
    // The stored width as the layout uses it: a damaged width is held between 0 and kMaxLayoutWidth.
    int32_t GetLaidOutLayoutWidth() const;
    int32_t GetWidth() const { return width_; }
    void SetWidth(int32_t width);
    void ScaleWidth(double factor);
    // Line start and line end room, set by the line the system is laid out in.
    void SetHeaderWidth(int32_t width) { contentStart_ = width; }
    void SetTrailerWidth(int32_t width) { contentEndReserve_ = width; }
    // Sets the bit of every staff whose measure is shown, keeping bits already set.
    void CollectVisibleStaves(std::vector<bool>& staves) const;
    // Copies the measures' layout parameters and parameters 0..3 (and 4 unless `keepParam4`) to another
    // system, with undo.
    void CopyParamsTo(CSystem* other, COperationRecorder& recorder, bool keepParam4) const;
    void Resize(COperationRecorder& recorder, int32_t width);
    int32_t GetFavSysParam(int n) const;
    int32_t GetFavSysField(int n) const { return GetFavSysParam(n); }
    void SetFavSysField(int n, int32_t value);
    void SetFavSysParam(COperationRecorder& recorder, int n, int32_t value);
    int32_t GetContentStart() const { return contentStart_; }
    int32_t GetContentEndReserve() const { return contentEndReserve_; }
    int32_t GetStartTempo() const { return startTempo_; }
    void SetStartTempo(int32_t tempo) { startTempo_ = tempo; }
    bool GetPlaybackFlag() const { return playbackFlag_; }
    // False when the document locks playback to the time signature, else the playback flag.
    bool GetMidiFlag() const;
    // Passes the flag on to the linked MIDI column, which times itself again when it changed.
    void RefreshMidiFlag();

    // --- time signature and multi-measure rests -------------------------------------------------------
    CTimeSignatureChunk* GetTimeSignature() const { return timeSignature_; }
    // Stores the pointer; leaves the old signature's list first when both are set.
    void SetTimeSignatureChunk(CTimeSignatureChunk* signature);
    bool HasOwnTimeSignature() const;
    int32_t GetTimeSignatureAllowance(int32_t a) const { return HasOwnTimeSignature() ? 2 * a : 0; }
    // The time signature in effect with these values: unchanged when it has them, else one starting here
    // (inserted with a fresh id when needed) is changed to them, with undo (SystemSignatures.cpp).
    CTimeSignatureChunk* SetTimeSignature(COperationRecorder& recorder, int32_t numerator,
                                          int32_t denominator);
    // A time signature starting here is set to its own values again with undo, so that what depends on it
    // is recomputed.
    void ReapplyTimeSignature(COperationRecorder& recorder);
    int32_t GetMultiRestCount() const { return multiRestCount_; }
    // Stores the count and renumbers the part's measures.
    void SetMultiRestCount(int32_t count);
    void SetMultiRest(COperationRecorder& recorder, int32_t count);

    // --- queries ------------------------------------------------------------------------------------
    bool IsEmpty() const;
    bool AllMeasuresHidden() const;
    bool HasSelectedMeasure() const;
    CMeasure* GetFirstVisibleMeasure() const;
    CMeasure* GetLastVisibleMeasure() const;
    void DeselectMeasures();

    // --- ZAZ ------------------------------------------------------------------------------------------
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void AddToList(CScoreObjectList& list) override;
    void SetSavedSelection(bool value) override;
    bool SaveSelection() override;
    // The system's record, its measures with their chunks and its time signature when it starts here.
    void WriteZAZ(CZazWriter& writer, bool selectionOnly) const;
    void AbandonLoad();

    // --- measure timing (MeasureTiming.cpp) -----------------------------------------------------------
    // Runs the timing pass on every measure in staff order, so that each rhythm check sees the flags of
    // the staves above it.
    void ComputeEventTimes();
    // The longest time length of the system's measures.
    void UpdateLongestMeasure();
    int32_t GetLongestMeasure() const { return longestMeasure_; }

    // --- whole-system editing with undo (SystemEditing.cpp) -------------------------------------------
    // The caller holds the undo step.
    // Hands what must survive to the next system, empties the system and deletes it. The system leaves
    // with its start barline when `takeStartBarline` is set (its end barline then closes the system
    // before it), else with its end barline. The system is gone afterwards.
    void Delete(COperationRecorder& recorder, bool takeStartBarline = false);
    // A time signature that starts here and the key signatures and leading clefs of the measures move to
    // the next system where it has none of its own.
    void HandOverToNext(COperationRecorder& recorder, CSystem* next);
    // Back to the layout width, no time signature of its own and empty measures.
    void Clear(COperationRecorder& recorder);
    // Every measure takes over the same staff's measure of the following system.
    void JoinWithUndo(CSystem* following, COperationRecorder& recorder, bool keepPositions);

    // --- without undo (SystemEditing.cpp) -------------------------------------------------------------
    // The manager drops the system, which leaves with its start barline when `takeStartBarline` is set
    // (its end barline then closes the system before it), else with its end barline (its start barline
    // then opens the system after it); the flag undo records with the deletion. With `removed`, the
    // addresses of the system, its measures with their chunks and the signatures that go with them are
    // appended (identities only). The system is gone afterwards.
    void RemoveDirect(bool takeStartBarline, CScoreObjectList* removed);
    // In an empty system, a measure whose end clef changes the clef hands it on as a start clef of the
    // same staff's measure in the next system (fresh id, no undo), so that removing the system loses no
    // clef change.
    void CarryEndClefsForward(CIdCounter& counter);
    // Whether this system and every one after (before) it, along the barlines, is empty.
    bool AllFollowingEmpty() const;
    bool AllPrecedingEmpty() const;
    // Removes an empty system; with `onlyAtEdge` only when every system before it or every one after it
    // is empty too. True when it went.
    bool RemoveIfEmpty(CScoreObjectList* removed, bool onlyAtEdge);

    // The chunk kinds of the shown measures (a key signature counts where it starts), and the time
    // signature when it starts here.
    void CountChunksByTag(std::map<uint32_t, int>& counts) const;
    // Every key signature that starts in one of the measures is set to its own values again, with undo.
    void ReapplyKeySignatures(COperationRecorder& recorder);

    // Event times, then the horizontal spacing of the system, with undo.
    void UpdateTimesAndSpacing(COperationRecorder& recorder);

    // --- editing (SystemCopy.cpp) ----------------------------------------------------------------------
    // Cuts the system at the position: a new system after it takes the content to the right; returns it.
    CSystem* Split(int32_t position, COperationRecorder& recorder);
    // Copies this system into the target part at `counter` (advanced by one); returns the target system.
    CSystem* CopyIntoPart(CSystemManager* target, int& counter, COperationRecorder& recorder,
                          CPartCopyMap& map, CPartCopyOptions* options);
    // On the target system: the measure for a source staff by its mapped template, the k-th staff of a
    // template for the k-th source staff of it; a new staff at the end of the part when none is left.
    CMeasure* FindTargetMeasure(const CStaff* sourceStaff, COperationRecorder& recorder,
                                CPartCopyOptions& options);
    // The n-th measure on a regular staff, with its staff index; null when there are fewer.
    CMeasure* GetRegularMeasure(int n, int* index = nullptr) const;
    void SetContentStart(int32_t width) { contentStart_ = width; }
    void SetContentEndReserve(int32_t width) { contentEndReserve_ = width; }

    // The MIDI column linked to the system (the MIDI model's system), or null.
    CMidiSyncObject* GetMidiSystem() const { return GetMidiObject(); }

    // --- pending links of the importer of older files -------------------------------------------------
    void SetPendingPartId(int32_t id);
    void SetPendingBarlineIds(int32_t startId, int32_t endId);
    void SetPendingTimeSignatureId(int32_t id);
    // One more measure id, with an empty measure slot.
    void AddPendingMeasureId(int32_t id);
    bool HasPendingTimeSignature() const;
    // True when the pending links name the id, or a measure, barline, the time signature or the part linked
    // to the system has it: a load's rows go with the load, the links stay.
    bool ClaimsRecord(int32_t id) const;

    // --- forwarders over the measures (SystemForwarders.cpp) -----------------------------------------
    void DeselectAll();
    void ClearMarks();
    void ShowRegularMeasures(COperationRecorder& recorder);
    void RebeamWithUndo(COperationRecorder& recorder);
    // Only the selected measures; true when there was one.
    bool RebeamSelectedWithUndo(COperationRecorder& recorder);
    void UpdateVerticalEvents(COperationRecorder& recorder, bool graceOnly);
    // A selected measure is emptied and hidden; in the others the selected content goes, and a selected
    // time signature.
    void DeleteSelectionWithUndo(COperationRecorder& recorder);
    void AddSelectedToSelection(std::vector<CChunk*>& selection);
    // Staff -1: every measure.
    void SelectAllOfStaff(std::vector<CChunk*>& selection, int staffIndex);
    void CollectMeasures(std::vector<CMeasure*>& list, int staffIndex) const;
    int CountSelectedEvents() const;
    void ResetTextStylesWithUndo(COperationRecorder& recorder, int value);
    void SetSelectedTextStyleWithUndo(COperationRecorder& recorder, int style);
    void RemapTextStyles(COperationRecorder& recorder, const std::map<int, int>& styleMap);
    // Every measure recounts its lyric lines and every event measures its syllables with `measure`.
    void MeasureTexts(const std::function<int32_t(const std::string&)>& measure);
    void CleanUpAfterRecognition(COperationRecorder& recorder);
    void MarkRhythmErrors();
    bool HasRhythmErrorAbove(int n) const;
    // Moves the recognised page index of every measure by the offset.
    void ShiftRecogPages(int offset);

private:
    int32_t multiRestCount_ = 0;
    int index_ = 0;
    int32_t startTempo_ = kDefaultStartTempo;
    CSystemManager* manager_ = nullptr;
    std::vector<std::unique_ptr<CMeasure>> measures_;
    int32_t layoutWidth_ = kDefaultLayoutWidth;
    int32_t width_ = 0;
    int32_t contentStart_ = 0;
    int32_t contentEndReserve_ = 0;
    int32_t param0_ = 0;
    int32_t param4_ = 0;
    bool playbackFlag_ = true;
    int32_t longestMeasure_ = 0;
    int32_t param1_ = 0;
    int32_t param2_ = 0;
    int32_t param3_ = 0;
    CBarlineChunk* startBarline_ = nullptr;
    CBarlineChunk* endBarline_ = nullptr;
    CTimeSignatureChunk* timeSignature_ = nullptr;
};

#pragma once
// One measure: the crossing of a staff and a system. The system owns it, the staff lists it. It owns the
// chunks placed in it and points at the clefs and the key signature in effect. This is the measure as the
// score tree needs it: its fields, its record and its links; the chunk-list operations, timing, editing
// and drawing join it with the measure's behaviour.
#include "score/RecogRect.h"
#include "score/ScoreObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class CChunk;
class CClefChunk;
class CKeySignatureChunk;
class CMeasureChunk;
class CStaff;
class CSystem;
class CZazReader;
class CZazWriter;

class CMeasure : public CScoreObject {
public:
    // Layout parameters: gap above, gap below, staff space, param3.
    static constexpr int32_t kDefaultGap = 2286;
    static constexpr int32_t kDefaultStaffSpace = 609;
    // Seven steps below the middle line, in the height-word form.
    static constexpr int32_t kDefaultParam3 = 0x087FF900;
    static constexpr uint16_t kVersionWithParam3 = 518;

    explicit CMeasure(int32_t id);
    ~CMeasure() override;

    CSystem* GetSystem() const { return system_; }
    CStaff* GetStaff() const { return staff_; }
    void SetSystem(CSystem* system) { system_ = system; }
    void SetStaff(CStaff* staff) { staff_ = staff; }
    void SetSystemAndShown(CSystem* system, bool shown);
    // The index of the measure's system in its part; -1 when detached.
    int GetSystemIndex() const;
    // The measure's staff index; -1 when detached.
    int GetIndexInSystem() const;
    // The same staff's measure in the previous (next) system.
    CMeasure* GetPreviousSystemMeasure() const;
    CMeasure* GetNextSystemMeasure() const;

    CClefChunk* GetStartClef() const { return startClef_; }
    CClefChunk* GetEndClef() const { return endClef_; }
    void SetStartClef(CClefChunk* clef);
    void SetEndClef(CClefChunk* clef);
    CKeySignatureChunk* GetKeySignature() const { return keySignature_; }
    void SetKeySignatureChunk(CKeySignatureChunk* signature);
    // The key signature when it starts in this measure.
    CKeySignatureChunk* GetOwnKeySignature() const;

    int32_t GetParam(int n) const;
    void SetParam(int n, int32_t value);
    bool IsShown() const { return shown_; }
    void SetShown(bool shown) { shown_ = shown; }
    bool IsLaidOut() const { return laidOut_; }
    bool GetRepeatLast() const { return repeatLast_; }
    // TODO: copy the flag to the linked MIDI measure.
    void SetRepeatLastFlag(bool value) { repeatLast_ = value; }
    bool IsMeasureSelected() const { return measureSelected_; }
    void SelectMeasure() { measureSelected_ = true; }
    void DeselectMeasure() { measureSelected_ = false; }
    CRecogRect GetRecogRect() const { return recogRect_; }
    void SetRecogRectDirect(const CRecogRect& rect) { recogRect_ = rect; }

    const std::vector<std::unique_ptr<CMeasureChunk>>& Chunks() const { return chunks_; }
    // Files a chunk (the measure owns it from now on) and keeps the list in position order.
    void AddChunkDirect(std::unique_ptr<CMeasureChunk> chunk);
    // Hands a chunk back to the caller.
    std::unique_ptr<CMeasureChunk> TakeChunk(CMeasureChunk* chunk);
    void SortChunks();
    bool IsEmpty() const;
    // The key signature when its id matches, else the first chunk with that id.
    CChunk* FindChunkById(int32_t id) const;

    // Puts the measure at the staff's index of the system and the system's index of the staff, takes the
    // key signature and the clef of the same staff's measure in the previous system, and hides it.
    void Attach(CSystem* system, CStaff* staff);
    // Takes the measure out of its system and staff and leaves its clefs and key signature; the caller
    // receives the measure. Null when it was in no system.
    std::unique_ptr<CMeasure> UnlinkFromTree();
    // Leaves every clef list and the key signature without removing the measure from its containers.
    void ReleaseLinks();

    void SetSavedSelection(bool value) override;
    bool SaveSelection() override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void AfterLoad() override;
    // The chunks and the own key signature; not the measure itself (its system lists it).
    void AddToList(CScoreObjectList& list) override;
    void WriteZAZ(CZazWriter& writer, bool selectionOnly) const;
    // Gives up ownership of the chunks without destroying them (a load that failed).
    void AbandonLoad();

    // TODO: CMeasure::AddChunk/RemoveChunk with the event-time pass, the chunk lookups, SetIncomingClef and
    // clef assignment to vertical events, navigation, the geometry read through the system, timing,
    // editing, hit areas and drawing come with the measure's behaviour.

private:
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
};

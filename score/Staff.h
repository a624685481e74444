#pragma once
// One staff row of a part, running through every system. It lists its measure in every system (the
// systems own them), owns the span data drawn along it, and carries its names, instrument template,
// bracketing, ossia kind and the MIDI settings of its four voices.
#include "score/ScoreObject.h"
#include "undo/IdCounter.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstrumentTemplateTable;
class CLongChunkData;
class CDurationChunk;
class CMeasure;
class CMeasureChunk;
class CPartCopyMap;
class CVerticalEventChunk;
struct CPartCopyOptions;
class COperationRecorder;
class CPart;
class CSystemManager;
class CZazReader;
class CZazWriter;

// The MIDI settings of one voice of a staff, as the staff stores them. 100 as transposition and 255 as
// program mean "the template's".
struct CStaffVoiceInstrument {
    static constexpr int32_t kTemplateTransposition = 100;
    static constexpr int kTemplateProgram = 255;
    int32_t port = 0;
    uint8_t channel = 0;
    bool channelLock = false;
    int32_t transposition = kTemplateTransposition;
    int program = kTemplateProgram;
    bool volumeSet = false;
    bool panSet = false;
    uint8_t volume = 100;
    uint8_t pan = 64;
    bool mute = false;
    bool solo = false;
    friend bool operator==(const CStaffVoiceInstrument&, const CStaffVoiceInstrument&) = default;
};

class CStaff : public CScoreObject {
public:
    static constexpr int32_t kDefaultBracketing = 7;
    static constexpr int kLineCount = 5;
    static constexpr int kVoiceCount = 4;
    // Ossia kinds.
    static constexpr int kRegular = 0;
    static constexpr int kOssiaTop = 1;
    static constexpr int kOssiaBottom = 2;
    // Version gates of the staff record.
    static constexpr uint16_t kVersionWithVoiceInstruments = 521;
    static constexpr uint16_t kVersionWithVoiceMix = 527;
    static constexpr uint16_t kVersionWithVoiceFlags = 530;

    explicit CStaff(int32_t id);
    ~CStaff() override;

    void Init(CSystemManager* manager, int index, int measureCount);
    CSystemManager* GetManager() const { return manager_; }
    void SetManager(CSystemManager* manager) { manager_ = manager; }
    CPart* GetPart() const;
    // The index the manager gives the staff; the largest int32 when it is not in one.
    int GetIndex() const;
    void SetIndex(int index) { index_ = index; }
    int GetStoredIndex() const { return index_; }
    int GetRegularIndex() const;
    CStaff* GetNextStaff() const;
    CStaff* GetPreviousStaff() const;
    const CInstrumentTemplateTable* GetInstrumentTemplates() const;

    // --- measures (not owned) -------------------------------------------------------------------------
    const std::vector<CMeasure*>& Measures() const { return measures_; }
    int GetMeasureCount() const { return static_cast<int>(measures_.size()); }
    CMeasure* GetMeasure(int k) const;
    int IndexOfMeasure(const CMeasure* measure) const;
    CMeasure* GetNextMeasure(const CMeasure* measure) const;
    void SetMeasure(int k, CMeasure* measure);
    void InsertMeasure(int k, CMeasure* measure);
    // Returns the measure at k and empties the slot; without `keepSlot` the empty slots are removed.
    CMeasure* TakeMeasure(int k, bool keepSlot);
    // Removes slot k whatever it holds (its system is going).
    void RemoveMeasureSlot(int k);
    CMeasure* FindMeasureById(int32_t id) const;
    bool IsEmpty() const;
    bool HasVisibleMeasure() const;
    bool HasPercussionClef() const;

    // --- names, template, bracketing ------------------------------------------------------------------
    std::string GetName() const;
    std::string GetAbbreviation() const;
    const std::string& GetOwnName() const { return name_; }
    const std::string& GetOwnAbbreviation() const { return abbreviation_; }
    void SetName(const std::string& name) { name_ = name; }
    void SetAbbreviation(const std::string& abbreviation) { abbreviation_ = abbreviation; }
    int GetTemplateIndex() const { return templateIndex_; }
    void SetTemplateIndex(int index) { templateIndex_ = index; }
    int32_t GetBracketing() const { return bracketing_; }
    void SetBracketing(int32_t value) { bracketing_ = value; }
    int GetOssiaKind() const { return ossiaKind_; }
    void SetOssiaKind(int kind) { ossiaKind_ = kind; }
    bool IsOssia() const { return ossiaKind_ != kRegular; }
    // An ossia staff shows its measures only where an ossia runs through them (with undo).
    void TidyOssiaStaff(COperationRecorder& recorder);
    bool GetClefChaining() const { return clefChaining_; }
    int GetLineCount() const { return lineCount_; }

    // --- voices -----------------------------------------------------------------------------------------
    const CStaffVoiceInstrument& GetVoiceInstrument(int voice) const;
    CStaffVoiceInstrument& VoiceInstrument(int voice);
    // The voice's own program, 255 when it follows the template.
    int GetVoiceProgram(int voice) const { return GetVoiceInstrument(voice).program; }
    void SetVoiceProgramDirect(int voice, int program);
    bool VoiceFollowsTemplate(int voice) const {
        return GetVoiceProgram(voice) == CStaffVoiceInstrument::kTemplateProgram;
    }

    // --- key signatures and clefs ---------------------------------------------------------------------
    // Chains the key signatures along the measures: one that starts in a measure governs the measures
    // after it until the next; then every measure hands its clefs and accidentals to its events. A caller
    // that relinks the clefs next (which does the same for every measure while clef chaining is on) may
    // leave that to the relinking.
    void LinkKeySignatures(bool clefRelinkFollows = false);
    // Clears the start and end clef of every measure.
    void ClearClefLinks();
    // With clef chaining on, gives each measure the clef in effect at the end of the previous one.
    void ChainClefs();
    // Both, with clef chaining on.
    void RelinkClefs();
    void EnableClefChaining();
    void DisableClefChaining() { clefChaining_ = false; }

    // --- ZAZ ------------------------------------------------------------------------------------------
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void AfterLoad() override;
    void AddToList(CScoreObjectList& list) override;
    void SetSavedSelection(bool value) override;
    bool SaveSelection() override;
    void WriteZAZ(CZazWriter& writer, bool selectionOnly) const;
    static void WriteVoiceInstrument(CZazWriter& writer, const CStaffVoiceInstrument& voice);
    static void ReadVoiceInstrument(CZazReader& reader, CStaffVoiceInstrument& voice);

    // --- span data (owned) -----------------------------------------------------------------------------
    const std::vector<std::unique_ptr<CLongChunkData>>& AttachedObjects() const { return spans_; }
    // Destroys every span data the staff holds; their segments leave the measures they stand in.
    void DestroySpans();
    // The staff owns the span data from now on and is its staff; it goes to `index` of the list (undo
    // puts a span back where it was), at the end when the index is out of range.
    CLongChunkData* AttachObject(std::unique_ptr<CLongChunkData> data, int index = -1);
    // Where the span data stands in the list; -1 when the staff does not hold it.
    int IndexOfAttachedObject(const CLongChunkData* data) const;
    // Hands the span data back to the caller; null when the staff does not hold it.
    std::unique_ptr<CLongChunkData> RemoveAttachedObject(CLongChunkData* data);
    CLongChunkData* FindAttachedObject(int32_t id) const;
    // Every span data lays out its segments.
    void UpdateSpanSegments();
    // Every span data rebuilds its segments.
    // The MIDI track follows through the score changes the operations reported.
    void RebuildSpanSegments();
    void AbandonLoad() override;
    // Takes the other staff's measures (after this staff's) and its span data.
    void AppendStaff(CStaff& other);

    // The MIDI model makes the voice instruments and the track-name event when it converts the staff.

    // --- searches across measures (StaffEditing.cpp) -----------------------------------------------------
    // Each starts in the measure of the given chunk (the first measure for null) and goes on measure by
    // measure in system order.
    CDurationChunk* FindNextDuration(const CDurationChunk* after) const;
    CDurationChunk* FindNextDurationInVoice(const CDurationChunk* after, int voice) const;
    CDurationChunk* FindPreviousDurationInVoice(const CDurationChunk* before, int voice) const;
    CMeasureChunk* FindChunkForward(const CMeasureChunk* after, uint32_t tag) const;
    CMeasureChunk* FindNextVerticalEvent(const CMeasureChunk* after) const;
    CMeasureChunk* FindPreviousVerticalEvent(const CMeasureChunk* before) const;
    CVerticalEventChunk* FindNextMainEvent(const CMeasureChunk* after) const;
    CVerticalEventChunk* FindPreviousMainEvent(const CMeasureChunk* before) const;
    // Queries.
    bool HasSelection(uint32_t tag) const;
    bool UsesVoice(int voice) const;
    CIdCounter* GetIdCounter() const;
    void ClearMarks();
    // Every measure's gaps above and below and its line distance, with undo.
    void SetMeasureSpacing(COperationRecorder& recorder, int32_t above, int32_t below, int32_t lineDistance);
    // Copies the staff into the target staff from the system index on; with `staffOnly` only the span data
    // and the voice instruments, and the pair goes into the map.
    void CopyIntoPart(CStaff* target, COperationRecorder& recorder, CPartCopyMap& map,
                      CPartCopyOptions* options, int systemIndex, int32_t shift, bool staffOnly);

    // TODO: AnyMeasureRowFlag, GetTemplateProgramName, RemoveDirect, RemoveIfEmpty, TrimSpanMarkers,
    // MergeInto and Delete with its ossia staves come with the rest of the staff's editing.

private:
    bool clefChaining_ = true;
    CSystemManager* manager_ = nullptr;
    int index_ = 0;
    std::vector<CMeasure*> measures_;
    int lineCount_ = kLineCount;
    int ossiaKind_ = kRegular;
    int templateIndex_ = 0;
    std::string name_;
    std::string abbreviation_;
    int32_t bracketing_ = kDefaultBracketing;
    std::array<CStaffVoiceInstrument, kVoiceCount> voices_{};
    // In attachment order.
    std::vector<std::unique_ptr<CLongChunkData>> spans_;
    // Look-ups into the measure and span rows of the pending links.
    CLinkRowPlaces measureIdPlaces_;
    CLinkRowPlaces spanIdPlaces_;
};

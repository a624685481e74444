#pragma once
// One staff row of a part, running through every system. It lists its measure in every system (the
// systems own them), owns the span data drawn along it, and carries its names, instrument template,
// bracketing, ossia kind and the MIDI settings of its four voices.
#include "score/ScoreObject.h"
#include "undo/IdCounter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CClefChunk;
class CInstrumentTemplateTable;
class CLongChunkData;
class CDurationChunk;
class CMeasure;
class CMeasureChunk;
class CMidiSyncObject;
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

class CMidiInstrument;
class CStaff;
class IScoreDocument;

// What a staff needs of the MIDI model for the instruments its voices play through. The MIDI model builds
// on the score, so it supplies this once at start (SetStaffInstrumentHost); without it a staff keeps its
// voices' settings only and makes no instruments.
class IStaffInstrumentHost {
public:
    virtual ~IStaffInstrumentHost() = default;
    // The percussion instrument of the document's instrument set; null without one.
    virtual CMidiInstrument* GetPercussionInstrument(IScoreDocument* document) = 0;
    // A new instrument with the voice's stored settings, in the document's instrument set when it has
    // one, else free (the staff then owns it); null when none can be made.
    virtual CMidiInstrument* CreateVoiceInstrument(const CStaff& staff, int voice,
                                                   IScoreDocument* document) = 0;
    // The instrument's side of its link to the staff's voice.
    virtual void LinkToStaff(CMidiInstrument& instrument, CStaff* staff, int voice) = 0;
    // Adds the instrument to the document's instrument set unless a set holds it already.
    virtual void AddToSet(CMidiInstrument& instrument, IScoreDocument* document) = 0;
    // The staff lets go of the instrument, which forgets the staff and is destroyed unless a set owns it.
    virtual void Release(CMidiInstrument& instrument, CStaff* staff) = 0;
    // The staff goes.
    virtual void ForgetStaff(const CStaff* staff) = 0;
    // The instrument takes a voice's stored settings.
    virtual void ApplySettings(CMidiInstrument& instrument, const CStaff& staff, int voice) = 0;
    // The reverse: what the instrument holds now (the console and the track player change it directly)
    // in the stored form, over `voice`.
    virtual void ReadSettings(const CMidiInstrument& instrument, CStaffVoiceInstrument& voice) = 0;
};
void SetStaffInstrumentHost(IStaffInstrumentHost* host);
IStaffInstrumentHost* GetStaffInstrumentHost();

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
    // An ossia staff shows its measures only where an ossia runs through them (with undo); true when one
    // does (always for a regular staff).
    bool TidyOssiaStaff(COperationRecorder& recorder);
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
    // The MIDI instrument a voice plays through: the document's percussion instrument on a staff that
    // starts with a percussion clef (null without a document), else the voice's own, made on first use in
    // the given document's instrument set (null: the staff's document's), with the voice's settings.
    CMidiInstrument* GetVoiceInstrument(int voice, IScoreDocument* document);
    // The voice's instrument without making one.
    CMidiInstrument* GetLinkedVoiceInstrument(int voice) const;
    // Stores the instrument for the voice and links it to the staff, unless it is the stored one already.
    void AttachVoiceInstrument(CMidiInstrument* instrument, int voice);
    // Only the staff's side of the link (the instrument's side calls it).
    void SetLinkedVoiceInstrument(int voice, CMidiInstrument* instrument);
    // Adds the voices' instruments to the document's instrument set.
    void RegisterVoiceInstruments();
    // A voice's linked instrument takes its stored settings again (they changed under it).
    void RefreshVoiceInstrument(int voice);
    // The settings a voice plays with now: its linked instrument's, else the stored ones.
    CStaffVoiceInstrument GetLiveVoiceSettings(int voice) const;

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
    // Older-file import: the part, and one more measure or span the staff waits for.
    void SetPendingPartId(int32_t id);
    void AddPendingMeasureId(int32_t id);
    void AddPendingSpanId(int32_t id);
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
    // Both, span after span: what the two give one after the other over all staves, as a span's layout
    // reads nothing that rebuilding another span changes, while its data are at hand.
    void RebuildAndLayoutSpanSegments();
    // Every span data feeds its MIDI note-group renderer again, through the staff's linked track (nothing
    // without one), so that a span sees the notes of all the measures it runs through.
    void UpdateSpanRenderers();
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

    // The MIDI track linked to the staff (the MIDI model's track), or null.
    CMidiSyncObject* GetMidiTrack() const { return GetMidiObject(); }
    // A name or abbreviation equal to the template's is stored empty, so that it follows the template.
    void SetNameAndAbbreviation(COperationRecorder& recorder, const std::string& name,
                                const std::string& abbreviation);
    void SetTemplate(COperationRecorder& recorder, int templateIndex);
    // The program of the template entry stands for "the template's" (255).
    void SetVoiceInstrument(COperationRecorder& recorder, int voice, int program);
    // The first track-name meta event of the staff's measures.
    CMeasureChunk* FindTrackNameEvent() const;
    // A regular staff's track-name event carries its display name (made when missing); an ossia staff
    // has none. With undo when a recorder is given.
    void UpdateTrackNameEvent(COperationRecorder* recorder);
    // Whether any measure is laid out on a page row.
    bool AnyMeasureRowFlag() const;

    // --- clefs and key signatures with undo (StaffEditing.cpp) --------------------------------------------
    void RemoveRedundantClefs(COperationRecorder& recorder);
    // Deletes every key signature that repeats the one before it, then relinks.
    void RemoveRedundantKeySignatures(COperationRecorder& recorder);
    // One key signature (that of the first shown measure, else none: sharps, count 0) in the first
    // measure, every other deleted.
    void KeepFirstKeySignatureOnly(COperationRecorder& recorder);
    // One clef (that of the first shown measure, else treble) at the start of the first measure.
    void KeepFirstClefOnly(COperationRecorder& recorder, bool force);
    // A hidden first measure takes the start clef and key signature of the hidden measures after it.
    void PullStartIntoFirstMeasure(COperationRecorder& recorder);
    // Every clef of the staff is deleted, so that a percussion clef alone governs it.
    void RemoveClefsForPercussion(COperationRecorder& recorder);
    // A percussion clef at the start of the first measure; the clefs are relinked. Null without a measure.
    CClefChunk* SetPercussionMode(COperationRecorder& recorder, int32_t id);

    // --- whole-staff editing with undo --------------------------------------------------------------------
    // In the step "Delete staff": a regular staff takes its ossia staves with it; the part rebuilds the
    // bracketing of the staves left. The staff is gone afterwards.
    void Delete(COperationRecorder& recorder);
    void DeleteAllSpans(COperationRecorder& recorder);
    // Every measure, last to first, deletes its content.
    void ClearAllMeasures(COperationRecorder& recorder);
    // Empties the staff (and the ossia staves of a regular staff) and hides its measures.
    void Empty(COperationRecorder& recorder);
    void ShowAllMeasures(COperationRecorder& recorder);
    void HideAllMeasures(COperationRecorder& recorder);
    // A measure with a fresh id for every system that has none for this staff.
    void FillMissingMeasures(COperationRecorder& recorder);
    void CreateMeasureInSystem(COperationRecorder& recorder, int systemIndex);
    // The hidden measures before the first shown one take its three spacing parameters.
    void CopyStartSpacingToHiddenMeasures(COperationRecorder& recorder);
    // Every span data rebuilds its segments; an incomplete one is deleted.
    void RefreshSpans(COperationRecorder& recorder);
    // Every span data brings its MIDI events up to date (the conversion of the staff into its track).
    void RefreshSpanMidi();
    // Pan controllers for the four voices at the start of the first measure, in "Change controller value".
    void SetPanController(COperationRecorder& recorder, int value);

    // Per-measure forwarders; the flag ones are true when any measure changed.
    void SplitSelectedEvents(COperationRecorder& recorder);
    void MergeSelectedEvents(COperationRecorder& recorder);
    void SwapSelectedVoices(COperationRecorder& recorder);
    void ToggleHookSides(COperationRecorder& recorder);
    void ClearArticulations(COperationRecorder& recorder);
    void ChangeArticulation(COperationRecorder& recorder, int mark, int placement);
    void ShiftSelected(COperationRecorder& recorder, int steps, int staffChange);
    void ChangeParams(COperationRecorder& recorder, int32_t gapAbove, int32_t gapBelow, int32_t staffSpace);
    // Measures first..last, both included.
    void SetStaffSpaceRange(COperationRecorder& recorder, int32_t value, int first, int last);
    // From the measure `from` (null: the first) through `to` (null: the last); nothing when either is not
    // this staff's.
    void DeleteVoiceInRange(COperationRecorder& recorder, const CMeasure* from, const CMeasure* to, int slot);
    void LayoutVoices();
    void RepairTies(COperationRecorder& recorder);
    bool CompressVelocities(COperationRecorder& recorder, double factor);
    bool SetDefaultVelocities(COperationRecorder& recorder);
    bool DeleteInvisibleTempoMarks(COperationRecorder& recorder);
    bool CompressTempi(COperationRecorder& recorder, double factor);
    void SetDynamicsVolume(COperationRecorder& recorder, int volume, int type);
    void SetTempoWordTempo(COperationRecorder& recorder, int tempo, int type);
    void SetArpeggioStyle(COperationRecorder& recorder, uint8_t style);
    void ChangeDurationParam(COperationRecorder& recorder, int parameter, int32_t value, bool stems,
                             bool rests);

    // Per-kind edits of the span data.
    void SetHairpinVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind);
    void SetCrescendoVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind);
    void SetSlurExtension(COperationRecorder& recorder, int32_t value, bool enabled);
    void SetTrillProperties(COperationRecorder& recorder, int32_t level);
    void SetAccelerandoValues(COperationRecorder& recorder, int32_t begin, int32_t end, int kind);
    void SetTupletData(COperationRecorder& recorder, int key, int32_t target, const std::string& text);
    // Without undo (recognition clean-up).
    void SnapTrillsAndTuplets();
    // The tuplets of `actual` over `normal` that follow the given one, measure after measure, take the
    // hidden setting; a measure without one ends the run.
    void SetFollowingTupletsHidden(COperationRecorder& recorder, int32_t actual, int32_t normal,
                                   const CLongChunkData* tuplet, bool hidden);

    // The selected rests and stems.
    bool FlipSelectedStems(COperationRecorder& recorder);
    void SplitSelectedChords(COperationRecorder& recorder);
    void ClearSelectedPermanentVoices(COperationRecorder& recorder);
    // One beam over the selected stems of the voice and direction (0 up, 1 down) shorter than a quarter.
    void BeamSelectedStems(COperationRecorder& recorder, int voice, int direction);
    // The selected beamed stems leave their beams; true when they all were in one beam.
    bool UnbeamSelectedStems(COperationRecorder& recorder);
    // A beam with fewer than two stems lets go of its stem.
    void RemoveSingleStemBeams(COperationRecorder& recorder);
    // The stem leaves its beam: the stems before it stay in the beam, those after it get a beam of their
    // own, and a beam left with one stem lets go of it.
    void SplitBeam(COperationRecorder& recorder, CDurationChunk* stem);

    // --- without undo (recognition clean-up, merging)
    // ------------------------------------------------------- The staff, its measures with their chunks and
    // its span data leave the part; their addresses go to `removed` when given. The staff is gone afterwards.
    void RemoveDirect(CScoreObjectList* removed);
    // RemoveDirect for an empty staff; true when it went.
    bool RemoveIfEmpty(CScoreObjectList* removed);
    // Span markers before the first vertical event of the staff and after its last one.
    void TrimSpanMarkers(COperationRecorder& recorder, CScoreObjectList* removed);
    // Sizes the measure list to the part's systems and fills every empty slot with a new measure.
    void CreateMissingMeasures();
    // Every span data and every measure's content go to the other staff.
    void MergeInto(CStaff& other);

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
    // Links into the MIDI model: an instrument set owns them, or, for a free one, this staff.
    std::array<CMidiInstrument*, kVoiceCount> voiceInstruments_{};
    // In attachment order.
    std::vector<std::unique_ptr<CLongChunkData>> spans_;
    // Look-ups into the measure and span rows of the pending links.
    CLinkRowPlaces measureIdPlaces_;
    CLinkRowPlaces spanIdPlaces_;
};

// The name of template entry i's program, as `nameOf` (program, naming scheme) gives it under the table's
// instrument naming scheme; empty for an index outside the table.
std::string GetTemplateProgramName(const CInstrumentTemplateTable& table, int i,
                                   const std::function<std::string(int, int)>& nameOf);

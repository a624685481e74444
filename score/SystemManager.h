#pragma once
// The staves and systems of one part, in order, with the barlines, time signatures and key signatures
// they share. It keeps their indexes equal to their positions, builds and removes staves and systems (the
// plain mechanics the undo operations execute, and commands that record those operations), runs the
// passes over the whole part and writes the part's staff and system records.
#include "undo/IdCounter.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CBarlineChunk;
class CChunk;
class CKeySignatureChunk;
class CMeasure;
class CPartCopyMap;
struct CPartCopyOptions;
class COperationRecorder;
class CPageFormatList;
class CPageLayout;
class CPart;
class CScoreObject;
class CStaff;
class CSystem;
class CTimeSignatureChunk;
class CZazWriter;

class CSystemManager {
public:
    static constexpr int kNotFound = INT_MAX;
    // Width of a system made by AppendSystem (2 1/3 inch).
    static constexpr int32_t kAppendedSystemWidth = 21336;
    // Width and barline style of the first system of a new part.
    static constexpr int32_t kDefaultSystemWidth = 100;
    static constexpr int kDefaultBarlineStyle = 1;

    explicit CSystemManager(CIdCounter* idCounter);
    ~CSystemManager();
    CSystemManager(const CSystemManager&) = delete;
    CSystemManager& operator=(const CSystemManager&) = delete;

    CPart* GetPart() const { return part_; }
    void SetPart(CPart* part) { part_ = part; }
    CIdCounter* GetIdCounter() const { return idCounter_; }
    // A fresh id from the document's counter (a private one when there is none).
    int32_t NextId();

    // --- construction and loading ---------------------------------------------------------------------
    void InitSized(CPart* part, int staffCount, int systemCount);
    // Puts a loaded staff or system at an index; the manager owns it from now on.
    void SetStaffAt(int index, CStaff* staff);
    void SetSystemAt(int index, CSystem* system);
    void InitDefault(CPart* part);
    void InitWithIds(CPart* part, int32_t staffId, int32_t systemId, int32_t startBarlineId,
                     int32_t endBarlineId, int32_t measureId);
    // After the links of a load are resolved: checks that every staff, system, measure and barline the
    // records name is there and agrees with its neighbours, and takes the shared signatures and barlines
    // over. False for a damaged tree (nothing is taken over then).
    bool ClaimLoadedTree();
    // Gives up every object without destroying it (a load that failed: the loader destroys them).
    void AbandonLoad();

    // --- lookups ----------------------------------------------------------------------------------------
    int GetSystemCount() const { return static_cast<int>(systems_.size()); }
    uint32_t GetStructureStamp() const { return structureStamp_; }
    int GetStaffCount() const { return static_cast<int>(staves_.size()); }
    CSystem* GetSystem(int i) const;
    CStaff* GetStaff(int i) const;
    CSystem* GetFirstSystem() const { return GetSystem(0); }
    CSystem* GetLastSystem() const { return GetSystem(GetSystemCount() - 1); }
    int IndexOfSystem(const CSystem* system) const;
    int IndexOfStaff(const CStaff* staff) const;
    CSystem* FindSystemById(int32_t id, int* index = nullptr) const;
    CStaff* FindStaffById(int32_t id, int* index = nullptr) const;
    // The first system that claims a record: its pending links name the record's id (the importer of older
    // files reads the id from the record's head), or, once linked, one of its measures, its barlines, its
    // time signature or its part has that id. Null when none does.
    CSystem* FindSystemWithRecord(int32_t recordId) const;
    std::vector<CStaff*> Staves() const;
    int GetRegularStaffCount() const;
    CStaff* GetRegularStaff(int n, int* index = nullptr) const;
    int GetRegularIndex(const CStaff* staff) const;
    CMeasure* GetFirstMeasure(bool laidOutOnly) const;
    int32_t GetTotalWidth() const;
    CBarlineChunk* FindBarline(int32_t id) const;

    // --- creation and removal without undo ----------------------------------------------------------
    CStaff* CreateStaff(int32_t id, int ossiaKind, int index);
    // Destroys the staff with its measures.
    void RemoveStaff(CStaff* staff);
    void DeleteStaff(CStaff* staff) { RemoveStaff(staff); }
    CSystem* AppendSystem(int32_t systemId, int32_t startBarlineId, int32_t endBarlineId, int32_t measureId);
    CSystem* InsertSystemAt(int index, int32_t width, int barlineStyle);
    // A system with empty measure slots and one new barline: after the system by default, before it
    // with `barlineBefore` (always before at index 0 when other systems follow).
    // `otherBarlineId` names the second barline a system gets when it is the only one (0: a fresh id).
    CSystem* CreateSystem(int32_t id, int32_t barlineId, int index, bool barlineBefore, int barlineStyle,
                          int32_t otherBarlineId = 0);
    // The exact inverse of CreateSystem: the system leaves together with its start barline (`keepLeft`) or
    // its end barline; its measures go with it.
    void RemoveSystem(CSystem* system, bool keepLeft);
    // Whether CreateSystem at `index` puts the new barline before the system.
    bool BarlineGoesBefore(int index, bool barlineBefore) const;
    // Whether RemoveSystem of `system` must take its start barline to be undone by CreateSystem.
    bool RemovalTakesStartBarline(const CSystem* system, bool keepLeft) const;

    // --- commands with undo -------------------------------------------------------------------------
    CSystem* InsertSystem(COperationRecorder& recorder, int index, int barlineStyle);
    CStaff* InsertStaff(COperationRecorder& recorder, int ossiaKind, int index);
    void CreateMissingMeasures(int staffIndex, COperationRecorder& recorder);
    CSystem* CreateMeasure(int systemIndex, int staffIndex, COperationRecorder& recorder);
    // Deletes this one staff (CStaff::Delete takes the ossia staves of a regular staff with it): its span
    // data, contents and measures, the bracketing kept for undo, then the staff.
    void DeleteStaffWithUndo(COperationRecorder& recorder, CStaff* staff);
    // Deletes a system: its measures first, then the system.
    void DeleteSystemWithUndo(COperationRecorder& recorder, CSystem* system);

    // --- passes over the whole part ---------------------------------------------------------------------
    int32_t NumberMeasures();
    void LinkTimeSignatures();
    void PropagateTempo();
    void LinkAllKeySignatures();
    void RenumberEndings();
    void RefreshSystemMidiFlags();
    // Every system's timing pass.
    void ComputeAllEventTimes();
    // After recognition: a system that holds only a clef before a left repeat takes over the next
    // system, and a system that holds only signature changes goes into the one before it. With undo.
    void NormalizeSystemEnds(COperationRecorder& recorder);
    // Every system's event times and horizontal spacing, with undo.
    void UpdateAllSpacing(COperationRecorder& recorder);
    // Rebuilds the page vector: systems into lines, lines onto pages (Pagination.cpp).
    void Paginate(std::vector<std::unique_ptr<CPageLayout>>& pages, CPageFormatList& formats, bool endless);
    // Takes over the other manager's staves' music and all its systems, after this manager's systems. The
    // staves pair from the top (from the bottom with `fromBottom`) while their ossia kinds and percussion
    // clefs agree; a staff without a partner gets one, with empty measures, on the other side.
    void AppendSystemsOf(CSystemManager& other, bool fromBottom);
    // Copies every system into the target part from the start index, then every mapped staff's staff-level
    // content; the target part rebuilds its bracketing (PartCopy.cpp).
    bool CopyIntoPart(CSystemManager* target, int start, COperationRecorder& recorder, CPartCopyMap& map,
                      CPartCopyOptions* options);
    // Every system with a selected measure updates its times and spacing; true when there was one.
    bool UpdateSystemsWithSelection(COperationRecorder& recorder);
    // With exactly two regular staves: one grand staff over them (and an ossia staff between them).
    void SetGrandStaffBrackets(COperationRecorder& recorder);
    void RelinkAllClefs();
    // The passes that turn a freshly recognised part into a consistent one (SystemManagerEditing.cpp).
    void FinishRecognition(COperationRecorder& recorder);
    // Empties the part down to one empty system of one staff, with undo.
    void ClearAll(COperationRecorder& recorder);
    // Deletes the selection; a system left with only hidden measures is deleted.
    void DeleteSelection(COperationRecorder& recorder);
    // Every system after the first loses its own time signature; the first gets common time when it has
    // none.
    void KeepFirstTimeSignatureOnly(COperationRecorder& recorder);
    // The laid-out measures of the first system update their events, and so on through their staves.
    void RefreshVerticalEvents(COperationRecorder& recorder);
    // A measure in every system for the staff with the id; with a template staff each takes its
    // measure's parameters, and the first its start clef.
    CStaff* AddStaffMeasures(COperationRecorder& recorder, int32_t staffId, const CStaff* templateStaff);
    // Pan hard left on the first staff, hard right on the second, in "Change controller value".
    void PanStaffPair(COperationRecorder& recorder, CStaff* first, CStaff* second);

    // --- forwarders over the staves and systems -----------------------------------------------------------
    void DeselectAll();
    void CollectSelection(std::vector<CChunk*>& list);
    int CountSelectedEvents() const;
    void BeamSelection(COperationRecorder& recorder);
    bool FlipSelectedStems(COperationRecorder& recorder);
    void SplitSelectedChords(COperationRecorder& recorder);
    void MergeSelectedEvents(COperationRecorder& recorder);
    void SplitSelectedEvents(COperationRecorder& recorder);
    // Nothing for no selected event, a split for one, a merge for more.
    void MergeOrSplitSelectedEvents(COperationRecorder& recorder);
    void SwapSelectedVoices(COperationRecorder& recorder);
    void ToggleHookSides(COperationRecorder& recorder);
    void ClearSelectedArticulations(COperationRecorder& recorder);
    void ClearPermanentVoiceOfSelected(COperationRecorder& recorder);
    bool HumanizeVelocities(COperationRecorder& recorder, double factor);
    bool HumanizeTempi(COperationRecorder& recorder, double factor);
    bool SetVelocities85(COperationRecorder& recorder);
    bool DeleteInvisibleTempoMarks(COperationRecorder& recorder);
    void SetHairpinVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind);
    void SetCrescendoVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind);
    void SetSlurExtension(COperationRecorder& recorder, int32_t value, bool enabled);
    void SetTrillProperties(COperationRecorder& recorder, int32_t level);
    void SetAccelerandoValues(COperationRecorder& recorder, int32_t begin, int32_t end, int kind);
    void ResetTextStyles(COperationRecorder& recorder, int value);
    void SetSelectedTextStyle(COperationRecorder& recorder, int style);
    void RemapTextStyles(COperationRecorder& recorder, const std::map<int, int>& styleMap);
    void SetArpeggioStyle(COperationRecorder& recorder, uint8_t style);
    void ChangeDurationParam(COperationRecorder& recorder, int parameter, int32_t value, bool stems,
                             bool rests);
    void SetTupletData(COperationRecorder& recorder, int key, int32_t target, const std::string& text);
    void CopyStartSpacingToHiddenMeasures(COperationRecorder& recorder);
    bool RebeamSelectedMeasures(COperationRecorder& recorder);
    void UnifyKeySignaturesPerSystem(COperationRecorder& recorder);
    void KeepFirstKeySignatureOnly(COperationRecorder& recorder);
    void KeepFirstClefOnly(COperationRecorder& recorder, bool force);
    void RemoveRedundantClefs(COperationRecorder& recorder);
    void RemoveRedundantKeySignatures(COperationRecorder& recorder);
    void LayoutAllVoices();
    // use[4 * staff + voice] for the first kMaxVoiceStaves staves; the rest of the table is cleared.
    static constexpr int kMaxVoiceStaves = 100;
    void GetVoiceUse(std::array<uint8_t, 4 * kMaxVoiceStaves>& use) const;
    // Every voice whose entry is 0 is deleted from its staff.
    void DeleteVoices(COperationRecorder& recorder, const std::vector<uint8_t>& keep);
    void UpdateAllSpanSegments();
    // Staff k takes template table[k] where it differs.
    void SetStaffTemplates(COperationRecorder& recorder, const std::vector<int>& table);
    void ShiftRecogPages(int offset);
    // Of two consecutive ossia staves, the first hands its span data and content to the second.
    void MergeOssiaPairs();

    // --- selection, listing, ZAZ ----------------------------------------------------------------------
    void SetSavedSelection(bool value);
    bool SaveSelection();
    void AddToList(std::vector<CScoreObject*>& list);
    // What AddToList lists, handed to `sink` a system, staff or shared object (with all below it) at a time.
    void ListOwnedInPieces(const std::function<void(const std::vector<CScoreObject*>&)>& sink);
    void WriteStaffIds(CZazWriter& writer) const;
    void WriteSystemIds(CZazWriter& writer) const;
    void WriteStaves(CZazWriter& writer, bool selectionOnly) const;
    void WriteSystems(CZazWriter& writer, bool selectionOnly) const;

    // Barlines, time and key signatures are shared by systems and measures and owned here.
    CBarlineChunk* AdoptBarline(std::unique_ptr<CBarlineChunk> barline);
    CTimeSignatureChunk* AdoptTimeSignature(std::unique_ptr<CTimeSignatureChunk> signature);
    CKeySignatureChunk* AdoptKeySignature(std::unique_ptr<CKeySignatureChunk> signature);
    // Destroys the barlines no system uses and the signatures that govern nothing.
    void DropUnused();

private:
    // Calls `visit` with each object the manager owns directly; each lists the rest below it.
    template <class Visit> void ForEachOwnedSubtree(Visit&& visit);
    void NumberStaves();
    void NumberSystems();
    // A staff at `index` with an empty shown measure in every system.
    CStaff* CreateStaffWithMeasures(int ossiaKind, int index);
    std::unique_ptr<CBarlineChunk> MakeBarline(int32_t id, int type);

    CPart* part_ = nullptr;
    // Moves on whenever staves or systems come or go, so that a layout can tell it is out of date.
    uint32_t structureStamp_ = 0;
    std::vector<std::unique_ptr<CSystem>> systems_;
    // Where the last search by id ended: operations resolve their systems in order, so the next one is
    // usually there or just after it.
    mutable std::atomic<size_t> systemSearchHint_{0};
    std::vector<std::unique_ptr<CStaff>> staves_;
    CIdCounter* idCounter_;
    CIdCounter ownCounter_{0};
    std::vector<std::unique_ptr<CBarlineChunk>> barlines_;
    std::vector<std::unique_ptr<CTimeSignatureChunk>> timeSignatures_;
    std::vector<std::unique_ptr<CKeySignatureChunk>> keySignatures_;
};

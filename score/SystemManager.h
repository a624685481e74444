#pragma once
// The staves and systems of one part, in order, with the barlines, time signatures and key signatures
// they share. It keeps their indexes equal to their positions, builds and removes staves and systems (the
// plain mechanics the undo operations execute, and commands that record those operations), runs the
// passes over the whole part and writes the part's staff and system records.
#include "undo/IdCounter.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

class CBarlineChunk;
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
    // Deletes a staff: measures first, bracketing kept for undo, then the staff.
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
    // TODO: RelinkAllClefs, FinishRecognition, ClearAll, DeleteSelection,
    // KeepFirstTimeSignatureOnly, RefreshVerticalEvents, AddStaffMeasures, PanStaffPair and the manager's
    // forwarding table over staves and systems come with the rest of the part's editing.

    // --- selection, listing, ZAZ ----------------------------------------------------------------------
    void SetSavedSelection(bool value);
    bool SaveSelection();
    void AddToList(std::vector<CScoreObject*>& list);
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
    void NumberStaves();
    void NumberSystems();
    // A staff at `index` with an empty shown measure in every system.
    CStaff* CreateStaffWithMeasures(int ossiaKind, int index);
    std::unique_ptr<CBarlineChunk> MakeBarline(int32_t id, int type);

    CPart* part_ = nullptr;
    // Moves on whenever staves or systems come or go, so that a layout can tell it is out of date.
    uint32_t structureStamp_ = 0;
    std::vector<std::unique_ptr<CSystem>> systems_;
    std::vector<std::unique_ptr<CStaff>> staves_;
    CIdCounter* idCounter_;
    CIdCounter ownCounter_{0};
    std::vector<std::unique_ptr<CBarlineChunk>> barlines_;
    std::vector<std::unique_ptr<CTimeSignatureChunk>> timeSignatures_;
    std::vector<std::unique_ptr<CKeySignatureChunk>> keySignatures_;
};

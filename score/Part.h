#pragma once
// A part of the score: a set of staves laid out on pages of its own. It owns its system manager (staves
// and systems), its page formats, its page images and the header settings of its first page.
#include "score/PageFormat.h"
#include "score/PageImageList.h"
#include "score/ScoreObject.h"
#include "undo/IdCounter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBarlineChunk;
class CChunk;
class CMeasure;
class CPartCopyMap;
class CPlayOrderList;
struct CPartCopyOptions;
class CNewScoreInfo;
struct CSystemDescriptor;
class CIdAssigner;
class CPageLayout;
class CHitRect;
class CScoreDrawContext;
class CSelectionRect;
struct CDeviceRect;
class IPageDrawEditor;
class CSystemBlock;
class IPageArrangement;
class COperationRecorder;
class CProgressTracker;
class CScore;
class CStaff;
class CSystem;
class CSystemManager;
class CZazReader;
class CZazWriter;

// The choices of "Unify Score".
struct CUnifyScoreOptions {
    bool unifyKeys = true;
    // True: one key signature for the whole staff (its first); false: system by system, after the top staff.
    bool keysFromFirstMeasure = false;
    bool unifyTimes = true;
    bool unifyClefs = true;
    bool parseClefChanges = false;
};

class CPart : public CScoreObject {
public:
    // The first version whose part records hold the title and composer offsets.
    static constexpr uint16_t kVersionWithOffsets = 523;
    // Part parameters.
    enum Param : int {
        kParamShowTitle = 0,
        kParamShowComposer = 1,
        kParamTitleOffset = 2,
        kParamComposerOffset = 3
    };

    explicit CPart(int32_t id);
    ~CPart() override;

    CScore* GetScore() const { return score_; }
    void SetScore(CScore* score) { score_ = score; }
    int GetIndex() const { return index_; }
    void SetIndex(int index) { index_ = index; }
    CSystemManager* GetSystemManager() const { return systemManager_.get(); }
    // Deletes, with undo, every ossia staff that no ossia runs on any more.
    void RemoveEmptyOssiaStaves(COperationRecorder& recorder);
    CIdCounter* GetIdCounter() const;

    // --- structure ----------------------------------------------------------------------------------
    // One staff, one system with its measure and its two barlines, all with fresh ids.
    void InitDefault(CScore* score);
    void InitWithIds(CScore* score, int32_t staffId, int32_t systemId, int32_t measureId,
                     int32_t startBarlineId, int32_t endBarlineId);
    // Joins a loaded part to its score and makes its system manager, sized from the pending rows.
    void AttachAfterLoad(CScore* score);
    // The same without a score (a clone in the making).
    void CreateManagerFromLinks(CIdCounter* counter);
    CStaff* CreateStaff(int index, int32_t id, int ossiaKind);
    CSystem* FindSystemById(int32_t id, int* index = nullptr) const;
    CBarlineChunk* FindBarlineChunk(int32_t id) const;
    int GetSystemCount() const;
    int GetStaffCount() const;
    int32_t NumberMeasures();

    // --- name and parameters ------------------------------------------------------------------------
    const std::string& GetName() const { return name_; }
    void SetNameDirect(const std::string& name) { name_ = name; }
    void SetName(COperationRecorder& recorder, const std::string& name);
    int32_t GetParam(int n) const;
    void SetParamValue(int n, int32_t value);
    void ChangeParam(COperationRecorder& recorder, int n, int32_t value);
    CPageFormatList& PageFormats() { return pageFormats_; }
    const CPageFormatList& PageFormats() const { return pageFormats_; }
    // With `rescale` every line keeps its systems: their widths are captured per line before the change
    // and scaled to the new usable width after it.
    void SetPageTemplates(COperationRecorder& recorder, const CPageFormatList& formats, bool rescale,
                          CProgressTracker* progress);

    // --- new parts ----------------------------------------------------------------------------------
    // Sets a new part up from the new-score settings: header flags and name, number of systems x measures
    // per system measures, the staves of the system description with their bracketing and instrument
    // templates, a common-time signature, staff spacing, clefs and keys, and the page templates.
    void ApplyNewScoreSettings(COperationRecorder& recorder, const CPageFormat& pageFormat,
                               const CNewScoreInfo& info, const CSystemDescriptor& system,
                               const CPageFormatList& formats);
    // Staff spacing, line distance, and (when asked for) a clef and key signature on every staff.
    void ApplyStaffSettings(COperationRecorder& recorder, const CNewScoreInfo& info);
    // From system `first` to `last`, `count` systems on each line, sharing its width equally.
    void SetSystemsPerLine(COperationRecorder& recorder, int first, int last, int count);

    // --- page images --------------------------------------------------------------------------------
    CPageImageList& PageImages() { return pageImages_; }
    const CPageImageList& PageImages() const { return pageImages_; }
    bool GetPageImage(int i, std::string& path, int32_t& page) const;
    bool SetPageImage(int i, const std::string& path, int32_t pageNumber, const std::string& fallbackFolder);
    void PrepareBitmapSlots(std::vector<QImage>& bitmapSlots) const { pageImages_.ResizeSlots(bitmapSlots); }
    // The part's rows tagged with its index, padded with empty rows up to the number of layout pages.
    void ListPageImages(std::vector<CPageImageRow>& rows) const;
    bool HasPageImages() const { return pageImages_.HasImages(); }
    bool AllPageImagesLoaded() const { return pageImages_.AllLoaded(); }

    // --- pages --------------------------------------------------------------------------------------
    // The layout pages of the last pagination (PartPages.cpp).
    void Paginate(bool endless);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    CPageLayout* GetPage(int i) const;
    CPageLayout* GetFirstPage() const { return GetPage(0); }
    CPageLayout* GetLastPage() const { return GetPage(GetPageCount() - 1); }
    bool IsFirstPage(const CPageLayout* page) const { return page && GetFirstPage() == page; }
    CPageLayout* GetPreviousPage(const CPageLayout* page) const;
    CPageLayout* GetNextPage(const CPageLayout* page) const;
    void CollectPages(std::vector<CPageLayout*>& pages) const;
    const std::vector<std::unique_ptr<CPageLayout>>& Pages() const { return pages_; }
    CSystemBlock* FindBlockOfSystemIndex(int systemIndex) const;
    CSystemBlock* FindBlockOfSystem(const CSystem* system) const;
    void ArrangePages(IPageArrangement& arrangement);
    // Every page whose device rectangle meets the clip, drawn with the drawing context (PageDrawing.cpp).
    void DrawPages(CScoreDrawContext& context, IPageDrawEditor* editor, const CDeviceRect& clip);
    // The page image of every page i that meets the clip, its bitmap at the context's zoom made once into
    // slot i when that slot is empty (PrepareBitmapSlots empties them).
    void DrawPageImages(CScoreDrawContext& context, const CDeviceRect& clip,
                        std::vector<QImage>& bitmapSlots);
    // The page operations of the same name on every page (with the drawing context); nothing without a
    // band.
    void SelectInRect(CScoreDrawContext& context, const CSelectionRect* band, uint32_t modeWord,
                      int paletteId, uint32_t flags, std::vector<CHitRect*>& touched);
    void CollectMeasuresInRect(CScoreDrawContext& context, const CSelectionRect* band,
                               std::vector<CMeasure*>& measures);
    void CopyParamsFromFollowingAll(COperationRecorder& recorder);
    void Repaginate();
    void BumpLayoutCounter();
    // Whether the pages still describe the part's staves and systems (none came or went since).
    bool IsLayoutCurrent() const;

    // --- copies -------------------------------------------------------------------------------------
    // A copy of the part with the same structure and fresh ids from `counter`, detached from any score;
    // null when the part could not be written and read back whole.
    std::unique_ptr<CPart> Clone(CIdCounter* counter) const;
    // Appends the other part's page images, recognised page formats and music to this part; the other
    // part is left without systems. `fromBottom`: the staves pair from the bottom.
    void AppendPart(CPart& other, bool fromBottom);

    // --- score object -------------------------------------------------------------------------------
    void SetSavedSelection(bool value) override;
    bool SaveSelection() override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void AfterLoad() override;
    void AddToList(CScoreObjectList& list) override;
    // What AddToList lists, handed to `sink` a piece at a time.
    void ListInPieces(const CTreePieceSink& sink);
    void AbandonLoad() override;
    // Checks a loaded tree and takes its shared objects over; false when it is damaged.
    bool ClaimLoadedTree();
    // The part's record, then its staves, its first start barline and its systems.
    void WriteZAZ(CZazWriter& writer, bool selectionOnly = false) const;

    // --- part editing (PartEditing.cpp) ---------------------------------------------------------------
    // A staff at the index in its own step "Create staff": measures in every system (with the reference
    // staff's parameters and first clef), hidden, joined to the reference staff's brackets.
    CStaff* InsertStaff(COperationRecorder& recorder, int index, int ossiaKind, CStaff* reference);
    // Completes the begin and end bits of every bracket grouping, in the step "Change bracketing".
    void RebuildBracketing(COperationRecorder& recorder);
    // `lines` new lines of `systemsPerLine` systems each at the end of the part.
    void AppendLines(COperationRecorder& recorder, int lines, int systemsPerLine);
    // Empties the part and deletes it; closes the step the score opened.
    void DeleteWithUndo(COperationRecorder& recorder);
    // keep[staff * 4 + voice] == 0 deletes that voice (at most 100 staves).
    void DeleteVoices(COperationRecorder& recorder, const std::vector<uint8_t>& keep);
    void KeepFirstTimeSignatureOnly(COperationRecorder& recorder);
    void UnifyKeySignaturesPerSystem(COperationRecorder& recorder);
    // With a progress tracker: one step per staff, in a range of as many steps as there are staves.
    void RemoveRedundantClefs(COperationRecorder& recorder, CProgressTracker* progress);
    void RemoveRedundantKeySignatures(COperationRecorder& recorder, CProgressTracker* progress);
    void KeepFirstKeySignatureOnly(COperationRecorder& recorder);
    void KeepFirstClefOnly(COperationRecorder& recorder, bool force);
    // "Unify Score": one undo step of five progress steps.
    void UnifyScore(COperationRecorder& recorder, const CUnifyScoreOptions& options,
                    CProgressTracker* progress);
    // After recognition, through a recorder without history: the recognised structure is tidied, the
    // regular staves get instruments (and names, pan and brackets) by their count, ossia pairs merge.
    void AssignDefaultInstruments();
    // Forwarders over the selection; each deselects everything afterwards.
    void DeleteSelection(COperationRecorder& recorder);
    void BeamSelection(COperationRecorder& recorder);
    // Deselects only when a stem was flipped.
    bool FlipSelectedStems(COperationRecorder& recorder);
    void SplitSelectedChords(COperationRecorder& recorder);
    void MergeOrSplitSelectedEvents(COperationRecorder& recorder);
    void ClearSelectedPermanentVoices(COperationRecorder& recorder);
    // Every measure recounts its lyric lines and every event measures its syllables with `measure`.
    void MeasureTexts(const std::function<int32_t(const std::string&)>& measure);
    void DeselectAll();
    void ClearMarks();
    // Forwarders over every measure; true when any changed.
    bool HumanizeVelocities(COperationRecorder& recorder, double factor);
    bool SetVelocities85(COperationRecorder& recorder);
    bool HumanizeTempi(COperationRecorder& recorder, double factor);
    bool DeleteInvisibleTempoMarks(COperationRecorder& recorder);
    void SetDynamicsVolume(COperationRecorder& recorder, int volume, int key);
    void SetTempoSymbolTempo(COperationRecorder& recorder, int tempo, int key);
    void SwapSelectedVoices(COperationRecorder& recorder);
    void ToggleSelectedHookSides(COperationRecorder& recorder);
    void ClearSelectedArticulations(COperationRecorder& recorder);
    void ChangeSelectedArticulation(COperationRecorder& recorder, int mark, int placement);
    void ShiftSelected(COperationRecorder& recorder, int steps, int staffChange);
    // Forwarders over every span data of the staves.
    void SetHairpinVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind);
    void SetCrescendoVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind);
    void SetSlurExtension(COperationRecorder& recorder, int32_t value, bool enabled);
    void SetTrillProperties(COperationRecorder& recorder, int32_t level);
    void SetAccelerandoValues(COperationRecorder& recorder, int32_t begin, int32_t end, int kind);
    void UpdateAllSpanSegments();
    // Forwarders over the systems.
    void RespaceAll(COperationRecorder& recorder);
    void SetFirstLineIndent(COperationRecorder& recorder, int32_t indent);
    void SetSystemsParam0(COperationRecorder& recorder, int32_t value);
    void SetAllMeasureParams(COperationRecorder& recorder, int32_t value, int32_t upper, int32_t lower);
    void SetAllMeasureParam2(COperationRecorder& recorder, int32_t distance);
    void AddSelectedToSelection(std::vector<CChunk*>& selection);
    // Systems first..last (-1: from the first, to the last); staff -1: every staff.
    void SelectAllInRange(std::vector<CChunk*>& selection, int first, int last, int staff);
    void CollectMeasuresInRange(std::vector<CMeasure*>& list, int first, int last, int staff);

    // Copies this part's music into the target part from system index `start` (PartCopy.cpp).
    bool CopyIntoPart(CPart* target, int start, COperationRecorder& recorder, CPartCopyMap& map,
                      CPartCopyOptions* options);

    // The systems in the order they sound (repeats, endings and jumps followed), into a list the caller
    // owns. The builder lives with the MIDI model that walks its lists, so this is defined there
    // (midi/PlayOrder.cpp).
    void BuildPlayOrder(CPlayOrderList& list);
    // The least common multiple, from 1, of the divisions per quarter of every rest and stem of the part;
    // INT32_MAX when it grows past that.
    int32_t GetDivisionsLcm() const;

private:
    CScore* score_ = nullptr;
    // Destroyed before the system manager, whose systems and measures they point at.
    std::vector<std::unique_ptr<CPageLayout>> pages_;
    uint32_t pagedStamp_ = 0;
    std::unique_ptr<CSystemManager> systemManager_;
    int index_ = 0;
    std::string name_;
    bool showTitle_ = false;
    bool showComposer_ = false;
    int32_t titleOffset_ = 0;
    int32_t composerOffset_ = 0;
    CPageFormatList pageFormats_;
    CPageImageList pageImages_;
    // Look-ups into the staff and system rows of the pending links.
    std::array<CLinkRowPlaces, 2> linkPlaces_;
};

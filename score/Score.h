#pragma once
// The root of a document's score: the parts, and the score-wide tables every part shares (instrument
// templates, percussion keys, text styles, saved MIDI port volumes, the drum-track plan), the default
// tempo, title and composer, the page-view mode and the layout generation counter. Its 'scor' record is
// the first record of every ZAZ file.
#include "notation/StyledText.h"
#include "score/BlockStaffRow.h"
#include "score/DrumTrackPlan.h"
#include "score/ETextStyleMgr.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/IdAssigner.h"
#include "score/InstrumentTemplateTable.h"
#include "score/ScoreObject.h"
#include "score/SystemBlock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLoadedObjects;
class CMidiSyncObject;
class CNewScoreInfo;
class CPageFormat;
class CPageFormatList;
class CPageLayout;
class CScoreDrawContext;
struct CDeviceRect;
class IPageDrawEditor;
class QImage;
class IPageArrangement;
struct CSystemDescriptor;
class CSystemTemplateTable;
class COperationRecorder;
struct CPageImageRow;
class IScoreMidiModel;
class CPart;
class CProgressTracker;
class CZazReader;
class CZazWriter;
class IPropertiesOwner;
class IScoreDocument;

// The General MIDI percussion key of each staff step -8 to +16 of a percussion staff (entry k: step k - 8).
struct CPercussionKeyMap {
    static constexpr int kSize = 25;
    static constexpr int kLowestStep = -8;
    std::array<uint8_t, kSize> keys{36, 61, 60, 63, 35, 37, 38, 42, 46, 44, 45, 69, 49,
                                    51, 53, 74, 54, 55, 56, 76, 57, 75, 59, 79, 81};
    friend bool operator==(const CPercussionKeyMap&, const CPercussionKeyMap&) = default;
};

// What a load ended with, for the caller's message.
enum class ZazLoadResult {
    Loaded,
    NotZaz,  // unknown magic: no message
    TooNew,  // version above the one this program writes; "Incorrect file version" was shown
    Damaged, // a record or the score body ran past its bounds
};

class CScore : public CScoreObject {
public:
    // Version gates of the score record's body.
    static constexpr uint16_t kVersionWithCurrentPart = 513;
    static constexpr uint16_t kVersionWithScannedLayout = 516;
    static constexpr uint16_t kVersionWithDrumMix = 525;
    static constexpr uint16_t kVersionWithPortVolumes = 528;

    static constexpr int kPortCount = 32;
    static constexpr int32_t kDefaultPortVolume = 0xCCCC;
    static constexpr int32_t kDefaultDrumPan = 64;
    static constexpr int32_t kDefaultDrumVolume = 100;
    // pageViewMode: one endless line per part.
    static constexpr int32_t kSinglePageMode = 3;
    // Parameter numbers of ChangeParam.
    static constexpr int kParamScannedLayout = 0;

    CScore();
    ~CScore() override;
    CScore(const CScore&) = delete;
    CScore& operator=(const CScore&) = delete;

    // --- document -------------------------------------------------------------------------------------
    void SetDocument(IScoreDocument* document) { document_ = document; }
    IScoreDocument* GetDocument() const { return document_; }
    // The preferences travel inside the score record; the document that takes the score hands over its own.
    void SetDocumentPreferences(IPropertiesOwner* preferences) { preferences_ = preferences; }
    IPropertiesOwner* GetDocumentPreferences() const { return preferences_; }
    CIdCounter* GetIdCounter() const;
    IScoreMidiModel* GetMidi() const;
    void AttachMidi(CMidiSyncObject* model, bool linkBack);
    void PushPortVolumes(IScoreMidiModel* model) const;

    // --- parameters and tables ------------------------------------------------------------------------
    const std::string& GetTitle() const { return title_; }
    const std::string& GetComposer() const { return composer_; }
    void SetTitle(const std::string& title) { title_ = title; }
    void SetComposer(const std::string& composer) { composer_ = composer; }
    struct Tempo {
        int32_t noteValue = 4;
        int32_t dots = 0;
        int32_t bpm = 120;
        friend bool operator==(const Tempo&, const Tempo&) = default;
    };
    Tempo GetDefaultTempo() const { return tempo_; }
    // The default tempo in quarter notes per minute is DefaultQuarterTempo (score/TempoLength.h).
    // One undo step "Set default tempo".
    void SetDefaultTempo(COperationRecorder& recorder, int32_t noteValue, int32_t dots, int32_t bpm);
    // Records the change of a score parameter inside the caller's step.
    void ChangeParam(COperationRecorder& recorder, int param, int32_t value);
    // What the default-tempo operation executes.
    void ApplyDefaultTempo(int32_t noteValue, int32_t dots, int32_t bpm);
    // The score's one parameter (0: the scanned-layout flag); other numbers read 0 and change nothing.
    int32_t GetParam(int param) const;
    void SetParam(int param, int32_t value);
    bool HasScannedLayout() const { return scannedLayout_; }

    CInstrumentTemplateTable& InstrumentTemplates() { return *instrumentTemplates_; }
    const CInstrumentTemplateTable& InstrumentTemplates() const { return *instrumentTemplates_; }
    CETextStyleMgr& TextStyles() { return textStyles_; }
    const CETextStyleMgr& TextStyles() const { return textStyles_; }
    CDrumTrackPlan& DrumPlan() { return drumPlan_; }
    const CDrumTrackPlan& DrumPlan() const { return drumPlan_; }
    CPercussionKeyMap& PercussionKeys() { return percussionKeys_; }
    CHitRectPool& HitRects() { return hitRects_; }
    CHandlePool& Handles() { return handles_; }
    CControllerHandlePool& VelocityHandles() { return velocityHandles_; }
    CControllerHandlePool& TempoHandles() { return tempoHandles_; }
    CStaffLabelPool& StaffLabels() { return staffLabels_; }
    // The four pools the layout rows take their records from.
    CLayoutPools LayoutPools() { return {&hitRects_, &handles_, &velocityHandles_, &tempoHandles_}; }
    // The key of a notehead position on its own staff between steps -8 and +16; 0 anywhere else.
    int GetPercussionKey(int32_t position) const;
    int32_t GetPortVolumeLeft(int port) const { return portVolumeLeft_.at(static_cast<size_t>(port)); }
    int32_t GetPortVolumeRight(int port) const { return portVolumeRight_.at(static_cast<size_t>(port)); }
    void SetPortVolumes(int port, int32_t left, int32_t right);
    int32_t GetDrumPan() const { return drumPan_; }
    int32_t GetDrumVolume() const { return drumVolume_; }

    // --- parts ----------------------------------------------------------------------------------------
    int GetPartCount() const { return static_cast<int>(parts_.size()); }
    CPart* GetPart(int index) const;
    CPart* GetCurrentPart() const { return currentPart_; }
    void SetCurrentPart(CPart* part) { currentPart_ = part; }
    // The current part's id as the score record gave it (read while loading).
    int32_t GetCurrentPartId() const { return currentPartId_; }
    void AddPart(std::unique_ptr<CPart> part);
    // Makes a new part with `partId` before position `index` (at the end when index is the part count);
    // `ids` are its staff, system, measure, start barline and end barline.
    CPart* InsertNewPart(int index, int32_t partId, const std::array<int32_t, 5>& ids);
    void RemovePartAt(int index);
    CPart* FindPartById(int32_t id) const;
    int IndexOfPart(const CPart* part) const;
    void NumberParts();
    CPart* GetFirstSelectedPart() const;
    int CountPartsWithSelection();
    void SetDrumPlan(const CDrumTrackPlan* plan, CPart* part);

    // --- layout ---------------------------------------------------------------------------------------
    int32_t GetLayoutCounter() const { return layoutCounter_; }
    void SetLayoutCounter(int32_t value) { layoutCounter_ = value; }
    // Moves the layout generation on; it is never 0.
    void AdvanceLayoutCounter();
    int32_t GetPageViewMode() const { return pageViewMode_; }
    void SetPageViewMode(int32_t mode);
    void Repaginate(CPart* part);
    // The width of a text in the lyric style at scale 100; the view gives it from its device context.
    using TextWidthMeasure = std::function<int32_t(const std::string&)>;
    // Every measure counts its lyric lines; with a measure, every syllable takes its width from it, and
    // with a block measure every free text its extent.
    void MeasureAll(const TextWidthMeasure& measure, const TextBlockMeasure& blockMeasure = {});
    // MeasureAll, then every part paginated twice (the second pass sees the first one's line starts).
    void LayoutAll(const TextWidthMeasure& measure);
    // The list of every layout page of every part, parts in order; each page learns its index in it.
    void RebuildPageList();
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    CPageLayout* GetPage(int index) const;
    int IndexOfPage(const CPageLayout* page) const;
    // Every line of every page builds its rows' hit rectangles and handles again.
    void RelayoutAllPages();
    // Places every page of every part in the arrangement.
    void ArrangePages(IPageArrangement& arrangement);
    // Drawing every part's pages that meet the clip (device units), with the drawing context.
    void DrawPages(CScoreDrawContext& context, IPageDrawEditor* editor, const CDeviceRect& clip);
    // The page images of part i from slot list i, for i below both the part count and the slot count.
    void DrawPageImages(CScoreDrawContext& context, const CDeviceRect& clip,
                        std::vector<std::vector<QImage>>& partSlots);
    // One slot list per part, each sized by its part, every slot empty (a new zoom wants new bitmaps).
    void PrepareBitmapSlots(std::vector<std::vector<QImage>>& partSlots) const;

    // --- page images ----------------------------------------------------------------------------------
    void ListPageImages(std::vector<CPageImageRow>& rows) const;
    bool HasPageImages() const;
    // Nothing when the part index is out of range.
    void SetPageImage(int partIndex, int pageIndex, const std::string& path, int32_t pageNumber,
                      const std::string& fallbackFolder);
    // True when every part's page images are loaded.
    bool CheckImageAssociations() const;

    // --- passes over every part -----------------------------------------------------------------------
    void NumberAllMeasures();
    void LinkAllKeySignatures();
    void ComputeAllEventTimes();
    void RefreshAllSystemMidi();
    // Every part's systems re-derive what they keep of their music: the longest measure of each and the
    // segments of the spans that cross them.
    void RefreshAllSystems();

    // --- creation, import and merging -----------------------------------------------------------------
    // `choice` kFromSettings builds the score from the settings; any other choice reads entry `choice` of
    // the template table ("Templates/" + its file name in the data folder) and gives it the chosen page
    // templates. False when the template file cannot be read (the loader has said why).
    static constexpr int kFromSettings = 1;
    bool CreateNew(IScoreDocument* document, const CSystemTemplateTable& templates, int choice,
                   const CPageFormat& pageFormat, CNewScoreInfo& info, CSystemDescriptor& staffSettings,
                   const CPageFormatList& formats);
    // Inserts a part at `index` in one step "Insert part" and lets it set itself up from the settings.
    CPart* BuildFirstPartFromSettings(COperationRecorder& recorder, int index, const CPageFormat& pageFormat,
                                      const CNewScoreInfo& info, const CSystemDescriptor& staffSettings,
                                      const CPageFormatList& formats);
    // The editor's new part: a part built from the new-part settings, inserted at `index` (held inside
    // the score) in its own step "Insert part"; the new part's index, -1 when none was made.
    int AddPartFromSettings(COperationRecorder& recorder, int index, const CPageFormat& pageFormat,
                            const CNewScoreInfo& info, const CSystemDescriptor& staffSettings,
                            const CPageFormatList& formats);
    // Every part takes the mode, paper, orientation and templates of `formats`; its recognised pages'
    // formats stay its own.
    void ApplyPageTemplatesToAllParts(COperationRecorder& recorder, const CPageFormatList& formats,
                                      bool rescale, CProgressTracker* progress);
    // NIFF import (defined with the importer in interchange/niff/): the file becomes a new part of this
    // score, laid out for the view; nothing of it is undoable. False when the file was refused (the user
    // has been told) and the score is as it was. LoadNIFF first makes `document` the score's document.
    bool LoadNIFF(IScoreDocument* document, const std::string& path);
    bool ImportNIFF(const std::string& path);
    // The clean-up after recognised pages were merged into the score.
    void FinishRecognisedScore();
    // A score whose first system is in 2/4 plays a quarter at 60 per minute; inside the caller's step.
    void ApplyTwoFourTempoRule(COperationRecorder& recorder);
    // Moves the first part of `other` into this score: as a part of its own when `asNewPart` is set or this
    // score has none, else appended to this score's last part. False when nothing was moved (the other
    // score keeps its part). Appending to the last part: `value` set lets new staves join at the top.
    bool AppendScore(CScore& other, bool asNewPart, int32_t value);
    // A new score for `document` holding copies of `part`, or of every part when it is null; null when a
    // part could not be copied whole.
    std::unique_ptr<CScore> CloneIntoNewScore(IScoreDocument* document, const CPart* part) const;

    // --- score-wide editing (ScoreWideEditing.cpp) ----------------------------------------------------
    // Each opens its own undo step; true when anything changed.
    bool CompressVelocities(COperationRecorder& recorder, double factor);
    bool ResetVelocities(COperationRecorder& recorder);
    bool RemoveUnsetTempoMarks(COperationRecorder& recorder);
    bool CompressTempos(COperationRecorder& recorder, double factor);
    // kind 1 crescendo, 2 decrescendo.
    void SetHairpinVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind);
    void SetCrescendoTextVelocities(COperationRecorder& recorder, int32_t begin, int32_t end, int kind);
    void SetSlurExtendDuration(COperationRecorder& recorder, int32_t value, bool enabled);
    void SetTrillProperties(COperationRecorder& recorder, int32_t level);
    void SetAccelerandoValues(COperationRecorder& recorder, int32_t begin, int32_t end, int kind);
    void SetDynamicSymbolVolume(COperationRecorder& recorder, int volume, int symbol);
    void SetTempoSymbolTempo(COperationRecorder& recorder, int tempo, int symbol);
    // Inside the caller's step.
    void SetArpeggioStyleAll(COperationRecorder& recorder, uint8_t style);
    void ChangeDurationParamAll(COperationRecorder& recorder, int parameter, int32_t value, bool stems,
                                bool rests);
    void SetTupletDataAll(COperationRecorder& recorder, int32_t count, int32_t normal,
                          const std::string& label);
    void ResetTextStyleAll(COperationRecorder& recorder, int style);
    void SetTextStyleOfSelected(COperationRecorder& recorder, int style);
    void RemoveEmptyOssiaStaves(COperationRecorder& recorder);
    void LayoutAllVoices();
    bool RebeamSelectedMeasures(COperationRecorder& recorder);
    bool UpdateSystemsWithSelection(COperationRecorder& recorder);
    // A new empty part at the index in its own step "Insert part", from six fresh ids.
    CPart* InsertPartWithUndo(COperationRecorder& recorder, int index);
    // Its own step "Delete part"; the other parts are renumbered and repaginated.
    void DeletePartWithUndo(CPart* part, COperationRecorder& recorder);
    void ReplaceInstrumentTemplatesWithUndo(COperationRecorder& recorder,
                                            const CInstrumentTemplateTable& table);
    void SetInstrumentTemplates(const CInstrumentTemplateTable& table);
    void ChangeTextStylesWithUndo(COperationRecorder& recorder, const CETextStyleMgr& styles);
    // The other score's template table and text styles.
    void CopyTablesFrom(const CScore& other);

    // --- ZAZ ------------------------------------------------------------------------------------------
    // Header, the score record and every part's records (with `selectionOnly`, only the flagged parts).
    void WriteZAZ(CZazWriter& writer, bool selectionOnly) const;
    // The 'scor' record alone (frame, part ids, body).
    void WriteScoreRecord(CZazWriter& writer, bool selectionOnly) const;
    // Checks the header, reads the records on the progress worker (`showProgress` false: on this thread)
    // and finishes the score. On failure the score is left as it was before, apart from the tables the
    // score body had already replaced. False on failure; LastLoadResult says why.
    bool LoadZAZ(IScoreDocument* document, CZazReader& reader, bool showProgress = true);
    ZazLoadResult LastLoadResult() const { return lastLoadResult_; }
    // The work of the progress worker; `reader` is positioned after the header.
    bool ReadZAZ(CProgressTracker* progress, CZazReader& reader);
    // The score record and the record stream of a current file.
    bool ReadScoreAndRecords(CZazReader& reader, CLoadedObjects& objects, std::vector<uint32_t>& partIds);
    // The score body after the part ids.
    void ReadScoreBody(CZazReader& reader);
    void WriteScoreBody(CZazWriter& writer) const;

    void AddToList(CScoreObjectList& list) override;

private:
    void Renumber() { NumberParts(); }

    IScoreDocument* document_ = nullptr;
    IPropertiesOwner* preferences_ = nullptr;
    CHitRectPool hitRects_;
    CHandlePool handles_;
    CControllerHandlePool velocityHandles_;
    CControllerHandlePool tempoHandles_;
    CStaffLabelPool staffLabels_;
    // Not owned: the parts own their pages.
    std::vector<CPageLayout*> pages_;
    std::unique_ptr<CInstrumentTemplateTable> instrumentTemplates_;
    CPercussionKeyMap percussionKeys_;
    CETextStyleMgr textStyles_;
    std::array<int32_t, kPortCount> portVolumeLeft_{};
    std::array<int32_t, kPortCount> portVolumeRight_{};
    CDrumTrackPlan drumPlan_;
    // Pan and volume of the drum track as last read, written back while no MIDI model holds the track.
    int32_t drumPan_ = kDefaultDrumPan;
    int32_t drumVolume_ = kDefaultDrumVolume;
    CPart* currentPart_ = nullptr;
    int32_t currentPartId_ = 0;
    std::vector<std::unique_ptr<CPart>> parts_;
    int32_t layoutCounter_ = 1;
    int32_t pageViewMode_ = 1;
    Tempo tempo_;
    std::string title_;
    std::string composer_;
    bool scannedLayout_ = false;
    ZazLoadResult lastLoadResult_ = ZazLoadResult::Loaded;
};

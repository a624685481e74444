/*
 * Holds a score's parts, default tempo, port volumes and drum plan, and passes layout, numbering
 * and timing work down to each part and its system manager. The parts own their pages; the score
 * keeps a flat list of plain pointers to them, which Repaginate does not rebuild, so
 * RebuildPageList has to follow before the score's page look-ups are used. Changes to the parts or
 * the tempo are also passed to the MIDI model when one is attached. The record is written and read
 * by two methods that must go through the same fields in the same order.
 */
#include "score/Score.h"

#include "notation/TempoChunks.h"
#include "notation/TextChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/DeferredSpanLayout.h"
#include "score/Measure.h"
#include "score/MidiSyncObject.h"
#include "score/PageLayout.h"
#include "score/PaginationStop.h"
#include "score/Part.h"
#include "score/ScoreDocument.h"
#include "score/ScoreMidiModel.h"
#include "score/ScoreOperations.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "score/TempoLength.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

// Notehead positions of the own staff from step -8 to step +16 (0x8000 is the bottom line).
constexpr int32_t kOwnStaffBit = 0x80000;
constexpr int32_t kBottomLine = 0x8000;

// Reads or writes a preference block through an owner with two empty sets, so that a score without a
// document still keeps the block's place in the record.
IPropertiesOwner& ScratchOwner(std::unique_ptr<IPropertiesOwner>& holder) {
    // The owner lives only as long as the caller's holder, so preferences read into it are dropped
    // when the caller returns.
    holder = std::make_unique<IPropertiesOwner>();
    holder->BeginPreferences();
    holder->BeginSettings();
    return *holder;
}

} // namespace

CScore::CScore()
    : CScoreObject(kTagScore, 0), instrumentTemplates_(std::make_unique<CInstrumentTemplateTable>()) {
    // These volumes also stand for a record too old to carry any, since ReadScoreBody then leaves
    // the arrays alone.
    portVolumeLeft_.fill(kDefaultPortVolume);
    portVolumeRight_.fill(kDefaultPortVolume);
}

CScore::~CScore() {
    // The current part and the page list only borrow from the parts, so they are emptied before
    // the parts are destroyed.
    currentPart_ = nullptr;
    pages_.clear();
    parts_.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Tempo

int32_t DefaultQuarterTempo(const CScore& score) {
    const CScore::Tempo tempo = score.GetDefaultTempo();
    return BeatTempoToQuarterTempo(tempo.noteValue, tempo.dots, tempo.bpm);
}

// ---------------------------------------------------------------------------------------------------------
// Document and MIDI

CIdCounter* CScore::GetIdCounter() const {
    return document_ ? document_->GetIdCounter() : nullptr;
}

IScoreMidiModel* CScore::GetMidi() const {
    return dynamic_cast<IScoreMidiModel*>(GetMidiObject());
}

void CScore::AttachMidi(CMidiSyncObject* model, bool linkBack) {
    auto* midi = dynamic_cast<IScoreMidiModel*>(model);
    // A model without the interface casts to null. If no MIDI is attached, that equals GetMidi()
    // and nothing happens; otherwise linkBack still replaces the score's link, but no AttachScore
    // follows.
    if (midi == GetMidi())
        return;
    if (linkBack)
        SetMidiObject(model);
    if (midi)
        midi->AttachScore(this);
}

void CScore::PushPortVolumes(IScoreMidiModel* model) const {
    if (!model)
        return;
    for (int port = 0; port < kPortCount; ++port) {
        model->SetPortVolumeLeft(portVolumeLeft_[static_cast<size_t>(port)], port);
        model->SetPortVolumeRight(portVolumeRight_[static_cast<size_t>(port)], port);
    }
}

void CScore::SetPortVolumes(int port, int32_t left, int32_t right) {
    // Changes the stored values only; a model hears of them through PushPortVolumes. While a model
    // is attached, WriteScoreBody saves the model's volumes and not these.
    if (port < 0 || port >= kPortCount)
        return;
    portVolumeLeft_[static_cast<size_t>(port)] = left;
    portVolumeRight_[static_cast<size_t>(port)] = right;
}

// ---------------------------------------------------------------------------------------------------------
// Parameters

void CScore::ApplyDefaultTempo(int32_t noteValue, int32_t dots, int32_t bpm) {
    // Stored before the model is told, because DefaultTempoChanged carries no values and a model
    // that asks the score must find the new tempo.
    tempo_ = {noteValue, dots, bpm};
    if (IScoreMidiModel* midi = GetMidi())
        midi->DefaultTempoChanged();
}

void CScore::SetDefaultTempo(COperationRecorder& recorder, int32_t noteValue, int32_t dots, int32_t bpm) {
    recorder.Begin(kCaptionSetDefaultTempo);
    recorder.Execute(std::make_unique<COpScoreDefaultTempo>(this, noteValue, dots, bpm));
    recorder.End();
}

void CScore::ChangeParam(COperationRecorder& recorder, int param, int32_t value) {
    // Opens no step of its own, unlike SetDefaultTempo, so the Begin and End around it are left to
    // the caller.
    recorder.Execute(std::make_unique<COpScoreParam>(this, param, value));
}

int32_t CScore::GetParam(int param) const {
    // An unknown parameter reads as 0, and SetParam ignores it.
    return param == kParamScannedLayout ? (scannedLayout_ ? 1 : 0) : 0;
}

void CScore::SetParam(int param, int32_t value) {
    if (param == kParamScannedLayout)
        scannedLayout_ = value != 0;
}

int CScore::GetPercussionKey(int32_t position) const {
    // Counts steps from the bottom line of the own staff: position 0x88000 is step 0 and 0x88002
    // is step 2. A position without the own-staff bit, such as 0x8000, lands far below the lowest
    // step and gets key 0.
    const int32_t step = position - (kOwnStaffBit | kBottomLine);
    if (step < CPercussionKeyMap::kLowestStep ||
        step >= CPercussionKeyMap::kLowestStep + CPercussionKeyMap::kSize)
        return 0;
    return percussionKeys_.keys[static_cast<size_t>(step - CPercussionKeyMap::kLowestStep)];
}

// ---------------------------------------------------------------------------------------------------------
// Parts

CPart* CScore::GetPart(int index) const {
    return index >= 0 && index < GetPartCount() ? parts_[static_cast<size_t>(index)].get() : nullptr;
}

// Appends a part without paginating, unlike InsertNewPart. A MIDI object the part already carries
// is linked in, where InsertNewPart asks the model to add one.
void CScore::AddPart(std::unique_ptr<CPart> part) {
    if (!part)
        return;
    part->SetScore(this);
    CPart* raw = part.get();
    parts_.push_back(std::move(part));
    // Comes before the MIDI insert, which passes on the index set here.
    NumberParts();
    if (IScoreMidiModel* midi = GetMidi())
        if (CMidiSyncObject* midiPart = raw->GetMidiObject())
            midi->InsertLinkedPart(midiPart, raw->GetIndex());
}

CPart* CScore::InsertNewPart(int index, int32_t partId, const std::array<int32_t, 5>& ids) {
    // An index out of range is moved to the nearest end: with three parts, -1 inserts at the front
    // and 9 becomes 3, which appends.
    index = std::clamp(index, 0, GetPartCount());
    auto part = std::make_unique<CPart>(partId);
    part->InitWithIds(this, ids[0], ids[1], ids[2], ids[3], ids[4]);
    CPart* raw = part.get();
    parts_.insert(parts_.begin() + index, std::move(part));
    NumberParts();
    // Every part is paginated again, not just the new one.
    Repaginate(nullptr);
    if (IScoreMidiModel* midi = GetMidi())
        midi->AddPartForScorePart(raw);
    return raw;
}

void CScore::RemovePartAt(int index) {
    if (index < 0 || index >= GetPartCount())
        return;
    // Moved into a local so that the part outlives its place in the list: the current part is
    // compared with it and its MIDI object is read from it before it is destroyed.
    std::unique_ptr<CPart> part = std::move(parts_[static_cast<size_t>(index)]);
    parts_.erase(parts_.begin() + index);
    if (currentPart_ == part.get())
        currentPart_ = nullptr;
    if (IScoreMidiModel* midi = GetMidi())
        if (CMidiSyncObject* midiPart = part->GetMidiObject())
            midi->DestroyLinkedPart(midiPart);
    part.reset();
    NumberParts();
    // Until this call pages_ still holds pointers to the destroyed part's pages; the rebuild
    // clears the list before it reads any of them.
    RebuildPageList();
}

CPart* CScore::FindPartById(int32_t id) const {
    for (const auto& p : parts_)
        if (p->GetId() == id)
            return p.get();
    return nullptr;
}

int CScore::IndexOfPart(const CPart* part) const {
    for (size_t i = 0; i < parts_.size(); ++i)
        if (parts_[i].get() == part)
            return static_cast<int>(i);
    return -1;
}

void CScore::NumberParts() {
    // Must run after each insertion or removal, since every part behind the change has moved by
    // one.
    for (size_t i = 0; i < parts_.size(); ++i)
        parts_[i]->SetIndex(static_cast<int>(i));
}

CPart* CScore::GetFirstSelectedPart() const {
    for (const auto& p : parts_)
        if (p->GetSavedSelection())
            return p.get();
    return nullptr;
}

int CScore::CountPartsWithSelection() {
    int n = 0;
    // SaveSelection runs on every part with no early exit, so counting also renews the saved
    // selections. GetFirstSelectedPart and WriteScoreRecord only read what was saved last.
    for (const auto& p : parts_)
        if (p->SaveSelection())
            ++n;
    return n;
}

void CScore::SetDrumPlan(const CDrumTrackPlan* plan, CPart* part) {
    if (plan)
        drumPlan_ = *plan;
    else
        drumPlan_.Clear();
    // The part is kept even when the plan is null; only the MIDI model is then told that there is
    // none.
    currentPart_ = part;
    if (IScoreMidiModel* midi = GetMidi())
        midi->SetDrumTrackPart(plan ? part : nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Layout

void CScore::AdvanceLayoutCounter() {
    // Steps from -1 straight to 1, so an advance never yields 0.
    layoutCounter_ = layoutCounter_ == -1 ? 1 : layoutCounter_ + 1;
}

void CScore::SetPageViewMode(int32_t mode) {
    pageViewMode_ = mode;
    Repaginate(nullptr);
}

void CScore::Repaginate(CPart* part) {
    // The mode is read at each call, which is why SetPageViewMode only has to store it and
    // paginate again.
    const bool endless = pageViewMode_ == kSinglePageMode;
    if (part) {
        part->Paginate(endless);
    } else {
        for (const auto& p : parts_)
            p->Paginate(endless);
    }
    // Advances once per call, whether one part or all of them were paginated.
    AdvanceLayoutCounter();
}

void CScore::MeasureAll(const TextWidthMeasure& measure, const TextBlockMeasure& blockMeasure) {
    for (const auto& p : parts_) {
        CSystemManager* manager = p->GetSystemManager();
        if (!manager)
            continue;
        for (int i = 0; i < manager->GetSystemCount(); ++i) {
            CSystem* system = manager->GetSystem(i);
            for (int k = 0; system && k < system->GetMeasureCount(); ++k) {
                if (CMeasure* m = system->GetMeasure(k))
                    m->MeasureTexts(measure, blockMeasure);
            }
        }
    }
}

void CScore::LayoutAll(const TextWidthMeasure& measure) {
    // One measuring pass serves both paginations below.
    MeasureAll(measure);
    // Nothing changes a system between the two paginations: the second keeps the first one's lines and
    // pages and starts again at its last line.
    const CPaginationStop kept(-1);
    // Nothing of the first pagination reads the spans: they are made and laid out once, by the second.
    {
        const CDeferredSpanLayout deferred;
        Repaginate(nullptr);
    }
    // Stays outside the inner block, because the deferral must have ended by now while the kept
    // pagination stop is still in force.
    Repaginate(nullptr);
}

void CScore::RebuildPageList() {
    pages_.clear();
    // Counted first so that the list is allocated once.
    size_t count = 0;
    for (const auto& p : parts_)
        count += static_cast<size_t>(p->GetPageCount());
    pages_.reserve(count);
    for (const auto& p : parts_)
        p->CollectPages(pages_);
    // Numbers run on across the parts: with two pages in the first part and three in the second,
    // the second part's pages get 2 to 4.
    for (size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->SetScorePageIndex(static_cast<int32_t>(i));
    AdvanceLayoutCounter();
}

CPageLayout* CScore::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

int CScore::IndexOfPage(const CPageLayout* page) const {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i] == page)
            return static_cast<int>(i);
    return -1;
}

void CScore::RelayoutAllPages() {
    // Walks the score's flat list, so it needs a RebuildPageList since the pages last changed.
    // ArrangePages goes through the parts instead and does not depend on that list.
    for (CPageLayout* page : pages_)
        page->RelayoutAll(false);
}

void CScore::ArrangePages(IPageArrangement& arrangement) {
    for (const auto& p : parts_)
        p->ArrangePages(arrangement);
}

void CScore::ListPageImages(std::vector<CPageImageRow>& rows) const {
    for (const auto& p : parts_)
        p->ListPageImages(rows);
}

bool CScore::HasPageImages() const {
    return std::any_of(parts_.begin(), parts_.end(), [](const auto& p) { return p->HasPageImages(); });
}

void CScore::SetPageImage(int partIndex, int pageIndex, const std::string& path, int32_t pageNumber,
                          const std::string& fallbackFolder) {
    if (CPart* part = GetPart(partIndex))
        part->SetPageImage(pageIndex, path, pageNumber, fallbackFolder);
}

bool CScore::CheckImageAssociations() const {
    // A score without parts answers true here, but false in HasPageImages.
    return std::all_of(parts_.begin(), parts_.end(), [](const auto& p) { return p->AllPageImagesLoaded(); });
}

void CScore::NumberAllMeasures() {
    for (const auto& p : parts_)
        p->NumberMeasures();
}

void CScore::LinkAllKeySignatures() {
    for (const auto& p : parts_)
        if (CSystemManager* manager = p->GetSystemManager())
            manager->LinkAllKeySignatures();
}

void CScore::ComputeAllEventTimes() {
    for (const auto& p : parts_)
        if (CSystemManager* manager = p->GetSystemManager())
            manager->ComputeAllEventTimes();
}

void CScore::RefreshAllSystemMidi() {
    for (const auto& p : parts_)
        if (CSystemManager* manager = p->GetSystemManager())
            manager->RefreshSystemMidiFlags();
}

void CScore::RefreshAllSystems() {
    for (const auto& p : parts_) {
        if (const CSystemManager* manager = p->GetSystemManager())
            for (int i = 0; i < manager->GetSystemCount(); ++i)
                if (CSystem* system = manager->GetSystem(i))
                    system->UpdateLongestMeasure();
        // Follows the update of all the part's systems, and runs even for a part that has no
        // system manager.
        p->UpdateAllSpanSegments();
    }
}

void CScore::AddToList(CScoreObjectList& list) {
    for (const auto& p : parts_)
        p->AddToList(list);
}

// ---------------------------------------------------------------------------------------------------------
// The score record

void CScore::WriteScoreRecord(CZazWriter& writer, bool selectionOnly) const {
    // With selectionOnly the list names only parts with a saved selection, so the selections must
    // have been saved beforehand. The body is written in full either way.
    std::vector<uint32_t> ids;
    for (const auto& p : parts_)
        if (!selectionOnly || p->GetSavedSelection())
            ids.push_back(static_cast<uint32_t>(p->GetId()));
    writer.BeginRecord(kTagScore, 0);
    writer.WriteIdList(ids);
    WriteScoreBody(writer);
    writer.EndRecord();
}

void CScore::WriteScoreBody(CZazWriter& writer) const {
    // The fields carry no names, so order and widths must match ReadScoreBody exactly. A field
    // added later goes at the end, behind a version test in the reader.
    writer.WriteString(title_);
    writer.WriteString(composer_);
    writer.WriteInt(static_cast<uint32_t>(tempo_.noteValue), 2);
    writer.WriteInt(static_cast<uint32_t>(tempo_.dots), 1);
    writer.WriteInt(static_cast<uint32_t>(tempo_.bpm), 2);
    instrumentTemplates_->WriteZAZ(writer);
    textStyles_.WriteZAZ(writer);
    std::unique_ptr<IPropertiesOwner> scratch;
    (preferences_ ? *preferences_ : ScratchOwner(scratch)).WriteZAZBlock(writer);
    drumPlan_.WriteZAZ(writer);
    // Writes 0 when there is no current part.
    writer.WriteInt(static_cast<uint32_t>(currentPart_ ? currentPart_->GetId() : 0), 4);
    writer.WriteRaw(percussionKeys_.keys.data(), CPercussionKeyMap::kSize);
    const IScoreMidiModel* midi = GetMidi();
    for (int port = 0; port < kPortCount; ++port) {
        const auto i = static_cast<size_t>(port);
        // An attached model's volumes take precedence over the stored ones, which are written only
        // when there is no model.
        writer.WriteInt(static_cast<uint32_t>(midi ? midi->GetPortVolumeLeft(port) : portVolumeLeft_[i]), 2);
        writer.WriteInt(static_cast<uint32_t>(midi ? midi->GetPortVolumeRight(port) : portVolumeRight_[i]),
                        2);
    }
    // The current part's automatic drum track says its pan and volume; without a controller for one, the
    // value read with the score stays, so a save does not reset it.
    int32_t drumPan = drumPan_;
    // Local copies let the model overwrite the values for this record while the score's own
    // members stay as they were.
    int32_t drumVolume = drumVolume_;
    if (midi)
        midi->GetDrumTrackMix(currentPart_, drumPan, drumVolume);
    writer.WriteInt(static_cast<uint32_t>(drumPan), 4);
    writer.WriteInt(static_cast<uint32_t>(drumVolume), 4);
    writer.WriteInt(scannedLayout_ ? 1 : 0, 1);
}

void CScore::ReadScoreBody(CZazReader& reader) {
    const uint16_t version = reader.Version();
    title_ = reader.ReadString();
    composer_ = reader.ReadString();
    tempo_.noteValue = reader.ReadI16();
    tempo_.dots = reader.ReadByte();
    tempo_.bpm = reader.ReadI16();
    instrumentTemplates_->ReadZAZ(reader);
    textStyles_.ReadZAZ(reader);
    std::unique_ptr<IPropertiesOwner> scratch;
    // Skipping one byte more than is left, 11 when 10 remain, overruns the record on purpose,
    // since this method returns nothing that could report the damage.
    if (!(preferences_ ? *preferences_ : ScratchOwner(scratch)).ReadZAZBlock(reader))
        reader.Skip(reader.Remaining() + 1); // a cut block is damage, whatever the rest of the body says
    drumPlan_.ReadZAZ(reader);
    // Only the id is kept here and currentPart_ is not touched; an older record gives 0, the same
    // value that is written for no current part.
    currentPartId_ = version >= kVersionWithCurrentPart ? reader.ReadI32() : 0;
    reader.ReadRaw(percussionKeys_.keys.data(), CPercussionKeyMap::kSize);
    if (version >= kVersionWithPortVolumes) {
        for (int port = 0; port < kPortCount; ++port) {
            portVolumeLeft_[static_cast<size_t>(port)] = reader.ReadU16();
            portVolumeRight_[static_cast<size_t>(port)] = reader.ReadU16();
        }
    }
    // Each version test matches a field that older records lack. The test must skip the read
    // altogether, or the reader would take the following bytes for it; the member then keeps its
    // earlier value.
    if (version >= kVersionWithDrumMix) {
        drumPan_ = reader.ReadI32();
        drumVolume_ = reader.ReadI32();
        // The MIDI model hands pan and volume to its percussion instrument when it attaches to the score.
    }
    if (version >= kVersionWithScannedLayout)
        scannedLayout_ = reader.ReadByte() != 0;
}

/*
 * Represents one part of a score: it stores the name, title settings, page formats and page images
 * itself and leaves staves, systems and measures to the system manager it owns. Until that manager
 * exists, structural queries answer with null or zero. Edits that take a recorder run as
 * operations, whereas SetParamValue writes directly. Loading goes in stages: ReadBody keeps the
 * staff and system ids, CreateManagerFromLinks makes a slot for each, ResolveLink fills the slots,
 * and ClaimLoadedTree and AfterLoad finish the tree. Clone takes the same path through a copy in
 * memory.
 */
#include "score/Part.h"

#include "notation/BarlineChunk.h"
#include "notation/LongChunk.h"
#include "score/IdAssigner.h"
#include "score/MemoryCopy.h"
#include "score/PageLayout.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/SystemSpacing.h"
#include "score/Tags.h"
#include "services/ProgressTracker.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <climits>
#include <numeric>

CPart::CPart(int32_t id) : CScoreObject(kTagPart, id) {}

CPart::~CPart() {
    // Pagination builds the page blocks from raw pointers to systems that the manager owns, so the
    // pages go first, while those systems still exist.
    pages_.clear();
    systemManager_.reset();
}

CIdCounter* CPart::GetIdCounter() const {
    return score_ ? score_->GetIdCounter() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Structure

void CPart::InitDefault(CScore* score) {
    // The score is set before the manager is made because GetIdCounter reaches the counter through
    // it; in the other order the manager would get a null counter.
    score_ = score;
    systemManager_ = std::make_unique<CSystemManager>(GetIdCounter());
    systemManager_->InitDefault(this);
}

void CPart::InitWithIds(CScore* score, int32_t staffId, int32_t systemId, int32_t measureId,
                        int32_t startBarlineId, int32_t endBarlineId) {
    score_ = score;
    systemManager_ = std::make_unique<CSystemManager>(GetIdCounter());
    systemManager_->InitWithIds(this, staffId, systemId, startBarlineId, endBarlineId, measureId);
}

void CPart::AttachAfterLoad(CScore* score) {
    score_ = score;
    // A part that already has its manager, as a clone does, keeps it and only gains its score.
    if (!systemManager_)
        CreateManagerFromLinks(GetIdCounter());
}

void CPart::CreateManagerFromLinks(CIdCounter* counter) {
    // Row 0 holds staff ids and row 1 system ids. A part that read no links gets two empty rows
    // here, so the indexing below is valid. With 2 staff ids and 5 system ids the manager is sized
    // for 2 staves and 5 systems.
    if (PendingLinks().size() < 2)
        PendingLinks().resize(2);
    systemManager_ = std::make_unique<CSystemManager>(counter);
    systemManager_->InitSized(this, static_cast<int>(PendingLinks()[0].size()),
                              static_cast<int>(PendingLinks()[1].size()));
}

CStaff* CPart::CreateStaff(int index, int32_t id, int ossiaKind) {
    return systemManager_ ? systemManager_->CreateStaff(id, ossiaKind, index) : nullptr;
}

CSystem* CPart::FindSystemById(int32_t id, int* index) const {
    if (!systemManager_) {
        // Index 0 here does not mean a match; callers must test the returned pointer.
        if (index)
            *index = 0;
        return nullptr;
    }
    return systemManager_->FindSystemById(id, index);
}

CBarlineChunk* CPart::FindBarlineChunk(int32_t id) const {
    return systemManager_ ? systemManager_->FindBarline(id) : nullptr;
}

int CPart::GetSystemCount() const {
    return systemManager_ ? systemManager_->GetSystemCount() : 0;
}

int CPart::GetStaffCount() const {
    return systemManager_ ? systemManager_->GetStaffCount() : 0;
}

int32_t CPart::NumberMeasures() {
    return systemManager_ ? systemManager_->NumberMeasures() : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Name, parameters, page formats, page images

void CPart::SetName(COperationRecorder& recorder, const std::string& name) {
    recorder.Execute(std::make_unique<COpPartName>(this, name));
}

// Flags come back as 0 or 1 whatever nonzero value was set, and an unknown parameter number reads
// as 0.
int32_t CPart::GetParam(int n) const {
    switch (n) {
    case kParamShowTitle:
        return showTitle_ ? 1 : 0;
    case kParamShowComposer:
        return showComposer_ ? 1 : 0;
    case kParamTitleOffset:
        return titleOffset_;
    case kParamComposerOffset:
        return composerOffset_;
    default:
        return 0;
    }
}

// Sets the field only: nothing is recorded for undo and no pages are rebuilt. Unknown numbers are
// ignored.
void CPart::SetParamValue(int n, int32_t value) {
    switch (n) {
    case kParamShowTitle:
        showTitle_ = value != 0;
        break;
    case kParamShowComposer:
        showComposer_ = value != 0;
        break;
    case kParamTitleOffset:
        titleOffset_ = value;
        break;
    case kParamComposerOffset:
        composerOffset_ = value;
        break;
    default:
        break;
    }
}

void CPart::ChangeParam(COperationRecorder& recorder, int n, int32_t value) {
    recorder.Execute(std::make_unique<COpPartParam>(this, n, value));
}

void CPart::SetPageTemplates(COperationRecorder& recorder, const CPageFormatList& formats, bool rescale,
                             CProgressTracker* progress) {
    // Three steps: capture, apply, restore.
    constexpr int kSteps = 3;
    if (progress)
        progress->PushRange(kSteps);
    // Stays null without rescaling, and the restore step below tests just that.
    std::unique_ptr<CSystemWidthSnapshot> snapshot;
    if (rescale) {
        snapshot = std::make_unique<CSystemWidthSnapshot>(nullptr, this);
        // The capture has to come before the new formats are applied, while the systems are still
        // laid out for the old ones.
        snapshot->Capture();
    }
    if (progress)
        progress->Advance();
    recorder.Execute(std::make_unique<COpPartPageTemplates>(this, formats));
    Repaginate();
    if (progress)
        progress->Advance();
    if (snapshot) {
        snapshot->Restore(recorder);
        // Restore may change the systems after the pages were built, so the lines are broken and
        // placed a second time.
        Repaginate();
    }
    if (progress) {
        // Reached with or without a restore, so the range of three steps is always completed
        // before it is popped.
        progress->Advance();
        progress->PopRange();
    }
}

// When there is no entry, both output arguments keep their values.
bool CPart::GetPageImage(int i, std::string& path, int32_t& page) const {
    const CPageImage* entry = pageImages_.GetEntry(i);
    if (!entry)
        return false;
    path = entry->Path();
    page = entry->PageInFile();
    return true;
}

bool CPart::SetPageImage(int i, const std::string& path, int32_t pageNumber,
                         const std::string& fallbackFolder) {
    // The page number is lowered by one on the way in, so page 1 is passed on as 0.
    return pageImages_.SetEntry(i, path, pageNumber - 1, fallbackFolder);
}

void CPart::ListPageImages(std::vector<CPageImageRow>& rows) const {
    const size_t before = rows.size();
    pageImages_.ListRows(rows, index_);
    // The caller's list may already hold rows, so only those just added are counted. With 2 image
    // rows added and 5 pages, blank rows follow for pages 2, 3 and 4, counted from 0.
    for (int i = static_cast<int>(rows.size() - before); i < GetPageCount(); ++i)
        rows.push_back(CPageImageRow{std::string(), 0, 0, index_, i});
}

void CPart::Repaginate() {
    // A part without a score, such as a fresh clone, has nothing to paginate it, so the call does
    // nothing.
    if (score_)
        score_->Repaginate(this);
}

void CPart::BumpLayoutCounter() {
    if (score_)
        score_->AdvanceLayoutCounter();
}

// ---------------------------------------------------------------------------------------------------------
// Clone

std::unique_ptr<CPart> CPart::Clone(CIdCounter* counter) const {
    CLoadedObjects copies;
    // The copy is made by writing the part with all its contents, not just the selection, and
    // reading the records back as new objects. Each failure from here on abandons those objects
    // and returns null.
    if (!CopyThroughMemory([this](CZazWriter& writer) { WriteZAZ(writer, false); }, copies)) {
        copies.AbandonAll();
        return nullptr;
    }
    // Parts sort first; the last one is the copy.
    CPart* result = nullptr;
    size_t resultIndex = 0;
    for (size_t i = 0; i < copies.Size(); ++i) {
        CScoreObject* object = copies.List()[i];
        if (object && object->GetTag() == kTagPart) {
            // The manager must exist before links are resolved, because ResolveLink ignores every
            // object while there is none.
            static_cast<CPart*>(object)->CreateManagerFromLinks(counter);
            result = static_cast<CPart*>(object);
            resultIndex = i;
        }
    }
    if (!result) {
        copies.AbandonAll();
        return nullptr;
    }
    // Links are matched by the ids written in the records, so this must happen while the copies
    // still carry the original ids.
    CScoreIdMap map;
    IndexObjectsById(copies.List(), map);
    for (CScoreObject* object : copies.List())
        if (object)
            object->ResolveLinks(map);
    if (!result->ClaimLoadedTree()) {
        copies.AbandonAll();
        return nullptr;
    }
    result->NumberMeasures();
    // The score is lent to the copy only while the AfterLoad calls run. It is cleared afterwards,
    // so the clone is returned unattached and needs AttachAfterLoad to join a score.
    result->score_ = score_;
    for (CScoreObject* object : copies.List())
        if (object)
            object->AfterLoad();
    result->score_ = nullptr;
    // Until now the copies share their ids with the originals. New ones are given only after
    // linking, since the id rows refer to the old numbers.
    CIdAssigner(counter).AssignNewIds(copies.List());
    // The cast is valid because resultIndex was noted for an object whose tag is kTagPart.
    std::unique_ptr<CPart> part(static_cast<CPart*>(copies.Adopt(resultIndex).release()));
    copies.AdoptReachable(*part);
    return part;
}

// ---------------------------------------------------------------------------------------------------------
// Score object

void CPart::SetSavedSelection(bool value) {
    CScoreObject::SetSavedSelection(value);
    // The value is pushed down to everything the manager holds, unlike in SaveSelection, where it
    // comes up from below.
    if (systemManager_)
        systemManager_->SetSavedSelection(value);
}

bool CPart::SaveSelection() {
    const bool any = systemManager_ && systemManager_->SaveSelection();
    // Calls the base class on purpose: this class's own SetSavedSelection would spread the
    // combined result over the manager's contents and overwrite what they have just saved.
    CScoreObject::SetSavedSelection(any);
    return any;
}

void CPart::ReadBody(CZazReader& reader) {
    // The fields must be read in exactly the order WriteZAZ writes them, as nothing in the record
    // body names them.
    name_ = reader.ReadString();
    showTitle_ = reader.ReadByte() != 0;
    showComposer_ = reader.ReadByte() != 0;
    // Records of earlier versions hold no offsets, and reading them regardless would take bytes of
    // the page formats instead.
    if (reader.Version() >= kVersionWithOffsets) {
        titleOffset_ = reader.ReadI32();
        composerOffset_ = reader.ReadI32();
        // An offset that moves the title further than a line can be wide is damage.
        for (int32_t* offset : {&titleOffset_, &composerOffset_}) {
            if (*offset < -CSystem::kMaxLayoutWidth || *offset > CSystem::kMaxLayoutWidth) {
                *offset = 0;
                reader.RejectRecord();
            }
        }
    } else {
        titleOffset_ = composerOffset_ = 0;
    }
    pageFormats_.ReadZAZ(reader);
    auto& rows = PendingLinks();
    rows.assign(2, {});
    ReadLinkRow(reader, 0);
    ReadLinkRow(reader, 1);
    // The look-ups were built for the previous id rows and would give wrong slots for the new
    // ones.
    for (auto& places : linkPlaces_)
        places.Clear();
    if (!reader.Overrun())
        pageImages_.ReadZAZ(reader);
}

void CPart::ResolveLink(CScoreObject* object) {
    const CLinkRowsView rows = LinkRows();
    if (!systemManager_ || rows.size() < 2)
        return;
    // The tag picks the row: staves use 0, systems 1, and objects of other kinds are ignored.
    const int row = object->GetTag() == kTagStaff ? 0 : object->GetTag() == kTagSystem ? 1 : -1;
    if (row < 0)
        return;
    // The position of the id in its row is the slot number: with staff ids 7 and 9, the staff with
    // id 9 goes to slot 1. An id that is not listed gives a negative place and is skipped.
    const int64_t k = linkPlaces_[size_t(row)].FirstPlace(rows[size_t(row)], object->GetId());
    if (k < 0)
        return;
    // A slot that is already filled is kept, so of two objects with the same id the first one
    // resolved wins.
    if (row == 0 && !systemManager_->GetStaff(static_cast<int>(k)))
        systemManager_->SetStaffAt(static_cast<int>(k), static_cast<CStaff*>(object));
    else if (row == 1 && !systemManager_->GetSystem(static_cast<int>(k)))
        systemManager_->SetSystemAt(static_cast<int>(k), static_cast<CSystem*>(object));
}

bool CPart::ClaimLoadedTree() {
    return systemManager_ && systemManager_->ClaimLoadedTree();
}

void CPart::AfterLoad() {
    // Linking is over: its look-ups of the rows give their memory back (a later link builds them again).
    linkPlaces_ = {};
    if (!systemManager_)
        return;
    systemManager_->NumberMeasures();
    systemManager_->LinkTimeSignatures();
}

void CPart::AddToList(CScoreObjectList& list) {
    // The manager's contents are listed before the part itself; ListInPieces keeps the same order,
    // with the part as a final piece of its own.
    if (systemManager_)
        systemManager_->AddToList(list);
    list.push_back(this);
}

void CPart::ListInPieces(const CTreePieceSink& sink) {
    if (systemManager_)
        systemManager_->ListOwnedInPieces(sink);
    sink(CScoreObjectList{this});
}

void CPart::AbandonLoad() {
    if (systemManager_)
        systemManager_->AbandonLoad();
}

void CPart::WriteZAZ(CZazWriter& writer, bool selectionOnly) const {
    writer.BeginRecord(kTagPart, static_cast<uint32_t>(GetId()));
    writer.WriteString(name_);
    writer.WriteInt(showTitle_ ? 1 : 0, 1);
    writer.WriteInt(showComposer_ ? 1 : 0, 1);
    // The cast to unsigned keeps the bit pattern, so negative offsets survive the four bytes and
    // ReadI32 restores them.
    writer.WriteInt(static_cast<uint32_t>(titleOffset_), 4);
    writer.WriteInt(static_cast<uint32_t>(composerOffset_), 4);
    pageFormats_.WriteZAZ(writer);
    if (systemManager_) {
        systemManager_->WriteStaffIds(writer);
        systemManager_->WriteSystemIds(writer);
    } else {
        // Two empty lists stand in for the missing manager, because ReadBody expects both id rows
        // before the page images.
        writer.WriteIdList({});
        writer.WriteIdList({});
    }
    pageImages_.WriteZAZ(writer);
    writer.EndRecord();
    // Staves and systems follow as records of their own after the part's record is closed; the
    // part holds only their ids. The selectionOnly flag affects just these records, while the
    // part's own record is written in full.
    if (systemManager_) {
        systemManager_->WriteStaves(writer, selectionOnly);
        systemManager_->WriteSystems(writer, selectionOnly);
    }
}

void CPart::RemoveEmptyOssiaStaves(COperationRecorder& recorder) {
    CSystemManager* manager = GetSystemManager();
    if (!manager)
        return;
    for (CStaff* staff : manager->Staves())
        if (manager->IndexOfStaff(staff) != CSystemManager::kNotFound && staff->IsOssia() &&
            !staff->TidyOssiaStaff(recorder))
            staff->Delete(recorder);
}

int32_t CPart::GetDivisionsLcm() const {
    int64_t lcm = 1;
    const CSystemManager* manager = GetSystemManager();
    for (int k = 0; manager && k < manager->GetStaffCount(); ++k) {
        const CStaff* staff = manager->GetStaff(k);
        for (int m = 0; staff && m < staff->GetMeasureCount(); ++m) {
            const CMeasure* measure = staff->GetMeasure(m);
            // A missing measure counts as 1, which leaves the multiple unchanged. Without a
            // manager the result is 1 as well.
            const int64_t divisions = measure ? measure->GetDivisionsLcm() : 1;
            if (divisions <= 0)
                continue;
            // Dividing before multiplying keeps the intermediate value small: 4 and 6 give 4 / 2 *
            // 6 = 12.
            lcm = lcm / std::gcd(lcm, divisions) * divisions;
            // The result is capped, so INT32_MAX means the multiple grew too large, not that it is
            // a usable common multiple.
            if (lcm >= INT32_MAX)
                return INT32_MAX;
        }
    }
    return static_cast<int32_t>(lcm);
}

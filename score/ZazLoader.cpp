// Saving a score as a ZAZ file and loading it back: the header, the score record, the records of the tree
// in pre-order, and the passes that finish a loaded score.
#include "score/ZazLoader.h"
#include "platform/HeapBurst.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "score/FreshLoad.h"
#include "score/ObjectFactory.h"
#include "score/OldZazImporter.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "services/AppPaths.h"
#include "services/ProgressTracker.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <cstdio>
#include <optional>

namespace {

// Steps of the loader's progress range.
constexpr int kLoadSteps = 8;
// What a load builds in memory for each byte of its file, generously (objects, their lists, the layout): a
// large score's load measured some 11. Memory reserved beyond what is used is never touched and costs
// nothing.
constexpr size_t kHeapBytesPerFileByte = 16;

std::string Format(unsigned id, const std::string& argument) {
    return platform::FormatString(id, {argument});
}

void Advance(CProgressTracker* progress, int steps) {
    if (progress)
        progress->Advance(steps);
}

// Opens the loader's range on the tracker and closes it however the load ends.
class ProgressRange {
public:
    ProgressRange(CProgressTracker* progress, int steps) : progress_(progress) {
        if (progress_)
            progress_->PushRange(steps);
    }
    ~ProgressRange() {
        if (progress_)
            progress_->PopRange();
    }
    ProgressRange(const ProgressRange&) = delete;
    ProgressRange& operator=(const ProgressRange&) = delete;

private:
    CProgressTracker* progress_;
};

// What no claimed part reaches takes no part in the passes: a staff, system or measure that no part lists
// is lost music, and the load fails as damaged; anything else left over is forgotten by the passes and
// destroyed with the load. `claimed` tells, entry by entry, what the tree reaches. False for the lost music.
// With `dropRows`, every entry lets go of its packed rows as it is looked at (every entry is still the
// list's here), so that the load's rows need no pass of their own before they go.
bool FindClaimed(CLoadedObjects& objects, const std::vector<size_t>& placedAt, std::vector<bool>& claimed,
                 bool dropRows) {
    // Marked piece by piece: a list of the whole tree, made here at the top of the heap, was the load's peak.
    const uint32_t token = CScoreObject::NewMarkToken();
    for (size_t at : placedAt)
        static_cast<CPart*>(objects.List()[at])->ListInPieces([token](const CScoreObjectList& piece) {
            ForEachListed(piece, [token](CScoreObject& object, size_t) { object.SetMark(token); });
        });
    claimed.assign(objects.Size(), false);
    for (size_t i = 0; i < objects.Size(); ++i) {
        CScoreObject* object = objects.List()[i];
        if (!object)
            continue;
        if (dropRows)
            CPendingLinkStore::DropPacked(*object);
        claimed[i] = object->HasMark(token);
        if (claimed[i])
            continue;
        // Read already for its mark: the tag costs nothing more.
        const uint32_t tag = object->GetTag();
        if (tag == kTagStaff || tag == kTagSystem || tag == kTagMeasure)
            return false;
    }
    return true;
}

} // namespace

ZazVersionClass ClassifyZazHeader(uint32_t magic, uint16_t version) {
    if (magic != kZazMagic && magic != kZazMagicN)
        return ZazVersionClass::NotZaz;
    if (version > kZazVersion)
        return ZazVersionClass::TooNew;
    if (version < kZazFirstCurrentVersion)
        return ZazVersionClass::Older;
    return ZazVersionClass::Current;
}

void CScore::WriteZAZ(CZazWriter& writer, bool selectionOnly) const {
    writer.WriteHeader();
    WriteScoreRecord(writer, selectionOnly);
    for (const auto& part : parts_)
        if (!selectionOnly || part->GetSavedSelection())
            part->WriteZAZ(writer, selectionOnly);
}

bool CScore::LoadZAZ(IScoreDocument* document, CZazReader& reader, bool showProgress) {
    document_ = document;
    reader.Seek(0);
    reader.ReadHeader();
    const bool zazMagic = reader.Magic() == kZazMagic || reader.Magic() == kZazMagicN;
    if (reader.Overrun() && zazMagic) {
        // The magic is there but the version is cut off: a damaged file, not one of an older version.
        lastLoadResult_ = ZazLoadResult::Damaged;
        platform::ShowMessage(Format(kStringDamagedFile, GetFileName(reader.Path())),
                              platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    switch (ClassifyZazHeader(reader.Magic(), reader.Version())) {
    case ZazVersionClass::NotZaz:
        lastLoadResult_ = ZazLoadResult::NotZaz;
        return false;
    case ZazVersionClass::TooNew:
        lastLoadResult_ = ZazLoadResult::TooNew;
        platform::ShowMessage(platform::LoadString(kStringIncorrectFileVersion),
                              platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    case ZazVersionClass::Older:
    case ZazVersionClass::Current:
        break;
    }

    // Faulting a large load's memory in one small page at a time took most of its time. This thread's heap
    // takes the layout; the records' objects come from the heap of the thread that reads them.
    const size_t burstBytes = static_cast<size_t>(reader.Size()) * kHeapBytesPerFileByte;
    const platform::HeapBurst burst(burstBytes);
    bool ok = false;
    if (showProgress) {
        CProgressTracker tracker(
            [this, &reader, &ok, burstBytes](CProgressTracker* progress, void*) {
                // A fresh worker's heap would otherwise grow a few pages at a time.
                const platform::HeapBurst workerBurst(burstBytes);
                ok = ReadZAZ(progress, reader);
                return ok ? 1 : 0;
            },
            nullptr, true);
        tracker.SetStatusText(Format(kStringLoadingFile, GetFileName(reader.Path())));
        tracker.RunModal();
    } else {
        // With nothing to show, a worker would only be waited for; and a fresh thread's heap grows a page
        // at a time, which made a large load several times slower than reading on this thread.
        ok = ReadZAZ(nullptr, reader);
    }
    if (!ok) {
        lastLoadResult_ = ZazLoadResult::Damaged;
        platform::ShowMessage(Format(kStringDamagedFile, GetFileName(reader.Path())),
                              platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    // Lyric lines are counted and every part is paginated twice. A view that can measure text lays the
    // score out again with its device context (LayoutAll with its measure), which sizes the syllables.
    LayoutAll(nullptr);
    lastLoadResult_ = ZazLoadResult::Loaded;
    return true;
}

bool CScore::ReadScoreAndRecords(CZazReader& reader, CLoadedObjects& objects,
                                 std::vector<uint32_t>& partIds) {
    // The score record. Its body is read within its own length, like every other record.
    const int32_t start = reader.Position();
    if (reader.Remaining() < kZazRecordHeaderSize)
        return false;
    const uint32_t tag = reader.ReadU32();
    const int32_t length = reader.ReadU16();
    reader.ReadU32();
    if (tag != kTagScore || length < kZazRecordHeaderSize || length > reader.Limit() - start)
        return false;
    const int32_t outer = reader.PushLimit(start + length);
    reader.ReadIdList(partIds);
    ReadScoreBody(reader);
    reader.PopLimit(outer);
    if (reader.Overrun())
        return false;
    reader.Seek(start + length);
    // The records are read once, in order, and the reader goes right after them.
    reader.ReadForwardOnly();
    const bool complete = ReadZAZObjects(objects, reader) == ZazRecordsResult::Complete;
    // A file read through a window may have changed behind it: one that no longer ends where it did is
    // damaged, even when every record read whole.
    return reader.CloseFile() && complete;
}

bool CScore::ReadZAZ(CProgressTracker* progress, CZazReader& reader) {
    const ProgressRange range(progress, kLoadSteps);
    CLoadedObjects objects;
    std::vector<uint32_t> partIds;
    const bool older = reader.Version() < kZazFirstCurrentVersion;
    if (older) {
        currentPartId_ = 0;
        const CPendingLinkScope rows(objects.LinkStore());
        if (!COldZazImporter(reader, *this, objects, partIds).Import()) {
            objects.AbandonAll();
            return false;
        }
    } else if (!ReadScoreAndRecords(reader, objects, partIds)) {
        // A file read through a window is let go of however its records ended.
        reader.CloseFile();
        return false;
    }
    // Its records read, the file's bytes go: a large file need not stay beside its objects (the path stays).
    reader = CZazReader(reader.Path());
    Advance(progress, 1);

    // Parts go to the places the score record gives their ids, each id taking one part. Until the whole
    // tree has been checked the objects stay with the load, so that a damaged file leaves nothing behind.
    CPart* current = nullptr;
    std::vector<size_t> placedAt(partIds.size(), SIZE_MAX);
    for (size_t i = 0; i < objects.Size(); ++i) {
        CScoreObject* object = objects.List()[i];
        if (objects.ReadTags()[i] != kTagPart || !object)
            continue;
        for (size_t slot = 0; slot < partIds.size(); ++slot) {
            if (placedAt[slot] != SIZE_MAX || partIds[slot] != static_cast<uint32_t>(object->GetId()))
                continue;
            auto* part = static_cast<CPart*>(object);
            part->AttachAfterLoad(this);
            if (part->GetId() == currentPartId_)
                current = part;
            placedAt[slot] = i;
            break;
        }
    }
    // Of a current file only the parts are looked for by their tags; an older file's last pass asks too.
    if (!older)
        objects.ReleaseReadTags();
    Advance(progress, 1);

    bool membersLoaded = false;
    {
        // An older file's importer reads the linked objects before they are finished.
        std::optional<CFreshLinkScope> linking;
        if (!older)
            linking.emplace();
        membersLoaded = ResolveAllLinks(objects);
    }
    Advance(progress, 1);
    if (older)
        COldZazImporter::PostPass(objects);

    // A part the score lists but the file does not hold, or a tree with a staff, system, measure or
    // barline missing or claimed twice, or a member id that names nothing, is lost music: the file is
    // damaged.
    bool whole = membersLoaded;
    std::vector<bool> claimed;
    for (size_t at : placedAt)
        if (at == SIZE_MAX || !static_cast<CPart*>(objects.List()[at])->ClaimLoadedTree())
            whole = false;
    // Past the claims only AfterLoad reads rows, and of a current file only the rows a record read, which
    // the objects that need them keep; an older file's rows are built by the importer. The search for
    // what the tree claims looks at every entry anyway: a current file's entries let go of their rows
    // there, and the rows go right after.
    if (!whole || !FindClaimed(objects, placedAt, claimed, !older)) {
        objects.AbandonAll();
        return false;
    }
    if (!older)
        objects.ReleaseDroppedLinkRows();
    std::vector<std::unique_ptr<CPart>> loaded;
    for (size_t at : placedAt)
        loaded.emplace_back(static_cast<CPart*>(objects.Adopt(at).release()));
    // The page list names pages of the parts being replaced: it goes first, so no reader (a view's editor)
    // is handed a freed page, and the new layout counter tells every cache that the pages changed.
    pages_.clear();
    parts_ = std::move(loaded);
    currentPart_ = current;
    RebuildPageList();

    CIdAssigner(GetIdCounter()).AssignNewIds(objects.List());
    // The ids run along the list from its first entry: the tree's objects are found by them at the end.
    std::optional<int32_t> firstId;
    for (const CScoreObject* object : objects.List()) {
        if (object) {
            firstId = object->GetId();
            break;
        }
    }
    {
        const CFreshLoadScope fresh; // the passes below link and time the whole score
        ForEachListed(objects.List(), [&claimed](CScoreObject& object, size_t i) {
            if (claimed[i])
                object.AfterLoad();
        });
    }
    ForEachListed(objects.List(), [&objects, &claimed](CScoreObject& object, size_t i) {
        if (claimed[i] && object.DropIfIncomplete(nullptr))
            objects.Forget(i);
    });
    if (older)
        objects.ReleaseLinkRows();
    Advance(progress, 1);
    Advance(progress, 2);

    for (const auto& part : parts_)
        part->GetSystemManager()->LinkAllKeySignatures();
    Advance(progress, 1);
    for (const auto& part : parts_)
        part->GetSystemManager()->ComputeAllEventTimes();
    Advance(progress, 1);

    NumberParts();
    // The score's tree, as its AddToList lists it, in pieces: listed whole it was the load's peak.
    objects.AdoptReachable(
        [this](const CTreePieceSink& sink) {
            for (const auto& part : parts_)
                part->ListInPieces(sink);
        },
        firstId);
    // Recognition wrote a clef at the start of every line; older files lose those that change nothing.
    // The tree owns every object by now, so the clefs removed are freed by the tree alone.
    if (older) {
        COperationRecorder recorder(document_, nullptr, GetIdCounter());
        for (const auto& part : parts_)
            part->RemoveRedundantClefs(recorder, nullptr);
    }
    return true;
}

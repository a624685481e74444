// The measure's life cycle, its clef and key-signature links, its flags and its ZAZ record.
#include "score/Measure.h"

#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "score/FreshLoad.h"
#include "score/MidiSyncObject.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <algorithm>
#include <array>

namespace {

// The kinds a measure files in its chunk list when its record names them.
constexpr std::array<uint32_t, 35> kMeasureChunkTags{
    MakeTag("acc["), MakeTag("acc]"), MakeTag("al8["), MakeTag("al8]"), MakeTag("bend"), MakeTag("brth"),
    MakeTag("chpr"), MakeTag("clef"), MakeTag("cre["), MakeTag("cre]"), MakeTag("ctrl"), MakeTag("dyn["),
    MakeTag("dyn]"), MakeTag("dyns"), MakeTag("expr"), MakeTag("fing"), MakeTag("guch"), MakeTag("kepr"),
    MakeTag("meta"), MakeTag("oss["), MakeTag("oss]"), MakeTag("pchg"), MakeTag("ped^"), MakeTag("pedl"),
    MakeTag("slu["), MakeTag("slu]"), MakeTag("sysx"), MakeTag("temk"), MakeTag("temp"), MakeTag("text"),
    MakeTag("tri["), MakeTag("tri]"), MakeTag("tup["), MakeTag("tup]"), MakeTag("vert")};

bool IsMeasureChunkTag(uint32_t tag) {
    // Asked once per linked chunk of a load, and most of those are vertical events.
    if (tag == kTagVerticalEvent)
        return true;
    static const auto sorted = [] {
        auto tags = kMeasureChunkTags;
        std::sort(tags.begin(), tags.end());
        return tags;
    }();
    return std::binary_search(sorted.begin(), sorted.end(), tag);
}

// Rows of the pending-link table: system, staff, chunk ids, key signature.
constexpr size_t kRowSystem = 0;
constexpr size_t kRowStaff = 1;
constexpr size_t kRowChunks = 2;
constexpr size_t kRowKey = 3;

} // namespace

CMeasure::CMeasure(int32_t id) : CScoreObject(kTagMeasure, id) {}

CMeasure::~CMeasure() {
    // Measures elsewhere on the staff that start or end in a clef of this measure let go of it before it
    // goes. The key signature belongs to the part, which drops it once it governs nothing; it must not
    // keep this measure in its list meanwhile.
    for (const auto& c : chunks_) {
        if (c->GetTag() != kTagClef)
            continue;
        auto* clef = static_cast<CClefChunk*>(c.get());
        // Last to first: each measure is then the last the clef lists, and letting go costs nothing.
        const std::vector<CMeasure*> starting(clef->StartMeasures());
        for (auto m = starting.rbegin(); m != starting.rend(); ++m)
            if (*m != this)
                (*m)->SetStartClef(nullptr);
        const std::vector<CMeasure*> ending(clef->EndMeasures());
        for (auto m = ending.rbegin(); m != ending.rend(); ++m)
            if (*m != this)
                (*m)->SetEndClef(nullptr);
    }
    SetStartClef(nullptr);
    SetEndClef(nullptr);
    if (keySignature_)
        keySignature_->RemoveMeasure(this);
    chunks_.clear();
}

void CMeasure::SetSystemAndShown(CSystem* system, bool shown) {
    system_ = system;
    shown_ = shown;
}

void CMeasure::Attach(CSystem* system, CStaff* staff) {
    system_ = system;
    staff_ = staff;
    if (system && staff) {
        system->SetMeasureSlot(staff->GetIndex(), this);
        staff->SetMeasure(system->GetIndex(), this);
    }
    shown_ = false;
    if (CMeasure* previous = GetPreviousSystemMeasure()) {
        if (CKeySignatureChunk* key = previous->GetKeySignature())
            key->AddMeasure(this);
        if (CClefChunk* clef = previous->GetStartClef()) {
            SetStartClef(clef);
            SetEndClef(clef);
        }
    }
    // The MIDI model follows through the score change that the operation reported: a changed structure
    // converts the part again when the document flushes its changes.
}

void CMeasure::Unlink(CScoreObjectList* detached) {
    if (staff_ && system_) {
        const int k = staff_->IndexOfMeasure(this);
        if (k >= 0)
            staff_->SetMeasure(k, nullptr);
    }
    // The MIDI model follows through the score change that the operation reported: a changed structure
    // converts the part again when the document flushes its changes.
    FinishRemoval(detached);
}

void CMeasure::FinishRemoval(CScoreObjectList* detached) {
    std::unique_ptr<CMeasure> self;
    if (system_) {
        const int k = system_->IndexOfMeasure(this);
        if (k >= 0)
            self = system_->DetachMeasure(k);
    }
    ReleaseLinks();
    if (detached)
        detached->push_back(this);
    // A measure that was in no system belongs to its caller, who destroys it.
    // `self` destroys the measure here.
}

std::unique_ptr<CMeasure> CMeasure::UnlinkFromTree() {
    std::unique_ptr<CMeasure> self;
    if (system_) {
        const int k = system_->IndexOfMeasure(this);
        if (k >= 0)
            self = system_->DetachMeasure(k);
    }
    if (staff_) {
        const int k = staff_->IndexOfMeasure(this);
        if (k >= 0)
            staff_->TakeMeasure(k, true);
    }
    ReleaseLinks();
    // The MIDI model follows through the score change that the operation reported: a changed structure
    // converts the part again when the document flushes its changes.
    return self;
}

void CMeasure::ReleaseLinks() {
    SetStartClef(nullptr);
    SetEndClef(nullptr);
    // The clefs of this measure go with it: measures elsewhere that still take them as their start or
    // end clef let go of them first.
    for (const auto& c : chunks_) {
        if (c->GetTag() != kTagClef)
            continue;
        auto* clef = static_cast<CClefChunk*>(c.get());
        for (CMeasure* m : std::vector<CMeasure*>(clef->StartMeasures()))
            m->SetStartClef(nullptr);
        for (CMeasure* m : std::vector<CMeasure*>(clef->EndMeasures()))
            m->SetEndClef(nullptr);
    }
    // A key signature that governs nothing any more goes with the part's other unused signatures.
    if (keySignature_)
        keySignature_->RemoveMeasure(this);
}

// ---------------------------------------------------------------------------------------------------------
// Parameters and flags

int32_t CMeasure::GetParam(int n) const {
    switch (n) {
    case 0:
        return gapAbove_;
    case 1:
        return gapBelow_;
    case 2:
        return staffSpace_;
    case 3:
        return param3_;
    default:
        return 0;
    }
}

void CMeasure::SetParam(int n, int32_t value) {
    switch (n) {
    case 0:
        gapAbove_ = value;
        break;
    case 1:
        gapBelow_ = value;
        break;
    case 2:
        staffSpace_ = value;
        break;
    case 3:
        param3_ = value;
        break;
    default:
        break;
    }
}

void CMeasure::SetMidiFlag(bool value) {
    repeatLast_ = value;
    if (CMidiSyncObject* midiMeasure = GetMidiMeasure())
        midiMeasure->SetRepeatsPrevious(value);
}

// ---------------------------------------------------------------------------------------------------------
// Clefs and key signature

void CMeasure::SetStartClef(CClefChunk* clef) {
    if (startClef_)
        startClef_->RemoveMeasureRef(this, true);
    startClef_ = clef;
    if (clef)
        clef->AddMeasureRef(this, true);
}

void CMeasure::SetEndClef(CClefChunk* clef) {
    if (endClef_)
        endClef_->RemoveMeasureRef(this, false);
    endClef_ = clef;
    if (clef)
        clef->AddMeasureRef(this, false);
}

CClefChunk* CMeasure::SetIncomingClef(CClefChunk* clef) {
    SetStartClef(clef);
    CClefChunk* last = clef;
    for (const auto& c : chunks_) {
        if (c->GetTag() != kTagClef)
            continue;
        auto* own = static_cast<CClefChunk*>(c.get());
        last = own;
        if (own->GetPosition() == 0)
            SetStartClef(own);
    }
    SetEndClef(last);
    AssignClefsToVerticalEvents();
    return endClef_;
}

CClefChunk* CMeasure::GetClefAt(int32_t position) const {
    CClefChunk* found = startClef_;
    for (const auto& c : chunks_) {
        if (c->GetPosition() > position)
            break;
        if (c->GetTag() == kTagClef)
            found = static_cast<CClefChunk*>(c.get());
    }
    return found;
}

CClefChunk* CMeasure::GetFirstClefAtStart() const {
    for (const auto& c : chunks_)
        if (c->GetTag() == kTagClef && c->GetPosition() == 0)
            return static_cast<CClefChunk*>(c.get());
    return nullptr;
}

CClefChunk* CMeasure::CreateStartClefFrom(CClefChunk* clef, int32_t id) {
    auto created = std::make_unique<CClefChunk>(id);
    if (clef)
        created->SetType(clef->GetType());
    created->SetPosition(0);
    CClefChunk* raw = created.release();
    raw->AttachToMeasure(this);
    SetStartClef(raw);
    SetIncomingClef(raw);
    return raw;
}

void CMeasure::SetKeySignatureChunk(CKeySignatureChunk* signature) {
    if (keySignature_ && signature && keySignature_ != signature)
        keySignature_->RemoveMeasure(this);
    keySignature_ = signature;
}

CKeySignatureChunk* CMeasure::GetOwnKeySignature() const {
    return keySignature_ && keySignature_->StartsAt(this) ? keySignature_ : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Selection

void CMeasure::SetSavedSelection(bool value) {
    CScoreObject::SetSavedSelection(value);
    for (const auto& c : chunks_)
        c->SetSavedSelection(c->GetTag() == kTagMeta ? false : value);
    if (keySignature_)
        keySignature_->SetSavedSelection(value);
}

bool CMeasure::SaveSelection() {
    bool flag = measureSelected_;
    auto visit = [&](CScoreObject* c) {
        if (c->GetTag() == kTagMeta)
            c->SetSavedSelection(false);
        else if (measureSelected_)
            c->SetSavedSelection(true);
        else if (c->SaveSelection())
            flag = true;
    };
    for (const auto& c : chunks_)
        visit(c.get());
    if (keySignature_)
        visit(keySignature_);
    CScoreObject::SetSavedSelection(flag);
    return flag;
}

// ---------------------------------------------------------------------------------------------------------
// The record

void CMeasure::EnsurePendingRows() {
    auto& rows = PendingLinks();
    if (rows.size() < 4)
        rows.resize(4);
    for (size_t row : {kRowSystem, kRowStaff, kRowKey})
        if (rows[row].empty())
            rows[row].push_back(0);
}

void CMeasure::SetPendingLinks(int32_t staffId, int32_t systemId) {
    EnsurePendingRows();
    PendingLinks()[kRowSystem][0] = systemId;
    PendingLinks()[kRowStaff][0] = staffId;
}

void CMeasure::AddPendingChunkId(int32_t id) {
    EnsurePendingRows();
    PendingLinks()[kRowChunks].push_back(id);
}

void CMeasure::SetPendingKeySignatureId(int32_t id) {
    EnsurePendingRows();
    PendingLinks()[kRowKey][0] = id;
}

void CMeasure::ReadBody(CZazReader& reader) {
    auto& rows = PendingLinks();
    rows.assign(4, {});
    rows[kRowSystem] = {static_cast<int32_t>(reader.ReadU32())};
    rows[kRowStaff] = {static_cast<int32_t>(reader.ReadU32())};
    rows[kRowKey] = {static_cast<int32_t>(reader.ReadU32())};
    gapAbove_ = reader.ReadI32();
    gapBelow_ = reader.ReadI32();
    staffSpace_ = reader.ReadU16();
    if (reader.Version() >= kVersionWithParam3)
        param3_ = reader.ReadI32();
    recogRect_.ReadZAZ(reader);
    shown_ = reader.ReadByte() != 0;
    repeatLast_ = reader.ReadByte() != 0;
    ReadLinkRow(reader, kRowChunks);
    chunks_.reserve(rows[kRowChunks].size());
}

void CMeasure::ResolveLink(CScoreObject* object) {
    const CLinkRowsView rows = LinkRows();
    if (rows.size() < 4)
        return;
    const uint32_t tag = object->GetTag();
    const int32_t id = object->GetId();
    if (tag == kTagSystem) {
        if (!rows[kRowSystem].empty() && rows[kRowSystem][0] == id)
            system_ = static_cast<CSystem*>(object);
    } else if (tag == kTagStaff) {
        if (!rows[kRowStaff].empty() && rows[kRowStaff][0] == id)
            staff_ = static_cast<CStaff*>(object);
    } else if (tag == kTagKeySignature) {
        if (!rows[kRowKey].empty() && rows[kRowKey][0] == id && id != 0) {
            keySignature_ = static_cast<CKeySignatureChunk*>(object);
            keySignature_->AppendMeasure(this);
        }
    } else if (IsMeasureChunkTag(tag)) {
        CMeasureChunk* chunk = object->AsMeasureChunk();
        if (!chunk)
            return;
        // Packed rows find a row by the lengths of those before it: the chunk row is found once.
        const CLinkRowView listed = rows[kRowChunks];
        if (std::find(listed.begin(), listed.end(), id) == listed.end())
            return;
        if (keySignature_ && keySignature_->GetId() == id)
            return;
        for (const auto& c : chunks_)
            if (c.get() == chunk || c->GetId() == id)
                return;
        // A chunk that another measure filed already stays with that one.
        if (chunk->GetMeasure() && chunk->GetMeasure() != this)
            return;
        chunks_.emplace_back(chunk);
    }
}

bool CMeasure::HasAllListedChunks() const {
    const CLinkRowsView rows = LinkRows();
    if (rows.size() > kRowChunks) {
        const auto& listed = rows[kRowChunks];
        // The usual case: the list holds the listed chunks in the listed order.
        bool same = listed.size() == chunks_.size();
        for (size_t i = 0; same && i < listed.size(); ++i)
            same = chunks_[i]->GetId() == listed[i] && chunks_[i]->GetMeasure() == this;
        if (same)
            return true;
        for (int32_t id : listed) {
            const bool filed =
                std::any_of(chunks_.begin(), chunks_.end(), [id](const auto& c) { return c->GetId() == id; });
            if (!filed)
                return false;
        }
    }
    return std::all_of(chunks_.begin(), chunks_.end(),
                       [this](const auto& c) { return c->GetMeasure() == this; });
}

void CMeasure::AfterLoad() {
    SortChunks();
    // A file's load times every system once all its objects are in place; nothing it finishes before then
    // reads the times.
    if (!CFreshLoadScope::IsActive())
        ComputeEventTimes();
}

void CMeasure::AddToList(CScoreObjectList& list) {
    // The own key signature is listed by the part, which owns it.
    for (const auto& c : chunks_)
        c->AddToList(list);
}

void CMeasure::AbandonLoad() {
    for (auto& c : chunks_)
        (void)c.release();
    chunks_.clear();
    // Every object of the load is still there: leave the clefs' and the key signature's lists now, so
    // that none of them keeps this measure once the objects are destroyed one by one.
    SetStartClef(nullptr);
    SetEndClef(nullptr);
    if (keySignature_)
        keySignature_->RemoveMeasure(this);
    keySignature_ = nullptr;
}

void CMeasure::WriteZAZ(CZazWriter& writer, bool selectionOnly) const {
    CClefChunk* ownStartClef =
        selectionOnly && startClef_ && startClef_->GetMeasure() == this ? startClef_ : nullptr;
    auto listed = [&](const CMeasureChunk* c) {
        if (c->IsSpanSegment())
            return false;
        return !selectionOnly || (c->GetSavedSelection() && c != startClef_ && c->GetTag() != kTagMeta);
    };
    CKeySignatureChunk* ownKey = GetOwnKeySignature();
    writer.BeginRecord(kTagMeasure, static_cast<uint32_t>(GetId()));
    writer.WriteInt(static_cast<uint32_t>(system_ ? system_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(staff_ ? staff_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(ownKey ? ownKey->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(gapAbove_), 4);
    writer.WriteInt(static_cast<uint32_t>(gapBelow_), 4);
    writer.WriteInt(static_cast<uint32_t>(staffSpace_), 2);
    writer.WriteInt(static_cast<uint32_t>(param3_), 4);
    recogRect_.WriteZAZ(writer);
    writer.WriteInt(shown_ ? 1 : 0, 1);
    writer.WriteInt(repeatLast_ ? 1 : 0, 1);
    std::vector<uint32_t> ids;
    ids.reserve(chunks_.size() + 1);
    if (ownStartClef)
        ids.push_back(static_cast<uint32_t>(ownStartClef->GetId()));
    for (const auto& c : chunks_)
        if (listed(c.get()))
            ids.push_back(static_cast<uint32_t>(c->GetId()));
    writer.WriteIdList(ids);
    writer.EndRecord();
    if (ownStartClef)
        ownStartClef->WriteZaz(writer, selectionOnly);
    for (const auto& c : chunks_)
        if (listed(c.get()))
            c->WriteZaz(writer, selectionOnly);
    if (ownKey && (!selectionOnly || ownKey->GetSavedSelection()))
        ownKey->WriteZaz(writer, selectionOnly);
}

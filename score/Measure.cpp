#include "score/Measure.h"

#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <algorithm>
#include <array>

namespace {

// The kinds a measure files in its chunk list when its record names them.
constexpr std::array<const char*, 35> kMeasureChunkTags{
    "acc[", "acc]", "al8[", "al8]", "bend", "brth", "chpr", "clef", "cre[", "cre]", "ctrl", "dyn[",
    "dyn]", "dyns", "expr", "fing", "guch", "kepr", "meta", "oss[", "oss]", "pchg", "ped^", "pedl",
    "slu[", "slu]", "sysx", "temk", "temp", "text", "tri[", "tri]", "tup[", "tup]", "vert"};

bool IsMeasureChunkTag(uint32_t tag) {
    for (const char* t : kMeasureChunkTags)
        if (MakeTag(t[0], t[1], t[2], t[3]) == tag)
            return true;
    return false;
}

constexpr uint32_t kTagMeta = MakeTag("meta");

} // namespace

CMeasure::CMeasure(int32_t id) : CScoreObject(kTagMeasure, id) {}

// The chunks go with the measure. Links to clefs, key signatures and containers are left by the removal
// operations before a measure is destroyed, or go with the whole tree.
CMeasure::~CMeasure() = default;

void CMeasure::SetSystemAndShown(CSystem* system, bool shown) {
    system_ = system;
    shown_ = shown;
}

int CMeasure::GetSystemIndex() const {
    return system_ ? system_->GetIndex() : -1;
}

int CMeasure::GetIndexInSystem() const {
    if (staff_)
        return staff_->GetIndex();
    return system_ ? system_->IndexOfMeasure(this) : -1;
}

CMeasure* CMeasure::GetPreviousSystemMeasure() const {
    const int k = GetIndexInSystem();
    CSystem* previous = system_ ? system_->GetPrevious() : nullptr;
    return previous && k >= 0 ? previous->GetMeasure(k) : nullptr;
}

CMeasure* CMeasure::GetNextSystemMeasure() const {
    const int k = GetIndexInSystem();
    CSystem* next = system_ ? system_->GetNext() : nullptr;
    return next && k >= 0 ? next->GetMeasure(k) : nullptr;
}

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

void CMeasure::SetKeySignatureChunk(CKeySignatureChunk* signature) {
    if (keySignature_ && signature && keySignature_ != signature)
        keySignature_->RemoveMeasure(this);
    keySignature_ = signature;
}

CKeySignatureChunk* CMeasure::GetOwnKeySignature() const {
    return keySignature_ && keySignature_->StartsAt(this) ? keySignature_ : nullptr;
}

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

void CMeasure::AddChunkDirect(std::unique_ptr<CMeasureChunk> chunk) {
    if (!chunk)
        return;
    chunk->SetMeasure(this);
    chunks_.push_back(std::move(chunk));
    SortChunks();
}

std::unique_ptr<CMeasureChunk> CMeasure::TakeChunk(CMeasureChunk* chunk) {
    for (auto it = chunks_.begin(); it != chunks_.end(); ++it) {
        if (it->get() == chunk) {
            std::unique_ptr<CMeasureChunk> taken = std::move(*it);
            chunks_.erase(it);
            taken->SetMeasure(nullptr);
            return taken;
        }
    }
    return nullptr;
}

void CMeasure::SortChunks() {
    std::stable_sort(chunks_.begin(), chunks_.end(),
                     [](const auto& a, const auto& b) { return a->GetPosition() < b->GetPosition(); });
}

bool CMeasure::IsEmpty() const {
    // TODO: span markers and segments count as empty too once they exist.
    return std::all_of(chunks_.begin(), chunks_.end(),
                       [](const auto& c) { return c->GetTag() == kTagClef || c->GetTag() == kTagMeta; });
}

CChunk* CMeasure::FindChunkById(int32_t id) const {
    if (keySignature_ && keySignature_->GetId() == id)
        return keySignature_;
    for (const auto& c : chunks_)
        if (c->GetId() == id)
            return c.get();
    return nullptr;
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
    // TODO: create and link the MIDI measure when the system has a MIDI system and the staff a MIDI track.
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
    // TODO: the MIDI track drops the linked MIDI measure.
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
    if (keySignature_) {
        CKeySignatureChunk* key = keySignature_;
        // A key signature that governs nothing any more goes with the part's other unused signatures.
        key->RemoveMeasure(this);
    }
}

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

void CMeasure::ReadBody(CZazReader& reader) {
    auto& rows = PendingLinks();
    rows.assign(4, {});
    rows[0] = {reader.ReadI32()};
    rows[1] = {reader.ReadI32()};
    rows[3] = {reader.ReadI32()};
    gapAbove_ = reader.ReadI32();
    gapBelow_ = reader.ReadI32();
    staffSpace_ = reader.ReadU16();
    if (reader.Version() >= kVersionWithParam3)
        param3_ = reader.ReadI32();
    recogRect_.ReadZAZ(reader);
    shown_ = reader.ReadByte() != 0;
    repeatLast_ = reader.ReadByte() != 0;
    ReadLinkRow(reader, 2);
}

void CMeasure::ResolveLink(CScoreObject* object) {
    const auto& rows = PendingLinks();
    if (rows.size() < 4)
        return;
    const uint32_t tag = object->GetTag();
    const int32_t id = object->GetId();
    if (tag == kTagSystem) {
        if (rows[0][0] == id)
            system_ = static_cast<CSystem*>(object);
    } else if (tag == kTagStaff) {
        if (rows[1][0] == id)
            staff_ = static_cast<CStaff*>(object);
    } else if (tag == kTagKeySignature) {
        if (rows[3][0] == id) {
            keySignature_ = static_cast<CKeySignatureChunk*>(object);
            keySignature_->AppendMeasure(this);
        }
    } else if (IsMeasureChunkTag(tag)) {
        auto* chunk = dynamic_cast<CMeasureChunk*>(object);
        if (!chunk || std::find(rows[2].begin(), rows[2].end(), id) == rows[2].end())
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

void CMeasure::AfterLoad() {
    SortChunks();
    // TODO: compute the event times of the measure once measure timing exists.
}

void CMeasure::AddToList(CScoreObjectList& list) {
    for (const auto& c : chunks_)
        c->AddToList(list);
}

void CMeasure::AbandonLoad() {
    for (auto& c : chunks_)
        (void)c.release();
    chunks_.clear();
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

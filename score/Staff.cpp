/*
 * Keeps one staff of a part: an ordered list of measures it only points to, the span data it owns,
 * and the settings and linked instruments of its voices. Loading runs in stages: ReadBody stores
 * ids and makes empty slots, ResolveLink fills them as objects turn up, and AfterLoad frees the
 * look-ups and links key signatures and clefs. Measure slots may be null at any time, so the walks
 * over them test for it. Instruments are reached through one program-wide host, and without a host
 * the staff still works but has no sound objects to make or update. WriteZAZ must keep the field
 * order that ReadBody expects.
 */
#include "score/Staff.h"

#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunk.h"
#include "notation/OssiaChunk.h"
#include "score/FreshLoad.h"
#include "score/InstrumentTemplateTable.h"
#include "score/Measure.h"
#include "score/MidiSyncObject.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <utility>

namespace {
// Names of ossia staves, whatever is stored.
constexpr const char* kOssiaTopName = "Ossia (top)";
constexpr const char* kOssiaBottomName = "Ossia (bottom)";
// Bits of the voice block's flags byte.
constexpr uint8_t kVolumeGiven = 1;
constexpr uint8_t kPanGiven = 2;
} // namespace

CStaff::CStaff(int32_t id) : CScoreObject(kTagStaff, id) {}

// The staff lists its measures but does not own them; its span data go with it.
CStaff::~CStaff() {
    // The spans go first, while the staff is still whole. Each instrument slot is then emptied
    // before its instrument is released, so a host that looks back at the staff during Release no
    // longer finds it there. ForgetStaff comes last, after all releases.
    DestroySpans();
    IStaffInstrumentHost* host = GetStaffInstrumentHost();
    if (!host)
        return;
    for (CMidiInstrument*& instrument : voiceInstruments_)
        if (CMidiInstrument* held = std::exchange(instrument, nullptr))
            host->Release(*held, this);
    host->ForgetStaff(this);
}

namespace {
// One host serves all staves. The pointer is atomic, so it can be set and read from different
// threads, but it does not own the host. Null means there is none, and users test for that.
std::atomic<IStaffInstrumentHost*> staffInstrumentHost{nullptr};
} // namespace

void SetStaffInstrumentHost(IStaffInstrumentHost* host) {
    staffInstrumentHost = host;
}

IStaffInstrumentHost* GetStaffInstrumentHost() {
    return staffInstrumentHost;
}

// --- voice instruments ------------------------------------------------------------------------------------

CMidiInstrument* CStaff::GetVoiceInstrument(int voice, IScoreDocument* document) {
    // A voice out of range gives null here, while the settings overload of the same name clamps it
    // to the nearest voice.
    if (voice < 0 || voice >= kVoiceCount)
        return nullptr;
    IStaffInstrumentHost* host = GetStaffInstrumentHost();
    if (!host)
        return nullptr;
    // Without a document from the caller, the one of the staff's score is used. A staff not yet in
    // a score leaves it null.
    if (!document)
        if (const CPart* part = GetPart())
            if (const CScore* score = part->GetScore())
                document = score->GetDocument();
    // A percussion staff uses the host's instrument for the document, whatever the voice. It is
    // not stored in voiceInstruments_, so the voice's own link is untouched and counts again when
    // the clef changes.
    if (HasPercussionClef())
        return document ? host->GetPercussionInstrument(document) : nullptr;
    if (CMidiInstrument* own = voiceInstruments_[size_t(voice)])
        return own;
    // Made on first use and then kept: the next call for this voice returns the linked one above.
    // When the host makes none, nothing is stored and a later call tries again.
    CMidiInstrument* made = host->CreateVoiceInstrument(*this, voice, document);
    if (made)
        AttachVoiceInstrument(made, voice);
    return made;
}

CMidiInstrument* CStaff::GetLinkedVoiceInstrument(int voice) const {
    return voice >= 0 && voice < kVoiceCount ? voiceInstruments_[size_t(voice)] : nullptr;
}

void CStaff::AttachVoiceInstrument(CMidiInstrument* instrument, int voice) {
    // Attaching the instrument that is already there must do nothing; going on would release it
    // and then link it again.
    if (voice < 0 || voice >= kVoiceCount || voiceInstruments_[size_t(voice)] == instrument)
        return;
    // The slot gets its new value before the host is told, so the staff already shows the new
    // instrument during Release and LinkToStaff. A null instrument just detaches the old one.
    CMidiInstrument* old = std::exchange(voiceInstruments_[size_t(voice)], instrument);
    IStaffInstrumentHost* host = GetStaffInstrumentHost();
    if (!host)
        return;
    if (old)
        host->Release(*old, this);
    if (instrument)
        host->LinkToStaff(*instrument, this, voice);
}

// Only writes the slot: the host is not told, and an earlier instrument is not released. Use
// AttachVoiceInstrument when the host has to know about the change.
void CStaff::SetLinkedVoiceInstrument(int voice, CMidiInstrument* instrument) {
    if (voice >= 0 && voice < kVoiceCount)
        voiceInstruments_[size_t(voice)] = instrument;
}

// Hands the linked instruments to the document's set. It needs the whole chain from part to score
// to document, and does nothing while a link of it is missing.
void CStaff::RegisterVoiceInstruments() {
    IStaffInstrumentHost* host = GetStaffInstrumentHost();
    const CPart* part = GetPart();
    const CScore* score = part ? part->GetScore() : nullptr;
    IScoreDocument* document = score ? score->GetDocument() : nullptr;
    if (!host || !document)
        return;
    for (CMidiInstrument* instrument : voiceInstruments_)
        if (instrument)
            host->AddToSet(*instrument, document);
}

void CStaff::RefreshVoiceInstrument(int voice) {
    CMidiInstrument* instrument = GetLinkedVoiceInstrument(voice);
    if (IStaffInstrumentHost* host = GetStaffInstrumentHost(); host && instrument)
        host->ApplySettings(*instrument, *this, voice);
}

// Starts from a copy of the stored settings and lets the host overwrite it with what the linked
// instrument holds now. The stored settings do not change, and without a host or an instrument
// they are returned as they are.
CStaffVoiceInstrument CStaff::GetLiveVoiceSettings(int voice) const {
    // In this const method the call picks the const overload, which returns settings; it cannot
    // create an instrument.
    CStaffVoiceInstrument live = GetVoiceInstrument(voice);
    CMidiInstrument* instrument = GetLinkedVoiceInstrument(voice);
    if (IStaffInstrumentHost* host = GetStaffInstrumentHost(); host && instrument)
        host->ReadSettings(*instrument, live);
    return live;
}

void CStaff::DestroySpans() {
    // Each span data leaves its segments and markers while the list still holds the others.
    while (!spans_.empty()) {
        // The data is moved out and its slot removed before it is destroyed at the end of this
        // pass, so its destructor never meets itself in the list. Spans go from last to first.
        std::unique_ptr<CLongChunkData> data = std::move(spans_.back());
        spans_.pop_back();
    }
}

void CStaff::Init(CSystemManager* manager, int index, int measureCount) {
    manager_ = manager;
    index_ = index;
    // All slots start empty and SetMeasure fills them later; a negative count gives no slots.
    measures_.assign(static_cast<size_t>(std::max(0, measureCount)), nullptr);
    // The voices' instruments are made on first use (GetVoiceInstrument), when the staff has a document.
}

CPart* CStaff::GetPart() const {
    return manager_ ? manager_->GetPart() : nullptr;
}

// INT_MAX stands for "no place known", and callers must test for it before doing sums:
// GetNextStaff would overflow on INT_MAX + 1.
int CStaff::GetIndex() const {
    if (!manager_)
        return INT_MAX;
    return manager_->IndexOfStaff(this);
}

// Turns the manager's INT_MAX into -1, so callers of this one test for a negative number. Ossia
// staves have no regular index.
int CStaff::GetRegularIndex() const {
    if (IsOssia() || !manager_)
        return -1;
    const int i = manager_->GetRegularIndex(this);
    return i == INT_MAX ? -1 : i;
}

CStaff* CStaff::GetNextStaff() const {
    const int i = GetIndex();
    return manager_ && i != INT_MAX ? manager_->GetStaff(i + 1) : nullptr;
}

CStaff* CStaff::GetPreviousStaff() const {
    const int i = GetIndex();
    return manager_ && i != INT_MAX ? manager_->GetStaff(i - 1) : nullptr;
}

const CInstrumentTemplateTable* CStaff::GetInstrumentTemplates() const {
    CPart* part = GetPart();
    CScore* score = part ? part->GetScore() : nullptr;
    return score ? &score->InstrumentTemplates() : nullptr;
}

// Null means either an index out of range or an empty slot; compare with GetMeasureCount to tell
// them apart.
CMeasure* CStaff::GetMeasure(int k) const {
    return k >= 0 && k < GetMeasureCount() ? measures_[static_cast<size_t>(k)] : nullptr;
}

// Searches by pointer, so a null `measure` finds the first empty slot, not -1.
int CStaff::IndexOfMeasure(const CMeasure* measure) const {
    const auto it = std::find(measures_.begin(), measures_.end(), measure);
    return it == measures_.end() ? -1 : static_cast<int>(it - measures_.begin());
}

CMeasure* CStaff::GetNextMeasure(const CMeasure* measure) const {
    if (!measure)
        return GetMeasure(0);
    const int k = IndexOfMeasure(measure);
    // The test for -1 matters: without it an unknown measure would give index 0 and so the staff's
    // first measure. The last measure gives null, since k + 1 is then out of range.
    return k < 0 ? nullptr : GetMeasure(k + 1);
}

void CStaff::SetMeasure(int k, CMeasure* measure) {
    if (k < 0)
        return;
    // Grows the list with empty slots: with 3 measures and k = 5 it gets 6 slots, and 3 and 4 stay
    // null. A measure that was in slot k is overwritten without being told.
    if (k >= GetMeasureCount())
        measures_.resize(static_cast<size_t>(k) + 1, nullptr);
    measures_[static_cast<size_t>(k)] = measure;
    if (measure)
        measure->SetStaff(this);
}

void CStaff::InsertMeasure(int k, CMeasure* measure) {
    // Out-of-range places go to the nearest end: with 4 measures, 9 appends and -1 inserts at the
    // front. A null measure is allowed and makes an empty slot.
    k = std::clamp(k, 0, GetMeasureCount());
    if (measure)
        measure->SetStaff(this);
    measures_.insert(measures_.begin() + k, measure);
}

CMeasure* CStaff::TakeMeasure(int k, bool keepSlot) {
    if (k < 0 || k >= GetMeasureCount())
        return nullptr;
    CMeasure* measure = measures_[static_cast<size_t>(k)];
    measures_[static_cast<size_t>(k)] = nullptr;
    // Without `keepSlot` all empty slots are dropped, not only this one, so later indexes can move
    // by more than one. With it, the indexes of the other measures stay as they are.
    if (!keepSlot)
        measures_.erase(std::remove(measures_.begin(), measures_.end(), nullptr), measures_.end());
    return measure;
}

// Removes exactly this slot and leaves other empty ones in place. The measure is not deleted, as
// the staff does not own it.
void CStaff::RemoveMeasureSlot(int k) {
    if (k >= 0 && k < GetMeasureCount())
        measures_.erase(measures_.begin() + k);
}

CMeasure* CStaff::FindMeasureById(int32_t id) const {
    for (CMeasure* m : measures_)
        if (m && m->GetId() == id)
            return m;
    return nullptr;
}

bool CStaff::IsEmpty() const {
    // Empty slots count as empty measures, so a staff with no measures at all is empty too.
    return std::all_of(measures_.begin(), measures_.end(), [](CMeasure* m) { return !m || m->IsEmpty(); });
}

bool CStaff::HasVisibleMeasure() const {
    return std::any_of(measures_.begin(), measures_.end(), [](CMeasure* m) { return m && m->IsShown(); });
}

bool CStaff::HasPercussionClef() const {
    // Only the start clef of the first measure decides; a percussion clef further on does not make
    // this a percussion staff.
    CMeasure* first = GetMeasure(0);
    return first && first->GetStartClef() && first->GetStartClef()->GetType() == CClefChunk::kPercussionType;
}

std::string CStaff::GetName() const {
    if (ossiaKind_ == kOssiaTop)
        return kOssiaTopName;
    if (IsOssia())
        return kOssiaBottomName;
    // A name given to the staff wins over the instrument template's. Outside a score there is no
    // table, and the name is then empty.
    if (!name_.empty())
        return name_;
    const CInstrumentTemplateTable* table = GetInstrumentTemplates();
    return table ? table->GetInstrumentTemplateName(templateIndex_) : std::string();
}

std::string CStaff::GetAbbreviation() const {
    if (IsOssia())
        return {};
    if (!abbreviation_.empty())
        return abbreviation_;
    const CInstrumentTemplateTable* table = GetInstrumentTemplates();
    return table ? table->GetInstrumentTemplateAbbreviation(templateIndex_) : std::string();
}

const CStaffVoiceInstrument& CStaff::GetVoiceInstrument(int voice) const {
    // Clamped, so there is always a setting to return: -1 gives voice 0 and kVoiceCount gives the
    // last voice.
    return voices_.at(static_cast<size_t>(std::clamp(voice, 0, kVoiceCount - 1)));
}

CStaffVoiceInstrument& CStaff::VoiceInstrument(int voice) {
    return voices_.at(static_cast<size_t>(std::clamp(voice, 0, kVoiceCount - 1)));
}

void CStaff::SetVoiceProgramDirect(int voice, int program) {
    if (voice < 0 || voice >= kVoiceCount)
        return;
    // What the instrument took on since it was set up stays: only the program changes.
    voices_[static_cast<size_t>(voice)] = GetLiveVoiceSettings(voice);
    voices_[static_cast<size_t>(voice)].program = program;
    RefreshVoiceInstrument(voice);
}

// Walks the measures from left to right and chains each own key signature to the one before it,
// while measures without their own join the current one. With own signatures A in measure 0 and B
// in measure 2, measure 1 joins A, A and B point at each other, and B's next link is cleared.
// Measures before the first own signature are left alone.
void CStaff::LinkKeySignatures(bool clefRelinkFollows) {
    CKeySignatureChunk* current = nullptr;
    for (CMeasure* m : measures_) {
        if (!m)
            continue;
        CKeySignatureChunk* own = m->GetOwnKeySignature();
        if (own) {
            // When the same signature comes up again it must not be linked to itself, which would
            // make the chain a loop.
            if (current && current != own) {
                current->SetNext(own);
                own->SetPrevious(current);
            } else if (!current) {
                own->SetPrevious(nullptr);
            }
            current = own;
        } else if (current) {
            if (m->GetKeySignature() != current)
                current->AddMeasure(m);
        }
    }
    if (current)
        current->SetNext(nullptr);
    // The clef pass may be left out only if a RelinkClefs call really does the work afterwards.
    // While chaining is off that call returns at once, so the pass below still runs.
    if (clefRelinkFollows && clefChaining_)
        return;
    for (CMeasure* m : measures_)
        if (m)
            m->AssignClefsToVerticalEvents();
}

void CStaff::ReadVoiceInstrument(CZazReader& reader, CStaffVoiceInstrument& voice) {
    // Fields come in the order WriteVoiceInstrument writes them; the version decides which of the
    // later ones are present.
    const uint16_t version = reader.Version();
    voice.port = reader.ReadI32();
    voice.channel = reader.ReadByte();
    voice.channelLock = reader.ReadByte() != 0;
    voice.transposition = reader.ReadI32();
    // No shift reaches past the whole key range (the template's 100 lies inside it).
    constexpr int32_t kMostTransposition = 127;
    // The range is -127 to 127, both ends allowed. A value outside it is replaced by the template
    // setting and the record is reported to the reader, yet reading goes on, so the following
    // fields are still taken from their own places.
    if (voice.transposition < -kMostTransposition || voice.transposition > kMostTransposition) {
        voice.transposition = CStaffVoiceInstrument::kTemplateTransposition;
        reader.RejectRecord();
    }
    voice.program = reader.ReadByte();
    // Both bits are set to begin with, so a version that has the mix fields but no flags byte is
    // read as having volume and pan.
    uint8_t flags = kVolumeGiven | kPanGiven;
    if (version >= kVersionWithVoiceFlags)
        flags = reader.ReadByte();
    if (version >= kVersionWithVoiceMix) {
        // A value is in the stream only when its bit is set. With flags 1 the volume byte follows
        // and then mute at once; reading a pan byte anyway would take mute for pan and shift all
        // that comes after.
        voice.volumeSet = (flags & kVolumeGiven) != 0;
        voice.panSet = (flags & kPanGiven) != 0;
        if (voice.volumeSet)
            voice.volume = reader.ReadByte();
        if (voice.panSet)
            voice.pan = reader.ReadByte();
        voice.mute = reader.ReadByte() != 0;
        voice.solo = reader.ReadByte() != 0;
    }
}

void CStaff::WriteVoiceInstrument(CZazWriter& writer, const CStaffVoiceInstrument& voice) {
    writer.WriteInt(static_cast<uint32_t>(voice.port), 4);
    writer.WriteInt(voice.channel, 1);
    writer.WriteInt(voice.channelLock ? 1 : 0, 1);
    writer.WriteInt(static_cast<uint32_t>(voice.transposition), 4);
    writer.WriteInt(static_cast<uint32_t>(voice.program), 1);
    // With neither value given the voice takes 14 bytes and flags is 0; with both it takes 16 and
    // flags is 3.
    const uint8_t flags = (voice.volumeSet ? kVolumeGiven : 0) | (voice.panSet ? kPanGiven : 0);
    writer.WriteInt(flags, 1);
    if (voice.volumeSet)
        writer.WriteInt(voice.volume, 1);
    if (voice.panSet)
        writer.WriteInt(voice.pan, 1);
    writer.WriteInt(voice.mute ? 1 : 0, 1);
    writer.WriteInt(voice.solo ? 1 : 0, 1);
}

void CStaff::ReadBody(CZazReader& reader) {
    auto& rows = PendingLinks();
    // Three rows of ids wait for linking: row 0 holds the part, row 1 the measures and row 2 the
    // spans. ResolveLink relies on these numbers.
    rows.assign(3, {});
    rows[0] = {reader.ReadI32()};
    index_ = reader.ReadI32();
    name_ = reader.ReadString();
    abbreviation_ = reader.ReadString();
    bracketing_ = reader.ReadI32();
    templateIndex_ = reader.ReadI32();
    ossiaKind_ = reader.ReadByte();
    if (reader.Version() >= kVersionWithVoiceInstruments)
        for (auto& voice : voices_)
            ReadVoiceInstrument(reader, voice);
    ReadLinkRow(reader, 1);
    // One empty slot for each measure id, so that ResolveLink can put a measure at the same place
    // its id has in the row.
    measures_.assign(rows[1].size(), nullptr);
    ReadLinkRow(reader, 2);
    // Linking takes the listed spans one by one: room for all of them at once, not twice as much grown.
    spans_.reserve(spans_.size() + rows[2].size());
    // The look-ups were built for earlier rows and would give wrong places for the new ones.
    measureIdPlaces_.Clear();
    spanIdPlaces_.Clear();
}

void CStaff::SetPendingPartId(int32_t id) {
    // Growing to three rows keeps those already filled, so the three methods for pending ids can
    // be called in any order.
    if (PendingLinks().size() < 3)
        PendingLinks().resize(3);
    PendingLinks()[0] = {id};
}

void CStaff::AddPendingMeasureId(int32_t id) {
    if (PendingLinks().size() < 3)
        PendingLinks().resize(3);
    PendingLinks()[1].push_back(id);
    // The row and the slot list grow together; otherwise a measure's place in the row would have
    // no slot and ResolveLink would drop the measure.
    measures_.push_back(nullptr);
}

void CStaff::AddPendingSpanId(int32_t id) {
    if (PendingLinks().size() < 3)
        PendingLinks().resize(3);
    PendingLinks()[2].push_back(id);
}

// Called with one object at a time, and takes it only if its id stands in the matching row. A
// measure goes to the place of its id, so measures may arrive in any order. Spans are appended as
// they arrive, so their order follows the calls, not the row.
void CStaff::ResolveLink(CScoreObject* object) {
    const CLinkRowsView rows = LinkRows();
    if (rows.size() < 3)
        return;
    const int32_t id = object->GetId();
    if (object->GetTag() == kTagMeasure) {
        const int64_t k = measureIdPlaces_.FirstPlace(rows[1], id);
        if (k >= 0 && size_t(k) < measures_.size())
            measures_[size_t(k)] = static_cast<CMeasure*>(object);
    } else if (object->GetTag() == kTagPart) {
        if (!rows[0].empty() && rows[0][0] == id)
            manager_ = static_cast<CPart*>(object)->GetSystemManager();
    } else if (IsKnownSpanDataTag(object->GetTag())) {
        // The factory makes every object of a span data tag as span data: the tag names the class.
        auto* data = static_cast<CLongChunkData*>(object);
        if (spanIdPlaces_.FirstPlace(rows[2], id) < 0)
            return;
        // A span another staff took already stays with that one; one this staff took (its id listed
        // twice) is not taken again.
        if (data->GetStaff() && data->GetStaff() != this)
            return;
        if (data->GetStaff() == this && IndexOfAttachedObject(data) >= 0)
            return;
        data->SetStaffPointer(this);
        // From here on the staff owns the span and will delete it, unless AbandonLoad or
        // RemoveAttachedObject takes it away.
        spans_.emplace_back(data);
    }
}

// Lets go of the spans without deleting them, so that the destructor does not destroy them either.
// Whoever gives up the load has to dispose of them.
void CStaff::AbandonLoad() {
    for (auto& data : spans_)
        (void)data.release();
    spans_.clear();
}

// Takes ownership and returns a plain pointer that stays good while the span is in the list. An
// index from 0 up to the last span inserts before that span; others, -1 included, append.
CLongChunkData* CStaff::AttachObject(std::unique_ptr<CLongChunkData> data, int index) {
    if (!data)
        return nullptr;
    data->SetStaffPointer(this);
    CLongChunkData* raw = data.get();
    if (index >= 0 && index < static_cast<int>(spans_.size()))
        spans_.insert(spans_.begin() + index, std::move(data));
    else
        spans_.push_back(std::move(data));
    return raw;
}

int CStaff::IndexOfAttachedObject(const CLongChunkData* data) const {
    for (size_t k = 0; k < spans_.size(); ++k)
        if (spans_[k].get() == data)
            return static_cast<int>(k);
    return -1;
}

// Hands ownership back to the caller, or returns null when the span is not listed. The span's
// staff pointer is left as it was.
std::unique_ptr<CLongChunkData> CStaff::RemoveAttachedObject(CLongChunkData* data) {
    std::unique_ptr<CLongChunkData> taken;
    for (auto it = spans_.begin(); it != spans_.end();) {
        if (it->get() == data) {
            taken = std::move(*it);
            it = spans_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

CLongChunkData* CStaff::FindAttachedObject(int32_t id) const {
    // Newest first: a span is most often looked up just after it was made, and new spans come last.
    for (auto data = spans_.rbegin(); data != spans_.rend(); ++data)
        if ((*data)->GetId() == id)
            return data->get();
    return nullptr;
}

void CStaff::UpdateSpanSegments() {
    for (const auto& data : spans_)
        data->LayoutSegments();
}

void CStaff::RebuildSpanSegments() {
    for (const auto& data : spans_)
        data->RebuildSegments();
}

void CStaff::RebuildAndLayoutSpanSegments() {
    for (const auto& data : spans_)
        data->RebuildAndLayoutSegments();
}

void CStaff::UpdateSpanRenderers() {
    CMidiSyncObject* track = GetMidiTrack();
    if (!track)
        return;
    for (const auto& data : spans_)
        track->FeedSpanRenderer(*data);
}

void CStaff::AfterLoad() {
    // Linking is over: its look-ups of the rows give their memory back (a later link builds them again).
    measureIdPlaces_ = CLinkRowPlaces();
    spanIdPlaces_ = CLinkRowPlaces();
    // A file's load paginates once every object is in place, and its pagination makes and lays out the
    // spans' segments: made here too, they would only be laid out again there. Its loader also finishes
    // every object it read, the span data among them, one by one.
    if (!CFreshLoadScope::IsActive()) {
        for (const auto& data : spans_) {
            data->AfterLoad();
            data->RebuildSegments();
            data->LayoutSegments();
        }
    }
    // Runs during a file's load too, unlike the steps around it. It acts only if the staff already
    // reaches a document.
    RegisterVoiceInstruments();
    // A file's load links every part's key signatures and clefs once all its objects are in place; nothing
    // it finishes before then reads them.
    if (!CFreshLoadScope::IsActive()) {
        // Passing true saves a clef pass that the next line would repeat, so the two calls belong
        // together.
        LinkKeySignatures(true);
        RelinkClefs();
    }
    // No track-name symbol is made here for a staff that has none: it would take new ids on the first
    // reload of such a file and be pasted with every clipboard copy (loaded the same way). The MIDI
    // conversion names those tracks after their staves instead.
}

// --- clef chain ---------------------------------------------------------------------------------------

void CStaff::ClearClefLinks() {
    // A measure letting go of its clef searches the clef's list, which holds every measure of a staff with
    // one clef: the clefs first let go of this staff's measures in one pass each, and the measures then
    // find nothing left to search.
    std::vector<const CMeasure*> ours;
    // Comparing with the last clef alone filters out long runs cheaply. The sort below then brings
    // the remaining doubles together, because std::unique drops only neighbours: A, B, A is sorted
    // to A, A, B and becomes A, B.
    std::vector<CClefChunk*> clefs;
    ours.reserve(measures_.size());
    for (CMeasure* m : measures_) {
        if (!m)
            continue;
        ours.push_back(m);
        for (CClefChunk* clef : {m->GetStartClef(), m->GetEndClef()})
            if (clef && (clefs.empty() || clefs.back() != clef))
                clefs.push_back(clef);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(clefs.begin(), clefs.end());
    clefs.erase(std::unique(clefs.begin(), clefs.end()), clefs.end());
    for (CClefChunk* clef : clefs) {
        clef->RemoveMeasureRefs(ours, true);
        clef->RemoveMeasureRefs(ours, false);
    }
    for (CMeasure* m : measures_) {
        if (!m)
            continue;
        m->SetStartClef(nullptr);
        m->SetEndClef(nullptr);
    }
}

void CStaff::ChainClefs() {
    if (!clefChaining_)
        return;
    // The clef is handed from left to right: what one measure returns is what the next one
    // receives, and the first receives null. An empty slot passes the clef on unchanged.
    CClefChunk* clef = nullptr;
    for (CMeasure* m : measures_)
        if (m)
            clef = m->SetIncomingClef(clef);
}

void CStaff::RelinkClefs() {
    if (!clefChaining_)
        return;
    // Old links go before new ones are made, so no clef keeps a measure that now belongs to
    // another. While chaining is off neither step runs and the present links stay.
    ClearClefLinks();
    ChainClefs();
}

void CStaff::EnableClefChaining() {
    // The flag must be set first, or RelinkClefs would return without linking.
    clefChaining_ = true;
    RelinkClefs();
}

// The spans come before the staff itself. The measures are not added here.
void CStaff::AddToList(CScoreObjectList& list) {
    for (const auto& data : spans_)
        data->AddToList(list);
    list.push_back(this);
}

void CStaff::SetSavedSelection(bool value) {
    CScoreObject::SetSavedSelection(value);
    for (CMeasure* m : measures_)
        if (m)
            m->SetSavedSelection(value);
    for (const auto& data : spans_)
        data->SetSavedSelection(value);
}

// Gathers the selection from below: each measure and each span is asked, even after one has said
// yes, because the call also stores that object's own state.
bool CStaff::SaveSelection() {
    bool any = false;
    for (CMeasure* m : measures_)
        if (m && m->SaveSelection())
            any = true;
    for (const auto& data : spans_)
        if (data->SaveSelection())
            any = true;
    // The base class version sets only the staff's own flag. The override above would write `any`
    // into all measures and spans and wipe out what they have just stored.
    CScoreObject::SetSavedSelection(any);
    return any;
}

void CStaff::WriteZAZ(CZazWriter& writer, bool selectionOnly) const {
    CPart* part = GetPart();
    writer.BeginRecord(kTagStaff, static_cast<uint32_t>(GetId()));
    writer.WriteInt(static_cast<uint32_t>(part ? part->GetId() : 0), 4);
    const int index = GetIndex();
    // The present place in the part is written; the stored index serves only when the manager does
    // not know the staff.
    writer.WriteInt(static_cast<uint32_t>(index == INT_MAX ? index_ : index), 4);
    writer.WriteString(name_);
    writer.WriteString(abbreviation_);
    writer.WriteInt(static_cast<uint32_t>(bracketing_), 4);
    writer.WriteInt(static_cast<uint32_t>(templateIndex_), 4);
    writer.WriteInt(static_cast<uint32_t>(ossiaKind_), 1);
    // Live settings are written, so what an instrument took on since it was set up is saved as
    // well.
    for (int voice = 0; voice < kVoiceCount; ++voice)
        WriteVoiceInstrument(writer, GetLiveVoiceSettings(voice));
    std::vector<uint32_t> ids;
    ids.reserve(measures_.size());
    // An empty slot is written as id 0 to keep the places of the measures after it. All measures
    // are listed even when only the selection is written.
    for (CMeasure* m : measures_)
        ids.push_back(static_cast<uint32_t>(m ? m->GetId() : 0));
    writer.WriteIdList(ids);
    std::vector<const CLongChunkData*> listed;
    // With `selectionOnly` this relies on the saved selection flags, so SaveSelection or
    // SetSavedSelection has to run first.
    for (const auto& data : spans_)
        if (!selectionOnly || data->GetSavedSelection())
            listed.push_back(data.get());
    std::vector<uint32_t> spanIds;
    for (const CLongChunkData* data : listed)
        spanIds.push_back(static_cast<uint32_t>(data->GetId()));
    writer.WriteIdList(spanIds);
    writer.EndRecord();
    // The spans' records follow the staff's closed record and come from the same list as the ids:
    // each id listed above has its record here.
    for (const CLongChunkData* data : listed)
        data->WriteZaz(writer, selectionOnly);
}

// --- ossias ---------------------------------------------------------------------------------------------

bool CStaff::TidyOssiaStaff(COperationRecorder& recorder) {
    // True means the staff is to stay, which is the answer for any staff that is not an ossia. An
    // ossia staff is tidied first and stays only if one of its measures still has an ossia
    // segment.
    if (!IsOssia())
        return true;
    TidyOssiaStaffWithUndo(recorder, *this);
    for (const CMeasure* m : measures_)
        if (m && m->HasChunkOfTag(kTagOssiaSegment))
            return true;
    return false;
}

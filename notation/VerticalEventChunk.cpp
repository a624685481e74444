// The vertical event: one moment of a staff with up to four voices. Its life, the stand-ins it leaves on
// the staves its notes visit, its selection and records, the tempo spans anchored to it, its lyrics.
#include "notation/VerticalEventChunk.h"

#include "notation/AccelerandoChunk.h"
#include "notation/ArpeggioChunk.h"
#include "notation/BeamChunk.h"
#include "notation/DurationChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/NoteChunk.h"
#include "notation/NoteOperations.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/VoiceSlotLoops.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/MeasureRefresh.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

namespace {

// Row 2 of the pending links: the four voice ids, then the arpeggio's.
constexpr size_t kLinkRow = 2;
constexpr size_t kArpeggioLink = 4;

int32_t NextId(COperationRecorder* recorder) {
    return recorder ? recorder->NextObjectId() : 0;
}

} // namespace

using voiceslots::ForEachStem;

// --- creation ------------------------------------------------------------------------------------------

CVerticalEventChunk* CreateVerticalEventWithUndo(COperationRecorder* recorder, CMeasure* measure,
                                                 int32_t position) {
    if (!measure)
        return nullptr;
    const int32_t id = NextId(recorder);
    // Fresh notation is never taken back: without a history the operation would only be kept.
    if (recorder && (Records(recorder) || !CFreshNotation::IsActive())) {
        // Execute inserts the chunk at once, under the id drawn beforehand, so the lookup below
        // can find it.
        recorder->Begin(0);
        recorder->Execute(std::make_unique<COpMeasureChunkIns>(measure, kTagVerticalEvent, position, id, 0));
        recorder->End();
    } else {
        CreateMeasureChunk(kTagVerticalEvent, id, measure, position, 0);
    }
    return dynamic_cast<CVerticalEventChunk*>(measure->FindChunkById(id));
}

// --- visiting events -----------------------------------------------------------------------------------

CVisitingVe::CVisitingVe(int32_t id, CVeBaseChunk* owner, int32_t staffFlag)
    : CVeBaseChunk(kTagVisitingEvent, id), owner_(owner), staffFlag_(staffFlag) {
    if (owner)
        SetPosition(owner->GetPosition());
}

CVisitingVe::~CVisitingVe() {
    if (auto* event = dynamic_cast<CVerticalEventChunk*>(owner_))
        event->ForgetVisiting(this);
}

bool CVisitingVe::DeleteWithUndo(COperationRecorder*, CHitRect*) {
    // The stand-in is no symbol of its own: it leaves its measure, and its owner forgets it.
    CMeasure* measure = GetMeasure();
    // Nothing is recorded. Without a measure the answer is false and nothing changes.
    return measure && DetachFromMeasure(measure, true, nullptr);
}

// The stems belong to the owner, so the owner runs them, limited to the staff in staffFlag_, and
// the running table of this measure picks up their accidentals. The two tables must be taken on
// either side of that call. Without an owner they come out equal.
void CVisitingVe::ApplyAccidentals(CAccidentalTable& running) {
    SetBeforeTable(running);
    auto* owner = dynamic_cast<CVerticalEventChunk*>(owner_);
    if (owner)
        owner->ApplyStemAccidentals(running, staffFlag_);
    // The owner's stems numbered their heads on this staff as they went.
    SetAfterTable(running);
}

// The given index is ignored: staffFlag_ tells the owner on which side this staff lies, -1 for
// above and 1 for below.
void CVisitingVe::DrawStaffPart(CScoreDrawContext& context, int) {
    if (owner_)
        owner_->DrawStaffPart(context, staffFlag_ == kStaffAbove ? -1 : 1);
}

void CVisitingVe::WriteZaz(CZazWriter&, bool) const {}

void CVisitingVe::WriteOwnedRecords(CZazWriter&, bool) const {}

// Both arguments are ignored because the position is the owner's, so the owner must have moved
// first. The measure is sorted afterwards, since the new position may break the order of its
// chunks.
void CVisitingVe::MoveWithUndo(COperationRecorder*, int32_t) {
    if (owner_)
        SetPosition(owner_->GetPosition());
    if (CMeasure* measure = GetMeasure()) {
        measure->SortChunks();
        measure->RefreshLayout();
        measure->ComputeSystemEventTimes();
    }
}

// --- the event -----------------------------------------------------------------------------------------

CVerticalEventChunk::CVerticalEventChunk(int32_t id) : CVeBaseChunk(kTagVerticalEvent, id) {}

CVerticalEventChunk::~CVerticalEventChunk() {
    if (Rare* rare = GetRare()) {
        // The anchored tempo spans forget the event.
        while (!rare->tempoSpans.empty()) {
            CTempoChunkData* span = rare->tempoSpans.back();
            // The span leaves the list before it is told, so a RemoveTempoSpan coming back from it
            // finds nothing to do, and the loop is sure to end.
            rare->tempoSpans.pop_back();
            span->RemoveEvent(this);
        }
        if (rare->visitingAbove)
            rare->visitingAbove->ForgetOwner();
        if (rare->visitingBelow)
            rare->visitingBelow->ForgetOwner();
        rare->visitingAbove = rare->visitingBelow = nullptr;
    }
    for (auto& voice : voices_)
        if (voice)
            voice->LinkVerticalEvent(nullptr);
    // The arpeggio goes before the voices, as it reaches their heads.
    if (Rare* rare = GetRare())
        rare->arpeggio.reset();
}

// The default 0 does not call for a Rare record. Where one exists, 0 must still be stored, as it
// may hold another delay.
void CVerticalEventChunk::SetGraceDelay(int32_t delay) {
    if (!GetRare() && delay == 0)
        return;
    TakeRare().graceDelay = delay;
}

// As with the grace delay, the default, here -1, makes no record.
void CVerticalEventChunk::SetEditedVerse(int verse) {
    if (!GetRare() && verse == -1)
        return;
    TakeRare().editedVerse = verse;
}

// The result is a reference, so an event without a Rare record answers with a shared empty list. A
// caller that changes spans while walking the list must copy it first, as MoveAnchoredSpanEnds
// does.
const std::vector<CTempoChunkData*>& CVerticalEventChunk::TempoSpans() const {
    static const std::vector<CTempoChunkData*> none;
    return GetRare() ? GetRare()->tempoSpans : none;
}

const std::vector<CLyricSyllable>& CVerticalEventChunk::Syllables() const {
    static const std::vector<CLyricSyllable> none;
    return GetRare() ? GetRare()->syllables : none;
}

void CVerticalEventChunk::ForgetVisiting(const CVisitingVe* visiting) {
    Rare* rare = GetRare();
    if (!rare)
        return;
    if (rare->visitingAbove == visiting)
        rare->visitingAbove = nullptr;
    if (rare->visitingBelow == visiting)
        rare->visitingBelow = nullptr;
}

void CVerticalEventChunk::DropVisitingEvents() {
    Rare* rare = GetRare();
    if (!rare)
        return;
    for (CVisitingVe* visiting : {rare->visitingAbove, rare->visitingBelow}) {
        // Destroying it clears our pointer through ForgetVisiting.
        if (visiting && visiting->GetMeasure())
            visiting->DetachFromMeasure(visiting->GetMeasure(), true, nullptr);
    }
    rare->visitingAbove = rare->visitingBelow = nullptr;
}

CVisitingVe* CVerticalEventChunk::GetVisitingEvent(int32_t staffFlag) {
    if (staffFlag != kStaffAbove && staffFlag != kStaffBelow)
        return nullptr;
    if (CVisitingVe* existing = staffFlag == kStaffAbove ? GetVisitingAbove() : GetVisitingBelow())
        return existing;
    CMeasure* measure = GetMeasure();
    CSystem* system = measure ? measure->GetSystem() : nullptr;
    if (!system)
        return nullptr;
    CMeasure* other = staffFlag == kStaffAbove ? system->GetMeasureAbove(measure, false)
                                               : system->GetMeasureBelow(measure, false);
    if (!other)
        return nullptr;
    CPart* part = measure->GetStaff() ? measure->GetStaff()->GetPart() : nullptr;
    CIdCounter* counter = part ? part->GetIdCounter() : nullptr;
    // The id comes from the part's counter, or is 0 when the measure has no staff or part.
    const int32_t id = counter ? TakeNextId(*counter) : 0;
    auto visiting = std::make_unique<CVisitingVe>(id, this, staffFlag);
    CVisitingVe*& slot = staffFlag == kStaffAbove ? TakeRare().visitingAbove : TakeRare().visitingBelow;
    slot = visiting.get();
    other->AddChunkDirect(std::move(visiting));
    other->AssignClefsToVerticalEvents();
    return slot;
}

bool CVerticalEventChunk::AttachToMeasure(CMeasure* measure) {
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    if (!CVeBaseChunk::AttachToMeasure(measure))
        return false;
    // When a refresh batch takes the measure over, the clefs are left to it. Otherwise they are
    // assigned at once, since the event may have landed behind a clef change.
    if (measure && !CMeasureRefreshBatch::DeferAccidentals(measure))
        measure->AssignClefsToVerticalEvents();
    return true;
}

// Asked to leave a measure it is not in, the event does nothing. The voices go on the detached
// list first, while they can still be reached; the event goes on owning them.
bool CVerticalEventChunk::DetachFromMeasure(CMeasure* measure, bool deleteIt, CScoreObjectList* detached) {
    if (measure == nullptr || measure != GetMeasure())
        return false;
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    if (detached)
        for (auto& voice : voices_)
            if (voice)
                detached->push_back(voice.get());
    DropVisitingEvents();
    // May destroy this event.
    return CVeBaseChunk::DetachFromMeasure(measure, deleteIt, detached);
}

// Looks at the voices and the arpeggio; note heads inside a stem are not searched.
CChunk* CVerticalEventChunk::FindChild(int32_t id) const {
    for (const auto& voice : voices_)
        if (voice && voice->GetId() == id)
            return voice.get();
    if (GetArpeggio() && GetArpeggio()->GetId() == id)
        return GetArpeggio();
    return nullptr;
}

// Bit 0x10 of modeWord puts the palette tool to the test, and a tool handled there is answered on
// the spot. A tool that is not handled falls through, and bits 0x1000 and 0x2000 then decide.
bool CVerticalEventChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 0x1u)
        return false;
    if (modeWord & 0x10u) {
        if (paletteId == kToolRitenuto || paletteId == kToolAccelerando || paletteId == kToolDecelerando)
            return true;
        if (paletteId == kToolLyric) {
            const CMeasure* measure = GetMeasure();
            const bool ossia = measure && measure->GetStaff() && measure->GetStaff()->IsOssia();
            return !grace_ && !ossia;
        }
        const bool slotFree = GetFreeVoiceSlot() >= 0;
        const bool rest = paletteId >= kToolFirstRest && paletteId <= kToolLastRest;
        // A grace event takes the note tools at offsets 4 to 6 and no rests; an ordinary one takes
        // those at 0 to 8 and the rests. An accepted tool also needs a free voice slot. With
        // modeWord 0x10, offset 3 on a grace event falls through and ends as false.
        if (grace_) {
            if (paletteId >= kToolFirstNote + 4 && paletteId <= kToolFirstNote + 6)
                return slotFree;
            if (rest)
                return false;
        } else if ((paletteId >= kToolFirstNote && paletteId <= kToolFirstNote + 8) || rest) {
            return slotFree;
        }
    }
    if (modeWord & 0x1000u)
        return true;
    return (modeWord & 0x2000u) != 0;
}

// Tag 0 accepts a voice of any kind. The arpeggio is not asked, so its selection alone gives
// false.
bool CVerticalEventChunk::HasSelectedContent(uint32_t tag) const {
    for (const auto& voice : voices_)
        if (voice && (tag == 0 || voice->GetTag() == tag) && voice->IsSelected())
            return true;
    return false;
}

// Just the stems are asked, so rests add nothing. The heads are gathered in a list of the stems'
// own pair type and then copied over, because the two vector types do not convert into each other.
void CVerticalEventChunk::CollectMidiKeys(std::vector<std::pair<CChunk*, int>>& list) const {
    std::vector<std::pair<CNoteChunk*, int>> heads;
    ForEachStem(voices_, [&](const CStemChunk& stem) { stem.CollectMidiKeys(heads); });
    for (const auto& [head, key] : heads)
        list.emplace_back(head, key);
}

// --- selection -----------------------------------------------------------------------------------------

void CVerticalEventChunk::Deselect() {
    for (auto& voice : voices_)
        if (voice)
            voice->Deselect();
    if (GetArpeggio())
        GetArpeggio()->Deselect();
    CVeBaseChunk::Deselect();
}

// Gives the event and its parts the same saved state, whatever is selected in them.
void CVerticalEventChunk::SetSavedSelection(bool value) {
    CVeBaseChunk::SetSavedSelection(value);
    for (auto& voice : voices_)
        if (voice)
            voice->SetSavedSelection(value);
    if (GetArpeggio())
        GetArpeggio()->SetSavedSelection(value);
}

// Each voice is asked, even after one has said yes, because the call also stores that voice's
// state. One voice is enough to mark the event as saved. A selected arpeggio has its state stored
// but does not mark the event by itself.
bool CVerticalEventChunk::SaveSelection() {
    bool any = false;
    for (auto& voice : voices_)
        if (voice && voice->SaveSelection())
            any = true;
    if (GetArpeggio())
        GetArpeggio()->SaveSelection();
    // The base version sets this event's own flag. The override would spread the value and
    // overwrite what the voices have just stored: with one voice of three selected, a selection
    // save would then write all three.
    CVeBaseChunk::SetSavedSelection(any);
    return any;
}

void CVerticalEventChunk::ClearMarks() {
    Unhighlight();
    for (auto& voice : voices_)
        if (voice)
            voice->ClearMarksRecursive();
    if (GetArpeggio())
        GetArpeggio()->Unhighlight();
}

// --- records -------------------------------------------------------------------------------------------

void CVerticalEventChunk::SizeLinkTable() {
    CVeBaseChunk::SizeLinkTable();
    // The row gets its full five entries, all 0 until ids arrive, as ResolveLink ignores a shorter
    // one.
    PendingLinks()[kLinkRow].assign(kArpeggioLink + 1, 0);
}

// Grows the table where SizeLinkTable has not shaped it. Resizing keeps the ids already there, so
// the voices and the arpeggio can be set in either order. A slot outside the voice range is
// ignored.
void CVerticalEventChunk::SetPendingVoiceId(int32_t id, int slot) {
    if (slot < 0 || slot >= kVoiceSlots)
        return;
    auto& rows = PendingLinks();
    if (rows.size() <= kLinkRow || rows[kLinkRow].size() <= kArpeggioLink) {
        rows.resize(std::max(rows.size(), kLinkRow + 1));
        rows[kLinkRow].resize(kArpeggioLink + 1, 0);
    }
    rows[kLinkRow][size_t(slot)] = id;
}

void CVerticalEventChunk::SetPendingArpeggioId(int32_t id) {
    auto& rows = PendingLinks();
    if (rows.size() <= kLinkRow || rows[kLinkRow].size() <= kArpeggioLink) {
        rows.resize(std::max(rows.size(), kLinkRow + 1));
        rows[kLinkRow].resize(kArpeggioLink + 1, 0);
    }
    rows[kLinkRow][kArpeggioLink] = id;
}

void CVerticalEventChunk::ReadBody(CZazReader& reader) {
    // What the measure chunk's ReadBody reads, the measure id and the position, without the slot of rows
    // it would take for them: a score has an event for nearly every stem. The rows come out as
    // SizeLinkTable shapes them: the measure, an empty row, the four voices and the arpeggio.
    // The fixed fields come in one step where the record holds them all, field by field otherwise, so
    // that a record cut short keeps the fields it has.
    constexpr int kFixedBytes = 4 + 4 + 1 + 4 * int(kArpeggioLink + 1) + 1;
    // Numbers are stored with the high byte first: 00 00 01 02 gives 258. The bytes are made
    // unsigned before the shift, as a top byte of 0x80 or more would not fit a signed int.
    const auto word = [](const uint8_t* p) {
        return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
                                    p[3]);
    };
    int32_t measureId = 0;
    std::array<int32_t, kArpeggioLink + 1> links{};
    int count = 0;
    // The fixed part has 30 bytes: the measure id at 0, the position at 4, the grace flag at 8,
    // the voices at 9, 13, 17 and 21, the arpeggio at 25 and the syllable count at 29. The other
    // branch must read the same fields in the same order.
    if (const uint8_t* p = reader.ReadHeld(kFixedBytes)) {
        measureId = word(p);
        CMeasureChunk::SetPosition(word(p + 4));
        grace_ = p[8] != 0;
        for (size_t i = 0; i < links.size(); ++i)
            links[i] = word(p + 9 + 4 * i);
        count = p[kFixedBytes - 1];
    } else {
        measureId = static_cast<int32_t>(reader.ReadU32());
        CMeasureChunk::SetPosition(reader.ReadI32());
        grace_ = reader.ReadByte() != 0;
        for (int32_t& link : links)
            link = reader.ReadI32();
        count = reader.ReadByte();
    }
    SetReadRows({CLinkRowView(&measureId, 1), CLinkRowView(), CLinkRowView(links.data(), links.size())});
    // Syllables the event already had are dropped, even when the record brings none.
    if (Rare* rare = GetRare())
        rare->syllables.clear();
    // Each syllable takes at least one byte: a count the body cannot hold is damage, not an allocation.
    if (count > reader.Remaining()) {
        // Skips one byte more than the body has left, which runs past its end. With a count of 200
        // and 50 bytes left, the event keeps its position and links but gets no syllables.
        reader.Skip(reader.Remaining() + 1);
        return;
    }
    // Returning here spares an event without lyrics the Rare record that TakeRare would make.
    if (count == 0)
        return;
    std::vector<CLyricSyllable>& syllables = TakeRare().syllables;
    syllables.resize(size_t(count));
    for (auto& syllable : syllables)
        syllable.ReadZAZ(reader);
}

// The order must mirror ReadBody: the base writes the measure id and the position, and the grace
// flag, voices, arpeggio, count and syllables follow.
void CVerticalEventChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CVeBaseChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(grace_ ? 1 : 0, 1);
    for (const auto& voice : voices_) {
        // In a selection save an unselected voice is written as id 0, which ResolveLink does not
        // match, so its slot comes back empty. WriteOwnedRecords applies the same test to the
        // voices, so an id and the record it names go out together.
        const bool listed = voice && (!selectionOnly || voice->GetSavedSelection());
        writer.WriteInt(static_cast<uint32_t>(listed ? voice->GetId() : 0), 4);
    }
    writer.WriteInt(static_cast<uint32_t>(GetArpeggio() ? GetArpeggio()->GetId() : 0), 4);
    const std::vector<CLyricSyllable>& syllables = Syllables();
    // The count has a single byte in the record. The capped number also limits the loop, so the
    // syllables written agree with the count ReadBody goes by.
    const size_t count = std::min(syllables.size(), kMaxSyllables);
    writer.WriteInt(static_cast<uint32_t>(count), 1);
    for (size_t i = 0; i < count; ++i)
        syllables[i].WriteZAZ(writer);
}

void CVerticalEventChunk::WriteOwnedRecords(CZazWriter& writer, bool selectionOnly) const {
    for (const auto& voice : voices_)
        if (voice && (!selectionOnly || voice->GetSavedSelection()))
            voice->WriteZaz(writer, selectionOnly);
    if (GetArpeggio() && (!selectionOnly || GetArpeggio()->GetSavedSelection()))
        GetArpeggio()->WriteZaz(writer, selectionOnly);
}

// Offers a loaded object to the slots whose pending id it bears. Id 0 marks an empty slot, so an
// object with id 0 is turned away before the comparison; otherwise it would match the first slot
// that has no voice.
void CVerticalEventChunk::ResolveLink(CScoreObject* object) {
    CVeBaseChunk::ResolveLink(object);
    const CLinkRowsView rows = LinkRows();
    if (rows.size() <= kLinkRow || rows[kLinkRow].size() <= kArpeggioLink)
        return;
    const auto& links = rows[kLinkRow];
    const int32_t id = object->GetId();
    if (id == 0)
        return;
    if (auto* chunk = object->AsDurationChunk()) {
        // If two slots name the same id, the first takes the chunk and PlaceLoadedDuration refuses
        // it for the second.
        for (int slot = 0; slot < kVoiceSlots; ++slot)
            if (links[size_t(slot)] == id && !voices_[size_t(slot)])
                PlaceLoadedDuration(chunk, slot);
    } else if (object->GetTag() == kTagArpeggio && links[kArpeggioLink] == id && !GetArpeggio()) {
        // The arpeggio learns its event here too, whichever of the two resolves first.
        CArpeggioChunk::SetVerticalEvent(
            std::unique_ptr<CArpeggioChunk>(static_cast<CArpeggioChunk*>(object)), this);
    }
}

// On true the slot owns the chunk, so nothing else may own it; on false ownership stays where it
// was. A filled slot is not replaced.
bool CVerticalEventChunk::PlaceLoadedDuration(CDurationChunk* chunk, int slot) {
    if (!chunk || slot < 0 || slot >= kVoiceSlots || voices_[size_t(slot)])
        return false;
    // A chunk that another event filed already stays with that one.
    for (const auto& voice : voices_)
        if (voice.get() == chunk)
            return false;
    if (chunk->GetVerticalEvent() && chunk->GetVerticalEvent() != this)
        return false;
    // Both records must agree: a chunk that names another event is not taken, so that no chunk is held
    // by one event while it points at another.
    const CLinkRowsView rows = chunk->LinkRows();
    // The first entry of the chunk's row 0 is the id of the event it belongs to. A chunk without
    // links passes, as it names no other event.
    if (!rows.empty() && !rows[0].empty() && rows[0][0] != GetId())
        return false;
    voices_[size_t(slot)].reset(chunk);
    chunk->LinkVerticalEvent(this);
    chunk->SetVoiceSlot(slot);
    return true;
}

// An arpeggio alone does not keep an event alive. After true the caller must not use the event
// again, while false leaves it untouched unless the detachment itself failed.
bool CVerticalEventChunk::DropIfIncomplete(CScoreObjectList* list) {
    if (HasVoices())
        return false;
    CMeasure* measure = GetMeasure();
    if (!measure || measure->IndexOfChunk(this) < 0)
        return false;
    // Destroys this event: nothing of it is touched afterwards.
    return DetachFromMeasure(measure, true, list);
}

// The parts go on the list before the event that owns them.
void CVerticalEventChunk::AddToList(CScoreObjectList& list) {
    for (const auto& voice : voices_)
        if (voice)
            voice->AddToList(list);
    if (GetArpeggio())
        GetArpeggio()->AddToList(list);
    list.push_back(this);
}

// Lets go of the voices and the arpeggio without destroying them, for the case where something
// else disposes of the loaded objects; the smart pointers would otherwise destroy them a second
// time. They are null afterwards, so the destructor no longer touches those objects.
void CVerticalEventChunk::AbandonLoad() {
    for (auto& voice : voices_)
        (void)voice.release();
    if (Rare* rare = GetRare())
        (void)rare->arpeggio.release();
}

// --- tempo spans ---------------------------------------------------------------------------------------

void CVerticalEventChunk::AddTempoSpan(CTempoChunkData* span) {
    if (!span || std::find(TempoSpans().begin(), TempoSpans().end(), span) != TempoSpans().end())
        return;
    // Listed before the span is told, so a call back into AddTempoSpan finds the span and stops.
    // RemoveTempoSpan erases its entry first for the same reason.
    TakeRare().tempoSpans.push_back(span);
    span->AddEvent(this);
}

void CVerticalEventChunk::RemoveTempoSpan(CTempoChunkData* span) {
    Rare* rare = GetRare();
    if (!rare)
        return;
    auto it = std::find(rare->tempoSpans.begin(), rare->tempoSpans.end(), span);
    if (it == rare->tempoSpans.end())
        return;
    rare->tempoSpans.erase(it);
    span->RemoveEvent(this);
}

// Keeps span markers one step outside the event when it goes to the given position. Take a span
// over this event alone with its begin marker at 95: a move to 120 leaves the marker, and a move
// to 90 brings it to 89. With two or more events the begin marker of the first one follows in both
// cases, to 119 or 89. The end marker mirrors this at position + 1. A marker in another measure
// stays where it is.
void CVerticalEventChunk::MoveAnchoredSpanEnds(COperationRecorder* recorder, int32_t position) {
    // A copy: a moved marker may anchor its span to other events.
    const std::vector<CTempoChunkData*> spans = TempoSpans();
    for (CTempoChunkData* span : spans) {
        // Over one event only, a marker moves only when the event would pass it.
        const bool several = span->Events().size() >= 2;
        CLongChunkEnd* begin = span->GetBeginMarker();
        if (span->GetFirstEvent() == this && begin && begin->GetMeasure() == GetMeasure() &&
            (several || begin->GetPosition() >= position))
            begin->MoveWithUndo(recorder, position - 1);
        CLongChunkEnd* end = span->GetEndMarker();
        if (span->GetLastEvent() == this && end && end->GetMeasure() == GetMeasure() &&
            (several || end->GetPosition() <= position))
            end->MoveWithUndo(recorder, position + 1);
    }
}

// --- lyrics --------------------------------------------------------------------------------------------

CLyricSyllable CVerticalEventChunk::GetSyllable(int verse) const {
    const std::vector<CLyricSyllable>& syllables = Syllables();
    // A verse the event lacks reads as a default syllable, so the caller need not check the range.
    if (verse < 0 || size_t(verse) >= syllables.size())
        return {};
    return syllables[size_t(verse)];
}

// Setting an empty syllable also trims the empty ones at the tail. With the verses "a", "" and
// "c", clearing verse 2 leaves one entry, not two.
void CVerticalEventChunk::SetSyllable(const CLyricSyllable& syllable, int verse) {
    if (verse < 0 || size_t(verse) >= kMaxSyllables)
        return;
    // Clearing a verse past the end changes nothing and makes no Rare record.
    if (size_t(verse) >= Syllables().size() && syllable.IsEmpty())
        return;
    std::vector<CLyricSyllable>& syllables = TakeRare().syllables;
    const size_t before = syllables.size();
    // Verses skipped on the way get default syllables: setting verse 3 on an event with one entry
    // gives four.
    if (size_t(verse) >= syllables.size())
        syllables.resize(size_t(verse) + 1);
    syllables[size_t(verse)] = syllable;
    if (syllable.IsEmpty())
        while (!syllables.empty() && syllables.back().IsEmpty())
            syllables.pop_back();
    // A new text in an existing verse leaves the number of entries as it was and so asks for no
    // layout here.
    if (syllables.size() != before)
        if (CMeasure* measure = GetMeasure())
            measure->RefreshLayout();
    // The lyric event of verse 0 follows when the MIDI model converts the measure again.
}

void CVerticalEventChunk::SetSyllableWithUndo(COperationRecorder* recorder, int verse,
                                              const CLyricSyllable& syllable) {
    if (!Records(recorder)) {
        SetSyllable(syllable, verse);
        return;
    }
    recorder->Begin(kCaptionSetLyric);
    recorder->Execute(std::make_unique<COpVeLyric>(this, verse, syllable));
    recorder->End();
}

void CVerticalEventChunk::SetSyllableTextWithUndo(COperationRecorder* recorder, int verse,
                                                  const std::string& text, char separator) {
    SetSyllableWithUndo(recorder, verse, CLyricSyllable(text, separator, verse));
}

// Skipped verses hold empty syllables, so the result can be less than the size of the list.
int CVerticalEventChunk::CountSyllables() const {
    return static_cast<int>(
        std::count_if(Syllables().begin(), Syllables().end(), [](const auto& s) { return !s.IsEmpty(); }));
}

// An empty syllable gets width 0, and so do all of them when no measuring function is given. An
// event without a Rare record has nothing to measure.
void CVerticalEventChunk::MeasureSyllables(const std::function<int32_t(const std::string&)>& measure) {
    Rare* rare = GetRare();
    if (!rare)
        return;
    for (auto& syllable : rare->syllables)
        syllable.SetMeasuredWidth(measure && !syllable.IsEmpty() ? measure(syllable.GetText()) : 0);
}

// A verse the event lacks has width 0.
int32_t CVerticalEventChunk::GetSyllableWidth(int verse) const {
    const std::vector<CLyricSyllable>& syllables = Syllables();
    if (verse < 0 || size_t(verse) >= syllables.size())
        return 0;
    return syllables[size_t(verse)].GetWidth();
}

/*
 * Carries out what rests and stems share: it loads and saves the common part of their records,
 * files the chunk in a voice slot of a vertical event, works out its length, and changes its
 * voice, dots, note value and fermata. Ownership passes in a handshake: SetVerticalEvent asks the
 * event to take the chunk and DetachFromVerticalEvent gets it back, while a loaded chunk holds
 * just an id until ResolveLink finds the event. Property edits run from the WithUndo methods
 * through ChangeParamWithUndo, which either hands an operation to the recorder or calls SetParam
 * directly. Changes also spread to beams, ties, tuplets and tremolo partners, and those rounds end
 * because a chunk that already has the new value returns early or is skipped.
 */
#include "notation/DurationChunk.h"

#include "notation/BeamChunk.h"
#include "notation/ChunkPainters.h"
#include "notation/LongChunk.h"
#include "notation/NoteOperations.h"
#include "notation/StemChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/ScoreMidiModel.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

// The tempo a new chunk starts with. It is kept in one byte, so a setting outside 1..255 gives way
// to the built-in default.
int FermataTempoDefault() {
    // Without the application (tools, tests) the setting's own default holds.
    IPropertiesOwner* owner = GetProgramOwner();
    // Without an owner the 0 fails the range test below, which selects the default.
    const int32_t stored = owner ? prefs::GetSettingInt(owner, ProgSetting::kFermataTempo) : 0;
    return stored > 0 && stored <= 255 ? stored : CDurationChunk::kDefaultFermataTempo;
}

} // namespace

// Each code halves the length of the one before it: code 4 gives 0x54000 >> 3 = 0xa800, a quarter,
// and code 9 gives 1344. Codes outside 1..9, which a file can hold since the reader does not check
// them, get length 0 rather than a bad shift.
int32_t NoteValueLength(int code) {
    if (code < kNoteValueBreve || code > kNoteValue128th)
        return 0;
    return kDurationBreve >> (code - 1);
}

// A double-dotted quarter is 43008 + 21504 + 10752 = 75264. The shortest value, 1344, can be
// halved six times without a remainder (down to 21), so up to kMaxDots dots stay exact for every
// note value.
int32_t AddDots(int32_t length, int dots) {
    int32_t half = length;
    for (int i = 0; i < dots; ++i) {
        half >>= 1;
        length += half;
    }
    return length;
}

// The note value and dots are taken as given, without a range check. ReadDurationFields later
// replaces them, and the preferred fermata tempo too, for a chunk that is loaded.
CDurationChunk::CDurationChunk(uint32_t tag, int32_t id, int noteValue, int dots)
    : CChunk(tag, id), noteValue_(static_cast<uint16_t>(noteValue)), dots_(dots),
      fermataTempo_(static_cast<uint8_t>(FermataTempoDefault())) {}

CDurationChunk::~CDurationChunk() {
    if (rare_) {
        // The list is moved out and emptied before the tuplets are told, so a RemoveTuplet call
        // coming back from one of them finds nothing to erase and the loop's own list cannot
        // change under it.
        const std::vector<ITupletGroup*> tuplets = std::move(rare_->tuplets);
        rare_->tuplets.clear();
        for (ITupletGroup* tuplet : tuplets)
            tuplet->RemoveMember(this);
        // The fermata's MIDI group belongs to the MIDI measure and goes when that measure is converted again.
        rare_->midiFermata = nullptr;
    }
    fermata_ = 0;
}

// Makes the record on first use. The setters below avoid calling it for a default value, since
// that would allocate a record that says nothing.
CDurationChunk::Rare& CDurationChunk::TakeRare() {
    if (!rare_)
        rare_ = std::make_unique<Rare>();
    return *rare_;
}

// Returns the live list, or one shared empty list when there is no record. Code that may cause
// tuplets to be joined or left while walking it must take a copy first.
const std::vector<ITupletGroup*>& CDurationChunk::Tuplets() const {
    static const std::vector<ITupletGroup*> none;
    return rare_ ? rare_->tuplets : none;
}

// A default value is skipped just while no record exists; once there is one it must be stored, or
// an earlier rectangle would stay. SetGraceCut and SetRareTremolo follow the same rule.
void CDurationChunk::SetRecogRect(const CRecogRect& rect) {
    if (!rare_ && rect.IsNone())
        return;
    TakeRare().recogRect = rect;
}

void CDurationChunk::SetGraceCut(int32_t cut) {
    if (!rare_ && cut == 0)
        return;
    TakeRare().graceCut = cut;
}

void CDurationChunk::SetRareTremolo(CLongTremoloChunkData* tremolo) {
    if (!rare_ && tremolo == nullptr)
        return;
    TakeRare().tremolo = tremolo;
}

bool CDurationChunk::IsHighlighted() const {
    return CChunk::IsHighlighted() || (verticalEvent_ && verticalEvent_->IsHighlighted());
}

// Makes three rows, the first with one placeholder id. ReadBody writes to that entry directly, so
// this has to run before it.
void CDurationChunk::SizeLinkTable() {
    PendingLinks().assign(3, {});
    PendingLinks()[0].push_back(0);
}

// Asks for one byte more than the record still holds; running past the end is what marks it as
// damaged.
void CDurationChunk::RejectBody(CZazReader& reader) {
    reader.Skip(reader.Remaining() + 1);
}

void CDurationChunk::ReadBody(CZazReader& reader) {
    SizeLinkTable();
    PendingLinks()[0][0] = ReadDurationFields(reader);
}

// Both branches must read the same fields in the same order as WriteZazBody writes them: 4 bytes
// of event id, two voices, 2 bytes of note value, then dots, voice order, fermata, tempo and
// hidden flag, 13 bytes in all.
int32_t CDurationChunk::ReadDurationFields(CZazReader& reader) {
    // The fixed fields in one step where the record holds them all (every stem's and rest's), field by
    // field otherwise, so that a record cut short keeps the fields it has.
    constexpr int kFixedBytes = 13;
    int32_t eventId = 0;
    if (const uint8_t* p = reader.ReadHeld(kFixedBytes)) {
        // The high byte comes first, and the widening to uint32_t keeps a first byte of 0x80 or
        // more from being shifted into the sign bit of an int.
        eventId = static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                       (uint32_t{p[2]} << 8) | p[3]);
        // The signed cast turns a stored 255 back into -1, meaning no slot; the permanent voice
        // below works the same way.
        voiceSlot_ = static_cast<int8_t>(p[4]);
        permanentVoice_ = static_cast<int8_t>(p[5]);
        noteValue_ = static_cast<uint16_t>((p[6] << 8) | p[7]);
        // Up to 255 dots can come in here, since kMaxDots is applied just to user edits in
        // SetDotsWithUndo. The length methods therefore have to cope with more than six.
        dots_ = p[8];
        voiceOrder_ = p[9];
        fermata_ = static_cast<int8_t>(p[10]);
        fermataTempo_ = p[11];
        SetHidden(p[12] != 0);
    } else {
        eventId = reader.ReadI32();
        voiceSlot_ = static_cast<int8_t>(reader.ReadByte());
        permanentVoice_ = static_cast<int8_t>(reader.ReadByte());
        noteValue_ = reader.ReadU16();
        dots_ = reader.ReadByte();
        voiceOrder_ = reader.ReadByte();
        fermata_ = static_cast<int8_t>(reader.ReadByte());
        fermataTempo_ = reader.ReadByte();
        SetHidden(reader.ReadByte() != 0);
    }
    CRecogRect rect;
    rect.ReadZAZ(reader);
    // An absent rectangle makes no Rare record here, which keeps ordinary chunks small after
    // loading.
    SetRecogRect(rect);
    // A slot outside the event's four cannot be filed: the record is damaged.
    if (voiceSlot_ < -1 || voiceSlot_ > 3 || permanentVoice_ < -1 || permanentVoice_ > 3)
        RejectBody(reader);
    return eventId;
}

// Looks for the event whose id ReadDurationFields returned. The tag is tested before the cast,
// because ids alone do not tell the object's type.
void CDurationChunk::ResolveLink(CScoreObject* object) {
    const CLinkRowsView rows = LinkRows();
    // An event that filed the chunk already has linked it; the link is never moved to another.
    if (object->GetTag() == kTagVerticalEvent && !rows.empty() && !rows[0].empty() &&
        rows[0][0] == object->GetId() && (!verticalEvent_ || verticalEvent_ == object))
        verticalEvent_ = static_cast<CVerticalEventChunk*>(object);
}

// Mirrors ReadDurationFields field by field, so a change in one needs the same change in the
// other. The casts store -1 as 255, and a chunk without event writes id 0.
void CDurationChunk::WriteZazBody(CZazWriter& writer, bool) const {
    writer.WriteInt(static_cast<uint32_t>(verticalEvent_ ? verticalEvent_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint8_t>(voiceSlot_), 1);
    writer.WriteInt(static_cast<uint8_t>(permanentVoice_), 1);
    writer.WriteInt(static_cast<uint16_t>(noteValue_), 2);
    writer.WriteInt(static_cast<uint8_t>(dots_), 1);
    writer.WriteInt(voiceOrder_, 1);
    writer.WriteInt(static_cast<uint8_t>(fermata_), 1);
    writer.WriteInt(fermataTempo_, 1);
    writer.WriteInt(HiddenByte(), 1);
    GetRecogRect().WriteZAZ(writer);
}

// Moves the chunk to another voice and takes its beam, tuplets and tied stems along. The order
// matters: this chunk changes first, so that calls returning to it through the beam or a tie stop
// at the first test.
void CDurationChunk::ChangeVoiceWithUndo(COperationRecorder* recorder, int voice) {
    // Both must match. A chunk sitting in the right slot with permanent voice -1 still goes on, so
    // that the voice becomes fixed.
    if (voice == voiceSlot_ && voice == permanentVoice_)
        return;
    CVerticalEventChunk* event = verticalEvent_;
    if (!event || voice < 0 || voice >= CVerticalEventChunk::kVoiceSlots)
        return;
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpDurationChunkVoice>(this, voice));
    else
        event->MoveToVoiceSlot(this, voice, voiceSlot_);
    // The event fixes the voice the user chose, which also ends the walk along tied stems below.
    event->SetPermanentVoiceWithUndo(recorder, voice);
    // The beam hands the voice to its other stems; this one has it already, which ends the round.
    if (CBeamData* beam = GetBeam())
        beam->SetVoiceOfStemsWithUndo(recorder, voice);
    // Changing a tuplet's voice may rebuild its members: walk a copy, skipping tuplets the chunk has left.
    const std::vector<ITupletGroup*> tuplets = Tuplets();
    for (ITupletGroup* tuplet : tuplets) {
        if (std::find(Tuplets().begin(), Tuplets().end(), tuplet) == Tuplets().end())
            continue;
        // Tuplets are seen here through ITupletGroup, which has no voice; the cast reaches the
        // span that does, and one already in the voice is left alone.
        auto* span = dynamic_cast<CLongChunkData*>(tuplet);
        if (span && span->GetVoice() != voice)
            span->SetVoiceWithUndo(recorder, voice);
    }
    // Follows the ties on both sides. The neighbour's own call comes back to this stem, which by
    // then passes the test at the top and ends the walk.
    for (int direction : {0, 1})
        if (CStemChunk* tied = GetTiedStem(direction))
            tied->ChangeVoiceWithUndo(recorder, voice);
}

// Voice order 0 stands for not yet given. The first real slot sets it, slot 2 giving order 3, and
// later moves keep it; -1 leaves it untouched.
void CDurationChunk::SetVoiceSlot(int index) {
    voiceSlot_ = index;
    if (voiceOrder_ == 0 && index >= 0)
        voiceOrder_ = static_cast<uint8_t>(index + 1);
}

// A voice of -1 clears the choice. The early return also stops a call that comes back through the
// beam once this chunk holds the voice.
void CDurationChunk::SetPermanentVoiceWithUndo(COperationRecorder* recorder, int voice) {
    if (voice == permanentVoice_)
        return;
    if (!Records(recorder))
        SetPermanentVoice(voice);
    else
        recorder->Execute(std::make_unique<COpDurationChunkPermanentVoice>(this, voice));
    if (CBeamData* beam = GetBeam())
        beam->SetPermanentVoiceOfStemsWithUndo(recorder, voice);
}

void CDurationChunk::ClearPermanentVoiceWithUndo(COperationRecorder* recorder) {
    if (permanentVoice_ != -1)
        SetPermanentVoiceWithUndo(recorder, -1);
}

int32_t CDurationChunk::GetPosition() const {
    return verticalEvent_ ? verticalEvent_->GetPosition() : 0;
}

// The painter is looked up by the chunk's tag; a tag without one draws nothing.
void CDurationChunk::DrawStaffPart(CScoreDrawContext& context, int staffIndex) {
    if (StaffPartPainter painter = FindStaffPartPainter(GetTag()))
        painter(*this, context, staffIndex);
}

// The codes must stay in step with SetParam. An unknown code gives 0, which a caller cannot tell
// from a real value of 0.
int32_t CDurationChunk::GetParam(int code) const {
    switch (code) {
    case kParamDots:
        return dots_;
    case kParamVoiceOrder:
        return voiceOrder_;
    case kParamNoteValue:
        return noteValue_;
    case kParamFermata:
        return fermata_;
    case kParamFermataTempo:
        return fermataTempo_;
    default:
        return 0;
    }
}

// Applies a value with its side effects and without undo. It is virtual, so the direct path of
// ChangeParamWithUndo also reaches the codes a derived class adds.
void CDurationChunk::SetParam(int code, int32_t value) {
    switch (code) {
    case kParamDots:
        SetDots(value);
        break;
    case kParamVoiceOrder:
        voiceOrder_ = static_cast<uint8_t>(value);
        if (verticalEvent_)
            verticalEvent_->LayoutVoices();
        break;
    case kParamNoteValue:
        SetDurationKind(value);
        break;
    case kParamFermata:
        SetFermata(value);
        break;
    case kParamFermataTempo:
        fermataTempo_ = static_cast<uint8_t>(value);
        // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
        // converts the measure again when the document flushes its changes.
        break;
    default:
        break;
    }
}

void CDurationChunk::CopyToWithUndo(CVerticalEventChunk*, int, COperationRecorder*, CPasteAssociationsMap*,
                                    unsigned) {}

void CDurationChunk::SetHiddenWithUndo(COperationRecorder* recorder, bool hidden) {
    if (!Records(recorder)) {
        SetHidden(hidden);
        return;
    }
    // The begin and end calls wrap the single operation so that the undo step carries the
    // visibility caption.
    recorder->Begin(kCaptionChangeVisibility);
    recorder->Execute(std::make_unique<COpHideDurationChunk>(this, hidden));
    recorder->End();
}

void CDurationChunk::MoveSpanEndsWithUndo(COperationRecorder* recorder, int32_t position, bool anyMeasure,
                                          bool onlyForward) {
    MoveTupletMarkersWithUndo(recorder, position, anyMeasure, true, onlyForward);
}

void CDurationChunk::MoveSpanStartsWithUndo(COperationRecorder* recorder, int32_t position, bool anyMeasure,
                                            bool onlyBackward) {
    MoveTupletMarkersWithUndo(recorder, position, anyMeasure, false, onlyBackward);
}

// For each tuplet whose first or last member shares this chunk's event, moves the matching marker
// to the position in this chunk's measure. Tuplets that this chunk merely lies inside are left
// alone.
void CDurationChunk::MoveTupletMarkersWithUndo(COperationRecorder* recorder, int32_t position,
                                               bool anyMeasure, bool ends, bool onlyOutward) {
    CMeasure* measure = GetMeasure();
    if (!measure)
        return;
    // Moving a marker may re-collect the members: walk a copy.
    const std::vector<ITupletGroup*> tuplets = Tuplets();
    for (ITupletGroup* tuplet : tuplets) {
        auto* data = dynamic_cast<CTupletChunkData*>(tuplet);
        if (!data || data->Members().empty())
            continue;
        // The test compares events rather than chunks, since a marker's place depends on the
        // event's position.
        const CDurationChunk* member = ends ? data->Members().back() : data->Members().front();
        if (member->GetVerticalEvent() != verticalEvent_)
            continue;
        CLongChunkEnd* marker = ends ? data->GetEndMarker() : data->GetBeginMarker();
        if (!marker || (!anyMeasure && marker->GetMeasure() != measure))
            continue;
        // A one-member tuplet keeps its begin marker before its member.
        const bool keepSide = onlyOutward || (!ends && data->Members().size() < 2);
        // With onlyOutward, an end marker at 480 stays there for position 240 but moves for 600. A
        // marker in another measure skips this test, as positions of different measures do not
        // compare, and is brought into this one.
        const bool onOrPast = ends ? marker->GetPosition() >= position : marker->GetPosition() <= position;
        if (keepSide && marker->GetMeasure() == measure && onOrPast)
            continue;
        marker->ChangeMeasureAndPositionWithUndo(recorder, measure, position);
    }
}

// The chunk must be free of any earlier event, which is not told here; DetachFromVerticalEvent
// does that. Passing null merely drops the link and empties no slot. The slot asked for is the
// current voiceSlot_, so callers set it beforehand.
bool CDurationChunk::SetVerticalEvent(CVerticalEventChunk* event) {
    if (event == verticalEvent_)
        return true;
    verticalEvent_ = event;
    if (!event)
        return true;
    int slot = voiceSlot_;
    if (!event->AddDuration(this, slot)) {
        verticalEvent_ = nullptr;
        return false;
    }
    return true;
}

// Returns true when there was nothing to detach. Without destroy the caller must file the chunk
// again or delete it, because nothing owns it any more.
bool CDurationChunk::DetachFromVerticalEvent(bool destroy) {
    CVerticalEventChunk* event = verticalEvent_;
    if (!event) {
        if (destroy)
            delete this;
        return true;
    }
    // The event hands the chunk back; from here on it is ours (or gone).
    CDurationChunk* released = event->RemoveDuration(this).release();
    verticalEvent_ = nullptr;
    voiceSlot_ = -1;
    if (destroy)
        delete released;
    return released != nullptr;
}

CMeasure* CDurationChunk::GetMeasure() const {
    return verticalEvent_ ? verticalEvent_->GetMeasure() : nullptr;
}

int32_t CDurationChunk::GetTime() const {
    return verticalEvent_ ? verticalEvent_->GetEventTime() : 0;
}

// The time the event would have without the delay that grace notes put on it.
int32_t CDurationChunk::GetNominalTime() const {
    return verticalEvent_ ? verticalEvent_->GetEventTime() - verticalEvent_->GetGraceDelay() : 0;
}

// An eighth in a 3:2 triplet is 21504 * 2 / 3 = 14336. The product is formed in 64 bits before
// dividing, which keeps it from overflowing and loses less to rounding; a tuplet with an actual
// count of 0 is passed over.
int32_t CDurationChunk::GetDuration(bool full) const {
    int64_t d = AddDots(NoteValueLength(noteValue_), dots_);
    for (const ITupletGroup* tuplet : Tuplets()) {
        const int32_t actual = tuplet->GetActualCount();
        if (actual != 0)
            d = d * tuplet->GetNormalCount() / actual;
    }
    if (IsInTremolo())
        d /= 2;
    // A grace note takes a third of its value, 21504 / 3 = 7168 for an eighth. It returns before
    // the other cases, so `full` makes no difference and no delay or cut is taken off.
    if (IsGrace())
        return static_cast<int32_t>(d / 3);
    if (full)
        return static_cast<int32_t>(d);
    const int32_t delay = verticalEvent_ ? verticalEvent_->GetGraceDelay() : 0;
    return static_cast<int32_t>(d - delay - GetGraceCut());
}

// Divisions and tuplet ratios of a damaged file (255 dots, tuplets of millions) saturate at the int32
// range instead of overflowing.
int32_t CDurationChunk::GetDivisionsPerQuarter() const {
    // Finds a number of divisions in which this chunk's length comes out whole, though not always
    // the smallest. A dotted eighth in a 3:2 triplet needs 2 for the eighth, doubled to 4 for the
    // dot, times 3 for the tuplet: 12.
    constexpr int64_t kMax = INT32_MAX;
    int64_t q =
        noteValue_ > kNoteValueQuarter ? int64_t{1} << std::min(noteValue_ - kNoteValueQuarter, 20) : 1;
    for (int i = 0; i < dots_ && q < kMax; ++i)
        q = std::min(q * 2, kMax);
    for (const ITupletGroup* tuplet : Tuplets())
        q = std::min(q * std::max<int32_t>(tuplet->GetActualCount(), 1), kMax);
    return static_cast<int32_t>(q);
}

// The counterpart of GetDivisionsPerQuarter. With q = 12 the dotted triplet eighth gives 12 >> 1 =
// 6, plus 3 for the dot, then 9 * 2 / 3 = 6 divisions, half a quarter.
int32_t CDurationChunk::GetLengthInDivisions(int32_t q) const {
    constexpr int64_t kMax = INT32_MAX;
    int64_t a = 0;
    if (noteValue_ < kNoteValueEighth)
        a = int64_t{q} << std::clamp(kNoteValueQuarter - noteValue_, 0, 20);
    else
        a = int64_t{q} >> std::min(noteValue_ - kNoteValueQuarter, 62);
    int64_t half = a;
    // Stops once the half reaches 0, since further dots add nothing.
    for (int i = 0; i < dots_ && half != 0; ++i) {
        half >>= 1;
        a += half;
    }
    for (const ITupletGroup* tuplet : Tuplets()) {
        const int32_t actual = tuplet->GetActualCount();
        // Clamping before the multiplication keeps the product of two 32-bit values inside 64
        // bits, however many tuplets follow.
        if (actual != 0)
            a = std::clamp<int64_t>(a, -kMax, kMax) * tuplet->GetNormalCount() / actual;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(a, INT32_MIN, kMax));
}

// Nested tuplets multiply without being reduced: 3:2 inside 5:4 gives 15:8. The outputs are 1:1
// when the result is false, so they can be used either way.
bool CDurationChunk::GetTupletRatio(int32_t& actual, int32_t& normal) const {
    actual = 1;
    normal = 1;
    if (Tuplets().empty())
        return false;
    int64_t a = 1, n = 1;
    for (const ITupletGroup* tuplet : Tuplets()) {
        a = std::clamp<int64_t>(a * tuplet->GetActualCount(), INT32_MIN, INT32_MAX);
        n = std::clamp<int64_t>(n * tuplet->GetNormalCount(), INT32_MIN, INT32_MAX);
    }
    actual = static_cast<int32_t>(a);
    normal = static_cast<int32_t>(n);
    return true;
}

// The chunk's own list is filled before the tuplet is told, so an AddTuplet call coming back finds
// the entry and stops. RemoveTuplet erases first for the same reason.
void CDurationChunk::AddTuplet(ITupletGroup* tuplet) {
    if (!tuplet || std::find(Tuplets().begin(), Tuplets().end(), tuplet) != Tuplets().end())
        return;
    TakeRare().tuplets.push_back(tuplet);
    tuplet->AddMember(this);
}

void CDurationChunk::RemoveTuplet(ITupletGroup* tuplet) {
    if (!rare_)
        return;
    std::vector<ITupletGroup*>& tuplets = rare_->tuplets;
    auto it = std::find(tuplets.begin(), tuplets.end(), tuplet);
    if (it == tuplets.end())
        return;
    tuplets.erase(it);
    tuplet->RemoveMember(this);
}

// Takes any number of dots; the limit is applied in SetDotsWithUndo. Event times depend on
// lengths, so they are computed again last, when both stems agree.
void CDurationChunk::SetDots(int dots) {
    dots_ = dots;
    // The two stems of a tremolo share their length; the partner's own call stops at this one.
    CStemChunk* partner = GetTremoloPartner();
    if (partner && partner->GetDots() != dots)
        partner->SetDots(dots);
    if (CMeasure* measure = GetMeasure())
        measure->ComputeEventTimes();
}

// The value is stored before the partner is asked, so the partner's call back finds it equal and
// ends there.
void CDurationChunk::SetDurationKind(int code) {
    noteValue_ = static_cast<uint16_t>(code);
    if (verticalEvent_)
        verticalEvent_->LayoutVoices();
    CStemChunk* partner = GetTremoloPartner();
    if (partner && partner->GetNoteValue() != code)
        partner->SetDurationKind(code);
}

void CDurationChunk::SetFermata(int placement) {
    // Compares in the narrowed form that is stored, so setting the same placement again does not
    // trigger a new MIDI conversion.
    if (fermata_ == static_cast<int8_t>(placement))
        return;
    fermata_ = static_cast<int8_t>(placement);
    // The measure's next rendering makes the fermata's playback group, or un-renders and drops it for 0.
    CMeasure* measure = GetMeasure();
    if (!measure || !measure->GetMidiObject())
        return;
    if (CScore* score = measure->GetScore())
        if (IScoreMidiModel* midi = score->GetMidi())
            midi->ScoreChanged(measure->GetSystem() ? measure->GetSystem()->GetPart() : nullptr,
                               measure->GetSystem(), measure);
}

void CDurationChunk::SetMidiFermata(CMidiFermata* group) {
    // The MIDI measure owns the fermata's group and makes it again at every conversion; the pointer here is
    // not kept.
    if (!rare_ && group == nullptr)
        return;
    TakeRare().midiFermata = group;
}

// A relative change counts from the present dots: 5 dots plus 3 gives 8, held at 6, and -1 takes
// one away but stops at 0.
void CDurationChunk::SetDotsWithUndo(COperationRecorder* recorder, int dots, bool relative) {
    if (relative)
        dots += dots_;
    dots = std::clamp(dots, 0, kMaxDots);
    if (!Records(recorder)) {
        SetParam(kParamDots, dots);
        return;
    }
    recorder->Begin(kCaptionChangeDots);
    ChangeParamWithUndo(recorder, kParamDots, dots);
    recorder->End();
}

// The clamp matters because the order is stored in a byte: 256 would wrap to 0, which SetVoiceSlot
// reads as no order given.
void CDurationChunk::SetVoiceOrderWithUndo(COperationRecorder* recorder, int order) {
    ChangeParamWithUndo(recorder, kParamVoiceOrder, std::clamp(order, 0, 255));
}

void CDurationChunk::SetDurationKindWithUndo(COperationRecorder* recorder, int code) {
    ChangeParamWithUndo(recorder, kParamNoteValue, code);
}

void CDurationChunk::SetFermataWithUndo(COperationRecorder* recorder, int placement) {
    ChangeParamWithUndo(recorder, kParamFermata, placement);
}

void CDurationChunk::ChangeParamWithUndo(COperationRecorder* recorder, int code, int32_t value) {
    if (!Records(recorder)) {
        SetParam(code, value);
        return;
    }
    recorder->Execute(std::make_unique<COpStemParamChg>(this, code, value));
}

// Moves the chunk to the lowest free slot of another event. A null target or the present event
// changes nothing.
void CDurationChunk::ChangeVerticalEventWithUndo(COperationRecorder* recorder, CVerticalEventChunk* event) {
    if (!event || event == verticalEvent_)
        return;
    if (!Records(recorder)) {
        // Both are saved first, because detaching clears the link and the slot that are needed to
        // go back.
        CVerticalEventChunk* previous = verticalEvent_;
        const int previousSlot = voiceSlot_;
        DetachFromVerticalEvent(false);
        voiceSlot_ = event->GetFreeVoiceSlot();
        if (voiceSlot_ < 0 || !SetVerticalEvent(event)) {
            // The target is full: the chunk goes back where it was rather than being lost.
            voiceSlot_ = previousSlot;
            if (previous)
                SetVerticalEvent(previous);
        }
        return;
    }
    // The recorded path looks for room beforehand, so a full target leaves the chunk in place and
    // adds no operation.
    const int slot = event->GetFreeVoiceSlot();
    if (slot >= 0)
        recorder->Execute(std::make_unique<COpDurationChunkChangeVe>(this, event, slot));
}

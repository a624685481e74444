// The stem: its life, its links to the beam, tremolo, slurs and staves around it, its selection, its
// records and parameters.
#include "notation/StemChunk.h"

#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/LongTremoloChunk.h"
#include "notation/NoteChunk.h"
#include "notation/OttavaChunk.h"
#include "notation/SlurChunk.h"
#include "notation/TieChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/FreshLoad.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Tags.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <typeinfo>

namespace {

// Whole notes and breves have no stem.
constexpr int kLastStemlessCode = kNoteValueWhole;

// The file versions up to which a stem carried no hook side.
constexpr uint16_t kLastVersionWithoutHookSide = 518;

// Rows of the pending-link table: the event (the duration's), the beam and tremolo, the noteheads.
constexpr size_t kSpanRow = 1;
constexpr size_t kHeadRow = 2;

} // namespace

CStemChunk::CStemChunk(int32_t id, int noteValue, int dots)
    : CDurationChunk(kTagStem, id, noteValue, dots),
      stemLength_(noteValue > kLastStemlessCode ? kDefaultStemLength : 0) {}

CStemChunk::~CStemChunk() {
    // Its measures may be going away too: the beam forgets the stem without rebuilding.
    if (beam_ != nullptr)
        beam_->DropStem(this);
    beam_ = nullptr;
    if (RareTremolo())
        RareTremolo()->RemoveStem(this);
    while (over_ && !over_->slurs.empty())
        RemoveSlur(over_->slurs.back());
    while (over_ && !over_->spans.empty())
        over_->spans.back()->RemoveMember(this);
    // Its MIDI articulation groups belong to its MIDI measure and go when that measure is converted again.
    noteheads_.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Relations

int CStemChunk::GetOttavaShift() const {
    int shift = 0;
    for (const CStemSpanData* span : SpansOver())
        if (span->GetTag() == kTagOttavaData)
            shift += span->GetKind() == CAll8ChunkData::kAlta ? 1 : -1;
    return shift;
}

bool CStemChunk::CanShareHead(const CNoteChunk& a, const CNoteChunk& b) {
    const CStemChunk* sa = a.GetStem();
    const CStemChunk* sb = b.GetStem();
    if (sa == nullptr || sb == nullptr)
        return false;
    // "Overlap notes" of the document (on unless the document says otherwise).
    const CMeasure* measure = sa->GetMeasure();
    const CScore* score = measure ? measure->GetScore() : nullptr;
    const IPropertiesOwner* preferences = score ? score->GetDocumentPreferences() : nullptr;
    if (preferences != nullptr && !prefs::GetPrefBool(preferences, DocPref::kOverlapNotes))
        return false;
    const int ca = sa->GetNoteValue();
    const int cb = sb->GetNoteValue();
    if (ca <= kLastStemlessCode || cb <= kLastStemlessCode)
        return false;
    if ((ca == kNoteValueHalf) != (cb == kNoteValueHalf))
        return false;
    return sa->GetDots() == sb->GetDots();
}

bool CStemChunk::CanShareNoteheads(const CStemChunk& other) const {
    if ((GetStemHeight() > 0) == (other.GetStemHeight() > 0))
        return false;
    std::vector<const CNoteChunk*> mine;
    std::vector<const CNoteChunk*> theirs;
    for (const auto& h : noteheads_)
        if (h->GetHeight() <= other.top_)
            mine.push_back(h.get());
    for (const auto& h : other.noteheads_)
        if (h->GetHeight() <= top_)
            theirs.push_back(h.get());
    const size_t n = std::min(mine.size(), theirs.size());
    for (size_t i = 0; i < n; ++i)
        if (!CanShareHead(*mine[i], *theirs[i]))
            return false;
    return true;
}

bool CStemChunk::IsGrace() const {
    const CVerticalEventChunk* event = GetVerticalEvent();
    return event != nullptr && event->IsGrace();
}

bool CStemChunk::IsFirstOfBeam() const {
    return beam_ != nullptr && !beam_->Stems().empty() && beam_->Stems().front() == this;
}

void CStemChunk::RefreshLayout() {
    // A moved event may pass another stem of the beam: the order and the heights follow. The segments
    // stay, so that a measure walking its chunks is not changed under it.
    if (beam_ == nullptr)
        return;
    beam_->SortStems();
    beam_->DistributeStems();
    beam_->LayoutSegments();
}

bool CStemChunk::IsLastOfBeam() const {
    return beam_ != nullptr && beam_->IsLastStem(this);
}

bool CStemChunk::IsFirstOfTremolo() const {
    return RareTremolo() && RareTremolo()->GetFirstStem() == this;
}

CStemChunk* CStemChunk::GetTremoloPartner() const {
    return RareTremolo() ? dynamic_cast<CStemChunk*>(RareTremolo()->GetOtherStem(this)) : nullptr;
}

CStemChunk* CStemChunk::GetTiedStem(int direction) const {
    CStemChunk* common = nullptr;
    for (const auto& h : noteheads_) {
        CNoteChunk* other = direction == 0 ? h->GetTiedPrevious() : h->GetTiedNext();
        CStemChunk* stem = other ? other->GetStem() : nullptr;
        if (!stem || (common && stem != common))
            return nullptr;
        common = stem;
    }
    return common;
}

bool CStemChunk::SetBeam(CBeamData* beam) {
    if (beam == beam_)
        return false;
    // A stem belongs to one beam: it leaves the old one before another can take it.
    if (beam != nullptr && beam_ != nullptr)
        return true;
    CBeamData* old = beam_;
    beam_ = beam;
    // A length the old beam gave does not hold for the new one.
    beamedLength_ = kNoBeamedLength;
    if (beam != nullptr)
        beam->AddStem(this);
    else if (old != nullptr)
        old->RemoveStem(this);
    UpdateLayout();
    return true;
}

bool CStemChunk::IsOnStaffAbove() const {
    return !noteheads_.empty() && height::StaffIndex(bottom_) == -1;
}

bool CStemChunk::IsOnStaffBelow() const {
    return !noteheads_.empty() && height::StaffIndex(top_) == 1;
}

bool CStemChunk::IsOnOwnStaff() const {
    return height::StaffIndex(top_) == 0 && height::StaffIndex(bottom_) == 0;
}

void CStemChunk::ShiftWithUndo(COperationRecorder* recorder, int steps, int staffChange) {
    std::vector<CNoteChunk*> heads;
    for (const auto& h : noteheads_)
        heads.push_back(h.get());
    for (CNoteChunk* head : heads) {
        bool earlierSelected = false;
        for (const CNoteChunk* p = head->GetTiedPrevious(); p != nullptr; p = p->GetTiedPrevious())
            if (p->IsSelected())
                earlierSelected = true;
        if (earlierSelected)
            continue;
        const int index = staffChange + height::StaffIndex(head->GetHeight());
        const int32_t bits = index > 0   ? height::kStaffBelow
                             : index < 0 ? height::kStaffAbove
                                         : height::kOwnStaff;
        head->SetPositionWithUndo(recorder, (head->GetStep() + steps) | bits);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Selection and records

void CStemChunk::Select() {
    CDurationChunk::Select();
    for (const auto& h : noteheads_)
        h->Select();
}

void CStemChunk::Deselect() {
    CDurationChunk::Deselect();
    for (const auto& h : noteheads_)
        h->Deselect();
}

void CStemChunk::SetSavedSelection(bool value) {
    CDurationChunk::SetSavedSelection(value);
    for (const auto& h : noteheads_)
        h->SetSavedSelection(value);
}

void CStemChunk::ClearMarksRecursive() {
    Unhighlight();
    for (const auto& h : noteheads_)
        h->Unhighlight();
}

void CStemChunk::SizeLinkTable() {
    CDurationChunk::SizeLinkTable();
    PendingLinks().resize(3);
}

void CStemChunk::ReadBody(CZazReader& reader) {
    // The rows as SizeLinkTable shapes them: the event, the beam and tremolo, the noteheads.
    const int32_t eventId = ReadDurationFields(reader);
    articulations_.ReadZAZ(reader);
    stemLength_ = reader.ReadI32();
    if (reader.Version() > kLastVersionWithoutHookSide)
        hookSide_ = reader.ReadByte();
    CLinkRow heads;
    CLinkRow spans;
    ReadIdRow(reader, heads);
    ReadIdRow(reader, spans);
    static_assert(kSpanRow == 1 && kHeadRow == 2);
    SetReadRows({CLinkRowView(&eventId, 1), spans, heads});
    // No stem reaches past the whole range of steps a height word can name.
    if (stemLength_ < -kMaxStemLength || stemLength_ > kMaxStemLength)
        reader.RejectRecord();
}

void CStemChunk::AddPendingHeadId(int32_t id) {
    if (PendingLinks().size() <= kHeadRow)
        SizeLinkTable();
    PendingLinks()[kHeadRow].push_back(id);
}

void CStemChunk::AddPendingBeamId(int32_t id) {
    if (PendingLinks().size() <= kHeadRow)
        SizeLinkTable();
    PendingLinks()[kSpanRow].push_back(id);
}

void CStemChunk::ResolveLink(CScoreObject* object) {
    const CLinkRowsView rows = LinkRows();
    const int32_t id = object->GetId();
    const uint32_t tag = object->GetTag();
    if (tag == kTagNote && rows.size() > kHeadRow &&
        std::find(rows[kHeadRow].begin(), rows[kHeadRow].end(), id) != rows[kHeadRow].end()) {
        auto* head = static_cast<CNoteChunk*>(object);
        // The event's accidentals and layout follow after the load.
        if (head->GetStem() == nullptr || head->GetStem() == this) {
            FileNotehead(head);
            // A file's load sorts and lays the heads out once, after the last is filed (AfterLoad).
            if (!CFreshLinkScope::IsActive())
                Resort();
        }
        return;
    }
    if ((tag == kTagBeamData || tag == kTagTremoloData) && rows.size() > kSpanRow &&
        std::find(rows[kSpanRow].begin(), rows[kSpanRow].end(), id) != rows[kSpanRow].end()) {
        // A beam is nearly always exactly the beam class: its type is compared first, and the class tree
        // walked only for any other.
        CBeamChunkData* beam = nullptr;
        if (tag == kTagBeamData)
            beam = typeid(*object) == typeid(CBeamChunkData) ? static_cast<CBeamChunkData*>(object)
                                                             : dynamic_cast<CBeamChunkData*>(object);
        if (beam != nullptr)
            beam->LinkLoadedStem(this);
        // A two-note tremolo links the stems its own record names: it keeps both sides of the link.
        return;
    }
    CDurationChunk::ResolveLink(object);
}

void CStemChunk::AfterLoad() {
    CDurationChunk::AfterLoad();
    Resort();
}

void CStemChunk::AddToList(CScoreObjectList& list) {
    for (const auto& h : noteheads_)
        h->AddToList(list);
    CDurationChunk::AddToList(list);
}

void CStemChunk::AbandonLoad() {
    // The loader destroys every head it read.
    for (auto& h : noteheads_)
        (void)h.release();
    noteheads_.clear();
}

void CStemChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CDurationChunk::WriteZazBody(writer, selectionOnly);
    articulations_.WriteZAZ(writer);
    writer.WriteInt(static_cast<uint32_t>(stemLength_), 4);
    writer.WriteInt(static_cast<uint8_t>(hookSide_), 1);
    std::vector<uint32_t> heads;
    for (const auto& h : noteheads_)
        heads.push_back(static_cast<uint32_t>(h->GetId()));
    writer.WriteIdList(heads);
    std::vector<uint32_t> spans;
    if (beam_ != nullptr)
        spans.push_back(static_cast<uint32_t>(beam_->GetId()));
    if (RareTremolo())
        spans.push_back(static_cast<uint32_t>(RareTremolo()->GetId()));
    writer.WriteIdList(spans);
}

void CStemChunk::WriteOwnedRecords(CZazWriter& writer, bool selectionOnly) const {
    for (const auto& h : noteheads_)
        h->WriteZaz(writer, selectionOnly);
}

CChunk* CStemChunk::FindChild(int32_t id) const {
    for (const auto& h : noteheads_)
        if (h->GetId() == id)
            return h.get();
    return nullptr;
}

int32_t CStemChunk::GetParam(int code) const {
    using R = CArticulationRecord;
    switch (code) {
    case kParamHookSide:
        return hookSide_;
    case kParamStaccatoLength:
        return articulations_.Get(R::kStaccatoLength);
    case kParamTenutoLength:
        return articulations_.Get(R::kTenutoLength);
    case kParamAccentStrength:
        return articulations_.Get(R::kAccentStrength);
    default:
        return CDurationChunk::GetParam(code);
    }
}

void CStemChunk::SetParam(int code, int32_t value) {
    using R = CArticulationRecord;
    switch (code) {
    case kParamHookSide:
        hookSide_ = static_cast<uint8_t>(value);
        break;
    case kParamStaccatoLength:
        articulations_.Set(R::kStaccatoLength, static_cast<uint8_t>(value));
        break;
    case kParamTenutoLength:
        articulations_.Set(R::kTenutoLength, static_cast<uint8_t>(value));
        break;
    case kParamAccentStrength:
        articulations_.Set(R::kAccentStrength, static_cast<uint8_t>(value));
        break;
    default:
        CDurationChunk::SetParam(code, value);
        return;
    }
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
}

// ---------------------------------------------------------------------------------------------------------
// Slurs over the stem

CStemChunk::Over& CStemChunk::TakeOver() {
    if (!over_)
        over_ = std::make_unique<Over>();
    return *over_;
}

void CStemChunk::DropOverIfEmpty() {
    if (over_ && over_->slurs.empty() && over_->spans.empty())
        over_.reset();
}

std::span<CSlurChunkData* const> CStemChunk::Slurs() const {
    if (!over_)
        return {};
    return over_->slurs;
}

std::span<CStemSpanData* const> CStemChunk::SpansOver() const {
    if (!over_)
        return {};
    return over_->spans;
}

CSlurChunkData* CStemChunk::GetSlur(int n) const {
    return n >= 0 && n < GetSlurCount() ? over_->slurs[size_t(n)] : nullptr;
}

void CStemChunk::AddSlur(CSlurChunkData* slur) {
    if (!slur || std::find(Slurs().begin(), Slurs().end(), slur) != Slurs().end())
        return;
    TakeOver().slurs.push_back(slur);
    slur->AddMember(this);
}

void CStemChunk::RemoveSlur(CSlurChunkData* slur) {
    if (!over_)
        return;
    if (std::find(over_->slurs.begin(), over_->slurs.end(), slur) == over_->slurs.end())
        return;
    over_->slurs.Remove(slur);
    DropOverIfEmpty();
    slur->RemoveMember(this);
}

void CStemChunk::AddSpanOver(CStemSpanData* span) {
    if (span && std::find(SpansOver().begin(), SpansOver().end(), span) == SpansOver().end())
        TakeOver().spans.push_back(span);
}

void CStemChunk::RemoveSpanOver(CStemSpanData* span) {
    if (!over_)
        return;
    over_->spans.Remove(span);
    DropOverIfEmpty();
}

CBeamChunk* CStemChunk::GetBeamSegment() const {
    if (beam_ == nullptr)
        return nullptr;
    for (CLongChunk* segment : beam_->Segments()) {
        auto* beamSegment = static_cast<CBeamChunk*>(segment);
        const std::vector<CStemChunk*>& stems = beamSegment->segmentStems;
        if (std::find(stems.begin(), stems.end(), this) != stems.end())
            return beamSegment;
    }
    return nullptr;
}

CStemChunk* CStemChunk::FindUnisonNext() const {
    const CMeasure* measure = GetMeasure();
    CDurationChunk* next = measure ? measure->NextDurationInVoice(this, GetVoiceSlot()) : nullptr;
    if (next == nullptr || next->GetTag() != kTagStem)
        return nullptr;
    auto* stem = static_cast<CStemChunk*>(next);
    if (IsGrace() || stem->IsGrace() || IsInTremolo() || stem->IsInTremolo())
        return nullptr;
    if (GetNoteValue() != stem->GetNoteValue() || GetDots() != stem->GetDots())
        return nullptr;
    if (GetNoteValue() >= kNoteValueEighth && (IsBeamed() || stem->IsBeamed()))
        return nullptr;
    return stem;
}

// Every note of a score has one: a byte more moves every stem to the next size class of the pool.
static_assert(sizeof(CStemChunk) <= 136);

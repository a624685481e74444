#include "notation/StemChunk.h"

#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/LongChunkOperations.h"
#include "notation/LongTremoloChunk.h"
#include "notation/NoteChunk.h"
#include "notation/NoteOperations.h"
#include "notation/OttavaChunk.h"
#include "notation/SlurChunk.h"
#include "notation/SymbolFilters.h"
#include "notation/TieChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Tags.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The file versions up to which a stem carried no hook side.
constexpr uint16_t kLastVersionWithoutHookSide = 518;

// Rows of the pending-link table: the event (the duration's), the beam and tremolo, the noteheads.
constexpr size_t kSpanRow = 1;
constexpr size_t kHeadRow = 2;

// Undo-step captions.
constexpr int32_t kCaptionChangeArticulation = 44041;
constexpr int32_t kCaptionDeleteArticulation = 44042;
constexpr int32_t kCaptionDeleteNote = 44048;

// Palette tools.
constexpr int kToolStaccato = 16434;
constexpr int kToolTenuto = 16435;
constexpr int kToolAccent = 16437;
constexpr int kToolSoftAccent = 16438;
constexpr int kToolFermataTool = 16439;
constexpr int kToolMordent = 16441;
constexpr int kToolInvertedMordent = 16442;
constexpr int kToolTremolo1 = 16443;
constexpr int kToolTremolo4 = 16446;
constexpr int kToolSforzato = 16516;
constexpr int kToolSforzando = 16517;
constexpr int kToolTurn = 16548;
constexpr int kToolDownBow = 16549;
constexpr int kToolUpBow = 16550;
constexpr int kToolRightBeam = 16410;
constexpr int kToolMiddleBeam = 16411;
constexpr int kToolLeftBeam = 16412;
constexpr int kToolGraceNote = 16413;
constexpr int kToolMultipleTie = 16415;
constexpr int kToolCluster = 16409;
constexpr int kToolLastNote = 16408;
constexpr int kToolFirstArticulation = 16434;
constexpr int kToolLastArticulation = 16446;
constexpr int kToolTwoNoteTremoloFirst = 16564;
constexpr int kToolTwoNoteTremoloLast = 16567;

// Editor mode bits.

// Codes of the shortest notes that still have no stem, and of the first that have a flag.
constexpr int kLastStemlessCode = 2;
// Beam lines are this far apart (height units); a stem pointing away from its beam reaches through them.
constexpr int32_t kBeamLineDistance = 375;
constexpr int32_t kBeamLineAllowance = 188;
// Marks hit areas above and below the chord, in height units from the stem's ends.
constexpr int32_t kMarksAboveFrom = 512;
constexpr int32_t kMarksAboveTo = 1536;
constexpr int32_t kMarksBelowFrom = 1280;
constexpr int32_t kMarksBelowTo = 256;

// Property changes of a stem through the operation that undoes them (directly when nothing is recorded).
void ParamWithUndo(CDurationChunk* chunk, COperationRecorder* recorder, int code, int32_t value) {
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpStemParamChg>(chunk, code, value));
    else
        SetDurationChunkProperty(chunk, code, value);
}

void HiddenWithUndo(CDurationChunk* chunk, COperationRecorder* recorder, bool hidden) {
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpHideDurationChunk>(chunk, hidden));
    else
        chunk->SetHidden(hidden);
}

// One edge over the heads that have a recognised rectangle: the smallest (INT_MAX when none) or the
// largest (0 when none).
int32_t RecognisedEdge(const std::vector<std::unique_ptr<CNoteChunk>>& heads, int32_t CRecogRect::*edge,
                       bool largest) {
    int32_t v = largest ? 0 : INT_MAX;
    for (const auto& h : heads)
        if (h->RecogRect().IsRecognised())
            v = largest ? std::max(v, h->RecogRect().*edge) : std::min(v, h->RecogRect().*edge);
    return v;
}

bool HeadOrder(const std::unique_ptr<CNoteChunk>& a, const std::unique_ptr<CNoteChunk>& b) {
    // Staff below first, then own staff, then the staff above; the index grows downwards.
    const int sa = height::StaffIndex(a->GetHeight());
    const int sb = height::StaffIndex(b->GetHeight());
    if (sa != sb)
        return sa > sb;
    return a->GetStep() < b->GetStep();
}

// Notehead width in the units of the staff space: 9/8, or 9/16 for grace notes.
int32_t HeadWidth(int32_t staffSpace, bool grace) {
    return grace ? staffSpace * 9 / 16 : staffSpace * 9 / 8;
}

} // namespace

CStemChunk::CStemChunk(int32_t id, int noteValue, int dots)
    : CDurationChunk(kTagStem, id, noteValue, dots),
      stemLength_(noteValue > kLastStemlessCode ? kDefaultStemLength : 0) {}

CStemChunk::~CStemChunk() {
    // Its measures may be going away too: the beam forgets the stem without rebuilding.
    if (beam_ != nullptr)
        beam_->DropStem(this);
    beam_ = nullptr;
    beamSegment_ = nullptr;
    if (tremolo_)
        tremolo_->RemoveStem(this);
    while (!slurs_.empty())
        RemoveSlur(slurs_.back());
    while (!spansOver_.empty())
        spansOver_.back()->RemoveMember(this);
    // Its MIDI articulation groups belong to its MIDI measure and go when that measure is converted again.
    noteheads_.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Noteheads

bool CStemChunk::AddNotehead(CNoteChunk* head) {
    if (head == nullptr)
        return false;
    FileNotehead(head);
    AfterNoteheadsChanged();
    return true;
}

void CStemChunk::AfterNoteheadsChanged() {
    Resort();
    // The beam line keeps its place; the stems' lengths to it change with the heads.
    if (beam_ != nullptr)
        beam_->LayoutSegments();
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    if (CVerticalEventChunk* event = GetVerticalEvent())
        event->RefreshAccidentalsAndLayout();
}

void CStemChunk::FileNotehead(CNoteChunk* head) {
    const bool listed =
        std::any_of(noteheads_.begin(), noteheads_.end(), [head](const auto& h) { return h.get() == head; });
    if (!listed)
        noteheads_.emplace_back(head);
    head->AttachStem(this);
}

CNoteChunk* CStemChunk::AddNotehead(std::unique_ptr<CNoteChunk> head) {
    CNoteChunk* raw = head.release();
    AddNotehead(raw);
    return raw;
}

std::unique_ptr<CNoteChunk> CStemChunk::RemoveNotehead(CNoteChunk* head) {
    auto it =
        std::find_if(noteheads_.begin(), noteheads_.end(), [head](const auto& h) { return h.get() == head; });
    if (it == noteheads_.end())
        return nullptr;
    std::unique_ptr<CNoteChunk> out = std::move(*it);
    noteheads_.erase(it);
    out->AttachStem(nullptr);
    AfterNoteheadsChanged();
    return out;
}

CNoteChunk* CStemChunk::AddNewNoteHead(int32_t id, int32_t heightWord) {
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    return AddNotehead(std::make_unique<CNoteChunk>(id, heightWord, 0));
}

CNoteChunk* CStemChunk::FindNoteHeadByPosition(int32_t heightWord) const {
    for (const auto& h : noteheads_)
        if (h->GetHeight() == heightWord)
            return h.get();
    return nullptr;
}

CNoteChunk* CStemChunk::FindNoteHeadByMidiKey(int key) const {
    for (const auto& h : noteheads_)
        if (h->GetSoundingKey(false) == key)
            return h.get();
    return nullptr;
}

CNoteChunk* CStemChunk::GetNextNoteHead(const CNoteChunk* head) const {
    if (head == nullptr)
        return noteheads_.empty() ? nullptr : noteheads_.front().get();
    const int i = GetNoteHeadIndex(head);
    return i < 0 ? nullptr : GetNoteHeadAt(i + 1);
}

int CStemChunk::GetNoteHeadIndex(const CNoteChunk* head) const {
    for (size_t i = 0; i < noteheads_.size(); ++i)
        if (noteheads_[i].get() == head)
            return static_cast<int>(i);
    return -1;
}

CNoteChunk* CStemChunk::GetNoteHeadAt(int index) const {
    return index >= 0 && size_t(index) < noteheads_.size() ? noteheads_[size_t(index)].get() : nullptr;
}

void CStemChunk::CollectMidiKeys(std::vector<std::pair<CNoteChunk*, int>>& list) const {
    for (const auto& h : noteheads_)
        list.emplace_back(h.get(), h->GetSoundingKey(false));
}

void CStemChunk::ApplyAccidentals(CAccidentalTable& table, int32_t staffBits) {
    CVerticalEventChunk* event = GetVerticalEvent();
    const CClefChunk* clef = event ? event->GetClefForStaff(staffBits) : nullptr;
    if (clef == nullptr || clef->GetType() != pitch::kPercussionClefType) {
        for (const auto& h : noteheads_) {
            if (height::StaffBits(h->GetHeight()) != staffBits || !accidental::HasKind(h->GetAccidental()))
                continue;
            const int d = h->GetClefDiatonic(h->GetStep());
            SetTableAlteration(table, d % 7, d / 7, accidental::Alteration(h->GetAccidental()));
        }
    }
    UpdateNoteheadIndexes(staffBits);
}

void CStemChunk::UpdateNoteheadIndexes(int32_t staffBits) {
    for (const auto& h : noteheads_)
        if (height::StaffBits(h->GetHeight()) == staffBits)
            h->UpdateDiatonicIndex();
}

void CStemChunk::Resort() {
    std::stable_sort(noteheads_.begin(), noteheads_.end(), HeadOrder);
    if (!noteheads_.empty()) {
        bottom_ = noteheads_.front()->GetHeight();
        top_ = noteheads_.back()->GetHeight();
    }
    UpdateLayout();
}

void CStemChunk::ResortNoteheads() {
    Resort();
    // A head's new place or accidental changes the pitches after it and the layout of the whole event.
    if (CVerticalEventChunk* event = GetVerticalEvent())
        event->RefreshAccidentalsAndLayout();
}

// ---------------------------------------------------------------------------------------------------------
// Geometry

void CStemChunk::UpdateLayout() {
    std::vector<CNoteChunk*> heads;
    heads.reserve(noteheads_.size());
    for (const auto& h : noteheads_)
        heads.push_back(h.get());
    const bool stemUp = GetStemHeight() > 0 && GetNoteValue() > kLastStemlessCode;
    displaced_ = PlaceNoteheadSides(heads, stemUp, extents_) ? 1 : 0;
}

void CStemChunk::SetStemLength(int32_t length) {
    stemLength_ = length;
    UpdateLayout();
}

int32_t CStemChunk::GetStemX(int32_t staffSpace) const {
    // The event's own x in its measure: the measure's offset in the row is the caller's to add.
    CVerticalEventChunk* event = GetVerticalEvent();
    int32_t x = event ? event->GetX() : 0;
    if (staffSpace < 0) {
        const CMeasure* measure = GetMeasure();
        staffSpace =
            measure && measure->GetStaffSpace() > 0 ? measure->GetStaffSpace() : CMeasure::kDefaultStaffSpace;
    }
    const int32_t w = HeadWidth(staffSpace, IsGrace());
    if (HasLeftHeads())
        x += w;
    return x + w * GetHorizontalShift() / 4;
}

int32_t CStemChunk::GetStemHeight() const {
    if (GetNoteValue() <= kLastStemlessCode)
        return 0;
    if (beam_ != nullptr && beamedLength_ != kNoBeamedLength)
        return beamedLength_;
    return stemLength_;
}

int32_t CStemChunk::GetTopY(bool unbeamed) const {
    const int32_t t = height::Units(top_);
    if (GetNoteValue() <= kLastStemlessCode)
        return t;
    const int32_t length = unbeamed ? stemLength_ : GetStemHeight();
    return length > 0 ? height::WrapAdd(t, length) : t;
}

int32_t CStemChunk::GetBottomY(bool unbeamed) const {
    const int32_t b = height::Units(bottom_);
    if (GetNoteValue() <= kLastStemlessCode)
        return b;
    const int32_t length = unbeamed ? stemLength_ : GetStemHeight();
    if (length > 0)
        return b;
    if (unbeamed)
        return height::WrapAdd(b, stemLength_);
    return height::WrapAdd(b, beam_ != nullptr && beamedLength_ != kNoBeamedLength ? beamedLength_
                                                                                   : stemLength_);
}

int32_t CStemChunk::GetStemEndY() const {
    if (GetNoteValue() <= kLastStemlessCode)
        return bottom_ * height::kUnit;
    if (GetStemHeight() > 0)
        return top_ * height::kUnit + stemLength_;
    return bottom_ * height::kUnit + stemLength_;
}

int32_t CStemChunk::GetFlagTop() const {
    if (GetNoteValue() < kNoteValueEighth)
        return 0;
    if (GetStemHeight() > 0)
        return GetTopY(false);
    return height::WrapAdd(GetBottomY(true), (GetNoteValue() + 1) * height::kUnit);
}

int32_t CStemChunk::GetFlagBottom() const {
    if (GetNoteValue() < kNoteValueEighth)
        return 0;
    if (GetStemHeight() > 0)
        return height::WrapSub(GetTopY(false), (GetNoteValue() + 1) * height::kUnit);
    return GetBottomY(true);
}

void CStemChunk::SetBeamedEnd(int32_t y, bool beamAbove) {
    const int32_t b = GetNoteValue() <= kLastStemlessCode ? bottom_ : GetStemHeight() > 0 ? top_ : bottom_;
    beamedLength_ = height::WrapSub(y, height::Units(b));
    UpdateLayout();
    const bool up = GetStemHeight() > 0;
    if (up != beamAbove) {
        // A stem on the far side of its beam reaches through the beam's lines.
        int32_t f = std::max(GetNoteValue() - 4, 0) * kBeamLineDistance - kBeamLineAllowance;
        if (IsGrace())
            f /= 2;
        beamedLength_ =
            static_cast<int32_t>(static_cast<uint32_t>(beamedLength_) + static_cast<uint32_t>(up ? f : -f));
    }
}

void CStemChunk::SetStemHeightWithUndo(COperationRecorder* recorder, int32_t length) {
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpStemHeight>(this, length));
    else
        SetStemHeight(this, length);
}

void CStemChunk::FlipWithUndo(COperationRecorder* recorder, bool force) {
    if (beam_ == nullptr || force) {
        SetStemHeightWithUndo(recorder, -stemLength_);
        return;
    }
    if (IsFirstOfBeam())
        beam_->FlipWithUndo(recorder);
}

int CStemChunk::GetWidth() const {
    int width = GetHorizontalShift();
    if (HasLeftHeads())
        width += 4;
    if (HasRightHeads() || (GetNoteValue() > 4 && !IsBeamed()))
        width += 4;
    return width;
}

int CStemChunk::GetAccidentalRoom() const {
    int room = 0;
    for (const auto& h : noteheads_)
        room = std::max(room, h->GetAccidentalRoom());
    return room;
}

void CStemChunk::AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace, CHitRect* eventRect) {
    if (pool == nullptr)
        return;
    const int32_t w = HeadWidth(staffSpace, IsGrace());
    const int32_t e = GetStemX(staffSpace) + xOffset;
    const int32_t left = HasLeftHeads() ? e - w : e;
    const bool flag = GetNoteValue() > 4 && !IsBeamed();
    const int32_t right = HasRightHeads() || flag ? e + w : e;
    // Taking records may move the pool: the event's and the stem's rectangles are found again by index.
    const int32_t eventIndex = eventRect != nullptr ? eventRect->index : -1;
    const int32_t index = pool->Take();
    pool->Get(index).Set(this, left, GetBottomY(true), right, GetTopY(false), e);
    for (const auto& h : noteheads_)
        h->AddHitRects(pool, staffSpace, e, nullptr);
    const CHitRect& rect = pool->Get(index);
    eventRect = eventIndex >= 0 ? &pool->Get(eventIndex) : nullptr;
    if (eventRect != nullptr) {
        eventRect->left = std::min(eventRect->left, rect.left);
        eventRect->right = std::max(eventRect->right, rect.right);
        eventRect->top = std::min(eventRect->top, rect.top);
        eventRect->bottom = std::max(eventRect->bottom, rect.bottom);
    }
    const int fermata = GetFermata();
    if (fermata < 0 || articulations_.HasMarksAbove()) {
        const int32_t i = pool->Take();
        pool->Get(i).Set(this, left, GetTopY(false) + kMarksAboveFrom, right, GetTopY(false) + kMarksAboveTo,
                         e);
        pool->Get(i).flags = CHitRect::kFlagMarksAbove;
    }
    if (fermata > 0 || articulations_.HasMarksBelow()) {
        const int32_t i = pool->Take();
        pool->Get(i).Set(this, left, GetBottomY(true) - kMarksBelowFrom, right,
                         GetBottomY(true) - kMarksBelowTo, e);
        pool->Get(i).flags = CHitRect::kFlagMarksBelow;
    }
}

void CStemChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect*) {
    if (pool == nullptr || IsBeamed() || GetNoteValue() < 3)
        return;
    const CHitRect* first = GetFirstHitRect();
    if (first == nullptr)
        return;
    const int32_t base = height::Units(IsStemDown() ? bottom_ : top_);
    const int32_t index = pool->Take();
    CHandleRecord& handle = pool->Get(index);
    handle.Attach(first->left, height::WrapAdd(base, stemLength_), 1, this, 5);
    handle.flags |= CHandleRecord::kFlagBeam;
    editorHandles.push_back(index);
}

void CStemChunk::Drag(CHandleRecord*, int32_t, int32_t y, COperationRecorder* recorder) {
    const int32_t b = bottom_ * height::kUnit;
    const int32_t t = top_ * height::kUnit;
    if (y < b)
        SetStemHeightWithUndo(recorder, y - b);
    else if (y > t)
        SetStemHeightWithUndo(recorder, y - t);
}

// ---------------------------------------------------------------------------------------------------------
// Articulations

void CStemChunk::SetArticulations(const CArticulationRecord& record) {
    articulations_ = record;
    // The MIDI articulation groups are made again from the record when the MIDI model converts the measure
    // (the operation reported the change).
}

void CStemChunk::SetArticulationsWithUndo(COperationRecorder* recorder, const CArticulationRecord& record) {
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpStemArticulationChg>(this, record));
    else
        SetArticulations(record);
}

void CStemChunk::ChangeArticulationWithUndo(COperationRecorder* recorder, int type, bool above) {
    using R = CArticulationRecord;
    CArticulationRecord record = articulations_;
    const uint8_t v = above ? 0xFF : 1;
    auto clearOrnaments = [&record](int keep) {
        for (int i : {R::kTurn, R::kMordent, R::kInvertedMordent})
            if (i != keep)
                record.Set(i, 0);
        record.Set(R::kOrnamentAccidental1, 0);
        record.Set(R::kOrnamentAccidental2, 0);
    };
    switch (type) {
    case 1:
        record.Set(R::kStaccato, v);
        break;
    case 2:
        record.Set(R::kTenuto, v);
        break;
    case 3:
        record.Set(R::kAccent, v);
        break;
    case 4:
        record.Set(R::kSoftAccent, v);
        break;
    case 5:
    case 6:
    case 7:
    case 8:
        record.Set(R::kTremoloStrokes, static_cast<uint8_t>(type - 4));
        break;
    case 9:
        record.Set(R::kBowing, R::kDownBow);
        break;
    case 10:
        record.Set(R::kBowing, R::kUpBow);
        break;
    case 11:
        record.Set(R::kAccentKind, 2);
        break;
    case 12:
        record.Set(R::kAccentKind, 1);
        break;
    case 13:
        record.Set(R::kTurn, v);
        clearOrnaments(R::kTurn);
        break;
    case 14:
        record.Set(R::kMordent, v);
        clearOrnaments(R::kMordent);
        break;
    case 15:
        record.Set(R::kInvertedMordent, v);
        clearOrnaments(R::kInvertedMordent);
        break;
    default:
        return;
    }
    if (recorder)
        recorder->Begin(kCaptionChangeArticulation);
    SetArticulationsWithUndo(recorder, record);
    if (recorder)
        recorder->End();
}

// ---------------------------------------------------------------------------------------------------------
// Relations

int CStemChunk::GetOttavaShift() const {
    int shift = 0;
    for (const CStemSpanData* span : spansOver_)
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
    if ((ca == 3) != (cb == 3))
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
    return tremolo_ && tremolo_->GetFirstStem() == this;
}

CStemChunk* CStemChunk::GetTremoloPartner() const {
    return tremolo_ ? dynamic_cast<CStemChunk*>(tremolo_->GetOtherStem(this)) : nullptr;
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
    CDurationChunk::ReadBody(reader);
    PendingLinks().resize(3);
    articulations_.ReadZAZ(reader);
    stemLength_ = reader.ReadI32();
    if (reader.Version() > kLastVersionWithoutHookSide)
        hookSide_ = reader.ReadByte();
    ReadLinkRow(reader, kHeadRow);
    ReadLinkRow(reader, kSpanRow);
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
    const auto& rows = PendingLinks();
    const int32_t id = object->GetId();
    const uint32_t tag = object->GetTag();
    if (tag == kTagNote && rows.size() > kHeadRow &&
        std::find(rows[kHeadRow].begin(), rows[kHeadRow].end(), id) != rows[kHeadRow].end()) {
        auto* head = static_cast<CNoteChunk*>(object);
        // The event's accidentals and layout follow after the load.
        if (head->GetStem() == nullptr || head->GetStem() == this) {
            FileNotehead(head);
            Resort();
        }
        return;
    }
    if ((tag == kTagBeamData || tag == kTagTremoloData) && rows.size() > kSpanRow &&
        std::find(rows[kSpanRow].begin(), rows[kSpanRow].end(), id) != rows[kSpanRow].end()) {
        auto* beam = tag == kTagBeamData ? dynamic_cast<CBeamChunkData*>(object) : nullptr;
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
    if (tremolo_)
        spans.push_back(static_cast<uint32_t>(tremolo_->GetId()));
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
        hookSide_ = value;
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
// Palette and filter

int CStemChunk::GetSymbolId(CHitRect* rect) const {
    using R = CArticulationRecord;
    const R& a = articulations_;
    const uint32_t part = rect ? rect->flags : 0;
    if (part & CHitRect::kFlagMarksAbove) {
        const std::pair<int, int> order[] = {
            {R::kStaccato, kToolStaccato}, {R::kTenuto, kToolTenuto},
            {R::kAccent, kToolAccent},     {R::kSoftAccent, kToolSoftAccent},
            {R::kMordent, kToolMordent},   {R::kInvertedMordent, kToolInvertedMordent},
            {R::kTurn, kToolTurn}};
        for (auto [byte, tool] : order)
            if (a.GetSigned(byte) < 0)
                return tool;
        if (a.Get(R::kBowing) == R::kDownBow)
            return kToolDownBow;
        if (a.Get(R::kBowing) == R::kUpBow)
            return kToolUpBow;
        if (GetFermata() < 0)
            return kToolFermataTool;
        if (a.Get(R::kAccentKind) == 1)
            return kToolSforzato;
        if (a.Get(R::kAccentKind) == 2)
            return kToolSforzando;
        return 0;
    }
    if (part & CHitRect::kFlagMarksBelow) {
        const std::pair<int, int> order[] = {
            {R::kStaccato, kToolStaccato}, {R::kTenuto, kToolTenuto},
            {R::kAccent, kToolAccent},     {R::kSoftAccent, kToolSoftAccent},
            {R::kMordent, kToolMordent},   {R::kInvertedMordent, kToolInvertedMordent},
            {R::kTurn, kToolTurn}};
        for (auto [byte, tool] : order)
            if (a.GetSigned(byte) > 0)
                return tool;
        return GetFermata() > 0 ? kToolFermataTool : 0;
    }
    const int code = GetNoteValue();
    return code >= kNoteValueBreve && code <= kNoteValue128th ? kToolFirstNote + code - 1 : kToolQuarterNote;
}

int CStemChunk::GetSymbolId2(CHitRect* rect) const {
    if ((rect && (rect->flags & CHitRect::kFlagMarksAbove)) || !IsBeamed())
        return 0;
    if (IsFirstOfBeam())
        return kToolRightBeam;
    return IsLastOfBeam() ? kToolLeftBeam : kToolMiddleBeam;
}

int CStemChunk::GetSymbolId3(CHitRect* rect) const {
    if (rect && (rect->flags & CHitRect::kFlagMarksAbove))
        return 0;
    return IsGrace() ? kToolGraceNote : 0;
}

int CStemChunk::GetSymbolId4(CHitRect* rect) const {
    if ((rect && (rect->flags & CHitRect::kFlagMarksAbove)) || GetDots() == 0)
        return 0;
    return GetDots() == 2 ? kToolDoubleDot : kToolDot;
}

bool CStemChunk::MatchesFilter(CHitRect*, uint32_t m, int t, uint32_t f) const {
    using R = CArticulationRecord;
    if ((f & 1) || ((m & symfilter::kModeInsert) && (m & symfilter::kModeHiddenSymbols) && t == 0))
        return true;
    const R& a = articulations_;
    if (m & symfilter::kModeInsert) {
        if ((t >= kToolFirstNote && t <= kToolCluster) ||
            (t >= kToolFirstArticulation && t <= kToolLastArticulation) || (t >= 16498 && t <= 16507) ||
            t == kToolSforzato || t == kToolSforzando || (t >= 16546 && t <= 16550) || t == 16561)
            return true;
        if (t == kToolMultipleTie)
            return HasTieCandidate();
        if (t == kToolDot || t == kToolDoubleDot)
            return GetDots() < 6;
        if (t >= kToolTwoNoteTremoloFirst && t <= kToolTwoNoteTremoloLast)
            return IsInTremolo() || FindUnisonNext() != nullptr;
        return false;
    }
    if (m & symfilter::kModeDelete) {
        if ((t >= kToolFirstNote && t <= kToolLastNote) || t == 0)
            return true;
        if (t == kToolMultipleTie)
            return HasOutgoingTie();
        if (t == kToolDot || t == kToolDoubleDot)
            return GetDots() > 0;
        switch (t) {
        case kToolStaccato:
            return a.Get(R::kStaccato) != 0;
        case kToolTenuto:
            return a.Get(R::kTenuto) != 0;
        case kToolAccent:
            return a.Get(R::kAccent) != 0;
        case kToolSoftAccent:
            return a.Get(R::kSoftAccent) != 0;
        case kToolMordent:
            return a.Get(R::kMordent) != 0;
        case kToolInvertedMordent:
            return a.Get(R::kInvertedMordent) != 0;
        case kToolTurn:
            return a.Get(R::kTurn) != 0;
        case kToolDownBow:
            return a.Get(R::kBowing) == R::kDownBow;
        case kToolUpBow:
            return a.Get(R::kBowing) == R::kUpBow;
        case kToolFermataTool:
            return GetFermata() != 0;
        default:
            break;
        }
        if (t >= kToolTremolo1 && t <= kToolTremolo4)
            return a.Get(R::kTremoloStrokes) != 0;
        if (t >= kToolTwoNoteTremoloFirst && t <= kToolTwoNoteTremoloLast)
            return IsInTremolo();
        return false;
    }
    return (m & symfilter::kModeSelect) || (m & symfilter::kModeVoice);
}

// ---------------------------------------------------------------------------------------------------------
// Deleting

bool CStemChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) {
    const uint32_t part = rect ? rect->flags : 0;
    if (part & (CHitRect::kFlagMarksAbove | CHitRect::kFlagMarksBelow)) {
        const bool above = (part & CHitRect::kFlagMarksAbove) != 0;
        if (recorder)
            recorder->Begin(kCaptionDeleteArticulation);
        if (above ? GetFermata() < 0 : GetFermata() > 0)
            ParamWithUndo(this, recorder, kParamFermata, 0);
        CArticulationRecord record = articulations_;
        if (above)
            record.ClearMarksAbove();
        else
            record.ClearMarksBelow();
        SetArticulationsWithUndo(recorder, record);
        if (recorder)
            recorder->End();
        return true;
    }
    if (recorder)
        recorder->Begin(kCaptionDeleteNote);
    if (Records(recorder)) {
        // Undo re-creates a bare stem; these bring back what it carried.
        CArticulationRecord defaults;
        SetArticulationsWithUndo(recorder, defaults);
        SetStemHeightWithUndo(recorder, stemLength_);
        ParamWithUndo(this, recorder, kParamDots, 0);
        ParamWithUndo(this, recorder, kParamVoiceOrder, 0);
        ParamWithUndo(this, recorder, kParamFermata, 0);
        ParamWithUndo(this, recorder, kParamFermataTempo, kDefaultFermataTempo);
        HiddenWithUndo(this, recorder, false);
    }
    while (!noteheads_.empty())
        noteheads_.front()->DeleteWithUndo(recorder, nullptr);
    if (CBeamChunkData* beam = beam_) {
        // Undo puts the stem back into its beam; a beam left without stems goes too.
        if (Records(recorder))
            recorder->Execute(std::make_unique<COpLongChunkDeassociate>(beam, GetMeasure(),
                                                                        GetVerticalEvent(), this, nullptr));
        else
            beam->RemoveStem(this);
        if (beam->GetStemCount() == 0)
            beam->DeleteWithUndo(recorder);
    }
    if (tremolo_)
        tremolo_->DeleteWithUndo(recorder);
    bool done;
    if (Records(recorder))
        done = recorder->Execute(std::make_unique<COpStemDel>(this));
    else
        done = RemoveDurationChunk(this);
    if (recorder)
        recorder->End();
    return done;
}

// ---------------------------------------------------------------------------------------------------------
// Creation

CStemChunk* CreateStemWithUndo(COperationRecorder* recorder, CVerticalEventChunk* event, int slot,
                               int noteValue) {
    if (event == nullptr)
        return nullptr;
    if (slot >= 0 && slot < CVerticalEventChunk::kVoiceSlots) {
        CDurationChunk* present = event->GetVoiceChunk(slot);
        if (present != nullptr && present->GetTag() == kTagStem)
            return static_cast<CStemChunk*>(present);
        if (present != nullptr)
            present->DeleteWithUndo(recorder, nullptr);
    }
    const int32_t id = recorder ? recorder->NextObjectId() : 0;
    if (Records(recorder)) {
        recorder->Execute(std::make_unique<COpStemIns>(event, slot, 0, noteValue, id));
    } else {
        int used = slot;
        CreateDurationChunk(event, used, 0, noteValue, id);
    }
    CChunk* child = event->FindChild(id);
    return child && child->GetTag() == kTagStem ? static_cast<CStemChunk*>(child) : nullptr;
}

CNoteChunk* CreateNoteHeadWithUndo(COperationRecorder* recorder, CStemChunk* stem, int32_t heightWord) {
    if (stem == nullptr)
        return nullptr;
    const int32_t id = recorder ? recorder->NextObjectId() : 0;
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpNoteHeadIns>(stem, heightWord, id));
    else
        AddNoteHead(stem, id, heightWord);
    return static_cast<CNoteChunk*>(stem->FindChild(id));
}

// ---------------------------------------------------------------------------------------------------------
// Splitting, copying, beam lines, recognition

void CStemChunk::SplitChordWithUndo(COperationRecorder* recorder) {
    CVerticalEventChunk* event = GetVerticalEvent();
    const size_t n = noteheads_.size();
    if (event == nullptr || n == 0 || n % 2 != 0 || event->GetFreeVoiceSlot() < 0)
        return;
    if (IsStemDown()) {
        if (!IsBeamed())
            SetStemHeightWithUndo(recorder, -stemLength_);
        else if (IsFirstOfBeam())
            beam_->FlipWithUndo(recorder);
    }
    CStemChunk* lower = CreateStemWithUndo(recorder, event, -1, GetNoteValue());
    if (lower == nullptr)
        return;
    ParamWithUndo(lower, recorder, kParamDots, GetDots());
    if (!lower->IsBeamed())
        lower->SetStemHeightWithUndo(recorder, -lower->GetStemLength());
    for (size_t i = 0; i < n / 2; ++i) {
        CNoteChunk* lowest = noteheads_.front().get();
        if (Records(recorder))
            recorder->Execute(std::make_unique<COpNoteHeadChgStem>(lowest, lower));
        else if (std::unique_ptr<CNoteChunk> taken = RemoveNotehead(lowest))
            lower->AddNotehead(taken.release());
    }
}

void CStemChunk::ToggleHookSideWithUndo(COperationRecorder* recorder) {
    ParamWithUndo(this, recorder, kParamHookSide, hookSide_ ? 0 : 1);
}

std::pair<int, int> CStemChunk::BeamLineCounts(int b, int p, int n, int hookSide, bool noPartial) {
    // -1 marks a missing neighbour, whose side gets no lines whatever the hook side says.
    const int previous = std::max(p, 0), next = std::max(n, 0);
    std::pair<int, int> lines;
    if (b > previous && b > next) {
        lines.first = hookSide != 0 || noPartial ? previous : b;
        lines.second = hookSide == 1 && !noPartial ? b : next;
    } else {
        lines = {std::min(b, previous), std::min(b, next)};
    }
    if (p < 0)
        lines.first = 0;
    if (n < 0)
        lines.second = 0;
    return lines;
}

std::pair<int, int> CStemChunk::GetBeamLineCounts(bool noPartial) const {
    if (beam_ == nullptr)
        return {0, 0};
    const auto& stems = beam_->Stems();
    const auto at = std::find(stems.begin(), stems.end(), this);
    if (at == stems.end())
        return {0, 0};
    auto lines = [](const CStemChunk* stem) { return std::max(stem->GetNoteValue() - 4, 0); };
    const int p = at == stems.begin() ? -1 : lines(*(at - 1));
    const int n = at + 1 == stems.end() ? -1 : lines(*(at + 1));
    return BeamLineCounts(lines(this), p, n, GetHookSide(), noPartial);
}

void CStemChunk::CopyToWithUndo(CVerticalEventChunk* target, int voiceSlot, COperationRecorder* recorder,
                                CPasteAssociationsMap* pasteMap, unsigned) {
    CStemChunk* copy = CreateStemWithUndo(recorder, target, voiceSlot, GetNoteValue());
    if (copy == nullptr)
        return;
    if (pasteMap)
        pasteMap->Insert(GetId(), copy);
    copy->SetStemHeightWithUndo(recorder, GetNoteValue() < 3 ? 0 : stemLength_);
    ParamWithUndo(copy, recorder, kParamVoiceOrder, GetVoiceOrder());
    ParamWithUndo(copy, recorder, kParamFermata, GetFermata());
    ParamWithUndo(copy, recorder, kParamFermataTempo, GetFermataTempo());
    ParamWithUndo(copy, recorder, kParamDots, GetDots());
    copy->SetArticulationsWithUndo(recorder, articulations_);
    // The heads get no paste options: a pasted head takes the pitch of its new place.
    for (const auto& h : noteheads_)
        h->CopyToWithUndo(copy, recorder, pasteMap, nullptr);
}

std::pair<CNoteChunk*, int64_t> CStemChunk::FindNearestNotehead(int32_t x, int32_t y, bool leftSide,
                                                                bool aboveSide) const {
    CNoteChunk* best = nullptr;
    int64_t bestDistance = 0;
    for (const auto& h : noteheads_) {
        const CRecogRect& r = h->RecogRect();
        if (!r.IsRecognised())
            continue;
        const int64_t w = int64_t(r.right) - r.left;
        const int64_t hgt = int64_t(r.bottom) - r.top;
        // The point may lie up to three head widths beyond the side the stem looks from.
        if (!leftSide ? (x < r.left || x > r.right + 3 * w) : (x > r.right || x < r.left - 3 * w))
            continue;
        const int64_t top = aboveSide ? r.top - hgt / 2 : r.top - hgt;
        const int64_t bottom = aboveSide ? r.bottom + hgt : r.bottom + hgt / 2;
        if (y < top || y > bottom)
            continue;
        const int64_t cx = (int64_t(r.left) + r.right) / 2;
        const int64_t cy = (int64_t(r.top) + r.bottom) / 2;
        const int64_t dx = x - cx;
        int64_t dy = y - cy;
        if ((!aboveSide && y > cy) || (aboveSide && y < cy))
            dy *= 2;
        const int64_t d = dx * dx + dy * dy;
        if (d >= 25 * (w * w + hgt * hgt) || (best != nullptr && d >= bestDistance))
            continue;
        best = h.get();
        bestDistance = d;
    }
    return {best, bestDistance};
}

void CStemChunk::SumRecognisedWidths(int32_t& sum, int32_t& count) const {
    for (const auto& h : noteheads_) {
        if (!h->RecogRect().IsRecognised())
            continue;
        sum += h->RecogRect().right - h->RecogRect().left;
        ++count;
    }
}

int32_t CStemChunk::GetRecogLeft() const {
    return RecognisedEdge(noteheads_, &CRecogRect::left, false);
}

int32_t CStemChunk::GetRecogTop() const {
    return RecognisedEdge(noteheads_, &CRecogRect::top, false);
}

int32_t CStemChunk::GetRecogRight() const {
    return RecognisedEdge(noteheads_, &CRecogRect::right, true);
}

int32_t CStemChunk::GetRecogBottom() const {
    return RecognisedEdge(noteheads_, &CRecogRect::bottom, true);
}

// ---------------------------------------------------------------------------------------------------------
// Ties and arpeggio

bool CStemChunk::HasTieCandidate() const {
    return std::any_of(noteheads_.begin(), noteheads_.end(), [](const auto& h) {
        return h->CanTieForward() || h->GetLink(CNoteChunk::kOutgoingTie) != nullptr;
    });
}

bool CStemChunk::HasOutgoingTie() const {
    return std::any_of(noteheads_.begin(), noteheads_.end(),
                       [](const auto& h) { return h->GetLink(CNoteChunk::kOutgoingTie) != nullptr; });
}

void CStemChunk::TieAllWithUndo(COperationRecorder* recorder, bool flip) {
    constexpr int32_t kCaptionInsertMultipleTie = 44051;
    if (recorder)
        recorder->Begin(kCaptionInsertMultipleTie);
    for (const auto& h : noteheads_) {
        if (!h->CanTieForward())
            continue;
        auto* tie = dynamic_cast<CTieChunkData*>(h->AutoTieToNextWithUndo(recorder, false));
        if (flip && tie)
            tie->ChangePropertyWithUndo(recorder, CTieChunkData::kPropertyBelow, tie->IsBelow() ? 0 : 1);
    }
    if (recorder)
        recorder->End();
}

void CStemChunk::UntieAllWithUndo(COperationRecorder* recorder) {
    constexpr int32_t kCaptionDeleteMultipleTie = 44053;
    if (recorder)
        recorder->Begin(kCaptionDeleteMultipleTie);
    for (const auto& h : noteheads_)
        h->DeleteOutgoingTieWithUndo(recorder);
    if (recorder)
        recorder->End();
}

void CStemChunk::RepairTiesWithUndo(COperationRecorder* recorder) {
    std::vector<CStemChunk*> retie{this};
    // Repairs change the head list's ties, not the heads: a copy keeps the walk steady.
    std::vector<CNoteChunk*> heads;
    for (const auto& h : noteheads_)
        heads.push_back(h.get());
    for (CNoteChunk* h : heads) {
        if (CTieChunkData* in = h->GetIncomingTie(); in && !in->IsComplete()) {
            if (CNoteChunk* source = h->FindTieSource()) {
                in->SetNote(0, source);
                in->RebuildSegments();
                retie.push_back(source->GetStem());
            } else {
                in->DeleteWithUndo(recorder);
            }
        }
        if (CTieChunkData* out = h->GetOutgoingTie(); out && !out->IsComplete()) {
            if (CNoteChunk* target = h->FindTieTarget()) {
                if (CTieChunkData* taken = target->GetIncomingTie())
                    taken->DeleteWithUndo(recorder);
                out->SetNote(1, target);
                out->RebuildSegments();
            } else {
                out->DeleteWithUndo(recorder);
            }
        }
    }
    for (CStemChunk* stem : retie)
        if (stem && stem->HasOutgoingTie())
            stem->TieAllWithUndo(recorder, false);
}

// ---------------------------------------------------------------------------------------------------------
// Slurs over the stem

CSlurChunkData* CStemChunk::GetSlur(int n) const {
    return n >= 0 && n < GetSlurCount() ? slurs_[size_t(n)] : nullptr;
}

void CStemChunk::AddSlur(CSlurChunkData* slur) {
    if (!slur || std::find(slurs_.begin(), slurs_.end(), slur) != slurs_.end())
        return;
    slurs_.push_back(slur);
    slur->AddMember(this);
}

void CStemChunk::RemoveSlur(CSlurChunkData* slur) {
    auto it = std::find(slurs_.begin(), slurs_.end(), slur);
    if (it == slurs_.end())
        return;
    slurs_.erase(it);
    slur->RemoveMember(this);
}

void CStemChunk::AddSpanOver(CStemSpanData* span) {
    if (span && std::find(spansOver_.begin(), spansOver_.end(), span) == spansOver_.end())
        spansOver_.push_back(span);
}

void CStemChunk::RemoveSpanOver(CStemSpanData* span) {
    spansOver_.erase(std::remove(spansOver_.begin(), spansOver_.end(), span), spansOver_.end());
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

CNoteChunk* CStemChunk::FirstArpeggiatedNotehead() const {
    for (const auto& h : noteheads_)
        if (h->IsCoveredByArpeggio())
            return h.get();
    return nullptr;
}

CNoteChunk* CStemChunk::LastArpeggiatedNotehead() const {
    for (auto it = noteheads_.rbegin(); it != noteheads_.rend(); ++it)
        if ((*it)->IsCoveredByArpeggio())
            return it->get();
    return nullptr;
}

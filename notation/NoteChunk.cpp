#include "notation/NoteChunk.h"

#include "notation/ArpeggioChunk.h"
#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/GlissChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunkOperations.h"
#include "notation/NoteOperations.h"
#include "notation/PitchSpelling.h"
#include "notation/StemChunk.h"
#include "notation/SymbolFilters.h"
#include "notation/TieChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/MeasureRefresh.h"
#include "score/NotePreview.h"
#include "score/Score.h"
#include "score/ScoreMidiModel.h"
#include "score/Staff.h"
#include "score/System.h"
#include "undo/OperationRecorder.h"

#include "score/Tags.h"
#include "services/ZazStream.h"
#include <algorithm>

#include <array>

namespace {

// The span kinds a notehead links to.

// Rows of the pending-link table: the stem, then the four tie and glissando ids.
constexpr size_t kStemRow = 0;
constexpr size_t kLinkRow = 1;

// Palette tools of the notehead's parts.
constexpr int kToolSharp = 16416;
constexpr int kToolDoubleSharp = 16417;
constexpr int kToolFlat = 16418;
constexpr int kToolDoubleFlat = 16419;
constexpr int kToolNatural = 16420;
constexpr int kToolParenthesis = 16421;
constexpr int kToolCluster = 16409;
constexpr int kToolTie = 16414;
constexpr int kToolArpeggio = 16556;
constexpr int kToolGlissando = 16557;

// Undo-step captions.
constexpr int32_t kCaptionDeleteNotehead = 44045;
constexpr int32_t kCaptionInsertAccidental = 44046;
constexpr int32_t kCaptionInsertGlissando = 44079;

// Editor mode bits.

int HeadWidth(int32_t staffSpace, bool grace) {
    return grace ? staffSpace * 9 / 16 : staffSpace * 9 / 8;
}

// A head on the staff above or below stays there when the target stem's measure has a staff there;
// otherwise it comes onto the own staff at the same step.
int32_t HeightOnStaffOf(const CStemChunk* target, int32_t heightWord) {
    const int index = height::StaffIndex(heightWord);
    if (index == 0)
        return heightWord;
    const CMeasure* measure = target->GetMeasure();
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    const CMeasure* neighbour = system == nullptr ? nullptr
                                : index < 0       ? system->GetMeasureAbove(measure, false)
                                                  : system->GetMeasureBelow(measure, false);
    return neighbour ? heightWord : height::Step(heightWord) | height::kOwnStaff;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Accidentals and pitch arithmetic

int accidental::Alteration(uint8_t code) {
    switch (Kind(code)) {
    case kFlat:
        return -1;
    case kDoubleFlat:
        return -2;
    case kSharp:
        return 1;
    case kDoubleSharp:
        return 2;
    default:
        return 0;
    }
}

bool accidental::HasKind(uint8_t code) {
    const uint8_t kind = Kind(code);
    return kind == kNatural || kind == kFlat || kind == kDoubleFlat || kind == kSharp || kind == kDoubleSharp;
}

accidental::Metrics accidental::GetMetrics(uint8_t code) {
    switch (code) {
    case kNatural:
        return {3, 3, 3};
    case kNatural | kParentheses:
    case kSharp | kParentheses:
        return {3, 3, 6};
    case kFlat:
        return {4, 2, 3};
    case kFlat | kParentheses:
        return {4, 3, 6};
    case kDoubleFlat:
        return {4, 2, 6};
    case kDoubleFlat | kParentheses:
        return {4, 3, 8};
    case kSharp:
        return {3, 3, 4};
    case kDoubleSharp:
        return {1, 1, 4};
    case kDoubleSharp | kParentheses:
        return {1, 1, 6};
    default:
        return {};
    }
}

int pitch::LetterSemitone(int letter) {
    static constexpr std::array<int, 7> kSemitones{0, 2, 4, 5, 7, 9, 11};
    return kSemitones[static_cast<size_t>(((letter % 7) + 7) % 7)];
}

int pitch::MidiKey(int diatonic, int alteration, int ottavaShift) {
    // Floor division keeps letters right for positions below octave 0.
    const int octave = diatonic >= 0 ? diatonic / 7 : -((-diatonic + 6) / 7);
    const int letter = diatonic - octave * 7;
    return alteration + LetterSemitone(letter) + (octave + ottavaShift) * 12;
}

uint8_t pitch::AccidentalToWrite(uint8_t spelled, int inEffect) {
    const uint8_t kind = accidental::Kind(spelled);
    switch (inEffect) {
    case 1:
        return kind == accidental::kSharp ? accidental::kNone : spelled ? spelled : accidental::kNatural;
    case -1:
        return kind == accidental::kFlat ? accidental::kNone : spelled ? spelled : accidental::kNatural;
    case 0:
        return spelled;
    default:
        return spelled ? spelled : accidental::kNatural;
    }
}

// ---------------------------------------------------------------------------------------------------------
// CNoteChunk: fields and record

CNoteChunk::CNoteChunk(int32_t id, int32_t heightWord, uint8_t accidentalByte)
    : CChunk(kTagNote, id), height_(heightWord), accidental_(accidentalByte) {}

CNoteChunk::Rare& CNoteChunk::TakeRare() {
    if (!rare_)
        rare_ = std::make_unique<Rare>();
    return *rare_;
}

void CNoteChunk::SetRecogRect(const CRecogRect& rect) {
    if (!rare_ && rect.IsNone())
        return;
    TakeRare().recogRect = rect;
}

void CNoteChunk::SetLink(Link which, CScoreObject* object) {
    if (!rare_ && object == nullptr)
        return;
    TakeRare().links[which] = object;
}

int CNoteChunk::GetAccidentalRoom() const {
    return accidental::GetMetrics(accidental_).width - accidentalColumn_;
}

int32_t CNoteChunk::GetParam(int code) const {
    switch (code) {
    case kParamAccidental:
        return accidental_;
    case kParamPosition:
        return height_;
    case kParamVelocity:
        return velocity_;
    case kParamHeadShape:
        return headShape_;
    default:
        return 0;
    }
}

void CNoteChunk::SetParam(int code, int32_t value) {
    switch (code) {
    case kParamAccidental:
        SetAccidental(static_cast<uint8_t>(value));
        break;
    case kParamPosition:
        SetPosition(value);
        break;
    case kParamVelocity:
        SetVelocity(value);
        break;
    case kParamHeadShape:
        SetHeadShape(value);
        break;
    default:
        break;
    }
}

void CNoteChunk::SizeLinkTable() {
    PendingLinks().assign(3, {});
    PendingLinks()[kStemRow].assign(1, 0);
    PendingLinks()[kLinkRow].assign(kLinkCount, 0);
}

void CNoteChunk::ReadBody(CZazReader& reader) {
    // The fixed fields in one step where the record holds them all, field by field otherwise, so that a
    // record cut short keeps the fields it has.
    constexpr int kFixedBytes = 11;
    int32_t stemId = 0;
    if (const uint8_t* p = reader.ReadHeld(kFixedBytes)) {
        stemId = static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                      (uint32_t{p[2]} << 8) | p[3]);
        height_ = static_cast<int32_t>((uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) |
                                       (uint32_t{p[6]} << 8) | p[7]);
        accidental_ = p[8];
        diatonicIndex_ = static_cast<int8_t>(p[9]);
        keyAlteration_ = static_cast<int8_t>(p[10]);
    } else {
        stemId = reader.ReadI32();
        height_ = reader.ReadI32();
        accidental_ = reader.ReadByte();
        diatonicIndex_ = static_cast<int8_t>(reader.ReadByte());
        keyAlteration_ = static_cast<int8_t>(reader.ReadByte());
    }
    // The rows as SizeLinkTable shapes them: the stem, the four links, an empty row.
    CLinkRow links;
    ReadIdRow(reader, links);
    // Entries beyond the four the kind knows are ignored; missing ones stay 0.
    links.resize(kLinkCount, 0);
    SetReadRows({CLinkRowView(&stemId, 1), links, CLinkRowView()});
    velocity_ = reader.ReadByte();
    headShape_ = reader.ReadByte();
    CRecogRect rect;
    rect.ReadZAZ(reader);
    SetRecogRect(rect);
    if (!height::IsValidWord(height_))
        reader.RejectRecord();
}

void CNoteChunk::ResolveLink(CScoreObject* object) {
    const CLinkRowsView rows = LinkRows();
    if (rows.size() <= kLinkRow)
        return;
    const int32_t id = object->GetId();
    const uint32_t tag = object->GetTag();
    if (tag == kTagStem && !rows[kStemRow].empty() && rows[kStemRow][0] == id) {
        ResolveStem(object);
        return;
    }
    const auto& ids = rows[kLinkRow];
    if (ids.size() < kLinkCount)
        return;
    if (tag == kTagTieData) {
        // The tie keeps both sides of the link; it takes the head only where it names none itself.
        auto* tie = dynamic_cast<CTieChunkData*>(object);
        if (!tie)
            return;
        if (ids[kIncomingTie] == id && !tie->GetSecondNote())
            tie->SetNote(1, this);
        if (ids[kOutgoingTie] == id && !tie->GetFirstNote())
            tie->SetNote(0, this);
    } else if (tag == kTagGlissandoData) {
        // Like the tie, the glissando keeps both sides; it takes the head where it names none itself.
        auto* gliss = dynamic_cast<CGlissChunkData*>(object);
        if (!gliss)
            return;
        if (ids[kIncomingGlissando] == id && !gliss->GetSecondNote())
            gliss->SetNoteAt(true, this);
        if (ids[kOutgoingGlissando] == id && !gliss->GetFirstNote())
            gliss->SetNoteAt(false, this);
    }
}

void CNoteChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    int32_t diatonic = diatonicIndex_;
    int32_t alteration = keyAlteration_;
    if (selectionOnly) {
        // The clipboard carries the pitch as it stands now, so that a paste can keep it.
        diatonic = GetClefDiatonic(GetStep());
        alteration = GetAlterationInEffect(diatonic % 7, diatonic / 7);
    }
    writer.WriteInt(static_cast<uint32_t>(StemId()), 4);
    writer.WriteInt(static_cast<uint32_t>(height_), 4);
    writer.WriteInt(accidental_, 1);
    writer.WriteInt(static_cast<uint8_t>(diatonic), 1);
    writer.WriteInt(static_cast<uint8_t>(alteration), 1);
    writer.WriteInt(kLinkCount, 2);
    for (Link which : {kIncomingTie, kOutgoingTie, kIncomingGlissando, kOutgoingGlissando}) {
        const CScoreObject* link = GetLink(which);
        writer.WriteInt(static_cast<uint32_t>(link ? link->GetId() : 0), 4);
    }
    writer.WriteInt(static_cast<uint8_t>(velocity_), 1);
    writer.WriteInt(static_cast<uint8_t>(headShape_), 1);
    RecogRect().WriteZAZ(writer);
}

int CNoteChunk::GetSymbolId(CHitRect* rect) const {
    if (rect == nullptr || (rect->flags & CHitRect::kFlagAccidental) == 0)
        return kToolCluster;
    switch (accidental::Kind(accidental_)) {
    case accidental::kNatural:
        return kToolNatural;
    case accidental::kFlat:
        return kToolFlat;
    case accidental::kDoubleFlat:
        return kToolDoubleFlat;
    case accidental::kSharp:
        return kToolSharp;
    case accidental::kDoubleSharp:
        return kToolDoubleSharp;
    default:
        return kToolCluster;
    }
}

int CNoteChunk::GetSymbolId2(CHitRect* rect) const {
    const bool accidentalPart = rect != nullptr && (rect->flags & CHitRect::kFlagAccidental) != 0;
    return accidentalPart && (accidental_ & accidental::kParentheses) ? kToolParenthesis : 0;
}

// ---------------------------------------------------------------------------------------------------------
// What the head asks of its stem and its event

CNoteChunk::~CNoteChunk() {
    for (Link link : {kIncomingGlissando, kOutgoingGlissando})
        if (auto* gliss = dynamic_cast<CGlissChunkData*>(GetLink(link)))
            gliss->RemoveNote(this);
    if (CTieChunkData* tie = GetIncomingTie())
        tie->RemoveNote(this);
    if (CTieChunkData* tie = GetOutgoingTie())
        tie->RemoveNote(this);
}

void CNoteChunk::ResolveStem(CScoreObject* object) {
    if (stem_ == nullptr)
        static_cast<CStemChunk*>(object)->AddNotehead(this);
}

int32_t CNoteChunk::StemId() const {
    return stem_ ? stem_->GetId() : 0;
}

const CClefChunk* CNoteChunk::GetClef() const {
    CVerticalEventChunk* event = stem_ ? stem_->GetVerticalEvent() : nullptr;
    return event ? event->GetClefForStaff(height::StaffBits(height_)) : nullptr;
}

int CNoteChunk::GetClefDiatonic(int32_t step) const {
    const CClefChunk* clef = GetClef();
    return (clef ? *clef : CClefChunk::DefaultClef()).GetDiatonicNumber(step);
}

int CNoteChunk::UpdateDiatonicIndex() {
    diatonicIndex_ = GetClefDiatonic(GetStep());
    return diatonicIndex_;
}

int CNoteChunk::GetAlterationInEffect(int letter, int octave) const {
    CVerticalEventChunk* event = stem_ ? stem_->GetVerticalEvent() : nullptr;
    if (event == nullptr)
        return 0;
    return GetTableAlteration(event->GetAfterTable(height::StaffBits(height_)), letter, octave);
}

int CNoteChunk::GetOttavaShift() const {
    return stem_ ? stem_->GetOttavaShift() : 0;
}

int CNoteChunk::GetMidiKey(int32_t heightWord, uint8_t code) const {
    const int32_t step = height::Step(heightWord);
    const CClefChunk* clef = GetClef();
    if (clef == nullptr)
        return step;
    if (clef->GetType() == pitch::kPercussionClefType) {
        // The key map is read by the step on the head's own staff.
        const CMeasure* measure = stem_ ? stem_->GetMeasure() : nullptr;
        const CScore* score = measure ? measure->GetScore() : nullptr;
        return score ? score->GetPercussionKey(height::kOwnStaff | step) : step;
    }
    const int d = clef->GetDiatonicNumber(step);
    const int alteration = code == 0 ? GetAlterationInEffect(d % 7, d / 7) : accidental::Alteration(code);
    return pitch::MidiKey(d, alteration, GetOttavaShift());
}

int CNoteChunk::GetSoundingKey(bool ownOnly) const {
    const CNoteChunk* first = this;
    if (!ownOnly) {
        // A tie chain is finite, but a damaged file could close it into a ring.
        for (int guard = 0; guard < 10000 && first->GetTiedPrevious() != nullptr; ++guard)
            first = first->GetTiedPrevious();
    }
    return first->GetMidiKey();
}

void CNoteChunk::ApplySpellingWithUndo(COperationRecorder* recorder, int letter, uint8_t spelled,
                                       int octave) {
    const CClefChunk* clef = GetClef();
    const CClefChunk& c = clef ? *clef : CClefChunk::DefaultClef();
    const int32_t step = c.GetStaffPosition(letter, octave);
    CVerticalEventChunk* event = stem_ ? stem_->GetVerticalEvent() : nullptr;
    const int inEffect = event ? GetTableAlteration(event->BeforeTable(), letter, octave) : 0;
    SetPositionWithUndo(recorder, step | height::StaffBits(height_));
    SetAccidentalWithUndo(recorder, pitch::AccidentalToWrite(spelled, inEffect));
}

void CNoteChunk::RespellWithUndo(COperationRecorder* recorder) {
    SpellMidiKeyWithUndo(GetMidiKey(), recorder);
}

bool CNoteChunk::SetStem(CStemChunk* stem) {
    if (stem == stem_)
        return false;
    stem_ = stem;
    if (stem != nullptr)
        stem->AddNotehead(this);
    return true;
}

void CNoteChunk::SetAccidental(uint8_t code) {
    accidental_ = code;
    if (stem_)
        stem_->ResortNoteheads();
}

void CNoteChunk::SetPosition(int32_t heightWord) {
    height_ = heightWord;
    if (stem_)
        stem_->ResortNoteheads();
    // Tied neighbours keep the same height.
    for (CNoteChunk* other : {GetTiedPrevious(), GetTiedNext()})
        if (other != nullptr && other->height_ != heightWord)
            other->SetPosition(heightWord);
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
}

void CNoteChunk::SetVelocity(int32_t velocity) {
    velocity_ = velocity;
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
}

void CNoteChunk::SetAccidentalWithUndo(COperationRecorder* recorder, uint8_t code) {
    if (recorder)
        recorder->Begin(kCaptionInsertAccidental);
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpNoteHeadParam>(this, kParamAccidental, code));
    else
        SetAccidental(code);
    if (recorder)
        recorder->End();
}

void CNoteChunk::SetPositionWithUndo(COperationRecorder* recorder, int32_t heightWord) {
    CStemChunk* stem = stem_;
    // The head farthest from the stem's end: the beam line keeps its distance to it.
    auto outerHead = [stem] { return stem->IsStemDown() ? stem->GetBottomHeight() : stem->GetTopHeight(); };
    const int32_t before = stem ? outerHead() : 0;
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpNoteHeadParam>(this, kParamPosition, heightWord));
    else
        SetPosition(heightWord);
    CBeamChunkData* beam = stem ? stem->GetBeam() : nullptr;
    if (beam == nullptr)
        return;
    const int32_t after = outerHead();
    if (after == before || height::StaffBits(after) != height::StaffBits(before))
        return;
    // Wrapping as 32-bit words do: a damaged file may hold any height.
    const uint32_t shift = (static_cast<uint32_t>(after) - static_cast<uint32_t>(before)) * height::kUnit;
    if (stem->IsFirstOfBeam())
        beam->SetStartPositionWithUndo(
            recorder, static_cast<int32_t>(static_cast<uint32_t>(beam->GetStartHeight()) + shift));
    if (stem->IsLastOfBeam())
        beam->SetEndPositionWithUndo(
            recorder, static_cast<int32_t>(static_cast<uint32_t>(beam->GetEndHeight()) + shift));
}

void CNoteChunk::SetVelocityWithUndo(COperationRecorder* recorder, int32_t velocity) {
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpNoteHeadParam>(this, kParamVelocity, velocity));
    else
        SetVelocity(velocity);
}

void CNoteChunk::SetHeadShapeWithUndo(COperationRecorder* recorder, int32_t shape) {
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpNoteHeadParam>(this, kParamHeadShape, shape));
    else
        SetHeadShape(shape);
}

void CNoteChunk::RemoveAndDelete() {
    if (stem_ != nullptr) {
        // The stem hands the head back; dropping it deletes it.
        std::unique_ptr<CNoteChunk> self = stem_->RemoveNotehead(this);
        return;
    }
    delete this;
}

int32_t CNoteChunk::GetTime() const {
    return stem_ ? stem_->GetTime() : 0;
}

int CNoteChunk::GetColumn() const {
    if (stem_ == nullptr)
        return 0;
    return stem_->GetHorizontalShift() + (!IsLeft() && stem_->HasLeftHeads() ? 4 : 0);
}

bool CNoteChunk::IsHidden() const {
    return stem_ ? stem_->IsHidden() : CChunk::IsHidden();
}

bool CNoteChunk::IsHighlighted() const {
    if (CChunk::IsHighlighted())
        return true;
    const CVerticalEventChunk* event = stem_ ? stem_->GetVerticalEvent() : nullptr;
    return event != nullptr && event->IsHighlighted();
}

int CNoteChunk::GetVoice() const {
    return stem_ ? stem_->GetVoice() : -1;
}

int32_t CNoteChunk::GetAccidentalX(int32_t staffSpace) const {
    const CVerticalEventChunk* event = stem_ ? stem_->GetVerticalEvent() : nullptr;
    const CHitRect* eventRect = event ? event->GetFirstHitRect() : nullptr;
    // The event's rectangle was built with the measure's x offset, so its value already carries it.
    const int32_t x = eventRect ? eventRect->value : 0;
    return x + HeadWidth(staffSpace, stem_ && stem_->IsGrace()) * accidentalColumn_ / 4;
}

void CNoteChunk::AddHitRects(CHitRectPool* pool, int32_t staffSpace, int32_t stemX, CHitRect*) {
    if (pool == nullptr)
        return;
    const int32_t w = HeadWidth(staffSpace, stem_ && stem_->IsGrace());
    const int32_t units = height::Units(height_);
    const int32_t body = pool->Take();
    if (IsLeft())
        pool->Get(body).Set(this, stemX - w, units - height::kUnit, stemX, units + height::kUnit, stemX);
    else
        pool->Get(body).Set(this, stemX, units - height::kUnit, stemX + w, units + height::kUnit, stemX);
    if (accidental_ != 0) {
        const int32_t a = GetAccidentalX(staffSpace);
        const int32_t acc = pool->Take();
        pool->Get(acc).Set(this, a - w, units - 3 * height::kUnit, a, units + 3 * height::kUnit, stemX);
        pool->Get(acc).flags = CHitRect::kFlagAccidental;
    }
}

void CNoteChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    if (pool == nullptr || rect == nullptr || (rect->flags & CHitRect::kFlagAccidental))
        return;
    const int32_t index = pool->Take();
    // A symbol pushed far out of its measure has a rectangle near the ends of the coordinate range.
    const auto centre = static_cast<int32_t>((int64_t{rect->left} + rect->right) / 2);
    pool->Get(index).Attach(centre, height::Units(height_), 1, this, 6);
    pool->Get(index).flags |= 1;
    editorHandles.push_back(index);
}

void CNoteChunk::Drag(CHandleRecord*, int32_t, int32_t y, COperationRecorder* recorder) {
    // A selected head's drag reaches every selected head through its row (CHandleRecord::DragTo).
    const int32_t word = y / height::kUnit;
    if (word == height_)
        return;
    const int key = GetMidiKey();
    SetPositionWithUndo(recorder, word);
    // A head dragged onto a neighbouring staff needs its event's stand-in there.
    if (CVerticalEventChunk* event = stem_ ? stem_->GetVerticalEvent() : nullptr)
        event->GetVisitingEvent(height::StaffBits(height_));
    FlushMidiChanges();
    if (GetMidiKey() != key)
        PlayPreview();
}

void CNoteChunk::FlushMidiChanges() const {
    const CMeasure* measure = stem_ ? stem_->GetMeasure() : nullptr;
    const CScore* score = measure ? measure->GetScore() : nullptr;
    if (IScoreMidiModel* midi = score ? score->GetMidi() : nullptr)
        midi->FlushScoreChanges();
}

bool CNoteChunk::MatchesFilter(CHitRect* rect, uint32_t m, int t, uint32_t f) const {
    const bool accidentalPart = rect != nullptr && (rect->flags & CHitRect::kFlagAccidental) != 0;
    if (f & 1)
        return accidentalPart;
    if (m & symfilter::kModeInsert) {
        if (t >= kToolSharp && t <= kToolNatural)
            return true;
        if (t == kToolTie)
            return GetLink(kOutgoingTie) == nullptr && CanTieForward();
        if (t == kToolGlissando)
            return CanGlissando();
        if (t == kToolArpeggio) {
            const CVerticalEventChunk* event = stem_ ? stem_->GetVerticalEvent() : nullptr;
            return event != nullptr && event->GetArpeggio() == nullptr;
        }
    }
    if (m & symfilter::kModeDelete) {
        if (t == 0 && accidentalPart)
            return true;
        if (t == kToolCluster || (t >= kToolSharp && t <= kToolNatural))
            return true;
        if (t == kToolTie)
            return GetLink(kOutgoingTie) != nullptr;
        if (t == kToolGlissando)
            return GetLink(kOutgoingGlissando) != nullptr;
    }
    return (m & symfilter::kModeProperties) ||
           ((m & symfilter::kModeInsert) && (m & symfilter::kModeHiddenSymbols) && t == 0);
}

bool CNoteChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) {
    if (rect != nullptr && (rect->flags & CHitRect::kFlagAccidental)) {
        SetAccidentalWithUndo(recorder, 0);
        return true;
    }
    if (recorder)
        recorder->Begin(kCaptionDeleteNotehead);
    if (Records(recorder)) {
        DeleteOutgoingGlissandoWithUndo(recorder);
        if (auto* gliss = dynamic_cast<CGlissChunkData*>(GetLink(kIncomingGlissando)))
            gliss->DeleteWithUndo(recorder);
        // Undo re-creates a bare head; these bring back what it carried.
        for (int code : {kParamAccidental, kParamVelocity, kParamHeadShape})
            recorder->Execute(std::make_unique<COpNoteHeadParam>(this, code, 0));
    }
    for (CTieChunkData* tie : {GetIncomingTie(), GetOutgoingTie()})
        if (tie && (tie == GetIncomingTie() || tie == GetOutgoingTie()))
            tie->DeleteWithUndo(recorder);
    bool done;
    if (Records(recorder))
        done = recorder->Execute(std::make_unique<COpNoteHeadDel>(this));
    else
        done = DeleteNoteHead(this);
    if (recorder)
        recorder->End();
    return done;
}

CNoteChunk* CNoteChunk::CopyToWithUndo(CStemChunk* target, COperationRecorder* recorder, CPasteMap* pasteMap,
                                       const uint8_t* pasteOptions) {
    if (target == nullptr)
        return nullptr;
    CNoteChunk* copy = CreateNoteHeadWithUndo(recorder, target, HeightOnStaffOf(target, height_));
    if (copy == nullptr)
        return nullptr;
    if (pasteMap)
        pasteMap->Insert(GetId(), copy);
    // The new head has the defaults already: only a value that differs is recorded. Each recorded change
    // of a kind that merges looks through the whole step for one to merge with, and a paste of many
    // measures is one step.
    if (copy->velocity_ != velocity_)
        copy->SetVelocityWithUndo(recorder, velocity_);
    if (copy->headShape_ != headShape_)
        copy->SetHeadShapeWithUndo(recorder, headShape_);
    if (accidental_ != 0)
        copy->SetAccidentalWithUndo(recorder, accidental_);
    if (pasteOptions != nullptr && pasteOptions[3] == 0 && pasteOptions[4] == 0) {
        copy->diatonicIndex_ = diatonicIndex_;
        copy->keyAlteration_ = keyAlteration_;
        copy->RespellWithUndo(recorder);
    }
    return copy;
}

void CNoteChunk::SetPendingTieId(bool incoming, int32_t id) {
    if (PendingLinks().size() <= kLinkRow || PendingLinks()[kLinkRow].size() < kLinkCount)
        SizeLinkTable();
    PendingLinks()[kLinkRow][incoming ? kIncomingTie : kOutgoingTie] = id;
}

void CNoteChunk::SetPendingStemId(int32_t id) {
    if (PendingLinks().size() <= kLinkRow || PendingLinks()[kStemRow].empty())
        SizeLinkTable();
    PendingLinks()[kStemRow][0] = id;
}

void CNoteChunk::UpdateKeyAlteration() {
    if (GetClef() == nullptr) {
        keyAlteration_ = 0;
        return;
    }
    const int d = GetClefDiatonic(GetStep());
    keyAlteration_ = static_cast<int8_t>(GetAlterationInEffect(d % 7, d / 7)); // a byte of the table
}

// ---------------------------------------------------------------------------------------------------------
// Ties, glissandi, arpeggio and playback: the span kinds and the MIDI conversion do the work

CScoreObject* CNoteChunk::TieWithUndo(COperationRecorder* recorder, CNoteChunk* target, bool hidden,
                                      int direction) {
    if (target == nullptr || recorder == nullptr)
        return nullptr;
    const CTieChunkData* outgoing = GetOutgoingTie();
    const CTieChunkData* incoming = target->GetIncomingTie();
    if ((outgoing && outgoing->GetSecondNote()) || (incoming && incoming->GetFirstNote()))
        return nullptr;
    const CVerticalEventChunk* event = stem_ ? stem_->GetVerticalEvent() : nullptr;
    const CMeasure* measure = event ? event->GetMeasure() : nullptr;
    CStaff* staff = measure ? measure->GetStaff() : nullptr;
    if (staff == nullptr)
        return nullptr;
    recorder->Begin(kCaptionInsertTie);
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagTieData, id, 0));
    auto* tie = dynamic_cast<CTieChunkData*>(staff->FindAttachedObject(id));
    if (tie) {
        recorder->Execute(std::make_unique<COpLongChunkAssociate>(tie, this));
        recorder->Execute(std::make_unique<COpLongChunkAssociate>(tie, target));
        recorder->Execute(std::make_unique<COpHideLongChunk>(tie, hidden));
        tie->ChangePropertyWithUndo(recorder, CTieChunkData::kPropertyBelow, direction);
    }
    recorder->End();
    staff->RebuildSpanSegments();
    return tie;
}

void CNoteChunk::TieToNextWithUndo(COperationRecorder* recorder, bool hidden, int direction) {
    if (CNoteChunk* target = FindTieTarget())
        TieWithUndo(recorder, target, hidden, direction);
}

CScoreObject* CNoteChunk::TieToWithUndo(COperationRecorder* recorder, CNoteChunk* target, bool hidden) {
    return TieWithUndo(recorder, target, hidden, GetStep() <= height::kMiddleLine ? 1 : 0);
}

CScoreObject* CNoteChunk::AutoTieToNextWithUndo(COperationRecorder* recorder, bool hidden) {
    CNoteChunk* target = FindTieTarget();
    return target ? TieToWithUndo(recorder, target, hidden) : nullptr;
}

void CNoteChunk::DeleteOutgoingTieWithUndo(COperationRecorder* recorder) {
    if (CTieChunkData* tie = GetOutgoingTie())
        tie->DeleteWithUndo(recorder);
}

// ---------------------------------------------------------------------------------------------------------
// Tie links and partners

CTieChunkData* CNoteChunk::GetIncomingTie() const {
    return static_cast<CTieChunkData*>(GetLink(kIncomingTie));
}

CTieChunkData* CNoteChunk::GetOutgoingTie() const {
    return static_cast<CTieChunkData*>(GetLink(kOutgoingTie));
}

void CNoteChunk::SetTie(CTieChunkData* tie, bool incoming) {
    SetLink(incoming ? kIncomingTie : kOutgoingTie, tie);
    // The MIDI notes of a tie are joined or parted when the MIDI model converts the measures again.
}

CNoteChunk* CNoteChunk::GetTiedPrevious() const {
    const CTieChunkData* tie = GetIncomingTie();
    return tie ? tie->GetFirstNote() : nullptr;
}

CNoteChunk* CNoteChunk::GetTiedNext() const {
    const CTieChunkData* tie = GetOutgoingTie();
    return tie ? tie->GetSecondNote() : nullptr;
}

namespace {
// A tie reaches at most two measures ahead; a search needs to look no further than three.
constexpr int kTieSearchMeasures = 3;
constexpr int64_t kTieReach = int64_t(2) << 32;

// The vertical event after (before) the given one along the staff, within the search range.
CVerticalEventChunk* StepEvent(const CVerticalEventChunk* event, bool forward, int& measuresLeft) {
    CMeasure* measure = event->GetMeasure();
    const CMeasureChunk* from = event;
    while (measure) {
        CMeasureChunk* found = forward ? measure->FindNextChunk(from, kTagVerticalEvent)
                                       : measure->FindPreviousChunk(from, kTagVerticalEvent);
        if (found)
            return static_cast<CVerticalEventChunk*>(found);
        if (--measuresLeft < 0)
            return nullptr;
        measure = forward ? measure->GetNextSystemMeasure() : measure->GetPreviousSystemMeasure();
        from = nullptr;
    }
    return nullptr;
}

// The first rest or stem of the slot after (before) the event along the staff.
CDurationChunk* DurationOnStaff(const CVerticalEventChunk* event, int slot, bool forward) {
    int measuresLeft = kTieSearchMeasures;
    for (event = StepEvent(event, forward, measuresLeft); event;
         event = StepEvent(event, forward, measuresLeft))
        if (CDurationChunk* chunk = event->GetVoiceChunk(slot))
            return chunk;
    return nullptr;
}

CNoteChunk* HeadAtHeight(CDurationChunk* chunk, int32_t heightWord) {
    auto* stem = dynamic_cast<CStemChunk*>(chunk);
    if (!stem)
        return nullptr;
    for (const auto& head : stem->Noteheads())
        if (head->GetHeight() == heightWord)
            return head.get();
    return nullptr;
}
} // namespace

CNoteChunk* CNoteChunk::FindTieTarget() const {
    const CVerticalEventChunk* event = stem_ ? stem_->GetVerticalEvent() : nullptr;
    if (!event || !event->GetMeasure())
        return nullptr;
    int measuresLeft = kTieSearchMeasures;
    if (!StepEvent(event, true, measuresLeft))
        return nullptr;
    CNoteChunk* best = nullptr;
    int64_t bestKey = 0;
    const int own = stem_->GetVoice();
    for (int round = -1; round < CVerticalEventChunk::kVoiceSlots; ++round) {
        const int slot = round < 0 ? own : round;
        if (slot < 0 || slot >= CVerticalEventChunk::kVoiceSlots || (round >= 0 && slot == own))
            continue;
        CNoteChunk* candidate = HeadAtHeight(DurationOnStaff(event, slot, true), height_);
        if (!candidate)
            continue;
        const int64_t key = candidate->GetStem()->GetVerticalEvent()->GetOrderKey();
        if (!best || key < bestKey) {
            best = candidate;
            bestKey = key;
        }
    }
    if (!best || best->GetIncomingTie() || bestKey - event->GetOrderKey() > kTieReach)
        return nullptr;
    return best;
}

CNoteChunk* CNoteChunk::FindTieSource() const {
    const CVerticalEventChunk* event = stem_ ? stem_->GetVerticalEvent() : nullptr;
    if (!event || !event->GetMeasure())
        return nullptr;
    int measuresLeft = kTieSearchMeasures;
    const CVerticalEventChunk* previous = StepEvent(event, false, measuresLeft);
    if (!previous)
        return nullptr;
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
        CDurationChunk* chunk = DurationOnStaff(event, slot, false);
        if (!chunk || chunk->GetVerticalEvent() != previous)
            continue;
        if (CNoteChunk* source = HeadAtHeight(chunk, height_))
            return source->GetOutgoingTie() ? nullptr : source;
    }
    return nullptr;
}

CNoteChunk* CNoteChunk::FindGlissandoTarget() const {
    CMeasure* measure = stem_ ? stem_->GetMeasure() : nullptr;
    auto* next =
        measure ? dynamic_cast<CStemChunk*>(measure->NextDurationInVoice(stem_, stem_->GetVoice())) : nullptr;
    if (next == nullptr)
        return nullptr;
    const auto& own = stem_->Noteheads();
    const auto at = std::find_if(own.begin(), own.end(), [this](const auto& h) { return h.get() == this; });
    const auto index = static_cast<size_t>(at - own.begin());
    return index < next->Noteheads().size() ? next->Noteheads()[index].get() : nullptr;
}

void CNoteChunk::AddGlissandoWithUndo(COperationRecorder* recorder) {
    CNoteChunk* target = FindGlissandoTarget();
    const CMeasure* measure = stem_ ? stem_->GetMeasure() : nullptr;
    CStaff* staff = measure ? measure->GetStaff() : nullptr;
    if (target == nullptr || staff == nullptr || recorder == nullptr)
        return;
    recorder->Begin(kCaptionInsertGlissando);
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagGlissandoData, id, 0));
    if (CLongChunkData* gliss = staff->FindAttachedObject(id)) {
        recorder->Execute(std::make_unique<COpLongChunkAssociate>(gliss, this));
        recorder->Execute(std::make_unique<COpLongChunkAssociate>(gliss, target));
    }
    recorder->End();
    staff->RebuildSpanSegments();
}

void CNoteChunk::DeleteOutgoingGlissandoWithUndo(COperationRecorder* recorder) {
    if (auto* gliss = dynamic_cast<CGlissChunkData*>(GetLink(kOutgoingGlissando)))
        gliss->DeleteWithUndo(recorder);
}

bool CNoteChunk::IsCoveredByArpeggio() const {
    const CVerticalEventChunk* event = stem_ ? stem_->GetVerticalEvent() : nullptr;
    const auto* arpeggio = event ? dynamic_cast<const CArpeggioChunk*>(event->GetArpeggio()) : nullptr;
    return arpeggio != nullptr && arpeggio->Covers(height_);
}

void CNoteChunk::PlayPreview() {
    INotePreviewSink* sink = GetNotePreviewSink();
    if (!sink)
        return;
    // A head just made or moved has its MIDI note only once the model has caught up with the score.
    FlushMidiChanges();
    if (CMidiSyncObject* note = GetMidiObject())
        sink->PreviewMidiNote(note);
}

namespace {

// The letter, accidental and octave of a key for the head, by its measure's key signature.
spelling::SpelledPitch SpellingOf(const CNoteChunk& head, int key) {
    const CStemChunk* stem = head.GetStem();
    const CMeasure* measure = stem ? stem->GetMeasure() : nullptr;
    const CKeySignatureChunk* signature = measure ? measure->GetKeySignature() : nullptr;
    const int written = key - 12 * head.GetOttavaShift();
    return spelling::SpellPitch(written < 0 ? 0 : written, signature ? signature->GetKind() : 0,
                                signature ? signature->GetCount() : 0);
}

} // namespace

void CNoteChunk::SetMidiKeyWithUndo(int key, COperationRecorder* recorder) {
    const CMeasure* measure = stem_ ? stem_->GetMeasure() : nullptr;
    CVerticalEventChunk* own = stem_ ? stem_->GetVerticalEvent() : nullptr;
    // Fresh notation refreshes its measure when the keys are read below; the layout waits for the end.
    const bool fresh = CMeasureRefreshBatch::Holds(measure);
    CMeasureRefreshBatch::FlushAccidentals();
    // A head of fresh notation without ties that neither had nor gets an accidental changes no other
    // head's key: the heads need no holding.
    if (fresh && own && !GetTiedPrevious() && !GetTiedNext() && !accidental::HasKind(accidental_)) {
        const spelling::SpelledPitch spelled = SpellingOf(*this, std::clamp(key, 0, 127));
        const int inEffect = GetTableAlteration(own->BeforeTable(), spelled.letter, spelled.octave);
        if (!accidental::HasKind(pitch::AccidentalToWrite(spelled.accidental, inEffect))) {
            ApplySpellingWithUndo(recorder, spelled.letter, spelled.accidental, spelled.octave);
            // No table changed: of what a refresh of the measure recomputes, only this head's diatonic
            // index moved with it.
            if (height::StaffBits(height_) == kStaffOwn && !own->GetVisitingAbove() &&
                !own->GetVisitingBelow()) {
                UpdateDiatonicIndex();
                CMeasureRefreshBatch::SettleAccidentals();
            }
            return;
        }
    }
    // Accidentals carry through the measure, so a new accidental here would change how the later heads
    // sound: every other head is held to the key it sounds now. The tied neighbours follow this head's new
    // height through SetPosition and are not held.
    std::vector<CNoteChunk*> tied{this};
    for (CNoteChunk* h = GetTiedPrevious(); h && std::find(tied.begin(), tied.end(), h) == tied.end();
         h = h->GetTiedPrevious())
        tied.push_back(h);
    for (CNoteChunk* h = GetTiedNext(); h && std::find(tied.begin(), tied.end(), h) == tied.end();
         h = h->GetTiedNext())
        tied.push_back(h);
    std::vector<std::pair<CNoteChunk*, int>> held;
    if (measure) {
        // The events before this one read none of its accidentals: fresh notation leaves their heads be.
        bool reached = !fresh || !own;
        for (const auto& chunk : measure->Chunks()) {
            if (chunk->GetTag() != kTagVerticalEvent)
                continue;
            const auto* event = static_cast<const CVerticalEventChunk*>(chunk.get());
            reached = reached || event == own;
            if (!reached)
                continue;
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
                CDurationChunk* voice = event->GetVoiceChunk(slot);
                if (!voice || voice->GetTag() != kTagStem)
                    continue;
                for (const auto& head : static_cast<CStemChunk*>(voice)->Noteheads())
                    if (std::find(tied.begin(), tied.end(), head.get()) == tied.end())
                        held.emplace_back(head.get(), head->GetMidiKey());
            }
        }
    }
    SpellMidiKeyWithUndo(std::clamp(key, 0, 127), recorder);
    // In measure order: a head spelled anew changes only what follows it.
    for (const auto& [head, sounded] : held) {
        CMeasureRefreshBatch::FlushAccidentals();
        if (head->GetMidiKey() != sounded)
            head->SpellMidiKeyWithUndo(sounded, recorder);
    }
}

void CNoteChunk::SpellMidiKeyWithUndo(int key, COperationRecorder* recorder) {
    // The spelling reads the clef and the accidentals in effect.
    CMeasureRefreshBatch::FlushAccidentals();
    const spelling::SpelledPitch spelled = SpellingOf(*this, key);
    ApplySpellingWithUndo(recorder, spelled.letter, spelled.accidental, spelled.octave);
}

// The load's most numerous object: a byte more moves every head to the next size class of the pool.
static_assert(sizeof(CNoteChunk) <= 88);

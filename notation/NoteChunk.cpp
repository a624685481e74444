#include "notation/NoteChunk.h"

#include "notation/ClefChunk.h"
#include "score/HitRect.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <array>

namespace {

// The span kinds a notehead links to.
constexpr uint32_t kTagTie = MakeTag("tie-");
constexpr uint32_t kTagGlissando = MakeTag("gli-");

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

int pitch::TableIndex(int letter, int octave) {
    const int l = ((letter % 7) + 7) % 7;
    const int o = ((octave % kTableOctaves) + kTableOctaves) % kTableOctaves;
    return l + o * 7;
}

// ---------------------------------------------------------------------------------------------------------
// CNoteChunk: fields and record

CNoteChunk::CNoteChunk(int32_t id, int32_t heightWord, uint8_t accidentalByte)
    : CChunk(kTagNote, id), height_(heightWord), accidental_(accidentalByte) {
    recogRect_.Reset();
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
    SizeLinkTable();
    PendingLinks()[kStemRow][0] = reader.ReadI32();
    height_ = reader.ReadI32();
    accidental_ = reader.ReadByte();
    diatonicIndex_ = static_cast<int8_t>(reader.ReadByte());
    keyAlteration_ = static_cast<int8_t>(reader.ReadByte());
    ReadLinkRow(reader, kLinkRow);
    // Entries beyond the four the kind knows are ignored; missing ones stay 0.
    PendingLinks()[kLinkRow].resize(kLinkCount, 0);
    velocity_ = reader.ReadByte();
    headShape_ = reader.ReadByte();
    recogRect_.ReadZAZ(reader);
}

void CNoteChunk::ResolveLink(CScoreObject* object) {
    auto& rows = PendingLinks();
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
    if (tag == kTagTie) {
        if (ids[kIncomingTie] == id)
            links_[kIncomingTie] = object;
        if (ids[kOutgoingTie] == id)
            links_[kOutgoingTie] = object;
    } else if (tag == kTagGlissando) {
        if (ids[kIncomingGlissando] == id)
            links_[kIncomingGlissando] = object;
        if (ids[kOutgoingGlissando] == id)
            links_[kOutgoingGlissando] = object;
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
    for (const CScoreObject* link : links_)
        writer.WriteInt(static_cast<uint32_t>(link ? link->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint8_t>(velocity_), 1);
    writer.WriteInt(static_cast<uint8_t>(headShape_), 1);
    recogRect_.WriteZAZ(writer);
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
// Interim: what the head asks of its stem and its event

void CNoteChunk::ResolveStem(CScoreObject*) {}

int32_t CNoteChunk::StemId() const {
    return 0;
}

int CNoteChunk::GetClefDiatonic(int32_t step) const {
    constexpr int32_t kTrebleMiddleC = 0x7FFE;
    return step - kTrebleMiddleC + pitch::kMiddleCDiatonic;
}

int CNoteChunk::GetAlterationInEffect(int, int) const {
    return 0;
}

bool CNoteChunk::SetStem(CStemChunk* stem) {
    if (stem == stem_)
        return false;
    stem_ = stem;
    return true;
}

void CNoteChunk::SetAccidental(uint8_t code) {
    accidental_ = code;
}

void CNoteChunk::SetPosition(int32_t heightWord) {
    height_ = heightWord;
}

void CNoteChunk::SetVelocity(int32_t velocity) {
    velocity_ = velocity;
}

CNoteChunk::~CNoteChunk() = default;

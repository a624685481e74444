/*
 * Implements the small symbols placed in a measure: dynamics, breath marks, expression texts,
 * pedal marks and rehearsal marks. Each constructor gives a symbol its height and width, and where
 * the width depends on a type or text, Refresh derives it again. Edits, deletions and pastes go
 * through a COperationRecorder: a deletion first records the values that re-creating the symbol
 * would not bring back, and a paste creates the copy before giving it those values. The body
 * readers and writers call the base class first and then handle their own fields in the same
 * order. MatchesFilter decides from the mode word and palette id whether a tool applies to a
 * symbol.
 */
#include "notation/SimpleSymbolChunks.h"

#include "notation/MeasureChunkOperations.h"
#include "notation/SymbolFilters.h"
#include "notation/TempoChunks.h"
#include "score/Measure.h"
#include "score/Tags.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/Units.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <array>

namespace {

constexpr int32_t kCaptionDynamicSymbolProperties = 44109;
constexpr int32_t kCaptionDeleteExpression = 44191;

// The dynamics types: letters, palette id and width code (types 0..2 have no letters and keep the width
// they were made with).
struct DynamicsType {
    const char* letters;
    int paletteId;
    // Zero makes Refresh leave the current width alone, which applies to "sf" and "sfz" as well.
    int width;
};
// Equal to the palette id of "f", so types 0 to 2, "sf" and "sfz" all report themselves as that
// symbol.
constexpr int kGenericDynamicsId = 16513;
// The index is the type number, so type 7 is "mf" and type 15 is "fp". Reordering rows would
// change the meaning of existing types, and kMaxType must not exceed the last index.
constexpr std::array<DynamicsType, 16> kDynamicsTypes{{{"", kGenericDynamicsId, 0},
                                                       {"", kGenericDynamicsId, 0},
                                                       {"", kGenericDynamicsId, 0},
                                                       {"ppp", 16508, 3},
                                                       {"pp", 16509, 2},
                                                       {"p", 16510, 1},
                                                       {"mp", 16511, 3},
                                                       {"mf", 16512, 3},
                                                       {"f", 16513, 1},
                                                       {"ff", 16514, 2},
                                                       {"fff", 16515, 2},
                                                       {"sf", kGenericDynamicsId, 0},
                                                       {"sfz", kGenericDynamicsId, 0},
                                                       {"pppp", 16554, 4},
                                                       {"ffff", 16555, 3},
                                                       {"fp", 16558, 2}}};

constexpr int kPedalDownId = 16532;
constexpr int kPedalUpId = 16533;
constexpr int32_t kOtherSymbolHeight = 0x8800C00;

// Prefers the velocity stored in the program settings, 0 included. Without an owner the value is
// -1, which fails the range test like any other number outside 0 to 127, and the built-in default
// for the type is used.
int DefaultVolume(int type) {
    IPropertiesOwner* owner = GetProgramOwner();
    const int32_t stored = owner ? prefs::GetSettingInt(owner, ProgSetting::DynamicsVelocity(type)) : -1;
    if (stored >= 0 && stored <= 127)
        return stored;
    return DefaultDynamicVelocity(type);
}

// Must run before the constructor narrows the type to 16 bits; otherwise -1 would turn into 65535
// instead of 0.
int ClampDynamicsType(int type) {
    return type < 0 ? 0 : (type > CDynaSymbolChunk::kMaxType ? CDynaSymbolChunk::kMaxType : type);
}

// Counts the bytes of the string, so "dolce" gives 5 and a character encoded in several bytes
// counts several times.
int32_t TextWidth(const std::string& text) {
    return static_cast<int32_t>(text.size());
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CDynaSymbolChunk

CDynaSymbolChunk::CDynaSymbolChunk(int32_t id, int type)
    : CSimpleMeasureChunk(kTagDynamicsSymbol, id, static_cast<uint16_t>(ClampDynamicsType(type))) {
    SetHeight(kDefaultHeight);
    // Asks for GetType() rather than the constructor argument, so an out-of-range argument gets
    // the volume of the clamped type.
    volume_ = DefaultVolume(GetType());
    Refresh();
}

// Gives an empty string, not null, for a type outside the table. The result points to a string
// literal, so callers must not free it.
const char* CDynaSymbolChunk::LettersOfType(int type) {
    return type >= 0 && type <= kMaxType ? kDynamicsTypes[size_t(type)].letters : "";
}

// The order and sizes must mirror WriteZazBody: base fields, a 16-bit volume, then the text. A
// field added to one side only would shift everything read after it.
void CDynaSymbolChunk::ReadBody(CZazReader& reader) {
    CSimpleMeasureChunk::ReadBody(reader);
    volume_ = reader.ReadU16();
    text_ = reader.ReadString();
}

void CDynaSymbolChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CSimpleMeasureChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(static_cast<uint16_t>(volume_), 2);
    writer.WriteString(text_);
}

void CDynaSymbolChunk::Refresh() {
    // A custom text takes precedence over the type: with the text "dolce" an "mf" symbol is 5
    // wide, without it 3.
    if (!text_.empty()) {
        SetWidth(TextWidth(text_));
        return;
    }
    const int type = GetType();
    // A type above kMaxType or a width code of 0 falls through and keeps the width as it was.
    if (type <= kMaxType && kDynamicsTypes[size_t(type)].width > 0)
        SetWidth(kDynamicsTypes[size_t(type)].width);
}

void CDynaSymbolChunk::SetUncommonName(const std::string& text) {
    text_ = text;
    Refresh();
}

void CDynaSymbolChunk::SetVolume(int volume) {
    // Keeps the 16 bits that WriteZazBody stores, so 70000 becomes 4464. There is no limit to 127
    // here.
    volume_ = volume & 0xFFFF;
    // The MIDI model follows through the score change that the operation reported.
}

void CDynaSymbolChunk::SetVolumeWithUndo(COperationRecorder* recorder, int volume) {
    // When Records declines the recorder, the volume is set directly and no undo step is opened.
    if (!Records(recorder)) {
        SetVolume(volume);
        return;
    }
    recorder->Begin(kCaptionDynamicSymbolProperties);
    recorder->Execute(std::make_unique<COpDynamicsSymbolVolume>(this, volume));
    recorder->End();
}

void CDynaSymbolChunk::OnMidiValueChanged(COperationRecorder* recorder, int value) {
    // Dropping the low seven bits turns a 14-bit value into a 7-bit one: 16383 becomes 127, 12800
    // becomes 100 and 127 becomes 0.
    SetVolumeWithUndo(recorder, value >> 7);
}

void CDynaSymbolChunk::OnMidiEventMoved(COperationRecorder* recorder, CMidiMeasure* midiMeasure, int time) {
    MoveMeasureChunkToMidiTime(*this, recorder, midiMeasure, time);
}

int CDynaSymbolChunk::GetSymbolId(CHitRect*) const {
    const int type = GetType();
    return type <= kMaxType ? kDynamicsTypes[size_t(type)].paletteId : kGenericDynamicsId;
}

// Bit 0 of flags accepts the symbol whatever the mode. Otherwise one matching mode is enough, and
// the hidden-insert rule is the last resort.
bool CDynaSymbolChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 1)
        return true;
    if (modeWord & (symfilter::kModeDelete | symfilter::kModeInsert)) {
        // These are the palette ids used in kDynamicsTypes, so a new id there must be added here
        // too. The symbol's own type is not compared: 16508, the "ppp" id, also matches an "ff".
        // Id 0 stands for no particular symbol.
        if (paletteId == 0 || (paletteId >= 16508 && paletteId <= 16515) || paletteId == 16554 ||
            paletteId == 16555 || paletteId == 16558)
            return true;
    }
    if (modeWord & (symfilter::kModeSelect | symfilter::kModeProperties))
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

bool CDynaSymbolChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) {
    if (!Records(recorder))
        return CSimpleMeasureChunk::DeleteWithUndo(recorder, rect);
    recorder->Begin(kCaptionDeleteSymbol);
    // Height and volume are set to the values they already have, while the symbol is made visible
    // and its text cleared. Their purpose is the undo: the steps are reversed last to first, so
    // the symbol is re-created and then gets back its text, volume, visibility and height.
    SetHeightWithUndo(recorder, GetHeight());
    recorder->Execute(std::make_unique<COpHideChunk>(this, false));
    recorder->Execute(std::make_unique<COpDynamicsSymbolVolume>(this, volume_));
    recorder->Execute(std::make_unique<COpMeasureChunkSetUncommonName>(this, std::string()));
    // Has to be the last operation, because the ones before it need the symbol still in its
    // measure. The chunk is not touched afterwards, and the step is closed even if the deletion
    // fails.
    const bool deleted = recorder->Execute(std::make_unique<COpSimpleMeasureChunkDel>(this));
    recorder->End();
    return deleted;
}

void CDynaSymbolChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                     CPasteAssociationsMap* map, uint32_t, int32_t positionOffset) {
    auto* copy = dynamic_cast<CDynaSymbolChunk*>(PasteCopyWithUndo(measure, recorder, map, positionOffset));
    if (!copy)
        return;
    // A new dynamics symbol starts with no text and the default volume of its type, so the
    // source's own values are recorded as further operations on the copy.
    recorder->Execute(std::make_unique<COpMeasureChunkSetUncommonName>(copy, text_));
    recorder->Execute(std::make_unique<COpDynamicsSymbolVolume>(copy, volume_));
}

// ---------------------------------------------------------------------------------------------------------
// CBreathChunk

CBreathChunk::CBreathChunk(int32_t id) : CSimpleMeasureChunk(kTagBreathMark, id, 0) {
    SetHeight(kOtherSymbolHeight);
    SetWidth(1);
}

// Has no branch for the properties mode, and inserting matches only through the hidden-insert
// rule.
bool CBreathChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 1)
        return true;
    if ((modeWord & symfilter::kModeDelete) && (paletteId == kSymbolId || paletteId == 0))
        return true;
    if (modeWord & symfilter::kModeSelect)
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

// ---------------------------------------------------------------------------------------------------------
// CExpressionChunk

CExpressionChunk::CExpressionChunk(int32_t id) : CSimpleMeasureChunk(kTagExpression, id, 0) {
    SetHeight(kOtherSymbolHeight);
    // The text is still empty at this point, so the width starts at 0.
    Refresh();
}

void CExpressionChunk::ReadBody(CZazReader& reader) {
    CSimpleMeasureChunk::ReadBody(reader);
    text_ = reader.ReadString();
}

void CExpressionChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CSimpleMeasureChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteString(text_);
}

void CExpressionChunk::Refresh() {
    SetWidth(TextWidth(text_));
}

void CExpressionChunk::SetUncommonName(const std::string& text) {
    text_ = text;
    Refresh();
}

bool CExpressionChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 1)
        return true;
    if ((modeWord & symfilter::kModeDelete) && (paletteId == 0 || paletteId == kSymbolId))
        return true;
    // Unlike deleting, inserting needs the exact palette id; 0 is not accepted.
    if ((modeWord & symfilter::kModeInsert) && paletteId == kSymbolId)
        return true;
    if (modeWord & (symfilter::kModeSelect | symfilter::kModeProperties))
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

bool CExpressionChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) {
    if (!Records(recorder))
        return CSimpleMeasureChunk::DeleteWithUndo(recorder, rect);
    recorder->Begin(kCaptionDeleteExpression);
    // Clearing the text before the removal records the old text, so undo can put it back once the
    // expression exists again.
    recorder->Execute(std::make_unique<COpMeasureChunkSetUncommonName>(this, std::string()));
    // The base class does the removal inside the step opened above, so text and symbol come back
    // with a single undo.
    const bool deleted = CSimpleMeasureChunk::DeleteWithUndo(recorder, rect);
    recorder->End();
    return deleted;
}

void CExpressionChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                     CPasteAssociationsMap* map, uint32_t, int32_t positionOffset) {
    // Creation returns null for a missing recorder or measure, so the code after the check can use
    // the recorder without testing it.
    CExpressionChunk* copy = CreateExpressionWithUndo(recorder, measure, GetPosition() + positionOffset);
    if (!copy)
        return;
    // Maps the source's id to the copy, so that the copy can be looked up by the id of its
    // original.
    if (map)
        map->Insert(GetId(), copy);
    copy->SetHeightWithUndo(recorder, GetHeight());
    recorder->Execute(std::make_unique<COpMeasureChunkSetUncommonName>(copy, text_));
    // The width depends on the text, so it is derived once the text operation has run.
    copy->Refresh();
}

CExpressionChunk* CreateExpressionWithUndo(COperationRecorder* recorder, CMeasure* measure,
                                           int32_t position) {
    if (!recorder || !measure)
        return nullptr;
    // The id is drawn before the operation is built because it serves twice: the operation gives
    // it to the new chunk, and the lookup below finds the chunk by it.
    const int32_t id = recorder->NextObjectId();
    if (!recorder->Execute(
            std::make_unique<COpSimpleMeasureChunkIns>(measure, kTagExpression, 0, id, position)))
        return nullptr;
    // The operation reports only success, so the chunk is fetched from the measure; the cast gives
    // null if no expression is found under the id.
    return dynamic_cast<CExpressionChunk*>(measure->FindChunkById(id));
}

// ---------------------------------------------------------------------------------------------------------
// CPedalChunk

CPedalChunk::CPedalChunk(int32_t id, int type)
    : CSimpleMeasureChunk(kTagPedalMark, id, static_cast<uint16_t>(type)) {
    SetHeight(kDefaultHeight);
    Refresh();
}

void CPedalChunk::Refresh() {
    // The type is not clamped in this class: every value other than kPedalDown is treated as a
    // pedal-up mark, here and in the methods below.
    SetWidth(GetType() == kPedalDown ? 3 : 2);
}

int CPedalChunk::GetSymbolId(CHitRect*) const {
    return GetType() == kPedalDown ? kPedalDownId : kPedalUpId;
}

// For a pedal-down mark, indices 0 and 1 give 0 and then 127, a release followed by a press. A
// pedal-up mark gives 0 for every index.
int CPedalChunk::GetControllerValue(int index) const {
    // Controller 64 takes 7-bit values.
    return GetType() == kPedalDown && (index & 1) ? 127 : 0;
}

void CPedalChunk::OnMidiEventMoved(COperationRecorder* recorder, CMidiMeasure* midiMeasure, int time) {
    MoveMeasureChunkToMidiTime(*this, recorder, midiMeasure, time);
}

bool CPedalChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 1)
        return true;
    if (symfilter::HiddenInsert(modeWord, paletteId))
        return true;
    // Either pedal id matches either kind of mark, so the pedal-down id also finds a pedal-up mark
    // for deletion.
    if ((modeWord & symfilter::kModeDelete) &&
        (paletteId == 0 || paletteId == kPedalDownId || paletteId == kPedalUpId))
        return true;
    return (modeWord & symfilter::kModeSelect) != 0;
}

// ---------------------------------------------------------------------------------------------------------
// CRehearsalChunk

CRehearsalChunk::CRehearsalChunk(int32_t id, int type)
    : CSimpleMeasureChunk(kTagRehearsal, id, static_cast<uint16_t>(type)) {
    SetHeight(kOtherSymbolHeight);
    SetWidth(3);
}

bool CRehearsalChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) {
    if (!Records(recorder))
        return CSimpleMeasureChunk::DeleteWithUndo(recorder, rect);
    recorder->Begin(kCaptionDeleteSymbol);
    // Making the mark visible first records its hidden state, which undo restores after the mark
    // has been re-created.
    recorder->Execute(std::make_unique<COpHideChunk>(this, false));
    const bool deleted = CSimpleMeasureChunk::DeleteWithUndo(recorder, rect);
    recorder->End();
    return deleted;
}

void CRehearsalChunk::ReadBody(CZazReader& reader) {
    CSimpleMeasureChunk::ReadBody(reader);
    // The hidden flag takes one byte after the base fields. Any nonzero value counts as hidden,
    // though the writer produces only 0 or 1.
    SetHidden(reader.ReadByte() != 0);
}

void CRehearsalChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CSimpleMeasureChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(IsHidden() ? 1 : 0, 1);
}

bool CRehearsalChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 1)
        return true;
    // Accepts the ten consecutive ids from kFirstSymbolId to kFirstSymbolId + 9 whatever the
    // mark's own type, so any rehearsal id can delete any rehearsal mark.
    if ((modeWord & symfilter::kModeDelete) &&
        (paletteId == 0 || (paletteId >= kFirstSymbolId && paletteId <= kFirstSymbolId + 9)))
        return true;
    if (modeWord & symfilter::kModeSelect)
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

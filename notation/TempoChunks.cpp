/*
 * Implements the two symbols that change the playback tempo, a mark with a beat unit and a tempo
 * word, and the arithmetic between beat and quarter tempos. Both report a quarter tempo and accept
 * one: the mark converts it through its beat unit, the word stores it as it is. The undoable tempo
 * setters change the object directly when Records turns the recorder down, and otherwise hand it
 * an operation. Deleting records the symbol's values before removing it, so that undo can refill
 * what it re-creates. Moves to a MIDI time share one function.
 */
#include "notation/TempoChunks.h"

#include "notation/MeasureChunkOperations.h"
#include "notation/SymbolFilters.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Tags.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <array>

namespace {

// Undo-step captions (string-table ids).
constexpr int32_t kCaptionRemoveTempoMark = 44097;
constexpr int32_t kCaptionTempoMarkProperties = 44116;

// The tempo-word types: palette id, word, width code and the preference that gives a new word its tempo.
struct TempoWordType {
    int paletteId;
    const char* word;
    // Width of the chunk while it has no text of its own. It is not the letter count: Allegretto
    // has ten letters and 8 here.
    int width;
};
// Entry i belongs to type i + 1, so Andante, type 4, sits at index 3. The last id leaves the run
// 16518..16525, hence a lookup instead of arithmetic. "a tempo" must stay ninth to agree with
// kATempo.
constexpr std::array<TempoWordType, 9> kTempoWords{{{16518, "Lento", 5},
                                                    {16519, "Largo", 5},
                                                    {16520, "Adagio", 6},
                                                    {16521, "Andante", 7},
                                                    {16522, "Allegro", 6},
                                                    {16523, "Allegretto", 8},
                                                    {16524, "Presto", 5},
                                                    {16525, "Prestissimo", 10},
                                                    {16562, "a tempo", 6}}};
// A type read from a file outside 1..9 answers as Allegro and draws nothing.
constexpr int kUnknownWordPaletteId = 16522;

// The tempo of a new word of a type: the application's setting, else its factory value.
int DefaultWordTempo(int type) {
    // Factory tempos rise by 30 per type: Lento gets 30, Allegro, type 5, gets 150. "a tempo" gets
    // 0, which GetQuarterTempo takes as the score's default tempo.
    const int fallback = type == CTempoSymbolChunk::kATempo ? 0 : 30 * type;
    IPropertiesOwner* owner = GetProgramOwner();
    if (!owner)
        return fallback;
    const int32_t stored = prefs::GetSettingInt(owner, ProgSetting::TempoWord(type));
    // A stored 0 counts as a real setting; a negative value counts as none.
    return stored >= 0 ? stored : fallback;
}

// Brings a type into 1..9, so 0 becomes 1 and 12 becomes 9, and a newly built word can index
// kTempoWords by type - 1.
uint16_t ClampWordType(int type) {
    return static_cast<uint16_t>(type <= 0 ? 1 : (type >= 10 ? 9 : type));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Tempo arithmetic

int32_t BeatUnitLength(int noteValue, int dots) {
    // Code 4 is the quarter and 0 is read as 4. Higher codes halve the length, lower ones down to
    // 1 double it: 5 gives 0x2000, 2 gives 0x10000. A negative code keeps the quarter's length.
    const int k = noteValue == 0 ? 4 : noteValue;
    int32_t base = kQuarterBeatLength;
    // Code 18 still has length 1; from 19 on the result is 0, which callers that divide must test
    // for. The bound of 31 keeps the shift count legal.
    if (k > 4)
        base = k - 4 < 31 ? kQuarterBeatLength >> (k - 4) : 0;
    else if (k >= 1 && k < 4)
        base = kQuarterBeatLength << (4 - k);
    int32_t length = base;
    // Dot i adds the undotted length halved i times: a quarter with two dots is 0x4000 + 0x2000 +
    // 0x1000 = 0x7000. The limit on i keeps the shift legal for large dot counts.
    for (int i = 1; i <= dots && i < 31; ++i)
        length += base >> i;
    return length;
}

int BeatTempoToQuarterTempo(int noteValue, int dots, int bpm) {
    // Multiplies in 64 bits before dividing. A dotted quarter at 80 gives 80 * 0x6000 / 0x4000 =
    // 120; fractions are cut off.
    return static_cast<int>(int64_t(bpm) * BeatUnitLength(noteValue, dots) / kQuarterBeatLength);
}

// The inverse, also cut to a whole number, so a round trip can lose a beat: quarter tempo 100 is
// 66 dotted quarters, which convert back to 99.
int QuarterTempoToBeatTempo(int quarterTempo, int noteValue, int dots) {
    const int32_t length = BeatUnitLength(noteValue, dots);
    if (length <= 0)
        return 0;
    return static_cast<int>(int64_t(quarterTempo) * kQuarterBeatLength / length);
}

// The chunk's own measure translates the time into a position; the MIDI measure is not consulted.
// A chunk outside a measure stays as it is, and an unchanged position records nothing.
void MoveMeasureChunkToMidiTime(CMeasureChunk& chunk, COperationRecorder* recorder, CMidiMeasure*,
                                int32_t time) {
    CMeasure* measure = chunk.GetMeasure();
    if (!measure)
        return;
    // A move into another column brings the symbol to its staff's measure there first (the MIDI event's
    // move does); here it only takes its place in its measure.
    int32_t position = measure->PositionOfTime(time);
    if (position == chunk.GetPosition())
        return;
    int32_t proposal = position;
    // When the position is refused, the proposal replaces it. The proposal starts out equal to the
    // position, so a refusal that leaves it untouched still yields a defined value.
    if (!chunk.CheckPosition(position, proposal))
        position = proposal;
    chunk.MoveWithUndo(recorder, position);
}

// ---------------------------------------------------------------------------------------------------------
// CTempoMarkChunk

CTempoMarkChunk::CTempoMarkChunk(int32_t id) : CMeasureSimplePosChunk(kTagTempoMark, id) {
    SetHeight(kDefaultHeight);
}

void CTempoMarkChunk::ReadBody(CZazReader& reader) {
    CMeasureSimplePosChunk::ReadBody(reader);
    noteValue_ = reader.ReadByte();
    dots_ = reader.ReadByte();
    bpm_ = reader.ReadU16();
    SetHidden(reader.ReadByte() != 0);
    visible_ = reader.Version() >= kVersionWithVisible ? reader.ReadByte() != 0 : true;
}

// Field order and sizes must match ReadBody. The visible flag is written unconditionally, so the
// data has to carry a version of at least kVersionWithVisible, or the reader would leave that byte
// unread.
void CTempoMarkChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CMeasureSimplePosChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(static_cast<uint8_t>(noteValue_), 1);
    writer.WriteInt(static_cast<uint8_t>(dots_), 1);
    writer.WriteInt(static_cast<uint16_t>(bpm_), 2);
    writer.WriteInt(IsHidden() ? 1 : 0, 1);
    writer.WriteInt(visible_ ? 1 : 0, 1);
}

void CTempoMarkChunk::GetTempo(int& noteValue, int& dots, int& bpm) const {
    noteValue = noteValue_;
    dots = dots_;
    bpm = bpm_;
}

// The masks cut the values to the sizes of their file fields, one byte, one byte and two bytes: a
// bpm of 65536 becomes 0.
void CTempoMarkChunk::SetTempo(int noteValue, int dots, int bpm, bool visible) {
    noteValue_ = noteValue & 0xFF;
    dots_ = dots & 0xFF;
    bpm_ = bpm & 0xFFFF;
    visible_ = visible;
    // The MIDI model follows through the score change that the operation reported.
}

void CTempoMarkChunk::SetTempoWithUndo(COperationRecorder* recorder, int noteValue, int dots, int bpm) {
    if (!Records(recorder)) {
        SetTempo(noteValue, dots, bpm, visible_);
        return;
    }
    recorder->Begin(kCaptionTempoMarkProperties);
    recorder->Execute(std::make_unique<COpTempoMarkData>(this, noteValue, dots, bpm, visible_));
    recorder->End();
}

void CTempoMarkChunk::SetVisibleWithUndo(COperationRecorder* recorder, bool visible) {
    if (!Records(recorder)) {
        visible_ = visible;
        return;
    }
    // The operation replaces all four values together, so the unchanged three are passed along.
    // There is no Begin/End here, hence no caption of its own.
    recorder->Execute(std::make_unique<COpTempoMarkData>(this, noteValue_, dots_, bpm_, visible));
}

void CTempoMarkChunk::GetBeatFraction(int& numerator, int& denominator) const {
    const int k = noteValue_ == 0 ? 4 : noteValue_;
    // At most eight dots count, which keeps the numerator at 511 or less.
    const int d = dots_ < 0 ? 0 : (dots_ > 8 ? 8 : dots_);
    // A whole note is 1/1 at code 2; a breve (code 1) is 2/1.
    const int power = k - 2 + d;
    // A quarter with two dots has power 4 - 2 + 2 = 4 and numerator 8 - 1 = 7, giving 7/16.
    numerator = (1 << (d + 1)) - 1;
    if (power >= 0 && power < 30) {
        denominator = 1 << power;
    } else if (power < 0) {
        // A negative power would need a denominator below 1, so the numerator is scaled up
        // instead: an undotted breve has power -1 and becomes 2/1.
        numerator <<= -power;
        denominator = 1;
    } else {
        denominator = 1 << 29;
    }
}

bool CTempoMarkChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) {
    if (!Records(recorder))
        return CMeasureSimplePosChunk::DeleteWithUndo(recorder, rect);
    // The data operation must precede the removal: its constructor copies the mark's present
    // values as the old ones, and undo, running backwards, re-creates the mark before writing
    // them.
    recorder->Begin(kCaptionRemoveTempoMark);
    // Undo gives the values and the visibility back with the re-created mark.
    recorder->Execute(std::make_unique<COpTempoMarkData>(this, noteValue_, dots_, bpm_, true));
    const bool deleted = CMeasureSimplePosChunk::DeleteWithUndo(recorder, rect);
    recorder->End();
    return deleted;
}

bool CTempoMarkChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 1)
        return true;
    // In delete mode the tools of the tempo words reach marks too, as does the generic tool 0.
    if ((modeWord & symfilter::kModeDelete) &&
        ((paletteId >= 16518 && paletteId <= kSymbolId) || paletteId == 16562 || paletteId == 0))
        return true;
    if (modeWord & (symfilter::kModeSelect | symfilter::kModeProperties))
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

void CTempoMarkChunk::AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                                  std::vector<int32_t>& hitList) {
    // An invisible mark still sets the tempo but can be neither seen nor hit.
    if (!pool || !visible_)
        return;
    const int32_t x = GetX() + xOffset;
    const int32_t index = pool->Take();
    // The rectangle has a fixed size relative to the staff and does not depend on the values
    // shown: with x 1000 and a staff space of 100 it spans 950 to 1800.
    pool->Get(index).Set(this, x - staffSpace / 2, GetHeight(), x + 8 * staffSpace, GetHeight() + 1536, x);
    hitList.push_back(index);
}

int CTempoMarkChunk::GetQuarterTempo() const {
    return BeatTempoToQuarterTempo(noteValue_, dots_, bpm_);
}

void CTempoMarkChunk::SetQuarterTempoWithUndo(COperationRecorder* recorder, int quarterTempo) {
    // A beat unit without length stands for no tempo that could be set.
    if (BeatUnitLength(noteValue_, dots_) <= 0)
        return;
    // The beat unit stays and the bpm adapts: asking a dotted quarter for quarter tempo 120 stores
    // 80.
    SetTempoWithUndo(recorder, noteValue_, dots_, QuarterTempoToBeatTempo(quarterTempo, noteValue_, dots_));
}

void CTempoMarkChunk::MoveToMidiTime(COperationRecorder* recorder, CMidiMeasure* midiMeasure, int32_t time) {
    MoveMeasureChunkToMidiTime(*this, recorder, midiMeasure, time);
}

CTempoMarkChunk* CreateTempoMarkWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t position,
                                         int32_t id) {
    if (!recorder || !measure)
        return nullptr;
    // The insertion takes effect at once, so the mark can then be looked up by the id the caller
    // chose. It starts with the member defaults, a quarter at 120.
    if (!recorder->Execute(std::make_unique<COpMeasureChunkIns>(measure, kTagTempoMark, position, id, 0)))
        return nullptr;
    return dynamic_cast<CTempoMarkChunk*>(measure->FindChunkById(id));
}

// The old values are read here, not when the operation runs, so it must be built before the mark
// changes. Without a chunk they stay at the struct's defaults.
COpTempoMarkData::COpTempoMarkData(CTempoMarkChunk* chunk, int noteValue, int dots, int bpm, bool visible) {
    SetPathFromMeasure(chunk ? chunk->GetMeasure() : nullptr);
    SetLevel(kChunk1, chunk);
    depth = 1;
    newValue = {noteValue, dots, bpm, visible};
    if (chunk)
        oldValue = {chunk->GetNoteValue(), chunk->GetDots(), chunk->GetBpm(), chunk->IsVisible()};
}

void COpTempoMarkData::Apply(CTempoMarkChunk& chunk, const CTempoMarkValues& values) {
    chunk.SetTempo(values.noteValue, values.dots, values.bpm, values.visible);
}

// ---------------------------------------------------------------------------------------------------------
// CTempoSymbolChunk

CTempoSymbolChunk::CTempoSymbolChunk(int32_t id, int type)
    : CSimpleMeasureChunk(kTagTempoWord, id, ClampWordType(type)) {
    SetHeight(kDefaultHeight);
    // Uses GetType() rather than the argument, because the base received the clamped type. Text is
    // still empty, so Refresh takes the width from the table.
    tempo_ = DefaultWordTempo(GetType());
    Refresh();
}

const char* CTempoSymbolChunk::WordOfType(int type) {
    return type >= 1 && type <= 9 ? kTempoWords[size_t(type - 1)].word : nullptr;
}

void CTempoSymbolChunk::ReadBody(CZazReader& reader) {
    CSimpleMeasureChunk::ReadBody(reader);
    tempo_ = reader.ReadU16();
    text_ = reader.ReadString();
    SetHidden(reader.ReadByte() != 0);
}

void CTempoSymbolChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CSimpleMeasureChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(static_cast<uint16_t>(tempo_), 2);
    writer.WriteString(text_);
    writer.WriteInt(IsHidden() ? 1 : 0, 1);
}

// Own text wins over the type: "Vivace" gives width 6 whatever the word. With no text and a type
// outside 1..9 the width stays as it was.
void CTempoSymbolChunk::Refresh() {
    const int type = GetType();
    if (!text_.empty())
        SetWidth(static_cast<int32_t>(text_.size()));
    else if (type >= 1 && type <= 9)
        SetWidth(kTempoWords[size_t(type - 1)].width);
    // The MIDI model follows through the score change that the operation reported.
}

// Empty text brings back the word of the type, and Refresh its table width.
void CTempoSymbolChunk::SetUncommonName(const std::string& text) {
    text_ = text;
    Refresh();
}

// Keeps the 16 bits that the file field holds. 0 is meaningful: the word then follows the score's
// default tempo.
void CTempoSymbolChunk::SetValue(int32_t tempo) {
    tempo_ = tempo & 0xFFFF;
    Refresh();
}

int CTempoSymbolChunk::GetSymbolId(CHitRect*) const {
    const int type = GetType();
    return type >= 1 && type <= 9 ? kTempoWords[size_t(type - 1)].paletteId : kUnknownWordPaletteId;
}

bool CTempoSymbolChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 1)
        return true;
    // Narrower than the mark's filter: the mark's own tool, 16528, does not delete words.
    if ((modeWord & symfilter::kModeDelete) &&
        (paletteId == 0 || (paletteId >= 16518 && paletteId <= 16525) || paletteId == 16562))
        return true;
    if (modeWord & (symfilter::kModeSelect | symfilter::kModeProperties))
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

bool CTempoSymbolChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) {
    if (!Records(recorder))
        return CSimpleMeasureChunk::DeleteWithUndo(recorder, rect);
    // Height, tempo, text and hidden state go through operations while the word still exists. Undo
    // runs them backwards, so the word is re-created first and then gets its old values. The
    // removal has to stay last.
    recorder->Begin(kCaptionDeleteSymbol);
    SetHeightWithUndo(recorder, GetHeight());
    recorder->Execute(std::make_unique<COpChangeTempo>(this, tempo_));
    recorder->Execute(std::make_unique<COpMeasureChunkSetUncommonName>(this, std::string()));
    recorder->Execute(std::make_unique<COpHideChunk>(this, false));
    const bool deleted = recorder->Execute(std::make_unique<COpSimpleMeasureChunkDel>(this));
    recorder->End();
    return deleted;
}

void CTempoSymbolChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                      CPasteAssociationsMap* map, uint32_t, int32_t positionOffset) {
    auto* copy = dynamic_cast<CTempoSymbolChunk*>(PasteCopyWithUndo(measure, recorder, map, positionOffset));
    if (!copy)
        return;
    // Text and tempo are carried over separately, so a word renamed and set to 160 keeps both in
    // the copy.
    recorder->Execute(std::make_unique<COpMeasureChunkSetUncommonName>(copy, text_));
    recorder->Execute(std::make_unique<COpChangeTempo>(copy, tempo_));
}

int CTempoSymbolChunk::GetQuarterTempo() const {
    // A nonzero tempo is already in quarters. Zero falls back to the score's default, converted
    // from its beat unit; a word without measure or score uses the values of a default-constructed
    // Tempo.
    if (tempo_ != 0)
        return tempo_;
    const CMeasure* measure = GetMeasure();
    const CScore* score = measure ? measure->GetScore() : nullptr;
    const CScore::Tempo tempo = score ? score->GetDefaultTempo() : CScore::Tempo{};
    return BeatTempoToQuarterTempo(tempo.noteValue, tempo.dots, tempo.bpm);
}

void CTempoSymbolChunk::SetTempoWithUndo(COperationRecorder* recorder, int tempo) {
    if (!Records(recorder)) {
        SetValue(tempo);
        return;
    }
    recorder->Execute(std::make_unique<COpChangeTempo>(this, tempo));
}

void CTempoSymbolChunk::SetQuarterTempoWithUndo(COperationRecorder* recorder, int quarterTempo) {
    // No conversion is needed, since a word has no beat unit. Passing 0 returns it to the score's
    // default tempo.
    SetTempoWithUndo(recorder, quarterTempo);
}

void CTempoSymbolChunk::MoveToMidiTime(COperationRecorder* recorder, CMidiMeasure* midiMeasure,
                                       int32_t time) {
    MoveMeasureChunkToMidiTime(*this, recorder, midiMeasure, time);
}

/*
 * Implements tempo spans, the lines for accelerando, decelerando and ritenuto, from their stored
 * data to undoable edits and hit testing. The base data class links a span to the vertical events
 * between its begin and end markers and derives its start and end ticks from them. The accelerando
 * class adds a kind and a begin and end percentage, taken from settings for a new span or from the
 * record when read. Rebuilding goes from segments to event links to layout. Edits go through the
 * recorder when it is recording and otherwise change the span directly.
 */
#include "notation/AccelerandoChunk.h"

#include "notation/ExpressionSpanOperations.h"
#include "notation/LongChunkOperations.h"
#include "notation/SlurChunk.h"
#include "notation/StemSpanData.h"
#include "notation/VerticalEventChunk.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/ScoreMidiModel.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

constexpr int32_t kCaptionDeleteRitenuto = 44057;
constexpr int32_t kCaptionDeleteAccelerando = 44059;
constexpr int32_t kCaptionDeleteDecelerando = 44061;
constexpr int32_t kCaptionAccelerandoProperties = 44108;

constexpr int kPaletteRitenuto = 16526;
constexpr int kPaletteAccelerando = 16527;
constexpr int kPaletteDecelerando = 16552;

// The begin and end percentages of a new span of a kind: the application's settings, else their factory
// values.
struct KindDefaults {
    uint32_t beginSetting;
    int32_t beginDefault;
    uint32_t endSetting;
    int32_t endDefault;
};

// Any kind other than decelerando and ritenuto gets the accelerando values, 100 to 150; the other
// two slow down from 100 to 35.
KindDefaults DefaultsOf(int kind) {
    switch (kind) {
    case CAccelerandoChunkData::kDecelerando:
        return {ProgSetting::kDecelerandoStart, 100, ProgSetting::kDecelerandoEnd, 35};
    case CAccelerandoChunkData::kRitenuto:
        return {ProgSetting::kRitenutoStart, 100, ProgSetting::kRitenutoEnd, 35};
    default:
        return {ProgSetting::kAccelerandoStart, 100, ProgSetting::kAccelerandoEnd, 150};
    }
}

int32_t PercentSetting(uint32_t id, int32_t fallback) {
    IPropertiesOwner* owner = GetProgramOwner();
    const int32_t stored = owner ? prefs::GetSettingInt(owner, id) : -1;
    // Zero and negative values count as not set, as does a missing settings owner: a stored 0 with
    // fallback 35 gives 35.
    return stored > 0 ? stored : fallback;
}

bool IsKnownKind(int kind) {
    return kind == CAccelerandoChunkData::kAccelerando || kind == CAccelerandoChunkData::kDecelerando ||
           kind == CAccelerandoChunkData::kRitenuto;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CTempoChunkData

CTempoChunkData::CTempoChunkData(uint32_t tag, int32_t id) : CLongChunkData(tag, id) {
    // Its MIDI accelerando is made and fed by the conversion of the measures the line lies in.
}

// The events hold links to this span, which must be undone before it goes.
CTempoChunkData::~CTempoChunkData() {
    ClearEvents();
}

// The height follows the common body as 4 bytes, in the order WriteZazBody uses. The casts to and
// from unsigned let a negative height survive the round trip.
void CTempoChunkData::ReadBody(CZazReader& reader) {
    CLongChunkData::ReadBody(reader);
    height_ = static_cast<int32_t>(reader.ReadU32());
}

void CTempoChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    writer.WriteInt(static_cast<uint32_t>(height_), 4);
}

void CTempoChunkData::RefreshMidi() {
    // The MIDI model follows through the score change that the operation reported: converting the measures
    // again feeds the span's renderer its notes.
}

void CTempoChunkData::MarkMembers(bool flag) {
    for (CVerticalEventChunk* event : events_) {
        if (flag)
            event->Highlight();
        else
            event->Unhighlight();
    }
}

void CTempoChunkData::AddEvent(CVerticalEventChunk* event) {
    // Null and repeated events are ignored, so an event is in the list at most once.
    if (!event || std::find(events_.begin(), events_.end(), event) != events_.end())
        return;
    events_.push_back(event);
    // The MIDI model follows through the score change that the operation reported.
}

void CTempoChunkData::RemoveEvent(CVerticalEventChunk* event) {
    events_.erase(std::remove(events_.begin(), events_.end(), event), events_.end());
    // The MIDI model follows through the score change that the operation reported.
}

// Unlinks from the event's side. The loop ends only if RemoveTempoSpan takes the event out of
// events_, as RemoveEvent does; a RemoveTempoSpan that left it there would loop forever. Taking
// the last one each time avoids iterating over a list that shrinks meanwhile.
void CTempoChunkData::ClearEvents() {
    while (!events_.empty())
        events_.back()->RemoveTempoSpan(this);
}

// Links the span afresh to the vertical events strictly between its markers, walking chunk by
// chunk and measure by measure. Old links go first, so a span that lacks a marker ends up with no
// events.
void CTempoChunkData::AnchorToEvents() {
    ClearEvents();
    if (!beginMarker_ || !endMarker_)
        return;
    CMeasure* measure = beginMarker_->GetMeasure();
    bool started = false;
    // A damaged staff could chain its measures in a circle: never walk more measures than it has.
    const int limit = GetStaff() ? GetStaff()->GetMeasureCount() + 1 : 1;
    // One round is allowed beyond the staff's count: 8 measures give at most 9 rounds. Without a
    // staff, only the begin marker's own measure is walked.
    for (int walked = 0; measure && walked < limit; ++walked) {
        for (const auto& chunk : measure->Chunks()) {
            if (chunk.get() == beginMarker_) {
                started = true;
                continue;
            }
            if (!started)
                continue;
            // Tested only after the begin marker was met; an end marker lying before it in the
            // same measure does not stop the walk.
            if (chunk.get() == endMarker_)
                return;
            if (chunk->GetTag() == kTagVerticalEvent)
                static_cast<CVerticalEventChunk*>(chunk.get())->AddTempoSpan(this);
        }
        // The begin marker was not among the chunks of its own measure, so there is no place to
        // start from and later measures are not searched.
        if (!started)
            return;
        measure = measure->GetNextSystemMeasure();
    }
}

namespace {

// Converts a time within the event's measure to a tick of the MIDI model. A missing event,
// measure, score or model gives -1, which callers must not take for a real tick.
int32_t TickOfEvent(const CVerticalEventChunk* event, int32_t units) {
    CMeasure* measure = event ? event->GetMeasure() : nullptr;
    CScore* score = measure ? measure->GetScore() : nullptr;
    IScoreMidiModel* midi = score ? score->GetMidi() : nullptr;
    return midi ? midi->TickOfMeasureTime(measure, units) : -1;
}

} // namespace

int32_t CTempoChunkData::GetStartTick() const {
    const CVerticalEventChunk* first = GetFirstEvent();
    return first ? TickOfEvent(first, first->GetEventTime()) : -1;
}

// The span lasts until the longest voice of its last event has ended: an event at 960 with voices
// of 240 and 480 ends at 1440. Empty voice slots are skipped, and an event without voices ends
// where it starts.
int32_t CTempoChunkData::GetEndTick() const {
    const CVerticalEventChunk* last = GetLastEvent();
    if (!last)
        return -1;
    int32_t longest = 0;
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (const CDurationChunk* voice = last->GetVoiceChunk(slot))
            longest = std::max(longest, voice->GetDuration(false));
    return TickOfEvent(last, last->GetEventTime() + longest);
}

// ---------------------------------------------------------------------------------------------------------
// CAccelerandoChunkData

CAccelerandoChunkData::CAccelerandoChunkData(int32_t id, int kind)
    : CTempoChunkData(kTagAccelerandoData, id) {
    // An unknown kind becomes an accelerando but takes no percentages from the settings; both
    // values then keep their initial state until a setter or ReadBody fills them.
    kind_ = IsKnownKind(kind) ? kind : kAccelerando;
    if (IsKnownKind(kind)) {
        const KindDefaults d = DefaultsOf(kind);
        beginValue_ = PercentSetting(d.beginSetting, d.beginDefault);
        endValue_ = PercentSetting(d.endSetting, d.endDefault);
    }
}

std::unique_ptr<CLongChunk> CAccelerandoChunkData::MakeSegment(int32_t id) {
    // The segment is given a plain pointer to this data, while the segment itself belongs to the
    // caller.
    return std::make_unique<CAccelerandoChunk>(id, this);
}

void CAccelerandoChunkData::ReadBody(CZazReader& reader) {
    CTempoChunkData::ReadBody(reader);
    // Kind, begin and end are 2 bytes each, in the order WriteZazBody writes them. The kind is
    // checked once all three have been read, and a record with an unknown one is rejected.
    kind_ = reader.ReadU16();
    beginValue_ = reader.ReadU16();
    endValue_ = reader.ReadU16();
    if (!IsKnownKind(kind_))
        RejectRecord(reader);
}

void CAccelerandoChunkData::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CTempoChunkData::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(static_cast<uint16_t>(kind_), 2);
    writer.WriteInt(static_cast<uint16_t>(beginValue_), 2);
    writer.WriteInt(static_cast<uint16_t>(endValue_), 2);
}

// The order matters: segments are made first, then the events between the markers are linked, and
// the widths are laid out last over the segments that now exist.
void CAccelerandoChunkData::RebuildSegments() {
    RebuildSegmentsWalk();
    AnchorToEvents();
    LayoutSegments();
}

void CAccelerandoChunkData::LayoutSegments() {
    LayoutSegmentWidths();
}

void CAccelerandoChunkData::SetBeginValue(int32_t value) {
    // Kept to the 16 bits the record can hold, so a set value reads back unchanged: 65636 becomes
    // 100.
    beginValue_ = value & 0xFFFF;
    RefreshMidi();
    RefreshMidiTrack();
}

void CAccelerandoChunkData::SetEndValue(int32_t value) {
    endValue_ = value & 0xFFFF;
    RefreshMidi();
    RefreshMidiTrack();
}

void CAccelerandoChunkData::SetBeginEndValuesWithUndo(COperationRecorder* recorder, int32_t begin,
                                                      int32_t end) {
    // Without an active recording both values are set at once and no undo step is made; otherwise
    // a single operation carries both, so one undo takes back the pair.
    if (!IsRecording(recorder)) {
        SetBeginValue(begin);
        SetEndValue(end);
        return;
    }
    recorder->Begin(kCaptionAccelerandoProperties);
    recorder->Execute(std::make_unique<COpAccelBeginEndValues>(this, begin, end));
    recorder->End();
}

int CAccelerandoChunkData::GetSymbolId() const {
    return kind_ == kDecelerando ? kPaletteDecelerando
                                 : (kind_ == kRitenuto ? kPaletteRitenuto : kPaletteAccelerando);
}

bool CAccelerandoChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    const int32_t caption = kind_ == kDecelerando
                                ? kCaptionDeleteDecelerando
                                : (kind_ == kRitenuto ? kCaptionDeleteRitenuto : kCaptionDeleteAccelerando);
    // Asked once and kept, so that Begin and End stay paired whatever the deletion does to the
    // recorder.
    const bool recording = IsRecording(recorder);
    if (recording) {
        recorder->Begin(caption);
        // The operations get the span's present percentages and height, which changes neither but
        // puts them into the undo step ahead of the deletion.
        recorder->Execute(std::make_unique<COpAccelBeginEndValues>(this, beginValue_, endValue_));
        recorder->Execute(std::make_unique<COpLongChunkBasePitchEx>(this, height_));
        recorder->Execute(std::make_unique<COpHideLongChunk>(this, false));
    }
    // Runs with or without recording. After it only local values are used, since the span may no
    // longer be in the score.
    DeleteMarkersAndData(recorder);
    if (recording)
        recorder->End();
    return true;
}

// The height comes from a span of any type, the percentages only from another accelerando data
// object. The kind is not copied, so a ritenuto stays one. No undo step is opened here, unlike in
// SetBeginEndValuesWithUndo; the operation goes to the recorder as it stands.
void CAccelerandoChunkData::CopyPropertiesWithUndo(COperationRecorder* recorder,
                                                   const CLongChunkData& source) {
    SetBaseHeightWithUndo(recorder, source.GetBaseHeight());
    const auto* other = dynamic_cast<const CAccelerandoChunkData*>(&source);
    if (!other)
        return;
    if (IsRecording(recorder)) {
        recorder->Execute(
            std::make_unique<COpAccelBeginEndValues>(this, other->GetBeginValue(), other->GetEndValue()));
    } else {
        SetBeginValue(other->GetBeginValue());
        SetEndValue(other->GetEndValue());
    }
}

// ---------------------------------------------------------------------------------------------------------
// CAccelerandoChunk

CAccelerandoChunk::CAccelerandoChunk(int32_t id, CAccelerandoChunkData* data)
    : CLongChunk(kTagAccelerandoSegment, id, data) {}

int CAccelerandoChunk::GetSymbolId(CHitRect*) const {
    const CAccelerandoChunkData* data = GetAccelerandoData();
    // A segment without data is shown as an accelerando.
    return data ? data->GetSymbolId() : kPaletteAccelerando;
}

bool CAccelerandoChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    // All three palette ids are offered whatever the segment's own kind, so the filter treats the
    // kinds alike. The count passed below must match this list.
    static constexpr int kIds[] = {kPaletteRitenuto, kPaletteAccelerando, kPaletteDecelerando};
    return SpanSegmentMatchesFilter(modeWord, paletteId, flags, kIds, 3);
}

void CAccelerandoChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                                    std::vector<int32_t>& list) {
    const CAccelerandoChunkData* data = GetAccelerandoData();
    if (!pool || !data)
        return;
    // The hit area reaches 256 units above the base height and 512 below it, so a height of 1000
    // gives 744 to 1512. Its right edge includes the end offset, which depends on the staff space.
    const int32_t h = data->GetBaseHeight();
    const int32_t index = pool->Take();
    pool->Get(index).Set(this, measureX + startX, h - 256, measureX + endX + GetEndOffset(staffSpace),
                         h + 512, measureX + startX);
    list.push_back(index);
}

CAccelerandoChunkData* CreateAccelerandoWithUndo(COperationRecorder* recorder, CMeasure* beginMeasure,
                                                 int32_t beginPosition, CMeasure* endMeasure,
                                                 int32_t endPosition, int kind) {
    // Returns null when no span was made or the one made is of another type, so callers must check
    // the result.
    return dynamic_cast<CAccelerandoChunkData*>(CreateKindSpanWithUndo(
        recorder, kTagAccelerandoData, kind, beginMeasure, beginPosition, endMeasure, endPosition));
}

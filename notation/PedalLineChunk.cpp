/*
 * Keeps a pedal line as an ordered list of steps, which live as chunks in their measures, and a
 * set of segments over the measures between. The line lists its steps and each step points back at
 * the line; adding, removing, loading and destruction keep the two sides in agreement. The first
 * and last step define where the line starts and ends, and a step's place in the list decides its
 * handles and controller events. Edits go through recorder operations, which create objects under
 * an id drawn beforehand, by which the code then finds them.
 */
#include "notation/PedalLineChunk.h"

#include "notation/LongChunkOperations.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/SymbolFilters.h"
#include "notation/TempoChunks.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

constexpr int32_t kCaptionDeletePedal = 44132;
// Index of the third row of pending links, which is why the readers below first check for at least
// three rows.
constexpr size_t kMemberRow = 2;
// Handle kinds of a step: the end steps' pair, an inner step's single one.
constexpr int32_t kEndStepHandleKind = 3;
constexpr int32_t kInnerStepHandleKind = 2;

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CLongPedalChunkData

CLongPedalChunkData::CLongPedalChunkData(int32_t id, int kind)
    : CLongChunkData(kTagPedalData, id), kind_(kind) {}

// Steps belong to their measures and can outlive the line, so their pointers back to it must be
// cleared. A step that already names another line is left alone.
CLongPedalChunkData::~CLongPedalChunkData() {
    for (CLongPedalStepChunk* step : steps_)
        if (step->GetData() == this)
            step->SetData(nullptr);
    steps_.clear();
}

std::unique_ptr<CLongChunk> CLongPedalChunkData::MakeSegment(int32_t id) {
    return std::make_unique<CLongPedalChunk>(id, this);
}

bool CLongPedalChunkData::SaveSelection() {
    CScoreObject::SetSavedSelection(false);
    if (IsSelected()) {
        // A selected line marks its steps along with itself. If the line is not selected, the
        // steps keep the flags they have.
        for (CLongPedalStepChunk* step : steps_)
            step->CScoreObject::SetSavedSelection(true);
        CScoreObject::SetSavedSelection(true);
    }
    return GetSavedSelection();
}

void CLongPedalChunkData::ReadBody(CZazReader& reader) {
    CLongChunkData::ReadBody(reader);
    kind_ = reader.ReadU16();
    baseHeight_ = static_cast<int32_t>(reader.ReadU32());
    bracketHeight_ = static_cast<int32_t>(reader.ReadU32());
    const int count = reader.ReadU16();
    // Only ids are known at this point; ResolveLink turns them into step pointers as the objects
    // turn up.
    auto& ids = PendingLinks()[kMemberRow];
    ids.clear();
    // A count past the body stops at its end; the overrun fails the record.
    for (int i = 0; i < count && !reader.Overrun(); ++i)
        ids.push_back(reader.ReadI32());
    fileOrder_.assign(ids.begin(), ids.end());
}

void CLongPedalChunkData::WriteZazBody(CZazWriter& writer, bool) const {
    WriteCommonBody(writer);
    writer.WriteInt(static_cast<uint16_t>(kind_), 2);
    writer.WriteInt(static_cast<uint32_t>(baseHeight_), 4);
    writer.WriteInt(static_cast<uint32_t>(bracketHeight_), 4);
    // ReadBody expects this order: kind, two heights, a 16-bit count, then that many ids. The
    // steps are written in list order, which AfterLoad restores.
    writer.WriteInt(static_cast<uint16_t>(steps_.size()), 2);
    for (const CLongPedalStepChunk* step : steps_)
        writer.WriteInt(static_cast<uint32_t>(step->GetId()), 4);
}

void CLongPedalChunkData::ResolveLink(CScoreObject* object) {
    CLongChunkData::ResolveLink(object);
    const CLinkRowsView rows = LinkRows();
    if (object->GetTag() != kTagPedalLineStep || rows.size() < 3)
        return;
    const auto& ids = rows[kMemberRow];
    // Only steps that the record lists are taken, and each once. They arrive in the order of the
    // calls, which need not be the file's; AfterLoad sorts them.
    if (std::find(ids.begin(), ids.end(), object->GetId()) == ids.end())
        return;
    auto* step = dynamic_cast<CLongPedalStepChunk*>(object);
    if (step && std::find(steps_.begin(), steps_.end(), step) == steps_.end())
        steps_.push_back(step);
}

bool CLongPedalChunkData::NamesMissingMember() const {
    const CLinkRowsView rows = LinkRows();
    if (rows.size() < 3)
        return false;
    // Every listed id found its step exactly when the distinct ids are as many as the steps.
    std::vector<int32_t> ids(rows[kMemberRow].begin(), rows[kMemberRow].end());
    // Duplicates are dropped because ResolveLink adds a step once: ids 7, 7, 9 with two steps
    // found means nothing is missing. The count holds only until AfterLoad, which may drop steps
    // that were found.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids.size() != steps_.size();
}

void CLongPedalChunkData::AfterLoad() {
    CLongChunkData::AfterLoad();
    // Steps that do not name this line back are not its steps; the rest keep the file's order (the rows
    // while they last, the ids kept from the record once its load let go of them).
    const CLinkRowsView rows = LinkRows();
    std::vector<CLongPedalStepChunk*> kept;
    for (CLongPedalStepChunk* step : steps_)
        if (step->GetData() == this)
            kept.push_back(step);
    // True when the pending rows are gone but the copy made in ReadBody remains, so the order can
    // still be recovered.
    const bool released = rows.empty() && !fileOrder_.empty();
    if (rows.size() >= 3 || released) {
        const CLinkRowView ids =
            released ? CLinkRowView(fileOrder_.data(), fileOrder_.size()) : rows[kMemberRow];
        // An id that is not in the list gets the position past the end and so sorts last. With
        // file ids 12, 9, 15 and steps that arrived as 9, 15, 12, the places are 1, 2, 0 and the
        // result is 12, 9, 15.
        auto place = [&ids](const CLongPedalStepChunk* s) {
            return std::find(ids.begin(), ids.end(), s->GetId()) - ids.begin();
        };
        std::stable_sort(
            kept.begin(), kept.end(),
            [&](const CLongPedalStepChunk* a, const CLongPedalStepChunk* b) { return place(a) < place(b); });
    }
    steps_ = std::move(kept);
    // This must follow the sort, since the view may point into fileOrder_. The swap also gives the
    // memory back, which clear() need not do.
    std::vector<int32_t>().swap(fileOrder_);
}

void CLongPedalChunkData::AbandonLoad() {
    // Unlinks the steps from this line before the base class abandons its own part, so none keeps
    // a pointer to a line that failed to load.
    for (CLongPedalStepChunk* step : steps_)
        if (step->GetData() == this)
            step->SetData(nullptr);
    steps_.clear();
    CLongChunkData::AbandonLoad();
}

void CLongPedalChunkData::SortSteps() {
    // Steps with equal keys keep their relative order, so sorting again does not swap them or
    // change their roles.
    std::stable_sort(steps_.begin(), steps_.end(),
                     [](const CLongPedalStepChunk* a, const CLongPedalStepChunk* b) {
                         return a->GetOrderKey() < b->GetOrderKey();
                     });
}

void CLongPedalChunkData::AddStep(CLongPedalStepChunk* step) {
    if (!step || std::find(steps_.begin(), steps_.end(), step) != steps_.end())
        return;
    // A step belongs to one line.
    if (CLongPedalChunkData* previous = step->GetLine(); previous && previous != this)
        previous->RemoveStep(step);
    // The new step may land between two others and so change which step is first or last. SetLine
    // comes after the previous line's RemoveStep, which clears the step's link and would otherwise
    // undo it.
    steps_.push_back(step);
    SortSteps();
    step->SetLine(this);
}

void CLongPedalChunkData::RemoveStep(CLongPedalStepChunk* step) {
    auto it = std::find(steps_.begin(), steps_.end(), step);
    if (it == steps_.end())
        return;
    steps_.erase(it);
    // Segments hold raw pointers to the steps as well, and AddHandles follows them; a removed step
    // left there could be used after it is destroyed.
    for (CLongChunk* segment : segments_) {
        auto& own = static_cast<CLongPedalChunk*>(segment)->steps;
        own.erase(std::remove(own.begin(), own.end(), step), own.end());
    }
    // The link is cleared only if it still names this line, so a step that has moved to another
    // keeps its new one.
    if (step->GetData() == this)
        step->SetLine(nullptr);
}

void CLongPedalChunkData::DetachMarker(CLongChunkEnd* marker) {
    // Steps are markers by class but are kept in steps_, not in the base's begin and end markers,
    // so they need their own removal.
    auto* step = dynamic_cast<CLongPedalStepChunk*>(marker);
    if (step)
        RemoveStep(step);
    else
        CLongChunkData::DetachMarker(marker);
}

CMeasure* CLongPedalChunkData::GetFirstMeasure() const {
    // The span's ends come from the step list, here and in the three methods below, so steps_ must
    // be in score order. With a single step, start and end coincide; with none, the measures are
    // null and the positions 0.
    return steps_.empty() ? nullptr : steps_.front()->GetMeasure();
}

CMeasure* CLongPedalChunkData::GetLastMeasure() const {
    return steps_.empty() ? nullptr : steps_.back()->GetMeasure();
}

int32_t CLongPedalChunkData::GetStartX() const {
    return steps_.empty() ? 0 : steps_.front()->GetX();
}

int32_t CLongPedalChunkData::GetEndX() const {
    return steps_.empty() ? 0 : steps_.back()->GetX();
}

void CLongPedalChunkData::RebuildSegments() {
    RebuildSegmentsWalk();
    LayoutSegments();
}

void CLongPedalChunkData::LayoutSegments() {
    if (segments_.empty())
        return;
    totalLength_ = LayoutSegmentWidths();
    // The lists are refilled from scratch, since a step may have changed measure since the last
    // layout.
    for (CLongChunk* segment : segments_)
        static_cast<CLongPedalChunk*>(segment)->steps.clear();
    // The index never goes back, so steps and segments must run in the same order. With segments
    // in measures A, B, C and steps in A, C, C, it goes 0, 2, 2, and both later steps land in the
    // third segment. A step whose measure has no segment from there on ends the pass, and the
    // steps after it are not assigned either.
    size_t k = 0;
    for (CLongPedalStepChunk* step : steps_) {
        while (k < segments_.size() && segments_[k]->GetMeasure() != step->GetMeasure())
            ++k;
        if (k == segments_.size())
            break;
        static_cast<CLongPedalChunk*>(segments_[k])->steps.push_back(step);
    }
}

bool CLongPedalChunkData::DeleteWithUndo(COperationRecorder* recorder) {
    const bool recording = IsRecording(recorder);
    if (!recording) {
        // The steps go with the line.
        std::vector<CLongPedalStepChunk*> steps = steps_;
        // The loop uses a copy, so steps_ may change while steps are destroyed. Each step dies as
        // its owning pointer goes out of scope at the end of its pass.
        for (CLongPedalStepChunk* step : steps)
            if (CMeasure* measure = step->GetMeasure())
                std::unique_ptr<CMeasureChunk> owned = measure->TakeChunk(step);
        // Nothing in this object is touched after the call, as the line may no longer exist.
        DetachAndDelete(nullptr);
        return true;
    }
    recorder->Begin(kCaptionDeletePedal);
    recorder->Execute(std::make_unique<COpLongChunkBasePitchEx>(this, baseHeight_));
    recorder->Execute(std::make_unique<COpLongChunkProperty>(this, 0, bracketHeight_));
    // Each step leaves the list as it is deleted; a step that cannot be deleted ends the loop.
    while (!steps_.empty()) {
        const size_t before = steps_.size();
        steps_.front()->DeleteWithUndo(recorder, nullptr);
        if (steps_.size() >= before)
            break;
    }
    // The line goes after its steps, so an undo that runs backwards has it in place again before
    // the steps rejoin it.
    recorder->Execute(std::make_unique<COpLongChunkDel>(this));
    recorder->End();
    return true;
}

void CLongPedalChunkData::CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) {
    SetBaseHeightWithUndo(recorder, source.GetBaseHeight());
    // The value property is the bracket height, kept relative to the base height.
    SetValuePropertyWithUndo(recorder, source.GetValueProperty());
}

void CLongPedalChunkData::CloneInto(CStaff* staff, COperationRecorder* recorder, const IPasteMap& map, int,
                                    int32_t shift) {
    if (!staff || !recorder)
        return;
    // The operation creates the object, so the id is drawn first and serves to find the copy on
    // the staff afterwards.
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagPedalData, id, kind_));
    auto* copy = dynamic_cast<CLongPedalChunkData*>(staff->FindAttachedObject(id));
    if (!copy)
        return;
    copy->CopyPropertiesWithUndo(recorder, *this);
    const std::vector<CLongPedalStepChunk*> steps = steps_;
    for (const CLongPedalStepChunk* step : steps) {
        const CMeasure* source = step->GetMeasure();
        // Stays null if the step has no measure or the map gives none; such a step is skipped,
        // while the others are still copied.
        CMeasure* measure = source ? map.MapMeasure(source->GetId(), step->GetPosition()) : nullptr;
        int32_t position = step->GetPosition() + shift;
        // Carries an overflow into the following system measures: kMeasureSpan + 100 becomes 100
        // in the next one. A position of exactly kMeasureSpan stays where it is.
        while (measure && position > kMeasureSpan) {
            measure = measure->GetNextSystemMeasure();
            position -= kMeasureSpan;
        }
        // A step the offset carries past the last system has no place: it is left out.
        if (measure)
            CreatePedalStepWithUndo(recorder, measure, position, copy);
    }
}

// ---------------------------------------------------------------------------------------------------------
// CLongPedalChunk

CLongPedalChunk::CLongPedalChunk(int32_t id, CLongPedalChunkData* data)
    : CLongChunk(kTagPedalSegment, id, data) {}

void CLongPedalChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    for (CLongPedalStepChunk* step : steps)
        step->AddHandles(pool, editorHandles, rect);
}

bool CLongPedalChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 1)
        return true;
    // In delete mode, palette id 0 stands for no particular symbol, and either pedal id removes a
    // line of either kind.
    if ((modeWord & symfilter::kModeDelete) &&
        (paletteId == 0 || paletteId == kNotchedSymbolId || paletteId == kPlainSymbolId))
        return true;
    // Inserting the notched symbol is decided here for good: a plain line answers false and does
    // not reach the tests below.
    if ((modeWord & symfilter::kModeInsert) && paletteId == kNotchedSymbolId)
        return GetLine() && GetLine()->GetKind() == CLongPedalChunkData::kNotched;
    if (modeWord & symfilter::kModeSelect)
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

int CLongPedalChunk::GetSymbolId(CHitRect*) const {
    // Anything but a plain line, including a segment that has no line, reports the notched id.
    return GetLine() && GetLine()->GetKind() == CLongPedalChunkData::kPlain ? kPlainSymbolId
                                                                            : kNotchedSymbolId;
}

void CLongPedalChunk::AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t, std::vector<int32_t>& list) {
    const CLongPedalChunkData* line = GetLine();
    if (!pool || !line)
        return;
    const int32_t index = pool->Take();
    // The area runs from the base height to the end of the hook, so its height follows the bracket
    // height.
    pool->Get(index).Set(this, measureX + startX, line->GetBaseHeight(), measureX + endX,
                         line->GetBaseHeight() + line->GetBracketHeight(), measureX + startX);
    list.push_back(index);
}

// ---------------------------------------------------------------------------------------------------------
// CLongPedalStepChunk

CLongPedalStepChunk::CLongPedalStepChunk(int32_t id) : CLongChunkEnd(kTagPedalLineStep, id) {}

CLongPedalStepChunk::~CLongPedalStepChunk() {
    // Its controller events hear that it goes (IControlChange) and leave with their measure's next
    // conversion.
}

CLongPedalChunkData* CLongPedalStepChunk::GetLine() const {
    // The tag is tested before the static cast, since a marker's data may be another kind of span;
    // that case reads as no line.
    return GetData() && GetData()->GetTag() == kTagPedalData ? static_cast<CLongPedalChunkData*>(GetData())
                                                             : nullptr;
}

void CLongPedalStepChunk::SetLine(CLongPedalChunkData* line) {
    // The step's controller events follow its role in the new line when the MIDI model converts the
    // measure again, through the score change that the operation reported.
    SetData(line);
}

void CLongPedalStepChunk::AfterLoad() {
    // A step its line does not list is a step without a line.
    CLongPedalChunkData* line = GetLine();
    // The counterpart of the line's own AfterLoad: a link survives only if both sides name each
    // other. Data that is not a pedal line is dropped in the other branch.
    if (line && std::find(line->Steps().begin(), line->Steps().end(), this) == line->Steps().end())
        SetData(nullptr);
    else if (!line)
        SetData(nullptr);
}

// Returns 0 for the first step, 1 for an inner one, 2 for the last and -1 without a line. The
// first-step test comes before the last, so a lone step counts as first. Adding or removing a
// neighbour can change the result.
int CLongPedalStepChunk::Role() const {
    const CLongPedalChunkData* line = GetLine();
    if (!line || line->Steps().empty())
        return -1;
    if (line->FirstStep() == this || line->Steps().size() == 1)
        return 0;
    return line->LastStep() == this ? 2 : 1;
}

// Each count is four voices times the events per voice: two for the first step, three for an inner
// one, one for the last. GetEventVoice and GetControllerValue divide the index by the same
// numbers, so the three must change together.
int CLongPedalStepChunk::GetEventCount() const {
    switch (Role()) {
    case 0:
        return 8;
    case 1:
        return 12;
    case 2:
        return 4;
    default:
        return 0;
    }
}

// Events of one voice are adjacent: for the first step index 5 gives 5 / 2 = 2, and for an inner
// step index 7 gives 7 / 3 = 2, so both belong to voice 2.
int CLongPedalStepChunk::GetEventVoice(int index) const {
    switch (Role()) {
    case 0:
        return (index / 2) % 4;
    case 1:
        return (index / 3) % 4;
    default:
        return index % 4;
    }
}

// The index is grouped as in GetEventVoice. For an inner step, index 5 is the third event of voice
// 1 (5 / 3 = 1, 5 % 3 = 2) and yields 127, the press; indexes 3 and 4 yield 0.
int CLongPedalStepChunk::GetControllerValue(int index) const {
    // The first step releases and presses in each voice, an inner one releases twice and presses, the last
    // releases.
    switch (Role()) {
    case 0:
        return (index & 1) ? 127 : 0;
    case 1:
        return index % 3 == 2 ? 127 : 0;
    default:
        return 0;
    }
}

void CLongPedalStepChunk::OnMidiEventMoved(COperationRecorder* recorder, CMidiMeasure* midiMeasure,
                                           int time) {
    // The step itself is moved, not a single event; which of its events was dragged is not passed
    // in.
    MoveMeasureChunkToMidiTime(*this, recorder, midiMeasure, time);
}

void CLongPedalStepChunk::Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) {
    CLongPedalChunkData* line = GetLine();
    if (!handle || !line)
        return;
    // The sub-kind is a set of bits that AddHandles put there, so one drag can change both a
    // height and the position.
    const int32_t flags = handle->subKind;
    // The hook is stored relative to the base, so dragging the base takes the whole line along.
    if (flags & kDragBase)
        line->SetBaseHeightWithUndo(recorder, y);
    // Turns the absolute y into an offset: with the base at 1000, a drag to 1300 makes the hook
    // 300 high.
    if (flags & kDragHook)
        line->SetValuePropertyWithUndo(recorder, y - line->GetBaseHeight());
    if (flags & kDragMove)
        MoveToX(x, handle->row, recorder);
}

void CLongPedalStepChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    const CLongPedalChunkData* line = GetLine();
    const CMeasure* measure = GetMeasure();
    if (!pool || !line || !measure)
        return;
    // GetX counts from the measure, so the measure's drawing position is added to place the
    // handle.
    const int32_t x = measure->GetDrawX() + GetX();
    auto add = [&](int32_t y, int32_t kind, int32_t subKind) {
        const int32_t index = pool->Take();
        CHandleRecord& handle = pool->Get(index);
        handle.Attach(x, y, kind, this, subKind);
        // Drag hands this row on to MoveToX; without a hit rectangle it is null.
        handle.row = rect ? rect->row : nullptr;
        editorHandles.push_back(index);
    };
    const int32_t base = line->GetBaseHeight();
    const int32_t hook = line->GetBracketHeight();
    // End steps get two handles, one for the base and one for the hook, and both also move the
    // step. An inner step gets one, halfway up: with a hook of 600 it sits at base + 300 and can
    // only move the step. A lone step counts as an end.
    if (line->FirstStep() == this || line->LastStep() == this) {
        add(base, kEndStepHandleKind, kDragMove | kDragBase);
        add(base + hook, kEndStepHandleKind, kDragMove | kDragHook);
    } else {
        add(base + hook / 2, kInnerStepHandleKind, kDragMove);
    }
}

bool CLongPedalStepChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    // Line and measure are fetched up front, because the step no longer knows its line once it has
    // been detached.
    CLongPedalChunkData* line = GetLine();
    CMeasure* measure = GetMeasure();
    if (!recorder || !line || !measure)
        return false;
    // Without history the step is taken off the line while it still exists; after
    // RemoveMeasureChunk it must not be used.
    if (!recorder->HasHistory()) {
        line->RemoveStep(this);
        return RemoveMeasureChunk(this);
    }
    // The step leaves its line and then its measure; undo puts it back in both.
    recorder->Execute(std::make_unique<COpLongChunkDeassociate>(line, measure, this, nullptr, nullptr));
    recorder->Execute(std::make_unique<COpMeasureChunkDel>(this));
    // Removing the first or last step shortens the line, so its segments have to be built again.
    line->RebuildSegments();
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Creation

CLongPedalChunkData* CreatePedalLineWithUndo(COperationRecorder* recorder, int kind, CMeasure* firstMeasure,
                                             int32_t firstPosition, CMeasure* secondMeasure,
                                             int32_t secondPosition) {
    CStaff* staff = firstMeasure ? firstMeasure->GetStaff() : nullptr;
    // Tested before anything is recorded, so a refused call leaves no operations behind. The line
    // is attached to the first measure's staff.
    if (!recorder || !staff || !secondMeasure)
        return nullptr;
    const int32_t id = recorder->NextObjectId();
    recorder->Execute(std::make_unique<COpLongChunkCreate>(staff, kTagPedalData, id, kind));
    auto* line = dynamic_cast<CLongPedalChunkData*>(staff->FindAttachedObject(id));
    if (!line)
        return nullptr;
    CreatePedalStepWithUndo(recorder, firstMeasure, firstPosition, line);
    CreatePedalStepWithUndo(recorder, secondMeasure, secondPosition, line);
    // The line is returned whether or not both steps could be created, as their results are not
    // examined.
    return line;
}

CLongPedalStepChunk* CreatePedalStepWithUndo(COperationRecorder* recorder, CMeasure* measure,
                                             int32_t position, CLongPedalChunkData* line) {
    if (!recorder || !measure || !line)
        return nullptr;
    const int32_t id = recorder->NextObjectId();
    // A refused insertion ends here, before the line is touched.
    if (!recorder->Execute(std::make_unique<COpMeasureChunkIns>(measure, kTagPedalLineStep, position, id, 0)))
        return nullptr;
    auto* step = dynamic_cast<CLongPedalStepChunk*>(measure->FindChunkById(id));
    if (!step)
        return nullptr;
    // Inserting only puts the step in its measure; this second operation makes it part of the
    // line. Until then it has no role and yields no controller events.
    recorder->Execute(std::make_unique<COpLongChunkAssociate>(line, measure, step, nullptr, nullptr));
    return step;
}

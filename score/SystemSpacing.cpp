/*
 * Spaces a system in three steps: it gathers the measures' events into columns by time, gives each
 * column a position, and moves the chunks there through the recorder. A column also remembers
 * where its event stood on each staff, noted before anything moves, and this lets the last step
 * carry grace events and other chunks along by interpolation. The steps share the column list,
 * kept sorted by time, so they must run in that order. The second class here records line and
 * system widths before a page change and scales the systems afterwards.
 */
#include "score/SystemSpacing.h"

#include "notation/DurationChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "services/ProgressTracker.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Room left of an event at the measure's start, and right of the measure's last chunk, in note widths.
constexpr int32_t kStartRoomUnits = 2;
constexpr int32_t kEndRoomUnits = 1;
// Accidental room and voice widths are counted in quarters of a notehead.
constexpr int32_t kQuartersPerNote = 4;

// Spans whose begin and end markers, and texts, keep their own positions when the events move.
constexpr std::array<uint32_t, 15> kFixedTags = {
    MakeTag("acc["), MakeTag("acc]"), MakeTag("al8["), MakeTag("al8]"), MakeTag("cre["),
    MakeTag("cre]"), MakeTag("dyn["), MakeTag("dyn]"), MakeTag("slu["), MakeTag("slu]"),
    MakeTag("tri["), MakeTag("tri]"), MakeTag("tup["), MakeTag("tup]"), MakeTag("text")};

bool KeepsPosition(uint32_t tag) {
    return std::find(kFixedTags.begin(), kFixedTags.end(), tag) != kFixedTags.end();
}

// Converts with the fraction dropped. The clamp comes before the cast because casting an
// out-of-range double to an integer is undefined; a NaN or infinity becomes 0.
int32_t Truncate(double value) {
    if (!std::isfinite(value))
        return 0;
    return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// The grace delay is taken off, so an event at 490 with a delay of 10 shares the column of time
// 480 on the other staves.
int32_t ColumnTime(const CVerticalEventChunk& event) {
    return event.GetEventTime() - event.GetGraceDelay();
}

} // namespace

CSystemSpacing::CSystemSpacing(CSystem* system, COperationRecorder& recorder)
    : system_(system), recorder_(recorder) {}

void CSystemSpacing::Run() {
    CollectColumns();
    // On false the columns may have no computed position yet and still hold 0, so applying them
    // would pull the events to the left end; the system stays as it is instead.
    if (ComputePositions())
        ApplyPositions();
}

void CSystemSpacing::CollectColumns() {
    columns_.clear();
    if (!system_)
        return;
    for (int k = 0; k < system_->GetMeasureCount(); ++k) {
        // Ossia measures add no column here and are skipped again in ApplyPositions, so they
        // neither widen the spacing nor move.
        CMeasure* m = system_->GetMeasure(k);
        if (m && !m->IsOnOssiaStaff())
            CollectMeasureColumns(m);
    }
}

// Turns each non-grace event into the room it needs on both sides of its position. With u = 400
// and an accidental room of 6 quarters, the left side is 400 * 6 / 4 = 600, and 1400 at time 0
// with the two start units. The products are 64-bit and are only narrowed at the end.
void CSystemSpacing::CollectMeasureColumns(CMeasure* measure) {
    const int64_t u = measure->GetNoteWidthFraction();
    const int staff = measure->GetIndexInSystem();
    const auto& chunks = measure->Chunks();
    for (const auto& chunk : chunks) {
        if (chunk->GetTag() != kTagVerticalEvent)
            continue;
        const auto& event = static_cast<const CVerticalEventChunk&>(*chunk);
        if (event.IsGrace())
            continue;
        const int32_t time = ColumnTime(event);
        int64_t left = u * event.GetWidestAccidentalRoom() / kQuartersPerNote;
        if (time == 0)
            left += kStartRoomUnits * u;
        int64_t right = u * event.GetWidestVoice() / kQuartersPerNote;
        // The end room is added only when the event itself is the measure's last chunk; if another
        // chunk follows it, the event gets none.
        if (chunks.back().get() == chunk.get())
            right += kEndRoomUnits * u;
        AddColumn(time, Truncate(double(left)), Truncate(double(right)), staff, event.GetPosition());
    }
}

// Merges an event into the column of its time or opens a new one. Widths combine by maximum, so
// left widths of 600 and 900 on two staves give 900, and one column serves both.
void CSystemSpacing::AddColumn(int32_t time, int32_t left, int32_t right, int staffIndex,
                               int32_t oldPosition) {
    const size_t staves = system_ ? static_cast<size_t>(std::max(system_->GetMeasureCount(), 0)) : 0;
    const auto slot = static_cast<size_t>(std::max(staffIndex, 0));
    for (CSpacingColumn& c : columns_) {
        if (c.time != time)
            continue;
        c.leftWidth = std::max(c.leftWidth, left);
        c.rightWidth = std::max(c.rightWidth, right);
        // The first event seen keeps the slot: a second one of the same staff and time can widen
        // the column but does not replace the old position MapPosition works from.
        if (slot < c.oldPositions.size() && c.oldPositions[slot] == CSpacingColumn::kNoPosition)
            c.oldPositions[slot] = oldPosition;
        return;
    }
    CSpacingColumn column;
    column.time = time;
    column.leftWidth = left;
    column.rightWidth = right;
    // Sized for at least slot + 1 entries, so the write on the next line stays in range even when
    // the index exceeds the measure count.
    column.oldPositions.assign(std::max(staves, slot + 1), CSpacingColumn::kNoPosition);
    column.oldPositions[slot] = oldPosition;
    columns_.push_back(std::move(column));
    // ComputePositions subtracts the previous column's time and MapPosition stops at the first
    // match, so both rely on ascending times.
    std::stable_sort(columns_.begin(), columns_.end(),
                     [](const CSpacingColumn& a, const CSpacingColumn& b) { return a.time < b.time; });
}

bool CSystemSpacing::ComputePositions() {
    if (!system_)
        return false;
    // A system narrower than its line start and end has no music area: any fixed width fills it.
    const int64_t area =
        int64_t(system_->GetWidth()) - system_->GetContentStart() - system_->GetContentEndReserve();
    if (area <= 0)
        return false;
    int64_t fixed = 0;
    for (const CSpacingColumn& c : columns_)
        fixed += int64_t(c.leftWidth) + c.rightWidth;
    // Widths are in position units, so what they leave of kFullPosition is the room to share by
    // time. If nothing is left, no position is computed.
    const int64_t free = kFullPosition - fixed;
    if (free <= 0)
        return false;
    // The time span that fills the line. With the MIDI flag set, a time signature at least as long
    // as the longest measure replaces it, so incomplete measures leave their missing time empty at
    // the right.
    int64_t length = system_->GetLongestMeasure();
    const CTimeSignatureChunk* time = system_->GetTimeSignature();
    if (system_->GetMidiFlag() && time && time->GetMeasureLength() >= length)
        length = time->GetMeasureLength();
    if (length <= 0)
        return false;
    double sum = 0;
    int32_t previous = 0;
    for (CSpacingColumn& c : columns_) {
        // Each column advances by its share of the free room plus its left width; its right width
        // is added after the position is taken. Example: columns at 0 and 480, all widths 1000,
        // length 960. Free is 32768 - 4000 = 28768, the first lands at 1000, the second at 2000 +
        // 14384 + 1000 = 17384.
        sum += double(free) / double(length) * (double(c.time) - previous) + c.leftWidth;
        c.position = Truncate(sum);
        sum += c.rightWidth;
        previous = c.time;
    }
    return true;
}

const CSpacingColumn* CSystemSpacing::FindColumn(int32_t time) const {
    for (const CSpacingColumn& c : columns_)
        if (c.time == time)
            return &c;
    return nullptr;
}

void CSystemSpacing::ApplyPositions() {
    for (int k = 0; k < system_->GetMeasureCount(); ++k) {
        CMeasure* m = system_->GetMeasure(k);
        if (!m || m->IsOnOssiaStaff())
            continue;
        MoveVerticalEvents(m);
        MoveOtherChunks(m);
        // Centring comes last because MoveVerticalEvents has just sent this event to its time
        // column like the others.
        if (CDurationChunk* rest = m->GetWholeMeasureRest())
            if (CVerticalEventChunk* event = rest->GetVerticalEvent())
                if (event->GetPosition() != kMiddlePosition)
                    event->MoveWithUndo(&recorder_, kMiddlePosition);
    }
}

void CSystemSpacing::MoveVerticalEvents(CMeasure* measure) {
    // A move can change what CheckPosition allows for other events, so the measure is tried again
    // until a pass moves nothing or the pass limit is reached.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        bool moved = false;
        // The loop walks a copy of the pointers so that a move which changes the measure's chunk
        // list cannot upset the iteration; chunks no longer in this measure are skipped.
        std::vector<CMeasureChunk*> copy;
        copy.reserve(measure->Chunks().size());
        for (const auto& chunk : measure->Chunks())
            copy.push_back(chunk.get());
        for (CMeasureChunk* chunk : copy) {
            if (chunk->GetTag() != kTagVerticalEvent || chunk->GetMeasure() != measure)
                continue;
            auto* event = static_cast<CVerticalEventChunk*>(chunk);
            if (event->IsGrace())
                continue;
            const CSpacingColumn* column = FindColumn(ColumnTime(*event));
            if (!column || column->position == event->GetPosition())
                continue;
            // Preset to the column's position, then open to change by CheckPosition; when the
            // check refuses, the event goes to the proposal.
            int32_t proposal = column->position;
            const int32_t target =
                event->CheckPosition(column->position, proposal) ? column->position : proposal;
            if (target == event->GetPosition())
                continue;
            event->MoveWithUndo(&recorder_, target);
            moved = true;
        }
        if (!moved)
            break;
    }
}

void CSystemSpacing::MoveOtherChunks(CMeasure* measure) {
    const int staff = measure->GetIndexInSystem();
    std::vector<CMeasureChunk*> copy;
    copy.reserve(measure->Chunks().size());
    for (const auto& chunk : measure->Chunks())
        copy.push_back(chunk.get());
    for (CMeasureChunk* chunk : copy) {
        if (chunk->GetMeasure() != measure || KeepsPosition(chunk->GetTag()))
            continue;
        if (chunk->GetTag() == kTagVerticalEvent && !static_cast<CVerticalEventChunk*>(chunk)->IsGrace())
            continue;
        // Mapping uses the old positions stored in the columns, not the events' present ones, so
        // it still works after the events have moved.
        const int32_t target = MapPosition(staff, chunk->GetPosition());
        if (target != chunk->GetPosition())
            chunk->MoveWithUndo(&recorder_, target);
    }
}

// Finds the staff's columns on either side of the old position and interpolates between their new
// places. The ends 0 and kFullPosition map to themselves when no column lies beyond; columns
// without an event on this staff are passed over.
int32_t CSystemSpacing::MapPosition(int staffIndex, int32_t position) const {
    const auto slot = static_cast<size_t>(std::max(staffIndex, 0));
    double b = 0, c = 0;
    double d = kFullPosition, e = kFullPosition;
    for (const CSpacingColumn& column : columns_) {
        if (slot >= column.oldPositions.size() || column.oldPositions[slot] == CSpacingColumn::kNoPosition)
            continue;
        const int32_t old = column.oldPositions[slot];
        if (old >= position) {
            d = old;
            e = column.position;
            break;
        }
        b = old;
        c = column.position;
    }
    // A chunk at an event's old place, or between two events that stood at one place, follows the event.
    if (d == b)
        return Truncate(e);
    // Events moved from 8000 to 10000 and from 16000 to 20000 take a chunk at 12000 to 10000 +
    // 4000 / 8000 * 10000 = 15000. The test above keeps the divisor from being zero.
    return Truncate(c + (position - b) / (d - b) * (e - c));
}

// ---------------------------------------------------------------------------------------------------------
// Line widths kept through a change of the page width

CSystemWidthSnapshot::CSystemWidthSnapshot(CProgressTracker* progress, CPart* part)
    : progress_(progress), part_(part) {}

// Stores plain pointers to the systems, which must therefore still exist when Restore runs.
void CSystemWidthSnapshot::Capture() {
    lines_.clear();
    if (!part_)
        return;
    part_->Paginate(false);
    for (const auto& page : part_->Pages()) {
        for (const auto& block : page->Blocks()) {
            Line line;
            line.availableWidth = block->GetAvailableWidth();
            for (const CBlockSystemEntry& e : block->Entries()) {
                line.systems.push_back(e.system);
                line.widths.push_back(e.system->GetWidth());
            }
            lines_.push_back(std::move(line));
        }
    }
}

void CSystemWidthSnapshot::Restore(COperationRecorder& recorder) {
    if (!part_)
        return;
    if (progress_)
        progress_->PushRange(static_cast<int>(lines_.size()));
    for (const Line& line : lines_) {
        // Paginated anew for each line, since resizing the previous line's systems can shift those
        // that follow; the block is then found through the line's first system.
        part_->Paginate(false);
        const CSystemBlock* block =
            line.systems.empty() ? nullptr : part_->FindBlockOfSystem(line.systems.front());
        if (block && line.availableWidth > 0) {
            // A line going from 1000 to 800 wide gives 0.8, so a system of 500 becomes 400.
            // Recorded widths are scaled, not current ones.
            const double scale = double(block->GetAvailableWidth()) / line.availableWidth;
            for (size_t i = 0; i < line.systems.size(); ++i) {
                const double w = std::clamp(line.widths[i] * scale, 1.0, double(CSystem::kMaxLayoutWidth));
                line.systems[i]->Resize(recorder, static_cast<int32_t>(w));
            }
        }
        // Advances for skipped lines too, to match the range pushed above.
        if (progress_)
            progress_->Advance();
    }
    if (progress_)
        progress_->PopRange();
}

// ---------------------------------------------------------------------------------------------------------
// The system's and the part's passes

void CSystem::UpdateTimesAndSpacing(COperationRecorder& recorder) {
    // Must precede the spacing, whose columns are built from the event times.
    ComputeEventTimes();
    CSystemSpacing(this, recorder).Run();
}

void CSystemManager::UpdateAllSpacing(COperationRecorder& recorder) {
    for (const auto& s : systems_)
        s->UpdateTimesAndSpacing(recorder);
}

// The page score builder's arc emitters: the slurs, ties, hairpins, tuplets and endings of a page, placed
// by the pixels of their ends on the cursor's stave.
#include "notation/BarlineChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TieChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "recognition/control/PageScoreBuilder.h"
#include "recognition/notes/LocArcs.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace recognition {

namespace {
// A tie's ends differ by at most this many staff spaces, and its curve is at most this tall.
constexpr int kTieEndSpaces = 3;
constexpr int kTieHeightSpaces = 5;

struct THeadNear {
    CNoteChunk* head;
    CVerticalEventChunk* event;
    int64_t distance;
};

// Squared distance from (x, y) to the box, 0 inside it.
int64_t BoxDistance(const CRecogRect& r, int x, int y) {
    const int64_t dx = x < r.left ? r.left - x : (x >= r.right ? x - r.right + 1 : 0);
    const int64_t dy = y < r.top ? r.top - y : (y >= r.bottom ? y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}
// The heads whose box lies within a head's width across and a staff space and a half up or down of an arc's
// end; `side` 1 keeps only heads whose middle lies left of x (the left end of a tie), -1 right of it, 0 any.
std::vector<THeadNear> HeadsNear(const std::vector<CVerticalEventChunk*>& events, int x, int y, int space,
                                 int side) {
    std::vector<THeadNear> found;
    for (CVerticalEventChunk* event : events)
        for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
            auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot));
            if (!stem)
                continue;
            for (const auto& head : stem->Noteheads()) {
                const CRecogRect& r = head->RecogRect();
                if (!r.IsRecognised())
                    continue;
                const int64_t reachX = std::max<int64_t>(r.right - r.left, space);
                const int64_t reachY = 3 * int64_t(space) / 2;
                const int64_t d = BoxDistance(r, x, y);
                const int middle = (r.left + r.right) / 2;
                if (d <= reachX * reachX + reachY * reachY &&
                    (side == 0 || (side > 0 && x >= middle) || (side < 0 && x <= middle)))
                    found.push_back({head.get(), event, d});
            }
        }
    return found;
}

// A tie joins a note to the next one: no event with a note stands between the two.
bool Adjacent(const std::vector<CVerticalEventChunk*>& events, const CVerticalEventChunk* first,
              const CVerticalEventChunk* second) {
    const auto a = std::find(events.begin(), events.end(), first);
    const auto b = std::find(events.begin(), events.end(), second);
    if (a == events.end() || b == events.end() || a >= b)
        return false;
    for (auto it = a + 1; it != b; ++it)
        for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
            if (const auto* stem = dynamic_cast<const CStemChunk*>((*it)->GetVoiceChunk(slot));
                stem && stem->GetNoteHeadCount() > 0)
                return false;
    return true;
}
} // namespace

CMeasure* CPageScoreBuilder::PlaceAt(int c, int x, int32_t* position) const {
    int32_t offset = 0;
    CMeasure* measure = LocateX(c, x, &offset);
    if (!measure)
        return nullptr;
    *position = std::clamp<int32_t>(Fraction(measure, offset), 0, 32767);
    return measure;
}

CBarlineChunk* CPageScoreBuilder::BarlineNear(int c, int x) const {
    int offset = 0;
    CMeasure* measure = FindStaffMeasure(c, Units(x), &offset);
    CSystem* column = measure ? measure->GetSystem() : nullptr;
    if (!column)
        return nullptr;
    return offset < column->GetWidth() / 2 ? column->GetStartBarline() : ColumnEndBarline(column);
}

void CPageScoreBuilder::AddHairpin(int cursor, const TLocRect& box, bool crescendo) {
    int32_t begin = 0, end = 0;
    CMeasure* first = PlaceAt(cursor, box.left, &begin);
    CMeasure* last = PlaceAt(cursor, box.right, &end);
    if (!first || !last)
        return;
    const int kind = crescendo ? CDynamicsChunkData::kCrescendo : CDynamicsChunkData::kDecrescendo;
    if (CHairpinChunkData* hairpin = CreateHairpinWithUndo(recorder_.get(), kind, first, begin, last, end))
        hairpin->CollectMembers();
}

CTieChunkData* CPageScoreBuilder::AddTie(int cursor, int leftX, int leftY, int rightX, int rightY, int shape,
                                         const TLocRect& extent) {
    const TRecogStave* stave = GetCursorItem(cursor);
    if (!stave)
        return nullptr;
    const int space = std::max((stave->bottom - stave->top) / 4, 1);
    if (std::abs(leftY - rightY) > kTieEndSpaces * space || extent.Height() > kTieHeightSpaces * space)
        return nullptr;
    std::vector<CVerticalEventChunk*> events;
    CollectStaveEvents(events, cursor);
    const std::vector<THeadNear> lefts = HeadsNear(events, leftX, leftY, space, 1);
    const std::vector<THeadNear> rights = HeadsNear(events, rightX, rightY, space, -1);
    const THeadNear* bestLeft = nullptr;
    const THeadNear* bestRight = nullptr;
    int64_t best = INT64_MAX;
    for (const THeadNear& l : lefts)
        for (const THeadNear& r : rights) {
            if (l.event == r.event || l.head->GetStep() != r.head->GetStep() ||
                l.head->RecogRect().right > r.head->RecogRect().left || !Adjacent(events, l.event, r.event))
                continue;
            if (l.distance + r.distance < best) {
                best = l.distance + r.distance;
                bestLeft = &l;
                bestRight = &r;
            }
        }
    if (!bestLeft)
        return nullptr;
    // A sagging curve hangs below its notes.
    return dynamic_cast<CTieChunkData*>(
        bestLeft->head->TieWithUndo(recorder_.get(), bestRight->head, false, shape == 1 ? 1 : 0));
}

CSlurChunkData* CPageScoreBuilder::AddSlur(int cursor, int leftX, int leftY, int rightX, int rightY,
                                           int shape) {
    int32_t begin = 0, end = 0;
    CMeasure* first = PlaceAt(cursor, leftX, &begin);
    CMeasure* last = PlaceAt(cursor, rightX, &end);
    if (!first || !last)
        return nullptr;
    // An end beside a note starts or ends at that note's event: the curve's tip lies over the head's middle,
    // a little after the event's place.
    if (const TRecogStave* stave = GetCursorItem(cursor)) {
        const int space = std::max((stave->bottom - stave->top) / 4, 1);
        std::vector<CVerticalEventChunk*> events;
        CollectStaveEvents(events, cursor);
        auto nearest = [](const std::vector<THeadNear>& heads) {
            const THeadNear* best = nullptr;
            for (const THeadNear& h : heads)
                if (!best || h.distance < best->distance)
                    best = &h;
            return best ? best->event : nullptr;
        };
        if (CVerticalEventChunk* e = nearest(HeadsNear(events, leftX, leftY, space, 0));
            e && e->GetMeasure()) {
            // Markers at an event's place sort after it: the begin stands a unit before the event.
            first = e->GetMeasure();
            begin = std::max(e->GetPosition() - 1, 0);
        }
        if (CVerticalEventChunk* e = nearest(HeadsNear(events, rightX, rightY, space, 0));
            e && e->GetMeasure()) {
            last = e->GetMeasure();
            end = std::min(e->GetPosition() + 1, 32767);
        }
    }
    CSlurChunkData* slur = CreateSlurWithUndo(recorder_.get(), first, begin, last, end);
    if (slur) {
        slur->CollectMembers();
        slur->SetDirectionWithUndo(recorder_.get(), shape == 1);
    }
    return slur;
}

bool CPageScoreBuilder::AddSlurOrTie(int cursor, int leftX, int leftY, int rightX, int rightY, int shape,
                                     const TLocRect& box, const TLocRect& extent, bool fallback, int* code) {
    (void)box;
    if (AddTie(cursor, leftX, leftY, rightX, rightY, shape, extent)) {
        *code = kArcTie;
        return true;
    }
    if (!fallback || !AddSlur(cursor, leftX, leftY, rightX, rightY, shape))
        return false;
    *code = kArcSlur;
    return true;
}

void CPageScoreBuilder::AddTuplet(int cursor, const TLocRect& rect) {
    int32_t begin = 0, end = 0;
    CMeasure* first = PlaceAt(cursor, std::min(rect.left, rect.right), &begin);
    CMeasure* last = PlaceAt(cursor, std::max(rect.left, rect.right), &end);
    if (!first || !last)
        return;
    // The markers stand just outside the first and the last event with a head the rectangle's columns meet.
    // A head's middle is no test: a beam's ends lie on the outer stems, so a beam's rectangle covers only
    // part of the outer heads (half of an up-stem head, the stem's width of a down-stem one).
    std::vector<CVerticalEventChunk*> events;
    CollectStaveEvents(events, cursor);
    const int from = std::min(rect.left, rect.right), to = std::max(rect.left, rect.right);
    CVerticalEventChunk* firstEvent = nullptr;
    CVerticalEventChunk* lastEvent = nullptr;
    for (CVerticalEventChunk* event : events)
        for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
            if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
                for (const auto& head : stem->Noteheads()) {
                    const CRecogRect& r = head->RecogRect();
                    if (r.IsRecognised() && r.right > from && r.left < to) {
                        firstEvent = firstEvent ? firstEvent : event;
                        lastEvent = event;
                    }
                }
    if (firstEvent && lastEvent && firstEvent->GetMeasure() && lastEvent->GetMeasure()) {
        first = firstEvent->GetMeasure();
        begin = std::max(firstEvent->GetPosition() - 1, 0);
        last = lastEvent->GetMeasure();
        end = std::min(lastEvent->GetPosition() + 1, 32767);
    }
    CTupletChunkData* tuplet = CreateTupletWithUndo(recorder_.get(), first, begin, last, end);
    if (!tuplet)
        return;
    tuplet->CollectMembers();
    // The members took their tuplet after their columns timed their events (as the markers were filed):
    // time them again, or the notes after the first would play at their written places.
    std::vector<CSystem*> columns;
    for (const CDurationChunk* member : tuplet->Members())
        if (const CVerticalEventChunk* event = member->GetVerticalEvent())
            if (CSystem* column = event->GetMeasure() ? event->GetMeasure()->GetSystem() : nullptr;
                column && std::find(columns.begin(), columns.end(), column) == columns.end())
                columns.push_back(column);
    for (CSystem* column : columns)
        column->ComputeEventTimes();
}

void CPageScoreBuilder::AddEnding(int cursor, const TLocRect& box, bool leftHook, bool rightHook) {
    if (leftHook)
        if (CBarlineChunk* start = BarlineNear(cursor, box.left))
            start->SetAltRepeatNumberWithUndo(*recorder_, 1);
    if (rightHook)
        if (CBarlineChunk* end = BarlineNear(cursor, box.right))
            end->SetAltRepeatEndWithUndo(*recorder_, true);
}

} // namespace recognition

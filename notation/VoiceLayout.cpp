/*
 * Turns the voices of one vertical event into horizontal shifts for rests and stems and columns
 * for accidentals. The constructor copies the live chunks into `durations`, Run works on that copy
 * alone, and Apply writes the results back, so the three belong in that order. Run sorts the
 * durations, fixes the range of steps and places them one by one against `cells`, which holds the
 * right edge reached so far on each step. Accidentals follow once the shifts are final, because
 * they are placed left of the shifted heads and stems. LayOutLoneVoice settles the plain one-voice
 * event without any of this.
 */
#include "notation/VoiceLayout.h"

#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Tags.h"

#include <algorithm>
#include <climits>

namespace {

// The layout looks no further than this around the own staff's bottom line.
constexpr int32_t kLowestLayoutStep = 0x87F00;
// With both bounds in force `cells` holds at most 0x200 + 1 = 513 entries, however far apart the
// voices lie.
constexpr int32_t kHighestLayoutStep = 0x88100;
// Steps of room kept above and below the event's glyphs.
constexpr int32_t kRangeMargin = 5;
// Widths, in quarter notehead widths, that a stem line, a head right of the stem and a flag occupy.
constexpr int32_t kStemLineWidth = 1;
constexpr int32_t kHeadWidth = 4;
constexpr int32_t kFlagWidth = 6;
constexpr int kFirstFlaggedCode = 5;

} // namespace

// False for a rest or any other duration without heads.
bool CVoiceLayout::Duration::HasLeftHeads() const {
    return std::any_of(heads.begin(), heads.end(), [](const Head& h) { return h.left; });
}

// With left heads present and a shift of 3, a left head stands at 3 and a right head at 7; without
// left heads the right head stands at 3 as well.
int32_t CVoiceLayout::Column(const Duration& stem, const Head& head) {
    return stem.shift + (!head.left && stem.HasLeftHeads() ? kHeadWidth : 0);
}

// Shifts are zeroed before the first early return, so a layout that stops there leaves the voices
// unshifted and the accidental columns as they came in. Afterwards `durations` is in processing
// order, no longer in slot order; `slot` still tells where each one came from.
void CVoiceLayout::Run() {
    cells.clear();
    accidentals.clear();
    durationCount = static_cast<int32_t>(durations.size());
    for (Duration& d : durations)
        d.shift = 0;
    if (durations.empty())
        return;
    SortDurations();
    if (!FindRange())
        return;
    // The first duration placed meets empty cells and stays where it is; the cells only move the ones
    // after it, and the accidentals look at the durations alone.
    if (durations.size() == 1) {
        PlaceAccidentals();
        return;
    }
    // Both end steps are included, hence the + 1. An edge of 0 means that nothing stands on the
    // step yet.
    cells.assign(static_cast<size_t>(highStep - lowStep + 1), {nullptr, 0});
    for (Duration& d : durations) {
        if (d.rest)
            PlaceRest(d);
        else
            PlaceStem(d);
    }
    PlaceAccidentals();
}

void CVoiceLayout::SortDurations() {
    const auto byVoiceOrder = [](const Duration& a, const Duration& b) {
        return a.voiceOrder < b.voiceOrder;
    };
    // Most events come in order (a lone voice above all): the stable sort would only take and free a buffer.
    if (!std::is_sorted(durations.begin(), durations.end(), byVoiceOrder))
        std::stable_sort(durations.begin(), durations.end(), byVoiceOrder);
    // The earlier of two stems keeps its place and the later one fits itself to it, so this
    // exchange decides which of the pair is fitted. An up-stem moved back to j is met again when i
    // gets there and may be exchanged once more.
    for (size_t i = 0; i < durations.size(); ++i) {
        if (durations[i].rest || durations[i].stemHeight <= 0)
            continue;
        for (size_t j = i + 1; j < durations.size(); ++j) {
            // Rests are ruled out on both sides before the test runs, since the test set by the
            // constructor casts both chunks to stems. An unset test is checked first because
            // calling an empty std::function throws.
            if (!durations[j].rest && canShareNoteheads && canShareNoteheads(durations[i], durations[j])) {
                std::swap(durations[i], durations[j]);
                break;
            }
        }
    }
}

// Extents from 0x88006 to 0x88010 give a range from 0x88001 to 0x88015. False comes back for a
// stem without heads, for extents with no height, and for an event wholly outside the layout
// limits, where both ends are clamped to the same step; `cells` can therefore rely on lowStep <
// highStep.
bool CVoiceLayout::FindRange() {
    int32_t top = 0;
    int32_t bottom = INT_MAX;
    for (const Duration& d : durations) {
        if (!d.rest && d.heads.empty())
            return false;
        top = std::max(top, d.top);
        bottom = std::min(bottom, d.bottom);
    }
    if (top == 0 || bottom == INT_MAX || top == bottom)
        return false;
    highStep = std::clamp(top + kRangeMargin, kLowestLayoutStep, kHighestLayoutStep);
    lowStep = std::clamp(bottom - kRangeMargin, kLowestLayoutStep, kHighestLayoutStep);
    return lowStep < highStep;
}

// The rest moves to the furthest right edge found on its steps and one step beyond at either end.
// If that edge is 5 and the rest is 6 wide, its shift is 5 and those steps are then occupied up to
// 11.
void CVoiceLayout::PlaceRest(Duration& rest) {
    const int32_t from = std::max(rest.bottom - 1, lowStep + 2);
    const int32_t to = std::min(rest.top + 1, highStep - 2);
    int32_t g = 0;
    for (int32_t s = from; s <= to; ++s)
        g = std::max(g, Cell(s).second);
    rest.shift = g;
    for (int32_t s = from; s <= to; ++s)
        Cell(s) = {nullptr, g + rest.width};
}

// The shift e grows in two passes: the left heads must clear what stands on their own steps, then
// the stem line, which lies f to the right of e, must clear the whole span. Take a right head
// placed at shift 0, which leaves an edge of 4. A left head on the same step that may share it
// keeps e at 0, and 4 is not beyond f + e = 4, so both stems stay at 0 around one head. Without
// sharing, e becomes 4.
void CVoiceLayout::PlaceStem(Duration& stem) {
    const int32_t from = std::max(stem.bottom, lowStep + 2);
    const int32_t to = std::min(stem.top + 1, highStep - 2);
    int32_t e = 0;
    bool eSet = false;
    bool unison = false;
    for (const Head& head : stem.heads) {
        if (!head.left || !InRange(head.height))
            continue;
        const auto& cell = Cell(head.height);
        // Sharing counts only up to the first left head that cannot share, one over an empty cell
        // included. From there on each left head raises e to the edge on its step.
        if (!eSet && cell.first != nullptr && canShareHead && canShareHead(head, *cell.first)) {
            unison = true;
        } else {
            e = std::max(e, cell.second);
            unison = false;
            eSet = true;
        }
    }
    const int32_t f = stem.HasLeftHeads() ? kHeadWidth : 0;
    for (int32_t s = from; s <= to; ++s) {
        const int32_t level = Cell(s).second;
        if (level == 0 || level <= f + e)
            continue;
        auto own =
            std::find_if(stem.heads.begin(), stem.heads.end(), [s](const Head& h) { return h.height == s; });
        if (own == stem.heads.end() || own->left) {
            // An edge of 6 with f = 4 moves e from 0 to 2, which puts the stem line exactly at the
            // edge. A stem that was sharing a head gets one unit more, once only, because the flag
            // is cleared here.
            e = std::max(e, level - f) + (unison ? 1 : 0);
            unison = false;
        }
    }
    stem.shift = e;
    // The stem line must be entered first: it covers the whole span, and written later it would
    // cut the wider edges of heads and flag back to one unit.
    for (int32_t s = from; s <= to; ++s)
        Cell(s) = {nullptr, e + f + kStemLineWidth};
    for (const Head& head : stem.heads) {
        if (head.left)
            continue;
        for (int32_t s = head.height - 1; s <= head.height + 1; ++s)
            if (InRange(s))
                Cell(s) = {nullptr, e + f + kHeadWidth};
        // Only heads right of their stem are entered, so a later left head can share with these
        // alone. This comes after the loop, which clears the pointer. It points into `stem.heads`,
        // which must not be reallocated while `cells` is in use.
        if (InRange(head.height))
            Cell(head.height).first = &head;
    }
    if (stem.code >= kFirstFlaggedCode && !stem.beamed) {
        // The flag's region is taken one step short at both ends and kept inside the cells.
        const int32_t low = std::max(std::min(stem.flagBottom + 1, highStep - 1), lowStep + 1);
        const int32_t high = std::max(std::min(stem.flagTop - 1, highStep - 1), lowStep + 1);
        for (int32_t s = low; s <= high; ++s)
            Cell(s) = {nullptr, e + f + kFlagWidth};
    }
}

// Gives the leftmost position occupied on a step, or INT_MAX when it is free. It reads the final
// shifts, not `cells`.
int32_t CVoiceLayout::Obstacle(int32_t step) const {
    int32_t value = INT_MAX;
    for (const Duration& d : durations) {
        if (step < d.bottom || step > d.top)
            continue;
        if (d.rest || !d.HasLeftHeads()) {
            value = std::min(value, d.shift);
            continue;
        }
        // The stem line stands right of the left heads, so the space under them is free on steps
        // without a head: at shift 0 the obstacle is at 4, but at 0 on the step of a left head.
        value = std::min(value, d.shift + kHeadWidth);
        for (const Head& head : d.heads)
            if (head.height == step)
                value = std::min(value, Column(d, head));
    }
    for (const CAccidentalSlot& slot : accidentals) {
        if (slot.placed && step > slot.step - slot.reachBelow && step < slot.step + slot.reachAbove)
            value = std::min(value, slot.offset - slot.width);
    }
    return value;
}

// One slot per step that carries an accidental, as wide and as tall as the largest sign on that step and as
// far left as its leftmost head.
void CVoiceLayout::CollectAccidentalSlots() {
    for (const Duration& d : durations) {
        if (d.rest)
            continue;
        for (const Head& head : d.heads) {
            if (head.accidental == 0)
                continue;
            const accidental::Metrics m = accidental::GetMetrics(head.accidental);
            const int32_t column = Column(d, head);
            auto it = std::find_if(accidentals.begin(), accidentals.end(),
                                   [&head](const CAccidentalSlot& s) { return s.step == head.height; });
            if (it == accidentals.end()) {
                CAccidentalSlot slot;
                slot.step = head.height;
                slot.headLeft = column;
                slot.reachAbove = m.above;
                slot.reachBelow = m.below;
                slot.width = m.width;
                slot.rightOfStem = !head.left;
                accidentals.push_back(slot);
            } else {
                // `rightOfStem` stays as set by the head that opened the slot.
                it->headLeft = std::min(it->headLeft, column);
                it->reachAbove = std::max(it->reachAbove, m.above);
                it->reachBelow = std::max(it->reachBelow, m.below);
                it->width = std::max(it->width, m.width);
            }
        }
    }
}

// The order the slots are placed in: rightmost heads first, then from the top down in passes, a slot whose
// accidental would reach into the one placed just above it waiting for a later pass (a column further left).
void CVoiceLayout::OrderAccidentalSlots() {
    const auto placing = [](const CAccidentalSlot& a, const CAccidentalSlot& b) {
        if (a.headLeft != b.headLeft)
            return a.headLeft > b.headLeft;
        if (a.rightOfStem != b.rightOfStem)
            return a.rightOfStem;
        return a.step > b.step;
    };
    const auto byOrder = [](const CAccidentalSlot& a, const CAccidentalSlot& b) { return a.order < b.order; };
    // A lone accidental, the usual case, is in order already: the stable sorts would only take and free
    // buffers.
    if (!std::is_sorted(accidentals.begin(), accidentals.end(), placing))
        std::stable_sort(accidentals.begin(), accidentals.end(), placing);
    int32_t count = 0;
    bool deferred = true;
    while (deferred) {
        deferred = false;
        // 64 bits are needed because INT_MAX + 1 would overflow when a sign has no reach above.
        // The huge start value also lets each pass take its first waiting slot, so the loop ends.
        int64_t a = INT_MAX;
        int64_t b = 0;
        for (CAccidentalSlot& slot : accidentals) {
            if (slot.placed)
                continue;
            // After a slot on step 20 reaching 3 down, a sign reaching 3 up is taken on step 15
            // (20 - 3 - 3 + 1 = 15) and put off on step 16.
            if (a - slot.reachAbove - b + 1 < slot.step) {
                deferred = true;
                continue;
            }
            slot.order = count++;
            slot.placed = true;
            a = slot.step;
            b = slot.reachBelow;
        }
    }
    if (!std::is_sorted(accidentals.begin(), accidentals.end(), byOrder))
        std::stable_sort(accidentals.begin(), accidentals.end(), byOrder);
}

// Each slot in order goes left of whatever stands on the steps it covers, the slots placed before it
// included.
void CVoiceLayout::OffsetAccidentalSlots() {
    // The ordering used `placed` to mark slots already numbered. Obstacle reads it as "offset is
    // valid", so it has to start out false again.
    for (CAccidentalSlot& slot : accidentals)
        slot.placed = false;
    for (CAccidentalSlot& slot : accidentals) {
        int32_t offset = INT_MAX;
        for (int32_t s = slot.step - slot.reachBelow; s <= slot.step + slot.reachAbove - 1; ++s)
            offset = std::min(offset, Obstacle(s));
        // If this offset is 0 and the sign is 5 wide, a later slot that meets it sees an obstacle
        // at -5.
        slot.offset = offset;
        slot.placed = true;
    }
}

void CVoiceLayout::PlaceAccidentals() {
    CollectAccidentalSlots();
    if (accidentals.empty())
        return;
    OrderAccidentalSlots();
    OffsetAccidentalSlots();
    for (Duration& d : durations) {
        for (Head& head : d.heads) {
            if (head.accidental == 0)
                continue;
            // Heads on the same step get the same column, one unit left of the slot's offset.
            for (const CAccidentalSlot& slot : accidentals)
                if (slot.step == head.height)
                    head.accidentalColumn = slot.offset - 1;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The layout of a live event

CVoiceLayout::CVoiceLayout(CVerticalEventChunk* ev) : event(ev) {
    // Without an event `durations` stays empty, so Run and Apply have nothing to do.
    if (event == nullptr)
        return;
    durations.reserve(CVerticalEventChunk::kVoiceSlots);
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
        CDurationChunk* chunk = event->GetVoiceChunk(slot);
        if (chunk == nullptr)
            continue;
        // This already changes the live chunk: its old shift is gone even if Apply is never
        // called.
        chunk->SetHorizontalShift(0);
        Duration d;
        d.chunk = chunk;
        d.slot = slot;
        d.voiceOrder = chunk->GetVoiceOrder();
        d.code = chunk->GetNoteValue();
        d.beamed = chunk->IsBeamed();
        // Extents and flag ends arrive in height units and are divided down to steps, while head
        // heights are taken over undivided.
        d.top = chunk->GetTopY(false) / height::kUnit;
        d.bottom = chunk->GetBottomY(false) / height::kUnit;
        if (chunk->GetTag() != kTagStem) {
            d.rest = true;
            d.width = chunk->GetWidth();
        } else {
            auto* stem = static_cast<CStemChunk*>(chunk);
            d.stemHeight = stem->GetStemHeight();
            d.flagTop = stem->GetFlagTop() / height::kUnit;
            d.flagBottom = stem->GetFlagBottom() / height::kUnit;
            d.heads.reserve(stem->Noteheads().size());
            for (const auto& h : stem->Noteheads()) {
                Head head;
                head.height = h->GetHeight();
                head.left = h->IsLeft();
                head.accidental = h->GetAccidental();
                // Keeping the present column means that Apply writes the same value back when Run
                // stops early.
                head.accidentalColumn = h->GetAccidentalColumn();
                head.note = h.get();
                d.heads.push_back(head);
            }
        }
        durations.push_back(std::move(d));
    }
    canShareNoteheads = [](const Duration& a, const Duration& b) {
        return static_cast<const CStemChunk*>(a.chunk)->CanShareNoteheads(
            *static_cast<const CStemChunk*>(b.chunk));
    };
    canShareHead = [](const Head& a, const Head& b) {
        return a.note != nullptr && b.note != nullptr && CStemChunk::CanShareHead(*a.note, *b.note);
    };
}

// Nothing is changed before the last check has passed, so after false the caller can still build
// the full layout. An event without voices also gives false.
bool CVoiceLayout::LayOutLoneVoice(CVerticalEventChunk& event) {
    CDurationChunk* lone = nullptr;
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (CDurationChunk* chunk = event.GetVoiceChunk(slot)) {
            if (lone)
                return false;
            lone = chunk;
        }
    if (lone == nullptr)
        return false;
    if (lone->GetTag() == kTagStem) {
        const auto& heads = static_cast<const CStemChunk*>(lone)->Noteheads();
        if (std::any_of(heads.begin(), heads.end(), [](const auto& h) { return h->GetAccidental() != 0; }))
            return false;
    }
    // Alone it meets nothing placed before it, so it keeps the place of its event; with no accidental
    // there is no column to find.
    lone->SetHorizontalShift(0);
    return true;
}

// Each duration carries its own chunk and note pointers, so the reordering done by Run does not
// matter here. The live objects must still exist, as the layout does not own them.
void CVoiceLayout::Apply() {
    for (const Duration& d : durations) {
        if (d.chunk == nullptr)
            continue;
        static_cast<CDurationChunk*>(d.chunk)->SetHorizontalShift(d.shift);
        for (const Head& h : d.heads)
            if (h.note != nullptr && h.accidental != 0)
                h.note->SetAccidentalColumn(h.accidentalColumn);
    }
}

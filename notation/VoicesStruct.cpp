#include "notation/VoicesStruct.h"

#include "notation/BeamChunk.h"
#include "notation/LongTremoloChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Tags.h"

#include <algorithm>
#include <bitset>
#include <cstdlib>

namespace {

// A voice line left without a partner outweighs everything else.
constexpr int64_t kLostLineCost = 10000000;
// Vertical distances are squared and capped, so that a far voice costs no more than a near miss.
constexpr int64_t kDistanceCap = 999;
constexpr int64_t kDirectionWeight = 1000;
constexpr int64_t kRankWeight = 10;
constexpr int64_t kMatchWeight = 10;

int64_t CappedSquare(int64_t d) {
    d = std::llabs(d);
    return d >= 32 ? kDistanceCap : std::min(d * d, kDistanceCap);
}

// Whether the element may sit in slot k of a candidate.
bool AllowedInSlot(const CVoiceEntry& e, int k) {
    auto fits = [k](int32_t voice) { return voice == -1 || voice == k; };
    return fits(e.permanentVoice) && fits(e.beamVoice) && fits(e.tremoloVoice) && fits(e.tiedVoice);
}

// The 24 orders of four slots in lexicographic order, made once rather than stepped through for each event.
const std::array<VoiceOrder, 24>& AllOrders() {
    static const std::array<VoiceOrder, 24> orders = [] {
        std::array<VoiceOrder, 24> out{};
        VoiceOrder perm{0, 1, 2, 3};
        size_t i = 0;
        do
            out[i++] = perm;
        while (std::next_permutation(perm.begin(), perm.end()));
        return out;
    }();
    return orders;
}

} // namespace

int CEventVoices::Count() const {
    return static_cast<int>(
        std::count_if(elements.begin(), elements.end(), [](const auto& s) { return s.has_value(); }));
}

void CVoicesStruct::Init(const CEventVoices& voices, const VoiceOrder* newOrder) {
    event = &voices;
    order = newOrder ? *newOrder : VoiceOrder{0, 1, 2, 3};
    count = 0;
    lastStart = 0;
    for (size_t k = 0; k < 4; ++k) {
        const int from = order[k];
        entries[k].reset();
        if (from >= 0 && from < 4 && voices.elements[size_t(from)]) {
            entries[k] = voices.elements[size_t(from)];
            entries[k]->rank = -1;
            ++count;
            lastStart = entries[k]->start;
        }
    }
}

void CVoicesStruct::InitFromNext(const std::optional<CEventVoices>& next) {
    static const CEventVoices kEmpty;
    Init(next ? *next : kEmpty);
    if (next)
        event = nullptr; // the copy in the caller's optional is the one to look at, not kept here
}

bool CVoicesStruct::SameElements(const CVoicesStruct& other) const {
    for (size_t k = 0; k < 4; ++k) {
        const auto& a = entries[k];
        const auto& b = other.entries[k];
        if (a.has_value() != b.has_value() || (a && a->chunk != b->chunk))
            return false;
    }
    return true;
}

void CVoicesStruct::BuildContext(const CVoiceMatchInput& input) {
    if (input.previous.empty())
        return;
    const CEventVoices& p = input.previous.front();
    Init(p);
    const int32_t t = p.time;
    for (size_t e = 1; e < input.previous.size(); ++e) {
        const CEventVoices& earlier = input.previous[e];
        for (size_t i = 0; i < 4; ++i) {
            if (entries[i] || !earlier.elements[i] || earlier.elements[i]->end <= t)
                continue;
            entries[i] = earlier.elements[i];
            entries[i]->rank = -1;
            ++count;
        }
    }
    RankEnds(input.event.Count() - 1);
}

void CVoicesStruct::RankEnds(int offset) {
    std::array<int32_t, 4> ends{};
    for (size_t k = 0; k < 4; ++k)
        ends[k] = entries[k] ? entries[k]->end : -1;
    std::array<int32_t, 4> sorted = ends;
    // Empty elements (-1) first, then the ends ascending.
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < 4; ++k) {
        if (!entries[k])
            continue;
        const auto first = std::find(sorted.begin(), sorted.end(), ends[k]) - sorted.begin();
        entries[k]->rank = std::max<int32_t>(0, static_cast<int32_t>(first) - offset);
    }
}

VoiceOrder ComputeDefaultVoiceOrder(const CEventVoices& voices) {
    CVoicesStruct set;
    set.Init(voices);
    VoiceOrder d{0, 1, 2, 3};
    std::array<int, 4> free{};
    int n = 0;
    for (int s = 0; s < 4; ++s) {
        const auto& e = set.entries[size_t(s)];
        if (!(e && e->permanentVoice != -1))
            free[size_t(n++)] = s;
    }
    for (int i = 1; i < n; ++i) {
        for (int j = n - 1; j >= i; --j) {
            const size_t a = size_t(free[size_t(j)]);
            const size_t b = size_t(free[size_t(j - 1)]);
            const auto& A = set.entries[a];
            const auto& B = set.entries[b];
            const bool exchange =
                A && (!B || A->top > B->top || (A->top == B->top && A->direction == 1 && B->direction != 1));
            if (exchange) {
                std::swap(set.entries[a], set.entries[b]);
                std::swap(d[a], d[b]);
            }
        }
    }
    return d;
}

namespace {

// What a slot costs when the element `ve` takes the place of the context's line `ce`: their distance and
// directions, or the line lost when either is missing.
template <class Line, class Element> int64_t SlotMatchCost(const Line& ce, const Element& ve) {
    if (!ce || !ve)
        return kLostLineCost;
    int64_t g = 0;
    if (ve->top < ce->bottom)
        g = CappedSquare(int64_t(ce->bottom) - ve->top);
    else if (ve->bottom > ce->top)
        g = CappedSquare(int64_t(ce->top) - ve->bottom);
    const int64_t direction = std::llabs(int64_t(ce->direction) - ve->direction);
    return kMatchWeight *
           (kDirectionWeight * (direction + kRankWeight * ce->rank) + std::min(g, kDistanceCap));
}

} // namespace

int64_t MatchCost(const CVoicesStruct& c, const CVoicesStruct& v, const VoiceOrder& d) {
    int64_t cost = 0;
    for (size_t k = 0; k < 4; ++k) {
        const auto& ve = v.entries[k];
        cost += SlotMatchCost(c.entries[k], ve);
        if (ve && v.order[k] != d[k])
            cost += 1;
    }
    return cost;
}

VoiceOrder FindBestVoiceOrder(const CVoiceMatchInput& input) {
    CVoicesStruct context;
    if (input.event.grace) {
        if (!input.next)
            return ComputeDefaultVoiceOrder(input.event);
        context.InitFromNext(input.next);
    } else {
        if (input.previous.empty())
            return ComputeDefaultVoiceOrder(input.event);
        context.BuildContext(input);
    }

    // Every order of the four slots. A candidate's cost is a sum over its slots, each term set by the slot
    // and the old slot it takes: the sixteen terms are worked out once, and each order adds four of them.
    const VoiceOrder d = ComputeDefaultVoiceOrder(input.event);
    std::array<std::array<int64_t, 4>, 4> term{};
    std::array<std::array<bool, 4>, 4> allowed{};
    for (size_t k = 0; k < 4; ++k) {
        const auto& ce = context.entries[k];
        for (size_t from = 0; from < 4; ++from) {
            const auto& ve = input.event.elements[from];
            allowed[k][from] = !ve || AllowedInSlot(*ve, static_cast<int>(k));
            int64_t cost = SlotMatchCost(ce, ve);
            if (ve && int(from) != d[k])
                cost += 1;
            term[k][from] = cost;
        }
    }

    // Orders that differ only in where the empty slots go place the same elements: the first of them in
    // permutation order stands for all, as does the first of the cheapest.
    std::bitset<5 * 5 * 5 * 5> seen;
    VoiceOrder result = d;
    int64_t best = 0;
    bool found = false;
    for (const VoiceOrder& perm : AllOrders()) {
        size_t placement = 0;
        bool ok = true;
        int64_t cost = 0;
        for (size_t k = 0; k < 4; ++k) {
            const auto from = size_t(perm[k]);
            ok = ok && allowed[k][from];
            placement = placement * 5 + (input.event.elements[from] ? from + 1 : 0);
            cost += term[k][from];
        }
        if (!ok || seen[placement])
            continue;
        seen[placement] = true;
        if (!found || cost < best) {
            best = cost;
            result = perm;
            found = true;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Live events

namespace {

constexpr int kLastStemlessCode = 2;

CVoiceEntry VoiceEntryOf(const CDurationChunk* chunk, bool grace) {
    CVoiceEntry e;
    e.chunk = chunk;
    e.top = chunk->GetTopHeight();
    e.bottom = chunk->GetBottomHeight();
    e.start = chunk->GetTime();
    e.end = e.start + chunk->GetDuration(true);
    e.permanentVoice = chunk->GetPermanentVoice();
    if (chunk->GetTag() == kTagStem && !grace && chunk->GetNoteValue() > kLastStemlessCode)
        e.direction = static_cast<const CStemChunk*>(chunk)->GetStemHeight() > 0 ? 1 : -1;
    // A beam or two-note tremolo keeps the voice of its first stem; a tie chain that runs on through the
    // stem tied to this one keeps that stem's voice.
    if (const CBeamData* beam = chunk->GetBeam(); beam && !chunk->IsFirstOfBeam())
        e.beamVoice = beam->GetVoice();
    if (const CLongTremoloChunkData* tremolo = chunk->GetTremolo(); tremolo && !chunk->IsFirstOfTremolo())
        e.tremoloVoice = tremolo->GetVoice();
    if (const CStemChunk* from = chunk->GetTiedStem(0); from && from->GetTiedStem(1))
        e.tiedVoice = from->GetVoice();
    return e;
}

CEventVoices VoicesOf(const CVerticalEventChunk& event) {
    CEventVoices v;
    v.grace = event.IsGrace();
    v.time = event.GetEventTime();
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (const CDurationChunk* chunk = event.GetVoiceChunk(slot))
            v.elements[size_t(slot)] = VoiceEntryOf(chunk, v.grace);
    return v;
}

// Whether the element still sounds after time t.
bool SoundsAfter(const CDurationChunk* chunk, int32_t t) {
    return chunk != nullptr && chunk->GetTime() + chunk->GetDuration(true) > t;
}

// The earlier main events the context reads: the nearest one, then each earlier one that still sounds at
// the nearest one's time in a slot no nearer event fills, until every slot is filled. Copying every earlier
// event of a long measure for each of its events would cost the square of its length.
std::vector<CEventVoices> ContextEvents(const CVerticalEventChunk& event) {
    std::vector<CEventVoices> out;
    const CVerticalEventChunk* p = event.GetPreviousEvent(true, true);
    if (p == nullptr)
        return out;
    out.push_back(VoicesOf(*p));
    const int32_t t = out.front().time;
    std::array<bool, CVerticalEventChunk::kVoiceSlots> filled{};
    for (size_t slot = 0; slot < filled.size(); ++slot)
        filled[slot] = out.front().elements[slot].has_value();
    auto allFilled = [&filled] {
        return std::all_of(filled.begin(), filled.end(), [](bool f) { return f; });
    };
    for (p = p->GetPreviousEvent(true, true); p != nullptr && !allFilled();
         p = p->GetPreviousEvent(true, true)) {
        bool lends = false;
        for (size_t slot = 0; slot < filled.size(); ++slot)
            if (!filled[slot] && SoundsAfter(p->GetVoiceChunk(int(slot)), t))
                filled[slot] = lends = true;
        if (lends)
            out.push_back(VoicesOf(*p));
    }
    return out;
}

// The slot of the event's only element; -1 when it holds none or more than one.
int LoneSlot(const CVerticalEventChunk& event) {
    int lone = -1;
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (event.GetVoiceChunk(slot) != nullptr) {
            if (lone >= 0)
                return -1;
            lone = slot;
        }
    return lone;
}

// Whether a main event's only element may stay in its slot and the lines it is matched against are one line
// in that same slot. Every order then keeps the element where it is: only the orders that pair it with the
// line escape the cost of a lost line, they all place the same elements, and the first of them in
// permutation order is the identity. A long run of one voice makes most events of a converted score such.
bool KeepsLoneLine(const CVerticalEventChunk& event) {
    const int slot = LoneSlot(event);
    const CMeasure* measure = event.GetMeasure();
    if (event.IsGrace() || slot < 0 || measure == nullptr)
        return false;
    // The earlier main events of the measure, nearest first, walked once in the measure's list.
    const auto& chunks = measure->Chunks();
    int at = measure->IndexOfChunk(&event);
    auto previousMain = [&chunks, &at]() -> const CVerticalEventChunk* {
        while (--at >= 0)
            if (const CMeasureChunk* c = chunks[size_t(at)].get(); c->GetTag() == kTagVerticalEvent)
                if (const auto* e = static_cast<const CVerticalEventChunk*>(c); !e->IsGrace())
                    return e;
        return nullptr;
    };
    const CVerticalEventChunk* p = at < 0 ? nullptr : previousMain();
    if (p == nullptr || LoneSlot(*p) != slot)
        return false;
    // The earlier events lend the context a line in another slot when one still sounds at the nearest one's
    // time (ContextEvents).
    const int32_t t = p->GetEventTime();
    for (p = previousMain(); p != nullptr; p = previousMain())
        for (int other = 0; other < CVerticalEventChunk::kVoiceSlots; ++other)
            if (other != slot && SoundsAfter(p->GetVoiceChunk(other), t))
                return false;
    return AllowedInSlot(VoiceEntryOf(event.GetVoiceChunk(slot), false), slot);
}

} // namespace

CVoiceMatchInput MakeVoiceMatchInput(const CVerticalEventChunk& event) {
    CVoiceMatchInput in;
    in.event = VoicesOf(event);
    in.previous = ContextEvents(event);
    if (const CVerticalEventChunk* next = event.GetNextEvent(false, false))
        in.next = VoicesOf(*next);
    return in;
}

VoiceOrder FindBestVoiceOrder(const CVerticalEventChunk& event) {
    if (KeepsLoneLine(event))
        return VoiceOrder{0, 1, 2, 3};
    return FindBestVoiceOrder(MakeVoiceMatchInput(event));
}

#include "render/painters/StemPainter.h"

#include "notation/BeamChunk.h"
#include "notation/ChunkPainters.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "render/ScoreDrawContext.h"
#include "score/HitRect.h"
#include "services/DocumentPreferences.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

constexpr unsigned kStateSelected = 0x01;
constexpr unsigned kStateHighlighted = 0x02;
constexpr unsigned kStateHidden = 0x10;
constexpr int kLastStemlessCode = 2;
constexpr int kQuarterNote = 4;
// Marks begin three steps beyond the chord's outer notes.
constexpr int32_t kFirstMarkSteps = 3;
// Cross-staff connectors keep two steps clear of the chords they join (fine units).
constexpr int32_t kConnectorClearance = 2 * 256;

unsigned StateFlags(const CChunk& chunk, unsigned flags) {
    if (chunk.IsSelected())
        flags |= kStateSelected;
    // Playback lights single heads, which the stem draws: each shows its own light.
    if (chunk.IsHighlighted())
        flags |= kStateHighlighted;
    if (chunk.IsHidden())
        flags |= kStateHidden;
    return flags;
}

// Every head of the chunk on the stem's own staff (rests always are).
bool OnOwnStaff(const CDurationChunk* chunk) {
    const auto* stem = dynamic_cast<const CStemChunk*>(chunk);
    if (stem == nullptr)
        return true;
    for (const auto& head : stem->Noteheads())
        if (height::StaffIndex(head->GetHeight()) != 0)
            return false;
    return true;
}

// -1 when every head lies on the staff above, +1 below, 0 otherwise.
int CrossStaffSide(const CStemChunk& stem) {
    int side = 0;
    for (const auto& head : stem.Noteheads()) {
        const int s = height::StaffIndex(head->GetHeight());
        if (s == 0 || (side != 0 && s != side))
            return 0;
        side = s;
    }
    return side;
}

// The chunk of the voice in the neighbouring event of the measure, when it lies on its own staff.
const CDurationChunk* Neighbour(const CStemChunk& stem, bool next) {
    const CVerticalEventChunk* event = stem.GetVerticalEvent();
    for (const CVerticalEventChunk* e =
             event ? (next ? event->GetNextEvent(true, false) : event->GetPreviousEvent(true, false))
                   : nullptr;
         e != nullptr; e = next ? e->GetNextEvent(true, false) : e->GetPreviousEvent(true, false)) {
        const CDurationChunk* chunk = e->GetVoiceChunk(stem.GetVoice());
        if (chunk != nullptr)
            return OnOwnStaff(chunk) && chunk->GetFirstHitRect() ? chunk : nullptr;
    }
    return nullptr;
}

// Joins a chord written on another staff to the chords of its voice before and after it.
void DrawConnectors(CScoreDrawContext& context, const CStemChunk& stem, const CHitRect& rect,
                    unsigned flags) {
    const int side = CrossStaffSide(stem);
    if (side == 0 || stem.IsBeamed())
        return;
    const bool dashed = context.DocumentPref(DocPref::kCrossStaffLineStyle) != 0;
    const int32_t lower = std::min(rect.top, rect.bottom), upper = std::max(rect.top, rect.bottom);
    auto edges = [](const CHitRect& r) {
        return std::make_pair(std::min(r.top, r.bottom), std::max(r.top, r.bottom));
    };
    if (const CDurationChunk* previous = Neighbour(stem, false)) {
        const CHitRect& p = *previous->GetFirstHitRect();
        const auto [pl, pu] = edges(p);
        if (side < 0)
            context.DrawCrossStaffLine(p.right, pu + kConnectorClearance, rect.left,
                                       lower - kConnectorClearance, dashed, stem.GetVoice(), flags);
        else
            context.DrawCrossStaffLine(p.right, pl - kConnectorClearance, rect.left,
                                       upper + kConnectorClearance, dashed, stem.GetVoice(), flags);
    }
    if (const CDurationChunk* next = Neighbour(stem, true)) {
        const CHitRect& n = *next->GetFirstHitRect();
        const auto [nl, nu] = edges(n);
        if (side < 0)
            context.DrawCrossStaffLine(rect.right, lower - kConnectorClearance, n.left,
                                       nu + kConnectorClearance, dashed, stem.GetVoice(), flags);
        else
            context.DrawCrossStaffLine(rect.right, upper + kConnectorClearance, n.left,
                                       nl - kConnectorClearance, dashed, stem.GetVoice(), flags);
    }
}

} // namespace

void DrawStem(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
              bool drawContents) {
    auto& stem = static_cast<CStemChunk&>(chunk);
    if (rect == nullptr || (rect->flags & (CHitRect::kFlagMarksAbove | CHitRect::kFlagMarksBelow)))
        return;
    const unsigned flags = StateFlags(stem, stateFlags);
    context.PushColors(flags, stem.GetVoice());

    const int32_t x = rect->value;
    const int32_t s = context.RowStaffSpace();
    const int32_t length = stem.GetStemHeight();
    const int32_t bottom = stem.GetBottomHeight();
    const int32_t top = stem.GetTopHeight();

    // A stem among others in a beam leaves its flags to the beam; alone in a beam it keeps them.
    const bool beamed = stem.IsBeamed() && stem.GetBeam() && stem.GetBeam()->GetStemCount() > 1;
    const int code = beamed ? std::min(stem.GetNoteValue(), kQuarterNote) : stem.GetNoteValue();
    if (stem.GetNoteHeadCount() > 0)
        context.DrawStem(x, code, bottom, top, length, stem.IsGrace(),
                         stem.GetArticulations().Get(CArticulationRecord::kTremoloStrokes));

    // Articulations sit over the heads' middle, which is left of the stem for left heads.
    int32_t h = s * 9 / 16;
    if (stem.HasLeftHeads())
        h = -h;
    const int32_t above = top + kFirstMarkSteps + (length > 0 ? length / 256 : 0);
    // A beam from a damaged file may leave any length, the most negative one too.
    const int32_t below = bottom - kFirstMarkSteps - (length < 0 ? -(length / 256) : 0);
    context.DrawArticulations(x + h, above, below, &stem.GetArticulations(), stem.GetFermata());

    if (drawContents)
        for (const auto& head : stem.Noteheads())
            head->Draw(context, head->GetFirstHitRect(), stateFlags, true);

    // Dots sit in spaces: heads on lines take the space above.
    if (stem.GetDots() > 0) {
        std::vector<int32_t> positions;
        for (const auto& head : stem.Noteheads()) {
            int32_t word = head->GetHeight();
            if ((word & 1) == 0)
                ++word;
            if (positions.empty() || positions.back() != word)
                positions.push_back(word);
        }
        const int32_t dotX = x + s * 3 / 4 + (stem.HasRightHeads() ? s : 0);
        context.DrawDots(dotX, stem.GetDots(), static_cast<int>(positions.size()), positions.data());
    }

    DrawConnectors(context, stem, *rect, flags);
    // The ledger lines of the own staff; those of the staves above and below come with those staves.
    DrawStemStaffPart(stem, context, 0);
    context.PopColors(1);
}

void DrawStemStaffPart(CChunk& chunk, CScoreDrawContext& context, int staffIndex) {
    auto& stem = static_cast<CStemChunk&>(chunk);
    const CHitRect* rect = stem.GetFirstHitRect();
    if (rect == nullptr || stem.GetNoteHeadCount() == 0)
        return;
    const int i = staffIndex < 0   ? CStemSideExtents::kAbove
                  : staffIndex > 0 ? CStemSideExtents::kBelow
                                   : CStemSideExtents::kOwn;
    const CStemSideExtents& ext = stem.GetSideExtents();
    // Extents without heads on a side stand where they draw no line.
    auto lowest = [](int32_t v) { return v == INT_MAX ? 0x8000 : v; };
    auto highest = [](int32_t v) { return v == 0 ? 0x8000 : v; };
    const int kind = stem.IsGrace() ? 1 : stem.GetNoteValue() <= kLastStemlessCode ? 2 : 0;
    context.DrawLedgerLines(rect->value, lowest(ext.leftLowest[i]), highest(ext.leftHighest[i]),
                            lowest(ext.rightLowest[i]), highest(ext.rightHighest[i]), kind);
}

void DrawNotehead(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags, bool) {
    auto& head = static_cast<CNoteChunk&>(chunk);
    if (rect == nullptr || (rect->flags & CHitRect::kFlagAccidental))
        return;
    const CStemChunk* stem = head.GetStem();
    const unsigned flags = StateFlags(head, stateFlags);
    context.PushColors(flags, head.GetVoice());

    const bool grace = stem && stem->IsGrace();
    const int code = stem ? stem->GetNoteValue() : kQuarterNote;
    // The accidental's x is measured from the event's rectangle, which carries the measure's offset.
    const int32_t accidentalX = head.GetAccidentalX(context.RowStaffSpace());
    if (grace) {
        context.DrawSmallNotehead(rect->value, head.GetHeight(), head.IsLeft());
        if (head.GetAccidental() != 0)
            context.DrawSmallAccidental(accidentalX, head.GetHeight(), head.GetAccidental());
    } else {
        context.DrawNotehead(rect->value, code, head.GetHeight(), head.IsLeft(), head.GetHeadShape());
        if (head.GetAccidental() != 0)
            context.DrawAccidental(accidentalX, head.GetHeight(), head.GetAccidental());
    }
    context.PopColors(1);
}

// Where the event stands and what it shows: its position and the checks on a move, its extent, the
// accidentals and layout of its voices, hit areas, handles and drawing, the recognised extent.
#include "notation/VerticalEventChunk.h"

#include "notation/AccelerandoChunk.h"
#include "notation/ArpeggioChunk.h"
#include "notation/BeamChunk.h"
#include "notation/DurationChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/NoteChunk.h"
#include "notation/NoteOperations.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/SymbolFilters.h"
#include "notation/VoiceLayout.h"
#include "notation/VoiceSlotLoops.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/MeasureRefresh.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

using voiceslots::ForEachStem;
using voiceslots::MaxOverVoices;
using voiceslots::MinOverVoices;

// --- position ------------------------------------------------------------------------------------------

namespace {
// The arpeggio whose events move and are hit together with this one; null when the event has none (or only
// another kind of chunk in that place).
CArpeggioChunk* ArpeggioChain(const CVerticalEventChunk& event) {
    CChunk* chunk = event.GetArpeggio();
    return chunk && chunk->GetTag() == kTagArpeggio ? static_cast<CArpeggioChunk*>(chunk) : nullptr;
}
} // namespace

bool CVerticalEventChunk::CheckPosition(int32_t position, int32_t& proposal) const {
    bool accepted = CheckPositionAlone(position, proposal);
    const CArpeggioChunk* arpeggio = ArpeggioChain(*this);
    if (!arpeggio)
        return accepted;
    // The arpeggio's events move together: a place one of them refuses keeps the event where it is.
    if (accepted && !arpeggio->CanMoveTo(position, true, true)) {
        accepted = false;
        proposal = GetPosition();
    } else if (!accepted && !arpeggio->CanMoveTo(proposal, true, true)) {
        proposal = GetPosition();
    }
    return accepted;
}

bool CVerticalEventChunk::CheckPositionAlone(int32_t position, int32_t& proposal) const {
    const CMeasure* measure = GetMeasure();
    const int32_t w = measure ? measure->GetNoteWidthFraction() : 0;
    const int32_t g = w + w / 4;
    const int32_t present = GetPosition();
    bool accepted = true;
    int32_t suggested = position;
    if (position > present) {
        const CVerticalEventChunk* next = GetNextEvent(true, false);
        if (next && next->GetPosition() - g < position) {
            accepted = false;
            suggested = next->GetPosition() - g;
        }
    } else if (position < present) {
        const CVerticalEventChunk* previous = GetPreviousEvent(true, false);
        if (previous && previous->GetPosition() + g > position) {
            accepted = false;
            suggested = previous->GetPosition() + g;
        }
    }
    if (!accepted)
        proposal = suggested;
    return accepted;
}

void CVerticalEventChunk::MoveWithUndo(COperationRecorder* recorder, int32_t position) {
    MoveAnchoredSpanEnds(recorder, position);
    if (CArpeggioChunk* arpeggio = ArpeggioChain(*this); arpeggio && recorder) {
        arpeggio->MoveChainWithUndo(*recorder, position, true, true);
        return;
    }
    MoveAloneWithUndo(recorder, position);
}

void CVerticalEventChunk::MoveAloneWithUndo(COperationRecorder* recorder, int32_t position) {
    CVeBaseChunk::MoveWithUndo(recorder, position);
    for (CVisitingVe* visiting : {GetVisitingBelow(), GetVisitingAbove()})
        if (visiting)
            visiting->MoveWithUndo(recorder, position);
}

void CVerticalEventChunk::SetPosition(int32_t position) {
    CVeBaseChunk::SetPosition(position);
    for (auto& voice : voices_)
        if (voice)
            voice->RefreshLayout();
}

// --- extent --------------------------------------------------------------------------------------------

void CVerticalEventChunk::RecomputeExtent() {
    for (auto& voice : voices_)
        if (voice)
            voice->ResortNoteheads();
}

int32_t CVerticalEventChunk::GetTop(bool flag) const {
    int32_t top = 0;
    bool first = true;
    for (const auto& voice : voices_)
        if (voice) {
            top = first ? voice->GetTopY(flag) : std::max(top, voice->GetTopY(flag));
            first = false;
        }
    return top;
}

int32_t CVerticalEventChunk::GetBottom(bool flag) const {
    return MinOverVoices(voices_, INT_MAX, [flag](const CDurationChunk& v) { return v.GetBottomY(flag); });
}

int32_t CVerticalEventChunk::GetLeft() const {
    return MinOverVoices(voices_, INT_MAX, [](const CDurationChunk& v) { return v.GetRecogLeft(); });
}

int32_t CVerticalEventChunk::GetRight() const {
    return MaxOverVoices(voices_, 0, [](const CDurationChunk& v) { return v.GetRecogRight(); });
}

int CVerticalEventChunk::GetWidestAccidentalRoom() const {
    return MaxOverVoices(voices_, 0, [](const CDurationChunk& v) { return v.GetAccidentalRoom(); });
}

int CVerticalEventChunk::GetWidestVoice() const {
    return MaxOverVoices(voices_, 0, [](const CDurationChunk& v) { return v.GetWidth(); });
}

// --- accidentals and voice layout ----------------------------------------------------------------------

void CVerticalEventChunk::ApplyAccidentals(CAccidentalTable& running) {
    // Every event of every measure comes here: the stems are walked in place.
    SetBeforeTable(running);
    bool written = false;
    ForEachStem(voices_,
                [&](CStemChunk& stem) { written = stem.ApplyAccidentals(running, kStaffOwn) || written; });
    // Each stem numbered its heads as it went: the numbering reads the clef and the step, not the tables.
    if (written)
        SetAfterTable(running);
    else
        KeepBeforeTableAfter();
}

void CVerticalEventChunk::ApplyStemAccidentals(CAccidentalTable& running, int32_t staffBits) {
    ForEachStem(voices_, [&](CStemChunk& stem) { stem.ApplyAccidentals(running, staffBits); });
}

void CVerticalEventChunk::LayoutVoices() {
    if (CVoiceLayout::LayOutLoneVoice(*this))
        return;
    CVoiceLayout layout(this);
    layout.Run();
    layout.Apply();
}

void CVerticalEventChunk::RefreshAccidentalsAndLayout() {
    if (CMeasureRefreshBatch::DeferRefresh(this))
        return;
    // The accidentals of the heads carry on to the later events of the measure, and of the staves above
    // and below where the chords reach.
    if (CMeasure* measure = GetMeasure())
        measure->AssignClefsToVerticalEvents();
    for (CVisitingVe* visiting : {GetVisitingAbove(), GetVisitingBelow()})
        if (CMeasure* measure = visiting ? visiting->GetMeasure() : nullptr)
            measure->AssignClefsToVerticalEvents();
    LayoutVoices();
}

// --- hit areas, handles, drawing -----------------------------------------------------------------------

void CVerticalEventChunk::ReleaseVoiceHitRects() {
    for (auto& voice : voices_) {
        if (!voice)
            continue;
        voice->ReleaseHitRects();
        if (auto* stem = dynamic_cast<CStemChunk*>(voice.get()))
            for (int i = 0; i < stem->GetNoteHeadCount(); ++i)
                if (CNoteChunk* head = stem->GetNoteHeadAt(i))
                    head->ReleaseHitRects();
    }
}

void CVerticalEventChunk::RemoveHitRect(int32_t index, bool release) {
    CChunk::RemoveHitRect(index, release);
    // The event's rectangle left its row: the voices inside it go with it.
    if (!GetFirstHitRect())
        ReleaseVoiceHitRects();
}

void CVerticalEventChunk::AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                                      std::vector<int32_t>& hitList) {
    if (!pool)
        return;
    // The voices' rectangles belong to no row, so nothing else gives back the last layout's: a voice
    // hidden since then would keep being hit, and the drawing would read its old place.
    ReleaseVoiceHitRects();
    const int32_t x = GetX() + xOffset;
    const int32_t index = pool->Take();
    pool->Get(index).Set(this, x, 0x1000000, x + 1, 0x20FFFF00, x);
    const bool showHidden = symfilter::HitAreasShowHidden();
    for (auto& voice : voices_)
        if (voice && (!voice->IsHidden() || showHidden))
            voice->AddHitRects(pool, xOffset, staffSpace, &pool->Get(index));
    if (CArpeggioChunk* arpeggio = ArpeggioChain(*this))
        arpeggio->AddHitRects(pool, x, staffSpace, hitList);
    CHitRect& grown = pool->Get(index);
    grown.left -= 1;
    grown.top -= 1;
    grown.right += 1;
    grown.bottom += 1;
    const int32_t minWidth = grace_ ? staffSpace * 9 / 16 : staffSpace * 9 / 8;
    if (grown.right - grown.left < minWidth)
        grown.right = grown.left + minWidth;
    hitList.push_back(index);
}

void CVerticalEventChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    if (!pool || !rect)
        return;
    const int32_t x = rect->value;
    const int32_t upper = pool->Take();
    pool->Get(upper).Attach(x, 0x801200, 2, this, 1);
    const int32_t lower = pool->Take();
    pool->Get(lower).Attach(x, 0x7FF600, 2, this, 1);
    pool->Get(upper).LinkPartner(lower);
    editorHandles.push_back(upper);
    editorHandles.push_back(lower);
    // The voices and their heads are not filed in the row: their handles (stem ends, pitches) come here.
    for (auto& voice : voices_) {
        if (!voice)
            continue;
        if (CHitRect* own = voice->GetFirstHitRect())
            voice->AddHandles(pool, editorHandles, own);
        if (auto* stem = dynamic_cast<CStemChunk*>(voice.get()))
            for (int i = 0; i < stem->GetNoteHeadCount(); ++i)
                if (CNoteChunk* head = stem->GetNoteHeadAt(i))
                    if (CHitRect* body = head->GetFirstHitRect())
                        head->AddHandles(pool, editorHandles, body);
    }
}

void CVerticalEventChunk::AddLineStartHandle(CHandlePool* pool, std::vector<int32_t>& handles,
                                             int32_t lineHeight) {
    if (!pool || lineHeight == 0)
        return;
    const int32_t index = pool->Take();
    pool->Get(index).Attach(0, lineHeight, 1, this, 8);
    handles.push_back(index);
}

void CVerticalEventChunk::Draw(CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                               bool drawContents) {
    if (!drawContents)
        return;
    const unsigned flags = (stateFlags & 2u) ? (stateFlags | 4u) : stateFlags;
    // Each voice draws from its own rectangle, whose value is its stem's x; the event's is the event's x.
    for (auto& voice : voices_)
        if (voice) {
            CHitRect* own = voice->GetFirstHitRect();
            voice->Draw(context, own ? own : rect, flags, drawContents);
        }
}

void CVerticalEventChunk::DrawStaffPart(CScoreDrawContext& context, int staffIndex) {
    for (auto& voice : voices_)
        if (voice)
            voice->DrawStaffPart(context, staffIndex);
}

// --- recognition ---------------------------------------------------------------------------------------

int32_t CVerticalEventChunk::GetRecogTop() const {
    return MinOverVoices(voices_, INT_MAX, [](const CDurationChunk& v) { return v.GetRecogTop(); });
}

int32_t CVerticalEventChunk::GetRecogBottom() const {
    return MaxOverVoices(voices_, 0, [](const CDurationChunk& v) { return v.GetRecogBottom(); });
}

CNoteChunk* CVerticalEventChunk::FindNearestNoteHead(int32_t x, int32_t y, bool leftSide, bool aboveSide,
                                                     int64_t* distance) const {
    CNoteChunk* best = nullptr;
    int64_t bestDistance = INT64_MAX;
    ForEachStem(voices_, [&](const CStemChunk& stem) {
        const auto [head, d] = stem.FindNearestNotehead(x, y, leftSide, aboveSide);
        if (head != nullptr && d < bestDistance) {
            best = head;
            bestDistance = d;
        }
    });
    if (distance)
        *distance = bestDistance;
    return best;
}

void CVerticalEventChunk::SumRecognisedWidths(int32_t& sum, int32_t& count) const {
    ForEachStem(voices_, [&](const CStemChunk& stem) { stem.SumRecognisedWidths(sum, count); });
}

// The measure's editing operations: its parameters, signatures and clefs, deleting and restructuring,
// pasting, and the operations run over every event or chunk of a kind.
#include "notation/ArpeggioChunk.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SignatureOperations.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TextChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kMeasureWidth = 0x8000;
constexpr int kSlots = CVerticalEventChunk::kVoiceSlots;
constexpr uint32_t kTagPedalStep = MakeTag("ped^");
constexpr uint32_t kTagText = MakeTag("text");
constexpr int32_t kCaptionInsertRepeatLast = 44086;

std::vector<CMeasureChunk*> CopyOfList(const CMeasure& measure) {
    std::vector<CMeasureChunk*> list;
    list.reserve(measure.Chunks().size());
    for (const auto& c : measure.Chunks())
        list.push_back(c.get());
    return list;
}

CVerticalEventChunk* AsEvent(CMeasureChunk* chunk) {
    return chunk && chunk->GetTag() == kTagVerticalEvent ? static_cast<CVerticalEventChunk*>(chunk) : nullptr;
}

std::vector<CVerticalEventChunk*> Events(const CMeasure& measure) {
    std::vector<CVerticalEventChunk*> events;
    for (const auto& c : measure.Chunks())
        if (CVerticalEventChunk* e = AsEvent(c.get()))
            events.push_back(e);
    return events;
}

bool Contains(const CMeasure& measure, const CMeasureChunk* chunk) {
    return measure.IndexOfChunk(chunk) >= 0;
}

CStemChunk* StemOf(CDurationChunk* d) {
    return d && d->GetTag() == kTagStem ? static_cast<CStemChunk*>(d) : nullptr;
}

bool IsSelectedEvent(const CVerticalEventChunk* e) {
    return e->HasSelectedContent(0);
}

// A chunk that positions cannot move: span markers other than pedal steps keep their places.
bool KeepsPlace(const CMeasureChunk* chunk) {
    return chunk->IsSpanMarker() && chunk->GetTag() != kTagPedalStep;
}

} // namespace

// --- state ----------------------------------------------------------------------------------------------

void CMeasure::ChangeParamWithUndo(COperationRecorder& recorder, int n, int32_t value) {
    recorder.Execute(std::make_unique<COpMeasureParam>(this, n, value));
}

void CMeasure::ChangeParamsWithUndo(COperationRecorder& recorder, int32_t gapAbove, int32_t gapBelow,
                                    int32_t staffSpace) {
    ChangeParamWithUndo(recorder, 0, gapAbove);
    ChangeParamWithUndo(recorder, 1, gapBelow);
    ChangeParamWithUndo(recorder, 2, staffSpace);
}

void CMeasure::ClearSystemMultiRest(COperationRecorder& recorder) {
    if (system_ && system_->GetMultiRestCount() != 0)
        system_->SetMultiRest(recorder, 0);
}

void CMeasure::InsertRepeatLastWithUndo(COperationRecorder& recorder) {
    recorder.Begin(kCaptionInsertRepeatLast);
    DeleteAllChunksWithUndo(recorder, false);
    SetShownWithUndo(recorder, true);
    MakeRepeatLast(recorder, true);
    recorder.End();
}

// --- signatures and clefs -------------------------------------------------------------------------------

CKeySignatureChunk* CMeasure::SetKeySignature(COperationRecorder& recorder, int count, uint8_t kind,
                                              bool keepFollowing) {
    if (keySignature_ && keySignature_->GetCount() == count && keySignature_->GetKind() == kind)
        return keySignature_;
    CMeasure* next = GetNextSystemMeasure();
    int oldCount = 0;
    uint8_t oldKind = 0;
    if (keepFollowing && next && next->GetKeySignature()) {
        oldCount = next->GetKeySignature()->GetCount();
        oldKind = next->GetKeySignature()->GetKind();
    }
    CKeySignatureChunk* signature = GetOwnKeySignature();
    if (!signature) {
        recorder.Execute(std::make_unique<COpKeySignatureIns>(this, recorder.NextObjectId()));
        signature = GetOwnKeySignature();
        if (!signature)
            return nullptr;
    }
    recorder.Execute(std::make_unique<COpKeySignatureChg>(signature, count, kind, true));
    if (keepFollowing && next && next->GetKeySignature()) {
        const CKeySignatureChunk* theirs = next->GetKeySignature();
        if (theirs->GetKind() != oldKind || theirs->GetCount() != oldCount)
            next->SetKeySignature(recorder, oldCount, oldKind, false);
    }
    return signature;
}

CClefChunk* CMeasure::EnsureStartClefWithUndo(COperationRecorder& recorder, int type) {
    if (startClef_ && startClef_->GetType() == type)
        return startClef_;
    if (startClef_ && !GetPreviousSystemMeasure()) {
        startClef_->SetTypeWithUndo(recorder, type);
        return startClef_;
    }
    // With a predecessor the clef it hands on stays; this measure gets one of its own at its start.
    CClefChunk* clef = CreateClefWithUndo(recorder, this, 0, recorder.NextObjectId());
    if (clef)
        clef->SetTypeWithUndo(recorder, type);
    return clef;
}

CClefChunk* CMeasure::SetClefRange(COperationRecorder& recorder, int type, int32_t from, int32_t to) {
    if (from < 0)
        from = 0;
    const bool toEnd = to == -1 || to >= kMeasureWidth;
    if (toEnd)
        to = kMeasureWidth;
    if (from > to)
        return nullptr;
    CMeasure* next = GetNextSystemMeasure();
    int oldType = 1;
    if (toEnd && next) {
        if (const CClefChunk* c = next->GetClefAt(0))
            oldType = c->GetType();
    } else if (const CClefChunk* c = GetClefAt(to)) {
        oldType = c->GetType();
    }
    for (CMeasureChunk* chunk : CopyOfList(*this))
        if (chunk->GetTag() == kTagClef && chunk->GetPosition() >= from && chunk->GetPosition() < to &&
            Contains(*this, chunk))
            chunk->DeleteWithUndo(&recorder, nullptr);
    CClefChunk* created = nullptr;
    const CClefChunk* atFrom = GetClefAt(from);
    if (!atFrom || atFrom->GetType() != type) {
        created = CreateClefWithUndo(recorder, this, from, recorder.NextObjectId());
        if (created)
            created->SetTypeWithUndo(recorder, type);
    }
    const CClefChunk* atTo = GetClefAt(to);
    if (!atTo || atTo->GetType() != oldType) {
        CMeasure* where = toEnd ? next : (to < kMeasureWidth ? this : nullptr);
        const int32_t position = toEnd ? 0 : to;
        if (where)
            if (CClefChunk* restore = CreateClefWithUndo(recorder, where, position, recorder.NextObjectId()))
                restore->SetTypeWithUndo(recorder, oldType);
    }
    return created;
}

void CMeasure::RemoveRedundantClefs(COperationRecorder& recorder) {
    const CMeasure* previous = GetPreviousSystemMeasure();
    CClefChunk* current = previous ? previous->GetEndClef() : nullptr;
    for (size_t i = 0; i < chunks_.size();) {
        CMeasureChunk* chunk = chunks_[i].get();
        if (chunk->GetTag() != kTagClef) {
            ++i;
            continue;
        }
        auto* clef = static_cast<CClefChunk*>(chunk);
        if (current && clef != current && clef->GetType() == current->GetType() && clef->GetPosition() == 0) {
            clef->DeleteWithUndo(&recorder, nullptr);
            // The deletion may re-chain the clefs: start again from the clef handed on.
            if (i == 0 || i >= chunks_.size() || chunks_[i].get() == chunk) {
                current = previous ? previous->GetEndClef() : nullptr;
                i = chunks_.empty() || (i < chunks_.size() && chunks_[i].get() == chunk) ? i + 1 : 0;
            }
            continue;
        }
        current = clef;
        ++i;
    }
    endClef_ = current;
}

// --- deleting -------------------------------------------------------------------------------------------

bool CMeasure::DeleteWithUndo(COperationRecorder& recorder) {
    const bool recording = recorder.HasHistory();
    CMeasure* next = GetNextSystemMeasure();
    if (CKeySignatureChunk* key = GetOwnKeySignature()) {
        const int count = key->GetCount();
        const uint8_t kind = key->GetKind();
        const bool flag = key->GetShowChangeAtEnd();
        key->DeleteWithUndo(&recorder, nullptr);
        if (next && recording && !next->GetOwnKeySignature()) {
            recorder.Execute(std::make_unique<COpKeySignatureIns>(next, recorder.NextObjectId()));
            if (CKeySignatureChunk* moved = next->GetOwnKeySignature())
                moved->ChangeWithUndo(recorder, count, kind, flag);
        }
    }
    if (startClef_ != endClef_ && endClef_ && next && next->GetStartClef() == endClef_) {
        const int type = endClef_->GetType();
        const int32_t id = recorder.NextObjectId();
        recorder.Execute(std::make_unique<COpClefIns>(next, 0, id));
        if (CClefChunk* clef = next->GetFirstClefAtStart())
            clef->SetTypeWithUndo(recorder, type);
    }
    if (recording)
        SetRecogRect(recorder, recogRect_);
    DeleteAllChunksWithUndo(recorder, true);
    if (recording) {
        for (int n = 0; n < kParamCount; ++n)
            ChangeParamWithUndo(recorder, n, GetParam(n));
        return recorder.Execute(std::make_unique<COpMeasureDel>(this));
    }
    Unlink(nullptr);
    return true;
}

void CMeasure::ClearRangeWithUndo(COperationRecorder& recorder, uint32_t tag, int32_t from, int32_t to,
                                  bool force, bool startOnly) {
    from = std::max(from, 0);
    to = std::min(to, kMeasureWidth);
    for (CMeasureChunk* chunk : CopyOfList(*this)) {
        // Deleting one chunk can take others with it (a span's segments).
        if (!Contains(*this, chunk))
            continue;
        if (tag != 0 && chunk->GetTag() != tag)
            continue;
        if (startOnly && chunk->GetPosition() != 0)
            continue;
        const int32_t p = chunk->GetPosition();
        if (p < from || p > to)
            continue;
        if (force || !chunk->IsKeptByRangeDelete())
            chunk->DeleteWithUndo(&recorder, nullptr);
    }
}

void CMeasure::ClearTagWithUndo(COperationRecorder& recorder, uint32_t tag, bool force) {
    ClearRangeWithUndo(recorder, tag, 0, kMeasureWidth, force, false);
}

void CMeasure::DeleteVoiceWithUndo(COperationRecorder& recorder, int slot) {
    for (CMeasureChunk* chunk : CopyOfList(*this)) {
        CVerticalEventChunk* e = AsEvent(chunk);
        if (!e || !Contains(*this, e))
            continue;
        if (CDurationChunk* d = e->GetVoiceChunk(slot))
            d->DeleteWithUndo(&recorder, nullptr);
        if (Contains(*this, e) && e->CountVoices(false) == 0)
            e->DeleteWithUndo(&recorder, nullptr);
    }
}

bool CMeasure::DeleteInvisibleTempoMarksWithUndo(COperationRecorder& recorder) {
    bool any = false;
    for (CMeasureChunk* chunk : CopyOfList(*this))
        if (chunk->GetTag() == kTagTempoMark && !static_cast<CTempoMarkChunk*>(chunk)->IsVisible()) {
            chunk->DeleteWithUndo(&recorder, nullptr);
            any = true;
        }
    return any;
}

void CMeasure::DeleteVerticalEventsWithUndo(COperationRecorder& recorder) {
    for (CVerticalEventChunk* e : Events(*this))
        if (Contains(*this, e))
            e->DeleteWithUndo(&recorder, nullptr);
}

void CMeasure::KeepOnlyTagsWithUndo(COperationRecorder& recorder, const std::vector<uint32_t>& tags) {
    for (CMeasureChunk* chunk : CopyOfList(*this))
        // Deleting one end of a span takes its other segments with it: ask first whether the chunk stands.
        if (Contains(*this, chunk) && std::find(tags.begin(), tags.end(), chunk->GetTag()) == tags.end())
            chunk->DeleteWithUndo(&recorder, nullptr);
    if (repeatLast_)
        MakeRepeatLast(recorder, false);
}

// --- restructuring --------------------------------------------------------------------------------------

void CMeasure::SplitAtWithUndo(int32_t x, CMeasure* target, COperationRecorder& recorder) {
    if (!target || target == this || !system_)
        return;
    const int64_t usable = GetSystemUsableWidth();
    if (usable <= 0)
        return;
    const int64_t raw = (int64_t(x) - GetSystemLeftIndent()) * kMeasureWidth / usable;
    const auto cut = static_cast<int32_t>(std::clamp<int64_t>(raw, 0, kMeasureWidth));
    const std::vector<CMeasureChunk*> list = CopyOfList(*this);
    for (CMeasureChunk* chunk : list)
        if (chunk->GetPosition() >= cut)
            chunk->ChangeMeasureWithUndo(&recorder, target);
    for (CMeasureChunk* chunk : list) {
        if (KeepsPlace(chunk))
            continue;
        const int64_t p = chunk->GetPosition();
        int64_t moved = 0;
        if (p < cut)
            moved = cut > 0 ? p * kMeasureWidth / cut : 0;
        else
            moved = cut < kMeasureWidth ? (p - cut) * kMeasureWidth / (kMeasureWidth - cut) : 0;
        if (moved != p)
            chunk->MoveWithUndo(&recorder, static_cast<int32_t>(moved));
        if (CVerticalEventChunk* e = AsEvent(chunk))
            e->MoveAnchoredSpanEnds(&recorder, e->GetPosition());
    }
    if (recogRect_.IsRecognised()) {
        const int32_t width = system_->GetLayoutWidth();
        if (width > 0) {
            const CRecogRect whole = recogRect_;
            const auto column =
                static_cast<int32_t>(whole.left + int64_t(whole.right - whole.left) * x / width);
            CRecogRect left;
            left.Assign(whole.pageIndex, whole.left, whole.top, column, whole.bottom);
            CRecogRect right;
            right.Assign(whole.pageIndex, column, whole.top, whole.right, whole.bottom);
            SetRecogRect(recorder, left);
            target->SetRecogRect(recorder, right);
        }
    }
}

void CMeasure::MoveTextAndTempoWithUndo(COperationRecorder& recorder, CMeasure* target) {
    if (!target || target == this)
        return;
    for (CMeasureChunk* chunk : CopyOfList(*this)) {
        const uint32_t tag = chunk->GetTag();
        if (tag == kTagTempoMark || tag == kTagTempoWord || tag == kTagText)
            chunk->ChangeMeasureWithUndo(&recorder, target);
    }
}

void CMeasure::CopyParamsTo(CMeasure* target, COperationRecorder& recorder, bool withShown) {
    if (!target)
        return;
    int32_t above = gapAbove_;
    int32_t below = gapBelow_;
    int32_t space = staffSpace_;
    const bool mineOssia = staff_ && staff_->IsOssia();
    const bool theirsOssia = target->staff_ && target->staff_->IsOssia();
    if (theirsOssia && !mineOssia) {
        space = static_cast<int32_t>(int64_t(space) * 3 / 4);
        above /= 4;
        below /= 4;
    } else if (!theirsOssia && mineOssia) {
        space = static_cast<int32_t>(int64_t(space) * 4 / 3);
        above = static_cast<int32_t>(std::clamp<int64_t>(int64_t(above) * 4, INT32_MIN, INT32_MAX));
        below = static_cast<int32_t>(std::clamp<int64_t>(int64_t(below) * 4, INT32_MIN, INT32_MAX));
    }
    target->ChangeParamWithUndo(recorder, 0, above);
    target->ChangeParamWithUndo(recorder, 1, below);
    target->ChangeParamWithUndo(recorder, 2, space);
    target->ChangeParamWithUndo(recorder, 3, param3_);
    if (withShown) {
        recorder.Execute(std::make_unique<COpHideMeasure>(target, !shown_));
        if (repeatLast_)
            target->MakeRepeatLast(recorder, true);
    }
}

// --- span markers around emptied content ---------------------------------------------------------------

namespace {

// The first (last) chunk of the measure that is none of clef, span segment or span marker.
const CMeasureChunk* FirstMusic(const CMeasure& measure, bool last) {
    auto plain = [](const CMeasureChunk* c) {
        return c->GetTag() != kTagClef && !c->IsSpanMarker() && !c->IsKeptByRangeDelete();
    };
    const auto& list = measure.Chunks();
    if (last) {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (plain(it->get()))
                return it->get();
    } else {
        for (const auto& c : list)
            if (plain(c.get()))
                return c.get();
    }
    return nullptr;
}

void DeleteSpan(COperationRecorder& recorder, CLongChunkData* data, CScoreObjectList* removed) {
    if (removed) {
        data->CollectSegments(*removed);
        removed->push_back(data);
        removed->push_back(data->GetBeginMarker());
        removed->push_back(data->GetEndMarker());
    }
    data->DeleteWithUndo(&recorder);
}

void RemoveMarkers(CMeasure& measure, COperationRecorder& recorder, CScoreObjectList* removed, bool fromEnd) {
    std::vector<CMeasureChunk*> list = CopyOfList(measure);
    if (fromEnd)
        std::reverse(list.begin(), list.end());
    for (CMeasureChunk* chunk : list) {
        if (removed && std::find(removed->begin(), removed->end(), chunk) != removed->end())
            continue;
        if (chunk->GetTag() == kTagVerticalEvent)
            break;
        if (chunk->IsSpanMarker() && chunk->GetMeasure() == &measure)
            measure.ReanchorSpanMarker(recorder, chunk, removed);
    }
}

} // namespace

void CMeasure::RemoveSpanMarkersAtStart(COperationRecorder& recorder, CScoreObjectList* removed) {
    if (!chunks_.empty())
        RemoveMarkers(*this, recorder, removed, false);
}

void CMeasure::RemoveSpanMarkersAtEnd(COperationRecorder& recorder, CScoreObjectList* removed) {
    if (!chunks_.empty())
        RemoveMarkers(*this, recorder, removed, true);
}

void CMeasure::ReanchorSpanMarker(COperationRecorder& recorder, CMeasureChunk* chunk,
                                  CScoreObjectList* removed) {
    if (!chunk || !chunk->IsSpanMarker())
        return;
    auto* marker = static_cast<CLongChunkEnd*>(chunk);
    CLongChunkData* data = marker->GetData();
    if (!data)
        return;
    const bool begin = marker->IsBeginMarker();
    CLongChunkEnd* partner = begin ? data->GetEndMarker() : data->GetBeginMarker();
    if (!partner) {
        DeleteSpan(recorder, data, removed);
        return;
    }
    const std::vector<CVerticalEventChunk*> events = Events(*this);
    if (!events.empty()) {
        const CVerticalEventChunk* e = begin ? events.front() : events.back();
        const bool crossed =
            begin ? partner->GetPosition() < e->GetPosition() : e->GetPosition() < partner->GetPosition();
        if (crossed)
            DeleteSpan(recorder, data, removed);
        else
            marker->MoveWithUndo(&recorder, begin ? e->GetPosition() - 1 : e->GetPosition() + 1);
        return;
    }
    if (partner->GetMeasure() == this) {
        DeleteSpan(recorder, data, removed);
        return;
    }
    CMeasure* neighbour = begin ? GetNextSystemMeasure() : GetPreviousSystemMeasure();
    if (!neighbour) {
        DeleteSpan(recorder, data, removed);
        return;
    }
    marker->ChangeMeasureWithUndo(&recorder, neighbour);
    const CMeasureChunk* music = FirstMusic(*neighbour, !begin);
    const int32_t position = music ? music->GetPosition() + (begin ? -1 : 1) : (begin ? 0 : kMeasureWidth);
    marker->MoveWithUndo(&recorder, std::clamp(position, 0, kMeasureWidth));
}

// --- pasting --------------------------------------------------------------------------------------------

void CMeasure::PasteWithUndo(CMeasure* target, COperationRecorder& recorder, CMeasurePasteMap& clipboard,
                             uint32_t pasteOptions, int32_t positionOffset) {
    while (target && positionOffset >= kMeasureWidth) {
        target = target->GetNextSystemMeasure();
        positionOffset -= kMeasureWidth;
    }
    if (!target)
        return;
    if (staff_)
        clipboard.staves.emplace(staff_->GetId(), target->GetStaff());
    recorder.Execute(std::make_unique<COpHideMeasure>(target, !shown_));
    if (positionOffset == 0)
        target->MakeRepeatLast(recorder, repeatLast_);
    for (CMeasureChunk* chunk : CopyOfList(*this))
        chunk->PasteWithUndo(target, &recorder, clipboard.objects, pasteOptions, positionOffset);
    auto optionByte = [&](int n) { return ((pasteOptions >> (8 * (n - 1))) & 0xFF) != 0; };
    if (pasteOptions == 0 || optionByte(4) || (optionByte(1) && optionByte(3))) {
        if (const CKeySignatureChunk* own = GetOwnKeySignature()) {
            own->PasteWithUndo(target, recorder, clipboard.objects);
        } else {
            bool anyBefore = target->GetKeySignature() != nullptr;
            for (CMeasure* m = target->GetPreviousSystemMeasure(); m && !anyBefore;
                 m = m->GetPreviousSystemMeasure())
                anyBefore = m->GetKeySignature() != nullptr;
            if (!anyBefore)
                for (CMeasure* m = target->GetNextSystemMeasure(); m; m = m->GetNextSystemMeasure())
                    if (CKeySignatureChunk* found = m->GetOwnKeySignature()) {
                        found->PasteWithUndo(target, recorder, clipboard.objects);
                        break;
                    }
        }
        if (target->GetSystemIndex() == 0 && !target->FindFirstChunkOfTag(kTagClef)) {
            for (CMeasure* m = target->GetNextSystemMeasure(); m; m = m->GetNextSystemMeasure()) {
                auto* found = static_cast<CClefChunk*>(m->FindFirstChunkOfTag(kTagClef));
                if (!found)
                    continue;
                const int type = found->GetType();
                recorder.Execute(std::make_unique<COpClefIns>(target, 0, recorder.NextObjectId()));
                if (CClefChunk* inserted = target->GetFirstClefAtStart())
                    recorder.Execute(std::make_unique<COpClefChg>(inserted, type));
                found->DeleteWithUndo(&recorder, nullptr);
                break;
            }
        }
        for (int n = 0; n < kParamCount; ++n)
            target->ChangeParamWithUndo(recorder, n, GetParam(n));
    }
    target->UpdateVerticalEvents(recorder, false, clipboard.followingUpdatedByCaller);
    clipboard.measures.push_back({GetId(), target, 0});
    if (clipboard.objects)
        clipboard.objects->AddAt(GetId(), 0, target);
    if (positionOffset >= 1)
        if (CMeasure* next = target->GetNextSystemMeasure()) {
            clipboard.measures.push_back({GetId(), next, kMeasureWidth - positionOffset});
            if (clipboard.objects)
                clipboard.objects->AddAt(GetId(), kMeasureWidth - positionOffset, next);
        }
}

// --- operations over events and chunks of a kind --------------------------------------------------------

void CMeasure::ShiftSelectedWithUndo(COperationRecorder& recorder, int steps, int staffChange) {
    for (CVerticalEventChunk* e : Events(*this))
        for (int slot = 0; slot < kSlots; ++slot)
            if (CDurationChunk* d = e->GetVoiceChunk(slot); d && d->IsSelected())
                d->ShiftWithUndo(&recorder, steps, staffChange);
}

void CMeasure::LayoutVoices() {
    for (CVerticalEventChunk* e : Events(*this))
        e->LayoutVoices();
}

void CMeasure::SwapSelectedVoicesWithUndo(COperationRecorder& recorder) {
    for (CVerticalEventChunk* e : Events(*this))
        if (IsSelectedEvent(e))
            e->SwapSelectedVoices(&recorder);
}

void CMeasure::ToggleHookSidesWithUndo(COperationRecorder& recorder) {
    for (CVerticalEventChunk* e : Events(*this))
        if (IsSelectedEvent(e))
            for (int slot = 0; slot < kSlots; ++slot)
                if (CStemChunk* s = StemOf(e->GetVoiceChunk(slot)); s && s->IsSelected())
                    s->ToggleHookSideWithUndo(&recorder);
}

void CMeasure::ClearArticulationsWithUndo(COperationRecorder& recorder) {
    for (CVerticalEventChunk* e : Events(*this))
        if (IsSelectedEvent(e))
            e->ClearArticulationsWithUndo(&recorder);
}

void CMeasure::ChangeArticulationWithUndo(COperationRecorder& recorder, int mark, int placement) {
    for (CVerticalEventChunk* e : Events(*this))
        if (IsSelectedEvent(e))
            for (int slot = 0; slot < kSlots; ++slot)
                if (CStemChunk* s = StemOf(e->GetVoiceChunk(slot)); s && s->IsSelected())
                    s->ChangeArticulationWithUndo(&recorder, mark, placement != 0);
}

void CMeasure::RepairTiesWithUndo(COperationRecorder& recorder) {
    for (CVerticalEventChunk* e : Events(*this))
        for (int slot = 0; slot < kSlots; ++slot)
            if (CStemChunk* s = StemOf(e->GetVoiceChunk(slot)))
                s->RepairTiesWithUndo(&recorder);
}

void CMeasure::ResetTextStylesWithUndo(COperationRecorder& recorder, int value) {
    for (CMeasureChunk* chunk : CopyOfList(*this))
        if (chunk->GetTag() == kTagText)
            static_cast<CTextChunk*>(chunk)->ResetStyleWithUndo(&recorder, value);
}

void CMeasure::SetSelectedTextStyleWithUndo(COperationRecorder& recorder, int style) {
    for (CMeasureChunk* chunk : CopyOfList(*this))
        if (chunk->GetTag() == kTagText && chunk->IsSelected())
            static_cast<CTextChunk*>(chunk)->SetStyleWithUndo(&recorder, style);
}

void CMeasure::RemapTextStyles(COperationRecorder& recorder, const std::map<int, int>& styleMap) {
    for (CMeasureChunk* chunk : CopyOfList(*this)) {
        if (chunk->GetTag() != kTagText)
            continue;
        auto* text = static_cast<CTextChunk*>(chunk);
        const auto it = styleMap.find(text->GetStyle());
        if (it == styleMap.end())
            continue;
        CStyledText copy = text->Text();
        copy.style = it->second;
        text->SetTextWithUndo(&recorder, copy);
    }
}

void CMeasure::SetDynamicsVolumeWithUndo(COperationRecorder& recorder, int volume, int dynamicsType) {
    for (CMeasureChunk* chunk : CopyOfList(*this))
        if (chunk->GetTag() == kTagDynamicsSymbol) {
            auto* d = static_cast<CDynaSymbolChunk*>(chunk);
            if (d->GetType() == dynamicsType)
                d->SetVolumeWithUndo(&recorder, volume);
        }
}

void CMeasure::SetTempoWordTempoWithUndo(COperationRecorder& recorder, int tempo, int wordType) {
    for (CMeasureChunk* chunk : CopyOfList(*this))
        if (chunk->GetTag() == kTagTempoWord) {
            auto* w = static_cast<CTempoSymbolChunk*>(chunk);
            if (w->GetType() == wordType)
                w->SetTempoWithUndo(&recorder, tempo);
        }
}

void CMeasure::SetArpeggioStyleWithUndo(COperationRecorder& recorder, uint8_t style) {
    for (CVerticalEventChunk* e : Events(*this))
        if (auto* a = static_cast<CArpeggioChunk*>(e->GetArpeggio()))
            a->SetStyleWithUndo(recorder, style);
}

void CMeasure::ChangeDurationParamWithUndo(COperationRecorder& recorder, int parameter, int32_t value,
                                           bool stems, bool rests) {
    for (CVerticalEventChunk* e : Events(*this))
        for (int slot = 0; slot < kSlots; ++slot) {
            CDurationChunk* d = e->GetVoiceChunk(slot);
            if (!d)
                continue;
            const bool isStem = d->GetTag() == kTagStem;
            if ((isStem && stems) || (!isStem && rests))
                d->ChangeParamWithUndo(&recorder, parameter, value);
        }
}

bool CMeasure::SetDefaultVelocityWithUndo(COperationRecorder& recorder) {
    bool any = false;
    for (CVerticalEventChunk* e : Events(*this))
        if (e->GetAverageVelocity() != 85) {
            e->SetVelocityWithUndo(&recorder, 85);
            any = true;
        }
    return any;
}

namespace {

// Values move toward the middle of their range: v + factor x (mid - v) + 0.5, truncated toward zero.
template <class Get, class Set, class Item>
bool CompressToward(const std::vector<Item*>& items, double factor, int lo, int hi, int floor, int ceiling,
                    Get get, Set set) {
    if (!(factor > 0.0 && factor < 1.0))
        return false;
    for (Item* item : items) {
        lo = std::min(lo, get(item));
        hi = std::max(hi, get(item));
    }
    if (lo >= hi)
        return false;
    const int mid = (lo + hi) / 2;
    bool any = false;
    for (Item* item : items) {
        const int v = get(item);
        const auto t = static_cast<int>(std::trunc(factor * (mid - v) + 0.5));
        const int value = std::clamp(v + t, floor, ceiling);
        if (value != v) {
            set(item, value);
            any = true;
        }
    }
    return any;
}

} // namespace

bool CMeasure::CompressVelocitiesWithUndo(COperationRecorder& recorder, double factor) {
    return CompressToward(
        Events(*this), factor, 127, 0, 0, 127, [](CVerticalEventChunk* e) { return e->GetAverageVelocity(); },
        [&](CVerticalEventChunk* e, int v) { e->SetVelocityWithUndo(&recorder, v); });
}

bool CMeasure::CompressTempiWithUndo(COperationRecorder& recorder, double factor) {
    std::vector<CTempoMarkChunk*> marks;
    for (const auto& c : chunks_)
        if (c->GetTag() == kTagTempoMark)
            marks.push_back(static_cast<CTempoMarkChunk*>(c.get()));
    return CompressToward(
        marks, factor, 200, 30, 30, 200, [](CTempoMarkChunk* m) { return m->GetQuarterTempo(); },
        [&](CTempoMarkChunk* m, int v) { m->SetQuarterTempoWithUndo(&recorder, v); });
}

void CMeasure::MergeSelectedEventsWithUndo(COperationRecorder& recorder) {
    for (size_t i = 0; i < chunks_.size(); ++i) {
        CVerticalEventChunk* e = AsEvent(chunks_[i].get());
        if (!e || !IsSelectedEvent(e))
            continue;
        // Each round empties the next event or stops: bounded by the events in the list.
        for (size_t guard = chunks_.size(); guard > 0 && e->CountVoices(false) < kSlots; --guard) {
            CVerticalEventChunk* next = static_cast<CVerticalEventChunk*>(FindNextVerticalEvent(e));
            if (!next || !IsSelectedEvent(next))
                break;
            const int before = next->CountVoices(false);
            next->MoveSelectedVoicesTo(&recorder, e);
            if (next->CountVoices(false) == 0)
                next->DeleteWithUndo(&recorder, nullptr);
            else if (next->CountVoices(false) == before)
                break;
        }
    }
}

void CMeasure::SplitSelectedEventsWithUndo(COperationRecorder& recorder) {
    for (CVerticalEventChunk* e : Events(*this)) {
        if (!Contains(*this, e) || !IsSelectedEvent(e) || e->CountVoices(false) < 2)
            continue;
        e->SplitSelectedVoices(&recorder);
        if (Contains(*this, e) && e->CountVoices(false) == 0)
            e->DeleteWithUndo(&recorder, nullptr);
    }
}

void CMeasure::UpdateVerticalEvents(COperationRecorder& recorder, bool graceOnly, bool noNeighbours) {
    auto reorder = [&recorder](CMeasure& m, bool graceOnlyHere) {
        const std::vector<CVerticalEventChunk*> events = Events(m);
        if (!graceOnlyHere)
            for (CVerticalEventChunk* e : events)
                if (!e->IsGrace())
                    e->ReorderVoicesWithUndo(&recorder, true);
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if ((*it)->IsGrace())
                (*it)->ReorderVoicesWithUndo(&recorder, true);
        m.ComputeSystemEventTimes();
    };
    reorder(*this, graceOnly);
    if (graceOnly || noNeighbours)
        return;
    // Each measure of the following systems updates in full and the grace events of the one before it;
    // walked here rather than by recursion so that a long staff cannot exhaust the stack.
    if (CMeasure* previous = GetPreviousSystemMeasure())
        reorder(*previous, true);
    for (CMeasure* m = GetNextSystemMeasure(); m; m = m->GetNextSystemMeasure()) {
        reorder(*m, false);
        if (CMeasure* previous = m->GetPreviousSystemMeasure())
            reorder(*previous, true);
    }
}

// --- selection ------------------------------------------------------------------------------------------

void CMeasure::DeselectAll() {
    for (const auto& c : chunks_)
        c->Deselect();
    if (keySignature_)
        keySignature_->Deselect();
    DeselectMeasure();
}

void CMeasure::ClearMarks() {
    for (const auto& c : chunks_)
        c->ClearMarks();
    if (keySignature_)
        keySignature_->Unhighlight();
    UnmarkMeasure();
}

void CMeasure::SelectAll(std::vector<CChunk*>& selection, std::vector<CMeasure*>* measures) {
    if (CTimeSignatureChunk* time = GetSystemTimeSignature())
        selection.push_back(time);
    for (const auto& c : chunks_) {
        if (CVerticalEventChunk* e = AsEvent(c.get()))
            e->AddAllToSelection(selection);
        else
            selection.push_back(c.get());
    }
    if (measures)
        measures->push_back(this);
}

void CMeasure::AddSelectedToSelection(std::vector<CChunk*>& selection, std::vector<CMeasure*>* measures) {
    if (measureSelected_) {
        SelectAll(selection, measures);
        return;
    }
    if (CTimeSignatureChunk* time = GetSystemTimeSignature(); time && time->IsSelected())
        selection.push_back(time);
    for (const auto& c : chunks_) {
        if (CVerticalEventChunk* e = AsEvent(c.get()))
            e->AddSelectedToSelection(selection);
        else if (c->IsSelected())
            selection.push_back(c.get());
    }
}

void CMeasure::MarkForMidiRefresh(const int* slotList, int count, bool value, bool skipOthers) {
    static constexpr uint32_t kMarkedSpans[] = {
        MakeTag("al8["), MakeTag("al8]"), MakeTag("cre["), MakeTag("cre]"), MakeTag("dyn["),
        MakeTag("dyn]"), MakeTag("slu["), MakeTag("slu]"), MakeTag("tup["), MakeTag("tup]")};
    for (const auto& c : chunks_) {
        const uint32_t tag = c->GetTag();
        if (std::find(std::begin(kMarkedSpans), std::end(kMarkedSpans), tag) != std::end(kMarkedSpans)) {
            if (!skipOthers)
                static_cast<CLongChunkEnd*>(c.get())->SelectByVoices(slotList, count, value);
        } else if (CVerticalEventChunk* e = AsEvent(c.get())) {
            e->MarkVoices(slotList, count, value);
        } else if (!skipOthers) {
            c->SetSavedSelection(true);
        }
    }
    if (keySignature_)
        keySignature_->SetSavedSelection(true);
}

void CMeasure::CollectNoteHeads(std::vector<CNoteChunk*>& list) const {
    for (const auto& c : chunks_) {
        // A visiting event stands here for a chord of the staff above or below that reaches this staff.
        CVerticalEventChunk* e = AsEvent(c.get());
        if (!e && c->GetTag() == kTagVisitingEvent)
            e = dynamic_cast<CVerticalEventChunk*>(static_cast<CVisitingVe*>(c.get())->GetOwner());
        if (!e)
            continue;
        for (int slot = 0; slot < kSlots; ++slot)
            if (CStemChunk* s = StemOf(e->GetVoiceChunk(slot)))
                for (const auto& head : s->Noteheads())
                    list.push_back(head.get());
    }
}

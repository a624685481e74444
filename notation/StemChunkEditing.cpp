// Changes to a stem that the user makes, each through the operations that undo it: articulations,
// deleting, creating, splitting a chord, copying, ties.
#include "notation/StemChunk.h"

#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/LongChunkOperations.h"
#include "notation/LongTremoloChunk.h"
#include "notation/NoteChunk.h"
#include "notation/NoteOperations.h"
#include "notation/OttavaChunk.h"
#include "notation/SlurChunk.h"
#include "notation/TieChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Undo-step captions.
constexpr int32_t kCaptionChangeArticulation = 44041;
constexpr int32_t kCaptionDeleteArticulation = 44042;
constexpr int32_t kCaptionDeleteNote = 44048;

// Property changes of a stem through the operation that undoes them (directly when nothing is recorded).
void ParamWithUndo(CDurationChunk* chunk, COperationRecorder* recorder, int code, int32_t value) {
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpStemParamChg>(chunk, code, value));
    else
        SetDurationChunkProperty(chunk, code, value);
}

// Hiding has an operation of its own, so it does not go through the numbered codes that
// ParamWithUndo takes.
void HiddenWithUndo(CDurationChunk* chunk, COperationRecorder* recorder, bool hidden) {
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpHideDurationChunk>(chunk, hidden));
    else
        chunk->SetHidden(hidden);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Articulations

void CStemChunk::SetArticulations(const CArticulationRecord& record) {
    articulations_ = record;
    // The MIDI articulation groups are made again from the record when the MIDI model converts the measure
    // (the operation reported the change).
}

void CStemChunk::SetArticulationsWithUndo(COperationRecorder* recorder, const CArticulationRecord& record) {
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpStemArticulationChg>(this, record));
    else
        SetArticulations(record);
}

// Works on a copy of the whole record and hands it on as one change. The side matters only for
// types 1 to 4 and 13 to 15; strokes, bowing and the sforzando kinds ignore it.
void CStemChunk::ChangeArticulationWithUndo(COperationRecorder* recorder, int type, bool above) {
    using R = CArticulationRecord;
    CArticulationRecord record = articulations_;
    // The side is kept in the sign: 0xFF is the byte pattern of -1, for above, and 1 means below.
    // The fermata follows the same rule in DeleteWithUndo.
    const uint8_t v = above ? 0xFF : 1;
    // A stem carries one of the three ornaments at a time, and the ornament accidentals go
    // whenever one is set. With a turn present, type 14 sets the mordent, then zeroes the turn,
    // the inverted mordent and both accidentals.
    auto clearOrnaments = [&record](int keep) {
        for (int i : {R::kTurn, R::kMordent, R::kInvertedMordent})
            if (i != keep)
                record.Set(i, 0);
        record.Set(R::kOrnamentAccidental1, 0);
        record.Set(R::kOrnamentAccidental2, 0);
    };
    switch (type) {
    case 1:
        record.Set(R::kStaccato, v);
        break;
    case 2:
        record.Set(R::kTenuto, v);
        break;
    case 3:
        record.Set(R::kAccent, v);
        break;
    case 4:
        record.Set(R::kSoftAccent, v);
        break;
    case 5:
    case 6:
    case 7:
    case 8:
        // Types 5 to 8 stand for one to four strokes, so type 7 stores 3.
        record.Set(R::kTremoloStrokes, static_cast<uint8_t>(type - 4));
        break;
    case 9:
        record.Set(R::kBowing, R::kDownBow);
        break;
    case 10:
        record.Set(R::kBowing, R::kUpBow);
        break;
    // Types 11 and 12 write the same field, so the later choice replaces the earlier one. Types 9
    // and 10 share the bowing field in the same way.
    case 11:
        record.Set(R::kAccentKind, R::kSforzando);
        break;
    case 12:
        record.Set(R::kAccentKind, R::kSforzato);
        break;
    case 13:
        record.Set(R::kTurn, v);
        clearOrnaments(R::kTurn);
        break;
    case 14:
        record.Set(R::kMordent, v);
        clearOrnaments(R::kMordent);
        break;
    case 15:
        record.Set(R::kInvertedMordent, v);
        clearOrnaments(R::kInvertedMordent);
        break;
    default:
        // An unknown type leaves before Begin, so no empty undo step is opened.
        return;
    }
    // Begin and End need only a recorder to exist, while Records decides whether a change becomes
    // an operation. Each Begin must meet its End on every path out.
    if (recorder)
        recorder->Begin(kCaptionChangeArticulation);
    SetArticulationsWithUndo(recorder, record);
    if (recorder)
        recorder->End();
}

// ---------------------------------------------------------------------------------------------------------
// Deleting

bool CStemChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) {
    // Without a rectangle no part is named, and the whole stem is deleted.
    const uint32_t part = rect ? rect->flags : 0;
    // A hit on the marks deletes only the marks of that side and leaves the stem in place. If both
    // flags are set, the side above wins.
    if (part & (CHitRect::kFlagMarksAbove | CHitRect::kFlagMarksBelow)) {
        const bool above = (part & CHitRect::kFlagMarksAbove) != 0;
        if (recorder)
            recorder->Begin(kCaptionDeleteArticulation);
        // A negative fermata stands above and a positive one below, so it goes only when it lies
        // on the side being cleared. Zero, no fermata, passes neither test.
        if (above ? GetFermata() < 0 : GetFermata() > 0)
            ParamWithUndo(this, recorder, kParamFermata, 0);
        CArticulationRecord record = articulations_;
        if (above)
            record.ClearMarksAbove();
        else
            record.ClearMarksBelow();
        SetArticulationsWithUndo(recorder, record);
        if (recorder)
            recorder->End();
        return true;
    }
    if (recorder)
        recorder->Begin(kCaptionDeleteNote);
    // These changes must be recorded while the stem still exists and before its removal. Undo runs
    // backwards, so it meets the re-created stem first and can then restore the values on it.
    if (Records(recorder)) {
        // Undo re-creates a bare stem; these bring back what it carried.
        CArticulationRecord defaults;
        SetArticulationsWithUndo(recorder, defaults);
        // Unlike its neighbours, which go back to defaults, this call passes the length the stem
        // already has.
        SetStemHeightWithUndo(recorder, stemLength_);
        ParamWithUndo(this, recorder, kParamDots, 0);
        ParamWithUndo(this, recorder, kParamVoiceOrder, 0);
        ParamWithUndo(this, recorder, kParamFermata, 0);
        ParamWithUndo(this, recorder, kParamFermataTempo, kDefaultFermataTempo);
        HiddenWithUndo(this, recorder, false);
    }
    // The front is read afresh on each pass because a deleted head leaves the list, which would
    // upset an iterator. The loop ends only if each delete really takes its head out.
    while (!noteheads_.empty())
        noteheads_.front()->DeleteWithUndo(recorder, nullptr);
    // The local pointer keeps the beam at hand for the count below, even if leaving the beam
    // clears beam_.
    if (CBeamChunkData* beam = beam_) {
        // Undo puts the stem back into its beam; a beam left without stems goes too.
        if (Records(recorder))
            recorder->Execute(std::make_unique<COpLongChunkDeassociate>(beam, GetMeasure(),
                                                                        GetVerticalEvent(), this, nullptr));
        else
            beam->RemoveStem(this);
        if (beam->GetStemCount() == 0)
            beam->DeleteWithUndo(recorder);
    }
    // A beam can live on with its other stems, but a two-note tremolo cannot lose one, so it is
    // deleted whole.
    if (RareTremolo())
        RareTremolo()->DeleteWithUndo(recorder);
    // The removal comes last, as it may destroy this stem. After it only the local result and the
    // recorder are used, and no member may be touched.
    bool done;
    if (Records(recorder))
        done = recorder->Execute(std::make_unique<COpStemDel>(this));
    else
        done = RemoveDurationChunk(this);
    if (recorder)
        recorder->End();
    return done;
}

// ---------------------------------------------------------------------------------------------------------
// Creation

CStemChunk* CreateStemWithUndo(COperationRecorder* recorder, CVerticalEventChunk* event, int slot,
                               int noteValue) {
    if (event == nullptr)
        return nullptr;
    // A slot out of range, such as the -1 from SplitChordWithUndo, skips the search for a present
    // chunk. In a valid slot, a chunk that is not a stem is deleted to make room.
    if (slot >= 0 && slot < CVerticalEventChunk::kVoiceSlots) {
        CDurationChunk* present = event->GetVoiceChunk(slot);
        // The present stem keeps its own note value; the one asked for is ignored.
        if (present != nullptr && present->GetTag() == kTagStem)
            return static_cast<CStemChunk*>(present);
        if (present != nullptr)
            present->DeleteWithUndo(recorder, nullptr);
    }
    const int32_t id = recorder ? recorder->NextObjectId() : 0;
    if (Records(recorder)) {
        recorder->Execute(std::make_unique<COpStemIns>(event, slot, 0, noteValue, id));
    } else {
        int used = slot;
        CreateDurationChunk(event, used, 0, noteValue, id);
    }
    // The new stem is looked up by id, since the slot asked for may have been -1. Callers must
    // expect null when nothing was created.
    CChunk* child = event->FindChild(id);
    return child && child->GetTag() == kTagStem ? static_cast<CStemChunk*>(child) : nullptr;
}

CNoteChunk* CreateNoteHeadWithUndo(COperationRecorder* recorder, CStemChunk* stem, int32_t heightWord) {
    if (stem == nullptr)
        return nullptr;
    const int32_t id = recorder ? recorder->NextObjectId() : 0;
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpNoteHeadIns>(stem, heightWord, id));
    else
        AddNoteHead(stem, id, heightWord);
    // The stem finds the head by its id; the result is null if the head was not added.
    return static_cast<CNoteChunk*>(stem->FindChild(id));
}

// ---------------------------------------------------------------------------------------------------------
// Splitting a chord, the hook side

void CStemChunk::SplitChordWithUndo(COperationRecorder* recorder) {
    CVerticalEventChunk* event = GetVerticalEvent();
    const size_t n = noteheads_.size();
    // The split needs an even, non-zero number of heads and a free slot, otherwise nothing
    // changes. Four heads become two and two; three are left alone.
    if (event == nullptr || n == 0 || n % 2 != 0 || event->GetFreeVoiceSlot() < 0)
        return;
    // This stem keeps the upper heads, so it must point up: a length of -1792 becomes 1792. In a
    // beam the direction belongs to the beam, which is flipped whole and only from its first stem.
    if (IsStemDown()) {
        if (!IsBeamed())
            SetStemHeightWithUndo(recorder, -stemLength_);
        else if (IsFirstOfBeam())
            beam_->FlipWithUndo(recorder);
    }
    // The slot is -1 so that a stem already in the event is not returned in place of a new one.
    CStemChunk* lower = CreateStemWithUndo(recorder, event, -1, GetNoteValue());
    if (lower == nullptr)
        return;
    ParamWithUndo(lower, recorder, kParamDots, GetDots());
    // A stem that is drawn starts with the positive default length, so negating it turns the lower
    // voice down, from 1792 to -1792.
    if (!lower->IsBeamed())
        lower->SetStemHeightWithUndo(recorder, -lower->GetStemLength());
    // The heads are sorted from the lowest up and each move shortens the list, so the front is
    // always the next to go. The count n was taken before the loop and must not be read again from
    // the list.
    for (size_t i = 0; i < n / 2; ++i) {
        CNoteChunk* lowest = noteheads_.front().get();
        // Without recording, ownership passes from this stem to the lower one through the released
        // pointer, and the raw-pointer overload links the head to its new stem.
        if (Records(recorder))
            recorder->Execute(std::make_unique<COpNoteHeadChgStem>(lowest, lower));
        else if (std::unique_ptr<CNoteChunk> taken = RemoveNotehead(lowest))
            lower->AddNotehead(taken.release());
    }
}

void CStemChunk::ToggleHookSideWithUndo(COperationRecorder* recorder) {
    // Any side other than 0 goes back to 0, and 0 becomes 1.
    ParamWithUndo(this, recorder, kParamHookSide, hookSide_ ? 0 : 1);
}

// ---------------------------------------------------------------------------------------------------------
// Copying

void CStemChunk::CopyToWithUndo(CVerticalEventChunk* target, int voiceSlot, COperationRecorder* recorder,
                                CPasteAssociationsMap* pasteMap, unsigned) {
    // If the slot already holds a stem, that stem is the copy: its length, dots and marks are
    // overwritten and the heads are added to those it has. Beam, tremolo and slurs are not copied
    // here.
    CStemChunk* copy = CreateStemWithUndo(recorder, target, voiceSlot, GetNoteValue());
    if (copy == nullptr)
        return;
    // The pair is entered before the heads are copied, as they receive the same map.
    if (pasteMap)
        pasteMap->Insert(GetId(), copy);
    // The stem's own length is copied, not the one its beam gave it. Note values below 3 get 0
    // whatever length is stored.
    copy->SetStemHeightWithUndo(recorder, GetNoteValue() < 3 ? 0 : stemLength_);
    ParamWithUndo(copy, recorder, kParamVoiceOrder, GetVoiceOrder());
    ParamWithUndo(copy, recorder, kParamFermata, GetFermata());
    ParamWithUndo(copy, recorder, kParamFermataTempo, GetFermataTempo());
    ParamWithUndo(copy, recorder, kParamDots, GetDots());
    copy->SetArticulationsWithUndo(recorder, articulations_);
    // The heads get no paste options: a pasted head takes the pitch of its new place.
    for (const auto& h : noteheads_)
        h->CopyToWithUndo(copy, recorder, pasteMap, nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Ties

bool CStemChunk::HasTieCandidate() const {
    // A head that already has an outgoing tie counts too, so true does not mean that
    // TieAllWithUndo would add one.
    return std::any_of(noteheads_.begin(), noteheads_.end(), [](const auto& h) {
        return h->CanTieForward() || h->GetLink(CNoteChunk::kOutgoingTie) != nullptr;
    });
}

bool CStemChunk::HasOutgoingTie() const {
    return std::any_of(noteheads_.begin(), noteheads_.end(),
                       [](const auto& h) { return h->GetLink(CNoteChunk::kOutgoingTie) != nullptr; });
}

void CStemChunk::TieAllWithUndo(COperationRecorder* recorder, bool flip) {
    constexpr int32_t kCaptionInsertMultipleTie = 44051;
    if (recorder)
        recorder->Begin(kCaptionInsertMultipleTie);
    for (const auto& h : noteheads_) {
        if (!h->CanTieForward())
            continue;
        auto* tie = dynamic_cast<CTieChunkData*>(h->AutoTieToNextWithUndo(recorder, false));
        // Flipping reverses the side the new tie was given; it does not force a fixed side.
        if (flip && tie)
            tie->ChangePropertyWithUndo(recorder, CTieChunkData::kPropertyBelow, tie->IsBelow() ? 0 : 1);
    }
    if (recorder)
        recorder->End();
}

void CStemChunk::UntieAllWithUndo(COperationRecorder* recorder) {
    constexpr int32_t kCaptionDeleteMultipleTie = 44053;
    if (recorder)
        recorder->Begin(kCaptionDeleteMultipleTie);
    for (const auto& h : noteheads_)
        h->DeleteOutgoingTieWithUndo(recorder);
    if (recorder)
        recorder->End();
}

void CStemChunk::RepairTiesWithUndo(COperationRecorder* recorder) {
    // The stems to tie again at the end. One may appear twice, when two heads find their sources
    // in the same chord.
    std::vector<CStemChunk*> retie{this};
    // Repairs change the head list's ties, not the heads: a copy keeps the walk steady.
    std::vector<CNoteChunk*> heads;
    for (const auto& h : noteheads_)
        heads.push_back(h.get());
    for (CNoteChunk* h : heads) {
        // An incoming tie that lacks an end is joined to a source if one is found, and deleted if
        // not. Note 0 of a tie is its start and note 1 its end.
        if (CTieChunkData* in = h->GetIncomingTie(); in && !in->IsComplete()) {
            if (CNoteChunk* source = h->FindTieSource()) {
                in->SetNote(0, source);
                in->RebuildSegments();
                retie.push_back(source->GetStem());
            } else {
                in->DeleteWithUndo(recorder);
            }
        }
        if (CTieChunkData* out = h->GetOutgoingTie(); out && !out->IsComplete()) {
            if (CNoteChunk* target = h->FindTieTarget()) {
                // The target gives up the incoming tie it has before this one takes its place, so
                // that two ties do not end on one head.
                if (CTieChunkData* taken = target->GetIncomingTie())
                    taken->DeleteWithUndo(recorder);
                out->SetNote(1, target);
                out->RebuildSegments();
            } else {
                out->DeleteWithUndo(recorder);
            }
        }
    }
    // A stem left without any outgoing tie stays untied. One tie is enough to have all its heads
    // tied that can be: in a chord of three with one tied, the other two may gain ties.
    for (CStemChunk* stem : retie)
        if (stem && stem->HasOutgoingTie())
            stem->TieAllWithUndo(recorder, false);
}

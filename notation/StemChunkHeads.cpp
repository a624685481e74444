// The stem's noteheads: adding, finding and ordering them, their accidentals and the arpeggio's range.
#include "notation/StemChunk.h"

#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/LongTremoloChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/TieChunk.h"
#include "notation/VerticalEventChunk.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

bool HeadOrder(const std::unique_ptr<CNoteChunk>& a, const std::unique_ptr<CNoteChunk>& b) {
    // Staff below first, then own staff, then the staff above; the index grows downwards.
    const int sa = height::StaffIndex(a->GetHeight());
    const int sb = height::StaffIndex(b->GetHeight());
    if (sa != sb)
        return sa > sb;
    return a->GetStep() < b->GetStep();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Noteheads

bool CStemChunk::AddNotehead(CNoteChunk* head) {
    if (head == nullptr)
        return false;
    FileNotehead(head);
    AfterNoteheadsChanged();
    return true;
}

void CStemChunk::AfterNoteheadsChanged() {
    Resort();
    // The beam line keeps its place; the stems' lengths to it change with the heads.
    if (beam_ != nullptr)
        beam_->LayoutSegments();
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    if (CVerticalEventChunk* event = GetVerticalEvent())
        event->RefreshAccidentalsAndLayout();
}

void CStemChunk::FileNotehead(CNoteChunk* head) {
    const bool listed =
        std::any_of(noteheads_.begin(), noteheads_.end(), [head](const auto& h) { return h.get() == head; });
    if (!listed)
        noteheads_.emplace_back(head);
    head->AttachStem(this);
}

CNoteChunk* CStemChunk::AddNotehead(std::unique_ptr<CNoteChunk> head) {
    CNoteChunk* raw = head.release();
    AddNotehead(raw);
    return raw;
}

std::unique_ptr<CNoteChunk> CStemChunk::RemoveNotehead(CNoteChunk* head) {
    auto it =
        std::find_if(noteheads_.begin(), noteheads_.end(), [head](const auto& h) { return h.get() == head; });
    if (it == noteheads_.end())
        return nullptr;
    std::unique_ptr<CNoteChunk> out = std::move(*it);
    noteheads_.erase(it);
    out->AttachStem(nullptr);
    AfterNoteheadsChanged();
    return out;
}

CNoteChunk* CStemChunk::AddNewNoteHead(int32_t id, int32_t heightWord) {
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    return AddNotehead(std::make_unique<CNoteChunk>(id, heightWord, 0));
}

CNoteChunk* CStemChunk::FindNoteHeadByPosition(int32_t heightWord) const {
    for (const auto& h : noteheads_)
        if (h->GetHeight() == heightWord)
            return h.get();
    return nullptr;
}

CNoteChunk* CStemChunk::FindNoteHeadByMidiKey(int key) const {
    for (const auto& h : noteheads_)
        if (h->GetSoundingKey(false) == key)
            return h.get();
    return nullptr;
}

CNoteChunk* CStemChunk::GetNextNoteHead(const CNoteChunk* head) const {
    if (head == nullptr)
        return noteheads_.empty() ? nullptr : noteheads_.front().get();
    const int i = GetNoteHeadIndex(head);
    return i < 0 ? nullptr : GetNoteHeadAt(i + 1);
}

int CStemChunk::GetNoteHeadIndex(const CNoteChunk* head) const {
    for (size_t i = 0; i < noteheads_.size(); ++i)
        if (noteheads_[i].get() == head)
            return static_cast<int>(i);
    return -1;
}

CNoteChunk* CStemChunk::GetNoteHeadAt(int index) const {
    return index >= 0 && size_t(index) < noteheads_.size() ? noteheads_[size_t(index)].get() : nullptr;
}

void CStemChunk::CollectMidiKeys(std::vector<std::pair<CNoteChunk*, int>>& list) const {
    for (const auto& h : noteheads_)
        list.emplace_back(h.get(), h->GetSoundingKey(false));
}

bool CStemChunk::ApplyAccidentals(CAccidentalTable& table, int32_t staffBits) {
    // The heads of one staff all read the clef the event has there: it is found once, not once per head.
    CVerticalEventChunk* event = GetVerticalEvent();
    const CClefChunk* clef = event ? event->GetClefForStaff(staffBits) : nullptr;
    // The diatonic number grows with the step by one: the clef gives the number of step 0.
    const int diatonicOfStep0 = (clef ? *clef : CClefChunk::DefaultClef()).GetDiatonicNumber(0);
    const bool percussion = clef != nullptr && clef->GetType() == pitch::kPercussionClefType;
    bool written = false;
    for (const auto& h : noteheads_) {
        if (height::StaffBits(h->GetHeight()) != staffBits)
            continue;
        const int d = diatonicOfStep0 + h->GetStep();
        h->SetDiatonicIndex(d);
        // Most heads carry no accidental at all.
        const uint8_t code = h->GetAccidental();
        if (!percussion && code != accidental::kNone && accidental::HasKind(code)) {
            SetTableAlteration(table, d % 7, d / 7, accidental::Alteration(code));
            written = true;
        }
    }
    return written;
}

void CStemChunk::Resort() {
    // A stable insertion sort: the heads are few and nearly always in order already (a load files them one
    // by one and sorts after each), and the library's stable sort would take a buffer from the heap.
    for (size_t i = 1; i < noteheads_.size(); ++i) {
        if (!HeadOrder(noteheads_[i], noteheads_[i - 1]))
            continue;
        std::unique_ptr<CNoteChunk> moving = std::move(noteheads_[i]);
        size_t k = i;
        for (; k > 0 && HeadOrder(moving, noteheads_[k - 1]); --k)
            noteheads_[k] = std::move(noteheads_[k - 1]);
        noteheads_[k] = std::move(moving);
    }
    if (!noteheads_.empty()) {
        bottom_ = noteheads_.front()->GetHeight();
        top_ = noteheads_.back()->GetHeight();
    }
    UpdateLayout();
}

void CStemChunk::ResortNoteheads() {
    Resort();
    // A head's new place or accidental changes the pitches after it and the layout of the whole event.
    if (CVerticalEventChunk* event = GetVerticalEvent())
        event->RefreshAccidentalsAndLayout();
}

// ---------------------------------------------------------------------------------------------------------
// The arpeggio's heads

CNoteChunk* CStemChunk::FirstArpeggiatedNotehead() const {
    for (const auto& h : noteheads_)
        if (h->IsCoveredByArpeggio())
            return h.get();
    return nullptr;
}

CNoteChunk* CStemChunk::LastArpeggiatedNotehead() const {
    for (auto it = noteheads_.rbegin(); it != noteheads_.rend(); ++it)
        if ((*it)->IsCoveredByArpeggio())
            return it->get();
    return nullptr;
}

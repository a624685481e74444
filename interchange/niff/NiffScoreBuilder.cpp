/*
 * Builds the notation of one part from objects given by their position along a printed line.
 * AddLine and AddStaffGeometry first set up a line as one wide column with its staves, AddBarline
 * cuts that column into measures, and NextLine and NextPresentStaff move a cursor made of line_
 * and staff_. The Add methods taking an x turn it into a column and a fraction of that column's
 * width, measured on the cursor's line. Stems, slurs and tuplets work from the events and stems
 * returned by earlier calls. Finish makes the pending tuplets, relinks clefs and signatures, and
 * closes the recorder operation that the constructor opened.
 */
#include "interchange/niff/NiffScoreBuilder.h"

#include "notation/AccelerandoChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/DurationChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/JumpChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/OttavaChunk.h"
#include "notation/RestChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TrillChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {
// A measure's content width in fractions.
constexpr int64_t kMeasureWidth = 0x8000;
// A clef this close to its measure's start (a fifth of the measure) stands at the start.
constexpr int32_t kClefStartFraction = 6553;
// Multi-measure rests come as value codes from this one up, the low bits counting the measures.
constexpr int kMultiRestBase = 0x80;
constexpr int kVoiceSlots = 4;
constexpr int kSingleBarline = 1;
// An accelerando line read from a tempo word is this many staff spaces long.
constexpr int64_t kAccelerandoSpaces = 6;
// Marks before the content (a dynamic under the line's first note) stand at its start.
int32_t Inside(int32_t fraction) {
    // The upper bound is one short of the width: a fraction of 0x8000 becomes 0x7FFF, so a mark at
    // the right edge still belongs to this measure.
    return std::clamp<int32_t>(fraction, 0, kMeasureWidth - 1);
}

// A column's end is the next column's start; the part's last column keeps an end of its own.
CBarlineChunk* EndBarline(CSystem* system) {
    if (CSystem* next = system->GetNext())
        return next->GetStartBarline();
    return system->GetEndBarline();
}
} // namespace

// A null part is accepted: AddLine then returns null, no line exists, and the positioned methods
// find nothing. The recorder operation begins here regardless, so Finish has to end it in every
// case.
CNiffScoreBuilder::CNiffScoreBuilder(CPart* part, COperationRecorder& recorder)
    : recorder_(recorder), part_(part), score_(part ? part->GetScore() : nullptr) {
    recorder_.Begin(0);
}

// Covers callers that leave without calling Finish, so that the recorder's Begin still gets its
// End.
CNiffScoreBuilder::~CNiffScoreBuilder() {
    Finish();
}

// The flag makes a second call harmless, which matters because the destructor calls this too.
// Tuplets come first, while the stems held in tuplets_ can still be followed to their events.
void CNiffScoreBuilder::Finish() {
    if (finished_)
        return;
    finished_ = true;
    if (part_) {
        MakeTuplets();
        CSystemManager* m = part_->GetSystemManager();
        for (int k = 0; k < m->GetStaffCount(); ++k) {
            m->GetStaff(k)->RelinkClefs();
            m->GetStaff(k)->LinkKeySignatures();
        }
        // A column without a time signature of its own keeps the one before it.
        m->LinkTimeSignatures();
        if (score_)
            score_->Repaginate(nullptr);
        // Both removals write to the recorder, so they must stay ahead of End to belong to the
        // same operation as the rest of the build.
        part_->RemoveRedundantKeySignatures(recorder_, nullptr);
        part_->RemoveRedundantClefs(recorder_, nullptr);
    }
    recorder_.End();
    // Both maps hold plain stem pointers, which are dropped here so that none outlives the build.
    tuplets_.clear();
    lastStem_.clear();
}

// --- lines and staves -------------------------------------------------------------------------------------

void CNiffScoreBuilder::ClearPresence(CSystem* system) {
    for (int k = 0; k < system->GetMeasureCount(); ++k)
        if (CMeasure* measure = system->GetMeasure(k))
            measure->SetShown(false);
}

// Makes a new line and turns the cursor's line to it, so the AddStaffGeometry calls that follow
// describe this line. Only the line's first column is kept in lines_; the line runs from there up
// to the first column of the next line, or to the end of the part.
CSystem* CNiffScoreBuilder::AddLine() {
    if (!part_)
        return nullptr;
    CSystemManager* m = part_->GetSystemManager();
    CSystem* system = nullptr;
    if (lines_.empty()) {
        // The first line takes over the column the part already has; later lines are appended
        // after the last column, which keeps lines_ in the same order as the columns.
        system = m->GetSystem(0);
    } else {
        system = m->InsertSystem(recorder_, m->GetSystemCount(), kSingleBarline);
    }
    if (!system)
        return nullptr;
    // Positions count from the line's left edge; the layout gives a line its start room afterwards.
    system->SetHeaderWidth(0);
    system->SetTrailerWidth(0);
    // The line is as wide as its widest staff; a fresh system's default width is no part of it.
    system->SetWidth(1);
    // Every staff starts out absent, and AddStaffGeometry turns on the ones the line prints.
    // NextPresentStaff relies on this to pass over the others.
    ClearPresence(system);
    lines_.push_back(system);
    // rects_ runs parallel to lines_ and is indexed by the same line number, so the two must grow
    // together.
    rects_.emplace_back();
    line_ = static_cast<int>(lines_.size()) - 1;
    return system;
}

// Adds staves at the bottom until the index exists: index 2 in a part with one staff inserts two.
// It gives up silently when an insertion fails, so the caller still has to check that the measure
// is there.
void CNiffScoreBuilder::EnsureStaves(int index) {
    if (!part_ || index < 0)
        return;
    CSystemManager* m = part_->GetSystemManager();
    while (m->GetStaffCount() <= index) {
        CStaff* staff = m->InsertStaff(recorder_, CStaff::kRegular, m->GetStaffCount());
        if (!staff)
            return;
        // Lines read so far did not print the new staff.
        const int k = m->GetStaffCount() - 1;
        // This covers the current line as well, so a staff added only to reach a higher index
        // stays hidden there.
        for (int i = 0; i < m->GetSystemCount(); ++i)
            if (CMeasure* measure = m->GetSystem(i)->GetMeasure(k))
                measure->SetShown(false);
    }
}

// Looks only at the line's first column, which is the whole line until AddBarline divides it.
CMeasure* CNiffScoreBuilder::CurrentLineMeasure(int staff) const {
    if (line_ < 0 || line_ >= LineCount() || staff < 0)
        return nullptr;
    CSystem* system = lines_[static_cast<size_t>(line_)];
    return staff < system->GetMeasureCount() ? system->GetMeasure(staff) : nullptr;
}

CMeasure* CNiffScoreBuilder::AddStaffGeometry(int index, const NiffScoreRect& rect) {
    EnsureStaves(index);
    CMeasure* measure = CurrentLineMeasure(index);
    if (!measure)
        return nullptr;
    measure->SetShown(true);
    // Four spaces lie between the five lines of a staff, so a quarter of the height is one staff
    // space: a height of 80 gives 20. AddBarline and AddAccelerando read parameter 2 back as that
    // unit.
    measure->SetParam(2, rect.Height() / 4);
    CSystem* system = lines_[static_cast<size_t>(line_)];
    // AddLine starts the width at 1 and each staff can only raise it: staves 900 and 1000 wide
    // leave 1000.
    system->SetWidth(std::max(system->GetWidth(), rect.Width()));
    rects_[static_cast<size_t>(line_)].emplace_back(index, rect);
    return measure;
}

// Leaves the cursor before the first staff, so NextPresentStaff must be called before anything is
// placed. On the last line it returns false and changes neither line nor staff.
bool CNiffScoreBuilder::NextLine() {
    if (line_ + 1 >= LineCount())
        return false;
    ++line_;
    ResetStaff();
    return true;
}

// Staff -1 makes the next search begin at staff 0. Forgetting the last stems keeps a beam from
// joining notes of two different lines.
void CNiffScoreBuilder::ResetStaff() {
    staff_ = -1;
    lastStem_.clear();
}

// Moves down to the next staff the line prints. Presence is read from the line's first column
// alone, which is enough because AddBarline copies the flag to the columns it splits off.
bool CNiffScoreBuilder::NextPresentStaff() {
    if (line_ < 0 || line_ >= LineCount())
        return false;
    CSystem* system = lines_[static_cast<size_t>(line_)];
    lastStem_.clear();
    for (int k = staff_ + 1; k < system->GetMeasureCount(); ++k)
        if (CMeasure* measure = system->GetMeasure(k); measure && measure->IsShown()) {
            staff_ = k;
            return true;
        }
    // Past the last staff the index is out of range on purpose: LocateMeasure then returns null
    // instead of placing objects on the staff visited last.
    staff_ = system->GetMeasureCount();
    return false;
}

NiffScoreRect CNiffScoreBuilder::CurrentStaffRect() const {
    // A line or staff without recorded geometry yields a default rectangle, not an error.
    if (line_ < 0 || line_ >= LineCount())
        return {};
    for (const auto& [index, rect] : rects_[static_cast<size_t>(line_)])
        if (index == staff_)
            return rect;
    return {};
}

// --- positions --------------------------------------------------------------------------------------------

bool CNiffScoreBuilder::Locate(int32_t x, CSystem*& system, int32_t& offset) const {
    // Walks the line's columns, adding up widths until x falls inside one. With widths 300 and
    // 400, x 350 gives the second column and offset 50, x 300 is the second column's start, and x
    // 700 is past the line and fails.
    if (line_ < 0 || line_ >= LineCount())
        return false;
    CSystem* s = lines_[static_cast<size_t>(line_)];
    // Stopping at the next line's first column keeps a position from running over into that line;
    // on the last line the null end lets the walk go to the final column.
    const CSystem* end = line_ + 1 < LineCount() ? lines_[static_cast<size_t>(line_) + 1] : nullptr;
    // Something left of the line goes to its first column with a negative offset, which the
    // callers bring back into the measure.
    if (x < 0) {
        system = s;
        offset = x;
        return true;
    }
    int64_t start = 0;
    for (; s && s != end; s = s->GetNext()) {
        const int64_t width = s->GetWidth();
        // The separate test for equality lets a column be found at its very start, even if it has
        // no width.
        if (x == start || (start < x && x < start + width)) {
            system = s;
            offset = static_cast<int32_t>(x - start);
            return true;
        }
        start += width;
    }
    return false;
}

int32_t CNiffScoreBuilder::OffsetToFraction(const CMeasure* measure, int32_t offset) {
    // The inset is taken off both the offset and the width. With an inset of 100 and a layout
    // width of 500, offset 300 gives 200 * 0x8000 / 400 = 0x4000, the middle. The room is at least
    // 1, so the division is defined, and 64 bits hold the product.
    const int64_t inset = measure->GetSystemLeftIndent();
    const int64_t room = std::max<int64_t>(measure->GetSystemLayoutWidth() - inset, 1);
    // Far outside the measure it is enough to stay outside it.
    return static_cast<int32_t>(std::clamp<int64_t>((int64_t{offset} - inset) * kMeasureWidth / room,
                                                    -kMeasureWidth, 2 * kMeasureWidth));
}

CMeasure* CNiffScoreBuilder::LocateMeasure(int32_t x, int32_t& fraction) const {
    // The staff comes from the cursor, so this fails before the first NextPresentStaff and after
    // the last. The fraction is written only when a measure is found and may lie outside the
    // measure, so each caller limits it to suit its object.
    CSystem* system = nullptr;
    int32_t offset = 0;
    if (!Locate(x, system, offset) || staff_ < 0 || staff_ >= system->GetMeasureCount())
        return nullptr;
    CMeasure* measure = system->GetMeasure(staff_);
    if (measure)
        fraction = OffsetToFraction(measure, offset);
    return measure;
}

// --- objects ----------------------------------------------------------------------------------------------

CVerticalEventChunk* CNiffScoreBuilder::AddVerticalEvent(int32_t x, bool grace) {
    int32_t fraction = 0;
    CMeasure* measure = LocateMeasure(x, fraction);
    if (!measure)
        return nullptr;
    // Positions before the measure's content (a note hard by the barline) stay inside the measure.
    CVerticalEventChunk* event =
        CreateVerticalEventWithUndo(&recorder_, measure, std::clamp<int32_t>(fraction, 0, kMeasureWidth - 1));
    // Has to be set before stems are added, because AddStem reads it to choose the stem length.
    if (event)
        event->SetGrace(grace);
    return event;
}

namespace {
// The voice slot asked for when it is free, else the first free one; -1 when all are taken.
int FreeSlot(const CVerticalEventChunk* event, int voice) {
    if (voice >= 0 && voice < kVoiceSlots && !event->GetVoiceChunk(voice))
        return voice;
    // A voice number outside 0 to 3 ends up here too, so a bad number costs the requested voice
    // but not the note.
    for (int slot = 0; slot < kVoiceSlots; ++slot)
        if (!event->GetVoiceChunk(slot))
            return slot;
    return -1;
}
} // namespace

CRestChunk* CNiffScoreBuilder::AddRest(CVerticalEventChunk* event, int voice, int valueCode, int dots,
                                       int32_t x) {
    if (!event)
        return nullptr;
    const int slot = FreeSlot(event, voice);
    if (slot < 0)
        return nullptr;
    int value = valueCode;
    // Code 0x84 means four measures: the column gets count 4 and the rest becomes a whole rest.
    // Code 0x81 is a single measure and sets no count.
    if (valueCode >= kMultiRestBase) {
        // The score keeps a run of empty measures as the column's count over a whole-measure rest.
        value = kNoteValueWhole;
        if (CMeasure* measure = event->GetMeasure(); measure && measure->GetSystem())
            if (const int count = valueCode - kMultiRestBase; count > 1)
                measure->GetSystem()->SetMultiRestCount(count);
    }
    if (value < kNoteValueBreve || value > kNoteValue128th)
        return nullptr;
    CRestChunk* rest = CreateRestWithUndo(&recorder_, event, slot, value);
    if (!rest)
        return nullptr;
    rest->SetDots(std::min(dots, kMaxDots));
    CRecogRect where;
    where.Assign(0, x, 0, x, 0);
    rest->SetRecogRect(where);
    return rest;
}

CStemChunk* CNiffScoreBuilder::AddStem(CVerticalEventChunk* event, int voice, int valueCode, int dots,
                                       bool up, bool beamed, int32_t x) {
    if (!event || valueCode < kNoteValueBreve || valueCode > kNoteValue128th)
        return nullptr;
    const int slot = FreeSlot(event, voice);
    if (slot < 0)
        return nullptr;
    CStemChunk* stem = CreateStemWithUndo(&recorder_, event, slot, valueCode);
    if (!stem)
        return nullptr;
    stem->SetDots(std::min(dots, kMaxDots));
    CRecogRect where;
    where.Assign(0, x, 0, x, 0);
    stem->SetRecogRect(where);
    int32_t length = CStemChunk::kDefaultStemLength;
    // On a grace event, values below a half note get no stem length and the others half the
    // default. The sign then carries the direction, negative for down.
    if (event->IsGrace())
        length = valueCode < kNoteValueHalf ? 0 : length / 2;
    stem->SetStemLength(up ? length : -length);

    // The map is keyed by the slot really taken, not the voice asked for, so a beam follows the
    // stems of one slot. The first stem of a group gets its beam only when the second arrives:
    // that call creates the beam, puts the earlier stem in, then its own. A third stem finds the
    // beam on the second and joins it.
    const auto previous = lastStem_.find(slot);
    if (beamed && previous != lastStem_.end() && previous->second->GetNoteValue() >= kNoteValueEighth) {
        CStemChunk* before = previous->second;
        CBeamChunkData* beam = before->GetBeam();
        if (!beam) {
            beam = CBeamChunkData::CreateBeamDataWithUndo(&recorder_, event->GetMeasure()->GetStaff());
            if (beam)
                beam->AssociateWithUndo(&recorder_, before);
        }
        if (beam) {
            beam->AssociateWithUndo(&recorder_, stem);
            beam->AutoPositionWithUndo(&recorder_);
        }
    }
    // Stored for unbeamed stems as well, since the next stem may be the one that asks to be joined
    // to this one.
    lastStem_[slot] = stem;
    return stem;
}

// Called once per head, so a chord is several calls with the same stem. A new head can change how
// far the notes reach, so a beam already on the stem is positioned again.
CNoteChunk* CNiffScoreBuilder::AddNote(CStemChunk* stem, int32_t heightWord) {
    if (!stem)
        return nullptr;
    CNoteChunk* head = CreateNoteHeadWithUndo(&recorder_, stem, heightWord);
    if (head)
        if (CBeamChunkData* beam = stem->GetBeam())
            beam->AutoPositionWithUndo(&recorder_);
    return head;
}

void CNiffScoreBuilder::AddClef(int32_t x, int kind, bool hidden) {
    int32_t fraction = 0;
    CMeasure* measure = LocateMeasure(x, fraction);
    if (!measure)
        return;
    auto clef = std::make_unique<CClefChunk>(recorder_.NextObjectId());
    clef->SetType(kind);
    // Anything below 6553, negative fractions included, snaps to 0: a clef at 6000 moves to the
    // start, one at 7000 stays where it was read.
    clef->SetPosition(fraction < kClefStartFraction ? 0 : std::min<int32_t>(fraction, kMeasureWidth - 1));
    clef->SetHidden(hidden);
    measure->AddChunkDirect(std::move(clef));
}

void CNiffScoreBuilder::AddKeySignature(int32_t x, uint8_t kind, int count) {
    int32_t fraction = 0;
    CMeasure* measure = LocateMeasure(x, fraction);
    if (!measure)
        return;
    CKeySignatureChunk* key = measure->GetKeySignature();
    // The key the measure reports may have begun in an earlier one. Changing that would alter the
    // earlier measures too, so a new key is made unless this one starts here.
    if (!key || !key->StartsAt(measure))
        key = CreateKeySignatureWithUndo(recorder_, recorder_.NextObjectId(), measure);
    // A count of zero or less becomes 0 with kind 0, so a signature without accidentals has one
    // form whatever kind was passed.
    if (key)
        key->Set(std::clamp(count, 0, CKeySignatureChunk::kMaxCount), count > 0 ? kind : 0, true);
}

void CNiffScoreBuilder::AddTimeSignature(int32_t x, int top, int bottom) {
    CSystem* system = nullptr;
    int32_t offset = 0;
    // The signature belongs to the column and so holds for all its staves; the cursor's staff
    // plays no part.
    if (Locate(x, system, offset))
        system->SetTimeSignature(recorder_, top, bottom);
}

void CNiffScoreBuilder::AddDynamic(int32_t x, int kind, bool hidden) {
    int32_t fraction = 0;
    CMeasure* measure = LocateMeasure(x, fraction);
    if (!measure || kind < 0 || kind > CDynaSymbolChunk::kMaxType)
        return;
    auto dynamic = std::make_unique<CDynaSymbolChunk>(recorder_.NextObjectId(), kind);
    dynamic->SetPosition(Inside(fraction));
    dynamic->SetHidden(hidden);
    measure->AddChunkDirect(std::move(dynamic));
}

void CNiffScoreBuilder::AddBreath(int32_t x, bool hidden) {
    int32_t fraction = 0;
    CMeasure* measure = LocateMeasure(x, fraction);
    if (!measure)
        return;
    auto breath = std::make_unique<CBreathChunk>(recorder_.NextObjectId());
    breath->SetPosition(Inside(fraction));
    breath->SetHidden(hidden);
    measure->AddChunkDirect(std::move(breath));
}

void CNiffScoreBuilder::AddPedal(int32_t x, int kind, bool hidden) {
    int32_t fraction = 0;
    CMeasure* measure = LocateMeasure(x, fraction);
    if (!measure)
        return;
    auto pedal = std::make_unique<CPedalChunk>(recorder_.NextObjectId(), kind);
    pedal->SetPosition(Inside(fraction));
    pedal->SetHidden(hidden);
    measure->AddChunkDirect(std::move(pedal));
}

void CNiffScoreBuilder::AddTempoSymbol(int32_t x, int kind, bool hidden) {
    int32_t fraction = 0;
    CMeasure* measure = LocateMeasure(x, fraction);
    // A kind that has no word is dropped here, before a chunk is made for it.
    if (!measure || !CTempoSymbolChunk::WordOfType(kind))
        return;
    auto word = std::make_unique<CTempoSymbolChunk>(recorder_.NextObjectId(), kind);
    word->SetPosition(Inside(fraction));
    word->SetHidden(hidden);
    measure->AddChunkDirect(std::move(word));
}

void CNiffScoreBuilder::AddTempoMark(int32_t x, int beatKind, bool dotted, int perMinute, bool hidden) {
    int32_t fraction = 0;
    CMeasure* measure = LocateMeasure(x, fraction);
    if (!measure)
        return;
    auto mark = std::make_unique<CTempoMarkChunk>(recorder_.NextObjectId());
    mark->SetTempo(beatKind, dotted ? 1 : 0, perMinute, !hidden);
    mark->SetPosition(Inside(fraction));
    mark->SetHidden(hidden);
    measure->AddChunkDirect(std::move(mark));
}

void CNiffScoreBuilder::AddRehearsal(int32_t x, int code, bool hidden) {
    int32_t fraction = 0;
    CMeasure* measure = LocateMeasure(x, fraction);
    if (!measure)
        return;
    // Codes count from one and the chunk from zero: code 1 is passed on as 0.
    auto mark = std::make_unique<CRehearsalChunk>(recorder_.NextObjectId(), code - 1);
    mark->SetPosition(Inside(fraction));
    mark->SetHidden(hidden);
    measure->AddChunkDirect(std::move(mark));
}

CGuitarChordChunk* CNiffScoreBuilder::AddGuitarChord(int32_t x, bool hidden) {
    int32_t fraction = 0;
    CMeasure* measure = LocateMeasure(x, fraction);
    if (!measure)
        return nullptr;
    auto chord = std::make_unique<CGuitarChordChunk>(recorder_.NextObjectId());
    chord->Chord().Clear();
    chord->SetPosition(Inside(fraction));
    chord->SetHidden(hidden);
    // The pointer is taken before the move gives the chunk to the measure. The caller uses it to
    // fill in the cleared chord but does not own it.
    CGuitarChordChunk* made = chord.get();
    measure->AddChunkDirect(std::move(chord));
    return made;
}

void CNiffScoreBuilder::AddJump(int32_t x, int kind) {
    int32_t fraction = 0;
    CMeasure* measure = LocateMeasure(x, fraction);
    if (!measure)
        return;
    CSystem* system = measure->GetSystem();
    // A jump hangs on a barline, so only the half of the measure matters: a fraction below 0x4000
    // picks the start barline, anything else the end one.
    CBarlineChunk* barline = fraction < kMeasureWidth / 2 ? system->GetStartBarline() : EndBarline(system);
    if (barline)
        CJumpChunk::SetBarline(std::make_unique<CJumpChunk>(recorder_.NextObjectId(), kind), barline);
}

void CNiffScoreBuilder::MarkRepeatLastMeasure(int32_t x) {
    int32_t fraction = 0;
    if (CMeasure* measure = LocateMeasure(x, fraction))
        measure->SetMidiFlag(true);
}

// Returns the barline at x, dividing a column if none is near. Objects are located by the column
// widths at the time of the call, and nothing here moves those already placed, so a line's
// barlines belong before its objects.
CBarlineChunk* CNiffScoreBuilder::AddBarline(int32_t x) {
    if (line_ < 0 || line_ >= LineCount() || !part_)
        return nullptr;
    CSystem* first = lines_[static_cast<size_t>(line_)];
    const CSystem* end = line_ + 1 < LineCount() ? lines_[static_cast<size_t>(line_) + 1] : nullptr;
    // How near an existing barline a new one is taken for it: a little more than a staff space.
    const CMeasure* top = first->GetMeasureCount() > 0 ? first->GetMeasure(0) : nullptr;
    // A staff space of 16 gives a reach of 18, so x 12 returns the line's start barline and x 30
    // can make a new one.
    const int64_t reach = top ? int64_t{top->GetParam(2)} * 9 / 8 : 0;
    int64_t start = 0;
    for (CSystem* s = first; s && s != end; s = s->GetNext()) {
        const int64_t width = s->GetWidth();
        // Both edges are tested before the split, so reading the same barline once per staff
        // yields one barline and no sliver of a column.
        if (std::llabs(start - x) <= reach)
            return s->GetStartBarline();
        if (std::llabs(start + width - x) <= reach)
            return EndBarline(s);
        if (start < x && x < start + width) {
            CSystemManager* m = part_->GetSystemManager();
            // Inserting directly after s keeps the columns in reading order and ahead of the next
            // line. The left part stays in s, so the entry in lines_ remains the line's first
            // column.
            CSystem* added = m->InsertSystem(recorder_, s->GetIndex() + 1, kSingleBarline);
            if (!added)
                return nullptr;
            added->SetHeaderWidth(0);
            added->SetTrailerWidth(0);
            for (int k = 0; k < added->GetMeasureCount() && k < s->GetMeasureCount(); ++k)
                if (CMeasure* left = s->GetMeasure(k), *right = added->GetMeasure(k); left && right) {
                    // The right part takes over each staff's parameters, among them the staff
                    // space, and its presence, so both parts describe the same printed staff.
                    for (int n = 0; n < CMeasure::kParamCount; ++n)
                        right->SetParam(n, left->GetParam(n));
                    right->SetShown(left->IsShown());
                }
            for (int n = 0; n < 4; ++n)
                added->SetFavSysField(n, s->GetFavSysParam(n));
            // The two widths add up to the old one, so positions further right still resolve:
            // cutting a column of 1000 at 400 leaves 400 and 600.
            added->SetWidth(static_cast<int32_t>(start + width - x));
            s->SetWidth(static_cast<int32_t>(x - start));
            return EndBarline(s);
        }
        start += width;
    }
    return nullptr;
}

bool CNiffScoreBuilder::LocateSpan(int32_t x1, int32_t x2, CMeasure*& first, int32_t& from, CMeasure*& last,
                                   int32_t& to) const {
    // An end that comes before the begin is treated as equal to it. If either end can't be located
    // the result is false and the callers make no span.
    first = LocateMeasure(x1, from);
    last = first ? LocateMeasure(std::max(x1, x2), to) : nullptr;
    if (!last)
        return false;
    from = Inside(from);
    // Unlike the begin, the end may be the full width, so a span can reach its measure's right
    // edge.
    to = std::clamp<int32_t>(to, 0, kMeasureWidth);
    // A span of no width (a trill on one note) still reaches past its begin, so it covers that note.
    if (first == last && to <= from)
        to = from + 1;
    return true;
}

void CNiffScoreBuilder::FinishSpan(CLongChunkData* span, bool hidden) {
    // Taking null lets callers pass the result of a creation call straight in.
    if (!span)
        return;
    span->SetHidden(hidden);
    span->CollectMembers();
}

void CNiffScoreBuilder::AddCrescendoLine(int32_t x, int kind, bool hidden) {
    int32_t fraction = 0;
    CMeasure* measure = LocateMeasure(x, fraction);
    if (!measure)
        return;
    // Only a begin is given, so the line runs from there to the end of the same measure.
    FinishSpan(CreateCrescendoWithUndo(&recorder_, kind, measure, Inside(fraction), measure, kMeasureWidth),
               hidden);
}

void CNiffScoreBuilder::AddAccelerando(int32_t x, int kind, bool hidden) {
    int32_t fraction = 0;
    const CMeasure* measure = LocateMeasure(x, fraction);
    if (!measure)
        return;
    // With x 500 and a staff space of 20 the end is 620. The sum is made in 64 bits and capped
    // before it is narrowed again.
    const int64_t end = int64_t{x} + kAccelerandoSpaces * measure->GetParam(2);
    CMeasure *first = nullptr, *last = nullptr;
    int32_t from = 0, to = 0;
    if (LocateSpan(x, static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX)), first, from, last, to))
        FinishSpan(CreateAccelerandoWithUndo(&recorder_, first, from, last, to, kind), hidden);
}

void CNiffScoreBuilder::AddHairpin(int32_t x1, int32_t x2, int kind, bool hidden) {
    CMeasure *first = nullptr, *last = nullptr;
    int32_t from = 0, to = 0;
    if (LocateSpan(x1, x2, first, from, last, to))
        FinishSpan(CreateHairpinWithUndo(&recorder_, kind, first, from, last, to), hidden);
}

void CNiffScoreBuilder::AddOctaveLine(int32_t x1, int32_t x2, int kind, bool hidden) {
    CMeasure *first = nullptr, *last = nullptr;
    int32_t from = 0, to = 0;
    if (LocateSpan(x1, x2, first, from, last, to))
        FinishSpan(CreateOttavaWithUndo(&recorder_, kind, first, from, last, to), hidden);
}

void CNiffScoreBuilder::AddTrill(int32_t x1, int32_t x2, int accidental, bool hidden) {
    CMeasure *first = nullptr, *last = nullptr;
    int32_t from = 0, to = 0;
    // For a trill on one note at fraction 1000, LocateSpan gives 1000 to 1001, and the trill is
    // then made from 999 to 1002.
    if (!LocateSpan(x1, x2, first, from, last, to))
        return;
    // Just before the note the trill starts on and just after the one it ends on, so both are under it.
    CTrillChunkData* trill = CreateTrillWithUndo(&recorder_, first, from > 0 ? from - 1 : from, last,
                                                 std::min<int32_t>(to + 1, kMeasureWidth));
    if (trill && accidental != 0)
        trill->SetAccidental(accidental);
    FinishSpan(trill, hidden);
}

void CNiffScoreBuilder::AddSlur(CStemChunk* first, CStemChunk* last, bool below) {
    if (!first || !last || !first->GetVerticalEvent() || !last->GetVerticalEvent())
        return;
    CVerticalEventChunk* a = first->GetVerticalEvent();
    CVerticalEventChunk* b = last->GetVerticalEvent();
    // The ends lie one unit outside the two events, so events at 4000 and 9000 give 3999 to 9001
    // and both are under the slur. The measures come from the stems, so the cursor may have moved
    // on since.
    CSlurChunkData* slur = CreateSlurWithUndo(&recorder_, a->GetMeasure(), a->GetPosition() - 1,
                                              b->GetMeasure(), b->GetPosition() + 1);
    if (slur)
        slur->SetDirectionWithUndo(&recorder_, below);
}

// Only notes the group; the tuplet itself is made in Finish. Until then an id must stand for one
// group, because a second start with the same id replaces the first. The stem is both first and
// last until ExtendTuplet is called, and it must stay alive until Finish.
void CNiffScoreBuilder::StartTuplet(int id, CStemChunk* stem, int normalCount, int noteCount) {
    if (stem && noteCount > 0 && normalCount > 0)
        tuplets_[id] = {stem, stem, normalCount, noteCount};
}

void CNiffScoreBuilder::ExtendTuplet(int id, CStemChunk* stem) {
    const auto it = tuplets_.find(id);
    // The latest stem simply becomes the last one, so stems have to be passed in reading order. An
    // id that was never started is ignored.
    if (it != tuplets_.end() && stem)
        it->second.last = stem;
}

// Tuplets are made once their last note is known, so that one span reaches over every note it groups.
void CNiffScoreBuilder::MakeTuplets() {
    for (const auto& [id, span] : tuplets_) {
        CVerticalEventChunk* a = span.first->GetVerticalEvent();
        CVerticalEventChunk* b = span.last->GetVerticalEvent();
        if (!a || !b || !a->GetMeasure() || !b->GetMeasure())
            continue;
        CTupletChunkData* tuplet = CreateTupletWithUndo(&recorder_, a->GetMeasure(), a->GetPosition() - 1,
                                                        b->GetMeasure(), b->GetPosition() + 1);
        if (!tuplet)
            continue;
        // For three notes in the time of two, noteCount is 3 and normalCount 2. Counts and voice
        // are set before the members are collected.
        tuplet->SetData(span.noteCount, span.normalCount,
                        CTupletChunkData::DefaultLabel(span.noteCount, span.normalCount));
        tuplet->SetVoice(span.first->GetVoice());
        tuplet->CollectMembers();
    }
    tuplets_.clear();
}

void CNiffScoreBuilder::TieToNext(CNoteChunk* head, int direction, bool hidden) {
    // A null head is ignored, so the result of AddNote can be passed on unchecked.
    if (head)
        head->TieToNextWithUndo(&recorder_, hidden, direction);
}

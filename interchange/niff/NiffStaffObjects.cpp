// What each object of a staff row becomes in the staff's list 'staf': time-slices for measure starts and
// events, then the chunks of the symbols at that time, with the musical time kept per staff.
#include "interchange/niff/NiffExport.h"

#include "interchange/musicxml/MusicXmlExport.h"
#include "notation/ArpeggioChunk.h"
#include "notation/ArticulationRecord.h"
#include "notation/BarlineChunk.h"
#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/GlissChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/JumpChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunk.h"
#include "notation/LyricSyllable.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TextChunk.h"
#include "notation/TieChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/BlockStaffRow.h"
#include "score/Measure.h"
#include "score/Tags.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace niff {

namespace {

// Note-value codes.
constexpr int kCodeBreve = 1;
// From this code on, each step halves the value: DurationOf gives 1 / 2^(code - 2), so 2 is 1/1, 3
// is 1/2, 4 is 1/4 and 5 is 1/8. The breve stands outside that formula.
constexpr int kCodeWhole = 2;
constexpr int kCodeHalf = 3;
constexpr int kCodeQuarter = 4;
// The longest code a shift of 1 by (code - 2) can take.
constexpr int kLongestCodeShift = 30;
// More dots than this on one value are a damaged score's.
constexpr int kMostDots = 8;
// 'tmsl' types.
constexpr int kSliceMeasureStart = 1;
constexpr int kSliceEvent = 2;
// Barline kinds with repeat signs, and 'rept' codes of their dots.
constexpr int kRepeatGraphical = 10;
constexpr int kRepeatStart = 2, kRepeatEnd = 1;
// Accidental byte kinds and the 'acdl' shapes.
constexpr uint8_t kAccidentalParentheses = 0x04;
// Clef rows: shape, staff step, octave; any type outside 1..10 writes the first row.
struct ClefRow {
    int shape, step, octave;
    // How far down the clef's rectangle its anchor point lies, as a fraction of the rectangle's
    // height from the top.
    double heightFactor;
};
// Indexed by clef type - 1, so the order of the rows is part of the format mapping and a row can't
// be moved.
constexpr ClefRow kClefRows[] = {
    {1, 2, 0, 0.616}, {2, 6, 0, 0.313}, {3, 2, 0, 0.5},   {3, 4, 0, 0.5},   {3, 6, 0, 0.5},
    {1, 2, 1, 0.616}, {1, 2, 2, 0.616}, {2, 6, 1, 0.313}, {2, 6, 2, 0.313}, {4, 4, 0, 0.5},
};
// 'dynm' codes of the dynamics kinds 1 to 15.
constexpr int kDynamicCodes[] = {17, 19, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 1, 10, 20};
// 'rept' graphical codes of the jump kinds 0 to 13, and the logical code every jump sign carries.
constexpr int kJumpCodes[] = {0, 20, 21, 12, 13, 17, 1, 16, 2, 19, 7, 11, 15, 0};
constexpr int kJumpLogical = 6;
// A breath mark is written as a rest of this shape lasting nothing.
constexpr int kBreathShape = 14;
// A tuplet bracket above this height word (six steps up the own staff) is placed above the staff.
constexpr int32_t kHighestBelowBracket = 0x8800600;
// Lyric syllables of one verse joined in FFIN are separated by a backslash and a hyphen.
constexpr const char* kSyllableJoin = "\\-";

// Takes 64 bits so that callers can subtract two 32-bit coordinates without overflow before the
// result is scaled.
int32_t Scale(int64_t v) {
    return ScaleLayout(v, CZaz_FIN::kUnits);
}

// The staff step of a rest or breath mark at y below the top line of a staff h high: eighths of the
// staff height up from the bottom line, rounded.
int RestStep(int32_t h, int32_t y) {
    // Below 8 the integer division h / 8 gives 0, which would make the next line divide by zero.
    if (h < 8)
        return 0;
    // With h = 800 one step is 100, so y = 400 gives 4.5, cut to 4, the middle line. The clamp
    // keeps the result within a signed byte and must come before the cast, as y can lie far
    // outside the staff.
    const double step = std::trunc(double(h - y) / (h / 8) + 0.5);
    return static_cast<int>(std::clamp(step, -128.0, 127.0));
}

// The mask drops the two lowest bits, so 0x20 to 0x23 all give shape 2. Values outside the range
// and those with no case of their own fall back to shape 3.
int AccidentalShape(uint8_t a) {
    if (a < 0x20 || a > 0xC3)
        return 3;
    switch (a & 0xFC) {
    case 0x20:
        return 2;
    case 0x30:
        return 1;
    case 0x80:
        return 4;
    case 0xC0:
        return 5;
    default:
        return 3;
    }
}

} // namespace

// --- time tracker ----------------------------------------------------------------------------------------

void CFinTimeTracker::Record(const CFinFraction& duration) {
    // The previous duration is folded into the minimum only now, one call late; the newest one
    // waits in lastRecorded until the next Record or Advance. The flag keeps the 0 that Advance
    // leaves in lastRecorded from being taken for a real duration.
    if (recordedSinceAdvance && lastRecorded < minimum)
        minimum = lastRecorded;
    // An event already at the end of the measure has no time left, so it counts as lasting 0.
    // Noteheads and rests read 'current' for their own duration, and therefore get the 0 too.
    current = eventTime.Equals(measureLength) ? CFinFraction{0, 1} : duration;
    lastRecorded = current;
    recordedSinceAdvance = true;
}

// Moves the event time on by the shortest duration recorded since the last call. After a 1/4 and a
// 1/8 at the same event it moves 1/8. With nothing recorded, lastRecorded is 0 and the time stays,
// which is why the first event of a measure lands on 0.
void CFinTimeTracker::Advance() {
    if (lastRecorded < minimum)
        minimum = lastRecorded;
    eventTime.Add(minimum);
    eventTime.Reduce();
    // Overfull measures are held at their end, so no event slice gets a time beyond the barline's.
    if (eventTime > measureLength)
        eventTime = measureLength;
    minimum = kFinNoDuration;
    lastRecorded = {0, 1};
    recordedSinceAdvance = false;
}

// Starts a measure: moves measureStart on by the measures passed, sets the event time to 0 and
// then handles alternative endings. All endings of a group start at the same time, and the music
// after them goes on from where the longest one stopped.
void CFinTimeTracker::NewMeasure(int32_t number, int32_t ending, bool endingEnds) {
    // A number that goes back (a damaged score) starts the measure where the last one started.
    const int64_t steps = started ? std::max<int64_t>(int64_t{number} - measureNumber, 0) : 0;
    if (steps > 0) {
        // The length used is the one valid before this barline, since a time signature that
        // follows it changes measureLength only later. From measure 5 to 6 in 3/4 the start moves
        // by 3/4; the same number seen again, as at the start of a new line, moves nothing.
        measureStart.Add(measureLength.Times(static_cast<uint32_t>(steps), 1));
        measureStart.Reduce();
    }
    measureNumber = number;
    started = true;
    eventTime = {0, 1};
    // The first ending of a group opens: its start is remembered, because each later ending goes
    // back to it.
    if (ending != 0 && !endingEnds) {
        savedStart = measureStart;
        endingsMax = {0, 1};
    } else if (ending != 0) {
        // One ending closes and the next opens on the same barline. If the first began at 4/1 and
        // lasted two 4/4 measures, endingsMax becomes 6/1 and the second starts at 4/1 again.
        if (measureStart > endingsMax)
            endingsMax = measureStart;
        measureStart = savedStart;
    } else if (endingEnds) {
        // The last ending closes. If it only reached 5/1 while an earlier one reached 6/1, the
        // music goes on at 6/1. The maximum is then cleared for the next group.
        if (endingsMax > measureStart)
            measureStart = endingsMax;
        endingsMax = {0, 1};
    }
}

// The index is clamped, so staves beyond the last tracker share that one instead of reading
// outside the array. DurationOf clamps in the same way and must stay in step with this.
CFinTimeTracker& CZaz_FIN::Tracker() {
    return trackers_[size_t(std::clamp(staffIndex_, 0, kTimeTrackers - 1))];
}

// Length of a note value as a fraction of a whole note. A breve is taken as two measures and a
// whole rest as one full measure of the staff's current time signature, so in 3/4 a whole rest
// lasts 3/4 while a whole note lasts 1/1.
CFinFraction CZaz_FIN::DurationOf(int noteValue, int dots, bool rest) const {
    const CFinFraction& measure =
        trackers_[size_t(std::clamp(staffIndex_, 0, kTimeTrackers - 1))].measureLength;
    CFinFraction d;
    if (noteValue == kCodeBreve)
        d = measure.Times(2, 1);
    else if (rest && noteValue == kCodeWhole)
        d = measure;
    else
        d = {1, uint32_t{1} << std::clamp(noteValue - 2, 0, kLongestCodeShift)};
    // Each dot doubles the denominator and adds the undotted numerator: a quarter goes from 1/4 to
    // 3/8 with one dot and 7/16 with two. The undotted numerator must be saved before the loop
    // changes it.
    const uint32_t plain = d.num;
    for (int i = 0; i < std::min(dots, kMostDots); ++i) {
        d.den *= 2;
        d.num = 2 * d.num + plain;
    }
    d.Reduce();
    return d;
}

CFinFraction CZaz_FIN::PlayedDuration(const CDurationChunk& d, bool rest) const {
    CFinFraction f = DurationOf(d.GetNoteValue(), d.GetDots(), rest);
    // Every member of a tuplet is scaled, so each event of the group starts at its true time.
    int32_t actual = 1, normal = 1;
    // A 3:2 triplet eighth becomes 1/8 * 2/3 = 1/12. A ratio with a zero or negative part is
    // ignored, which also keeps a zero out of the denominator.
    if (d.GetTupletRatio(actual, normal) && actual > 0 && normal > 0) {
        f.Multiply(uint32_t(normal), uint32_t(actual));
        f.Reduce();
    }
    return f;
}

// --- the walk --------------------------------------------------------------------------------------------

void CZaz_FIN::Place(chunk* c, int32_t x, int32_t y) {
    // Positions are relative to the current time-slice or barline in x and to the bottom line of
    // the staff in y, so y = 0 (the top line) comes out negative. referenceX_ must therefore be up
    // to date before any symbol is placed.
    if (auto* t = Tag<tag_AbsPlace>(c))
        t->Set(Scale(int64_t{x} - referenceX_), Scale(int64_t{y} - staffHeight_));
}

// Writes one row from left to right. Only the state that belongs to a single row is reset here;
// the time trackers and the id tables for ties, glissandos and beams are left alone, so musical
// time and links carry on from line to line.
bool CZaz_FIN::WriteStaffObjects() {
    layout_.BuildRow();
    staffHeight_ = RowCoordinate(layout_.StaffHeight());
    referenceX_ = 0;
    measureStartX_ = 0;
    lastStem_ = nullptr;
    graceGroup_ = false;
    // These queues hold indices into this row's entries, which would point at unrelated objects
    // once the row is rebuilt.
    pendingSlurs_.clear();
    pendingTrills_.clear();
    pendingWords_.clear();
    const auto& entries = layout_.Entries();
    size_t i = 0;
    // A barline at the very start of the row opens the line rather than closing a measure, so it
    // is written without advancing the time and without a slice of its own for the barline symbol.
    if (!entries.empty() && entries[0].kind == kTagBarline) {
        if (!WriteBarline(0, true))
            return false;
        i = 1;
    }
    for (; i < entries.size(); ++i)
        if (!WriteEntry(int(i)))
            return false;
    return true;
}

bool CZaz_FIN::WriteEntry(int i) {
    switch (layout_.Kind(i)) {
    case kTagBarline:
        return WriteBarline(i, false);
    case kTagClef:
        WriteClef(i);
        // A clef is followed by a key signature chunk in any case: when the next entry isn't one,
        // an empty signature is written, and it takes its position from the clef's entry.
        return layout_.Kind(i + 1) == kTagKeySignature || WriteKeySignature(i, true);
    case kTagKeySignature:
        return WriteKeySignature(i, false);
    case kTagTimeSignature:
        WriteTimeSignature(i);
        return true;
    case kTagVerticalEvent: {
        auto* event = static_cast<CVerticalEventChunk*>(layout_.Entries()[size_t(i)].object);
        // A grace event doesn't get a slice of its own: the group shares one, opened by its first
        // member.
        return event->IsGrace() ? WriteGraceSlice(i) : WriteEventSlice(i);
    }
    case kTagStem:
        return WriteStem(i);
    case kTagNote:
        return WriteNotehead(i);
    case kTagRest:
        return WriteRest(i);
    case kTagBeamSegment:
        return WriteBeam(i);
    case kTagDynamicsSymbol:
        WriteDynamic(i);
        return true;
    case kTagTupletBegin:
    case kTagTupletEnd:
        WriteTuplet(i, layout_.Kind(i) == kTagTupletBegin);
        return true;
    case kTagTempoMark:
        WriteTempo(i);
        return true;
    case kTagTempoWord:
        return WriteTempo(i);
    case CTextChunk::kTag:
        WriteText(i);
        return true;
    case kTagBreathMark:
        return WriteSimpleMark(i);
    case kTagRehearsal:
    case kTagPedalMark:
    case kTagJump:
        WriteSimpleMark(i);
        return true;
    case kTagSlurBegin:
    case kTagSlurEnd:
    case kTagHairpinBegin:
    case kTagHairpinEnd:
    case kTagCrescendoBegin:
    case kTagOttavaBegin:
    case kTagOttavaEnd:
    case kTagTrillBegin:
    case kTagTrillEnd:
    case kTagAccelerandoBegin:
        return WriteSpanMarker(i);
    case kTagGuitarChord:
        return WriteChordSymbol(i);
    // Entries of other kinds write nothing and don't stop the walk; false is kept for a chunk that
    // couldn't be written.
    default:
        return true;
    }
}

bool CZaz_FIN::WriteSpanMarker(int i) {
    // A marker the score lost its span for (a damaged file) writes nothing.
    const auto* marker = dynamic_cast<const CLongChunkEnd*>(layout_.Entries()[size_t(i)].object);
    if (!marker || !marker->GetData())
        return true;
    switch (layout_.Kind(i)) {
    case kTagSlurBegin:
        // The start of a slur writes no chunk at this point; only its index in the row is queued.
        pendingSlurs_.push_back(i);
        return true;
    case kTagSlurEnd:
        WriteSlurEnd(i);
        return true;
    case kTagHairpinBegin:
    case kTagHairpinEnd:
        WriteHairpin(i, layout_.Kind(i) == kTagHairpinBegin);
        return true;
    case kTagCrescendoBegin:
        return WriteCrescendoWord(i);
    case kTagOttavaBegin:
    case kTagOttavaEnd:
        WriteOctaveSign(i, layout_.Kind(i) == kTagOttavaBegin);
        return true;
    case kTagTrillBegin:
    case kTagTrillEnd:
        return QueueTrill(i);
    case kTagAccelerandoBegin:
        return QueueTempoChange(i);
    default:
        return true;
    }
}

// Every slice, of either type, is placed from the start of the current measure, unlike the
// symbols, which Place puts relative to referenceX_. Reducing the time first keeps the terms small
// before they go out through Num16 and Den16.
bool CZaz_FIN::WriteTimeSlice(int type, const CFinFraction& time, int32_t x) {
    auto* slice = New<chk_TimeSlice>();
    if (!slice)
        return false;
    const CFinFraction t = time.Reduced();
    slice->SetType(type);
    slice->SetTime(t.Num16(), t.Den16());
    if (auto* place = Tag<tag_AbsPlace>(slice))
        place->Set(Scale(int64_t{x} - measureStartX_), Scale(staffHeight_));
    return true;
}

// Closes one measure and opens the next. The order is fixed: event slice at the end time, repeat
// signs and lines that hang on it, then NewMeasure, then the measure-start slice. NewMeasure sets
// the event time to 0, so the closing slice has to be written before it.
bool CZaz_FIN::WriteBarline(int i, bool first) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    const auto* barline = static_cast<const CBarlineChunk*>(e.object);
    // The barline that opens a row is written as a single plain line whatever its own type, so no
    // repeat signs are written for it here.
    const int kind = first ? 1 : barline->GetType();
    CFinTimeTracker& time = Tracker();
    if (!first) {
        time.Advance();
        if (!WriteTimeSlice(kSliceEvent, time.eventTime, e.x))
            return false;
    }
    auto repeat = [&](int logical) {
        auto* r = New<chk_RepeatSign>();
        if (!r)
            return false;
        r->SetGraphicalCode(kRepeatGraphical);
        r->SetLogicalCode(logical);
        return true;
    };
    if ((kind == 5 || kind == 6) && !repeat(kRepeatStart))
        return false;
    // The line types of each kind, left to right: 1 thin, 2 thick.
    static constexpr int kLines[9][3] = {{0, 0, 0}, {1, 0, 0}, {2, 2, 0}, {2, 0, 0}, {2, 1, 0},
                                         {1, 2, 0}, {1, 2, 1}, {2, 1, 0}, {2, 1, 0}};
    // A kind outside 1 to 8 writes no lines, but the measure change below still takes place, so
    // the time stays right.
    if (kind >= 1 && kind <= 8)
        for (int type : kLines[kind]) {
            if (type == 0)
                break;
            auto* b = New<chk_Barline>();
            if (!b)
                return false;
            b->SetType(type);
            b->SetExtendsTo(2);
            b->SetStaffCount(1);
        }
    if ((kind == 4 || kind == 6 || kind == 7 || kind == 8) && !repeat(kRepeatEnd))
        return false;
    time.NewMeasure(barline->GetMeasureNumber(), barline->GetAltNumber(), barline->GetAltEnd());
    // The measure-start slice is placed from the previous measure start; placed from itself it would
    // always be 0 and every measure of the line would fall on the first.
    if (!WriteTimeSlice(kSliceMeasureStart, time.measureStart, e.x))
        return false;
    // Set only after the slice was placed from the old value. Until the next event slice, clefs
    // and signatures after the barline are measured from the barline.
    measureStartX_ = e.x;
    referenceX_ = e.x;
    return true;
}

bool CZaz_FIN::WriteClef(int i) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    const auto* clef = static_cast<const CClefChunk*>(e.object);
    const int type = clef->GetType();
    // Type 1 takes row 0 and type 10 row 9; the range check keeps a damaged type from reading
    // outside the table.
    const ClefRow& row = type >= 1 && type <= 10 ? kClefRows[type - 1] : kClefRows[0];
    auto* c = New<chk_Clef>();
    if (!c)
        return false;
    c->SetShape(row.shape);
    c->SetStaffStep(row.step);
    c->SetOctave(row.octave);
    // For a rectangle from 100 to 300 and a factor of 0.616 this is 100 + 123 = 223.
    const int32_t y = e.rect.top + static_cast<int32_t>((e.rect.bottom - e.rect.top) * row.heightFactor);
    Place(c, (e.rect.left + e.rect.right) / 2, y);
    // Any position code other than 0 makes the clef a small one.
    if (clef->GetPosition() != 0)
        Tag<tag_SmallSize>(c);
    if (clef->IsHidden())
        Tag<tag_Invisible>(c);
    return true;
}

// With 'empty' set, the entry belongs to a clef, so its object must not be read as a key
// signature; only its rectangle is used.
bool CZaz_FIN::WriteKeySignature(int i, bool empty) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    auto* k = New<chk_KeySgn>();
    if (!k)
        return false;
    int code = 0;
    if (!empty) {
        const auto* key = static_cast<const CKeySignatureChunk*>(e.object);
        // Flats are counted on from 7: three flats give 10, while three of the other kind give 3.
        // A count of 0 gives 0 whichever kind is stored, so that an empty flat signature doesn't
        // become 7.
        code = key->GetCount() == 0
                   ? 0
                   : key->GetCount() + (key->GetKind() == CKeySignatureChunk::kFlats ? 7 : 0);
    }
    k->SetStandardCode(code);
    // The empty signature stands at the right edge of the clef it follows, a real one at its own
    // left edge; y = 0 is the top line of the staff.
    Place(k, empty ? e.rect.right : e.rect.left, 0);
    return true;
}

bool CZaz_FIN::WriteTimeSignature(int i) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    const auto* sig = static_cast<const CTimeSignatureChunk*>(e.object);
    const int32_t n = sig->GetNumerator();
    const int32_t d = sig->GetDenominator();
    CFinTimeTracker& time = Tracker();
    // This length governs whole rests, breves and the next barline's step. A denominator of 0
    // marks a signature shown as a sign; the numerator then serves for both terms, so 4 gives 4/4
    // and 2 gives 2/2. Terms below 1 are raised to 1, which keeps the denominator from being 0.
    time.measureLength = {uint32_t(std::max(n, 1)), uint32_t(std::max(d == 0 ? n : d, 1))};
    auto* t = New<chk_TimeSgn>();
    if (!t)
        return false;
    if (d == 0) {
        // Negative top numbers stand for the signs: -1 when the numerator is 4, -2 for any other.
        t->SetTopNumber(n == 4 ? -1 : -2);
        t->SetBottomNumber(255);
    } else {
        t->SetTopNumber(n);
        t->SetBottomNumber(d);
    }
    Place(t, (e.rect.left + e.rect.right) / 2, 0);
    return true;
}

// Opens the slice of a regular event. Advance first closes the previous event by its shortest
// duration; stems and rests that follow record theirs for the next call. The slice must be written
// before the lyrics, which are anchored to it.
bool CZaz_FIN::WriteEventSlice(int i) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    CFinTimeTracker& time = Tracker();
    time.Advance();
    if (!WriteTimeSlice(kSliceEvent, time.eventTime, e.x))
        return false;
    // From here the symbols of this event are placed relative to its own x.
    referenceX_ = e.x;
    if (!WriteLyrics(*static_cast<CVerticalEventChunk*>(e.object)))
        return false;
    // Ends the grace group, so the next grace event opens a new slice.
    graceGroup_ = false;
    // The queue is emptied before its words are written, so an index queued during the loop would
    // wait for the next event instead of changing the vector being walked. The clear is needed
    // because a moved-from vector has unspecified contents.
    const std::vector<int> words = std::move(pendingWords_);
    pendingWords_.clear();
    for (const int w : words)
        if (!WriteTempoChange(w))
            return false;
    return true;
}

// Writes one slice for a whole grace group and works out the factor that shrinks its notes. Later
// members return at once and rely on graceScale_ and graceOffset_ set here.
bool CZaz_FIN::WriteGraceSlice(int i) {
    if (graceGroup_)
        return true;
    const auto& entries = layout_.Entries();
    // Look ahead to the next regular event, stopping at a barline.
    CFinFraction graceSum{0, 1};
    int regular = -1;
    for (int j = i; j >= 0 && size_t(j) < entries.size(); j = layout_.NextOfKind(j, 0)) {
        const uint32_t kind = entries[size_t(j)].kind;
        if (kind == kTagBarline)
            break;
        if (kind == kTagVerticalEvent &&
            !static_cast<CVerticalEventChunk*>(entries[size_t(j)].object)->IsGrace()) {
            regular = j;
            break;
        }
        if (kind == kTagStem) {
            const auto* stem = static_cast<const CStemChunk*>(entries[size_t(j)].object);
            // Grace values are summed without dots, the same way WriteStem and WriteNotehead
            // measure them.
            graceSum.Add(DurationOf(stem->GetNoteValue(), 0, false));
            graceSum.Reduce();
        }
    }
    // The fallback when no regular event comes before the barline, when no stem follows it, or
    // when the group has no stems: each grace lasts a quarter of its written value.
    graceScale_ = {1, 4};
    int32_t x = entries[size_t(i)].x;
    if (regular >= 0) {
        // The group is placed at the x of the event it leads to, not at its own.
        x = entries[size_t(regular)].x;
        const int stemAt = layout_.NextOfKind(regular, kTagStem);
        if (stemAt >= 0 && graceSum.num != 0) {
            const auto* stem = static_cast<const CStemChunk*>(entries[size_t(stemAt)].object);
            // min(1, (D / 2) / S) / 4
            CFinFraction ratio = DurationOf(stem->GetNoteValue(), stem->GetDots(), false);
            // With two eighth graces S is 1/4; before a quarter D is 1/4, so D / (2 * S) is 1/2
            // and the scale 1/8. Each grace then lasts 1/64. The check for graceSum.num above
            // keeps a zero out of this denominator.
            ratio.Multiply(graceSum.den, 2 * graceSum.num);
            ratio.Reduce();
            if (ratio > CFinFraction{1, 1})
                ratio = {1, 1};
            graceScale_ = ratio.Times(1, 4).Reduced();
        }
    }
    CFinTimeTracker& time = Tracker();
    // Grace stems record no duration, so if nothing else does in between, the regular event's own
    // Advance adds 0 and both slices carry the same time.
    time.Advance();
    if (!WriteTimeSlice(kSliceEvent, time.eventTime, x))
        return false;
    referenceX_ = x;
    graceGroup_ = true;
    graceOffset_ = {0, 1};
    return true;
}

// Writes a stem with its flags, marks and grace data. The stem must come before its noteheads in
// the row, because it records the duration that WriteNotehead later reads from the tracker.
bool CZaz_FIN::WriteStem(int i) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    auto* stem = static_cast<CStemChunk*>(e.object);
    const int code = stem->GetNoteValue();
    // A height of 0 counts as down.
    const bool down = stem->GetStemHeight() <= 0;
    const bool grace = graceGroup_ && stem->IsGrace();
    if (!grace)
        Tracker().Record(PlayedDuration(*stem, false));
    auto* c = New<chk_Stem>();
    if (!c)
        return false;
    // The free end of the stem: the lower edge when it points down, the upper edge otherwise.
    const int32_t y = down ? e.rect.bottom : e.rect.top;
    lastStem_ = stem;
    lastStemEndX_ = e.x;
    lastStemEndY_ = y;
    Place(c, e.x, y);
    // Breves and whole notes have no visible stem, but the chunk is still written with height 0,
    // since it carries the voice and the marks.
    if (auto* h = Tag<tag_Height>(c))
        h->Set(code < kCodeHalf ? 0 : Scale(e.rect.bottom - e.rect.top));
    if (auto* p = Tag<tag_LogPlace>(c))
        p->Set(0, down ? 2 : 1, 0);
    // An eighth (code 5) gets 1 flag and a sixteenth 2. Beamed stems get none, as WriteBeam writes
    // their lines.
    if (!stem->IsBeamed() && code > kCodeQuarter)
        if (auto* f = Tag<tag_NumFlags>(c))
            f->Set(code - kCodeQuarter);
    if (auto* v = Tag<tag_VoiceID>(c))
        v->Set(stem->GetVoiceSlot());
    if (stem->IsHidden())
        Tag<tag_Invisible>(c);
    if (grace) {
        Tag<tag_Slashed>(c);
        Tag<tag_SmallSize>(c);
        if (auto* g = Tag<tag_GraceNote>(c)) {
            // The offset is written before this note's own length is added, so the first grace
            // stands at 0. With the scale of 1/8, eighth graces stand at 0, 1/64, 1/32 and so on.
            const CFinFraction at = graceOffset_.Reduced();
            g->Set(at.Num16(), at.Den16());
        }
        CFinFraction step = DurationOf(code, 0, false);
        step.Multiply(graceScale_.num, graceScale_.den);
        graceOffset_.Add(step);
        graceOffset_.Reduce();
    }
    // The marks follow the stem chunk directly because they belong to it.
    return WriteStemMarks(*stem) && WriteAfterStem(i);
}

bool CZaz_FIN::WriteStemMarks(const CStemChunk& stem) {
    using A = CArticulationRecord;
    const A& marks = stem.GetArticulations();
    // Below for a mark byte of 0 or more, above for a negative one; staccato and tenuto are below unless
    // their byte is 255.
    auto vertical = [&](int byte) {
        // 'byte' is the index of the mark in the record, not its value; the value decides the
        // side.
        if (byte == A::kStaccato || byte == A::kTenuto)
            return marks.Get(byte) == 255 ? 1 : 2;
        return marks.GetSigned(byte) >= 0 ? 2 : 1;
    };
    auto place = [&](chunk* c, int vert) {
        if (auto* p = Tag<tag_LogPlace>(c))
            p->Set(0, vert, 0);
    };
    if (stem.GetFermata() != 0) {
        auto* a = New<chk_Articln>();
        if (!a)
            return false;
        a->SetShape(8);
        // The stored byte is unsigned, so the cast turns 128 to 255 into negative numbers, which
        // mean above. WriteRest treats its fermata the same way.
        place(a, static_cast<int8_t>(stem.GetFermata()) >= 0 ? 2 : 1);
    }
    // Articulations in the file's order: byte of the record, 'artc' code.
    static constexpr std::pair<int, int> kArticulations[] = {
        {A::kAccent, 2}, {A::kSoftAccent, 1}, {A::kStaccato, 4}, {A::kTenuto, 3}};
    for (const auto& [byte, code] : kArticulations) {
        if (marks.Get(byte) == 0)
            continue;
        auto* a = New<chk_Articln>();
        if (!a)
            return false;
        a->SetShape(code);
        place(a, vertical(byte));
    }
    // Ornaments: byte, 'ornm' code, byte of the ornament's accidental (-1 none).
    struct Ornament {
        int byte, code, accidental;
    };
    static constexpr Ornament kOrnaments[] = {{A::kTurn, 5, -1},
                                              {A::kMordent, 1, A::kOrnamentAccidental1},
                                              {A::kInvertedMordent, 2, A::kOrnamentAccidental2}};
    for (const Ornament& o : kOrnaments) {
        if (marks.Get(o.byte) == 0)
            continue;
        auto* c = New<chk_Ornament>();
        if (!c)
            return false;
        c->SetShape(o.code);
        const int vert = vertical(o.byte);
        place(c, vert);
        // The turn has no accidental byte; for the other two, 0 means that none is shown.
        const uint8_t acc = o.accidental >= 0 ? marks.Get(o.accidental) : 0;
        if (acc == 0)
            continue;
        auto* a = New<chk_Accidental>();
        if (!a)
            return false;
        a->SetShape(acc == 0x80 ? 4 : acc == 0x20 ? 2 : 3);
        Tag<tag_SmallSize>(a);
        // Ties the accidental to the ornament just written, so that it isn't read as one belonging
        // to a note.
        if (auto* t = Tag<tag_AnchorOvr>(a))
            t->Set(FourCC("ornm"));
        place(a, vert);
    }
    if (const uint8_t strokes = marks.Get(A::kTremoloStrokes); strokes != 0) {
        auto* t = New<chk_Tremolo>();
        if (!t)
            return false;
        t->SetStrokes(strokes);
        t->SetSecondCount(0);
    }
    return true;
}

// Writes a notehead and everything that hangs on it, in this order: accidental, parenthesis, dots,
// glissando, arpeggio, ties. A head without a stem has no duration or shape to take and is
// skipped.
bool CZaz_FIN::WriteNotehead(int i) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    auto* head = static_cast<CNoteChunk*>(e.object);
    const CStemChunk* stem = head->GetStem();
    if (!stem)
        return true;
    const int code = stem->GetNoteValue();
    auto* n = New<chk_Notehead>();
    if (!n)
        return false;
    n->SetShape(code == kCodeBreve ? 1 : code == kCodeWhole ? 2 : code == kCodeHalf ? 3 : 4);
    // Steps are stored with an offset of 0x8000, so 0x8004 is written as 4 and 0x7FFF as -1.
    n->SetStaffStep(head->GetStep() - 0x8000);
    // Set by the stem's Record and so already scaled for dots and tuplets. A grace stem doesn't
    // record, so its heads work out their length from the group's scale instead.
    CFinFraction d = Tracker().current;
    if (graceGroup_ && stem->IsGrace()) {
        d = DurationOf(code, 0, false);
        d.Multiply(graceScale_.num, graceScale_.den);
    }
    d.Reduce();
    n->SetDuration(d.Num16(), d.Den16());
    if (auto* p = Tag<tag_LogPlace>(n))
        p->Set(head->IsLeft() == stem->IsStemDown() ? 2 : 1, 0, 0);
    // Tracks the type of the last chunk written after the head; four spaces mean there was none.
    // WriteNoteheadLinks needs it to choose the anchor.
    uint32_t lastType = FourCC("    ");
    if (const uint8_t a = head->GetAccidental(); a != 0) {
        auto* acc = New<chk_Accidental>();
        if (!acc)
            return false;
        acc->SetShape(AccidentalShape(a));
        lastType = FourCC("acdl");
        if (a & kAccidentalParentheses) {
            auto* p = New<chk_Parenthesis>();
            if (!p)
                return false;
            p->SetCode(7);
            lastType = FourCC("pren");
        }
    }
    for (int k = 0; k < stem->GetDots(); ++k) {
        if (!New<chk_AugmnDot>())
            return false;
        lastType = FourCC("augd");
    }
    return WriteNoteheadLinks(*head, lastType) && WriteTies(*head);
}

// Writes the glissando ends and the arpeggio at this head. Both ends of a link share an id: the
// outgoing side makes it and files it under the link's data, the incoming side looks it up and
// removes it.
bool CZaz_FIN::WriteNoteheadLinks(CNoteChunk& head, uint32_t lastType) {
    // Glissando and arpeggio chunks hang on the chunk written before them.
    auto anchor = [&](chunk* c) {
        if (lastType != FourCC("    "))
            if (auto* t = Tag<tag_AnchorOvr>(c))
                t->Set(lastType);
    };
    if (auto* in = dynamic_cast<CGlissChunkData*>(head.GetLink(CNoteChunk::kIncomingGlissando))) {
        auto* g = New<chk_Glissando>();
        if (!g)
            return false;
        const auto it = glissIds_.find(in);
        // An end whose start was not written gets -1.
        if (auto* t = Tag<tag_ID>(g))
            t->Set(it == glissIds_.end() ? -1 : it->second);
        anchor(g);
        if (it != glissIds_.end())
            glissIds_.erase(it);
    }
    if (auto* out = dynamic_cast<CGlissChunkData*>(head.GetLink(CNoteChunk::kOutgoingGlissando))) {
        auto* g = New<chk_Glissando>();
        if (!g)
            return false;
        const int16_t id = NewId();
        glissIds_[out] = id;
        if (auto* t = Tag<tag_ID>(g))
            t->Set(id);
    }
    const CStemChunk* stem = head.GetStem();
    const CVerticalEventChunk* event = stem ? stem->GetVerticalEvent() : nullptr;
    auto* arpeggio = event ? dynamic_cast<CArpeggioChunk*>(event->GetArpeggio()) : nullptr;
    if (!arpeggio || !arpeggio->Covers(head.GetStep()))
        return true;
    // The roll's outer noteheads: the highest on its first staff, the lowest on its last (a roll over
    // several staves continues downward).
    int32_t highest = INT32_MIN, lowest = INT32_MAX;
    // The whole event is searched, all voices of it, since a roll can cover the chords of several
    // voices.
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (const auto* s = dynamic_cast<const CStemChunk*>(event->GetVoiceChunk(slot)))
            for (const auto& h : s->Noteheads())
                if (arpeggio->Covers(h->GetStep())) {
                    highest = std::max(highest, h->GetStep());
                    lowest = std::min(lowest, h->GetStep());
                }
    // In a roll on one staff over steps 3, 5 and 8 only the heads at 8 and 3 write a chunk. Over
    // two staves, the first writes just its highest and the second just its lowest, so the roll
    // still has two ends.
    const bool outer = (!arpeggio->GetPrevious() && head.GetStep() == highest) ||
                       (!arpeggio->GetNext() && head.GetStep() == lowest);
    if (!outer)
        return true;
    auto* a = New<chk_Arpeggio>();
    if (!a)
        return false;
    a->SetShape(0);
    // The id is filed under the first part of the roll, so its parts on other staves find the same
    // one.
    const CArpeggioChunk* first = arpeggio->GetHead();
    auto it = arpeggioIds_.find(first);
    if (it == arpeggioIds_.end())
        it = arpeggioIds_.emplace(first, NewId()).first;
    if (auto* t = Tag<tag_ID>(a))
        t->Set(it->second);
    anchor(a);
    return true;
}

// Writes the tie arriving at this head, then the one leaving it. A tie within the line has two
// chunks, one at each head; one that crosses lines gets two more, at the end of the first line and
// at the start of the next.
bool CZaz_FIN::WriteTies(CNoteChunk& head) {
    auto sameLine = [&](const CNoteChunk* other) {
        // A missing note, or one without a stem, counts as being on another line, so the tie is
        // written as split.
        const CMeasure* m = other && other->GetStem() ? other->GetStem()->GetMeasure() : nullptr;
        const auto& measures = layout_.Row()->Measures();
        return m && std::find(measures.begin(), measures.end(), m) != measures.end();
    };
    auto tie = [&](int32_t x, int16_t id) {
        auto* t = New<chk_Tie>();
        if (!t)
            return static_cast<chk_Tie*>(nullptr);
        if (auto* p = Tag<tag_AbsPlace>(t))
            p->Set(x, 0);
        if (auto* tid = Tag<tag_ID>(t))
            tid->Set(id);
        return t;
    };
    if (CTieChunkData* in = head.GetIncomingTie()) {
        const auto it = tieIds_.find(in);
        const int16_t id = it == tieIds_.end() ? -1 : it->second;
        if (!sameLine(in->GetFirstNote())) {
            // Drawn from 60 units left of the head, this piece stands for the start of the line
            // and goes before the head's own chunk.
            chk_Tie* t = tie(-60, id);
            if (!t || !Tag<tag_MStartSys>(t))
                return false;
        }
        if (!tie(0, id))
            return false;
        // The id is done with once the arriving end is written.
        if (it != tieIds_.end())
            tieIds_.erase(it);
    }
    if (CTieChunkData* out = head.GetOutgoingTie()) {
        const int16_t id = NewId();
        tieIds_[out] = id;
        const bool split = !sameLine(out->GetSecondNote());
        chk_Tie* t = tie(0, id);
        if (!t)
            return false;
        // 4 counts the chunks on both lines: two written here and two by the incoming branch at
        // the second head. Both sides must use the same test for a split, or the count would be
        // wrong.
        if (auto* nodes = Tag<tag_NumNodes>(t))
            nodes->Set(split ? 4 : 2);
        if (auto* dir = Tag<tag_TieDir>(t))
            dir->Set(1);
        if (out->IsHidden())
            Tag<tag_Invisible>(t);
        if (split) {
            chk_Tie* end = tie(60, id);
            if (!end || !Tag<tag_MEndSys>(end))
                return false;
        }
    }
    return true;
}

bool CZaz_FIN::WriteRest(int i) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    const auto* rest = static_cast<const CRestChunk*>(e.object);
    const int code = rest->GetNoteValue();
    CFinTimeTracker& time = Tracker();
    // Must come before 'current' is read below. Passing true makes a whole rest last the full
    // measure.
    time.Record(PlayedDuration(*rest, true));
    auto* r = New<chk_Rest>();
    if (!r)
        return false;
    const int32_t h = staffHeight_;
    // The staff step is taken from the edge where the rest touches its line: the top of a whole
    // rest, the bottom of a half rest. Others use their centre.
    const int32_t y = code == kCodeWhole  ? e.rect.top
                      : code == kCodeHalf ? e.rect.bottom
                                          : (e.rect.top + e.rect.bottom) / 2;
    r->SetShape(code);
    r->SetStaffStep(RestStep(h, y));
    r->SetDuration(time.current.Num16(), time.current.Den16());
    Place(r, (e.rect.left + e.rect.right) / 2, (e.rect.top + e.rect.bottom) / 2);
    for (int k = 0; k < rest->GetDots(); ++k)
        if (!New<chk_AugmnDot>())
            return false;
    if (rest->GetFermata() != 0) {
        auto* a = New<chk_Articln>();
        if (!a)
            return false;
        a->SetShape(8);
        if (auto* p = Tag<tag_LogPlace>(a))
            p->Set(0, static_cast<int8_t>(rest->GetFermata()) >= 0 ? 2 : 1, 0);
    }
    if (auto* v = Tag<tag_VoiceID>(r))
        v->Set(rest->GetVoiceSlot());
    if (rest->IsHidden())
        Tag<tag_Invisible>(r);
    return true;
}

// The entry's object is the stem, not the beam, so one chunk is written for each stem that has a
// beam entry. They are joined by an id kept in beamIds_ from the first stem to the last.
bool CZaz_FIN::WriteBeam(int i) {
    auto* stem = static_cast<CStemChunk*>(layout_.Entries()[size_t(i)].object);
    const auto* beam = static_cast<const CBeamChunkData*>(stem->GetBeam());
    if (!beam)
        return true;
    auto* b = New<chk_Beam>();
    if (!b)
        return false;
    const auto [left, right] = stem->GetBeamLineCounts(false);
    b->SetPartsLeft(left);
    b->SetPartsRight(right);
    if (stem->IsFirstOfBeam()) {
        // A beam of a single stem has nothing to join, so it gets no id and no node count.
        if (beam->GetStemCount() > 1) {
            const int16_t id = NewId();
            beamIds_[beam] = id;
            if (auto* t = Tag<tag_ID>(b))
                t->Set(id);
            if (auto* t = Tag<tag_NumNodes>(b))
                t->Set(beam->GetStemCount());
        }
        return true;
    }
    // Without a stored id, because the first stem was not written, the chunk goes out without one.
    const auto it = beamIds_.find(beam);
    if (it != beamIds_.end()) {
        if (auto* t = Tag<tag_ID>(b))
            t->Set(it->second);
        if (stem->IsLastOfBeam())
            beamIds_.erase(it);
    }
    return true;
}

// Writes the syllables of one event. A hyphenated word is written whole at its first syllable;
// chained_ then tells the following events that their syllable of that verse is already in that
// text.
bool CZaz_FIN::WriteLyrics(CVerticalEventChunk& event) {
    const int verses = std::min<int>(int(event.Syllables().size()), kLyricVerses);
    // Runs over all verses, not just those this event has, so that a gap in a verse also ends its
    // chain.
    for (int v = 0; v < kLyricVerses; ++v) {
        const CLyricSyllable s = v < verses ? event.GetSyllable(v) : CLyricSyllable();
        if (s.IsEmpty() || s.GetText().empty()) {
            chained_[size_t(v)] = false;
            continue;
        }
        const bool hyphen = s.GetSeparator() == '-';
        auto lyric = [&](int32_t text, int verse) -> chunk* {
            if (long_) {
                auto* l = New<chk_lLyric>();
                if (l) {
                    l->SetText(text);
                    l->SetVerse(verse);
                }
                return l;
            }
            auto* l = New<chk_Lyric>();
            if (l) {
                l->SetText(text);
                l->SetVerse(verse);
            }
            return l;
        };
        if (chained_[size_t(v)]) {
            // Text -1 means there is no text of its own; the shared id leads back to the first
            // syllable's chunk.
            chunk* l = lyric(-1, v);
            if (!l)
                return false;
            if (auto* a = Tag<tag_AnchorOvr>(l))
                a->Set(FourCC("tmsl"));
            if (auto* id = Tag<tag_ID>(l))
                id->Set(chainIds_[size_t(v)]);
        } else {
            std::string text = s.GetText();
            int joined = 1;
            if (hyphen && !optionC_) {
                // The following syllables of the verse join this one while each ends in a hyphen.
                const CMeasureChunk* next = &event;
                bool more = true;
                // Walks the events ahead in this row: "Hal-", "le-", "lu" become "Hal\-le\-lu"
                // with joined = 3. It stops after the first syllable without a hyphen, at an empty
                // one, or at the end of the row.
                while (more) {
                    const int at = layout_.IndexOf(next);
                    const int j = at >= 0 ? layout_.NextOfKind(at, kTagVerticalEvent) : -1;
                    if (j < 0)
                        break;
                    const auto* e =
                        static_cast<const CVerticalEventChunk*>(layout_.Entries()[size_t(j)].object);
                    const CLyricSyllable n =
                        v < int(e->Syllables().size()) ? e->GetSyllable(v) : CLyricSyllable();
                    if (n.IsEmpty() || n.GetText().empty())
                        break;
                    text += kSyllableJoin + n.GetText();
                    ++joined;
                    more = n.GetSeparator() == '-';
                    next = e;
                }
            }
            if (!ffin_)
                joined = 1;
            // A new id is made only for a real chain; the chained branch above reads it again at
            // the next events.
            if (joined > 1)
                chainIds_[size_t(v)] = ++chainCounter_;
            // Verses are counted from 0 in one format and from 1 in the other.
            chunk* l = lyric(Str(text), ffin_ ? v : v + 1);
            if (!l)
                return false;
            if (auto* a = Tag<tag_AnchorOvr>(l))
                a->Set(FourCC("tmsl"));
            if (joined > 1) {
                if (auto* id = Tag<tag_ID>(l))
                    id->Set(chainIds_[size_t(v)]);
                if (auto* n = Tag<tag_NumNodes>(l))
                    n->Set(joined);
            } else if (optionC_) {
                if (auto* id = Tag<tag_ID>(l))
                    id->Set(chainIds_[size_t(v)]);
            }
            if (auto* f = Tag<tag_FontID>(l))
                f->Set(1);
        }
        // Also set from a chained syllable, so the chain lasts until one without a hyphen has been
        // written.
        chained_[size_t(v)] = hyphen && !optionC_;
    }
    return true;
}

// The begin marker writes the ratio, the side of the bracket and a new id; the end marker writes a
// bare chunk that repeats the id and then drops it from the table.
bool CZaz_FIN::WriteTuplet(int i, bool begin) {
    const auto* marker = static_cast<const CLongChunkEnd*>(layout_.Entries()[size_t(i)].object);
    const auto* tuplet = dynamic_cast<const CTupletChunkData*>(marker->GetData());
    if (!tuplet)
        return true;
    if (begin) {
        if (tuplet->Members().empty())
            return true;
        auto* c = New<chk_Tuplet>();
        if (!c)
            return false;
        const int16_t id = NewId();
        tupletIds_[tuplet] = id;
        if (auto* t = Tag<tag_TupletDes>(c))
            t->Set(tuplet->GetActual(), 1, tuplet->GetNormal(), 1, 0, 0);
        if (auto* t = Tag<tag_LogPlace>(c))
            t->Set(0, tuplet->GetBracketPosition(0) > kHighestBelowBracket ? 1 : 2, 0);
        if (tuplet->IsHidden())
            Tag<tag_Invisible>(c);
        if (auto* t = Tag<tag_ID>(c))
            t->Set(id);
        // One more than the number of members, so a plain triplet writes 4.
        if (auto* t = Tag<tag_NumNodes>(c))
            t->Set(int32_t(tuplet->Members().size()) + 1);
        return true;
    }
    auto* c = New<chk_Tuplet>();
    if (!c)
        return false;
    const auto it = tupletIds_.find(tuplet);
    if (auto* t = Tag<tag_ID>(c))
        t->Set(it == tupletIds_.end() ? -1 : it->second);
    if (it != tupletIds_.end())
        tupletIds_.erase(it);
    return true;
}

// Text -1 stands for a mark without words, and a beat of 0/0 for words without a metronome value.
// The chunk type depends on long_, but both types are filled alike.
chunk* CZaz_FIN::NewTempo(int32_t text, const CFinFraction& beat, int32_t perMinute) {
    auto fill = [&](auto* t) -> chunk* {
        if (t) {
            t->SetText(text);
            t->SetBeatValue(beat.Num16(), beat.Den16());
            t->SetBeatsPerMinute(perMinute);
        }
        return t;
    };
    return long_ ? fill(New<chk_lTempo>()) : fill(New<chk_Tempo>());
}

chunk* CZaz_FIN::NewText(int32_t text) {
    auto fill = [&](auto* t) -> chunk* {
        if (t)
            t->SetText(text);
        return t;
    };
    return long_ ? fill(New<chk_lText>()) : fill(New<chk_Text>());
}

bool CZaz_FIN::WriteTempo(int i) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    chunk* c = nullptr;
    if (e.kind == kTagTempoMark) {
        const auto* mark = static_cast<const CTempoMarkChunk*>(e.object);
        // The beat unit, each dot adding half of the previous addition.
        CFinFraction beat = DurationOf(std::max(mark->GetNoteValue(), kCodeWhole), 0, false);
        CFinFraction add = beat;
        // A dotted quarter gives 1/4 + 1/8 = 3/8, and a second dot adds 1/16 for 7/16.
        for (int k = 0; k < mark->GetDots(); ++k) {
            add.den *= 2;
            beat.Add(add);
            beat.Reduce();
        }
        c = NewTempo(-1, beat, mark->GetBpm());
    } else {
        const auto* word = static_cast<const CTempoSymbolChunk*>(e.object);
        c = NewTempo(Str(CMusicXmlExport::TempoWordOfKind(word->GetType())), {0, 0}, 0);
    }
    if (!c)
        return false;
    Place(c, e.rect.left, e.rect.bottom);
    if (e.object->IsHidden())
        Tag<tag_Invisible>(c);
    return true;
}

bool CZaz_FIN::WriteText(int i) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    const auto* text = static_cast<const CTextChunk*>(e.object);
    const CTextLines lines = text->GetLines();
    const int n = lines.GetLineCount();
    // The lines are spread evenly over the text's height.
    const int32_t height = std::max(text->GetTextHeight(), 0);
    for (int k = 0; k < n; ++k) {
        chunk* c = NewText(Str(lines.GetLine(k)));
        if (!c)
            return false;
        // Two lines in a height of 300 stand 100 and 200 below the top, as the height is cut into
        // n + 1 parts. The sum is made in 64 bits before it is turned into a row coordinate.
        Place(c, e.rect.left, RowCoordinate(int64_t{e.rect.top} + int64_t{height} / (n + 1) * (k + 1)));
        if (text->IsHidden())
            Tag<tag_Invisible>(c);
        if (auto* f = Tag<tag_FontID>(c))
            f->Set(lines.style);
    }
    return true;
}

// Handles the marks that need just one chunk. Each case leaves its chunk in c, so the check for
// failure and the hidden flag are shared at the end.
bool CZaz_FIN::WriteSimpleMark(int i) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    chunk* c = nullptr;
    switch (e.kind) {
    case kTagRehearsal: {
        auto* f = New<chk_Fingering>();
        if (f) {
            f->SetShape(static_cast<const CSimpleMeasureChunk*>(e.object)->GetType() + 1);
            // Without this the mark would hang on a notehead; it belongs to the time-slice.
            if (auto* a = Tag<tag_AnchorOvr>(f))
                a->Set(FourCC("tmsl"));
            Place(f, e.rect.left, e.rect.bottom);
        }
        c = f;
        break;
    }
    case kTagPedalMark: {
        auto* p = New<chk_PedalPiano>();
        if (p) {
            p->SetCode(static_cast<const CSimpleMeasureChunk*>(e.object)->GetType() == 1 ? 1 : 2);
            Place(p, e.rect.left, e.rect.bottom);
        }
        c = p;
        break;
    }
    case kTagBreathMark: {
        auto* r = New<chk_Rest>();
        if (r) {
            const int32_t h = staffHeight_;
            const int32_t y = (e.rect.top + e.rect.bottom) / 2;
            r->SetShape(kBreathShape);
            r->SetStaffStep(RestStep(h, y));
            // It lasts 0 and, unlike WriteRest, records nothing, so the staff's time doesn't move.
            r->SetDuration(0, 1);
            Place(r, (e.rect.left + e.rect.right) / 2, y);
        }
        c = r;
        break;
    }
    case kTagJump: {
        const int kind = static_cast<const CJumpChunk*>(e.object)->GetKind();
        auto* r = New<chk_RepeatSign>();
        if (r) {
            // Kinds outside the table are written with code 0 rather than dropped.
            r->SetGraphicalCode(kind >= 0 && kind < int(std::size(kJumpCodes)) ? kJumpCodes[kind] : 0);
            r->SetLogicalCode(kJumpLogical);
            Place(r, e.x, e.rect.top);
        }
        c = r;
        break;
    }
    default:
        return true;
    }
    if (!c)
        return false;
    if (e.object->IsHidden())
        Tag<tag_Invisible>(c);
    return true;
}

bool CZaz_FIN::WriteDynamic(int i) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    const auto* d = static_cast<const CDynaSymbolChunk*>(e.object);
    const int kind = d->GetType();
    // Kinds start at 1, so the table is read at kind - 1. An unknown kind is left out, and the
    // walk goes on.
    if (kind < 1 || kind > int(std::size(kDynamicCodes)))
        return true;
    auto* c = New<chk_Dynamic>();
    if (!c)
        return false;
    c->SetCode(kDynamicCodes[kind - 1]);
    Place(c, e.rect.left, e.rect.bottom);
    if (d->IsHidden())
        Tag<tag_Invisible>(c);
    return true;
}

} // namespace niff

// Notes, rests, chords and voices with the forward and backup that keep the MusicXML position in step,
// and their notations and lyrics.
#include "interchange/musicxml/MusicXmlExport.h"

#include "interchange/musicxml/XmlTextBuilder.h"
#include "notation/ArpeggioChunk.h"
#include "notation/ArticulationRecord.h"
#include "notation/BeamChunk.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/StemSpanData.h"
#include "notation/TieChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Tags.h"

#include <algorithm>
#include <climits>

namespace {

// Indexed by a diatonic number modulo 7, so 0 must be C and 6 must be B.
constexpr const char* kStepLetters = "CDEFGAB";
// A diatonic number counts octaves from the C below the lowest octave MusicXML names.
constexpr int kOctaveOffset = 1;

// Note values count from 1 for a breve to 9 for a 128th, so 5 gives "eighth". Outside that range
// the result is null, and WriteNoteBody then leaves the type element out.
const char* TypeText(int noteValue) {
    static constexpr const char* kTypes[] = {"breve", "whole", "half", "quarter", "eighth",
                                             "16th",  "32nd",  "64th", "128th"};
    return noteValue >= 1 && noteValue <= 9 ? kTypes[noteValue - 1] : nullptr;
}

// The text of an accidental code without its parentheses bit; null for a code of no kind.
const char* AccidentalText(uint8_t code) {
    switch (accidental::Kind(code)) {
    case accidental::kNatural:
        return "natural";
    case accidental::kFlat:
        return "flat";
    case accidental::kDoubleFlat:
        return "flat-flat";
    case accidental::kSharp:
        return "sharp";
    case accidental::kDoubleSharp:
        return "double-sharp";
    default:
        return nullptr;
    }
}

// Rounds toward minus infinity where plain C++ division rounds toward zero. Pitches below the
// counting origin need this: for -1 and 7 the quotient is 0 with remainder -1, the signs differ,
// and the result is -1. The letter then comes out as -1 + 7 = 6, a B in the octave below, instead
// of a negative index into kStepLetters. The divisor must not be zero.
int FloorDiv(int a, int b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// Beam levels a stem of a note value draws: one for an eighth, two for a sixteenth, ...
int BeamLevels(const CStemChunk& stem) {
    // The clamp gives quarters and longer values 0 levels, so a negative count always means "no
    // neighbour" in the call below.
    return std::max(stem.GetNoteValue() - kNoteValueQuarter, 0);
}

// The beam lines of a stem toward its previous and next stem: with `sharedOnly` the lines it shares with
// them, otherwise with its partial lines (hooks) counted on the side they point to. The partial lines of a
// beam's last stem point back and those of its first stem forward, whatever the hook side says, as the
// beam is drawn; a missing neighbour gets no lines.
std::pair<int, int> BeamLineCounts(const CStemChunk& stem, bool sharedOnly) {
    const CBeamChunkData* beam = stem.GetBeam();
    if (beam == nullptr)
        return {0, 0};
    const auto* previous = static_cast<const CStemChunk*>(beam->GetPreviousStem(&stem));
    const auto* next = static_cast<const CStemChunk*>(beam->GetNextStem(&stem));
    // Side 0 points back and 1 points forward. The missing next stem is tested first, so a stem
    // with no neighbour at all also gets 0; only a stem with both neighbours follows its own hook
    // side.
    const int side = next == nullptr ? 0 : previous == nullptr ? 1 : stem.GetHookSide() != 0 ? 1 : 0;
    // A missing neighbour is passed as -1 and not 0, which keeps it apart from a neighbour that is
    // present but has no beam levels.
    return CStemChunk::BeamLineCounts(BeamLevels(stem), previous ? BeamLevels(*previous) : -1,
                                      next ? BeamLevels(*next) : -1, side, sharedOnly);
}

const char* AbovePlacement(bool above) {
    return above ? "above" : "below";
}

} // namespace

void CMusicXmlExport::WriteForwardBackup(CXmlTextBuilder& b, int64_t amount) {
    if (amount == 0)
        return;
    b.StartElement(amount > 0 ? "forward" : "backup", false, false);
    b.IntElement("duration", static_cast<int>(std::min<int64_t>(amount > 0 ? amount : -amount, INT32_MAX)));
    b.EndElement();
}

// Writes all voices of one event from a common start time. pos.p is the time the written XML has
// reached, and pos.v[j] is the time at which voice slot j is next free; both are in divisions and
// carry over from one event to the next, so events must come in time order. Each voice but the
// last is followed by a backup to the common start, because a written note or rest moves the
// MusicXML position by its duration.
void CMusicXmlExport::WriteVerticalEvent(CXmlTextBuilder& b, const CVerticalEventChunk& event, Position& pos,
                                         int staffIndex, int staffCount) {
    constexpr int kSlots = CVerticalEventChunk::kVoiceSlots;
    // The event starts when the latest of its own voices is free. Slots it does not use have no
    // say, so a long note in another voice does not delay it.
    int64_t c = 0;
    for (int j = 0; j < kSlots; ++j)
        if (event.GetVoiceChunk(j))
            c = std::max(c, pos.v[size_t(j)]);
    // With a single staff, -1 suppresses the staff elements in WriteNote and WriteRest and makes
    // voice numbers start at 1.
    if (staffCount == 1)
        staffIndex = -1;
    WriteForwardBackup(b, c - pos.p);
    pos.p = c;
    const bool grace = event.IsGrace();
    // The number of filled slots, against which i is counted to recognise the last voice. It has
    // to agree with the slots for which GetVoiceChunk gives a chunk, or the wrong voice would go
    // without its backup.
    const int k = event.CountVoices(false);
    int i = 0;
    bool lyricsWritten = false;
    for (int j = 0; j < kSlots; ++j) {
        const CDurationChunk* d = event.GetVoiceChunk(j);
        // Lyrics go with the first voice only, grace events included.
        if (d && d->GetTag() == kTagStem)
            WriteNote(b, static_cast<const CStemChunk&>(*d), staffIndex, staffCount, !lyricsWritten);
        else if (d && d->GetTag() == kTagRest)
            WriteRest(b, static_cast<const CRestChunk&>(*d), staffIndex, !lyricsWritten);
        if (d)
            lyricsWritten = true;
        // Grace notes are written without a duration, so they take no time and neither pos.p nor
        // any pos.v may move.
        if (grace)
            continue;
        if (d) {
            const int64_t e = d->GetLengthInDivisions(divisions_);
            pos.v[size_t(j)] = c + e;
            // Take two voices of length 2 and 4 starting at 0. The first writes its note and a
            // backup of 2, which returns to 0 and leaves pos.p as it was. The second is the last,
            // gets no backup, and pos.p becomes 4. Slots 0 and 1 are then free at 2 and 4.
            if (++i == k)
                pos.p += e;
            else
                WriteForwardBackup(b, -e);
        } else {
            // A silent slot is raised to the start of this event, so a voice that enters later
            // cannot begin before it. It is not raised to the end, since the voice may come in
            // while this event still sounds.
            pos.v[size_t(j)] = std::max(pos.v[size_t(j)], c);
        }
    }
    // Finds the earliest end among the voices just written and steps back to it, since the
    // shortest voice goes on from there. In the example of lengths 2 and 4, f is 2, a backup of 2
    // is written and pos.p becomes 2. Starting from pos.p means this step can only go back, never
    // forward.
    int64_t f = pos.p;
    for (int j = 0; j < kSlots; ++j)
        if (event.GetVoiceChunk(j))
            f = std::min(f, pos.v[size_t(j)]);
    if (f < pos.p) {
        WriteForwardBackup(b, f - pos.p);
        pos.p = f;
    }
}

// Writes one note element for each notehead of the stem. Heads after the first carry a chord
// element, which tells a reader to start them together with the previous note instead of moving
// on, so the whole chord advances the position once. MusicXML prescribes the order of a note's
// children, so the calls below must keep their sequence.
void CMusicXmlExport::WriteNote(CXmlTextBuilder& b, const CStemChunk& stem, int staffIndex, int staffCount,
                                bool firstVoice) {
    const bool grace = stem.IsGrace();
    bool first = true;
    for (const auto& owned : stem.Noteheads()) {
        const CNoteChunk& head = *owned;
        b.StartElement("note", false, false);
        if (grace) {
            b.StartElement("grace", true, true);
            // A single grace note gets a slash through its stem, a beamed group does not.
            b.AddAttribute("slash", stem.IsBeamed() ? "no" : "yes");
            b.CloseStartTag();
        }
        if (!first)
            b.StartElement("chord", true, false);

        // Splits the diatonic number into octave and letter. With 37, FloorDiv gives 5 and the
        // letter is 37 - 35 = 2, an E; the octave written below is 5 - 1 = 4, plus any ottava
        // shift.
        const int t = head.GetClefDiatonic(head.GetStep());
        const int letter = t - FloorDiv(t, 7) * 7;
        // The alteration in effect for this letter and octave goes into the pitch, whether or not
        // a sign stands at the head. The sign actually drawn is separate and comes from
        // GetAccidental. The octave passed here is the raw quotient, before kOctaveOffset and the
        // ottava shift.
        const int alter = head.GetAlterationInEffect(letter, FloorDiv(t, 7));
        b.StartElement("pitch", false, false);
        b.TextElement("step", std::string(1, kStepLetters[letter]));
        if (alter != 0)
            b.IntElement("alter", alter);
        // MusicXML pitch is the sounding one, so the octaves of an ottava line are added to the
        // written octave.
        b.IntElement("octave", FloorDiv(t, 7) - kOctaveOffset + stem.GetOttavaShift());
        b.EndElement();

        // A head drawn on the neighbouring staff belongs to that staff.
        int s = staffIndex;
        // The limits keep the result inside the part: the first staff has none before it and the
        // last none after it. With two staves, a head of staff 1 can only move to 0 and a head of
        // staff 0 only to 1. An index of -1 fails both tests and stays.
        if (staffIndex > 0 && height::StaffIndex(head.GetHeight()) < 0)
            s = staffIndex - 1;
        else if (staffIndex >= 0 && staffIndex <= staffCount - 2 && height::StaffIndex(head.GetHeight()) > 0)
            s = staffIndex + 1;
        NoteBody body;
        body.duration = &stem;
        body.tieStop = head.GetIncomingTie() != nullptr;
        body.tieStart = head.GetOutgoingTie() != nullptr;
        body.accidental = head.GetAccidental();
        body.staffIndex = s;
        body.grace = grace;
        WriteNoteBody(b, body);

        // Values shorter in number than a half, that is breve and whole, have no stem. Otherwise a
        // stem height of 0 or less counts as down.
        b.TextElement("stem", stem.GetNoteValue() < kNoteValueHalf ? "none"
                              : stem.GetStemHeight() < 1           ? "down"
                                                                   : "up");
        // MusicXML counts staves from 1.
        if (staffIndex >= 0)
            b.IntElement("staff", s + 1);
        WriteBeam(b, stem);
        // Passing `first` lets the marks that belong to the whole stem appear once for each chord.
        WriteNotations(b, &head, stem, first);
        // A chord has its lyrics once, on its first head, and only in the voice that
        // WriteVerticalEvent picked.
        if (first && firstVoice)
            if (const CVerticalEventChunk* event = stem.GetVerticalEvent())
                WriteLyric(b, *event);
        b.EndElement();
        first = false;
    }
}

// Writes a note element in which a rest takes the place of the pitch. The null head passed to
// WriteNotations rules out ties, glissandos and arpeggios, while a fermata or a tuplet mark can
// still be written, since these belong to the duration.
void CMusicXmlExport::WriteRest(CXmlTextBuilder& b, const CRestChunk& rest, int staffIndex, bool firstVoice) {
    b.StartElement("note", false, false);
    b.StartElement("rest", false, false);
    b.EndElement();
    NoteBody body;
    body.duration = &rest;
    body.staffIndex = staffIndex;
    WriteNoteBody(b, body);
    if (staffIndex >= 0)
        b.IntElement("staff", staffIndex + 1);
    WriteNotations(b, nullptr, rest);
    if (firstVoice)
        if (const CVerticalEventChunk* event = rest.GetVerticalEvent())
            WriteLyric(b, *event);
    b.EndElement();
}

// Writes the children that notes and rests have in common, from duration to time-modification. The
// caller has already written the pitch or rest and continues with the stem or staff, so this must
// run between the two.
void CMusicXmlExport::WriteNoteBody(CXmlTextBuilder& b, const NoteBody& body) {
    const CDurationChunk& d = *body.duration;
    if (!body.grace)
        b.IntElement("duration", d.GetLengthInDivisions(divisions_));
    // The stop goes before the start, so a head in the middle of a chain of ties first ends the
    // old one. These elements describe the sound; the drawn curves come from WriteTied.
    for (const bool start : {false, true}) {
        if (!(start ? body.tieStart : body.tieStop))
            continue;
        b.StartElement("tie", true, true);
        b.AddAttribute("type", start ? "start" : "stop");
        b.CloseStartTag();
    }
    // Four numbers are set aside for each staff, so that voices of different staves stay apart:
    // slot 2 on staff index 1 gives 2 + 4 + 1 = 7. An index of -1 counts as staff 0.
    b.IntElement("voice", d.GetVoiceSlot() + 4 * std::max(body.staffIndex, 0) + 1);
    if (const char* type = TypeText(d.GetNoteValue()))
        b.TextElement("type", type);
    for (int i = 0; i < d.GetDots(); ++i)
        b.StartElement("dot", true, false);
    if (body.accidental != 0) {
        b.StartElement("accidental", false, true);
        b.AddAttribute("parentheses", (body.accidental & accidental::kParentheses) ? "yes" : "no");
        b.CloseStartTag();
        if (const char* text = AccidentalText(body.accidental))
            b.AppendText(text);
        b.EndElement();
    }
    // The ratio is the number of notes played to the number whose time they take, 3 and 2 for a
    // triplet. A grace note has no duration to scale, so it gets none.
    int32_t actual = 1, normal = 1;
    if (!body.grace && d.GetTupletRatio(actual, normal)) {
        b.StartElement("time-modification", false, false);
        b.IntElement("actual-notes", actual);
        b.IntElement("normal-notes", normal);
        b.EndElement();
    }
}

// --- notations -------------------------------------------------------------------------------------------

void CMusicXmlExport::WriteNotations(CXmlTextBuilder& b, const CNoteChunk* head,
                                     const CDurationChunk& duration, bool firstHead) {
    // A rest has no articulation record, so `marks` stays null and `mark` answers 0 for every
    // index. The tests below then need no special case for rests.
    const CStemChunk* stem =
        duration.GetTag() == kTagStem ? static_cast<const CStemChunk*>(&duration) : nullptr;
    const CArticulationRecord* marks = stem ? &stem->GetArticulations() : nullptr;
    auto mark = [&](int index) { return marks ? marks->GetSigned(index) : int8_t{0}; };
    // Slurs, tuplets and trill lines belong to the stem: they are marked on its first head only, so that a
    // chord takes one number and its stop frees it.
    const bool spans = firstHead && (duration.GetTupletCount() > 0 || (stem && stem->GetSlurCount() > 0));
    // A trill counts on the first head only. Without that limit, the other heads of a chord would
    // open an ornaments element for a trill that WriteOrnaments does not write there.
    bool trill = false;
    if (stem && firstHead)
        for (const CStemSpanData* span : stem->SpansOver())
            trill = trill || span->GetTag() == kTagTrillData;
    const bool ornaments =
        trill || mark(CArticulationRecord::kTurn) != 0 || mark(CArticulationRecord::kMordent) != 0 ||
        mark(CArticulationRecord::kInvertedMordent) != 0 || mark(CArticulationRecord::kTremoloStrokes) != 0;
    const bool bowing = marks && marks->Get(CArticulationRecord::kBowing) != 0;
    const bool articulations =
        mark(CArticulationRecord::kAccent) != 0 || mark(CArticulationRecord::kSoftAccent) != 0 ||
        mark(CArticulationRecord::kStaccato) != 0 || mark(CArticulationRecord::kTenuto) != 0;
    const bool ties = head && (head->GetIncomingTie() || head->GetOutgoingTie());
    const bool glissandos = head && (head->GetLink(CNoteChunk::kIncomingGlissando) ||
                                     head->GetLink(CNoteChunk::kOutgoingGlissando));
    const bool arpeggio = head && head->IsCoveredByArpeggio();
    // Decided before anything is written, so that a plain note gets no notations element. Each
    // condition here has its counterpart among the writers below, and a new kind of notation has
    // to be added in both places.
    const bool any = spans || ties || glissandos || duration.GetFermata() != 0 || arpeggio || ornaments ||
                     bowing || articulations;
    if (!any)
        return;

    b.StartElement("notations", false, false);
    if (head)
        WriteTied(b, *head);
    if (stem && firstHead)
        WriteSlurMarks(b, *stem);
    if (firstHead)
        WriteTupletMarks(b, duration);
    if (head)
        WriteGlissando(b, *head);
    if (ornaments && stem)
        WriteOrnaments(b, *stem, firstHead);
    if (bowing) {
        b.StartElement("technical", false, false);
        b.StartElement(marks->Get(CArticulationRecord::kBowing) == CArticulationRecord::kUpBow ? "up-bow"
                                                                                               : "down-bow",
                       true, true);
        b.AddAttribute("placement", "above");
        b.CloseStartTag();
        b.EndElement();
    }
    if (articulations) {
        b.StartElement("articulations", false, false);
        struct Mark {
            int index;
            const char* name;
            bool byMinusOne; // placed above only when the byte is exactly -1
        };
        // The record's second accent is the strong one.
        static constexpr Mark kMarks[] = {{CArticulationRecord::kAccent, "accent", false},
                                          {CArticulationRecord::kSoftAccent, "strong-accent", false},
                                          {CArticulationRecord::kStaccato, "staccato", true},
                                          {CArticulationRecord::kTenuto, "tenuto", true}};
        for (const Mark& m : kMarks) {
            const int8_t v = mark(m.index);
            if (v == 0)
                continue;
            b.StartElement(m.name, true, true);
            // In these bytes the sign carries the placement. A value of -2 puts an accent above
            // but a staccato below, because staccato and tenuto accept only -1 as above.
            b.AddAttribute("placement", AbovePlacement(m.byMinusOne ? v == -1 : v < 0));
            b.CloseStartTag();
        }
        b.EndElement();
    }
    if (duration.GetFermata() != 0) {
        b.StartElement("fermata", true, true);
        // A negative value is the upright form and a positive one the inverted form.
        b.AddAttribute("type", duration.GetFermata() < 0 ? "upright" : "inverted");
        b.CloseStartTag();
    }
    // Every head the arpeggio covers gets its own element, as MusicXML marks an arpeggio note by
    // note. The direction is written only for a downward roll. The tag is checked before the cast,
    // because the event's chunk may be of another type.
    if (arpeggio) {
        const auto* event = stem ? stem->GetVerticalEvent() : nullptr;
        const auto* chunk = event ? event->GetArpeggio() : nullptr;
        const bool down = chunk && chunk->GetTag() == kTagArpeggio &&
                          static_cast<const CArpeggioChunk*>(chunk)->GetKind() == CArpeggioChunk::kRolledDown;
        b.StartElement("arpeggiate", true, true);
        if (down)
            b.AddAttribute("direction", "down");
        b.CloseStartTag();
    }
    b.EndElement();
}

// Writes the ends of the tie curves at this head. The tie's id links both ends: the start
// allocates a number under it and the stop on a later head gets the same number back and frees it.
// A number of 0 means there is none, and the mark is left out.
void CMusicXmlExport::WriteTied(CXmlTextBuilder& b, const CNoteChunk& head) {
    auto tied = [&](const CTieChunkData* tie, bool start) {
        if (tie == nullptr)
            return;
        const int number =
            start ? AllocSpannerNumber(kTies, tie->GetId()) : FreeSpannerNumber(kTies, tie->GetId());
        if (number == 0)
            return;
        b.StartElement("tied", true, true);
        b.AddAttribute("type", start ? "start" : "stop");
        b.AddIntAttribute("number", number);
        b.AddAttribute("orientation", tie->IsBelow() ? "under" : "over");
        b.CloseStartTag();
    };
    // The incoming tie goes first, so its number is given back before the outgoing tie asks for
    // one.
    tied(head.GetIncomingTie(), false);
    tied(head.GetOutgoingTie(), true);
}

// Marks the slurs that begin or end at this stem. A slur needs at least two member events to have
// two ends. Stems between the first and last member match neither end and write nothing, but the
// number stays taken until the last stem frees it.
void CMusicXmlExport::WriteSlurMarks(CXmlTextBuilder& b, const CStemChunk& stem) {
    for (int n = 0; n < stem.GetSlurCount(); ++n) {
        const CSlurChunkData* slur = stem.GetSlur(n);
        if (slur == nullptr || slur->CountMemberEvents() <= 1 || slur->Members().empty())
            continue;
        for (const bool start : {true, false}) {
            const CChunk* end = start ? slur->Members().front() : slur->Members().back();
            if (end != &stem)
                continue;
            const int number =
                start ? AllocSpannerNumber(kSlurs, slur->GetId()) : FreeSpannerNumber(kSlurs, slur->GetId());
            if (number == 0)
                continue;
            b.StartElement("slur", true, true);
            b.AddAttribute("type", start ? "start" : "stop");
            b.AddIntAttribute("number", number);
            b.CloseStartTag();
        }
    }
}

// Works like WriteSlurMarks but accepts rests too, since a tuplet may begin or end with one.
// Nested tuplets each have their own id and so their own number.
void CMusicXmlExport::WriteTupletMarks(CXmlTextBuilder& b, const CDurationChunk& duration) {
    for (size_t n = 0; n < duration.GetTupletCount(); ++n) {
        const auto* tuplet = dynamic_cast<const CTupletChunkData*>(duration.GetTuplet(n));
        if (tuplet == nullptr || tuplet->Members().empty())
            continue;
        // The start has to come before the stop: in a tuplet with a single member both ends are
        // this same duration, and the number must exist before it can be freed.
        for (const bool start : {true, false}) {
            const CDurationChunk* end = start ? tuplet->Members().front() : tuplet->Members().back();
            if (end != &duration)
                continue;
            const int number = start ? AllocSpannerNumber(kTuplets, tuplet->GetId())
                                     : FreeSpannerNumber(kTuplets, tuplet->GetId());
            if (number == 0)
                continue;
            b.StartElement("tuplet", true, true);
            b.AddAttribute("type", start ? "start" : "stop");
            b.AddIntAttribute("number", number);
            b.CloseStartTag();
        }
    }
}

// As with ties, the incoming line is stopped before the outgoing one starts.
void CMusicXmlExport::WriteGlissando(CXmlTextBuilder& b, const CNoteChunk& head) {
    // A glissando's span data sits in the link slots of the heads at its two ends.
    for (const bool start : {false, true}) {
        const CScoreObject* glissando =
            head.GetLink(start ? CNoteChunk::kOutgoingGlissando : CNoteChunk::kIncomingGlissando);
        if (glissando == nullptr)
            continue;
        const int number = start ? AllocSpannerNumber(kGlissandos, glissando->GetId())
                                 : FreeSpannerNumber(kGlissandos, glissando->GetId());
        if (number == 0)
            continue;
        b.StartElement("glissando", true, true);
        b.AddAttribute("type", start ? "start" : "stop");
        b.AddIntAttribute("number", number);
        b.CloseStartTag();
    }
}

// An accidental mark applies to the ornament written just before it, so each one directly follows
// its own. A turn touches both neighbouring notes and takes both accidentals, above and below; an
// inverted mordent uses the upper note only and a mordent the lower only.
void CMusicXmlExport::WriteOrnaments(CXmlTextBuilder& b, const CStemChunk& stem, bool firstHead) {
    const CArticulationRecord& marks = stem.GetArticulations();
    b.StartElement("ornaments", false, false);
    if (firstHead)
        WriteTrill(b, stem);
    const uint8_t upper = marks.Get(CArticulationRecord::kOrnamentAccidental1);
    const uint8_t lower = marks.Get(CArticulationRecord::kOrnamentAccidental2);
    if (const int8_t turn = marks.GetSigned(CArticulationRecord::kTurn)) {
        b.StartElement("turn", true, true);
        b.AddAttribute("placement", AbovePlacement(turn < 0));
        b.CloseStartTag();
        if (upper)
            WriteAccidentalMark(b, upper, -1);
        if (lower)
            WriteAccidentalMark(b, lower, 1);
    }
    if (const int8_t inverted = marks.GetSigned(CArticulationRecord::kInvertedMordent)) {
        b.StartElement("inverted-mordent", true, true);
        b.AddAttribute("placement", AbovePlacement(inverted < 0));
        b.CloseStartTag();
        if (upper)
            WriteAccidentalMark(b, upper, 0);
    }
    if (const int8_t mordent = marks.GetSigned(CArticulationRecord::kMordent)) {
        b.StartElement("mordent", true, true);
        b.AddAttribute("placement", AbovePlacement(mordent < 0));
        b.CloseStartTag();
        if (lower)
            WriteAccidentalMark(b, lower, 0);
    }
    // The content of the element is the number of strokes through the stem.
    if (const uint8_t strokes = marks.Get(CArticulationRecord::kTremoloStrokes))
        b.IntElement("tremolo", strokes);
    b.EndElement();
}

// Writes a trill sign on the first stem of the span and a wavy line along all of its stems. Over
// three stems the line reads start, continue, stop with one number: allocated at the first, looked
// up at the second and freed at the third.
void CMusicXmlExport::WriteTrill(CXmlTextBuilder& b, const CStemChunk& stem) {
    for (const CStemSpanData* span : stem.SpansOver()) {
        if (span->GetTag() != kTagTrillData || span->Members().empty())
            continue;
        const bool first = span->Members().front() == &stem;
        const bool last = span->Members().back() == &stem;
        if (first) {
            b.StartElement("trill-mark", true, false);
            if (const int accidentalCode = span->GetAccidental())
                WriteAccidentalMark(b, static_cast<uint8_t>(accidentalCode), -1);
        }
        // A trill on one stem has only its sign; a wavy line needs two different stems for its
        // ends.
        if (span->Members().size() < 2)
            continue;
        const int number = first  ? AllocSpannerNumber(kWavyLines, span->GetId())
                           : last ? FreeSpannerNumber(kWavyLines, span->GetId())
                                  : FindSpannerNumber(kWavyLines, span->GetId());
        if (number == 0)
            continue;
        b.StartElement("wavy-line", true, true);
        b.AddAttribute("type", first ? "start" : last ? "stop" : "continue");
        b.AddIntAttribute("number", number);
        b.CloseStartTag();
    }
}

// A negative placement writes "above", a positive one "below", and 0 leaves the attribute out.
// With 0, StartElement has already closed the start tag, so CloseStartTag must not be called again
// or a second bracket would land in the text.
void CMusicXmlExport::WriteAccidentalMark(CXmlTextBuilder& b, uint8_t code, int placement) {
    b.StartElement("accidental-mark", false, placement != 0);
    if (placement != 0) {
        b.AddAttribute("placement", AbovePlacement(placement < 0));
        b.CloseStartTag();
    }
    if (const char* text = AccidentalText(code))
        b.AppendText(text);
    b.EndElement();
}

// Chooses the text for each beam level from the lines shared with the neighbours (sp, sn) and the
// lines including hooks (op, on). For a sixteenth that ends a beam after an eighth, sp = 1, op = 2
// and the others are 0: level 1 gives "end" and level 2 "backward hook". The shared counts must be
// tested first, because op and on contain the shared lines as well.
void CMusicXmlExport::WriteBeam(CXmlTextBuilder& b, const CStemChunk& stem) {
    const auto [sp, sn] = BeamLineCounts(stem, true);
    const auto [op, on] = BeamLineCounts(stem, false);
    constexpr int kLevels = 6;
    for (int i = 0; i < kLevels; ++i) {
        if (!(i < sp || i < sn || i < op || i < on))
            continue;
        const char* text = i < sp && i < sn ? "continue"
                           : i < sp         ? "end"
                           : i < sn         ? "begin"
                           : i < op         ? "backward hook"
                                            : "forward hook";
        b.StartElement("beam", false, true);
        b.AddIntAttribute("number", i + 1);
        b.CloseStartTag();
        b.AppendText(text);
        b.EndElement();
    }
}

// Writes one lyric for each verse that has a syllable here. lyricState_ remembers for each verse
// whether its last syllable left the word open, so events must arrive in the order they are sung.
void CMusicXmlExport::WriteLyric(CXmlTextBuilder& b, const CVerticalEventChunk& event) {
    const auto& syllables = event.Syllables();
    for (size_t i = 0; i < syllables.size(); ++i) {
        const CLyricSyllable& syllable = syllables[i];
        // An empty syllable leaves the state alone, so a word may go on across notes without text.
        if (syllable.IsEmpty())
            continue;
        const int verse = static_cast<int>(i);
        const bool continues = syllable.GetSeparator() != ' ';
        // The old state is read before the new one replaces it, as both decide the syllabic. Three
        // syllables with separators '-', '-' and ' ' give begin, middle and end; a following one
        // with ' ' gives single.
        const bool after = lyricState_[verse];
        lyricState_[verse] = continues;
        b.StartElement("lyric", false, true);
        b.AddIntAttribute("number", verse + 1);
        b.CloseStartTag();
        b.TextElement("syllabic", after && continues ? "middle"
                                  : after            ? "end"
                                  : continues        ? "begin"
                                                     : "single");
        b.TextElement("text", syllable.GetText());
        b.EndElement();
    }
}

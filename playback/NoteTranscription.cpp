#include "playback/NoteTranscription.h"

#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"

#include <algorithm>
#include <bitset>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

namespace transcribe {

namespace {

// The note values a notehead or rest can show: bit 10 (a breve) down to bit 2 (a 128th), each with the
// set bits right below it as dots. Shorter slivers are not written.
constexpr int32_t kLongest = 1 << 11;
constexpr int32_t kShortest = 1 << 2;
// A position in a measure is a fraction of it in 1/32768.
constexpr double kMeasureWidth = 32768.0;
// Positions and lengths beyond any measure's units: bounds what a hostile length converts to.
constexpr int64_t kMaxUnits = 1 << 24;
// Stretches that may hold triplets, longest first: a whole holds half-note triplets, a quarter triplet
// eighths, an eighth triplet sixteenths.
constexpr int32_t kLongestTripletStretch = kWhole;
constexpr int32_t kShortestTripletStretch = 32;
// The MIDI pitches 0..127.
constexpr size_t kPitches = 128;
// Three notes in the time of two.
constexpr int32_t kTripletActual = 3;
constexpr int32_t kTripletNormal = 2;

// A stretch of the measure written as a triplet: its thirds are each written as half of the stretch's
// value (three eighths in the time of a quarter).
struct TripletSpan {
    int64_t start; // ticks from the measure's start
    int64_t ticks; // length in ticks, a multiple of 3
    int32_t units; // length in grid units, a power of two
    // Its bracket, once a value is written in it.
    CTupletChunkData* tuplet = nullptr;
    int64_t End() const { return start + ticks; }
};

// The stretches of one voice to write as triplets: each stretch of a value from a whole down to an
// eighth, on a multiple of its own length from the measure's start, whose voice points inside all lie on
// its thirds, with at least one there. Longer stretches are taken first, and a shorter one only where no
// longer one lies. `points` are the voice points in ticks, sorted.
std::vector<TripletSpan> FindTripletSpans(const std::vector<int64_t>& points, int64_t measureTicks,
                                          int64_t tpb, int64_t beatUnits) {
    std::map<int64_t, TripletSpan> spans; // by start
    auto taken = [&spans](int64_t a, int64_t e) {
        auto after = spans.lower_bound(a);
        if (after != spans.end() && after->first < e)
            return true;
        return after != spans.begin() && std::prev(after)->second.End() > a;
    };
    for (int32_t units = kLongestTripletStretch; units >= kShortestTripletStretch; units /= 2) {
        if ((units * tpb) % beatUnits != 0)
            continue;
        const int64_t ticks = units * tpb / beatUnits;
        if (ticks < kTripletActual || ticks % kTripletActual != 0)
            continue;
        const int64_t third = ticks / kTripletActual;
        // Only the stretches with a point inside can be triplets: each is met from its first point.
        for (auto it = std::upper_bound(points.begin(), points.end(), int64_t(0)); it != points.end();) {
            const int64_t a = *it / ticks * ticks;
            bool inside = false, onThirds = true;
            for (; it != points.end() && *it < a + ticks; ++it)
                if (*it != a) {
                    inside = true;
                    onThirds = onThirds && (*it - a) % third == 0;
                }
            if (inside && onThirds && a + ticks <= measureTicks && !taken(a, a + ticks))
                spans.emplace(a, TripletSpan{a, ticks, units});
        }
    }
    std::vector<TripletSpan> out;
    out.reserve(spans.size());
    for (const auto& [start, span] : spans)
        out.push_back(span);
    return out;
}

// One voice of one measure being written.
struct VoiceWriter {
    COperationRecorder& recorder;
    CMeasure& measure;
    int32_t voice;
    // Grid units of the whole measure.
    int64_t measureUnits;
    // Places where a note or rest must be cut so that each piece lines up with what sounds in the voice.
    std::vector<int32_t> points;
    // The same in ticks, and the conversion of ticks into grid units.
    std::vector<int64_t> tickPoints;
    int64_t tpb = 1;
    int64_t beatUnits = 1;
    // The stretches written as triplets, in time order.
    std::vector<TripletSpan> spans;

    struct Heads {
        CNoteChunk* first = nullptr;
        CNoteChunk* last = nullptr;
    };

    double Fraction(int32_t position) const {
        // A hair before the exact fraction: the measure turns it into a time by rounding up, and an
        // unlucky last bit would put the note one unit late.
        const double f = (double(position) - 1e-6) / double(measureUnits);
        return std::clamp(f, 0.0, 1.0);
    }
    int32_t Units(int64_t ticks) const {
        return int32_t(std::clamp<int64_t>(ticks * beatUnits / tpb, 0, kMaxUnits));
    }
    double FractionOfTick(int64_t tick) const {
        const double f = (double(tick) * double(beatUnits) / double(tpb) - 1e-6) / double(measureUnits);
        return std::clamp(f, 0.0, 1.0);
    }
    // The position an event made at the tick gets (a fraction of the measure in 1/32768).
    int32_t PositionOfTick(int64_t tick) const { return int32_t(FractionOfTick(tick) * kMeasureWidth); }
    static bool Writable(int32_t length) {
        return length >= kShortest && length < kLongest && IsDottedValue(length);
    }

    // The cut points strictly inside [s, s + l).
    template <typename F> void ForPointsInside(int32_t s, int32_t l, F&& f) const {
        auto it = std::upper_bound(points.begin(), points.end(), s);
        for (; it != points.end() && int64_t(*it) < int64_t(s) + l; ++it)
            f(*it);
    }

    static void Tie(COperationRecorder& recorder, CNoteChunk* from, CNoteChunk* to) {
        if (from && to && from != to)
            from->TieToWithUndo(&recorder, to, false);
    }

    static void Join(COperationRecorder& recorder, Heads& chain, const Heads& piece) {
        if (!piece.first)
            return;
        Tie(recorder, chain.last, piece.first);
        if (!chain.first)
            chain.first = piece.first;
        chain.last = piece.last;
    }

    // Calls f(from, to, stretch) for the pieces of [from, to) cut where triplet stretches begin and end;
    // the stretch is null for a piece outside them.
    template <typename F> void ForStretches(int64_t from, int64_t to, F&& f) {
        auto span = std::upper_bound(spans.begin(), spans.end(), from,
                                     [](int64_t t, const TripletSpan& x) { return t < x.End(); });
        while (from < to) {
            if (span == spans.end() || span->start >= to) {
                f(from, to, static_cast<TripletSpan*>(nullptr));
                return;
            }
            if (span->start > from) {
                f(from, span->start, static_cast<TripletSpan*>(nullptr));
                from = span->start;
            }
            const int64_t end = std::min(to, span->End());
            f(from, end, &*span);
            from = end;
            ++span;
        }
    }

    // Calls f(start tick, written length) for each piece of [from, to) inside a triplet stretch, cut at the
    // voice points: each third of the stretch is written as half of its value.
    template <typename F> void ForTripletPieces(int64_t from, int64_t to, const TripletSpan& span, F&& f) {
        const int64_t third = span.ticks / kTripletActual;
        int64_t x = from;
        auto piece = [&](int64_t y) {
            const int64_t thirds = (y - x + third / 2) / third;
            if (thirds > 0)
                f(x, int32_t(thirds * span.units / kTripletNormal));
            x = y;
        };
        for (auto it = std::upper_bound(tickPoints.begin(), tickPoints.end(), from);
             it != tickPoints.end() && *it < to; ++it)
            piece(*it);
        piece(to);
    }

    // A value just written inside a stretch joins its bracket, made with the first. The measure then counts
    // its times again at once: the values that follow find their events by time.
    void Member(TripletSpan& span, const CDurationChunk* d) {
        if (!d)
            return;
        if (!span.tuplet) {
            span.tuplet = CreateTupletWithUndo(&recorder, &measure, PositionOfTick(span.start) - 1, &measure,
                                               PositionOfTick(span.End()) - 1);
            if (!span.tuplet)
                return;
            span.tuplet->SetDataWithUndo(&recorder, kTripletActual, kTripletNormal,
                                         CTupletChunkData::DefaultLabel(kTripletActual, kTripletNormal));
            span.tuplet->SetVoiceWithUndo(&recorder, voice);
        }
        span.tuplet->CollectMembers();
        measure.ComputeEventTimes();
    }

    // A note from tick to tick: triplets inside the stretches, plain and dotted values elsewhere, all tied.
    Heads WriteNote(int pitch, int64_t from, int64_t to, int32_t beat) {
        Heads out;
        ForStretches(from, to, [&](int64_t a, int64_t b, TripletSpan* span) {
            if (span) {
                ForTripletPieces(a, b, *span, [&](int64_t x, int32_t written) {
                    CNoteChunk* head = measure.AddNoteAt(recorder, pitch, FractionOfTick(x), written, voice);
                    if (head)
                        Member(*span, head->GetStem());
                    Join(recorder, out, {head, head});
                });
                return;
            }
            const int32_t start = Units(a), length = Units(b - a);
            Join(recorder, out,
                 IsDottedValue(length) ? PlaceValue(pitch, start, length, beat)
                                       : SplitNote(pitch, start, length, beat));
        });
        return out;
    }

    void WriteRest(int64_t from, int64_t to) {
        ForStretches(from, to, [&](int64_t a, int64_t b, TripletSpan* span) {
            if (!span) {
                SplitRest(Units(a), Units(b - a), kWhole);
                return;
            }
            ForTripletPieces(a, b, *span, [&](int64_t x, int32_t written) {
                Member(*span, measure.AddRestAt(recorder, FractionOfTick(x), written, voice));
            });
        });
    }

    Heads PlaceValue(int pitch, int32_t s, int32_t l, int32_t u) {
        if (l <= 0 || u <= 0)
            return {};
        if (IsDottedValue(l))
            return PlaceNote(pitch, s, l, u);
        return SplitNote(pitch, s, l, u / 2);
    }

    Heads SplitNote(int pitch, int32_t s, int32_t l, int32_t u) {
        if (u <= 0 || l <= 0)
            return {};
        const Span a = AlignToGrid(s, l, u);
        if (a.start == a.end)
            return PlaceValue(pitch, s, l, u);
        if (a.start + u == a.end) {
            const Heads one = PlaceValue(pitch, s, a.end - s, u);
            const Heads two = PlaceValue(pitch, a.end, s + l - a.end, u);
            Tie(recorder, one.last, two.first);
            return {one.first ? one.first : two.first, two.last ? two.last : one.last};
        }
        const int32_t g = RoundUpToGrid(s, u);
        const Heads pieces[3] = {PlaceValue(pitch, s, g - s, u), PlaceValue(pitch, g, a.end - g, u),
                                 PlaceValue(pitch, a.end, s + l - a.end, u)};
        Heads out;
        const Heads* previous = nullptr;
        for (const Heads& piece : pieces) {
            if (!piece.first)
                continue;
            if (previous)
                Tie(recorder, previous->last, piece.first);
            if (!out.first)
                out.first = piece.first;
            out.last = piece.last;
            previous = &piece;
        }
        return out;
    }

    Heads PlaceNote(int pitch, int32_t s, int32_t l, int32_t u) {
        Heads out;
        auto add = [&](const Heads& piece) {
            if (!piece.first)
                return;
            Tie(recorder, out.last, piece.first);
            if (!out.first)
                out.first = piece.first;
            out.last = piece.last;
        };
        auto place = [&](int32_t from, int32_t to) {
            // Longer than any value (a measure of many beats): breves, tied.
            for (; to - from >= kLongest; from += kLongest / 2) {
                CNoteChunk* head = measure.AddNoteAt(recorder, pitch, Fraction(from), kLongest / 2, voice);
                add({head, head});
            }
            if (Writable(to - from)) {
                CNoteChunk* head = measure.AddNoteAt(recorder, pitch, Fraction(from), to - from, voice);
                add({head, head});
            } else if (!IsDottedValue(to - from)) {
                add(SplitNote(pitch, from, to - from, u));
            }
        };
        int32_t from = s;
        ForPointsInside(s, l, [&](int32_t p) {
            place(from, p);
            from = p;
        });
        place(from, s + l);
        return out;
    }

    void PlaceRest(int32_t s, int32_t l, int32_t u) {
        auto place = [&](int32_t from, int32_t to) {
            for (; to - from >= kLongest; from += kLongest / 2)
                measure.AddRestAt(recorder, Fraction(from), kLongest / 2, voice);
            if (Writable(to - from))
                measure.AddRestAt(recorder, Fraction(from), to - from, voice);
            else if (!IsDottedValue(to - from))
                SplitRest(from, to - from, u);
        };
        int32_t from = s;
        ForPointsInside(s, l, [&](int32_t p) {
            place(from, p);
            from = p;
        });
        place(from, s + l);
    }

    // Places a part of a rest that fits a value, or splits it further with the next smaller unit.
    void RestPart(int32_t s, int32_t l, int32_t u, int32_t h) {
        if (l <= 0)
            return;
        if (IsDottedValue(l))
            PlaceRest(s, l, u);
        else
            SplitRest(s, l, h);
    }

    void SplitRest(int32_t s, int32_t l, int32_t u) {
        while (u > 0 && l > 0) {
            const Span a = AlignToGrid(s, l, u);
            const int32_t h = u / 2;
            if (a.start == a.end) {
                if (IsDottedValue(l)) {
                    PlaceRest(s, l, u);
                    return;
                }
            } else {
                if (a.start + u == a.end) {
                    RestPart(s, a.end - s, u, h);
                } else {
                    const int32_t g = RoundUpToGrid(s, u);
                    RestPart(s, g - s, u, h);
                    RestPart(g, a.end - g, u, h);
                }
                const int32_t r = s + l - a.end;
                if (r == 0)
                    return;
                if (IsDottedValue(r)) {
                    PlaceRest(a.end, r, u);
                    return;
                }
                s = a.end;
                l = r;
                continue;
            }
            if (h == 0)
                return;
            u = h;
        }
    }
};

} // namespace

bool IsDottedValue(int32_t length) {
    if (length <= 0)
        return length == 0;
    // One run of ones from the top: adding the lowest set bit carries through the whole run.
    const uint32_t v = uint32_t(length);
    const uint32_t sum = v + (v & (~v + 1));
    return (sum & (sum - 1)) == 0;
}

Span AlignToGrid(int32_t start, int32_t length, int32_t unit) {
    const int32_t mask = ~(unit - 1);
    return {start & mask, int32_t((int64_t(start) + length) & mask)};
}

int32_t RoundUpToGrid(int32_t position, int32_t unit) {
    if (position % unit == 0)
        return position;
    return (position + unit) & ~(unit - 1);
}

void TranscribeVoice(const std::vector<CMidiTrackEvent*>& events, const CMidiMeasure& midiMeasure,
                     CMeasure& measure, COperationRecorder& recorder, int32_t voice, int32_t keyOffset,
                     WrittenNotes& written, const NoteSet* only) {
    int32_t numerator = 4, denominator = 4, clocks = 0, thirtySeconds = 0;
    midiMeasure.GetTimeSignatureValues(numerator, denominator, clocks, thirtySeconds);
    const int64_t tpb = midiMeasure.GetTicksPerBeat();
    if (numerator <= 0 || denominator <= 0 || tpb <= 0)
        return;
    const int64_t beatUnits = kWhole / denominator;
    VoiceWriter writer{recorder, measure, voice, std::max<int64_t>(numerator * beatUnits, 1),
                       {},       {},      tpb,   std::max<int64_t>(beatUnits, 1),
                       {}};
    // A point at most for each event: the lists are made at their size once instead of growing step by
    // step.
    writer.tickPoints.reserve(events.size());
    writer.points.reserve(events.size());
    for (const CMidiTrackEvent* e : events) {
        if (e->GetStatus() != kStatusNoteOn && e->GetStatus() != kStatusNoteOff)
            continue;
        if (writer.tickPoints.empty() || writer.tickPoints.back() != e->GetAltTime())
            writer.tickPoints.push_back(e->GetAltTime());
        const int32_t p = writer.Units(e->GetAltTime());
        if (writer.points.empty() || writer.points.back() != p)
            writer.points.push_back(p);
    }
    // Notes stand in time order, so the points do too; a sort keeps the search sound whatever comes.
    std::sort(writer.points.begin(), writer.points.end());
    std::sort(writer.tickPoints.begin(), writer.tickPoints.end());
    writer.tickPoints.erase(std::unique(writer.tickPoints.begin(), writer.tickPoints.end()),
                            writer.tickPoints.end());
    const int64_t length = midiMeasure.GetLengthTicks();
    writer.spans = FindTripletSpans(writer.tickPoints, length, tpb, writer.beatUnits);

    const int32_t beat = int32_t(beatUnits);
    int64_t v = 0; // ticks of the last written end
    bool wroteAny = false;
    // The pitches written at the latest start: the events come in time order, so a start once left is
    // never met again.
    std::bitset<kPitches> placed;
    int64_t placedAt = -1;
    for (const CMidiTrackEvent* e : events) {
        if (e->GetStatus() == kStatusNoteOff) {
            v = std::max<int64_t>(v, e->GetAltTime());
            continue;
        }
        if (e->GetStatus() != kStatusNoteOn)
            continue;
        const auto* note = static_cast<const CMidiNote*>(e);
        // A stem shows a pitch once: a second note of the pitch at the same time adds nothing to see, and
        // a hostile file may pile thousands of them there.
        const int64_t start = note->GetAltTime();
        if (start != placedAt) {
            placed.reset();
            placedAt = start;
        }
        if (placed.test(size_t(note->GetPitch())))
            continue;
        placed.set(size_t(note->GetPitch()));
        if (start > v)
            writer.WriteRest(v, start);
        const int pitch = std::clamp(note->GetPitch() - keyOffset, 0, 127);
        const int64_t end = start + note->GetAltDuration();
        const VoiceWriter::Heads heads = writer.WriteNote(pitch, start, end, beat);
        if (!only || only->count(note))
            written[note] = {heads.first, heads.last};
        wroteAny = true;
        // A piece of a note cut at the barline has its end in a later measure: it still ends here.
        v = std::max<int64_t>(v, end);
    }
    if (!wroteAny)
        measure.AddWholeMeasureRest(recorder);
    else if (v < length)
        writer.WriteRest(v, length);
}

} // namespace transcribe

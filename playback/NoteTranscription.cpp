#include "playback/NoteTranscription.h"

#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "notation/NoteChunk.h"
#include "score/Measure.h"

#include <algorithm>
#include <set>
#include <utility>

namespace transcribe {

namespace {

// The note values a notehead or rest can show: bit 10 (a breve) down to bit 2 (a 128th), each with the
// set bits right below it as dots. Shorter slivers are not written.
constexpr int32_t kLongest = 1 << 11;
constexpr int32_t kShortest = 1 << 2;

// One voice of one measure being written.
struct VoiceWriter {
    COperationRecorder& recorder;
    CMeasure& measure;
    int32_t voice;
    // Grid units of the whole measure.
    int64_t measureUnits;
    // Places where a note or rest must be cut so that each piece lines up with what sounds in the voice.
    std::vector<int32_t> points;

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
                     WrittenNotes& written) {
    int32_t numerator = 4, denominator = 4, clocks = 0, thirtySeconds = 0;
    midiMeasure.GetTimeSignatureValues(numerator, denominator, clocks, thirtySeconds);
    const int64_t tpb = midiMeasure.GetTicksPerBeat();
    if (numerator <= 0 || denominator <= 0 || tpb <= 0)
        return;
    const int64_t beatUnits = kWhole / denominator;
    // Ticks to grid units, and a tick position to a grid position.
    auto units = [&](int64_t ticks) {
        return int32_t(std::clamp<int64_t>(ticks * beatUnits / tpb, 0, 1 << 24));
    };
    VoiceWriter writer{recorder, measure, voice, std::max<int64_t>(numerator * beatUnits, 1), {}};
    for (const CMidiTrackEvent* e : events) {
        if (e->GetStatus() != kStatusNoteOn && e->GetStatus() != kStatusNoteOff)
            continue;
        const int32_t p = units(e->GetAltTime());
        if (writer.points.empty() || writer.points.back() != p)
            writer.points.push_back(p);
    }
    // Notes stand in time order, so the points do too; a sort keeps the search sound whatever comes.
    std::sort(writer.points.begin(), writer.points.end());

    const int32_t beat = int32_t(beatUnits);
    int64_t v = 0; // ticks of the last written end
    bool wroteAny = false;
    std::set<std::pair<int32_t, int32_t>> placed;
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
        if (!placed.insert({note->GetAltTime(), note->GetPitch()}).second)
            continue;
        if (note->GetAltTime() > v)
            writer.SplitRest(units(v), units(note->GetAltTime() - v), kWhole);
        const int32_t start = units(note->GetAltTime());
        const int32_t length = units(note->GetAltDuration());
        const int pitch = std::clamp(note->GetPitch() - keyOffset, 0, 127);
        const VoiceWriter::Heads heads = IsDottedValue(length) ? writer.PlaceValue(pitch, start, length, beat)
                                                               : writer.SplitNote(pitch, start, length, beat);
        written[note] = {heads.first, heads.last};
        wroteAny = true;
        // A piece of a note cut at the barline has its end in a later measure: it still ends here.
        v = std::max<int64_t>(v, int64_t(note->GetAltTime()) + note->GetAltDuration());
    }
    const int64_t length = midiMeasure.GetLengthTicks();
    if (!wroteAny)
        measure.AddWholeMeasureRest(recorder);
    else if (v < length)
        writer.SplitRest(units(v), units(length - v), kWhole);
}

} // namespace transcribe

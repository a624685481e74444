// The symbols of an older ZAZ file's staff-row blocks: their layout, and what each becomes.
#include "notation/AccelerandoChunk.h"
#include "notation/ArpeggioChunk.h"
#include "notation/ArticulationRecord.h"
#include "notation/BarlineChunk.h"
#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/JumpChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongChunk.h"
#include "notation/LyricSyllable.h"
#include "notation/NoteChunk.h"
#include "notation/OttavaChunk.h"
#include "notation/PedalLineChunk.h"
#include "notation/RestChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/StyledText.h"
#include "notation/TempoChunks.h"
#include "notation/TextChunk.h"
#include "notation/TieChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/TrillChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/TextCodec.h"
#include "score/Measure.h"
#include "score/OldZazImporter.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <algorithm>
#include <cmath>

namespace {

using T = COldZazImporter;

// Or-ed onto the heights stored in spans, beams and tuplet brackets. Where the slur code subtracts
// two such heights, both carry the bit, so it cancels out of the difference.
constexpr int32_t kModeBit = 0x8000000;
// Position of a measure's right edge. Positions run from 0 at the end of the header to 32768, both
// included.
constexpr int32_t kWholeMeasure = 32768;
// A stem record with no stem flags and a code from 10 upwards is a count of measures' rest, not a
// single rest.
constexpr int kMultiRestCode = 10;

// Mark of a two-bit pair: 2 above, 3 below, nothing otherwise.
uint8_t Side(int byte, int shift) {
    // The pair value 1 gives no mark, just like 0. For an articulation byte of 0x90, shift 6
    // yields 2 and so 0xFF, while shift 4 yields 1 and so 0.
    const int pair = (byte >> shift) & 3;
    return pair == 2 ? 0xFF : pair == 3 ? 1 : 0;
}

// Looks at the low two bits alone: 3 gives 1, 2 gives -1, 0 and 1 give 0. The test for 3 has to
// come first because 3 also passes the test for bit 2. The top two bits of the same byte hold the
// bowing, which ConvertRecord reads separately.
int FermataOf(int f) {
    if ((f & 3) == 3)
        return 1;
    return (f & 2) != 0 ? -1 : 0;
}

// Tag() packs the first character highest, so the last one is the low byte. Records such as "not~"
// or "ped^" store no rectangle and keep zeros in left, top, right and bottom; tags ending in '-'
// do store one.
bool EndsWithoutRectangle(uint32_t tag) {
    const char last = static_cast<char>(tag & 0xFF);
    return last == '~' || last == '^';
}

// Half up for positive values, towards zero for negative ones.
int32_t RoundArc(double v) {
    // For example 2.5 becomes 3, -2.5 becomes -2 and -2.7 also becomes -2, since the cast drops
    // the fraction.
    return v > 0 ? static_cast<int32_t>(std::floor(v + 0.5)) : static_cast<int32_t>(v);
}

} // namespace

// Reads the common head, then a payload whose size depends on tag and version. No length is read
// here, so each branch must consume exactly the bytes of its layout, skipped ones included, or the
// following record starts at the wrong byte. A tag without a branch consumes the head alone.
bool COldZazImporter::ReadRecord(COldRecord& r) {
    CZazReader& in = reader_;
    const uint16_t v = version_;
    r.tag = in.ReadU32();
    r.weight = in.ReadByte();
    // Before version 285 there is no hidden flag, so such records stay visible, and the top bit of
    // the weight byte is masked off. From 285 on the flag has its own byte and the offset is a
    // pixel value that needs scaling.
    if (v < 285) {
        r.weight &= 0x7F;
        r.xOffset = in.ReadByte();
    } else {
        r.hidden = (in.ReadByte() & 2) != 0;
        r.xOffset = Units(in.ReadI16());
    }
    if (!EndsWithoutRectangle(r.tag)) {
        r.left = Units(in.ReadI16());
        r.top = Units(in.ReadI16());
        r.right = Units(in.ReadI16());
        r.bottom = Units(in.ReadI16());
    }
    const uint32_t tag = r.tag;
    // ConvertRecord has no branch for these four tags. They are parsed to keep the reader in step
    // with the data.
    if (tag == Tag("acc^") || tag == Tag("all^") || tag == Tag("cre^") || tag == Tag("rit^")) {
        in.Skip(6);
        if (v < 278)
            in.Skip(1);
        if (v > 283)
            in.Skip(2);
        if ((tag == Tag("cre^") || tag == Tag("acc^")) && v >= 290)
            in.Skip(2);
        if (tag == Tag("rit^") && v > 296)
            in.Skip(2);
        if ((tag == Tag("cre^") || tag == Tag("all^")) && v > 290)
            r.voice = in.ReadI16();
    } else if (tag == Tag("acct") || tag == Tag("all8") || tag == Tag("cres") || tag == Tag("ritt")) {
        r.group = in.ReadU16();
        in.ReadU16();
        // The field grew from one byte to two at version 278; reading the wrong width would shift
        // everything after it.
        r.kind = v < 278 ? in.ReadByte() : in.ReadU16();
        if ((tag == Tag("cres") || tag == Tag("acct")) && v >= 290)
            in.Skip(2);
        if (tag == Tag("ritt") && v > 296)
            in.Skip(2);
        // Files up to version 290 store no voice here, and the field keeps its default of -1.
        if ((tag == Tag("cres") || tag == Tag("all8")) && v > 290)
            r.voice = in.ReadI16();
    } else if (tag == Tag("arpg")) {
        r.group = in.ReadU16();
        r.actual = in.ReadByte();
        r.normal = in.ReadByte();
        r.arrow = in.ReadByte();
        if (v > 298)
            r.style = in.ReadByte();
    } else if (tag == Tag("barl")) {
        in.Skip(4);
        r.type = in.ReadByte();
        in.Skip(1);
        r.ending = in.ReadByte();
        r.endingCount = in.ReadByte();
    } else if (tag == Tag("beam")) {
        r.group = in.ReadU16();
        in.Skip(2);
        if (v >= 280)
            in.Skip(4);
    } else if (tag == Tag("bea~")) {
        r.group = in.ReadU16();
        in.Skip(2);
    } else if (tag == Tag("bowg") || tag == Tag("brth") || tag == Tag("fing") || tag == Tag("pedl")) {
        r.kind = in.ReadByte();
    } else if (tag == Tag("clef") || tag == Tag("repe") || tag == Tag("dyns") || tag == Tag("temp")) {
        r.kind = in.ReadByte();
        in.Skip(1);
        if (tag == Tag("temp") && v >= 290)
            in.Skip(4);
    } else if (tag == Tag("dyn-") || tag == Tag("tri-")) {
        in.Skip(3);
        if (tag == Tag("dyn-") && v >= 290)
            in.Skip(1);
        if (v > 290)
            r.voice = in.ReadI16();
    } else if (tag == Tag("dyna")) {
        r.group = in.ReadU16();
        r.kind = in.ReadByte();
        if (v >= 290)
            in.Skip(1);
        if (v > 290)
            r.voice = in.ReadI16();
    } else if (tag == Tag("grcn") || tag == Tag("vrte")) {
        in.Skip(6);
        // Before version 266 the offset stays 0, which ConvertRecord takes to mean that the event
        // has no lyrics.
        if (v >= 266)
            r.poolOffset = in.ReadU16();
    } else if (tag == Tag("guch")) {
        r.chord.Read(in);
    } else if (tag == Tag("kysg")) {
        in.Skip(4);
        r.kind = in.ReadByte();
        r.count = in.ReadByte();
        in.Skip(1);
    } else if (tag == Tag("not~")) {
        in.Skip(1);
        r.height = in.ReadByte();
        in.Skip(2);
        r.accidental = in.ReadByte();
        in.Skip(v < 290 ? 1 : 2);
        if (v > 273)
            in.Skip(2);
    } else if (tag == Tag("pedd")) {
        r.group = in.ReadU16();
        r.step = v < 275 ? in.ReadByte() : in.ReadU16();
        r.kind = in.ReadByte();
    } else if (tag == Tag("ped^") || tag == Tag("ped~")) {
        // The two layouts order their fields differently: the position comes last before version
        // 275 and first from then on. The older form is also retagged to "ped^", so that
        // ConvertRecord handles both old tags in one branch; from 275 on a "ped~" keeps its tag
        // and produces no object.
        if (v < 275) {
            r.tag = Tag("ped^");
            r.group = in.ReadU16();
            r.step = in.ReadByte();
            r.kind = in.ReadByte();
            r.pedalX = Units(in.ReadI16());
        } else {
            r.pedalX = Units(in.ReadI16());
            r.group = in.ReadU16();
            r.step = in.ReadU16();
            r.kind = in.ReadByte();
        }
    } else if (tag == Tag("rep-") || tag == Tag("rept")) {
        in.Skip(3);
    } else if (tag == Tag("slu-") || tag == Tag("slur") || tag == Tag("tie-") || tag == Tag("tieb")) {
        const bool slur = tag == Tag("slu-") || tag == Tag("slur");
        r.group = in.ReadU16();
        in.Skip(1);
        // Four x, y pairs. Before version 266 the third and fourth hold the ends of the arc, and
        // ConvertRecord calls ComputeArcControlPoints to rewrite all four as start, two controls
        // and end.
        for (int i = 0; i < 4; ++i) {
            r.px[size_t(i)] = Units(in.ReadI16());
            r.py[size_t(i)] = Units(in.ReadI16());
        }
        in.Skip(4);
        // The voice arrived at different versions: after 290 for slurs, from 294 for ties.
        if ((slur && v > 290) || (!slur && v >= 294))
            r.voice = in.ReadI16();
        if (slur && v >= 295)
            in.Skip(1);
    } else if (tag == Tag("stem")) {
        r.code = in.ReadByte();
        r.dots = in.ReadByte();
        r.stemFlags = in.ReadByte();
        r.voice = in.ReadByte();
        in.Skip(1);
        r.articulation = in.ReadByte();
        // Up to version 272 the ornament, fermata and tremolo fields are not taken from the file
        // and stay 0, so the stem gets none of these marks.
        if (v <= 272) {
            in.Skip(2);
        } else {
            r.mordent = in.ReadByte();
            r.invertedMordent = in.ReadByte();
            r.turn = in.ReadByte();
            r.fermata = in.ReadByte();
            r.tremolo = in.ReadByte();
            if (v >= 289)
                in.Skip(3);
        }
        in.Skip(1);
        if (v >= 293)
            in.Skip(1);
        if (v >= 296)
            in.Skip(4);
    } else if (tag == Tag("temk")) {
        // One word carries two values: 0x0103 means note value 3 with one dot.
        const int value = in.ReadU16();
        r.noteValue = value & 0xFF;
        r.dots = value >> 8;
        r.bpm = in.ReadU16();
    } else if (tag == Tag("text")) {
        r.poolOffset = in.ReadU16();
        in.Skip(2);
    } else if (tag == Tag("tmsg")) {
        in.Skip(2);
        r.numerator = in.ReadByte();
        r.denominator = in.ReadByte();
    } else if (tag == Tag("tril")) {
        r.group = in.ReadU16();
        r.kind = in.ReadByte();
        if (v >= 292)
            in.Skip(1);
        if (v > 290)
            r.voice = in.ReadI16();
    } else if (tag == Tag("tupl")) {
        r.group = in.ReadU16();
        in.Skip(2);
        if (v >= 280)
            in.Skip(4);
        r.actual = in.ReadByte();
        r.normal = in.ReadByte();
        in.Skip(4);
    } else if (tag == Tag("tup~")) {
        r.group = in.ReadU16();
        in.Skip(5);
    }
    // Overrun is asked once, after the whole record. When the result is false, the fields may come
    // from reads beyond the data and must not be converted.
    return !in.Overrun();
}

// Lays the systems end to end and returns the index of the one holding x, with the distance from
// its left edge. With widths 1000 and 800, x 1200 gives (1, 200) and x 1000 gives (1, 0). Values
// outside the line still find a place: -50 gives (0, -50) and 2000 gives (1, 1000). The index is
// -1 when there are no systems.
std::pair<int, int32_t> COldZazImporter::MeasureIndexAt(int32_t x) const {
    if (systems_.empty())
        return {-1, 0};
    int64_t before = 0;
    for (size_t i = 0; i < systems_.size(); ++i) {
        const int64_t width = systems_[i]->GetWidth();
        if (before + width > x || i + 1 == systems_.size())
            return {int(i), static_cast<int32_t>(std::clamp<int64_t>(x - before, INT32_MIN, INT32_MAX))};
        before += width;
    }
    return {-1, 0};
}

// Scales x to the room right of the measure's header. With a width of 1200 and a header end of
// 200, an offset of 700 gives (700 - 200) * 32768 / 1000 = 16384. The header end is the one known
// at this moment, so a header record converted later does not move chunks already placed. Each row
// of rowMeasures_ must have an entry for every system.
std::pair<CMeasure*, int32_t> COldZazImporter::PlaceAt(int staffIndex, int32_t x) {
    const auto [index, rest] = MeasureIndexAt(x);
    if (index < 0 || staffIndex < 0 || size_t(staffIndex) >= rowMeasures_.size())
        return {nullptr, 0};
    CMeasure* measure = rowMeasures_[size_t(staffIndex)][size_t(index)];
    const int64_t headerEnd = HeaderEnd(measure);
    const int64_t room = int64_t{systems_[size_t(index)]->GetWidth()} - headerEnd;
    // A header as wide as its measure leaves no room; the test avoids dividing by zero and puts
    // the symbol at 0.
    const int64_t position = room > 0 ? (rest - headerEnd) * kWholeMeasure / room : 0;
    // A symbol left of the header or right of the line's end stays at the edge of its measure.
    return {measure, static_cast<int32_t>(std::clamp<int64_t>(position, 0, kWholeMeasure))};
}

// Writes the link on both sides, as ids that are joined after loading. A chunk without a measure
// gets position 0 and stays unlinked.
void COldZazImporter::PlaceChunk(CMeasureChunk* chunk, int staffIndex, int32_t x) {
    const auto [measure, position] = PlaceAt(staffIndex, x);
    chunk->SetPosition(position);
    if (!measure)
        return;
    chunk->SetPendingMeasureId(measure->GetId());
    measure->AddPendingChunkId(chunk->GetId());
}

// Does by hand what Make does, including the count in madeObjects_. The object list owns the
// marker; the returned pointer is for filling in links.
CLongChunkEnd* COldZazImporter::MakeMarker(uint32_t tag) {
    auto owned = std::make_unique<CLongChunkEnd>(tag, NextId());
    CLongChunkEnd* marker = owned.get();
    objects_.Append(std::move(owned));
    ++madeObjects_;
    return marker;
}

// Links the marker to its data, but not the data to the marker: AddSpan does that once both ends
// exist.
CLongChunkEnd* COldZazImporter::AddMarker(CLongChunkData* data, uint32_t tag, int staffIndex, int32_t x) {
    auto* marker = MakeMarker(tag);
    marker->SetPendingDataId(data->GetId());
    PlaceChunk(marker, staffIndex, x);
    return marker;
}

// Links data and staff both ways, then creates the begin and end markers and hands their ids to
// the data in that order. The caller must pass a valid staffIndex, because staves_ is indexed
// without a check. Hiding is applied to the data, not to the markers.
void COldZazImporter::AddSpan(CLongChunkData* data, const COldRecord& record, int staffIndex,
                              uint32_t beginTag, uint32_t endTag, int32_t beginX, int32_t endX) {
    data->SetPendingStaffId(staves_[size_t(staffIndex)]->GetId());
    staves_[size_t(staffIndex)]->AddPendingSpanId(data->GetId());
    const CLongChunkEnd* begin = AddMarker(data, beginTag, staffIndex, beginX);
    const CLongChunkEnd* end = AddMarker(data, endTag, staffIndex, endX);
    data->SetPendingEndIds(begin->GetId(), end->GetId());
    if (record.hidden)
        data->SetHidden(true);
}

// Members are added in call order. ConvertRecord adds the left and right ends when it meets the
// line, so inner steps follow both ends in the member list, not in order of x.
void COldZazImporter::AddPedalStep(const PedalGroup& group, int staffIndex, int32_t x) {
    auto* step = Make<CLongPedalStepChunk>();
    step->SetPendingDataId(group.line->GetId());
    PlaceChunk(step, staffIndex, x);
    group.line->AddPendingMemberId(step->GetId());
}

// Used at once for a begin marker. End markers wait in tupletEnds_ instead, since each further
// "tup~" record can still move them, and filing one early would fix it in the wrong measure.
void COldZazImporter::FileTupletEnd(const TupletEnd& end) {
    end.marker->SetPosition(end.position);
    if (!end.measure)
        return;
    end.marker->SetPendingMeasureId(end.measure->GetId());
    end.measure->AddPendingChunkId(end.marker->GetId());
}

// Offsets count back from the pool's end: with 100 bytes and offset 20 the entry starts at 80. Its
// first four bytes are the signed k and the style, low byte first, hence the minimum offset of 4.
// With k 0 the text starts at 86, with k 2 at 84.
bool COldZazImporter::PoolEntry(int offset, size_t& start, int& k, int& style) const {
    if (offset < 4 || size_t(offset) > textPool_.size())
        return false;
    start = textPool_.size() - size_t(offset);
    k = static_cast<int16_t>(textPool_[start] | (textPool_[start + 1] << 8));
    style = textPool_[start + 2] | (textPool_[start + 3] << 8);
    // The text begins 6 - k bytes into the entry, within the pool.
    const int64_t text = int64_t(start) + 6 - k;
    // The text must not start at index 0 because PoolLyrics reads the byte just before it.
    return text >= 1 && text < int64_t(textPool_.size());
}

bool COldZazImporter::PoolText(int offset, std::string& text, int& style) const {
    size_t start = 0;
    int k = 0;
    if (!PoolEntry(offset, start, k, style))
        return false;
    const auto first = textPool_.begin() + static_cast<ptrdiff_t>(int64_t(start) + 6 - k);
    // Without a terminating zero the text runs to the end of the pool.
    const auto zero = std::find(first, textPool_.end(), uint8_t{0});
    text = platform::AnsiToUtf8(std::string(first, zero));
    // Style numbers from 2 upwards lie three higher from version 298 on, so an older 2 becomes 5
    // while 0 and 1 stay.
    if (version_ < 298 && style > 1)
        style += 3;
    return true;
}

// Walks a chain of syllables, one per verse. Each is preceded by a type byte and ended by 0, which
// closes the chain, or by 4, which is followed by the next type byte and text. The bytes 12, "la",
// 4, 15, "lo", 0 give "la" with '-' for verse 0 and "lo" with '_' for verse 1.
void COldZazImporter::PoolLyrics(int offset, CVerticalEventChunk* event) const {
    size_t start = 0;
    int k = 0;
    int style = 0;
    if (!PoolEntry(offset, start, k, style))
        return;
    size_t at = size_t(int64_t(start) + 6 - k);
    int type = textPool_[at - 1];
    for (int verse = 0; at < textPool_.size() && size_t(verse) < CVerticalEventChunk::kMaxSyllables;
         ++verse) {
        const auto first = textPool_.begin() + static_cast<ptrdiff_t>(at);
        const auto stop = std::find_if(first, textPool_.end(), [](uint8_t b) { return b == 0 || b == 4; });
        std::string text = platform::AnsiToUtf8(std::string(first, stop));
        const int kind = type & 0xF;
        const char separator = kind == 12 || kind == 14 ? '-' : kind == 15 ? '_' : ' ';
        // An empty syllable of kind 12 or 15 gets its separator as text, so that the hyphen or
        // line still shows under the event. Kind 14 also separates with '-' but stays empty.
        if (text.empty() && kind == 12)
            text = "-";
        else if (text.empty() && kind == 15)
            text = "_";
        event->SetSyllable(CLyricSyllable(text, separator, verse), verse);
        // Also stops when a 4 is the pool's last byte, since no type byte follows it.
        if (stop == textPool_.end() || *stop == 0 || stop + 1 == textPool_.end())
            return;
        type = *(stop + 1);
        // Steps over both the 4 and the type byte.
        at = size_t(stop - textPool_.begin()) + 2;
    }
}

// File order matters: notes, ties, beams, tuplets and arpeggios attach to the latest event, stem
// or note, which the importer keeps in its current... members between records.
void COldZazImporter::ConvertRecords(int staffIndex) {
    for (COldRecord& record : records_)
        ConvertRecord(record, staffIndex);
}

// Turns one record into objects whose links are stored as pending ids. Event and stem records set
// the context that later records attach to; a record whose context is absent is dropped, as is a
// tag without a branch here.
void COldZazImporter::ConvertRecord(COldRecord& r, int staffIndex) {
    const uint32_t tag = r.tag;
    // Symbols placed at a point mostly use this shifted x, while spans use the rectangle's own
    // edges.
    const int32_t x = r.left + r.xOffset;
    const int32_t s = staffSpace_;
    CStaff* staff = staves_[size_t(staffIndex)];
    auto systemStart = [this](int index) {
        int64_t before = 0;
        for (int i = 0; i < index; ++i)
            before += systems_[size_t(i)]->GetWidth();
        return before;
    };
    // The header of the measure at x grows to the record's right edge.
    auto growHeader = [&]() -> std::pair<CMeasure*, int> {
        const auto [index, rest] = MeasureIndexAt(x);
        (void)rest;
        if (index < 0)
            return {nullptr, -1};
        CMeasure* measure = rowMeasures_[size_t(staffIndex)][size_t(index)];
        int32_t& end = HeaderEnd(measure);
        // The header never shrinks. In a measure starting at 1000, a clef with right edge 1150
        // sets the end to 150 and a key signature reaching 1230 raises it to 230. PlaceAt measures
        // positions from there.
        end = static_cast<int32_t>(std::max<int64_t>(end, r.right - systemStart(index)));
        return {measure, index};
    };
    auto hide = [&r](auto* object) {
        if (r.hidden)
            object->SetHidden(true);
    };
    auto simple = [&](auto* chunk, int32_t at) {
        chunk->SetHeight(HeightWord(r.bottom));
        PlaceChunk(chunk, staffIndex, at);
        hide(chunk);
    };

    if (tag == Tag("clef")) {
        auto* clef = Make<CClefChunk>();
        clef->SetType(r.kind & 0x7F);
        // Bit 0x80 marks a clef placed at its own x; without it the clef belongs to the header,
        // sits at 0 and widens it. Both 0x82 and 0x02 are type 2.
        if ((r.kind & 0x80) != 0) {
            PlaceChunk(clef, staffIndex, x);
        } else {
            const auto [measure, index] = growHeader();
            clef->SetPosition(0);
            if (measure) {
                clef->SetPendingMeasureId(measure->GetId());
                measure->AddPendingChunkId(clef->GetId());
            }
            (void)index;
        }
        hide(clef);
    } else if (tag == Tag("kysg")) {
        const auto [measure, index] = growHeader();
        (void)index;
        if (!measure)
            return;
        auto* key = Make<CKeySignatureChunk>();
        key->Set(r.count, r.kind == 16 ? 0x80 : 0x20, false);
        measure->SetPendingKeySignatureId(key->GetId());
        hide(key);
    } else if (tag == Tag("tmsg")) {
        const auto [measure, index] = growHeader();
        (void)measure;
        // The time signature belongs to the system, so the first staff that brings one supplies it
        // and the others add no object. Their headers have already grown by this point, which
        // keeps the symbols after them correctly placed.
        if (index < 0 || systems_[size_t(index)]->HasPendingTimeSignature())
            return;
        auto* time = Make<CTimeSignatureChunk>();
        // With a numerator of 0 the second byte is passed as the first argument instead.
        if (r.numerator != 0)
            time->Set(r.numerator, r.denominator, false);
        else
            time->Set(r.denominator, 0, false);
        systems_[size_t(index)]->SetPendingTimeSignatureId(time->GetId());
        hide(time);
    } else if (tag == Tag("vrte") || tag == Tag("grcn")) {
        auto* event = Make<CVerticalEventChunk>();
        PlaceChunk(event, staffIndex, x);
        currentEvent_ = event;
        // The event's place is kept because tuplet records, which come later, put their markers
        // around it.
        const auto placed = PlaceAt(staffIndex, x);
        eventMeasure_ = placed.first;
        eventPosition_ = placed.second;
        const int index = MeasureIndexAt(x).first;
        eventSystem_ = index < 0 ? nullptr : systems_[size_t(index)];
        if (tag == Tag("grcn"))
            event->SetGrace(true);
        if (r.poolOffset != 0)
            PoolLyrics(r.poolOffset, event);
        hide(event);
    } else if (tag == Tag("stem")) {
        if (!currentEvent_)
            return;
        // Voices wrap into the four slots of an event: voice 5 goes to slot 1.
        const int slot = r.voice % 4;
        // No stem flags means a rest. A multi-measure rest creates no object; its count, the low
        // seven bits of the code, goes to the system, so 131 gives 3.
        if (r.stemFlags == 0 && r.code >= kMultiRestCode) {
            if (eventSystem_)
                eventSystem_->SetMultiRestCount(r.code & 0x7F);
            return;
        }
        CDurationChunk* chunk = nullptr;
        if (r.stemFlags == 0) {
            auto* rest = Make<CRestChunk>(r.code, r.dots);
            const int32_t y = r.code > 3 ? (r.top + r.bottom) / 2 : r.bottom;
            // Converts y to staff steps, two per staff space, counting down from 0x8008 at y 0;
            // two spaces further down gives 0x8004. The low part 0x77 rounds to the nearer step.
            // Results one step either side of 0x8004 (32772) are then snapped onto it.
            int32_t e = static_cast<int32_t>((0x800877 - int64_t{y} * 512 / s) >> 8);
            if (e >= 32771 && e <= 32773)
                e = 32772;
            rest->SetBasePitch(e | 0x80000);
            // Keeps notes and beam members that follow the rest from being attached to the stem
            // before it.
            currentStem_ = nullptr;
            chunk = rest;
        } else {
            auto* stem = Make<CStemChunk>(r.code, r.dots);
            CArticulationRecord marks;
            marks.Set(CArticulationRecord::kStaccato, Side(r.articulation, 6));
            marks.Set(CArticulationRecord::kAccent, Side(r.articulation, 2));
            marks.Set(CArticulationRecord::kSoftAccent, Side(r.articulation, 0));
            marks.Set(CArticulationRecord::kTurn, Side(r.turn, 6));
            marks.Set(CArticulationRecord::kTenuto, Side(r.articulation, 4));
            marks.Set(CArticulationRecord::kMordent, static_cast<uint8_t>(r.mordent));
            marks.Set(CArticulationRecord::kInvertedMordent, static_cast<uint8_t>(r.invertedMordent));
            marks.Set(CArticulationRecord::kTremoloStrokes, static_cast<uint8_t>(r.tremolo & 7));
            // Bowing shares its byte with the fermata; up-bow wins if both bits are set.
            marks.Set(CArticulationRecord::kBowing, (r.fermata & 0x40) != 0   ? CArticulationRecord::kUpBow
                                                    : (r.fermata & 0x80) != 0 ? CArticulationRecord::kDownBow
                                                                              : 0);
            stem->SetArticulations(marks);
            // Starts from the length the stem object already has, or 0 for codes below 3. A grace
            // event takes three quarters, so 12 becomes 9, and the sign is negative when flag 8 is
            // clear.
            int32_t length = r.code < 3 ? 0 : stem->GetStemLength();
            if (currentEvent_->IsGrace())
                length = length * 3 / 4;
            if ((r.stemFlags & 8) == 0)
                length = -length;
            stem->SetStemLength(length);
            currentStem_ = stem;
            // Copied because beam and tuplet records need this stem's flags, edges and voice
            // later.
            currentStemRecord_ = r;
            chunk = stem;
        }
        chunk->SetFermata(FermataOf(r.fermata));
        // The link table has to be sized before its first entry is written on the next line.
        chunk->SizeLinkTable();
        chunk->PendingLinks()[0][0] = currentEvent_->GetId();
        chunk->SetVoiceSlot(slot);
        currentEvent_->SetPendingVoiceId(chunk->GetId(), slot);
        hide(chunk);
    } else if (tag == Tag("not~")) {
        if (!currentStem_)
            return;
        // The height byte is centred on 128: 128 gives 0x8000 and 132 gives 0x8004, in the same
        // steps as the rests.
        auto* note = Make<CNoteChunk>(0x80000 | (0x7F80 + r.height), static_cast<uint8_t>(r.accidental));
        note->SetPendingStemId(currentStem_->GetId());
        currentStem_->AddPendingHeadId(note->GetId());
        currentNote_ = note;
        hide(note);
    } else if (tag == Tag("tieb")) {
        if (!currentNote_)
            return;
        if (version_ < 266)
            ComputeArcControlPoints(r, true);
        auto* tie = Make<CTieChunkData>();
        tie->SetProperty(CTieChunkData::kPropertyBelow, r.py[0] < r.py[1] ? 1 : 0);
        tie->SetPendingStaffId(staff->GetId());
        staff->AddPendingSpanId(tie->GetId());
        // Keyed by group so that the matching "tie-" can find it. A reused group number replaces
        // the entry, and later ends join the newer tie.
        tieMap_[r.group] = tie;
        // The flags run opposite ways: true on the tie means its start note, while false on the
        // note means the tie that leaves it.
        tie->SetPendingNoteId(true, currentNote_->GetId());
        currentNote_->SetPendingTieId(false, tie->GetId());
        hide(tie);
    } else if (tag == Tag("tie-")) {
        const auto it = tieMap_.find(r.group);
        if (!currentNote_ || it == tieMap_.end())
            return;
        it->second->SetPendingNoteId(false, currentNote_->GetId());
        currentNote_->SetPendingTieId(true, it->second->GetId());
    } else if (tag == Tag("beam") || tag == Tag("bea~")) {
        // A "beam" record creates the beam and then goes on to the shared part below, so its own
        // stem becomes the first member; "bea~" adds just a stem.
        if (tag == Tag("beam")) {
            auto* beam = Make<CBeamChunkData>();
            beam->SetPendingStaffId(staff->GetId());
            staff->AddPendingSpanId(beam->GetId());
            beamMap_[r.group] = beam;
            hide(beam);
        }
        const auto it = beamMap_.find(r.group);
        if (it == beamMap_.end() || !currentStem_)
            return;
        CBeamChunkData* beam = it->second;
        const bool first = beam->GetPendingMemberCount() == 0;
        beam->AddPendingMemberId(currentStem_->GetId());
        // The beam meets the stem at its free end: the top when flag 8 is set, else the bottom.
        const int32_t y =
            (currentStemRecord_.stemFlags & 8) != 0 ? currentStemRecord_.top : currentStemRecord_.bottom;
        // The first stem sets the start and each later one sets the end again, so the last stem
        // decides it.
        if (first)
            beam->SetStartPosition(HeightWord(y) | kModeBit);
        else
            beam->SetEndPosition(HeightWord(y) | kModeBit);
        currentStem_->AddPendingBeamId(beam->GetId());
    } else if (tag == Tag("slur")) {
        if (version_ < 266)
            ComputeArcControlPoints(r, false);
        auto* slur = Make<CSlurChunkData>();
        slur->SetVoice(r.voice);
        const int32_t start = HeightWord(r.py[0]) | kModeBit;
        const int32_t end = HeightWord(r.py[3]) | kModeBit;
        // The end points store x 0 because the span's markers carry the horizontal place; the
        // control points are stored relative to the ends.
        slur->SetPoint(CArcChunkData::kStartPoint, 0, start);
        slur->SetPoint(CArcChunkData::kControl1, r.px[1] - r.px[0], (HeightWord(r.py[1]) | kModeBit) - start);
        slur->SetPoint(CArcChunkData::kControl2, r.px[3] - r.px[2], (HeightWord(r.py[2]) | kModeBit) - end);
        slur->SetPoint(CArcChunkData::kEndPoint, 0, end);
        // The begin marker goes one staff space left of the rectangle.
        AddSpan(slur, r, staffIndex, kTagSlurBegin, kTagSlurEnd, r.left - s, r.right);
    } else if (tag == Tag("dyna") || tag == Tag("cres")) {
        const int kind = r.kind == 1 ? 1 : 2;
        if (tag == Tag("dyna")) {
            auto* hairpin = Make<CHairpinChunkData>(kind);
            hairpin->SetVoice(r.voice);
            // A hairpin's height is the middle of its rectangle; the crescendo below uses the
            // bottom edge.
            hairpin->SetBaseHeight(HeightWord((r.top + r.bottom) / 2) | kModeBit);
            AddSpan(hairpin, r, staffIndex, kTagHairpinBegin, kTagHairpinEnd, r.left, r.right);
        } else {
            auto* crescendo = Make<CCrescendoChunkData>(kind);
            crescendo->SetVoice(r.voice);
            crescendo->SetBaseHeight(HeightWord(r.bottom) | kModeBit);
            AddSpan(crescendo, r, staffIndex, kTagCrescendoBegin, kTagCrescendoEnd, r.left, r.right);
        }
    } else if (tag == Tag("all8")) {
        auto* ottava = Make<CAll8ChunkData>(r.kind == 4096 ? 5 : 6);
        ottava->SetVoice(r.voice);
        ottava->SetBaseHeight(HeightWord(r.bottom) | kModeBit);
        AddSpan(ottava, r, staffIndex, kTagOttavaBegin, kTagOttavaEnd, r.left, r.right);
    } else if (tag == Tag("acct") || tag == Tag("ritt")) {
        // A "ritt" is 9 whatever its kind; an "acct" is 3 for kind 4 and otherwise 4.
        auto* tempo = Make<CAccelerandoChunkData>(tag == Tag("ritt") ? 9 : r.kind == 4 ? 3 : 4);
        tempo->SetBaseHeight(HeightWord(r.bottom) | kModeBit);
        AddSpan(tempo, r, staffIndex, kTagAccelerandoBegin, kTagAccelerandoEnd, r.left, r.right);
    } else if (tag == Tag("tril")) {
        auto* trill = Make<CTrillChunkData>();
        trill->SetAccidental(r.kind == 2 ? 0x80 : r.kind == 4 ? 0x20 : r.kind == 6 ? 0x08 : 0);
        trill->SetVoice(r.voice);
        trill->SetBaseHeight(HeightWord(r.bottom) | kModeBit);
        AddSpan(trill, r, staffIndex, kTagTrillBegin, kTagTrillEnd, r.left, r.right);
    } else if (tag == Tag("tupl")) {
        if (!currentEvent_)
            return;
        auto* tuplet = Make<CTupletChunkData>();
        // Both ends get the same height, so the bracket is level.
        const int32_t bracket = HeightWord((r.top + r.bottom) / 2) | kModeBit;
        tuplet->SetBracketPosition(0, bracket);
        tuplet->SetBracketPosition(1, bracket);
        tuplet->SetData(r.actual, r.normal, TupletLabel(r.actual, r.normal));
        // After a rest currentStemRecord_ still describes an older stem, so the voice is set only
        // while there is a current stem.
        if (currentStem_)
            tuplet->SetVoice(currentStemRecord_.voice % 4);
        tuplet->SetPendingStaffId(staff->GetId());
        staff->AddPendingSpanId(tuplet->GetId());
        auto* begin = MakeMarker(kTagTupletBegin);
        begin->SetPendingDataId(tuplet->GetId());
        auto* end = MakeMarker(kTagTupletEnd);
        end->SetPendingDataId(tuplet->GetId());
        tuplet->SetPendingEndIds(begin->GetId(), end->GetId());
        // The markers enclose the event by one unit: at 16384 the begin is 16383 and the
        // provisional end 16385. At position 0 the begin stays 0.
        FileTupletEnd({begin, eventMeasure_, std::max(eventPosition_ - 1, 0)});
        // Stores an index, since a pointer into tupletEnds_ would dangle when the vector grows.
        tupletEndMap_[r.group] = tupletEnds_.size();
        tupletEnds_.push_back({end, eventMeasure_, eventPosition_ + 1});
        hide(tuplet);
    } else if (tag == Tag("tup~")) {
        const auto it = tupletEndMap_.find(r.group);
        if (!currentEvent_ || it == tupletEndMap_.end())
            return;
        // Each "tup~" moves the end behind the latest event, so the last one wins.
        tupletEnds_[it->second].measure = eventMeasure_;
        tupletEnds_[it->second].position = eventPosition_ + 1;
    } else if (tag == Tag("pedd")) {
        auto* line = Make<CLongPedalChunkData>(r.kind == 16 ? 8 : 7);
        line->SetPendingStaffId(staff->GetId());
        staff->AddPendingSpanId(line->GetId());
        const PedalGroup group{line, r.step, r.left};
        pedalMap_[r.group] = group;
        AddPedalStep(group, staffIndex, r.left);
        AddPedalStep(group, staffIndex, r.right);
        line->SetBaseHeight(HeightWord(r.bottom) | kModeBit);
        // The line's height in 512ths of a staff space, with each edge truncated by itself. For s
        // 10, top 13 and bottom 25 that is 1280 - 665 = 615, whereas dividing the difference once
        // would give 614.
        line->SetValueProperty(static_cast<int32_t>(int64_t{r.bottom} * 512 / s - int64_t{r.top} * 512 / s));
        hide(line);
    } else if (tag == Tag("ped^")) {
        const auto it = pedalMap_.find(r.group);
        // The right end already exists from the "pedd" record, so the last step index is left out:
        // a count of 4 admits indexes 0 to 2.
        if (it == pedalMap_.end() || r.kind != 16 || r.step >= it->second.steps - 1)
            return;
        // The stored position is relative to the left edge of the line.
        AddPedalStep(it->second, staffIndex, r.pedalX + r.xOffset + it->second.leftX);
    } else if (tag == Tag("dyns")) {
        simple(Make<CDynaSymbolChunk>(r.kind), x);
    } else if (tag == Tag("temp")) {
        simple(Make<CTempoSymbolChunk>(r.kind), x);
    } else if (tag == Tag("brth")) {
        simple(Make<CBreathChunk>(), x);
    } else if (tag == Tag("fing")) {
        // The file counts these from 1, the chunk from 0.
        simple(Make<CRehearsalChunk>(r.kind - 1), x);
    } else if (tag == Tag("pedl")) {
        simple(Make<CPedalChunk>(r.kind), x);
    } else if (tag == Tag("guch")) {
        auto* chord = Make<CGuitarChordChunk>();
        chord->SetChordData(r.chord);
        // Chord diagrams are placed by the middle of their rectangle.
        simple(chord, (r.left + r.right) / 2);
    } else if (tag == Tag("temk")) {
        auto* mark = Make<CTempoMarkChunk>();
        mark->SetTempo(r.noteValue, r.dots, r.bpm, true);
        simple(mark, r.left);
    } else if (tag == Tag("text")) {
        std::string line;
        int style = 0;
        if (!PoolText(r.poolOffset, line, style))
            return;
        auto* text = Make<CTextChunk>();
        text->SetText(CStyledText(line, style));
        text->SetHeight(HeightWord(r.top));
        PlaceChunk(text, staffIndex, r.left);
        hide(text);
    } else if (tag == Tag("repe")) {
        const int32_t at = (r.left + r.right) / 2;
        const auto [measure, position] = PlaceAt(staffIndex, at);
        if (!measure)
            return;
        // Kind 10 sets a flag on the measure and creates no jump.
        if (r.kind == 10) {
            measure->SetMidiFlag(true);
            return;
        }
        const auto [index, rest] = MeasureIndexAt(at);
        (void)rest;
        const auto& [startBarline, endBarline] = systemBarlines_[size_t(index)];
        // A jump hangs on a barline: the start one if its centre lies in the first half of the
        // measure, below 16384, else the end one.
        CBarlineChunk* barline = position < 0x4000 ? startBarline : endBarline;
        if (!barline)
            return;
        auto* jump = Make<CJumpChunk>(r.kind);
        jump->SetPendingBarlineId(barline->GetId());
        barline->AddPendingJumpId(jump->GetId());
        hide(jump);
    } else if (tag == Tag("arpg")) {
        // An event holds one arpeggio.
        if (!currentEvent_ || currentEvent_ == arpeggioEvent_)
            return;
        arpeggioEvent_ = currentEvent_;
        auto* arpeggio = Make<CArpeggioChunk>(r.arrow != 0 ? 1 : 0);
        const auto previous = arpeggioMap_.find(r.group);
        // Arpeggios of one group form a chain: each links to the one before it, the first to 0.
        // The map is updated afterwards, so that the next record finds this one.
        arpeggio->SetPendingLinks(currentEvent_->GetId(),
                                  previous == arpeggioMap_.end() ? 0 : previous->second->GetId());
        currentEvent_->SetPendingArpeggioId(arpeggio->GetId());
        // Two steps per staff space from 0x8008 downwards: with s 10, a top of 30 gives 0x8002.
        arpeggio->SetRange(static_cast<int32_t>(0x80000 | (0x8008 - int64_t{r.top} * 2 / s)),
                           static_cast<int32_t>(0x80000 | (0x8008 - int64_t{r.bottom} * 2 / s)));
        arpeggio->SetStyle(static_cast<uint8_t>(r.style));
        arpeggioMap_[r.group] = arpeggio;
        hide(arpeggio);
    }
}

// Rebuilds the arc from its ends, which sit in the third and fourth points, and from the
// rectangle's top. Both controls lie on the lines from the ends to an apex beside the chord's
// middle.
void COldZazImporter::ComputeArcControlPoints(COldRecord& r, bool tie) {
    struct P {
        int32_t x, y;
    };
    const P third{r.px[2], r.py[2]};
    const P fourth{r.px[3], r.py[3]};
    // An end touching the rectangle's top means that the arc bulges downwards from there.
    const bool down = third.y == r.top || fourth.y == r.top;
    const P& rightEnd = third.x >= fourth.x ? third : fourth;
    const P& leftEnd = third.x >= fourth.x ? fourth : third;
    // The order of p and q picks the side of the apex. For ends (0, 0) and (100, 0), a downward
    // arc has p on the right and its apex at (50, 40); otherwise the apex is (50, -40).
    const P p = down ? rightEnd : leftEnd;
    const P q = down ? leftEnd : rightEnd;
    P control3{0, 0};
    P control4{0, 0};
    // Coinciding ends have distance 0, which the division below could not take.
    if (p.x != q.x || p.y != q.y) {
        const P apex{(p.x + q.x) / 2 + RoundArc(0.4 * (q.y - p.y)),
                     (p.y + q.y) / 2 - RoundArc(0.4 * (q.x - p.x))};
        const double distance = std::hypot(double(q.x) - p.x, double(q.y) - p.y);
        // The share of the way from an end to the apex, smaller for longer arcs. A slur of length
        // 520 gets 0.25, one of length 100 is capped at 0.5. A tie of length 280 starts at 0.5 and
        // is compressed to about 0.28; one of length 100 is capped at 0.6.
        double t = (tie ? 140.0 : 130.0) / distance;
        if (tie && t >= 0.1 && t <= 1)
            t = (t - 0.1) * 0.4444444444444445 + 0.1;
        t = std::min(t, tie ? 0.6 : 0.5);
        auto toward = [&apex, t](const P& end) {
            return P{static_cast<int32_t>(end.x + t * (apex.x - end.x)),
                     static_cast<int32_t>(end.y + t * (apex.y - end.y))};
        };
        control3 = toward(third);
        control4 = toward(fourth);
    }
    // Ends and controls are swapped together, so that c1 stays beside the start and c2 beside the
    // end.
    const P start = down ? third : fourth;
    const P c1 = down ? control3 : control4;
    const P c2 = down ? control4 : control3;
    const P end = down ? fourth : third;
    r.px = {start.x, c1.x, c2.x, end.x};
    r.py = {start.y, c1.y, c2.y, end.y};
}

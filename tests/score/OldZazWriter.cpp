/*
 * Serialises a Score into one byte vector, strictly front to back. Write puts out the header
 * tables, then WritePart walks each part's staves, pages, lines and rows, and WriteBlock turns a
 * row's block into records followed by their text pool. These writers share one Out, which gathers
 * the bytes and carries the version that the layout tests compare against. Nothing is patched in
 * afterwards, so counts, sizes and pool offsets are worked out before they are written, and the
 * order of the calls is itself the file format.
 */
#include "tests/score/OldZazWriter.h"
#include "score/ETextStyleMgr.h"

#include <cstring>

namespace oldzaz {

namespace {

class Out {
public:
    explicit Out(uint16_t version) : v(version) {}
    // Only the low eight bits survive, so a negative value comes out in two's complement: -1
    // becomes 0xFF.
    void U8(int x) { bytes.push_back(static_cast<uint8_t>(x)); }
    // High byte first: 0x1234 gives 12 34, and -1, the default of voice and templateIndex, gives
    // FF FF.
    void U16(int x) {
        U8(x >> 8);
        U8(x);
    }
    void U32(uint32_t x) {
        U16(static_cast<int>(x >> 16));
        U16(static_cast<int>(x & 0xFFFF));
    }
    // n must not be negative, since the cast to size_t would turn it into a huge count.
    void Zero(int n) { bytes.insert(bytes.end(), size_t(n), 0); }
    // The length goes in front in 16 bits and no terminator follows, so a string must stay below
    // 65536 bytes for length and data to agree.
    void Text(const std::string& s) {
        U16(static_cast<int>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // A tag fills exactly four bytes: a shorter one is padded with spaces, a longer one cut.
    void Tag(const std::string& t) {
        for (int i = 0; i < 4; ++i)
            U8(i < int(t.size()) ? t[size_t(i)] : ' ');
    }
    uint16_t v;
    std::vector<uint8_t> bytes;
};

bool Is(const std::string& tag, std::initializer_list<const char*> tags) {
    for (const char* t : tags)
        if (tag == t)
            return true;
    return false;
}

// The tag must not be empty, as its last character is read, and poolEntry must be negative or an
// index into poolOffsets. A tag that no branch names gets only the common head.
void WriteRecord(Out& o, const Rec& r, const std::vector<int>& poolOffsets) {
    const uint16_t v = o.v;
    o.Tag(r.tag);
    o.U8(r.weight);
    // From 285 the offset is 16 bits wide and a flag byte precedes it; below that there is no
    // place for hidden, so it is dropped.
    if (v < 285) {
        o.U8(r.xOffset);
    } else {
        o.U8(r.hidden ? 2 : 0);
        o.U16(r.xOffset);
    }
    // Tags ending in ~ or ^ carry no rectangle; whatever the Rec holds in left to bottom is
    // ignored for them.
    const char last = r.tag.back();
    if (last != '~' && last != '^') {
        o.U16(r.left);
        o.U16(r.top);
        o.U16(r.right);
        o.U16(r.bottom);
    }
    const std::string& t = r.tag;
    // 0 can stand for "no entry" because a real offset counts back from the pool's end and even an
    // empty entry is seven bytes long.
    const int pool = r.poolEntry >= 0 ? poolOffsets[size_t(r.poolEntry)] : 0;
    // The tests add up independently. At 299 a cre^ body is 6 + 2 + 2 zeros and the voice, 12
    // bytes; at 277 it is 6 + 1. At exactly 290 the >= test adds its zeros while the > test still
    // leaves the voice out.
    if (Is(t, {"acc^", "all^", "cre^", "rit^"})) {
        o.Zero(6);
        if (v < 278)
            o.Zero(1);
        if (v > 283)
            o.Zero(2);
        if (Is(t, {"cre^", "acc^"}) && v >= 290)
            o.Zero(2);
        if (t == "rit^" && v > 296)
            o.Zero(2);
        if (Is(t, {"cre^", "all^"}) && v > 290)
            o.U16(r.voice);
    } else if (Is(t, {"acct", "all8", "cres", "ritt"})) {
        o.U16(r.group);
        o.U16(r.second);
        if (v < 278)
            o.U8(r.kind);
        else
            o.U16(r.kind);
        if (Is(t, {"cres", "acct"}) && v >= 290)
            o.Zero(2);
        if (t == "ritt" && v > 296)
            o.Zero(2);
        if (Is(t, {"cres", "all8"}) && v > 290)
            o.U16(r.voice);
    } else if (t == "arpg") {
        o.U16(r.group);
        o.U8(r.actual);
        o.U8(r.normal);
        o.U8(r.arrow);
        if (v > 298)
            o.U8(r.style);
    } else if (t == "barl") {
        o.Zero(4);
        o.U8(r.type);
        o.Zero(1);
        o.U8(r.ending);
        o.U8(r.endingCount);
    } else if (t == "beam") {
        o.U16(r.group);
        o.Zero(2);
        if (v >= 280)
            o.Zero(4);
    } else if (t == "bea~") {
        o.U16(r.group);
        o.Zero(2);
    } else if (Is(t, {"bowg", "brth", "fing", "pedl"})) {
        o.U8(r.kind);
    } else if (Is(t, {"clef", "repe", "dyns"})) {
        o.U8(r.kind);
        o.Zero(1);
    } else if (t == "dyn-") {
        o.Zero(3);
        if (v >= 290)
            o.Zero(1);
        if (v > 290)
            o.U16(r.voice);
    } else if (t == "dyna") {
        o.U16(r.group);
        o.U8(r.kind);
        if (v >= 290)
            o.Zero(1);
        if (v > 290)
            o.U16(r.voice);
    } else if (Is(t, {"grcn", "vrte"})) {
        o.Zero(6);
        if (v >= 266)
            o.U16(pool);
    } else if (t == "guch") {
        // The chord bytes go out as given, with no length and no version test, so the caller must
        // supply a complete record body.
        o.bytes.insert(o.bytes.end(), r.chord.begin(), r.chord.end());
    } else if (t == "kysg") {
        o.Zero(4);
        o.U8(r.kind);
        o.U8(r.count);
        o.Zero(1);
    } else if (t == "not~") {
        o.Zero(1);
        o.U8(r.height);
        o.Zero(2);
        o.U8(r.accidental);
        o.Zero(v < 290 ? 1 : 2);
        if (v > 273)
            o.Zero(2);
    } else if (t == "pedd") {
        o.U16(r.group);
        if (v < 275)
            o.U8(r.step);
        else
            o.U16(r.step);
        o.U8(r.kind);
    } else if (Is(t, {"ped^", "ped~"})) {
        // Version 275 both reorders and widens this body: pedalX moves from the end to the front
        // and step grows to 16 bits, making 7 bytes instead of 6.
        if (v < 275) {
            o.U16(r.group);
            o.U8(r.step);
            o.U8(r.kind);
            o.U16(r.pedalX);
        } else {
            o.U16(r.pedalX);
            o.U16(r.group);
            o.U16(r.step);
            o.U8(r.kind);
        }
    } else if (Is(t, {"rep-", "rept"})) {
        o.Zero(3);
    } else if (Is(t, {"slu-", "slur", "tie-", "tieb"})) {
        const bool slur = Is(t, {"slu-", "slur"});
        o.U16(r.group);
        o.Zero(1);
        // The four points are interleaved as x, y pairs, 16 bytes in all, not four x values
        // followed by four y values.
        for (size_t i = 0; i < 4; ++i) {
            o.U16(r.px[i]);
            o.U16(r.py[i]);
        }
        o.Zero(4);
        // Slurs gain the voice at 291 but ties only at 294, so at 293 the two bodies differ in
        // length.
        if ((slur && v > 290) || (!slur && v >= 294))
            o.U16(r.voice);
        if (slur && v >= 295)
            o.Zero(1);
    } else if (t == "stem") {
        o.U8(r.code);
        o.U8(r.dots);
        o.U8(r.stemFlags);
        o.U8(r.voice);
        o.Zero(1);
        o.U8(r.articulation);
        // Up to 272 the ornament, fermata and tremolo fields have no place and are dropped. The
        // body is then 6 + 2 + 1 = 9 bytes, against 6 + 5 + 3 + 1 + 1 + 4 = 20 at 299.
        if (v <= 272) {
            o.Zero(2);
        } else {
            o.U8(r.mordent);
            o.U8(r.invertedMordent);
            o.U8(r.turn);
            o.U8(r.fermata);
            o.U8(r.tremolo);
            if (v >= 289)
                o.Zero(3);
        }
        o.Zero(1);
        if (v >= 293)
            o.Zero(1);
        if (v >= 296)
            o.Zero(4);
    } else if (t == "temk") {
        // The dots land in the first byte and the note value in the second: value 4 with one dot
        // is 0x0104. A note value above 255 would spill into the dots.
        o.U16(r.noteValue | (r.dots << 8));
        o.U16(r.bpm);
    } else if (t == "temp") {
        o.U8(r.kind);
        o.Zero(1);
        if (v >= 290)
            o.Zero(4);
    } else if (t == "text") {
        o.U16(pool);
        o.Zero(2);
    } else if (t == "tmsg") {
        o.Zero(2);
        o.U8(r.numerator);
        o.U8(r.denominator);
    } else if (t == "tri-") {
        o.Zero(3);
        if (v > 290)
            o.U16(r.voice);
    } else if (t == "tril") {
        o.U16(r.group);
        o.U8(r.kind);
        if (v >= 292)
            o.Zero(1);
        if (v > 290)
            o.U16(r.voice);
    } else if (t == "tupl") {
        o.U16(r.group);
        o.Zero(2);
        if (v >= 280)
            o.Zero(4);
        o.U8(r.actual);
        o.U8(r.normal);
        o.Zero(4);
    } else if (t == "tup~") {
        o.U16(r.group);
        o.Zero(5);
    }
}

// The pool: entries one after another; an entry's offset counts from the end of the pool to its start.
std::vector<uint8_t> MakePool(const std::vector<PoolEntry>& entries, std::vector<int>& offsets) {
    std::vector<uint8_t> pool;
    // Offsets count from the pool's end, which is known only once all entries are in, so the
    // starts are kept until then.
    std::vector<size_t> starts;
    for (const PoolEntry& e : entries) {
        starts.push_back(pool.size());
        // k = 0: the text starts six bytes into the entry; the byte before it is the first syllable's type.
        pool.insert(pool.end(), {0, 0, uint8_t(e.style & 0xFF), uint8_t(e.style >> 8), 0});
        if (e.syllables.empty()) {
            pool.push_back(0);
            pool.insert(pool.end(), e.text.begin(), e.text.end());
            pool.push_back(0);
        } else {
            for (size_t i = 0; i < e.syllables.size(); ++i) {
                const auto& [type, text] = e.syllables[i];
                // The byte 4 separates syllables and a single 0 ends the entry: {1, "la"}, {2,
                // "lu"} becomes 1 l a 4 2 l u 0.
                if (i > 0)
                    pool.push_back(4);
                pool.push_back(uint8_t(type));
                pool.insert(pool.end(), text.begin(), text.end());
            }
            pool.push_back(0);
        }
    }
    // Texts "ab" and "c" make entries of 9 and 8 bytes, so their offsets are 17 and 8. The results
    // are appended, so offsets must arrive empty for poolEntry to index it.
    for (size_t start : starts)
        offsets.push_back(static_cast<int>(pool.size() - start));
    return pool;
}

void WriteBlock(Out& o, const Block& b) {
    // The pool is built before the records because they store offsets into it, although its bytes
    // follow them in the file.
    std::vector<int> offsets;
    const std::vector<uint8_t> pool = MakePool(b.pool, offsets);
    o.Zero(2);
    o.U16(b.left);
    o.U16(b.top);
    o.U16(b.right);
    o.U16(b.bottom);
    if (o.v > 278)
        o.Zero(2);
    o.Zero(4 + 6);
    // Below 285 the top bit of the weight byte is left out of the sum: 0x81 counts as 1 there and
    // as 129 later. A block without records keeps a total of 0, so the limit comes out as 0xFFFF.
    int total = 0;
    for (const auto* list : {&b.records, &b.trailing})
        for (const Rec& r : *list)
            total += r.weight & (o.v < 285 ? 0x7F : 0xFF);
    // The reader takes records while their weights add up to no more than this.
    o.U16(total - 1);
    // This version test must stay the same as the one that appends the pool below, or the size
    // would announce bytes that are not there.
    if (o.v > 265)
        o.U16(static_cast<int>(pool.size()));
    for (const auto* list : {&b.records, &b.trailing})
        for (const Rec& r : *list)
            WriteRecord(o, r, offsets);
    if (o.v > 265)
        o.bytes.insert(o.bytes.end(), pool.begin(), pool.end());
}

// Writes nothing after 275. Before that the table takes 21 bytes below 273 and 17 from there on,
// both in the header and in each part.
void WriteRunTable(Out& o) {
    if (o.v > 275)
        return;
    o.Zero(4);
    o.U16(1);
    o.Zero(7 + (o.v < 273 ? 4 : 0) + 4);
}

void WritePart(Out& o, const Part& p) {
    o.Zero(4 + 22);
    WriteRunTable(o);
    o.Zero(4);
    o.U16(static_cast<int>(p.staves.size()));
    // Staves are written in two passes, first the numeric settings of all staves, then template
    // index and names of all, so the two loops must keep the same order.
    for (const Staff& s : p.staves) {
        o.Zero(3);
        for (uint8_t program : s.programs)
            o.U8(program);
        if (o.v < 273)
            o.Zero(4);
        o.Zero(2);
        o.U16(s.bracketing);
    }
    for (const Staff& s : p.staves) {
        if (o.v >= 276)
            o.U16(s.templateIndex);
        o.Text(s.name);
        o.Text(s.abbreviation);
    }
    if (o.v >= 276)
        o.Zero((o.v >= 288 ? 36 : 32) * 40);
    if (o.v > 281)
        o.Zero(3);
    if (o.v > 282)
        o.Zero(1);
    o.Text(p.name);
    o.Text("");
    o.U16(static_cast<int>(p.pages.size()));
    for (const Page& page : p.pages) {
        o.Zero(2);
        for (int value :
             {0, int(page.orientation), 0, int(page.resolution), 0, int(page.width), int(page.height),
              int(page.margins[0]), int(page.margins[1]), int(page.margins[2]), int(page.margins[3])})
            o.U16(value);
        o.Text(page.imagePath);
        o.U16(page.number);
        o.U16(static_cast<int>(page.lines.size()));
        for (const Line& line : page.lines) {
            o.Zero(2 + 4);
            o.U16(static_cast<int>(line.rows.size()));
            // All row heads of a line come first and the blocks follow in the same order; a block
            // is tied to its row by position alone.
            for (const Row& row : line.rows) {
                o.U8(row.staff);
                o.Zero(1);
                o.U8(row.heightIndex);
                o.Zero(o.v < 273 ? 8 : 4);
                o.U16(row.distance);
                o.Zero(2);
            }
            o.Zero(8 + 2);
            for (const Row& row : line.rows)
                WriteBlock(o, row.block);
        }
    }
}

} // namespace

std::vector<uint8_t> Write(const Score& s) {
    Out o(s.version);
    o.U32(s.magic);
    o.U16(s.version);
    // The style count and the styles stand or fall together: up to 266 neither is written and
    // s.styles is ignored.
    if (o.v > 266) {
        o.U16(static_cast<int>(s.styles.size()));
        for (const auto& [name, height] : s.styles) {
            tagETextStyle style;
            style.SetName(name);
            style.SetFaceName("Times New Roman");
            style.font.height = height;
            style.font.width = 3;
            const auto bytes = style.ToBytes();
            o.bytes.insert(o.bytes.end(), bytes.begin(), bytes.end());
        }
    }
    o.U16(static_cast<int>(s.staffHeights.size()));
    for (const auto& [a, b] : s.staffHeights) {
        o.U16(a);
        o.U16(b);
    }
    // An empty instrument-template table (count, scheme); from 292 an empty drum plan.
    o.U16(0);
    o.U16(0);
    if (o.v > 291) {
        if (o.v >= 296)
            o.U16(0);
        else
            o.Text("");
    }
    o.Zero(22);
    WriteRunTable(o);
    // The part count stands well ahead of the parts, with the titles and the version-dependent
    // filler between them.
    o.U16(static_cast<int>(s.parts.size()));
    o.Text(s.title);
    o.Text(s.composer);
    if (o.v > 285)
        o.Zero(2);
    o.Zero(2);
    if (o.v > 264)
        o.Zero(2);
    if (o.v > 270) {
        o.U16(3);
        o.Zero(3);
    }
    if (o.v > 275)
        o.Zero(518);
    if (o.v > 286)
        o.Zero(33);
    for (const Part& p : s.parts)
        WritePart(o, p);
    return o.bytes;
}

// Coordinates are narrowed to 16 bits. The other fields keep their defaults, notably weight 1,
// voice -1 and no pool entry.
Rec R(const std::string& tag, int left, int top, int right, int bottom) {
    Rec r;
    r.tag = tag;
    r.left = static_cast<int16_t>(left);
    r.top = static_cast<int16_t>(top);
    r.right = static_cast<int16_t>(right);
    r.bottom = static_cast<int16_t>(bottom);
    return r;
}

} // namespace oldzaz

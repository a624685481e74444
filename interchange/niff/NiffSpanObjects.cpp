// The staff objects that reach over a stretch of the staff (slurs, hairpins, crescendo words, ottavas,
// trills, tempo-change words) and chord symbols. Spans that open in one chunk and close in another carry
// one ID in both; a closing chunk whose opening was never written goes without it.
#include "interchange/niff/NiffExport.h"

#include "notation/AccelerandoChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/LongChunk.h"
#include "notation/OttavaChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TrillChunk.h"
#include "score/Tags.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace niff {

namespace {

int32_t Scale(int64_t v) {
    return ScaleLayout(v, CZaz_FIN::kUnits);
}

// 'hrpn' directions: 2 a crescendo wedge, 1 a decrescendo, 0 the closing chunk.
constexpr int kHairpinOpening = 2, kHairpinClosing = 1;
// 'dynm' codes of the crescendo and diminuendo words.
constexpr int kCrescendoCode = 17, kDiminuendoCode = 19;
// 'ornm' shapes of a trill sign and of a trill with its wavy line.
constexpr int kTrillSign = 7, kTrillLine = 10;
// Marks below this height word (staff step 6 of the own staff) stand below the staff.
constexpr int32_t kLowestAbove = 0x8800600;
// 'octv': one octave, above (1) or below (2), of type 1.
constexpr int kOttavaAbove = 1, kOttavaBelow = 2, kOttavaType = 1;

// The cast is unchecked, so the entry must be the begin or end of a span. Both ends have to yield
// the same data object: its address is the key under which the opening chunk's ID is kept for the
// closing one.
CLongChunkData* SpanOf(const CFinRowEntry& e) {
    return static_cast<CLongChunkEnd*>(e.object)->GetData();
}

// An ID from a map: -1 when the opening chunk was never written; the entry goes.
int16_t TakeId(std::map<const void*, int16_t>& ids, const void* span) {
    const auto it = ids.find(span);
    if (it == ids.end())
        return -1;
    const int16_t id = it->second;
    ids.erase(it);
    return id;
}

const char* TempoChangeWord(int kind) {
    switch (kind) {
    case CAccelerandoChunkData::kAccelerando:
        return "accel.";
    case CAccelerandoChunkData::kDecelerando:
        return "decel.";
    case CAccelerandoChunkData::kRitenuto:
        return "rit.";
    default:
        return "";
    }
}

uint8_t TrillAccidentalShape(int accidental) {
    switch (accidental) {
    case 0x08:
        return 3; // natural
    case 0x20:
        return 2; // flat
    case 0x80:
        return 4; // sharp
    default:
        return 0;
    }
}

} // namespace

// For a slur, points 0 and 3 are its ends and 1 and 2 the Bezier control points next to them.
// Neither index is checked here.
int32_t CZaz_FIN::Points(int i, int k, bool y) const {
    const auto& p = layout_.Entries()[size_t(i)].points[size_t(k)];
    return y ? p.second : p.first;
}

// Runs once the stem's end is known in lastStemEndX_ and lastStemEndY_, since the places of the
// queued slur openings are measured from it; the queued trills follow. The entry number `at` is
// where WriteTrill starts looking for the next event.
bool CZaz_FIN::WriteAfterStem(int at) {
    const std::vector<int> slurs = std::move(pendingSlurs_);
    pendingSlurs_.clear();
    for (const int i : slurs) {
        const CLongChunkData* slur = SpanOf(layout_.Entries()[size_t(i)]);
        auto* c = New<chk_Slur>();
        if (!c)
            continue;
        const int16_t id = NewId();
        // WriteSlurEnd finds the opening through this entry. A slur whose chunk could not be made
        // is skipped above without one, so its end writes nothing either.
        slurIds_[slur] = id;
        if (auto* t = Tag<tag_AbsPlace>(c))
            t->Set(Scale(int64_t{Points(i, 0, false)} - lastStemEndX_),
                   Scale(int64_t{Points(i, 0, true)} - lastStemEndY_));
        if (auto* t = Tag<tag_ID>(c))
            t->Set(id);
        // The node count marks the opening: the import's slurAt takes a slur chunk with it as the
        // start and one without it as the end.
        if (auto* t = Tag<tag_NumNodes>(c))
            t->Set(2);
        // y grows downwards, so a first control point lower on the page than the start bends the
        // slur below. A start at y 1000 with its control point at 1200 gives 2; at 800, or level
        // with the start, it gives 1.
        if (auto* t = Tag<tag_TieDir>(c))
            t->Set(Points(i, 0, true) < Points(i, 1, true) ? 2 : 1);
        if (auto* t = Tag<tag_BezierOut>(c))
            t->Set(Scale(int64_t{Points(i, 1, false)} - Points(i, 0, false)),
                   Scale(int64_t{Points(i, 1, true)} - Points(i, 0, true)));
        if (slur->IsHidden())
            Tag<tag_Invisible>(c);
    }
    const std::vector<int> trills = std::move(pendingTrills_);
    pendingTrills_.clear();
    for (const int i : trills)
        WriteTrill(i, at);
    return true;
}

bool CZaz_FIN::WriteSlurEnd(int i) {
    const CLongChunkData* slur = SpanOf(layout_.Entries()[size_t(i)]);
    // Writing no chunk is not a failure here. The lookup comes before New so that an end without
    // an opening leaves nothing in the file, and so that TakeId below finds an ID.
    if (!lastStem_ || !slurIds_.count(slur))
        return true;
    auto* c = New<chk_Slur>();
    if (!c)
        return false;
    if (auto* t = Tag<tag_AbsPlace>(c))
        t->Set(Scale(int64_t{Points(i, 3, false)} - lastStemEndX_),
               Scale(int64_t{Points(i, 3, true)} - lastStemEndY_));
    if (auto* t = Tag<tag_ID>(c))
        t->Set(TakeId(slurIds_, slur));
    if (auto* t = Tag<tag_BezierIn>(c))
        t->Set(Scale(int64_t{Points(i, 2, false)} - Points(i, 3, false)),
               Scale(int64_t{Points(i, 2, true)} - Points(i, 3, true)));
    return true;
}

bool CZaz_FIN::WriteHairpin(int i, bool begin) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    const CLongChunkData* hairpin = SpanOf(e);
    auto* c = New<chk_Hairpin>();
    if (!c)
        return false;
    if (!begin) {
        c->SetDirection(0);
        if (const int16_t id = TakeId(hairpinIds_, hairpin); id >= 0)
            if (auto* t = Tag<tag_ID>(c))
                t->Set(id);
        return true;
    }
    c->SetDirection(hairpin->GetKind() == 1 ? kHairpinOpening : kHairpinClosing);
    const int16_t id = NewId();
    hairpinIds_[hairpin] = id;
    if (auto* t = Tag<tag_ID>(c))
        t->Set(id);
    // Width, height and place are all needed on the way back: ReadMarkings makes no hairpin when
    // one of them is missing, which is also how it passes over the closing chunk.
    if (auto* t = Tag<tag_Width>(c))
        t->Set(Scale(int64_t{e.rect.right} - e.rect.left));
    if (auto* t = Tag<tag_Height>(c))
        t->Set(Scale(int64_t{e.rect.bottom} - e.rect.top));
    Place(c, e.rect.left, e.rect.top);
    if (auto* t = Tag<tag_NumNodes>(c))
        t->Set(2);
    if (hairpin->IsHidden())
        Tag<tag_Invisible>(c);
    return true;
}

// The word goes out as a dynamic without a length. The import takes codes 16 and 17 as kind 1 and
// 18 and 19 as kind 2, so both kinds come back as they left.
bool CZaz_FIN::WriteCrescendoWord(int i) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    const CLongChunkData* word = SpanOf(e);
    const int kind = word->GetKind();
    if (kind != 1 && kind != 2)
        return false;
    auto* c = New<chk_Dynamic>();
    if (!c)
        return false;
    c->SetCode(kind == 1 ? kCrescendoCode : kDiminuendoCode);
    Place(c, e.rect.left, e.rect.bottom);
    if (word->IsHidden())
        Tag<tag_Invisible>(c);
    return true;
}

bool CZaz_FIN::WriteOctaveSign(int i, bool begin) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    const CLongChunkData* ottava = SpanOf(e);
    const bool alta = ottava->GetKind() == CAll8ChunkData::kAlta;
    auto fill = [&](auto* o) -> chunk* {
        if (o) {
            o->SetOctaves(begin ? 1 : 0);
            o->SetAboveBelow(!begin ? 0 : alta ? kOttavaAbove : kOttavaBelow);
            o->SetKind(begin ? kOttavaType : 0);
            o->SetText(begin ? Str(alta ? "8va" : "8vb") : -1);
        }
        return o;
    };
    chunk* c = long_ ? fill(New<chk_lOctaveSign>()) : fill(New<chk_OctaveSign>());
    if (!c)
        return false;
    if (!begin) {
        if (auto* t = Tag<tag_ID>(c))
            t->Set(TakeId(octaveIds_, ottava));
        return true;
    }
    const int16_t id = NewId();
    octaveIds_[ottava] = id;
    if (auto* t = Tag<tag_ID>(c))
        t->Set(id);
    Place(c, e.rect.left, e.rect.bottom);
    if (auto* t = Tag<tag_Width>(c))
        t->Set(Scale(int64_t{e.rect.right} - e.rect.left));
    if (auto* t = Tag<tag_NumNodes>(c))
        t->Set(2);
    if (ottava->IsHidden())
        Tag<tag_Invisible>(c);
    return true;
}

// A trill hangs on the nearer of the stem already written and the next one, and equal distances
// favour the written one. With the trill at x 500 and the last stem end at 400, a next stem at 580
// (80 against 100) queues it for WriteAfterStem; one at 600 does not.
bool CZaz_FIN::QueueTrill(int i) {
    const int32_t x = layout_.Entries()[size_t(i)].x;
    const int next = layout_.NextOfKind(i, kTagStem);
    if (!lastStem_) {
        // With no stem before it and none after, the trill has nothing to stand on.
        if (next >= 0)
            pendingTrills_.push_back(i);
        return true;
    }
    if (next >= 0 &&
        std::llabs(int64_t{layout_.Entries()[size_t(next)].x} - x) < std::llabs(int64_t{lastStemEndX_} - x)) {
        pendingTrills_.push_back(i);
        return true;
    }
    WriteTrill(i, i);
    return true;
}

// Serves both ends of a trill; the entry's kind tells which. The search for the next event starts
// from `at`: the entry WriteAfterStem was given for a queued trill, the trill itself otherwise.
bool CZaz_FIN::WriteTrill(int i, int at) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    const auto* trill = static_cast<const CTrillChunkData*>(SpanOf(e));
    if (e.kind == kTagTrillEnd) {
        // A trill written as a bare sign recorded no ID, so its end has nothing to close.
        if (!trillIds_.count(trill))
            return true;
        auto* c = New<chk_Ornament>();
        if (!c)
            return false;
        c->SetShape(kTrillLine);
        if (auto* t = Tag<tag_ID>(c))
            t->Set(TakeId(trillIds_, trill));
        return true;
    }
    // A line when the next event with a stem starts before the trill ends. The event's x is where its
    // notes start; an up stem stands right of them and could pass the end of a trill that covers them.
    bool line = false;
    for (int event = layout_.NextOfKind(at, kTagVerticalEvent); event >= 0;
         event = layout_.NextOfKind(event, kTagVerticalEvent)) {
        const int stem = layout_.NextOfKind(event, kTagStem);
        const int following = layout_.NextOfKind(event, kTagVerticalEvent);
        // The stem belongs to this event when it comes before the following event. Events without
        // one are passed over, and the first with a stem decides: if it starts at x 900, a trill
        // reaching to 1000 becomes a line and one ending at 900 stays a sign.
        if (stem >= 0 && (following < 0 || stem < following)) {
            line = layout_.Entries()[size_t(event)].x < e.rect.right;
            break;
        }
    }
    auto* c = New<chk_Ornament>();
    if (!c)
        return false;
    c->SetShape(line ? kTrillLine : kTrillSign);
    if (line) {
        if (auto* t = Tag<tag_Width>(c))
            t->Set(Scale(int64_t{e.rect.right} - e.rect.left));
        if (auto* t = Tag<tag_NumNodes>(c))
            t->Set(2);
        const int16_t id = NewId();
        trillIds_[trill] = id;
        if (auto* t = Tag<tag_ID>(c))
            t->Set(id);
    }
    if (trill->IsHidden())
        Tag<tag_Invisible>(c);
    if (auto* t = Tag<tag_LogPlace>(c))
        t->Set(0, trill->GetBaseHeight() < kLowestAbove ? 2 : 1, 0);
    // The accidental has to be the very next chunk and anchored on 'ornm': OrnamentAccidental
    // looks no further, and the anchor keeps ReadNotes from putting it on the notehead.
    if (const int accidental = trill->GetAccidental(); accidental != 0) {
        auto* a = New<chk_Accidental>();
        if (!a)
            return false;
        a->SetShape(TrillAccidentalShape(accidental));
        Tag<tag_SmallSize>(a);
        if (auto* t = Tag<tag_AnchorOvr>(a))
            t->Set(FourCC("ornm"));
        if (auto* t = Tag<tag_LogPlace>(a))
            t->Set(0, 1, 0);
    }
    return true;
}

// Weighs the distance to the next event against the distance to referenceX_; a tie writes the word
// at once. With the word at x 300 and the reference at 200, a next event at 350 queues it in
// pendingWords_.
bool CZaz_FIN::QueueTempoChange(int i) {
    const int32_t x = layout_.Entries()[size_t(i)].x;
    const int next = layout_.NextOfKind(i, kTagVerticalEvent);
    if (next >= 0 &&
        std::llabs(int64_t{layout_.Entries()[size_t(next)].x} - x) < std::llabs(int64_t{x} - referenceX_)) {
        pendingWords_.push_back(i);
        return true;
    }
    return WriteTempoChange(i);
}

bool CZaz_FIN::WriteTempoChange(int i) {
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    const CLongChunkData* line = SpanOf(e);
    // ReadTempo looks at the text first and reaches the beat and rate only when there is none, so
    // the zeros beside a word go unread.
    chunk* c = NewTempo(Str(TempoChangeWord(line->GetKind())), {0, 0}, 0);
    if (!c)
        return false;
    Place(c, e.rect.left, e.rect.bottom);
    if (line->IsHidden())
        Tag<tag_Invisible>(c);
    return true;
}

// Without a grid the name stands alone, anchored on 'tmsl'. With one, the grid chunk goes first
// and the name follows anchored on 'gtgr', because ReadChordSymbol attaches such a name to the
// latest grid it has read.
bool CZaz_FIN::WriteChordSymbol(int i) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const CFinRowEntry& e = layout_.Entries()[size_t(i)];
    const auto* chord = static_cast<const CGuitarChordChunk*>(e.object);
    std::string name = chord->FormatName();
    // NIFF writes the flat sign as '@'.
    std::replace(name.begin(), name.end(), 'b', '@');
    const CGuitarChordData& data = chord->Chord();
    auto symbol = [&](uint32_t anchor) -> chunk* {
        auto fill = [&](auto* s) -> chunk* {
            if (s)
                s->SetText(Str(name));
            return s;
        };
        chunk* s = long_ ? fill(New<chk_lChordSymbol>()) : fill(New<chk_ChordSymbol>());
        if (s)
            if (auto* t = Tag<tag_AnchorOvr>(s))
                t->Set(anchor);
        return s;
    };
    chunk* first = nullptr;
    if (data.grid == 0) {
        first = symbol(FourCC("tmsl"));
        if (!first)
            return false;
        Place(first, e.rect.left, e.rect.bottom);
        if (chord->IsHidden())
            Tag<tag_Invisible>(first);
        return true;
    }
    const int frets = data.grid & 0x0F, strings = data.grid >> 4;
    std::string grid;
    for (int k = 0; k < strings; ++k) {
        // A played string gives its fret, or 9 when open, and an unmarked one gives 0, as
        // ReadGuitarGrid expects. With ffin_ set, a muted string gives 10, written 'A'.
        const uint16_t w = data.strings[size_t(k)];
        int digit = 0;
        if (ffin_ && (w & CGuitarChordData::kMarkMuted))
            digit = 10;
        else if ((w & CGuitarChordData::kMarkBits) == CGuitarChordData::kMarkPlayed)
            digit = (w & CGuitarChordData::kFretMask) != 0 ? (w & CGuitarChordData::kFretMask) : 9;
        grid += kHex[digit];
    }
    // These additions follow the string digits: for a barre a backslash, the string's index and
    // two hex digits from bits 12 to 15 and 8 to 11; then the first fret if it is above 1, so that
    // 5 adds "/5". One hex digit holds up to 15.
    if (ffin_) {
        for (int k = 0; k < strings; ++k) {
            const uint16_t w = data.strings[size_t(k)];
            if (w & CGuitarChordData::kBarreStart)
                grid += std::string("\\") + kHex[k] + kHex[(w >> 12) & 0x0F] + kHex[(w >> 8) & 0x0F];
        }
        if (data.FirstFret() > 1)
            grid += std::string("/") + kHex[data.FirstFret()];
    }
    std::transform(grid.begin(), grid.end(), grid.begin(),
                   [](char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); });
    auto fill = [&](auto* g) -> chunk* {
        if (g) {
            g->SetFrets(frets);
            g->SetStrings(strings);
            g->SetText(Str(grid));
        }
        return g;
    };
    first = long_ ? fill(New<chk_lGuitarGrid>()) : fill(New<chk_GuitarGrid>());
    if (!first)
        return false;
    Place(first, e.rect.left, e.rect.bottom);
    if (chord->IsHidden())
        Tag<tag_Invisible>(first);
    chunk* named = symbol(FourCC("gtgr"));
    if (!named)
        return false;
    if (chord->IsHidden())
        Tag<tag_Invisible>(named);
    return true;
}

} // namespace niff

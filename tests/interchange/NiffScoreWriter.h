#pragma once
// Writes whole pieces as NIFF files for the import tests, with the tests' own byte-level writer: lines of
// measures on one page, each staff with its clef, key and time signatures, time-slices, stems, rests,
// noteheads, accidentals, dots, beams, ties, slurs and lyrics, as a notation program lays them out.
// Placements are in 300ths of an inch; a measure's events are placed from its start.
#include "tests/interchange/NiffTestWriter.h"

#include <map>
#include <string>
#include <vector>

namespace nifftest {

struct NEvent {
    int x = 100;   // from the measure's start
    int value = 4; // note value code: 1 breve, 2 whole, 3 half, 4 quarter, 5 eighth, ...
    bool rest = false;
    int dots = 0;
    int voice = -1; // tag 47 when >= 0
    bool up = true;
    std::vector<int> steps;       // staff steps from the bottom line
    std::vector<int> accidentals; // NIFF accidental shape per step, 0 none
    bool beamBefore = false, beamAfter = false;
    bool tie = false;               // every head starts a tie
    int slurStart = 0, slurEnd = 0; // slur IDs, 0 none
    std::string lyric;              // syllables joined by backslash and hyphen go to the following events
    bool lyricContinues = false;    // a lyric without text: the next of the verse's joined syllables
    int verse = 1;
    Bytes extra; // chunks written after the event's own; an event without steps writes only these
};

struct NMeasure {
    int width = 600;
    int key = -1;            // standard code at the measure's start, -1 none
    int top = 0, bottom = 0; // time signature at the measure's start, 0 none
    Bytes startBarline;      // the chunks of the barline before it (not the first), a thin one when empty
    std::vector<std::vector<NEvent>> staves;
};

struct NPiece {
    std::vector<int> clefs = {1}; // NIFF clef shapes per staff: 1 G, 2 F
    std::vector<std::vector<NMeasure>> lines;
    std::string title;
    bool dropPlacementOnLine = false; // the first staff of `placementLine` loses its time-slice placements
    int placementLine = -1;
};

class PieceWriter {
public:
    explicit PieceWriter(const NPiece& piece = {}) : piece_(piece) {}
    // For chunks that name texts: take their offsets (String) first, then set the piece.
    void SetPiece(const NPiece& piece) { piece_ = piece; }

    Bytes File() {
        Bytes page = Chunk("pghd", Width(2550) + Height(3300));
        for (size_t l = 0; l < piece_.lines.size(); ++l) {
            Bytes system = Chunk("syhd", Bytes());
            for (size_t s = 0; s < piece_.clefs.size(); ++s)
                system += Staff(static_cast<int>(l), static_cast<int>(s));
            page += List("syst", system);
        }
        const Bytes data = List("data", List("page", page));
        Bytes info = Chunk("ISFT", Text("tests", true));
        if (!piece_.title.empty())
            info += Chunk("INAM", Text(piece_.title, true));
        const Bytes setup = List("setp", Join({Table(), InfoChunk("6b"), List("prts", PartChunk(true)),
                                               Chunk("stbl", strings_), List("INFO", info)}));
        return Form("NIFF", setup + data);
    }

private:
    static Bytes Table() {
        const std::pair<const char*, int> rows[] = {
            {"acdl", 1},  {"augd", 0},  {"barl", 4}, {"beam", 2},  {"clef", 3}, {"clt ", -1}, {"keys", 1},
            {"lyrc", 5},  {"nnfo", 14}, {"note", 6}, {"part", 14}, {"pghd", 0}, {"rest", 6},  {"slur", 0},
            {"stbl", -1}, {"stem", 0},  {"sthd", 0}, {"syhd", 0},  {"tie ", 0}, {"time", 2},  {"tmsl", 5},
            {"rept", 3},  {"dynm", 1},  {"tupl", 0}, {"hrpn", 1},  {"fing", 1}, {"chrd", 4},  {"tmpo", 10},
            {"octv", 7},  {"gtgr", 6},  {"ornm", 2}, {"pdlp", 1}};
        Bytes data;
        for (const auto& [type, length] : rows)
            data += Code(type) + S32(length);
        return Chunk("clt ", data);
    }

public:
    // The string table offset of a text, added on first use.
    int32_t String(const std::string& text) {
        const auto it = offsets_.find(text);
        if (it != offsets_.end())
            return it->second;
        const auto at = static_cast<int32_t>(strings_.size());
        strings_ += Text(text, true);
        offsets_[text] = at;
        return at;
    }

private:
    Bytes Slice(int type, int place, bool placed) {
        return Chunk("tmsl", U8(type) + S16(0) + S16(1) + (placed ? Place(place, 0) : Bytes()));
    }

    Bytes Event(const NEvent& e) {
        const int shape = std::min(e.value, 4);
        const int flags = std::max(e.value - 4, 0);
        Bytes b;
        if (e.rest) {
            b += Chunk("rest", U8(e.value) + U8(4) + S16(1) + S16(4) +
                                   (e.voice >= 0 ? Tag(47, S16(e.voice)) : Bytes()));
            for (int d = 0; d < e.dots; ++d)
                b += Chunk("augd", Bytes());
            return b + e.extra;
        }
        if (e.steps.empty())
            return e.extra;
        const bool beamed = e.beamBefore || e.beamAfter;
        Bytes stemTags = Tag(22, U8(0) + U8(e.up ? 1 : 2) + U8(0));
        if (flags > 0 && !beamed)
            stemTags += Tag(27, U8(flags));
        if (e.voice >= 0)
            stemTags += Tag(47, S16(e.voice));
        b += Chunk("stem", stemTags);
        if (beamed)
            b += Chunk("beam", U8(e.beamBefore ? flags : 0) + U8(e.beamAfter ? flags : 0));
        for (size_t i = 0; i < e.steps.size(); ++i) {
            b += Chunk("note", U8(shape) + U8(e.steps[i]) + S16(1) + S16(4));
            if (i < e.accidentals.size() && e.accidentals[i])
                b += Chunk("acdl", U8(e.accidentals[i]));
            if (i == 0)
                for (int d = 0; d < e.dots; ++d)
                    b += Chunk("augd", Bytes());
            if (e.tie)
                b += Chunk("tie ", Tag(28, S16(2)));
        }
        if (e.slurStart)
            b += Chunk("slur", Tag(18, S16(e.slurStart)) + Tag(28, S16(2)));
        if (e.slurEnd)
            b += Chunk("slur", Tag(18, S16(e.slurEnd)));
        if (!e.lyric.empty() || e.lyricContinues)
            b += Chunk("lyrc", S32(e.lyricContinues ? -1 : String(e.lyric)) + U8(uint8_t(e.verse)));
        return b + e.extra;
    }

public:
    static Bytes Thin() { return Chunk("barl", U8(1) + U8(2) + S16(1)); }
    static Bytes Thick() { return Chunk("barl", U8(2) + U8(2) + S16(1)); }
    static Bytes RepeatDots() { return Chunk("rept", S16(10) + U8(0)); }

private:
    Bytes Staff(int line, int staff) {
        const std::vector<NMeasure>& measures = piece_.lines[static_cast<size_t>(line)];
        int width = 0;
        for (const NMeasure& m : measures)
            width += m.width;
        const bool placed = !(piece_.dropPlacementOnLine && line == piece_.placementLine && staff == 0);
        Bytes b = Chunk("sthd", Place(150, 300 + 700 * line + 250 * staff) + Width(width) + Height(100) +
                                    Tag(32, S16(1)) + Tag(18, S16(staff)));
        for (size_t i = 0; i < measures.size(); ++i) {
            const NMeasure& m = measures[i];
            b += Slice(1, i == 0 ? 0 : measures[i - 1].width, placed);
            if (i > 0)
                b += m.startBarline.empty() ? Thin() : m.startBarline;
            if (i == 0)
                b += Chunk("clef", U8(piece_.clefs[static_cast<size_t>(staff)]) +
                                       U8(piece_.clefs[static_cast<size_t>(staff)] == 2 ? 6 : 2) + U8(0) +
                                       Place(20, 0));
            if (m.key >= 0)
                b += Chunk("keys", U8(m.key) + Place(45, 0));
            if (m.top > 0)
                b += Chunk("time", U8(m.top) + U8(m.bottom) + Place(70, 0));
            if (static_cast<size_t>(staff) >= m.staves.size())
                continue;
            // Events of one x share a time-slice.
            std::map<int, std::vector<const NEvent*>> slices;
            for (const NEvent& e : m.staves[static_cast<size_t>(staff)])
                slices[e.x].push_back(&e);
            for (const auto& [x, events] : slices) {
                b += Slice(2, x, placed);
                for (const NEvent* e : events)
                    b += Event(*e);
            }
        }
        b += Slice(1, measures.back().width, placed);
        b += Thin();
        return List("staf", b);
    }

    NPiece piece_;
    Bytes strings_ = Text("Piano", true) + Text("Pno", true);
    std::map<std::string, int32_t> offsets_;
};

inline Bytes PieceFile(const NPiece& piece) {
    return PieceWriter(piece).File();
}

} // namespace nifftest

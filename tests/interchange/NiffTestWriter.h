#pragma once
// A small NIFF writer of the tests' own, written straight from the byte layout (big-endian RIFF, chunks,
// lists, tags) and sharing no code with the program, so that the reader is checked against an independent
// idea of the format. Every builder returns plain bytes; sizes are computed here, or forced by the caller
// where a test wants them wrong.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace nifftest {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes& operator+=(Bytes& a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes U8(int v) {
    return {static_cast<uint8_t>(v)};
}
inline Bytes S16(int v) {
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
inline Bytes S32(int64_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
inline Bytes Text(const std::string& s, bool nul = false) {
    Bytes b(s.begin(), s.end());
    if (nul)
        b.push_back(0);
    return b;
}
inline Bytes Code(const char* four) {
    return Text(std::string(four, 4));
}

inline Bytes Tag(int number, const Bytes& data) {
    Bytes b = U8(number) + U8(static_cast<int>(data.size())) + data;
    if (data.size() % 2)
        b.push_back(0);
    return b;
}
inline Bytes Place(int h, int v) {
    return Tag(1, S16(h) + S16(v));
}
inline Bytes Width(int w) {
    return Tag(48, S16(w));
}
inline Bytes Height(int h) {
    return Tag(17, S16(h));
}

// A chunk with its true size, or with `forcedSize` written in its header instead.
inline Bytes Chunk(const char* type, const Bytes& data, int64_t forcedSize = -1) {
    Bytes b = Code(type) + S32(forcedSize >= 0 ? forcedSize : static_cast<int64_t>(data.size())) + data;
    if (data.size() % 2)
        b.push_back(0);
    return b;
}
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        b += p;
    return b;
}
inline Bytes List(const char* type, const Bytes& children, int64_t forcedSize = -1) {
    return Chunk("LIST", Code(type) + children, forcedSize);
}
inline Bytes Form(const char* formType, const Bytes& children, const char* riff = "RIFX") {
    return Code(riff) + S32(static_cast<int64_t>(4 + children.size())) + Code(formType) + children;
}

// The chunk length table rows the fixtures use: type and fixed length.
inline Bytes LengthTable(bool longLayout) {
    const std::pair<const char*, int> rows[] = {
        {"barl", 4}, {"clef", 3},  {"clt ", -1}, {"nnfo", 14}, {"note", 6}, {"part", longLayout ? 14 : 10},
        {"pghd", 0}, {"stbl", -1}, {"stem", 0},  {"sthd", 0},  {"syhd", 0}, {"text", longLayout ? 4 : 2},
        {"tmsl", 5},
    };
    Bytes data;
    for (const auto& [type, length] : rows)
        data += Code(type) + S32(length);
    return Chunk("clt ", data);
}

inline Bytes InfoChunk(const std::string& version, int standardUnits = 1, int absoluteUnits = 300) {
    Bytes v = Text(version);
    v.resize(8, 0);
    return Chunk("nnfo", v + U8(2) + U8(standardUnits) + S16(absoluteUnits) + S16(-1));
}

// A part description: ID 1, name at 0, abbreviation at 6, one staff.
inline Bytes PartChunk(bool longLayout) {
    const Bytes name = longLayout ? S32(0) : S16(0);
    const Bytes abbreviation = longLayout ? S32(6) : S16(6);
    return Chunk("part", S16(1) + name + abbreviation + U8(1) + U8(0xFF) + U8(0xFF) + U8(0));
}

struct StaffShape {
    bool placed = true; // the header carries tags 1, 48 and 17
    int h = 150, v = 300, width = 2200, height = 100;
    int lines = -1; // tag 29 when >= 0
    int partId = 1;
    int staffId = 0;
    Bytes extra; // chunks after the standard content
};

struct SystemShape {
    std::vector<StaffShape> staves;
};

struct PageShape {
    int width = 2550, height = 3300;
    std::vector<SystemShape> systems;
};

struct FileShape {
    std::string version = "6b";
    bool longLayout = true;
    int standardUnits = 1;
    int absoluteUnits = 300;
    std::string software = "Brevisto";
    std::vector<PageShape> pages;
};

// A staff's header, time-slices, a clef, a stem and a notehead, and a barline.
inline Bytes StaffList(const StaffShape& s) {
    Bytes header;
    if (s.placed)
        header += Place(s.h, s.v) + Width(s.width) + Height(s.height);
    if (s.lines >= 0)
        header += Tag(29, U8(s.lines));
    header += Tag(32, S16(s.partId)) + Tag(18, S16(s.staffId));
    // A measure start 600 units after the previous one, at the staff's height; then an event slice.
    const Bytes content =
        Chunk("sthd", header) + Chunk("tmsl", U8(1) + S16(0) + S16(1) + Place(600, s.height)) +
        Chunk("clef", U8(1) + U8(2) + U8(0)) + Chunk("tmsl", U8(2) + S16(0) + S16(1) + Place(80, 0)) +
        Chunk("stem", Height(70) + Tag(22, U8(0) + U8(1) + U8(0))) +
        Chunk("note", U8(4) + U8(3) + S16(1) + S16(4)) + Chunk("barl", U8(1) + U8(2) + S16(1)) + s.extra;
    return List("staf", content);
}

inline Bytes DataList(const FileShape& f) {
    Bytes pages;
    for (const PageShape& p : f.pages) {
        Bytes page = Chunk("pghd", Width(p.width) + Height(p.height));
        for (const SystemShape& sys : p.systems) {
            Bytes system = Chunk("syhd", Bytes());
            for (const StaffShape& st : sys.staves)
                system += StaffList(st);
            page += List("syst", system);
        }
        pages += List("page", page);
    }
    return List("data", pages);
}

inline Bytes SetupList(const FileShape& f) {
    return List(
        "setp",
        Join({LengthTable(f.longLayout), InfoChunk(f.version, f.standardUnits, f.absoluteUnits),
              List("prts", PartChunk(f.longLayout)), Chunk("stbl", Text("Piano", true) + Text("Pno", true)),
              List("INFO", Chunk("ISFT", Text(f.software, true)))}));
}

inline Bytes NiffFile(const FileShape& f) {
    return Form("NIFF", SetupList(f) + DataList(f));
}

// Two pages: the first with two systems of two staves each, the second with one system of one staff.
inline FileShape SampleShape() {
    FileShape f;
    PageShape first;
    for (int s = 0; s < 2; ++s) {
        SystemShape system;
        for (int t = 0; t < 2; ++t) {
            StaffShape staff;
            staff.v = 300 + s * 700 + t * 250;
            staff.staffId = t;
            staff.width = 2200 - 100 * t;
            system.staves.push_back(staff);
        }
        first.systems.push_back(system);
    }
    PageShape second;
    StaffShape only;
    only.lines = 1;
    only.staffId = 0;
    second.systems.push_back({{only}});
    f.pages = {first, second};
    return f;
}

} // namespace nifftest

#pragma once
// A text listing of a NIFF or FFIN file, one line per list, chunk and tag, for golden comparisons: it walks
// the raw bytes on its own (sharing nothing with the writer) and counts every place where a size does not
// add up. Fixed parts are split from tags by the file's own chunk length table. Texts that name the
// program's version ("ICOP", "ISFT") are listed without their text, so a new version keeps the listings.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace nifftest {

struct Listing {
    std::string text;
    int errors = 0;
    int staffChunks = 0; // chunks inside 'staf' lists, headers included
};

namespace detail {

inline uint32_t U32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline std::string Four(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
inline std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

struct Walker {
    Listing out;
    std::map<uint32_t, int32_t> fixed; // from 'clt '

    void Line(int depth, const std::string& s) { out.text += std::string(size_t(depth) * 2, ' ') + s + "\n"; }

    void Chunk(const uint8_t* p, uint32_t size, uint32_t type, int depth, bool inStaff) {
        if (inStaff)
            ++out.staffChunks;
        const std::string name = Four(type);
        if (name == "clt ") {
            for (uint32_t at = 0; at + 8 <= size; at += 8)
                fixed[U32(p + at)] = int32_t(U32(p + at + 4));
            Line(depth, name + " " + std::to_string(size));
            return;
        }
        if (name == "stbl") {
            std::string s;
            for (uint32_t i = 0; i < size; ++i)
                s += p[i] == 0 ? '|' : char(p[i]);
            Line(depth, name + " " + s);
            return;
        }
        if (name == "ICOP" || name == "ISFT" || name == "IENG") {
            Line(depth, name);
            return;
        }
        if (name == "IART" || name == "INAM") {
            Line(depth, name + " " + std::string(reinterpret_cast<const char*>(p), size ? size - 1 : 0));
            return;
        }
        const auto f = fixed.find(type);
        if (f == fixed.end() || f->second < 0 || uint32_t(f->second) > size) {
            ++out.errors;
            Line(depth, name + " ? " + Hex(p, size));
            return;
        }
        std::string s = name;
        if (f->second > 0)
            s += " " + Hex(p, size_t(f->second));
        uint32_t at = uint32_t(f->second);
        while (at < size) {
            if (at + 2 > size) {
                ++out.errors;
                break;
            }
            const uint8_t number = p[at], n = p[at + 1];
            const uint32_t total = 2u + n + (n & 1u);
            if (at + total > size) {
                ++out.errors;
                break;
            }
            s += " <" + std::to_string(number) + (n ? ":" + Hex(p + at + 2, n) : "") + ">";
            at += total;
        }
        Line(depth, s);
    }

    // Children of a list whose data (after its list type) runs from p to end.
    void Children(const uint8_t* p, const uint8_t* end, int depth, bool inStaff) {
        while (p < end) {
            if (end - p < 8) {
                ++out.errors;
                return;
            }
            const uint32_t type = U32(p), size = U32(p + 4);
            if (uint64_t(size) + (size & 1u) > uint64_t(end - p - 8)) {
                ++out.errors;
                return;
            }
            const uint8_t* data = p + 8;
            if (type == 0x4C495354u) { // LIST
                if (size < 4) {
                    ++out.errors;
                    return;
                }
                const std::string listType = Four(U32(data));
                Line(depth, "LIST " + listType);
                if (inStaff)
                    ++out.staffChunks;
                Children(data + 4, data + size, depth + 1, listType == "staf");
            } else {
                Chunk(data, size, type, depth, inStaff);
            }
            p = data + size + (size & 1u);
        }
    }
};

} // namespace detail

inline Listing ListNiff(const std::vector<uint8_t>& bytes) {
    detail::Walker w;
    if (bytes.size() < 12 || detail::U32(bytes.data()) != 0x52494658u) { // RIFX
        w.out.errors = 1;
        return w.out;
    }
    const uint32_t size = detail::U32(bytes.data() + 4);
    if (uint64_t(size) + 8 + (size & 1u) != bytes.size())
        ++w.out.errors;
    w.Line(0, "RIFX " + detail::Four(detail::U32(bytes.data() + 8)));
    const uint8_t* end = bytes.data() + std::min<uint64_t>(uint64_t(size) + 8, bytes.size());
    w.Children(bytes.data() + 12, end, 1, false);
    return w.out;
}

} // namespace nifftest

/*
 * Holds the data and small helpers shared by the NIFF code: the fixed-length table, the list of
 * known chunk kinds and the texts that name the program. GetNiffChunkIndex searches the list to
 * turn a four-character code into a small index, and FourCCText turns a code back into characters.
 * The identity texts that carry a version take it from ProgramVersion, so they agree with each
 * other.
 */
#include "interchange/niff/NiffFormat.h"

#include <array>

#ifndef BV_VERSION
#define BV_VERSION "0.1.0"
#endif

namespace niff {

// The cast keeps the low eight bits after shifts of 24, 16, 8 and 0, so 0x636C7420 gives "clt "
// with its trailing space.
std::string FourCCText(uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(code >> (24 - 8 * i));
    return s;
}

// Alphabetical by type; only 'altg', 'chrd', 'fntd', 'gtgr', 'lyrc', 'octv', 'part', 'text' and 'tmpo'
// differ between the layouts, because they hold a string offset.
const LengthEntry kLengthTable[kLengthTableEntries] = {
    {FourCC("acdl"), 1, 1},  {FourCC("altg"), 3, 5},   {FourCC("arpg"), 1, 1},   {FourCC("artc"), 2, 2},
    {FourCC("augd"), 0, 0},  {FourCC("barl"), 4, 4},   {FourCC("beam"), 2, 2},   {FourCC("chrd"), 2, 4},
    {FourCC("clef"), 3, 3},  {FourCC("clt "), -1, -1}, {FourCC("dynm"), 1, 1},   {FourCC("fing"), 1, 1},
    {FourCC("fntd"), 9, 11}, {FourCC("glis"), 0, 0},   {FourCC("gtgr"), 4, 6},   {FourCC("hrpn"), 1, 1},
    {FourCC("keys"), 1, 1},  {FourCC("lyrc"), 3, 5},   {FourCC("nnfo"), 14, 14}, {FourCC("note"), 6, 6},
    {FourCC("octv"), 5, 7},  {FourCC("ornm"), 2, 2},   {FourCC("part"), 10, 14}, {FourCC("pghd"), 0, 0},
    {FourCC("pren"), 1, 1},  {FourCC("pdlp"), 1, 1},   {FourCC("rept"), 3, 3},   {FourCC("rest"), 6, 6},
    {FourCC("slur"), 0, 0},  {FourCC("stbl"), -1, -1}, {FourCC("stem"), 0, 0},   {FourCC("sthd"), 0, 0},
    {FourCC("stfg"), 5, 5},  {FourCC("syhd"), 0, 0},   {FourCC("text"), 2, 4},   {FourCC("tie "), 0, 0},
    {FourCC("time"), 2, 2},  {FourCC("tmlo"), 2, 2},   {FourCC("tmpo"), 8, 10},  {FourCC("tmsl"), 5, 5},
    {FourCC("tupl"), 0, 0},
};

namespace {
// A code's position here is its NiffChunkIndex, so both lists must keep the same order. Slot 0
// stands for kNiffNone. One code too many does not compile, but one too few leaves a zero at the
// end without an error.
constexpr std::array<uint32_t, kNiffChunkKinds> kChunkKinds = {
    0,
    FourCC("pghd"),
    FourCC("syhd"),
    FourCC("sthd"),
    FourCC("barl"),
    FourCC("clef"),
    FourCC("time"),
    FourCC("keys"),
    FourCC("stem"),
    FourCC("note"),
    FourCC("tmsl"),
    FourCC("rest"),
    FourCC("beam"),
    FourCC("slur"),
    FourCC("tie "),
    FourCC("acdl"),
    FourCC("augd"),
    FourCC("artc"),
    FourCC("ornm"),
    FourCC("rept"),
    FourCC("dynm"),
    FourCC("hrpn"),
    FourCC("tmlo"),
    FourCC("tupl"),
    FourCC("arpg"),
    FourCC("fing"),
    FourCC("glis"),
    FourCC("gttb"),
    FourCC("port"),
    FourCC("chrd"),
    FourCC("figb"),
    FourCC("pren"),
    FourCC("pdlo"),
    FourCC("text"),
    FourCC("tmpo"),
    FourCC("altg"),
    FourCC("pdlp"),
    FourCC("lyrc"),
    FourCC("octv"),
    FourCC("gtgr"),
    FourCC("user"),
};
} // namespace

NiffChunkIndex GetNiffChunkIndex(uint32_t type) {
    for (int i = 1; i < kNiffChunkKinds; ++i)
        if (kChunkKinds[static_cast<size_t>(i)] == type)
            return static_cast<NiffChunkIndex>(i);
    // Types that have a length but no kind, such as 'clt ' and 'nnfo', end here too.
    return kNiffNone;
}

const char* ProgramVersion() {
    return BV_VERSION;
}

std::string CopyrightText(bool ffin) {
    return std::string(ffin ? "FFIN conversion: " : "NIFF conversion: ") + "BREVISTO, version " +
           ProgramVersion();
}

std::string EngineerText() {
    return "Brevisto";
}

std::string SoftwareText() {
    return std::string("Brevisto ") + ProgramVersion();
}

} // namespace niff

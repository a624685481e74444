#pragma once
// A writer of ZAZ files in the layout older versions (below 512) wrote, for the importer's tests: no such
// files are to be had, so the tests make their own. Positions are page pixels, as those files hold them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace oldzaz {

// One symbol of a staff row. Fields a tag does not store are not written.
struct Rec {
    std::string tag;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    int xOffset = 0;
    bool hidden = false;
    int weight = 1;

    int group = 0, second = 0, kind = 0, voice = -1;
    int step = 0, count = 0, actual = 0, normal = 0, arrow = 0, style = 0;
    int type = 0, ending = 0, endingCount = 0;
    int code = 0, dots = 0, stemFlags = 0;
    int articulation = 0, mordent = 0, invertedMordent = 0, turn = 0, fermata = 0, tremolo = 0;
    int height = 0, accidental = 0;
    int numerator = 0, denominator = 0;
    int noteValue = 0, bpm = 0;
    int16_t pedalX = 0;
    std::array<int16_t, 4> px{}, py{};
    // Index of the block's pool entry a text or an event's lyrics use, -1 for none.
    int poolEntry = -1;
    // A chord record's bytes, as the current chord record is written.
    std::vector<uint8_t> chord;
};

// A text-pool entry: a text with its style, or lyric syllables each with its type byte.
struct PoolEntry {
    std::string text;
    int style = 0;
    std::vector<std::pair<int, std::string>> syllables;
};

struct Block {
    int16_t left = 0, top = 0, right = 2000, bottom = 100;
    std::vector<Rec> records;
    // Read after the block's "send" and dropped.
    std::vector<Rec> trailing;
    std::vector<PoolEntry> pool;
};

struct Row {
    int staff = 0;
    int heightIndex = 0;
    int16_t distance = 0;
    Block block;
};

struct Line {
    std::vector<Row> rows;
};

struct Page {
    int16_t resolution = 300;
    int16_t width = 2550, height = 3300;
    int16_t margins[4] = {150, 150, 150, 150};
    int16_t orientation = 0;
    std::string imagePath;
    int number = 1;
    std::vector<Line> lines;
};

struct Staff {
    std::array<uint8_t, 4> programs{};
    int bracketing = 0;
    int templateIndex = -1;
    std::string name, abbreviation;
};

struct Part {
    std::string name;
    std::vector<Staff> staves;
    std::vector<Page> pages;
};

struct Score {
    uint16_t version = 299;
    uint32_t magic = 0x5A415A20u;
    // Text styles: names with font heights; written from version 267.
    std::vector<std::pair<std::string, int>> styles = {{"Default", -16}, {"Lyric", -13}};
    std::vector<std::pair<int16_t, int16_t>> staffHeights = {{40, 0}};
    std::string title, composer;
    std::vector<Part> parts;
};

std::vector<uint8_t> Write(const Score& score);

// A record with the given tag and rectangle.
Rec R(const std::string& tag, int left = 0, int top = 0, int right = 0, int bottom = 0);

} // namespace oldzaz

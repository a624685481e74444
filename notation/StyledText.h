#pragma once
// The content of a free text: its lines, top to bottom, and the index of its style in the score's
// text-style table. The in-place editor works on it through the line operations.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CZazReader;
class CZazWriter;

class CStyledText {
public:
    // A line count or a line length beyond this cannot be stored.
    static constexpr size_t kMaxCount = 0xFFFF;

    // One empty line in style 0.
    CStyledText();
    CStyledText(std::string line, int32_t style);
    CStyledText(std::vector<std::string> lines, int32_t style);

    // Style, line count and lines; the old lines are replaced. A record cut short leaves the reader's
    // overrun flag set and the lines read so far.
    void Read(CZazReader& reader);
    // Lines beyond the storable count are left out, and the count written says so.
    void Write(CZazWriter& writer) const;

    // Removes the character at `position` of the line; nothing when either lies outside.
    void RemoveChar(int position, int line);
    // The line keeps its first `position` characters; the rest becomes a new line right below it.
    void SplitLine(int position, int line);
    // The line and the next become one; nothing for the last line.
    void JoinWithNextLine(int line);
    // True when every line is empty.
    bool IsEmpty() const;

    // Line i; a larger i gives the last line, and there being no lines an empty string.
    std::string GetLine(int i) const;
    int GetLineCount() const { return static_cast<int>(lines.size()); }

    friend bool operator==(const CStyledText&, const CStyledText&) = default;

    std::vector<std::string> lines;
    int32_t style = 0;
};

// The same two fields as handed around by the text chunk.
using CTextLines = CStyledText;

// Lays lines out in the font of their style at zoom 100: the widest line and the block's height, page
// units. The drawing layer supplies it; false when it cannot measure.
using TextBlockMeasure = std::function<bool(const CStyledText& text, int32_t& width, int32_t& height)>;

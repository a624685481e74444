/*
 * Holds a text as lines with a style number, stores it as two 16-bit numbers followed by the
 * strings, and edits it by character position. The editing methods convert a line to the code
 * page, cut it there and convert it back, and ignore a line index out of range.
 */
#include "notation/StyledText.h"

#include "platform/TextCodec.h"
#include "services/ZazStream.h"

#include <algorithm>

CStyledText::CStyledText() : lines(1) {}

CStyledText::CStyledText(std::string line, int32_t textStyle) : lines{std::move(line)}, style(textStyle) {}

CStyledText::CStyledText(std::vector<std::string> textLines, int32_t textStyle)
    : lines(std::move(textLines)), style(textStyle) {}

void CStyledText::Read(CZazReader& reader) {
    style = reader.ReadU16();
    const int count = reader.ReadU16();
    // A stored count of 0 leaves no lines at all, a state the other methods must cope with.
    lines.clear();
    // A count larger than the record holds stops at its end instead of filling memory with empty lines.
    for (int i = 0; i < count && !reader.Overrun(); ++i)
        lines.push_back(reader.ReadString());
}

void CStyledText::Write(CZazWriter& writer) const {
    // The capped number is used for both the count field and the loop, so they agree; lines beyond
    // kMaxCount are not written.
    const size_t count = std::min(lines.size(), kMaxCount);
    // Only the low 16 bits are kept: a style of -1 reads back as 65535.
    writer.WriteInt(static_cast<uint16_t>(style), 2);
    writer.WriteInt(static_cast<uint32_t>(count), 2);
    for (size_t i = 0; i < count; ++i)
        writer.WriteString(lines[i]);
}

void CStyledText::RemoveChar(int position, int line) {
    if (line < 0 || line >= GetLineCount())
        return;
    // Positions count the characters the editor shows, one byte each in the stored code page.
    std::string text = platform::Utf8ToAnsi(lines[size_t(line)]);
    if (position < 0 || size_t(position) >= text.size())
        return;
    text.erase(size_t(position), 1);
    lines[size_t(line)] = platform::AnsiToUtf8(text);
}

void CStyledText::SplitLine(int position, int line) {
    if (line < 0 || line >= GetLineCount())
        return;
    const std::string text = platform::Utf8ToAnsi(lines[size_t(line)]);
    // The position is clamped: splitting "abcd" at 9 adds an empty line after it, and at -1 moves
    // the whole text down.
    const size_t at = std::min(size_t(std::max(position, 0)), text.size());
    lines[size_t(line)] = platform::AnsiToUtf8(text.substr(0, at));
    lines.insert(lines.begin() + line + 1, platform::AnsiToUtf8(text.substr(at)));
}

void CStyledText::JoinWithNextLine(int line) {
    if (line < 0 || line + 1 >= GetLineCount())
        return;
    lines[size_t(line)] += lines[size_t(line) + 1];
    lines.erase(lines.begin() + line + 1);
}

bool CStyledText::IsEmpty() const {
    // A text without lines counts as empty too.
    return std::all_of(lines.begin(), lines.end(), [](const std::string& l) { return l.empty(); });
}

std::string CStyledText::GetLine(int i) const {
    if (lines.empty())
        return {};
    if (i < 0)
        i = 0;
    // With three lines, index 7 gives the third and -2 the first.
    return lines[std::min(size_t(i), lines.size() - 1)];
}

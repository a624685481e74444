#pragma once
// One or more lines of a text laid out in the font of a text style at the current zoom: measuring,
// drawing, hit testing, and the in-place editor's caret and selection.
#include "platform/DeviceContext.h"

#include <array>
#include <string>
#include <vector>

// What a text block reads of the score's text-style table: the number of styles and each one's font.
class ITextStyleFonts {
public:
    virtual ~ITextStyleFonts() = default;
    virtual int StyleCount() const = 0;
    virtual platform::FontDesc StyleFont(int index) const = 0;
};

class CTextBlock {
public:
    // `lines` (UTF-8, one string a line) and `styles` are not owned. A style index outside the table
    // throws std::invalid_argument.
    CTextBlock(platform::DeviceContext* dc, const std::vector<std::string>* lines, int styleIndex,
               const ITextStyleFonts* styles, double zoom, bool centred);
    ~CTextBlock();
    CTextBlock(const CTextBlock&) = delete;
    CTextBlock& operator=(const CTextBlock&) = delete;

    // The font height (negative: an em height) and the block's height, -(font height x lines).
    int FontHeight() const { return desc_.height; }
    int GetHeight() const;
    // Writes line i (from 1) with its bottom at y - font height x i.
    void Draw(int x, int y);
    struct Hit {
        int line = 0;
        int column = 0;
    };
    Hit HitTest(int x, int y);
    int GetTextWidth(int line, int count);
    int GetLineWidth(int line);
    int MeasureLine(int line);
    int GetMaxLineWidth();
    int MeasureMaxLineWidth();
    // Exclusive-or: drawing it twice removes it.
    void DrawCaret(int x, int y, int line, int column);
    // Fills one rectangle per selected line with the device context's current pen and brush.
    void DrawSelection(platform::DeviceContext* dc, int x, int y, int firstColumn, int firstLine,
                       int lastColumn, int lastLine);

private:
    // Line i as Windows-1252 bytes, one per column; the last line for a larger i, empty without lines.
    std::string Line(int i) const;
    int LineCount() const { return lines_ ? static_cast<int>(lines_->size()) : 0; }
    void EnsureWidths();
    void SelectOwnFont();
    void RestoreFont();

    platform::DeviceContext* dc_;
    const std::vector<std::string>* lines_;
    platform::FontDesc desc_;
    bool centred_;
    std::array<int, 256> widths_{};
    bool widthsValid_ = false;
    platform::FontRef font_;
    platform::FontRef previous_;
    int selectionDepth_ = 0;
};

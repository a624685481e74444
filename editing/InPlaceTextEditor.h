#pragma once
// The box in which a free text or a lyric syllable is typed straight onto the page: its lines, caret and
// selection, drawn over the page at the zoom it was opened with.
//
// The lines are held as Windows-1252 bytes, one byte a column, which is what a text block lays out and
// what the score files store: a character that code page cannot hold is refused at the door instead of
// turning into '?' on the next save.
#include "notation/StyledText.h"
#include "platform/DeviceContext.h"

#include <cstdint>
#include <string>
#include <vector>

class IScoreEditorView;
class ITextStyleFonts;

class CInPlaceTextEditor {
public:
    // The caret blinks at this period (the view's caret timer).
    static constexpr int kCaretBlinkMs = 500;
    // The size of a box before its first draw, device pixels.
    static constexpr int kInitialSize = 100;
    // A line holds at most this many characters, and a box this many lines: what a text record can store.
    static constexpr int kMaxLineLength = static_cast<int>(CStyledText::kMaxCount);
    static constexpr int kMaxLines = static_cast<int>(CStyledText::kMaxCount);

    // Opens at the device point (x, y); `styles` and `view` are not owned and may be null. Starts the
    // caret timer.
    CInPlaceTextEditor(int32_t x, int32_t y, double zoom, const ITextStyleFonts* styles,
                       IScoreEditorView* view);
    ~CInPlaceTextEditor();
    CInPlaceTextEditor(const CInPlaceTextEditor&) = delete;
    CInPlaceTextEditor& operator=(const CInPlaceTextEditor&) = delete;

    // The text as the score keeps it (UTF-8 lines), and a text to edit; the caret is clamped.
    CStyledText GetText() const;
    void SetText(const CStyledText& text);
    int32_t GetStyle() const { return style_; }
    // The box is measured again in the style's font.
    void SetStyle(int32_t style) {
        style_ = style;
        keepSize_ = false;
    }
    bool IsEmpty() const;

    // Sizes the box to its text (unless its size is kept), paints the selection, the lines and, when
    // asked and the blink shows it, the caret.
    void Draw(platform::DeviceContext& dc, bool withCaret);
    // The device rectangle the box covers; sized to the text when it has been drawn or measured.
    platform::Rect GetBox();
    // False when the point lies outside the box; otherwise the caret goes to the character there, and a
    // new selection starts at it (else only the selection's active end follows).
    bool HitTest(platform::Point point, bool newSelection);
    // With the left button held the selection follows the pointer.
    void OnMouseMove(platform::Point point, bool leftButton);
    // A navigation or editing key (Qt key code); always handled.
    bool OnKey(int key, bool shift);
    // A character (Unicode code point); false when refused: control characters and characters
    // Windows-1252 cannot hold, or a full line.
    bool InsertChar(char32_t ch);
    // Return's split at the caret (the selection deleted first); false when the box holds its most lines.
    bool SplitAtCaret();
    std::string GetSelectedText() const;
    // The selected text (UTF-8, lines joined with "\r\n") to the clipboard; Cut deletes it as well.
    void Copy() const;
    void Cut();
    bool IsCaretAtStart() const { return caretLine_ == 0 && caretColumn_ == 0; }
    bool IsCaretAtEnd() const;
    bool HasSelection() const { return anchorLine_ != activeLine_ || anchorColumn_ != activeColumn_; }
    void DeleteSelection();

    bool IsModified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }
    char GetSeparator() const { return separator_; }
    void SetSeparator(char separator) { separator_ = separator; }
    int GetCaretLine() const { return caretLine_; }
    int GetCaretColumn() const { return caretColumn_; }
    // The caret blink: toggled by the caret timer, shown again by every key.
    void ToggleCaret() { caretShown_ = !caretShown_; }
    bool IsCaretShown() const { return caretShown_; }
    platform::Point GetAnchor() const { return {anchorX_, anchorY_}; }

private:
    struct Pos {
        int line = 0;
        int column = 0;
    };
    static bool Before(Pos a, Pos b) { return a.line < b.line || (a.line == b.line && a.column < b.column); }
    Pos Caret() const { return {caretLine_, caretColumn_}; }
    void SetCaret(Pos p) {
        caretLine_ = p.line;
        caretColumn_ = p.column;
    }
    int LineLength(int line) const;
    void Clamp();
    void Backspace();
    void DeleteForward();
    void CollapseSelection();
    void RestartBlink();
    // Sizes the box to the text on `dc` (unless its size is kept).
    void Layout(platform::DeviceContext& dc);
    // Runs `use` with a device context to measure on.
    template <class Use> void WithMeasureDC(Use use);
    std::vector<std::string> Utf8Lines() const;
    bool HasUsableStyle() const;

    bool modified_ = false;
    int32_t anchorX_;
    int32_t anchorY_;
    platform::Rect box_;
    std::vector<std::string> lines_{std::string()};
    int32_t style_ = 0;
    const ITextStyleFonts* styles_;
    int caretColumn_ = 0;
    int caretLine_ = 0;
    int anchorColumn_ = 0;
    int activeColumn_ = 0;
    int anchorLine_ = 0;
    int activeLine_ = 0;
    double zoom_;
    IScoreEditorView* view_;
    bool keepSize_ = false;
    bool caretShown_ = true;
    char separator_ = ' ';
};

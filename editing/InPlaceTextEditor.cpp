/*
 * Turns keys, clicks and drags into changes to byte lines, a caret and a selection with two ends:
 * an anchor that stays and an active end that follows. The selection is empty when both ends
 * coincide, so an edit is completed by collapsing it onto the caret. A move may leave the caret
 * outside the text for a moment; Clamp brings it and both ends back before the lines are indexed
 * again, which needs at least one line to exist. Drawing and hit testing build their text block
 * from the same lines, style and zoom, so a click finds the column that was painted.
 */
#include "editing/InPlaceTextEditor.h"

#include "editing/ScoreEditor.h"
#include "platform/QtDeviceContext.h"
#include "platform/TextCodec.h"
#include "render/TextBlock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <Qt>
#include <algorithm>
#include <cstdlib>

namespace {

// The selection is painted in this grey, under the lines.
constexpr platform::ColorRef kSelectionColor = 0xAAAAAA;
// Room to the right of the widest line, device pixels.
constexpr int kWidthMargin = 5;
// The first and last code points of the C0 and C1 control characters, and DEL.
constexpr char32_t kLastC0 = 0x1F;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kFirstC1 = 0x80;
constexpr char32_t kLastC1 = 0x9F;

// The Windows-1252 byte of a typed character; -1 for control characters and characters the code page
// cannot hold.
int AnsiByte(char32_t ch) {
    // The code points 0x80 to 0x9F are refused although Windows-1252 uses most bytes of that
    // range: the euro sign, U+20AC, passes here and becomes byte 0x80.
    if (ch <= kLastC0 || ch == kDelete || (ch >= kFirstC1 && ch <= kLastC1) || ch > 0x10FFFF)
        return -1;
    const QString one = QString::fromUcs4(&ch, 1);
    const std::string ansi = platform::Utf8ToAnsi(one.toStdString());
    // A '?' that was not typed as one marks a character lost in the conversion. Any length other
    // than one byte would break the rule of one byte a column.
    if (ansi.size() != 1 || (ansi[0] == '?' && ch != U'?'))
        return -1;
    // Without this cast é, byte 0xE9, would become -23 where char is signed and be taken for a
    // refusal instead of 233.
    return static_cast<unsigned char>(ansi[0]);
}

} // namespace

CInPlaceTextEditor::CInPlaceTextEditor(int32_t x, int32_t y, double zoom, const ITextStyleFonts* styles,
                                       IScoreEditorView* view)
    : anchorX_(x), anchorY_(y), box_{x, y, x + kInitialSize, y + kInitialSize}, styles_(styles), zoom_(zoom),
      view_(view) {
    if (view_)
        view_->SetViewTimer(CScoreEditor::kTimerCaret, kCaretBlinkMs);
}

// The timer belongs to the view, so it has to be stopped here or it would go on after the box is
// gone.
CInPlaceTextEditor::~CInPlaceTextEditor() {
    if (view_)
        view_->KillViewTimer(CScoreEditor::kTimerCaret);
}

CStyledText CInPlaceTextEditor::GetText() const {
    return CStyledText(Utf8Lines(), style_);
}

// Text beyond the limits is dropped: surplus lines are left out and a long line is cut. The length
// is taken after the conversion, since é takes two bytes in UTF-8 but one column here.
void CInPlaceTextEditor::SetText(const CStyledText& text) {
    lines_.clear();
    for (const std::string& line : text.lines) {
        if (static_cast<int>(lines_.size()) >= kMaxLines)
            break;
        std::string ansi = platform::Utf8ToAnsi(line);
        ansi.resize(std::min(ansi.size(), size_t(kMaxLineLength)));
        lines_.push_back(std::move(ansi));
    }
    // An empty text still gets one empty line, because editing indexes the caret's line unchecked
    // and Clamp needs an upper bound of at least 0.
    if (lines_.empty())
        lines_.emplace_back();
    style_ = text.style;
    Clamp();
    CollapseSelection();
}

bool CInPlaceTextEditor::IsEmpty() const {
    return std::all_of(lines_.begin(), lines_.end(), [](const std::string& l) { return l.empty(); });
}

std::vector<std::string> CInPlaceTextEditor::Utf8Lines() const {
    std::vector<std::string> lines;
    lines.reserve(lines_.size());
    for (const std::string& line : lines_)
        lines.push_back(platform::AnsiToUtf8(line));
    return lines;
}

// Without a usable style there is no font to measure with: Layout then keeps the old box, Draw
// paints nothing, and a hit inside the box leaves the caret where it was.
bool CInPlaceTextEditor::HasUsableStyle() const {
    return styles_ && style_ >= 0 && style_ < styles_->StyleCount();
}

int CInPlaceTextEditor::LineLength(int line) const {
    return line >= 0 && line < static_cast<int>(lines_.size()) ? static_cast<int>(lines_[size_t(line)].size())
                                                               : 0;
}

bool CInPlaceTextEditor::IsCaretAtEnd() const {
    const int last = static_cast<int>(lines_.size()) - 1;
    return caretLine_ == last && caretColumn_ == LineLength(last);
}

// A line is clamped before its column, whose limit depends on it. A caret going from column 12
// down to a line of 5 characters lands on column 5, and the 12 is not remembered.
void CInPlaceTextEditor::Clamp() {
    caretLine_ = std::clamp(caretLine_, 0, static_cast<int>(lines_.size()) - 1);
    caretColumn_ = std::clamp(caretColumn_, 0, LineLength(caretLine_));
    const auto clampEnd = [this](int& line, int& column) {
        line = std::clamp(line, 0, static_cast<int>(lines_.size()) - 1);
        column = std::clamp(column, 0, LineLength(line));
    };
    clampEnd(anchorLine_, anchorColumn_);
    clampEnd(activeLine_, activeColumn_);
}

void CInPlaceTextEditor::CollapseSelection() {
    anchorLine_ = activeLine_ = caretLine_;
    anchorColumn_ = activeColumn_ = caretColumn_;
}

// Shows the caret at once and sets the timer anew, so that it can be followed while it moves.
void CInPlaceTextEditor::RestartBlink() {
    caretShown_ = true;
    if (view_)
        view_->SetViewTimer(CScoreEditor::kTimerCaret, kCaretBlinkMs);
}

// --- editing ----------------------------------------------------------------------------------------------

void CInPlaceTextEditor::Backspace() {
    modified_ = true;
    std::string& line = lines_[size_t(caretLine_)];
    if (caretColumn_ > 0) {
        line.erase(size_t(caretColumn_ - 1), 1);
        --caretColumn_;
    } else if (caretLine_ > 0) {
        std::string& previous = lines_[size_t(caretLine_ - 1)];
        // Read before the text is joined on, so that the caret ends up at the seam.
        caretColumn_ = static_cast<int>(previous.size());
        // Two joined lines keep to what a line can hold; what does not fit stays on its own line.
        const size_t room = size_t(kMaxLineLength) - std::min(previous.size(), size_t(kMaxLineLength));
        // If the previous line is 3 short of the limit and this one has 8 characters, 3 move up, 5
        // stay, and no line is removed.
        if (line.size() > room) {
            previous += line.substr(0, room);
            line.erase(0, room);
        } else {
            previous += line;
            lines_.erase(lines_.begin() + caretLine_);
        }
        --caretLine_;
    }
}

// Steps over the next character, or to the start of the next line, and lets Backspace take it from
// there, so a join obeys the same length limit. At the end of the text nothing happens.
void CInPlaceTextEditor::DeleteForward() {
    if (caretColumn_ < LineLength(caretLine_)) {
        ++caretColumn_;
        Backspace();
    } else if (caretLine_ + 1 < static_cast<int>(lines_.size())) {
        ++caretLine_;
        caretColumn_ = 0;
        Backspace();
    }
}

void CInPlaceTextEditor::DeleteSelection() {
    if (!HasSelection())
        return;
    // The active end lies before the anchor when the selection was made backwards, so the ends are
    // put in text order first.
    Pos first{anchorLine_, anchorColumn_};
    Pos last{activeLine_, activeColumn_};
    if (Before(last, first))
        std::swap(first, last);
    modified_ = true;
    // The same as Backspace from the later end back to the earlier one, in one cut.
    std::string& head = lines_[size_t(first.line)];
    // The tail is copied before the head is cut, because on a single line both come from the same
    // string: "abcdef" with columns 2 to 4 selected gives "ab" and "ef", joined to "abef".
    std::string tail = lines_[size_t(last.line)].substr(size_t(last.column));
    head.erase(size_t(first.column));
    if (first.line == last.line || head.size() + tail.size() <= size_t(kMaxLineLength)) {
        head += tail;
        // The last line goes too, as its tail has moved up; on a single line this range is empty.
        // In the other branch the last line stays and only the lines between go.
        lines_.erase(lines_.begin() + first.line + 1, lines_.begin() + last.line + 1);
    } else {
        // Too long for one line: the rest after the selection keeps a line of its own.
        lines_[size_t(last.line)] = std::move(tail);
        lines_.erase(lines_.begin() + first.line + 1, lines_.begin() + last.line);
    }
    SetCaret(first);
    CollapseSelection();
}

// A character the code page refuses returns before anything is touched. The selection is deleted
// before the length check, so typing over part of a full line finds room.
bool CInPlaceTextEditor::InsertChar(char32_t ch) {
    const int byte = AnsiByte(ch);
    if (byte < 0)
        return false;
    modified_ = true;
    DeleteSelection();
    std::string& line = lines_[size_t(caretLine_)];
    if (static_cast<int>(line.size()) >= kMaxLineLength)
        return false;
    line.insert(size_t(caretColumn_), 1, static_cast<char>(byte));
    ++caretColumn_;
    Clamp();
    CollapseSelection();
    return true;
}

bool CInPlaceTextEditor::SplitAtCaret() {
    // Comes before the count of lines, since a selection across several lines frees some of them
    // for the split.
    DeleteSelection();
    if (static_cast<int>(lines_.size()) >= kMaxLines)
        return false;
    modified_ = true;
    std::string rest = lines_[size_t(caretLine_)].substr(size_t(caretColumn_));
    lines_[size_t(caretLine_)].erase(size_t(caretColumn_));
    lines_.insert(lines_.begin() + caretLine_ + 1, std::move(rest));
    ++caretLine_;
    caretColumn_ = 0;
    CollapseSelection();
    return true;
}

bool CInPlaceTextEditor::OnKey(int key, bool shift) {
    // The first shifted key sets the anchor before the caret moves; later ones find a selection
    // and leave its anchor alone.
    if (shift && !HasSelection()) {
        anchorLine_ = caretLine_;
        anchorColumn_ = caretColumn_;
    }
    const int last = static_cast<int>(lines_.size()) - 1;
    switch (key) {
    case Qt::Key_Backspace:
        if (HasSelection())
            DeleteSelection();
        else
            Backspace();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        SplitAtCaret();
        break;
    case Qt::Key_End:
        caretColumn_ = LineLength(caretLine_);
        break;
    case Qt::Key_PageDown:
        caretLine_ = last;
        break;
    case Qt::Key_Home:
        caretColumn_ = 0;
        break;
    case Qt::Key_PageUp:
        caretLine_ = 0;
        break;
    case Qt::Key_Left:
        if (caretColumn_ > 0) {
            --caretColumn_;
        } else if (caretLine_ > 0) {
            --caretLine_;
            caretColumn_ = LineLength(caretLine_);
        }
        break;
    // This can step to line -1, and Key_Down to one past the last line; the Clamp after the switch
    // puts the caret back on a real line.
    case Qt::Key_Up:
        --caretLine_;
        break;
    case Qt::Key_Right:
        if (caretColumn_ < LineLength(caretLine_)) {
            ++caretColumn_;
        } else if (caretLine_ < last) {
            ++caretLine_;
            caretColumn_ = 0;
        }
        break;
    case Qt::Key_Down:
        ++caretLine_;
        break;
    case Qt::Key_Delete:
        if (HasSelection())
            DeleteSelection();
        else
            DeleteForward();
        break;
    default:
        break;
    }
    Clamp();
    if (shift) {
        activeLine_ = caretLine_;
        activeColumn_ = caretColumn_;
    } else {
        CollapseSelection();
    }
    keepSize_ = false;
    RestartBlink();
    return true;
}

std::string CInPlaceTextEditor::GetSelectedText() const {
    if (!HasSelection())
        return {};
    Pos first{anchorLine_, anchorColumn_};
    Pos last{activeLine_, activeColumn_};
    if (Before(last, first))
        std::swap(first, last);
    std::string text;
    // From column 2 of "first" to column 1 of "second" this gives "rst", a line break and "s".
    for (int k = first.line; k <= last.line; ++k) {
        const std::string& line = lines_[size_t(k)];
        const size_t from = k == first.line ? size_t(first.column) : 0;
        const size_t to = k == last.line ? size_t(last.column) : line.size();
        if (k > first.line)
            text += "\r\n";
        text += line.substr(from, to - from);
    }
    return platform::AnsiToUtf8(text);
}

void CInPlaceTextEditor::Copy() const {
    if (!HasSelection())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(GetSelectedText()));
}

void CInPlaceTextEditor::Cut() {
    if (!HasSelection())
        return;
    Copy();
    DeleteSelection();
}

// --- drawing and hit testing --------------------------------------------------------------------------

template <class Use> void CInPlaceTextEditor::WithMeasureDC(Use use) {
    // One pixel is enough, as nothing is painted on it.
    platform::Bitmap bitmap(1, 1);
    platform::QtDeviceContext dc(bitmap);
    use(dc);
}

void CInPlaceTextEditor::Layout(platform::DeviceContext& dc) {
    if (keepSize_ || !HasUsableStyle())
        return;
    const std::vector<std::string> lines = Utf8Lines();
    CTextBlock block(&dc, &lines, style_, styles_, zoom_, false);
    const int width = block.MeasureMaxLineWidth() + kWidthMargin;
    const int height = std::abs(block.GetHeight());
    // The lyric style is set centred under its note: the box keeps its centre while it grows.
    const int left = style_ == 1 ? anchorX_ - width / 2 : anchorX_;
    // With the anchor at 200 and a width of 60, a lyric box runs from 170 to 230 and a box of
    // another style from 200 to 260.
    box_ = {left, anchorY_, left + width, anchorY_ + height};
}

// Measures before answering, so a hit test right after typing sees the box at its new size.
platform::Rect CInPlaceTextEditor::GetBox() {
    WithMeasureDC([this](platform::DeviceContext& dc) { Layout(dc); });
    return box_;
}

void CInPlaceTextEditor::Draw(platform::DeviceContext& dc, bool withCaret) {
    Layout(dc);
    if (!HasUsableStyle())
        return;
    const std::vector<std::string> lines = Utf8Lines();
    CTextBlock block(&dc, &lines, style_, styles_, zoom_, false);
    if (HasSelection()) {
        Pos first{anchorLine_, anchorColumn_};
        Pos last{activeLine_, activeColumn_};
        if (Before(last, first))
            std::swap(first, last);
        const platform::Pen oldPen = dc.SelectPen({platform::PenStyle::Solid, 0, kSelectionColor});
        const platform::Brush oldBrush = dc.SelectBrush({false, kSelectionColor});
        block.DrawSelection(&dc, box_.left, box_.top, first.column, first.line, last.column, last.line);
        dc.SelectBrush(oldBrush);
        dc.SelectPen(oldPen);
    }
    block.Draw(box_.left, box_.top);
    if (withCaret && caretShown_)
        block.DrawCaret(box_.left, box_.top, caretLine_, caretColumn_);
}

bool CInPlaceTextEditor::HitTest(platform::Point point, bool newSelection) {
    const platform::Rect box = GetBox();
    // The left and top edges belong to the box, the right and bottom edges do not.
    if (point.x < box.left || point.x >= box.right || point.y < box.top || point.y >= box.bottom)
        return false;
    if (HasUsableStyle())
        WithMeasureDC([&](platform::DeviceContext& dc) {
            const std::vector<std::string> lines = Utf8Lines();
            CTextBlock block(&dc, &lines, style_, styles_, zoom_, false);
            const CTextBlock::Hit hit = block.HitTest(point.x - box.left, point.y - box.top);
            caretLine_ = hit.line;
            caretColumn_ = hit.column;
        });
    Clamp();
    if (newSelection) {
        CollapseSelection();
    } else {
        activeLine_ = caretLine_;
        activeColumn_ = caretColumn_;
    }
    RestartBlink();
    return true;
}

// A drag outside the box changes nothing, because HitTest returns before it touches the caret; the
// selection keeps the end it last had.
void CInPlaceTextEditor::OnMouseMove(platform::Point point, bool leftButton) {
    if (leftButton)
        HitTest(point, false);
}

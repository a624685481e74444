/*
 * Shows a message box with up to three buttons and an optional check box, and returns the chosen
 * button as a standard dialog result. The show methods reduce their arguments to one prepared
 * state, which DoModal lays out, offers to the UI service for an answer and, failing that, runs as
 * a real dialog. The low bits of the style select the button set, and button count, texts and
 * results are all derived from that set, so these must agree. A prepared state serves for one
 * showing only. The free functions at the end wrap this in a temporary box over the active window
 * and carry the check state in and out.
 */
#include "app/ui/CheckedMessageBox.h"

#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "services/SharedFunctions.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace {

// Size of one push button before it grows for its text, in pixels.
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
// Border of a check box's square, as the system draws it.
constexpr int kEdge = 2;
// Standard button texts are held in 16-character buffers.
constexpr std::size_t kStandardTextLength = 15;
// The caption when the string table has no title.
const char* const kProgramTitle = "Brevisto";

enum : unsigned {
    IDS_ABORT = 24598,
    IDS_RETRY = 24599,
    IDS_IGNORE = 24600,
    IDS_YES = 24601,
    IDS_NO = 24602,
    IDS_CANCEL = 24603,
    IDS_OK = 24604,
};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QString Standard(unsigned id) {
    // Keeps at most the first 15 characters. Texts supplied by the caller do not pass through here
    // and keep their full length.
    return Q(platform::LoadString(id).substr(0, kStandardTextLength));
}

int ButtonSet(int style) {
    // The low four bits name the set, and values above the last known one fall back to a single OK
    // button. The result can therefore index the six-entry tables in ButtonResult directly.
    const int set = style & 0xF;
    return set <= static_cast<int>(platform::MB_RETRYCANCEL) ? set : static_cast<int>(platform::MB_OK);
}

// Lines of a text broken at every '\n' and every '\r', so "\r\n" makes an empty line.
QStringList SplitLines(const QString& text) {
    QStringList lines{QString()};
    for (QChar c : text) {
        if (c == '\n' || c == '\r')
            lines.append(QString());
        else
            lines.last().append(c);
    }
    return lines;
}

// The width of the longest line, or 0 for an empty text; the layout uses it for the message and
// for the buttons.
int WidestLine(const QFontMetrics& fm, const QString& text) {
    int w = 0;
    for (const QString& line : SplitLines(text))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

} // namespace

CCheckedMessageBox::CCheckedMessageBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("[Message Box Title]"));
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = new QPushButton(QStringLiteral("[Button]"), this);
        // With auto-default off, moving the focus does not change which button is the default;
        // InitDialog alone decides that.
        buttons_[i]->setAutoDefault(false);
        // Button numbers passed to Press count from 1, as ButtonResult and defaultButton_ do,
        // while the array counts from 0.
        connect(buttons_[i], &QPushButton::clicked, this, [this, i] { Press(i + 1); });
    }
    buttons_[0]->setText(QStringLiteral("OK"));
    buttons_[1]->setText(QStringLiteral("Cancel"));
    icon_ = new QLabel(this);
    text_ = new QLabel(this);
    // Plain text keeps Qt from reading a message that happens to contain tags as rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    check_ = new QCheckBox(QStringLiteral("[CheckBox Text]"), this);
}

void CCheckedMessageBox::Prepare(const std::string& caption, const std::string& text,
                                 const std::string& checkText, int style, int checkState, bool ownButtonTexts,
                                 const std::array<std::string, 3>& buttonTexts, int defaultButton,
                                 bool showCheckBox) {
    caption_ = caption;
    messageText_ = text;
    checkText_ = checkText;
    style_ = style;
    checkState_ = checkState;
    ownButtonTexts_ = ownButtonTexts;
    buttonTexts_ = buttonTexts;
    defaultButton_ = defaultButton;
    showCheckBox_ = showCheckBox;
    // Marks the state as complete. DoModal refuses to run without it and clears it afterwards, so
    // each showing needs its own Prepare.
    ready_ = true;
}

int CCheckedMessageBox::Show(const std::string& caption, const std::string& text,
                             const std::string& checkText, int style, int checkState) {
    Prepare(caption, text, checkText, style, checkState);
    return DoModal();
}

int CCheckedMessageBox::ShowIds(unsigned captionId, unsigned textId, unsigned checkTextId, int style,
                                int checkState) {
    return Show(platform::LoadString(captionId), platform::LoadString(textId),
                platform::LoadString(checkTextId), style, checkState);
}

int CCheckedMessageBox::ShowButtons(unsigned captionId, unsigned textId, unsigned checkTextId,
                                    const std::string& first, const std::string* second,
                                    const std::string* third, int checkState) {
    // Which pointers are given decides the number of buttons: all three texts make a yes/no/cancel
    // set, two make yes/no, and without a second text there is one button, even if a third was
    // passed. An empty string still counts as a button; only a null pointer leaves it out.
    int style = third ? platform::MB_YESNOCANCEL : platform::MB_YESNO;
    if (!second)
        style = platform::MB_OK;
    Prepare(platform::LoadString(captionId), platform::LoadString(textId), platform::LoadString(checkTextId),
            style, checkState, true,
            {first, second ? *second : std::string(), third ? *third : std::string()});
    return DoModal();
}

int CCheckedMessageBox::ShowButtonIds(unsigned captionId, unsigned textId, unsigned checkTextId,
                                      unsigned firstId, unsigned secondId, unsigned thirdId, int styleBits,
                                      int checkState, int defaultButton) {
    int style = thirdId ? platform::MB_YESNOCANCEL : platform::MB_YESNO;
    if (!secondId)
        style = platform::MB_OK;
    // The caller's bits are merged over the chosen set, so they should stay out of the low four
    // bits: yes/no is 4, and adding 1 would turn it into 5, retry/cancel.
    style |= styleBits;
    // An id of 0 means that there is no such button, so it is not looked up in the string table.
    auto text = [](unsigned id) { return id ? platform::LoadString(id) : std::string(); };
    Prepare(platform::LoadString(captionId), platform::LoadString(textId), platform::LoadString(checkTextId),
            style, checkState, true, {text(firstId), text(secondId), text(thirdId)}, defaultButton);
    return DoModal();
}

int CCheckedMessageBox::ShowNoCheck(unsigned captionId, const std::string& text, unsigned firstId,
                                    unsigned secondId) {
    // The buttons carry their own texts but still answer as yes and no. The -1 asks for no
    // particular default button, which leaves the first one.
    Prepare(platform::LoadString(captionId), text, std::string(), platform::MB_YESNO, 0, true,
            {platform::LoadString(firstId), platform::LoadString(secondId), std::string()}, -1, false);
    return DoModal();
}

// Translates a button position, counted from 1, into the result for the current set. A 0 means
// that the set has no button there, which reject relies on.
int CCheckedMessageBox::ButtonResult(int index) const {
    using namespace platform;
    const int set = ButtonSet(style_);
    switch (index) {
    case 1: {
        // Both tables are indexed by the button set, in the order OK, OK/Cancel,
        // Abort/Retry/Ignore, Yes/No/Cancel, Yes/No, Retry/Cancel.
        static constexpr int kFirst[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};
        return kFirst[set];
    }
    case 2: {
        static constexpr int kSecond[] = {0, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL};
        return kSecond[set];
    }
    case 3:
        return set == MB_ABORTRETRYIGNORE ? IDIGNORE : (set == MB_YESNOCANCEL ? IDCANCEL : 0);
    default:
        return 0;
    }
}

QStringList CCheckedMessageBox::ButtonTextsForSet() const {
    const int set = ButtonSet(style_);
    int count = 1;
    if (set == platform::MB_ABORTRETRYIGNORE || set == platform::MB_YESNOCANCEL)
        count = 3;
    else if (set != platform::MB_OK)
        count = 2;
    QStringList texts;
    // Own texts replace the standard ones position by position, but the results still come from
    // the set. A first button with any text returns IDYES in a yes/no set.
    if (ownButtonTexts_) {
        for (int i = 0; i < count; ++i)
            texts << Q(buttonTexts_[i]);
        return texts;
    }
    switch (set) {
    case platform::MB_OKCANCEL:
        // The order of the texts in each list must match ButtonResult, since the position in the
        // list is what a click reports.
        return {Standard(IDS_OK), Standard(IDS_CANCEL)};
    case platform::MB_ABORTRETRYIGNORE:
        return {Standard(IDS_ABORT), Standard(IDS_RETRY), Standard(IDS_IGNORE)};
    case platform::MB_YESNOCANCEL:
        return {Standard(IDS_YES), Standard(IDS_NO), Standard(IDS_CANCEL)};
    case platform::MB_YESNO:
        return {Standard(IDS_YES), Standard(IDS_NO)};
    case platform::MB_RETRYCANCEL:
        return {Standard(IDS_RETRY), Standard(IDS_CANCEL)};
    default:
        return {Standard(IDS_OK)};
    }
}

bool CCheckedMessageBox::InitDialog() {
    if (!ready_)
        return false;
    setWindowTitle(Q(caption_.empty() ? std::string(kProgramTitle) : caption_));

    // The warning sign also stands in when the style names no icon that is handled below.
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxWarning;
    switch (style_ & platform::MB_ICONMASK) {
    case platform::MB_ICONSTOP:
        pixmap = QStyle::SP_MessageBoxCritical;
        break;
    case platform::MB_ICONQUESTION:
        pixmap = QStyle::SP_MessageBoxQuestion;
        break;
    case platform::MB_ICONINFORMATION:
        pixmap = QStyle::SP_MessageBoxInformation;
        break;
    default:
        break;
    }
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon_->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(iconSize, iconSize));

    const QFontMetrics fm(font());
    // The font's line height is the unit of all margins and gaps, so the box scales with the font.
    const int H = fm.height();
    const QString message = Q(messageText_);
    const int lines = static_cast<int>(SplitLines(message).size());
    const int W = WidestLine(fm, message);
    const int T = H * lines;

    const QString checkText = Q(checkText_);
    const int markW = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    const int markH = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // The check box's width allows for its text, two indicator widths and the borders. With an
    // indicator 13 wide that is the text plus 26 + 4 + 2 = 32 pixels.
    const int C = fm.horizontalAdvance(checkText) + 2 * markW + 2 * kEdge + 2;
    // A hidden check box takes no height, and the buttons move up accordingly.
    const int K = showCheckBox_ ? std::max(H, 2 * markH + 2 * kEdge + 2) : 0;
    check_->setVisible(showCheckBox_);

    const int IW = iconSize, IH = iconSize;

    // Buttons grow by three quarters of their height per line break of their longest text.
    const QStringList texts = ButtonTextsForSet();
    int breaks = 0;
    for (const QString& t : texts)
        breaks = std::max(breaks, static_cast<int>(SplitLines(t).size()) - 1);
    const int BW = kButtonWidth;
    // The added 2 rounds the division to the nearest pixel. One line break gives 23 + (69 + 2) / 4
    // = 40, two give 23 + (138 + 2) / 4 = 58.
    const int BH = kButtonHeight + (kButtonHeight * breaks * 3 + 2) / 4;

    const int set = ButtonSet(style_);
    // Width of the button row at its basic size: three buttons with two gaps, two with one gap, or
    // a single button.
    int R = BW;
    if (set == platform::MB_ABORTRETRYIGNORE || set == platform::MB_YESNOCANCEL)
        R = 3 * BW + 2 * H;
    else if (set != platform::MB_OK)
        R = 2 * BW + H;

    // The window system adds the caption and frame around this client area.
    const int content = std::max({R, C, W + 2 * H + IW});
    int DW = content + 2 * H;
    // The four line heights are the top margin, the gaps above and below the check box, and the
    // bottom margin. With H = 16, an icon of 32, one text line, K = 32 and BH = 23 the box is 32 +
    // 64 + 23 + 32 = 151 high; the check box starts at 64 and the buttons at 112.
    const int DH = std::max(IH, T) + 4 * H + BH + K;

    const int iconX = (DW - 2 * H - IW - W) / 2;
    // The taller of icon and text starts at the top margin, and the other is centred against it.
    icon_->setGeometry(iconX, T > IH ? H + (T - IH) / 2 : H, IW, IH);
    text_->setGeometry(iconX + IW + H, IH > T ? H + (IH - T) / 2 : H, W, T);
    text_->setText(message);
    check_->setGeometry((DW - C) / 2 - 2, std::max(IH, T) + 2 * H, C + 4, K);
    check_->setText(checkText);
    check_->setChecked(checkState_ != 0);

    const int buttonY = DH - BH - H;
    for (int i = 0; i < 3; ++i) {
        buttons_[i]->setGeometry((DW - R) / 2 + i * (BW + H), buttonY, BW, BH);
        // Buttons beyond the set are hidden here, and DoModal later reads this visibility to list
        // the buttons.
        buttons_[i]->setVisible(i < texts.size());
        buttons_[i]->setText(i < texts.size() ? texts[i] : QString());
    }

    // Buttons narrower than their text grow, and the row is spread again.
    if ((style_ & 7) != 0) {
        const int considered = (style_ & 3) != 0 ? 3 : 2;
        bool widened = false;
        int total = 0;
        for (int i = 0; i < considered; ++i) {
            // The button's height is added to its text as side padding: a text 80 wide on a button
            // 23 high needs 103, so the basic 75 is widened.
            const int need = WidestLine(fm, buttons_[i]->text()) + BH;
            if (buttons_[i]->width() < need) {
                buttons_[i]->resize(need, BH);
                widened = true;
            }
            total += buttons_[i]->width();
        }
        if (widened) {
            // Three buttons share the spare width as six gaps: two before the row, one between
            // neighbours and two after. For a box 400 wide and buttons totalling 280, the gap is
            // 20 and the row runs from 40 to 360.
            int gap = (DW - total) / 6;
            // Buttons wider than the box widen the box rather than leave it.
            if (gap < H) {
                gap = H;
                DW = total + 6 * gap;
            }
            int x = 2 * gap;
            for (int i = 0; i < considered; ++i) {
                buttons_[i]->move(x, buttonY);
                x += buttons_[i]->width() + gap;
            }
        }
    }
    // Must follow the widening above, which may have raised DW; the centring below uses the same
    // final size.
    setFixedSize(DW, DH);

    platform::Rect work;
    GetDesktopWorkRect(work);
    move(work.left + (work.Width() - DW) / 2, work.top + (work.Height() - DH) / 2);

    for (QPushButton* b : buttons_)
        b->setDefault(false);
    QPushButton* def = buttons_[0];
    if (defaultButton_ == 2 || defaultButton_ == 3) {
        QPushButton* chosen = buttons_[defaultButton_ - 1];
        // isVisibleTo asks whether the button would show once the box does. Plain isVisible would
        // be false here, as the box itself is not on screen yet. A default that names a hidden
        // button falls back to the first.
        if (chosen->isEnabled() && chosen->isVisibleTo(this))
            def = chosen;
    }
    def->setDefault(true);
    def->setFocus();
    return true;
}

int CCheckedMessageBox::DoModal() {
    // Without a prepared state nothing is shown, and -1 is returned, which is not a button result.
    if (!ready_)
        return -1;
    // Comes before the request is filled in, because the caption, the visible buttons and their
    // texts are read back from the finished layout.
    InitDialog();

    platform::CheckedBoxRequest request;
    request.text = messageText_;
    request.caption = windowTitle().toStdString();
    request.checkText = showCheckBox_ ? checkText_ : std::string();
    for (QPushButton* b : buttons_)
        if (b->isVisibleTo(this))
            request.buttons.push_back(b->text().toStdString());
    request.flags = static_cast<unsigned>(style_ & 0xFF);
    if (defaultButton_ == 2)
        request.flags |= platform::MB_DEFBUTTON2;
    else if (defaultButton_ == 3)
        request.flags |= platform::MB_DEFBUTTON3;

    int answerCheck = checkState_;
    int result;
    // The UI service may answer in place of the user. Its check state is then taken over as well,
    // and the dialog is never run.
    if (auto answered = platform::Ui().AnswerCheckedBox(request, answerCheck)) {
        checkState_ = answerCheck;
        result = *answered;
    } else {
        result = exec();
    }
    // The prepared state is used up, so a second call without a new Prepare returns -1. The check
    // state is kept for the caller to read.
    ready_ = false;
    buttonTexts_ = {};
    return result;
}

void CCheckedMessageBox::Press(int index) {
    // The mark is read at the moment of the answer, whichever button it is, so cancelling also
    // reports a changed check box.
    checkState_ = check_->isChecked() ? 1 : 0;
    done(ButtonResult(index));
}

void CCheckedMessageBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Escape and the window's close answer as the second button; a box of one button ignores them.
void CCheckedMessageBox::reject() {
    // In a yes/no box this means that Escape answers IDNO. With a single button the result is 0,
    // and the box stays open.
    if (ButtonResult(2) != 0)
        Press(2);
}

// --- show operations over the main window ---------------------------------------------------------------

namespace {
template <class Run> int RunBox(int* checkState, Run run) {
    CCheckedMessageBox box(QApplication::activeWindow());
    // A caller that passes no check state gets a box that starts checked, and the final state is
    // dropped.
    const int result = run(box, checkState ? *checkState : 1);
    if (checkState)
        *checkState = box.CheckState();
    return result;
}
} // namespace

int ShowCheckedMessageBox(unsigned captionId, unsigned textId, unsigned checkTextId, int style,
                          int* checkState) {
    return RunBox(checkState, [&](CCheckedMessageBox& box, int check) {
        return box.ShowIds(captionId, textId, checkTextId, style, check);
    });
}

int ShowCheckedMessageBoxButtons(unsigned captionId, unsigned textId, unsigned checkTextId,
                                 const std::string& first, const std::string* second,
                                 const std::string* third, int* checkState) {
    return RunBox(checkState, [&](CCheckedMessageBox& box, int check) {
        return box.ShowButtons(captionId, textId, checkTextId, first, second, third, check);
    });
}

int ShowCheckedMessageBoxButtonIds(unsigned captionId, unsigned textId, unsigned checkTextId,
                                   unsigned firstId, unsigned secondId, unsigned thirdId, int styleBits,
                                   int* checkState, int defaultButton) {
    return RunBox(checkState, [&](CCheckedMessageBox& box, int check) {
        return box.ShowButtonIds(captionId, textId, checkTextId, firstId, secondId, thirdId, styleBits, check,
                                 defaultButton);
    });
}

int ShowCheckedQuestion(unsigned captionId, unsigned textId, unsigned checkTextId, unsigned firstId,
                        unsigned secondId, unsigned thirdId, int* checkState) {
    // No style bits are added, so the box shows the warning sign and its first button is the
    // default.
    return ShowCheckedMessageBoxButtonIds(captionId, textId, checkTextId, firstId, secondId, thirdId, 0,
                                          checkState);
}

int AskKeptQuestion(const KeptAnswer& kept, unsigned captionId, unsigned textId, unsigned checkTextId,
                    unsigned firstId, unsigned secondId, unsigned thirdId, int styleBits, int defaultButton) {
    // Once asking has been stopped, the kept answer is returned without showing a box, or 0 if
    // there is no way to fetch one. With no shouldAsk callback the question is asked each time.
    if (kept.shouldAsk && !kept.shouldAsk())
        return kept.lastAnswer ? kept.lastAnswer() : 0;
    int check = 0;
    const int answer = ShowCheckedMessageBoxButtonIds(captionId, textId, checkTextId, firstId, secondId,
                                                      thirdId, styleBits, &check, defaultButton);
    // Cancel puts the question off; it is neither kept nor a reason to stop asking.
    if (thirdId && answer == platform::IDCANCEL)
        return answer;
    // The answer is kept whether or not the box was checked; the check mark decides only if the
    // question is asked again.
    if (kept.keepAnswer)
        kept.keepAnswer(answer);
    if (check && kept.stopAsking)
        kept.stopAsking();
    return answer;
}

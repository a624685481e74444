/*
 * Builds the start page from a table of eight actions and reports the chosen one as a command
 * number. The layout places only the labels; the picture buttons are then positioned by hand above
 * them, so the layout must be settled before they are created. Each button tracks its own mouse
 * state and signals hovering and clicks to the dialog, which shows a description or posts the
 * command and closes. A file-level pointer records the open window so that other code can find and
 * close it.
 */
#include "app/ui/TaskDlg.h"

#include "app/ui/AppMenus.h"
#include "platform/CommandIds.h"
#include "platform/StringTable.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace app {

namespace {
// Set by the constructor and cleared on closing or destruction, so it does not outlive the window
// it names. It does not own the window.
CTaskDlg* gOpenTaskWindow = nullptr;

// One action. Its place in the table fixes the ids: entry i has button 100 + i and label 2110 + i,
// so entry 6 is button 106, MIDI Record. Reordering entries means changing the named button
// constants too.
struct ButtonDef {
    const char* label;
    QStyle::StandardPixmap picture;
    unsigned command;
    unsigned description;
};
// Commands: open the recent score, Open with the ZAZ filter, Acquire, Recognize, New, MIDI to score,
// none, Open with the image filter.
constexpr std::array<ButtonDef, CTaskDlg::kButtonCount> kButtons{{
    {"Recent score", QStyle::SP_FileIcon, ID_TASK_RECENT_SCORE, 63534},
    {"Browse for Files", QStyle::SP_DirOpenIcon, ID_OPEN_FILE, 63535},
    {"Scan Music", QStyle::SP_DriveDVDIcon, 32867, 63531},
    {"Recognize Scans", QStyle::SP_FileDialogContentsView, 32863, 63532},
    {"New ZAZ file", QStyle::SP_FileDialogNewFolder, platform::ids::ID_FILE_NEW, 63536},
    {"MIDI to ZAZ", QStyle::SP_MediaPlay, ID_TASK_MIDI_TO_ZAZ, 63537},
    {"MIDI Record", QStyle::SP_MediaVolume, 0, 63538},
    {"Image Editor", QStyle::SP_FileDialogDetailedView, ID_TASK_IMAGE_EDITOR, 63533},
}};
constexpr int kTitleHeight = 20;
// The button stands this far above its label.
constexpr int kButtonAboveLabel = 65;

// Empty both when there is no program owner and when no path is stored; the constructor then hides
// the button.
std::string RecentScore() {
    IPropertiesOwner* owner = GetProgramOwner();
    return owner ? owner->GetSettingString(ProgSetting::kLastScorePath) : std::string();
}

// The picture of a button in a state: the style's icon for the action on a face that is raised when hot
// and sunken when pressed.
QPixmap Picture(const QWidget* widget, QStyle::StandardPixmap icon, int state) {
    QPixmap picture(CTaskButton::kSize, CTaskButton::kSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    const QRect face(4, 4, CTaskButton::kSize - 8, CTaskButton::kSize - 8);
    if (state != CTaskButton::STATE_NORMAL) {
        painter.setPen(
            widget->palette().color(state == CTaskButton::STATE_PRESSED ? QPalette::Dark : QPalette::Light));
        painter.setBrush(widget->palette().color(QPalette::Midlight));
        painter.drawRoundedRect(face, 6, 6);
    }
    const int offset = state == CTaskButton::STATE_PRESSED ? 1 : 0;
    const QPixmap glyph = widget->style()->standardIcon(icon).pixmap(36, 36);
    // A 36-pixel icon is centred in the 60-pixel button at (60 - 36) / 2 = 12; pressing shifts it
    // to 13 so that it seems to sink.
    painter.drawPixmap(12 + offset, 12 + offset, glyph);
    return picture;
}
} // namespace

CTaskButton::CTaskButton(QWidget* parent, int id, int x, int y, QStyle::StandardPixmap picture)
    : QWidget(parent), id_(id), picture_(picture) {
    setGeometry(x, y, kSize, kSize);
    // Without tracking, moves would arrive only while a mouse button is held, and mouseMoveEvent
    // could not turn the button hot.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    show();
}

void CTaskButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.drawPixmap(0, 0, Picture(this, picture_, state_));
}

void CTaskButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    state_ = STATE_PRESSED;
    update();
}

void CTaskButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    state_ = STATE_HOT;
    update();
    // Sent last, after the button's own state is settled, because the dialog's handler closes the
    // window.
    emit Clicked(id_);
}

void CTaskButton::mouseMoveEvent(QMouseEvent* event) {
    // Covers a move that arrives without an enter event before it. The signal goes out only from
    // the normal state, so further moves do not repeat it.
    if (state_ == STATE_NORMAL)
        emit Hover(id_, false);
    state_ = (event->buttons() & Qt::LeftButton) ? STATE_PRESSED : STATE_HOT;
    update();
}

void CTaskButton::enterEvent(QEnterEvent*) {
    if (state_ == STATE_NORMAL) {
        emit Hover(id_, false);
        state_ = STATE_HOT;
        update();
    }
}

void CTaskButton::leaveEvent(QEvent*) {
    // The old state decides whether to signal, so it must be read before the reset below.
    if (state_ == STATE_HOT)
        emit Hover(id_, true);
    state_ = STATE_NORMAL;
    update();
}

CTaskDlg::CTaskDlg(QWidget* parent, std::function<void(unsigned)> post)
    : platform::Dialog(parent), post_(std::move(post)) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(tr("Choose an action"));
    gOpenTaskWindow = this;

    auto* title = new QLabel(tr("Brevisto Task Window"), this);
    QFont font("Arial");
    font.setPixelSize(kTitleHeight);
    font.setBold(true);
    font.setItalic(true);
    font.setStyleHint(QFont::SansSerif);
    title->setFont(font);
    SetControlId(title, IDC_TITLE);
    auto* close = new QPushButton("X", this);
    close->setFixedWidth(28);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(kButtonAboveLabel);
    for (int i = 0; i < kButtonCount; ++i) {
        labels_[static_cast<size_t>(i)] = new QLabel(tr(kButtons[static_cast<size_t>(i)].label), this);
        labels_[static_cast<size_t>(i)]->setAlignment(Qt::AlignCenter);
        SetControlId(labels_[static_cast<size_t>(i)], kFirstLabel + i);
        // Four actions to a row, each row of labels below an empty grid row: entry 5 goes to grid
        // row 3, column 1.
        grid->addWidget(labels_[static_cast<size_t>(i)], 2 * (i / 4) + 1, i % 4);
        grid->setRowMinimumHeight(2 * (i / 4), CTaskButton::kSize);
    }
    descriptionLabel_ = new QLabel(this);
    // Reserves two lines from the start, since the recent score's path goes on a line of its own.
    // A label growing later could move the layout while the hand-placed buttons stayed put.
    descriptionLabel_->setMinimumHeight(2 * fontMetrics().height());
    SetControlId(descriptionLabel_, IDC_DESCRIPTION);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Choose an action"), this));
    top->addStretch();
    top->addWidget(title);
    top->addStretch();
    top->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addWidget(descriptionLabel_);
    layout->addWidget(
        new QLabel(QString::fromUtf8("Open this window any time with \u201cCtrl + W\u201d"), this));
    setMinimumSize(610, 390);
    adjustSize();
    // Gives the labels their final geometry now, before the window is shown; CreateButtons reads
    // it.
    layout->activate();
    CreateButtons();

    buttons_[0]->setFocus();
    // Hiding has to follow CreateButtons, as each button shows itself in its constructor.
    Button(kMidiRecordButton)->hide();
    labels_[static_cast<size_t>(kMidiRecordButton - kFirstButton)]->hide();
    if (RecentScore().empty()) {
        Button(kRecentScoreButton)->hide();
        labels_[0]->hide();
    }
}

CTaskDlg::~CTaskDlg() {
    // The check leaves the pointer alone if a newer window has taken it over.
    if (gOpenTaskWindow == this)
        gOpenTaskWindow = nullptr;
}

CTaskDlg* CTaskDlg::OpenWindow() {
    return gOpenTaskWindow;
}

void CTaskDlg::CreateButtons() {
    for (int i = 0; i < kButtonCount; ++i) {
        const QRect label = labels_[static_cast<size_t>(i)]->geometry();
        // Centres the button over its label: a label at left 10, 100 wide, gives x = 10 + (100 -
        // 60) / 2 = 30. With its top 65 pixels above the label's, a 60-pixel button ends 5 pixels
        // short of the text.
        const int x = label.left() + (label.width() - CTaskButton::kSize) / 2;
        const int y = label.top() - kButtonAboveLabel;
        auto* button =
            new CTaskButton(this, kFirstButton + i, x, y, kButtons[static_cast<size_t>(i)].picture);
        button->setToolTip(labels_[static_cast<size_t>(i)]->text());
        connect(button, &CTaskButton::Clicked, this, &CTaskDlg::OnButton);
        connect(button, &CTaskButton::Hover, this, &CTaskDlg::OnHover);
        buttons_[static_cast<size_t>(i)] = button;
    }
}

CTaskButton* CTaskDlg::Button(int id) const {
    const int i = id - kFirstButton;
    return i >= 0 && i < kButtonCount ? buttons_[static_cast<size_t>(i)] : nullptr;
}

unsigned CTaskDlg::CommandOf(int id) {
    const int i = id - kFirstButton;
    return i >= 0 && i < kButtonCount ? kButtons[static_cast<size_t>(i)].command : 0;
}

void CTaskDlg::OnButton(int id) {
    const unsigned command = CommandOf(id);
    // An action without a command, or an unknown id, leaves the window open.
    if (command == 0)
        return;
    if (post_)
        post_(command);
    gOpenTaskWindow = nullptr;
    done(0);
}

void CTaskDlg::OnHover(int id, bool left) {
    // When the mouse goes from button 101 to 102 and the enter arrives first, the late leave of
    // 101 no longer matches hovered_ and is ignored, so the text of 102 stays. Ids start at 100,
    // which frees 0 to mean none.
    if (!left && id != hovered_) {
        hovered_ = id;
        const int i = id - kFirstButton;
        if (i < 0 || i >= kButtonCount)
            return;
        description_ = platform::LoadString(kButtons[static_cast<size_t>(i)].description);
        if (id == kRecentScoreButton)
            description_ += "\n" + RecentScore();
    } else if (left && id == hovered_) {
        hovered_ = 0;
        description_.clear();
    } else {
        return;
    }
    descriptionLabel_->setText(QString::fromStdString(description_));
}

void CTaskDlg::done(int result) {
    // Cleared before the base class closes the dialog, so code run during closing already finds no
    // open window.
    if (gOpenTaskWindow == this)
        gOpenTaskWindow = nullptr;
    platform::Dialog::done(result);
}

// A second call does nothing, because done has cleared the pointer.
void CloseTaskWindow() {
    if (CTaskDlg* window = CTaskDlg::OpenWindow())
        window->done(QDialog::Accepted);
}

} // namespace app

/*
 * Builds a row of labels beside a stretching message label and turns mouse events on them into
 * commands. Labels are found by pane id, while the icon panes also have an index, id minus
 * ID_PANE_ICON_FIRST, into their states, disabled flags and click commands. Changes to icon states
 * end in UpdatePaneStates, which settles priorities and redraws the icons. Mouse positions are
 * converted to bar coordinates before they are tested against pane rectangles. Commands leave
 * through the callbacks the owner sets; an unset one is tolerated.
 */
#include "app/ui/BVStatusBar.h"

#include "app/RequestFlags.h"
#include "app/ui/AppMenus.h"
#include "app/ui/ToolIcons.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

namespace app {

namespace {

// Texts that size each pane; the views put the real texts there.
struct PaneSpec {
    unsigned id;
    const char* sizing;
};
// Panes are added in this order. The five icon ids must stay consecutive, since code indexes
// arrays by their distance from the first.
constexpr PaneSpec kPanes[] = {
    {CBVStatusBar::ID_PANE_PAGE, "Page 00 / 00"},
    {CBVStatusBar::ID_PANE_SIZE, "0000,0000 inches"},
    {CBVStatusBar::ID_PANE_PAGE_IMAGE, "Recognized page (0000\u00d70000 inches)"},
    {360, "         "},
    {361, "         "},
    {362, "         "},
    {363, "         "},
    {364, "         "},
    {CBVStatusBar::ID_PANE_ZOOM, "100%"},
};

// Icon pane: tool-tip string and the command its click posts.
struct IconPane {
    unsigned tip;
    unsigned command;
};
// Entry i belongs to pane 360 + i: a click on pane 362 uses entry 2 and posts 905.
constexpr IconPane kIconPaneInfo[CBVStatusBar::kIconPanes] = {
    {63519, 906}, {63521, 904}, {63522, 905}, {63520, 903}, {63523, 902}};

constexpr int kMinHeight = 22;
constexpr unsigned kIdsCantFindMenu = 114;

} // namespace

CBVStatusBar::CBVStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName("StatusBar");
    setSizeGripEnabled(true);
    message_ = new QLabel(this);
    message_->setText(QString::fromStdString(platform::LoadString(platform::ids::IDS_IDLEMESSAGE)));
    addWidget(message_, 1);
    for (const PaneSpec& pane : kPanes) {
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        bool icon = pane.id >= ID_PANE_ICON_FIRST && pane.id <= ID_PANE_ICON_LAST;
        if (icon) {
            label->setFixedSize(34, 22);
            // Without tracking, Qt reports moves only while a button is held, and hovering would
            // not light the icon.
            label->setMouseTracking(true);
        } else {
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString::fromUtf8(pane.sizing)) +
                                   8);
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        }
        // Mouse events go to the label under the pointer, not to the bar, so the bar has to listen
        // in.
        label->installEventFilter(this);
        addPermanentWidget(label);
        panes_[pane.id] = label;
        paneEnabled_[pane.id] = true;
    }
}

QLabel* CBVStatusBar::Pane(unsigned id) const {
    auto it = panes_.find(id);
    return it == panes_.end() ? nullptr : it->second;
}

void CBVStatusBar::InitPanes() {
    UpdatePaneStates();
    for (int i = 0; i < kIconPanes; ++i)
        if (QLabel* l = Pane(ID_PANE_ICON_FIRST + i)) {
            l->setFrameStyle(QFrame::NoFrame);
            l->setToolTip(QString::fromStdString(platform::LoadString(kIconPaneInfo[i].tip)));
        }
    setMinimumHeight(kMinHeight);
}

// Icon states are 0 plain, 1 under the pointer, 2 current arrangement and 3 disabled. Later steps
// override earlier ones, so disabled beats current, and current beats hover.
void CBVStatusBar::UpdatePaneStates() {
    // A pane enabled again must drop its old 3 here, as nothing below would clear it.
    for (int i = 0; i < kIconPanes; ++i)
        if (!disabled_[i] && states_[i] == 3)
            states_[i] = 0;
    // Mode m marks index m + 1: mode 2 marks index 3, pane 363. Mode 5 gives 6, which matches no
    // pane. Index 0 is left out, so pane 360 is never marked current.
    for (int i = 1; i < kIconPanes; ++i) {
        if (i == pageViewMode + 1)
            states_[i] = 2;
        else if (states_[i] == 2)
            states_[i] = 0;
    }
    for (int i = 0; i < kIconPanes; ++i)
        if (disabled_[i])
            states_[i] = 3;
    for (int i = 0; i < kIconPanes; ++i)
        ShowIcon(i);
}

void CBVStatusBar::ShowIcon(int i) {
    if (QLabel* l = Pane(ID_PANE_ICON_FIRST + i))
        l->setPixmap(StatusPaneIcon(i, states_[i]));
}

void CBVStatusBar::SetIconPanesEnabled(const std::array<bool, kIconPanes>& enabled) {
    for (int i = 0; i < kIconPanes; ++i)
        disabled_[i] = !enabled[i];
    UpdatePaneStates();
}

void CBVStatusBar::SetPaneText(unsigned paneId, const QString& text) {
    // The text is kept even while the pane is disabled, so that SetPaneEnabled can bring it back.
    paneTexts_[paneId] = text;
    if (QLabel* l = Pane(paneId); l && paneEnabled_[paneId])
        l->setText(text);
}

QString CBVStatusBar::PaneText(unsigned paneId) const {
    auto it = paneTexts_.find(paneId);
    return it == paneTexts_.end() ? QString() : it->second;
}

void CBVStatusBar::SetPaneEnabled(unsigned paneId, bool enabled) {
    QLabel* l = Pane(paneId);
    if (!l || paneEnabled_[paneId] == enabled)
        return;
    paneEnabled_[paneId] = enabled;
    // Icon panes are skipped because setting a text on a QLabel would replace its picture.
    if (paneId < ID_PANE_ICON_FIRST || paneId > ID_PANE_ICON_LAST)
        l->setText(enabled ? PaneText(paneId) : QString());
}

bool CBVStatusBar::IsPaneEnabled(unsigned paneId) const {
    auto it = paneEnabled_.find(paneId);
    return it != paneEnabled_.end() && it->second;
}

void CBVStatusBar::SetMessageText(const QString& text) {
    message_->setText(text);
}

QRect CBVStatusBar::PaneRect(unsigned paneId) const {
    QLabel* l = Pane(paneId);
    // An unknown pane yields an empty rectangle, which contains no point and so is never hit.
    return l ? QRect(l->mapTo(this, QPoint(0, 0)), l->size()) : QRect();
}

void CBVStatusBar::MouseMoveAt(const QPoint& pos) {
    for (unsigned id : {364u, 361u, 362u, 363u, 360u}) {
        if (!IsPaneEnabled(id))
            continue;
        // This may briefly overwrite a 2 or a 3; the UpdatePaneStates call after the loop restores
        // them.
        states_[id - ID_PANE_ICON_FIRST] = PaneRect(id).contains(pos) ? 1 : 0;
    }
    UpdatePaneStates();
}

void CBVStatusBar::ClickAt(const QPoint& pos) {
    auto hit = [&](unsigned id) { return IsPaneEnabled(id) && PaneRect(id).contains(pos); };
    auto post = [&](unsigned id) {
        if (postCommand)
            postCommand(id);
    };
    if (hit(ID_PANE_PAGE)) {
        // The kind is replaced before ID_GOTO is posted: 2 for the page pane, 3 for the size pane.
        ClearRequest(REQ_GOTO_KIND);
        AddRequest(2u << REQ_GOTO_KIND_SHIFT);
        post(ID_GOTO);
        return;
    }
    if (hit(ID_PANE_SIZE)) {
        ClearRequest(REQ_GOTO_KIND);
        AddRequest(3u << REQ_GOTO_KIND_SHIFT);
        post(ID_GOTO);
        return;
    }
    if (hit(ID_PANE_PAGE_IMAGE)) {
        // Page setup is sent rather than posted because its result is needed at once: image
        // information is the fallback when nobody handles it.
        if (!sendCommand || !sendCommand(ID_PAGE_SETUP))
            post(ID_IMAGE_INFORMATION);
        return;
    }
    for (unsigned id : {360u, 364u, 362u, 361u, 363u}) {
        int i = static_cast<int>(id - ID_PANE_ICON_FIRST);
        if (hit(id)) {
            // A click on a disabled icon is still used up here, without posting anything.
            if (!disabled_[i])
                post(kIconPaneInfo[i].command);
            return;
        }
    }
    if (hit(ID_PANE_ZOOM)) {
        if (!showZoomMenu || !showZoomMenu(mapToGlobal(pos)))
            platform::ShowMessage(platform::LoadString(kIdsCantFindMenu), platform::MB_ICONEXCLAMATION);
    }
}

bool CBVStatusBar::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<QLabel*>(watched);
    if (label) {
        switch (event->type()) {
        case QEvent::MouseMove:
            MouseMoveAt(label->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()));
            break;
        case QEvent::Leave:
            // This point lies outside every pane, so the hover state is cleared.
            MouseMoveAt(QPoint(-1, -1));
            break;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                ClickAt(label->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()));
                // Consuming the press keeps it from passing on to the bar, where mousePressEvent
                // would run ClickAt a second time.
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QStatusBar::eventFilter(watched, event);
}

// Receives presses that no pane label consumed, such as those on the bar's own surface.
void CBVStatusBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        ClickAt(event->position().toPoint());
    QStatusBar::mousePressEvent(event);
}

} // namespace app

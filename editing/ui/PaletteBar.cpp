/*
 * Builds the seven tool bars and their flyouts from a layout table, and shows, hides and places
 * them for the palette set, which holds this object as its host. BuildBars has to come first, as
 * the other methods skip bars that do not exist. Positions travel through palette_.placements as
 * packed words: for a restore StorePlacements(false) fills them and SaveRestoreBarLayout(false)
 * then moves the windows, while a save needs the two in the opposite order. The remembered bar in
 * the palette set links the bar menu to ShowPaletteFor, which may put a new bar in its place.
 */
#include "editing/ui/PaletteBar.h"

#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "platform/ui/CommandTable.h"
#include "services/ProfileEntries.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFormLayout>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

// Menu commands of the bar menu.
constexpr int kShowAll = 32897;
constexpr int kHideAll = 32898;
constexpr int kReset = 32877;
constexpr int kRecycle = 99;
constexpr int kNudgeMode = 32957;
constexpr unsigned kIdsCantFindMenu = 114;
// The blank cell of the key-signature flyout.
constexpr uint32_t kBlankFace = 41096;
// Face resources, four per button (normal, pressed, disabled, hot), by family.
constexpr uint32_t kNoteFaces = 41000;
constexpr uint32_t kRestFaces = 41193;
constexpr uint32_t kTimeFaces = 41277;
constexpr uint32_t kSharpKeyFaces = 41313;
constexpr uint32_t kFlatKeyFaces = 41317;
constexpr uint32_t kRehearsalFaces = 41577;
constexpr uint32_t kOtherFaces = 42000;
// The default placements, bars 0 to 6, relative to the work area.
constexpr struct {
    int x, y;
    bool visible;
} kDefaultPlacements[tool::kBarCount] = {{0, 0, true},     {0, 224, true},    {0, 140, true},
                                         {0, 430, true},   {101, 136, false}, {156, 136, false},
                                         {233, 136, false}};

// The four face ids of a button: normal = base, hot = base + 3, disabled = base + 2, pressed = base + 1.
std::array<uint32_t, 4> Faces(int id, bool letters) {
    // Starts with the range for ids outside the families below. For -1 the cast wraps, but the
    // value is dropped by the return that follows.
    uint32_t base = kOtherFaces + 4 * static_cast<uint32_t>(id - tool::kFirst);
    if (id == -1)
        return {kBlankFace, kBlankFace, kBlankFace, kBlankFace};
    // Key signatures and rehearsal marks step by 8 for each id because two sets of four faces
    // alternate: sharp keys start at 41313, 41321 and so on, flat keys at 41317, 41325. For
    // rehearsal marks `letters` picks the second set, 41581 instead of 41577 for the first mark.
    if (id >= tool::kNoteBreve && id <= tool::kNote128th)
        base = kNoteFaces + 4 * static_cast<uint32_t>(id - tool::kNoteBreve);
    else if (id >= tool::kRestBreve && id <= tool::kRest128th)
        base = kRestFaces + 4 * static_cast<uint32_t>(id - tool::kRestBreve);
    else if (id >= tool::kFirstTimeSig && id <= tool::kLastTimeSig)
        base = kTimeFaces + 4 * static_cast<uint32_t>(id - tool::kFirstTimeSig);
    else if (id >= tool::kFirstKeySig && id <= 16489)
        base = kSharpKeyFaces + 8 * static_cast<uint32_t>(id - tool::kFirstKeySig);
    else if (id >= 16490 && id <= tool::kLastKeySig)
        base = kFlatKeyFaces + 8 * static_cast<uint32_t>(id - 16490);
    else if (id >= tool::kFirstRehearsal && id <= tool::kLastRehearsal)
        base = kRehearsalFaces + 8 * static_cast<uint32_t>(id - tool::kFirstRehearsal) + (letters ? 4 : 0);
    // The result is ordered normal, hot, disabled, pressed, which is not the resource order. A
    // button two ids after kNoteBreve has base 41008 and yields 41008, 41011, 41010, 41009.
    return {base, base + 3, base + 2, base + 1};
}

// One button of a bar: a tool, or a tool that opens a flyout of its family.
struct Entry {
    int id;
    // Zero means a plain button: BuildBars then makes no flyout and ignores the two fields below.
    int flyoutTitle = 0;
    std::vector<int> flyout = {};
    // Set just for the key signatures, where 8 splits the sixteen cells into 16482 to 16489, then
    // the blank cell followed by 16490 to 16496.
    int flyoutColumns = 0;
};

std::vector<int> Range(int first, int last) {
    std::vector<int> ids;
    for (int i = first; i <= last; ++i)
        ids.push_back(i);
    return ids;
}
// Keeps the order of the parts and any duplicates, which lets a flyout list 16431 ahead of 16422
// to 16430.
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> ids;
    for (const auto& p : parts)
        ids.insert(ids.end(), p.begin(), p.end());
    return ids;
}

struct BarLayout {
    int width;
    int height;
    int columns;
    std::vector<Entry> entries;
    // From this entry on the buttons take the second size (0: none).
    int secondFrom = -1;
    int secondWidth = 0;
    int secondHeight = 0;
};

// A layout's place in this list is its bar index, which also selects its default placement, its
// stored word and its command id (kFirstBar + index), so reordering the list would mix them up.
// Each flyout lists its own button's id again, and a tool may sit on two bars, as 16416 does on
// bars 0 and 3.
std::vector<BarLayout> BarLayouts() {
    return {
        {23,
         23,
         2,
         {{16403, 16378, Range(16400, 16408)},
          {16409},
          {16425, 16377, Join({{16431}, Range(16422, 16430)})},
          {16499, 16376, Join({Range(16498, 16502), {16561, 16503}})},
          {16410, 16375, {16410, 16412, 16411}},
          {16413},
          {16432, 16374, {16432, 16433}},
          {16415, 16373, {16414, 16415}},
          {16416, 16372, Range(16416, 16420)},
          {16421}}},
        {23,
         36,
         2,
         {{16456},
          {16457},
          {16459},
          {16460},
          {16461},
          {16458},
          {16468},
          {16469},
          {16473},
          {16467, 16379, {16465, 16463, 16470, 16462, 16464, 16559, 16560, 16467, 16466, 16471, 16472}}}},
        {23,
         36,
         2,
         {{16447, 16383, {16447, 16452, 16453, 16448, 16454, 16455, 16450, 16451, 16449, 16553}},
          {16546, 16382, {16546, 16547}},
          {16479, 16381, Join({Range(16474, 16481), {16497}})},
          {16490, 16380, Join({Range(16482, 16489), {-1}, Range(16490, 16496)}), 8}},
         2,
         23,
         23},
        {23,
         23,
         2,
         {{16436},
          {16563},
          {16548},
          {16439},
          {16434},
          {16435},
          {16437},
          {16438},
          {16440},
          {16416},
          {16418},
          {16420},
          {16441, 16371, {16441, 16442}},
          {16443, 16370, Join({Range(16443, 16446), Range(16564, 16567)})},
          {16556},
          {16557}}},
        {47,
         21,
         1,
         {{16504},
          {16505},
          {16506},
          {16507},
          {16513, 16367, {16555, 16515, 16514, 16513, 16512, 16558, 16511, 16510, 16509, 16508, 16554}},
          {16516},
          {16517}}},
        {69,
         21,
         1,
         {{16528},
          {16522, 16369, Join({Range(16518, 16525), {16562}})},
          {16527, 16368, {16527, 16552, 16526}}}},
        {23,
         23,
         2,
         {{16531},
          {kNudgeMode},
          {16536, 16366, Range(16536, 16545)},
          {16551},
          {16534},
          {16535},
          {16532},
          {16533},
          {16549},
          {16550}}},
    };
}

// Fits a coordinate into the 12 bits PackPlacement gives it, 0 to 4095. Negative values become 0,
// and larger ones keep their low 12 bits: 5000 gives 904.
int Wrap12(int v) {
    return v < 0 ? 0 : v & 0xFFF;
}

// The window a bar is shown, hidden and placed by: the dock that holds it, or the bar itself.
QWidget* Holder(CPaletteBar* bar) {
    if (auto* dock = qobject_cast<QDockWidget*>(bar->parentWidget()))
        return dock;
    return bar;
}

// A bar in a dock of the frame is placed by the frame's dock areas, not by a position of its own.
bool IsDocked(CPaletteBar* bar) {
    // A bar in a floating dock counts as not docked: the dock has a position of its own, so
    // callers may move it.
    auto* dock = qobject_cast<QDockWidget*>(bar->parentWidget());
    return dock && !dock->isFloating();
}

} // namespace

CPaletteBars::CPaletteBars(QWidget* frame, platform::CommandTable* commands, CPaletteSet& palette)
    : QObject(frame), frame_(frame), commands_(commands), palette_(palette) {
    palette_.SetHost(this);
}

CPaletteBars::~CPaletteBars() {
    // Another host may have been set since, and that one must stay. Clearing comes before the
    // deletes, so the palette set no longer refers to this object while its bars go away.
    if (palette_.GetHost() == this)
        palette_.SetHost(nullptr);
    for (auto& bar : bars_)
        delete bar.data();
}

// Null for an index out of range as well as for a bar not built, so callers can pass a computed
// index and test just the pointer.
CPaletteBar* CPaletteBars::Bar(int index) const {
    return index >= 0 && index < tool::kBarCount ? bars_[static_cast<size_t>(index)].data() : nullptr;
}

// Returns false at the first flyout that cannot be created, leaving the bars made so far in bars_.
bool CPaletteBars::BuildBars() {
    const std::vector<BarLayout> layouts = BarLayouts();
    const bool letters = palette_.RehearsalLetters();
    for (size_t b = 0; b < layouts.size(); ++b) {
        const BarLayout& layout = layouts[b];
        auto* bar = new CPaletteBar(frame_, tool::kFirstBar + static_cast<int>(b), commands_);
        // Stored before it is filled, so the destructor still deletes it after an early return.
        bars_[b] = bar;
        bar->SetButtonSize(layout.width, layout.height);
        bar->SetColumns(layout.columns);
        bar->onContextMenu = [this](CBVToolBox* box, QPoint at) { ShowBarMenu(box, at); };
        for (size_t e = 0; e < layout.entries.size(); ++e) {
            // A button size applies to the buttons added after it. Bar 2 switches at entry 2: its
            // first two buttons are 23 by 36 and the other two 23 by 23. The other bars keep -1
            // and never switch.
            if (layout.secondFrom >= 0 && static_cast<int>(e) == layout.secondFrom)
                bar->SetButtonSize(layout.secondWidth, layout.secondHeight);
            const Entry& entry = layout.entries[e];
            CBVToolBoxBtn* button = bar->AddButton(entry.id, Faces(entry.id, letters));
            if (entry.flyoutTitle == 0)
                continue;
            CBVToolBox* flyout = button->CreateFlyout(frame_, entry.flyoutTitle);
            if (!flyout)
                return false;
            flyout->SetColumns(entry.flyoutColumns);
            flyout->onContextMenu = [this](CBVToolBox* box, QPoint at) { ShowBarMenu(box, at); };
            for (int id : entry.flyout)
                flyout->AddButton(id, Faces(id, letters));
            flyout->LayoutColumns();
        }
        bar->LayoutColumns();
        bar->hide();
    }
    return true;
}

bool CPaletteBars::IsBarVisible(int bar) const {
    CPaletteBar* b = Bar(bar);
    return b && Holder(b)->isVisible();
}

void CPaletteBars::ToolBecameCurrent(int bar, int toolId) {
    if (CPaletteBar* b = Bar(bar))
        b->PropagateTool(toolId);
}

bool CPaletteBars::UpdateToolButton(int bar, int toolId, bool checked, bool enabled) {
    CPaletteBar* b = Bar(bar);
    CBVToolBoxCtrl* button = b ? b->FindButton(toolId) : nullptr;
    if (!button)
        return false;
    // A disabled tool is not shown as checked, even if the caller asks for it.
    button->SetChecked(checked && enabled);
    // Buttons are only ever disabled here: the command update enables them.
    if (!enabled)
        button->setEnabled(false);
    button->update();
    return true;
}

// `first` and `second` carry the starting values in and the results out; cancelling the built-in
// dialog leaves both untouched. A customDialog callback, when set, replaces that dialog entirely.
bool CPaletteBars::RunCustomToolDialog(int toolId, int16_t& first, int16_t& second) {
    if (customDialog)
        return customDialog(toolId, first, second);
    // The three small dialogs: a count, a fraction, or divisions and a value.
    QDialog dialog(frame_);
    auto* form = new QFormLayout(&dialog);
    auto spin = [&](const char* label, int value, int maximum) {
        auto* box = new QSpinBox(&dialog);
        box->setRange(1, maximum);
        box->setValue(std::clamp(value, 1, maximum));
        form->addRow(QString::fromLatin1(label), box);
        return box;
    };
    QSpinBox* a = nullptr;
    QSpinBox* b = nullptr;
    if (toolId == tool::kMultiRest) {
        dialog.setWindowTitle("Multiple-measure Rest");
        a = spin("Measure &Count:", first, 127);
    } else if (toolId == tool::kCustomTimeSig) {
        dialog.setWindowTitle("Time Signature");
        a = spin("&Numerator:", first, 64);
        b = spin("&Denominator:", second, 64);
    } else {
        dialog.setWindowTitle("Rhythmic Groups");
        a = spin("&Divisions", first, 64);
        b = spin("&Value", second, 64);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // `b` stays null for the multiple-measure rest, so `second` then keeps its value. The ranges
    // end at 127 or 64, so the casts lose nothing.
    first = static_cast<int16_t>(a->value());
    if (b)
        second = static_cast<int16_t>(b->value());
    return true;
}

bool CPaletteBars::HasLibraryCursor(uint32_t id) const {
    // Every tool face can be a cursor, in each of its forms (delete, flipped stem, beams, letters).
    const auto first = static_cast<uint32_t>(tool::kFirst);
    // Each form is the whole tool id range shifted by a fixed offset: with 512, the id kFirst + 5
    // + 512 is accepted as a form of tool kFirst + 5. One matching offset is enough.
    const auto last = static_cast<uint32_t>(tool::kLast);
    for (uint32_t offset : {0u, 512u, 768u, 832u, 896u, 2048u})
        if (id >= first + offset && id <= last + offset)
            return true;
    return id >= 20001 && id <= 20020;
}

void CPaletteBars::ApplyCursor() {
    if (applyCursor)
        applyCursor();
}

bool CPaletteBars::IsShiftDown() const {
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

bool CPaletteBars::IsCapsLockOn() const {
    // Qt offers no portable reading of the Caps Lock state; the staff is kept by the Shift nudge alone.
    return false;
}

QRect CPaletteBars::WorkArea() const {
    // A valid workArea_ overrides the screen; with no screen at all, 1024 by 768 is assumed.
    if (workArea_.isValid())
        return workArea_;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// x takes bits 0 to 11 and y bits 12 to 23, with the visible flag added to them. A hidden bar at
// (101, 136) packs to 136 * 4096 + 101 = 557157.
uint32_t CPaletteBars::PackPlacement(int x, int y, bool visible) {
    return static_cast<uint32_t>(Wrap12(x)) | static_cast<uint32_t>(Wrap12(y)) << 12 |
           (visible ? kVisible : 0);
}

void CPaletteBars::LoadDefaultPlacements() {
    const QRect area = WorkArea();
    for (int i = 0; i < tool::kBarCount; ++i) {
        const auto& d = kDefaultPlacements[i];
        palette_.placements[static_cast<size_t>(i)] =
            PackPlacement(d.x + area.left(), d.y + area.top(), d.visible);
    }
    defaultPlacements_ = true;
}

void CPaletteBars::StorePlacements(bool save) {
    uint8_t bytes[4 * tool::kBarCount];
    if (save) {
        // Written least significant byte first whatever the machine's own order: 557157 (0x088065)
        // is stored as 0x65, 0x80, 0x08, 0x00.
        for (int i = 0; i < tool::kBarCount; ++i)
            for (int k = 0; k < 4; ++k)
                bytes[4 * i + k] =
                    static_cast<uint8_t>(palette_.placements[static_cast<size_t>(i)] >> (8 * k));
        WriteProfileBinaryById(IDS_PROFILE_PALETTE_LAYOUT, bytes, sizeof bytes);
        return;
    }
    // The defaults go in first, so a failed read leaves a complete set of placements with its flag
    // on.
    LoadDefaultPlacements();
    if (!ReadProfileBinaryById(IDS_PROFILE_PALETTE_LAYOUT, bytes, sizeof bytes))
        return;
    for (int i = 0; i < tool::kBarCount; ++i) {
        uint32_t word = 0;
        for (int k = 0; k < 4; ++k)
            word |= static_cast<uint32_t>(bytes[4 * i + k]) << (8 * k);
        palette_.placements[static_cast<size_t>(i)] = word;
    }
    // Reached only after a successful read; SaveRestoreBarLayout then leaves the stored positions
    // unspread.
    defaultPlacements_ = false;
}

void CPaletteBars::SaveRestoreBarLayout(bool save) {
    const QRect area = WorkArea();
    for (int i = 0; i < tool::kBarCount; ++i) {
        CPaletteBar* bar = Bar(i);
        if (!bar)
            continue;
        uint32_t& word = palette_.placements[static_cast<size_t>(i)];
        QWidget* holder = Holder(bar);
        const bool docked = IsDocked(bar);
        if (save) {
            // A docked bar keeps the last place it floated at.
            const QRect r =
                docked ? QRect(static_cast<int>(word & 0xFFF), static_cast<int>((word >> 12) & 0xFFF), 0, 0)
                       : holder->frameGeometry();
            word = PackPlacement(r.left(), r.top(), holder->isVisible());
            continue;
        }
        // Docked bars get their visibility here too; only their position is left to the frame.
        holder->setVisible(word & kVisible);
        if (docked)
            continue;
        const int x = static_cast<int>(word & 0xFFF);
        const int y = static_cast<int>((word >> 12) & 0xFFF);
        holder->move(x, y);
        // Kept inside the work area; half the bar may hang below it.
        const QSize size = holder->frameGeometry().size();
        // right() and bottom() are the last pixels inside, hence the + 1. In an area 1024 wide and
        // 768 high at 0, a bar 200 wide may start at x 824 at most, and one 100 high at y 718. The
        // upper limit is applied last, so a bar wider than the area starts left of it.
        const int kx = std::min(std::max(x, area.left()), area.right() + 1 - size.width());
        const int ky = std::min(std::max(y, area.top()), area.bottom() + 1 - size.height() / 2);
        if (kx != x || ky != y)
            holder->move(kx, ky);
    }
    // Has to follow the loop, since the spreading reads the final visibility and frames of all the
    // bars.
    if (!save && defaultPlacements_)
        SpreadDefaultBars(area);
}

void CPaletteBars::SpreadDefaultBars(const QRect& area) {
    // The default places stack the bars in one column at the work area's left edge with little room
    // between them: bars with captions and margins of this window system would cover each other. A bar
    // that would cover one placed before it goes just below it, or to the top of the next column when
    // the work area ends.
    std::vector<CPaletteBar*> shown;
    // Only visible bars that are windows of their own take part; bars held by a dock are left out,
    // even a floating one.
    for (int i = 0; i < tool::kBarCount; ++i)
        if (CPaletteBar* bar = Bar(i); bar && bar == Holder(bar) && bar->isVisible())
            shown.push_back(bar);
    // Upper bars are settled first and so tend to keep their place. The default tops 0, 224, 140
    // and 430 give the order 0, 2, 1, 3; equal tops keep the index order.
    std::stable_sort(shown.begin(), shown.end(), [](const CPaletteBar* a, const CPaletteBar* b) {
        return a->frameGeometry().top() < b->frameGeometry().top();
    });
    std::vector<QRect> placed;
    for (CPaletteBar* bar : shown) {
        QRect r = bar->frameGeometry();
        // A caption the window system has not drawn yet still takes its room.
        if (r.height() == bar->height() && QGuiApplication::platformName() != QLatin1String("offscreen"))
            r.setTop(r.top() - bar->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, bar));
        const QPoint start = r.topLeft();
        // Bounds the search at two passes for each placed bar plus one, so it ends even if no free
        // place turns up.
        for (size_t guard = 0; guard <= placed.size() * 2; ++guard) {
            const auto covered =
                std::find_if(placed.begin(), placed.end(), [&](const QRect& p) { return p.intersects(r); });
            if (covered == placed.end())
                break;
            r.moveTop(covered->bottom() + 1);
            if (r.bottom() > area.bottom()) {
                // The new column starts right of everything placed so far, so no placed bar can
                // cover this one there, even if it is taller than the area.
                int right = area.left();
                for (const QRect& p : placed)
                    right = std::max(right, p.right() + 1);
                r.moveTopLeft({right, area.top()});
            }
        }
        // Moves by the difference rather than to `r` itself, because `r` may include caption room
        // that the real frame does not report yet.
        if (r.topLeft() != start)
            bar->move(bar->frameGeometry().topLeft() + (r.topLeft() - start));
        placed.push_back(r);
    }
}

// Toggles a bar: a visible one is hidden, a hidden one is shown either in the place of the
// remembered bar or near its own last position.
void CPaletteBars::ShowPaletteFor(int barId, int toolId) {
    CPaletteBar* bar = Bar(barId - tool::kFirstBar);
    if (!bar)
        return;
    bar->PropagateTool(toolId);
    QWidget* holder = Holder(bar);
    if (holder->isVisible()) {
        holder->hide();
        return;
    }
    // Without a remembered bar, the visible one with the highest index becomes the candidate for
    // replacement.
    if (palette_.GetRememberedBar() == 0)
        for (int i = tool::kBarCount - 1; i >= 0; --i)
            if (IsBarVisible(i)) {
                palette_.SetRememberedBar(tool::kFirstBar + i);
                break;
            }
    const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
    // Shift with Ctrl forgets the candidate for this call, so the new bar opens beside the others
    // instead of replacing one.
    if ((keys & Qt::ShiftModifier) && (keys & Qt::ControlModifier)) {
        QApplication::beep();
        palette_.SetRememberedBar(0);
    }
    const int remembered = palette_.GetRememberedBar();
    CPaletteBar* old = Bar(remembered - tool::kFirstBar);
    if (old && remembered != barId && prefs::GetPrefBool(GetProgramOwner(), ProgPref::kRecyclePalettes)) {
        // For a docked old bar the callback, if set, does the exchange; otherwise a new bar that
        // is not docked takes the old one's top left corner. The old bar is hidden in either case.
        if (IsDocked(old) && replaceDocked) {
            replaceDocked(old, bar);
        } else if (!IsDocked(bar)) {
            holder->move(Holder(old)->frameGeometry().topLeft());
        }
        Holder(old)->hide();
    } else if (!IsDocked(bar)) {
        // Cascade away from any visible bar that starts at the same place.
        QPoint at = holder->frameGeometry().topLeft();
        const QPoint start = at;
        // The search starts over after a pass with a shift, since the new place may match a bar
        // already checked. Bars at the start and one step beyond it push the new bar two steps.
        for (bool moved = true; moved;) {
            moved = false;
            for (int i = 0; i < tool::kBarCount; ++i) {
                CPaletteBar* other = Bar(i);
                if (other && other != bar && !IsDocked(other) && Holder(other)->isVisible() &&
                    Holder(other)->frameGeometry().topLeft() == at) {
                    at += QPoint(kCascade, kCascade);
                    moved = true;
                }
            }
        }
        if (at != start)
            holder->move(at);
    }
    holder->show();
    // The remembered bar serves one showing only, so the next call chooses again.
    palette_.SetRememberedBar(0);
}

void CPaletteBars::ShowAllBars(bool show) {
    palette_.SetRememberedBar(0);
    for (auto& bar : bars_)
        if (bar)
            Holder(bar)->setVisible(show);
}

void CPaletteBars::HideFlyouts() {
    for (auto& bar : bars_)
        if (bar)
            bar->CloseFlyouts();
}

bool CPaletteBars::IsPaletteWindow(const QWidget* window) const {
    // Climbs the parents, so a button inside a bar counts as well; a null window gives false.
    for (const QWidget* w = window; w; w = w->parentWidget())
        for (const auto& bar : bars_)
            if (bar && w == bar.data())
                return true;
    return false;
}

void CPaletteBars::RefreshRehearsalFaces() {
    CPaletteBar* bar = Bar(CPaletteSet::GetToolBar(tool::kFirstRehearsal));
    if (!bar)
        return;
    for (int id = tool::kFirstRehearsal; id <= tool::kLastRehearsal; ++id)
        if (CBVToolBoxCtrl* c = bar->FindButton(id))
            c->update();
}

void CPaletteBars::ShowBarMenu(CBVToolBox* box, QPoint at) {
    // The menu's exec runs its own event loop, so another request could arrive while it is open;
    // the flag drops it.
    if (menuOpen_ || !commands_)
        return;
    menuOpen_ = true;
    QMenu menu;
    static const char* const kBarItems[] = {"&Notes\tF2",
                                            "&Articulations\tF3",
                                            "&Clefs and signatures\tF4",
                                            "&Barlines && Repeats\tF5",
                                            "&Tempo\tF6",
                                            "Text and Too&ls\tF7",
                                            "&Dynamics\tF8"};
    // The menu lists the bars in the order of the frame's palette menu.
    static const int kBarOrder[] = {0, 3, 2, 1, 5, 6, 4};
    for (int k = 0; k < tool::kBarCount; ++k) {
        // The two tables pair up by k: item 1, Articulations, stands for bar 3, so its command is
        // kFirstBar + 3 and its tick follows bar 3's visibility.
        const int id = tool::kFirstBar + kBarOrder[k];
        QAction* a = menu.addAction(QString::fromLatin1(kBarItems[k]).replace('\t', "\t"));
        a->setData(id);
        a->setCheckable(true);
        a->setChecked(IsBarVisible(kBarOrder[k]));
    }
    menu.addSeparator();
    for (auto [id, text] : {std::pair{kShowAll, "Sh&ow All"},
                            {kHideAll, "&Hide All"},
                            {kReset, "R&eset"},
                            {kRecycle, "Rec&ycle"}})
        menu.addAction(QString::fromLatin1(text))->setData(id);
    // With "Recycle" on, a bar chosen here takes the place of the clicked one.
    if (prefs::GetPrefBool(GetProgramOwner(), ProgPref::kRecyclePalettes)) {
        // A click on a flyout matches no bar here and leaves the remembered one as it was.
        for (int i = 0; i < tool::kBarCount; ++i)
            if (box == Bar(i))
                palette_.SetRememberedBar(tool::kFirstBar + i);
    }
    QAction* chosen = menu.exec(at);
    // Cleared before Execute, so the command may open this menu again. A dismissed menu gives null
    // and nothing runs.
    menuOpen_ = false;
    if (chosen)
        commands_->Execute(static_cast<unsigned>(chosen->data().toInt()));
    (void)kIdsCantFindMenu;
}

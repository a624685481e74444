/*
 * Shows the About box, with its chime and a foldable statistics table, and the credits that open
 * from its upper picture. The constructor builds the widgets and then calls OnInitDialog, which
 * measures the open and the folded height, plays the chime and may start the closing timer. OK and
 * that timer both end in accept; accept and reject each drop the timer. The credits dialog steps a
 * counter through string-table pages and unscrambles each one as it is shown.
 */
#include "app/ui/AboutDlg.h"

#include "platform/ProgramVersion.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "platform/ui/Sound.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace app {

namespace {
constexpr unsigned kIdsDevelopers = 246, kIdsMusic = 247, kIdsOk = 24604;
// The application object's birth, for the running time of this run.
const auto gStarted = std::chrono::steady_clock::now();

QPixmap Picture(int width, int height, bool upper) {
    QPixmap picture(width, height);
    picture.fill(QColor(0xF4, 0xF1, 0xE8));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    // Five staff lines, and on the upper picture the program's name over them.
    const int top = height / 2 - 12;
    // The lines are 6 pixels apart and start 12 above the middle, so the third one falls on it: a
    // height of 90 gives 33, 39, 45, 51 and 57.
    for (int i = 0; i < 5; ++i)
        p.drawLine(10, top + 6 * i, width - 10, top + 6 * i);
    if (upper) {
        QFont font("Times New Roman");
        font.setPixelSize(height / 3);
        font.setItalic(true);
        p.setFont(font);
        p.drawText(QRect(0, 0, width, height), Qt::AlignCenter, "Brevisto");
    }
    return picture;
}
// Asks the window system for the keys held now, because the callers may run from a timer or while
// the box is being built, with no input event to read them from.
bool ShiftHeld() {
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}
} // namespace

const std::vector<unsigned char>& CAboutDlg::SoundResource() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid after an asynchronous start has returned.
    static const std::vector<unsigned char> wave = [] {
        // E6 then A6 over it, each dying away: short enough not to be in the way of the first start.
        constexpr int kRate = 22050;
        constexpr double kPi = 3.14159265358979323846;
        struct Tone {
            double hertz, start, length;
        };
        constexpr Tone kTones[] = {{1318.51, 0.0, 0.25}, {1760.0, 0.12, 0.38}};
        platform::Wave chime;
        chime.sampleRate = kRate;
        chime.channels = 1;
        // Half a second is 11025 samples. The later tone starts at 0.12 s and lasts 0.38 s, so it
        // ends exactly with the buffer; a longer or later tone needs a longer buffer, as the loop
        // below checks no bounds.
        chime.samples.assign(static_cast<size_t>(0.5 * kRate), 0.0f);
        for (const Tone& tone : kTones)
            for (int i = 0; i < int(tone.length * kRate); ++i) {
                const double t = double(i) / kRate;
                // Rises from 0 to 1 over the first 4 ms, about 88 samples, so that a tone does not
                // begin with a click.
                const double attack = std::min(1.0, t / 0.004);
                // Added, not assigned, because the tones overlap from 0.12 s to 0.25 s. At 0.25
                // each, their sum stays within 0.5 of zero.
                chime.samples[size_t(tone.start * kRate) + size_t(i)] +=
                    float(0.25 * attack * std::exp(-t * 9.0) * std::sin(2 * kPi * tone.hertz * t));
            }
        return platform::MakeWave(chime);
    }();
    return wave;
}

void CAboutDlg::PlaySound() {
    if (!platform::PlaySoundAsync(SoundResource()))
        platform::PlaySoundAsync(SoundResource());
}

std::string CAboutDlg::VersionText() {
    return std::string("Version ") + platform::kProgramVersion;
}

std::string CAboutDlg::LicenceText() {
    return "Brevisto is made by its developers and ships with:\n"
           "- the music font Tavrin11, derived from Emmentaler, under the SIL Open Font License 1.1;\n"
           "- FluidSynth, under the GNU Lesser General Public License 2.1 or later;\n"
           "- the General MIDI SoundFont of the system (FluidR3_GM under the MIT License, or TimGM6mb under\n"
           "  the GNU General Public License 2);\n"
           "- Qt " QT_VERSION_STR ", under the GNU Lesser General Public License 3.";
}

CAboutDlg::CAboutDlg(bool autoClose, QWidget* parent) : platform::Dialog(parent), autoClose_(autoClose) {
    setWindowTitle(tr("About Brevisto"));
    upper_ = new QLabel(this);
    upper_->setPixmap(Picture(360, 90, true));
    SetControlId(upper_, IDC_UPPER_PICTURE);
    auto* lower = new QLabel(this);
    lower->setPixmap(Picture(360, 40, false));
    SetControlId(lower, IDC_LOWER_PICTURE);
    auto* version = new QLabel(QString::fromStdString("Brevisto " + VersionText()), this);
    auto* licences = new QLabel(QString::fromStdString(LicenceText()), this);
    licences->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAboutDlg::accept);
    statistics_ = new QPlainTextEdit(this);
    statistics_->setReadOnly(true);
    statistics_->setTabStopDistance(4 * 16);
    statistics_->setFixedHeight(90);
    SetControlId(statistics_, IDC_STATISTICS);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(upper_);
    layout->addWidget(version);
    layout->addWidget(licences);
    layout->addWidget(lower);
    layout->addWidget(buttons);
    layout->addWidget(statistics_);
    // The height is set by hand when the box folds and unfolds, so the layout must not impose a
    // size of its own.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // Has to come last: it measures the finished layout and hides the statistics box.
    OnInitDialog();
}

void CAboutDlg::OnInitDialog() {
    // The statistics box still counts here, so this gives the unfolded height; the second
    // adjustSize, after the hiding, gives the folded one.
    adjustSize();
    fullHeight_ = height();
    // Collapsed: the window ends where the statistics box begins. Measured from the layout's size without
    // it: a window not shown yet has no geometry of its children to read, and a box cut to the height of
    // an unplaced child showed only a black strip.
    statistics_->hide();
    adjustSize();
    collapsedHeight_ = height();
    expanded_ = false;
    resize(width(), collapsedHeight_);
    // Shift held while the box opens keeps it silent, whereas in accept the same key plays the
    // sound again.
    if (!ShiftHeld())
        PlaySound();
    if (autoClose_)
        timerId_ = startTimer(kAutoCloseMs);
}

std::string CAboutDlg::StatisticsText() {
    IPropertiesOwner* owner = GetProgramOwner();
    const long long starts = owner ? owner->GetSettingInt(ProgSetting::kStartCount) : 0;
    long long seconds = owner ? owner->GetSettingInt(ProgSetting::kRunningTime) : 0;
    // The stored seconds plus those since this run's start; without a settings owner this run
    // alone counts.
    seconds +=
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - gStarted).count();
    char running[48];
    // Hours are not wrapped into days: 3725 seconds print as 1:02:05, from 3725 / 3600 = 1, 62 %
    // 60 = 2 and 3725 % 60 = 5.
    std::snprintf(running, sizeof running, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return "Application version:\t" + VersionText() + "\nInstance version:\t" + std::to_string(starts) +
           "\nTotal running time:\t" + running + "\nCompilation date:\t" + __DATE__;
}

// The two modifier keys are tested first and work anywhere in the box, so with both held a double
// click on the picture folds or unfolds and does not open the credits.
void CAboutDlg::OnDoubleClick(const QPoint& point, Qt::KeyboardModifiers modifiers) {
    if ((modifiers & Qt::ShiftModifier) && (modifiers & Qt::ControlModifier)) {
        platform::Ui().Beep();
        expanded_ = !expanded_;
        if (!expanded_) {
            statistics_->hide();
            resize(width(), collapsedHeight_);
        } else {
            // Filled anew at each unfolding, so the running time is that of the moment.
            statistics_->setPlainText(QString::fromStdString(StatisticsText()));
            statistics_->show();
            resize(width(), fullHeight_);
        }
    } else if (upper_->geometry().contains(point)) {
        CCreditsDlg credits(this);
        credits.exec();
    }
}

void CAboutDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    // The event's position and the picture's geometry are both in the dialog's coordinates, as the
    // picture is its direct child.
    if (event->button() == Qt::LeftButton)
        OnDoubleClick(event->position().toPoint(), event->modifiers());
    platform::Dialog::mouseDoubleClickEvent(event);
}

void CAboutDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timerId_)
        accept();
}

void CAboutDlg::accept() {
    // The timer goes even when Shift then keeps the box open; from there on it no longer closes by
    // itself.
    if (autoClose_ && timerId_) {
        killTimer(timerId_);
        timerId_ = 0;
    }
    // With Shift held the box plays again and stays open.
    if (ShiftHeld()) {
        PlaySound();
        return;
    }
    platform::StopSound();
    platform::Dialog::accept();
}

// Shift is not looked at here, so cancelling closes the box even with the key held.
void CAboutDlg::reject() {
    if (autoClose_ && timerId_) {
        killTimer(timerId_);
        timerId_ = 0;
    }
    platform::StopSound();
    platform::Dialog::reject();
}

// --- credits ----------------------------------------------------------------------------------------------

CCreditsDlg::CCreditsDlg(QWidget* parent) : platform::Dialog(parent) {
    setWindowTitle(tr("Credits"));
    text_ = new QTextEdit(this);
    text_->setReadOnly(true);
    text_->setStyleSheet("QTextEdit { background: white; color: black; }");
    SetControlId(text_, IDC_TEXT);
    ok_ = new QPushButton(tr("Next"), this);
    connect(ok_, &QPushButton::clicked, this, &CCreditsDlg::OnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(ok_);
    ShowPage(0);
    counter_ = 1;
}

// Its own inverse, used both to read and to write the stored form: 'A' (0x41) becomes 'T' (0x54)
// and back. The key touches only bits below 0x20, so a character above 31 stays above 31, and line
// breaks pass unchanged. The unsigned casts keep bytes from 0x80 up from counting as negative.
std::string CCreditsDlg::Scramble(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) > 31)
            c = static_cast<char>(static_cast<unsigned char>(c) ^ kKey);
    return out;
}

std::string CCreditsDlg::Page(int k) {
    // Pages 0 to 5 are strings 1300 to 1305; k is not checked.
    return Scramble(platform::LoadString(kFirstPageString + static_cast<unsigned>(k)));
}

void CCreditsDlg::ShowPage(int k) {
    text_->setPlainText(QString::fromStdString(Page(k)));
}

std::string CCreditsDlg::Text() const {
    return text_->toPlainText().toStdString();
}

// The counter holds the index of the next page. Page 0 is up when it is 1; five presses show pages
// 1 to 5, and the sixth finds it at 6 and closes the dialog. The title changes with page 2, when
// the counter reaches 3, and again with page 5, when the button's text changes too.
void CCreditsDlg::OnOK() {
    if (counter_ >= kPages) {
        accept();
        return;
    }
    ShowPage(counter_);
    ++counter_;
    if (counter_ == 3)
        setWindowTitle(QString::fromStdString(platform::LoadString(kIdsDevelopers)));
    if (counter_ == kPages) {
        setWindowTitle(QString::fromStdString(platform::LoadString(kIdsMusic)));
        ok_->setText(QString::fromStdString(platform::LoadString(kIdsOk)));
    }
}

void CCreditsDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->modifiers() & Qt::ShiftModifier) {
        // The page as the string table stores it.
        std::string stored;
        // Each character is escaped once, so the backslashes added for line breaks are not
        // doubled. Scrambling can itself yield a backslash: 'I' (0x49) becomes 0x5C and is stored
        // as two.
        for (char c : Scramble(Text())) {
            if (c == '\\')
                stored += "\\\\";
            else if (c == '\r')
                stored += "\\r";
            else if (c == '\n')
                stored += "\\n";
            else
                stored += c;
        }
        text_->setPlainText(QString::fromStdString(stored));
        text_->selectAll();
        QApplication::clipboard()->setText(QString::fromStdString(stored));
    }
    platform::Dialog::mouseDoubleClickEvent(event);
}

} // namespace app

/*
 * Asks for a change of clef, of key or of pitch in half steps and runs it over the chosen measures
 * as one undo step. RunTransposeCommand fills the public values of both pages, calls InitPages,
 * runs the sheet and builds the transposer from the same values. The pages know each other: the
 * type decides which part the Limits page proposes and whether a voice can be picked there. The
 * Limits page loads its controls when its tab is first shown, and until then its values stand as
 * they were set. OK closes the sheet only when ReadValues succeeds on both pages.
 */
#include "dialogs/ui/TransposeSheet.h"

#include "dialogs/ui/SpinArrows.h"
#include "editing/ScoreEditor.h"
#include "editing/ScoreSelection.h"
#include "editing/Transposer.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "platform/Font.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "render/GlyphTable.h"
#include "score/BlockStaffRow.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGlyphRun>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr unsigned kIdsTranspose = 24609;
constexpr unsigned kIdsMinor = 24692;
constexpr unsigned kIdsMajor = 24693;
constexpr unsigned kIdsIntegerRange = 61701;
constexpr int32_t kCaptionTranspose = 44184;
// The ranges the spin arrows offer; values typed outside them are clamped after OK.
constexpr int kMaxHalfSteps = 12;
constexpr int kMaxOctaves = 2;
// Clef kinds index the picture's tables as kind minus 1, so a kind must be clamped to this range
// before it is drawn.
constexpr int kFirstClef = 1, kLastClef = 9;
// Keys are counted in fifths, sharps positive and flats negative. The place tables hold 7 entries
// per sign and the name tables 15, for -7 to 7.
constexpr int kMaxFifths = 7;

// The picture: the staff's top line 20 pixels above the middle, lines 10 pixels apart, drawn 2 pixels in
// from each side; the music font at height 62.
constexpr int kThumbFontHeight = 62;
constexpr int kThumbInset = 2;
constexpr int kThumbTopAboveMiddle = 20;
constexpr int kThumbLineGap = 10;
constexpr int kThumbHalfSpace = 5;
// Per clef kind 1..9: its glyph, its height from the top line, and where its key starts.
constexpr char kClefGlyph[9] = {'o', 'p', 'q', 'q', 'q', 'o', 'o', 'p', 'p'};
constexpr int kClefDrop[9] = {-8, -28, -8, -18, -28, -8, -8, -28, -28};
constexpr int kKeyStart[9] = {32, 38, 36, 36, 36, 32, 32, 38, 38};
// Octave marks of kinds 6..9: x from the left edge and y from the clef glyph's height.
constexpr int kOctaveMarkX[4] = {2, 22, 2, 18};
constexpr int kOctaveMarkY[4] = {-30, 28, -14, 23};
constexpr int kSharpAdvance = 12, kFlatAdvance = 10;
// Half spaces above the bottom line of each sharp and flat, by clef family.
struct KeyPlaces {
    int sharps[7];
    int flats[7];
};
constexpr KeyPlaces kTreblePlaces{{8, 5, 9, 6, 3, 7, 4}, {4, 7, 3, 6, 2, 5, 1}};
constexpr KeyPlaces kBassPlaces{{6, 3, 7, 4, 1, 5, 2}, {2, 5, 1, 4, 0, 3, -1}};
constexpr KeyPlaces kMezzoPlaces{{5, 2, 6, 3, 7, 4, 8}, {8, 4, 7, 3, 6, 2, 5}};
constexpr KeyPlaces kAltoPlaces{{7, 4, 8, 5, 9, 6, 3}, {3, 6, 2, 5, 1, 4, 0}};
constexpr KeyPlaces kTenorPlaces{{2, 6, 3, 7, 4, 8, 5}, {5, 8, 4, 7, 3, 6, 2}};

// The kinds with an octave mark use the places of their plain clef: 6 and 7 fall to the treble
// default, 8 and 9 share the bass table with 2.
const KeyPlaces& PlacesOf(int clef) {
    switch (clef) {
    case 2:
    case 8:
    case 9:
        return kBassPlaces;
    case 3:
        return kMezzoPlaces;
    case 4:
        return kAltoPlaces;
    case 5:
        return kTenorPlaces;
    default:
        return kTreblePlaces;
    }
}

// The page becomes the button's parent and finds it again through its id, as BuildControls and the
// value methods do with GetDlgItem.
QRadioButton* Radio(platform::Dialog* page, const char* text, int id) {
    auto* button = new QRadioButton(QObject::tr(text), page);
    page->SetControlId(button, id);
    return button;
}
QCheckBox* Check(platform::Dialog* page, const char* text, int id) {
    auto* box = new QCheckBox(QObject::tr(text), page);
    page->SetControlId(box, id);
    return box;
}
QLineEdit* Edit(platform::Dialog* page, int id) {
    auto* edit = new QLineEdit(page);
    page->SetControlId(edit, id);
    return edit;
}
CSpinArrows* Spin(platform::Dialog* page, int id, int editId, int low, int high) {
    auto* spin = new CSpinArrows(page);
    spin->SetRange(low, high);
    page->SetControlId(spin, id);
    // Each step starts from what the edit holds now, so a typed number is respected. Text that is
    // no integer counts as 0: an empty edit with range -12 to 12 goes to 1 on a step up. The
    // result stays within the arrows' range, so 2 octaves plus 1 remain 2.
    spin->SetOnStep([page, spin, editId](int step) {
        bool ok = false;
        const int value = QString::fromStdString(page->GetDlgItemText(editId)).trimmed().toInt(&ok);
        const int next = std::clamp((ok ? value : 0) + step, spin->Low(), spin->High());
        spin->SetPos(next);
        page->SetDlgItemText(editId, std::to_string(next));
    });
    return spin;
}
// An integer typed in an edit; nullopt when it is not one.
std::optional<int> IntegerIn(const platform::Dialog& page, int id) {
    // Blanks around the number are ignored. Empty text, "3.5" and numbers too large for an int all
    // give nullopt.
    bool ok = false;
    const int value = QString::fromStdString(page.GetDlgItemText(id)).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// An embedded page: a dialog drawn inside the sheet's tab.
void MakePage(platform::Dialog* page) {
    page->setWindowFlags(Qt::Widget);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The picture

CThumbKey::CThumbKey(QWidget* parent) : QWidget(parent) {
    setMinimumSize(150, 80);
}

// The clamps keep the table lookups in paintEvent within bounds, since each table has an entry for
// just these kinds and keys.
void CThumbKey::Show(int type, int clef, int key) {
    type_ = type;
    clef_ = std::clamp(clef, kFirstClef, kLastClef);
    key_ = std::clamp(key, -kMaxFifths, kMaxFifths);
    update();
}

void CThumbKey::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    // A change of pitch involves neither clef nor key choice, so the picture becomes an empty area
    // in the button colour.
    if (type_ == CTransposeTypePage::kPitch) {
        painter.fillRect(area, palette().color(QPalette::Button));
        return;
    }
    painter.fillRect(area, palette().color(QPalette::Base));
    const int left = area.left() + kThumbInset;
    const int right = area.right() - kThumbInset;
    // In an area 80 pixels high the middle is 39, so the top line lies at 19 and the five lines at
    // 19, 29, 39, 49 and 59.
    const int top = area.center().y() - kThumbTopAboveMiddle;
    painter.setPen(palette().color(QPalette::WindowText));
    for (int line = 0; line < 5; ++line)
        painter.drawLine(left, top + line * kThumbLineGap, right, top + line * kThumbLineGap);
    // The staff is already drawn at this point, so without the music font the picture shows empty
    // lines.
    if (!render::EnsureMusicFontLoaded())
        return;
    platform::FontDesc desc;
    desc.faceName = "Tavrin11";
    desc.height = kThumbFontHeight;
    const std::shared_ptr<const platform::Font> font = platform::Font::Create(desc);
    if (!font || !font->IsGlyphFont())
        return;
    // Text is placed by its top, as the positions above are measured.
    const auto glyph = [&](char code, int x, int y, const QColor& colour) {
        std::vector<quint32> indexes;
        std::vector<int> advances;
        font->Glyphs(std::string(1, code), indexes, advances);
        if (indexes.empty())
            return;
        QGlyphRun run;
        run.setRawFont(font->RawFont());
        run.setGlyphIndexes({indexes.front()});
        // Glyph runs are positioned by their baseline; adding the ascent turns the given top into
        // that.
        run.setPositions({QPointF(x, y + font->Ascent())});
        painter.setPen(colour);
        painter.drawGlyphRun(QPointF(0, 0), run);
    };
    const QColor active = palette().color(QPalette::WindowText);
    const QColor grey = palette().color(QPalette::Disabled, QPalette::WindowText);
    // The element being chosen is drawn in the normal text colour and the other one greyed: the
    // clef is active in clef mode, the key in key mode.
    const bool clefMode = type_ == CTransposeTypePage::kClef;
    const int k = clef_ - 1;
    glyph(kClefGlyph[k], left + 2, top + kClefDrop[k], clefMode ? active : grey);
    // The octave mark hangs on the clef glyph's height, so it moves along when kClefDrop changes.
    if (clef_ >= 6)
        glyph('.', left + kOctaveMarkX[clef_ - 6], top + kClefDrop[k] + kOctaveMarkY[clef_ - 6],
              clefMode ? active : grey);
    const KeyPlaces& places = PlacesOf(clef_);
    int x = left + kKeyStart[k];
    for (int i = 0; i < std::abs(key_); ++i) {
        // Two sharps in the treble clef: the first at left + 32 and top - 40 (8 half spaces), the
        // second 12 pixels further right at top - 25 (5 half spaces). A key of 0 skips the loop.
        const int halfSpaces = key_ > 0 ? places.sharps[i] : places.flats[i];
        // Placed by the text cell's top, as the clef is: each half space above the bottom line is 5 pixels.
        glyph(key_ > 0 ? 'r' : 't', x, top - kThumbHalfSpace * halfSpaces, clefMode ? grey : active);
        x += key_ > 0 ? kSharpAdvance : kFlatAdvance;
    }
}

// ---------------------------------------------------------------------------------------------------------
// The Limits page

CTransposeRangePage::CTransposeRangePage(std::vector<std::string> staffNames, int systemCount,
                                         bool hasSelection, QWidget* parent)
    : platform::Dialog(parent), staffNames_(std::move(staffNames)), systemCount_(std::max(0, systemCount)),
      hasSelection_(hasSelection) {
    MakePage(this);
    BuildControls();
}

void CTransposeRangePage::BuildControls() {
    auto* range = new QGroupBox(tr("Range"), this);
    auto* rangeLayout = new QGridLayout(range);
    rangeLayout->addWidget(Radio(this, "&Entire Score", IDC_ENTIRE), 0, 0, 1, 5);
    rangeLayout->addWidget(Radio(this, "&Selected Area", IDC_SELECTED), 1, 0, 1, 5);
    rangeLayout->addWidget(Radio(this, "&Measure", IDC_MEASURES), 2, 0);
    rangeLayout->addWidget(new QLabel(tr("&from"), this), 2, 1);
    rangeLayout->addWidget(Edit(this, IDC_FROM), 2, 2);
    // At least 1 as the upper end, because the arrows clamp to the range and a score without
    // systems would otherwise give a high end below the low one.
    rangeLayout->addWidget(Spin(this, IDC_FROM_SPIN, IDC_FROM, 1, std::max(1, systemCount_)), 2, 3);
    rangeLayout->addWidget(new QLabel(tr("&through"), this), 3, 1);
    rangeLayout->addWidget(Edit(this, IDC_THROUGH), 3, 2);
    rangeLayout->addWidget(Spin(this, IDC_THROUGH_SPIN, IDC_THROUGH, 1, std::max(1, systemCount_)), 3, 3);
    auto* partVoice = new QGroupBox(tr("Part / Voice"), this);
    auto* pvLayout = new QGridLayout(partVoice);
    auto* part = new QComboBox(this);
    SetControlId(part, IDC_PART);
    auto* voice = new QComboBox(this);
    SetControlId(voice, IDC_VOICE);
    auto* partLabel = new QLabel(tr("&Part"), this);
    partLabel->setBuddy(part);
    auto* voiceLabel = new QLabel(tr("Part &Voice"), this);
    voiceLabel->setBuddy(voice);
    pvLayout->addWidget(partLabel, 0, 0);
    pvLayout->addWidget(part, 0, 1);
    pvLayout->addWidget(voiceLabel, 1, 0);
    pvLayout->addWidget(voice, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(range);
    layout->addWidget(partVoice);
    layout->addStretch();
    // clicked and activated are sent for the user's actions, not when ShowValues sets the
    // controls, so refreshing the page does not call the handler again.
    for (int id : {IDC_ENTIRE, IDC_SELECTED, IDC_MEASURES})
        connect(static_cast<QRadioButton*>(GetDlgItem(id)), &QRadioButton::clicked, this,
                [this] { OnRangeOrPartChanged(); });
    connect(part, &QComboBox::activated, this, [this] { OnRangeOrPartChanged(); });
}

// Entry 0 of both lists means all, so partIndex is the staff index plus 1 and voiceIndex is the
// voice number. RunTransposeCommand subtracts the 1 again.
void CTransposeRangePage::OnInitDialog() {
    auto* part = static_cast<QComboBox*>(GetDlgItem(IDC_PART));
    part->clear();
    part->addItem(tr("All Parts"));
    for (const std::string& name : staffNames_)
        part->addItem(QString::fromStdString(name));
    auto* voice = static_cast<QComboBox*>(GetDlgItem(IDC_VOICE));
    voice->clear();
    voice->addItem(tr("All Voices"));
    for (int v = 1; v <= 4; ++v)
        voice->addItem(tr("Voice %1").arg(v));
    // Set before SetEnabling, which returns at once on a page that is not initialised.
    initialised_ = true;
    ShowValues();
    SetEnabling();
}

// Writes the values to the controls. The list positions are clamped to the entries present, while
// partIndex and voiceIndex themselves stay as they are.
void CTransposeRangePage::ShowValues() {
    CheckDlgButton(IDC_ENTIRE, rangeKind == kEntireScore);
    CheckDlgButton(IDC_SELECTED, rangeKind == kSelectedArea);
    CheckDlgButton(IDC_MEASURES, rangeKind == kMeasureRange);
    SetDlgItemText(IDC_FROM, std::to_string(from));
    SetDlgItemText(IDC_THROUGH, std::to_string(through));
    static_cast<CSpinArrows*>(GetDlgItem(IDC_FROM_SPIN))->SetPos(from);
    static_cast<CSpinArrows*>(GetDlgItem(IDC_THROUGH_SPIN))->SetPos(through);
    auto* part = static_cast<QComboBox*>(GetDlgItem(IDC_PART));
    part->setCurrentIndex(std::clamp(partIndex, 0, std::max(0, part->count() - 1)));
    auto* voice = static_cast<QComboBox*>(GetDlgItem(IDC_VOICE));
    voice->setCurrentIndex(std::clamp(voiceIndex, 0, std::max(0, voice->count() - 1)));
}

bool CTransposeRangePage::ReadValues() {
    // The tab was never opened, so its controls are still unfilled; reading them would replace the
    // prepared values.
    if (!initialised_)
        return true;
    rangeKind = IsDlgButtonChecked(IDC_SELECTED)   ? kSelectedArea
                : IsDlgButtonChecked(IDC_MEASURES) ? kMeasureRange
                                                   : kEntireScore;
    partIndex = std::max(0, static_cast<QComboBox*>(GetDlgItem(IDC_PART))->currentIndex());
    voiceIndex = std::max(0, static_cast<QComboBox*>(GetDlgItem(IDC_VOICE))->currentIndex());
    // From lies in 1..systems, through in from..systems.
    const auto check = [this](int id, int low, int& value) {
        const auto typed = IntegerIn(*this, id);
        if (typed && *typed >= low && *typed <= systemCount_) {
            value = *typed;
            return true;
        }
        platform::ShowMessage(
            platform::FormatString(kIdsIntegerRange, {std::to_string(low), std::to_string(systemCount_)}),
            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        if (QWidget* edit = GetDlgItem(id))
            edit->setFocus();
        return false;
    };
    // `from` is checked first and becomes the lower limit for `through`. With 12 systems and from
    // 5, a through of 3 is refused with the range 5 to 12 and gets the focus. A refused number
    // leaves its value unchanged, and after a bad `from` the second field is not looked at.
    return check(IDC_FROM, 1, from) && check(IDC_THROUGH, from, through);
}

// Enables what the present range, part and type allow. It works from the values rather than the
// controls, so ReadValues or ShowValues has to come first.
void CTransposeRangePage::SetEnabling() {
    if (!initialised_)
        return;
    const bool measures = rangeKind == kMeasureRange;
    for (int id : {IDC_FROM, IDC_THROUGH, IDC_FROM_SPIN, IDC_THROUGH_SPIN})
        EnableDlgItem(id, measures);
    EnableDlgItem(IDC_SELECTED, hasSelection_);
    EnableDlgItem(IDC_PART, rangeKind != kSelectedArea);
    // A voice can be chosen only for a single part and a change of pitch.
    const bool voices = partIndex > 0 && typePage_ && typePage_->type == CTransposeTypePage::kPitch;
    if (!voices) {
        // Put back to All Voices, so that a voice picked earlier does not limit a run in which the
        // list is disabled.
        voiceIndex = 0;
        static_cast<QComboBox*>(GetDlgItem(IDC_VOICE))->setCurrentIndex(0);
    }
    EnableDlgItem(IDC_VOICE, voices);
}

void CTransposeRangePage::OnRangeOrPartChanged() {
    // The result is not needed: the range kind, part and voice are taken before the numbers are
    // checked, and SetEnabling depends on those.
    ReadValues();
    SetEnabling();
}

// ---------------------------------------------------------------------------------------------------------
// The Type page

std::string CTransposeTypePage::MajorName(int fifths) {
    // In order of fifths from seven flats to seven sharps, found at fifths + 7: -3 gives entry 4,
    // "Eb", and 2 gives entry 9, "D".
    static const char* const names[15] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                          "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
    return names[std::clamp(fifths, -kMaxFifths, kMaxFifths) + kMaxFifths];
}

// Same order as MajorName, each entry being the relative minor: -3 gives "C" and 2 gives "B".
std::string CTransposeTypePage::MinorName(int fifths) {
    static const char* const names[15] = {"Ab", "Eb", "Bb", "F",  "C",  "G",  "D", "A",
                                          "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
    return names[std::clamp(fifths, -kMaxFifths, kMaxFifths) + kMaxFifths];
}

// Clef mode proposes the editor's current staff. Entry 0 of the part list is All Parts, so staff 2
// becomes 3, and without a current staff (-1) the first part, 1, is used. Registering with the
// range page lets that page ask for the type.
CTransposeTypePage::CTransposeTypePage(CTransposeRangePage* range, int editorStaff, QWidget* parent)
    : platform::Dialog(parent), range_(range), clefModePart_(editorStaff < 0 ? 1 : editorStaff + 1) {
    MakePage(this);
    BuildControls();
    if (range_)
        range_->SetTypePage(this);
}

void CTransposeTypePage::BuildControls() {
    auto* grid = new QGridLayout(this);
    auto* types = new QVBoxLayout;
    types->addWidget(Radio(this, "&Clef", IDC_CLEF));
    types->addWidget(Radio(this, "&Key", IDC_KEY));
    types->addWidget(Radio(this, "Change &Pitch", IDC_PITCH));
    grid->addLayout(types, 0, 0);
    thumb_ = new CThumbKey(this);
    SetControlId(thumb_, IDC_THUMB);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    SetControlId(scroll_, IDC_SCROLL);
    auto* picture = new QHBoxLayout;
    picture->addWidget(thumb_);
    picture->addWidget(scroll_);
    grid->addLayout(picture, 0, 1);
    auto* labels = new QVBoxLayout;
    auto* major = new QLabel(QStringLiteral("C Major"), this);
    SetControlId(major, IDC_MAJOR);
    auto* minor = new QLabel(QStringLiteral("A Minor"), this);
    SetControlId(minor, IDC_MINOR);
    labels->addWidget(major);
    labels->addWidget(minor);
    grid->addLayout(labels, 0, 2);

    auto* move = new QVBoxLayout;
    move->addWidget(Check(this, "&Move notes", IDC_MOVE));
    move->addWidget(Radio(this, "&Closest", IDC_CLOSEST));
    move->addWidget(Radio(this, "&Up", IDC_UP));
    move->addWidget(Radio(this, "&Down", IDC_DOWN));
    grid->addLayout(move, 1, 0);
    auto* numbers = new QGridLayout;
    auto* halfStepsLabel = new QLabel(tr("No. of 1/2 &Steps\n(from -12 to 12)"), this);
    QLineEdit* halfStepsEdit = Edit(this, IDC_HALF_STEPS);
    halfStepsLabel->setBuddy(halfStepsEdit);
    numbers->addWidget(halfStepsLabel, 0, 0);
    numbers->addWidget(halfStepsEdit, 0, 1);
    numbers->addWidget(Spin(this, IDC_HALF_STEPS_SPIN, IDC_HALF_STEPS, -kMaxHalfSteps, kMaxHalfSteps), 0, 2);
    QCheckBox* enharmonic = Check(this, "&Enharmonically", IDC_ENHARMONIC);
    // Hidden, but still filled by OnInitDialog and read by ReadValues, so the loaded setting
    // passes through the sheet unchanged.
    enharmonic->setVisible(false);
    numbers->addWidget(enharmonic, 1, 0);
    auto* octavesLabel = new QLabel(tr("No. of &Octaves\n(from -2 to 2)"), this);
    QLineEdit* octavesEdit = Edit(this, IDC_OCTAVES);
    octavesLabel->setBuddy(octavesEdit);
    numbers->addWidget(octavesLabel, 2, 0);
    numbers->addWidget(octavesEdit, 2, 1);
    numbers->addWidget(Spin(this, IDC_OCTAVES_SPIN, IDC_OCTAVES, -kMaxOctaves, kMaxOctaves), 2, 2);
    grid->addLayout(numbers, 1, 1, 1, 2);

    auto* options = new QVBoxLayout;
    options->addWidget(Check(this, "&Adjust Stems", IDC_ADJUST_STEMS));
    options->addWidget(Check(this, "Move &rests", IDC_MOVE_RESTS));
    options->addWidget(Check(this, "&Transpose Symbols", IDC_SYMBOLS));
    options->addWidget(Check(this, "Ask for &New Chord Symbol", IDC_ASK_CHORD));
    grid->addLayout(options, 2, 0);
    auto* strategyBox = new QComboBox(this);
    SetControlId(strategyBox, IDC_STRATEGY);
    strategyBox->addItems({QStringLiteral("Keep Line-Space"), QStringLiteral("Link Accidentals to Key")});
    auto* strategyLabel = new QLabel(tr("&Strategy"), this);
    strategyLabel->setBuddy(strategyBox);
    grid->addWidget(strategyLabel, 2, 1);
    grid->addWidget(strategyBox, 2, 2);

    // The type and the direction are two groups of radio buttons on one page.
    for (const auto& group :
         {std::vector<int>{IDC_CLEF, IDC_KEY, IDC_PITCH}, std::vector<int>{IDC_CLOSEST, IDC_UP, IDC_DOWN}}) {
        // Radio buttons with the same parent exclude each other by default; without separate
        // groups, choosing Up would clear the choice of Key.
        auto* buttons = new QButtonGroup(this);
        for (int id : group)
            buttons->addButton(static_cast<QRadioButton*>(GetDlgItem(id)));
    }
    const struct {
        int id;
        int type;
    } typeButtons[] = {{IDC_CLEF, kClef}, {IDC_KEY, kKey}, {IDC_PITCH, kPitch}};
    // The type is copied into the handler, because the table is local and gone when the button is
    // clicked.
    for (const auto& b : typeButtons)
        connect(static_cast<QRadioButton*>(GetDlgItem(b.id)), &QRadioButton::clicked, this,
                [this, t = b.type] { OnTypeChanged(t); });
    for (int id : {IDC_MOVE, IDC_CLOSEST, IDC_UP, IDC_DOWN, IDC_SYMBOLS})
        connect(static_cast<QAbstractButton*>(GetDlgItem(id)), &QAbstractButton::clicked, this,
                [this] { SetEnabling(); });
    // The signal arrives after the bar has moved its slider position but before its value changes.
    // OnScroll can thus start from the old value and apply its own steps. Resetting the slider
    // position to the value afterwards keeps the bar from adding its own step on top.
    connect(scroll_, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            OnScroll(kLineUp, 0);
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            OnScroll(kLineDown, 0);
            break;
        case QAbstractSlider::SliderPageStepSub:
            OnScroll(kPageUp, 0);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            OnScroll(kPageDown, 0);
            break;
        case QAbstractSlider::SliderMove:
            OnScroll(kThumbTrack, scroll_->sliderPosition());
            break;
        default:
            break;
        }
        // The page sets the position itself.
        scroll_->setSliderPosition(scroll_->value());
    });
}

// Has to run before OnInitDialog, which copies these values into the controls. The options come
// from the saved settings, while key and clef come from the music; their opening values are kept
// as the starting point of the change.
void CTransposeTypePage::SetValues(const CTransposeSettings& s, int openKey, int openClef) {
    type = s.type;
    direction = s.direction;
    halfSteps = s.halfSteps;
    octaves = s.octaves;
    enharmonic = s.enharmonic;
    adjustStems = s.adjustStems;
    transposeSymbols = s.transposeSymbols;
    askForNewChord = s.askForNewChord;
    moveRests = s.moveRests;
    strategy = s.strategy;
    key = openingKey = std::clamp(openKey, -kMaxFifths, kMaxFifths);
    clef = openingClef = std::clamp(openClef, kFirstClef, kLastClef);
}

// The counterpart of SetValues for what is saved. Key and clef are left out, since they are taken
// from the music each time.
CTransposeSettings CTransposeTypePage::Settings() const {
    CTransposeSettings s;
    s.type = type;
    s.direction = direction;
    s.halfSteps = halfSteps;
    s.octaves = octaves;
    s.enharmonic = enharmonic;
    s.adjustStems = adjustStems;
    s.transposeSymbols = transposeSymbols;
    s.askForNewChord = askForNewChord;
    s.moveRests = moveRests;
    s.strategy = strategy;
    return s;
}

void CTransposeTypePage::OnInitDialog() {
    // A saved type outside 0 to 2 would leave no radio button checked.
    type = std::clamp(type, 0, 2);
    CheckDlgButton(IDC_CLEF, type == kClef);
    CheckDlgButton(IDC_KEY, type == kKey);
    CheckDlgButton(IDC_PITCH, type == kPitch);
    WriteDirection(direction);
    SetDlgItemText(IDC_HALF_STEPS, std::to_string(halfSteps));
    SetDlgItemText(IDC_OCTAVES, std::to_string(octaves));
    static_cast<CSpinArrows*>(GetDlgItem(IDC_HALF_STEPS_SPIN))->SetPos(halfSteps);
    static_cast<CSpinArrows*>(GetDlgItem(IDC_OCTAVES_SPIN))->SetPos(octaves);
    CheckDlgButton(IDC_ENHARMONIC, enharmonic);
    CheckDlgButton(IDC_ADJUST_STEMS, adjustStems);
    CheckDlgButton(IDC_MOVE_RESTS, moveRests);
    CheckDlgButton(IDC_SYMBOLS, transposeSymbols);
    CheckDlgButton(IDC_ASK_CHORD, askForNewChord);
    static_cast<QComboBox*>(GetDlgItem(IDC_STRATEGY))->setCurrentIndex(strategy);
    // Each mode remembers its own choice for OnTypeChanged. Key mode starts with All Parts, clef
    // mode with the part set in the constructor.
    clefModeClef_ = clef;
    keyModeKey_ = key;
    keyModePart_ = 0;
    // Only the value is set here; the Limits page shows it when its tab is first opened.
    if (range_)
        range_->partIndex = type == kClef ? clefModePart_ : 0;
    ApplyScrollRange();
    ShowKeyLabels();
    thumb_->Show(type, clef, key);
    initialised_ = true;
    SetEnabling();
}

// The one bar serves both modes: clef kinds 1 to 9, or keys -7 to 7. For a change of pitch it
// keeps its last range and SetEnabling disables it.
void CTransposeTypePage::ApplyScrollRange() {
    const QSignalBlocker block(scroll_);
    if (type == kClef) {
        scroll_->setRange(kFirstClef, kLastClef);
        scroll_->setValue(clef);
    } else if (type == kKey) {
        // Up the bar adds sharps.
        scroll_->setRange(-kMaxFifths, kMaxFifths);
        // Moving up a vertical bar lowers its value, hence the minus: two sharps stand at -2, and
        // one line up gives -3, three sharps. TakeScrollPosition turns the sign back.
        scroll_->setValue(-key);
    }
    scroll_->setSingleStep(1);
    scroll_->setPageStep(1);
}

void CTransposeTypePage::ShowKeyLabels() {
    SetDlgItemText(IDC_MAJOR, MajorName(key) + platform::LoadString(kIdsMajor));
    SetDlgItemText(IDC_MINOR, MinorName(key) + platform::LoadString(kIdsMinor));
}

// 0 means the notes are not moved, 1 up, -1 down and 2 closest. Move decides first, so the three
// direction buttons count only while it is checked.
int CTransposeTypePage::ReadDirection() const {
    if (!IsDlgButtonChecked(IDC_MOVE))
        return 0;
    if (IsDlgButtonChecked(IDC_UP))
        return 1;
    if (IsDlgButtonChecked(IDC_DOWN))
        return -1;
    return 2;
}

// Closest is also checked for 0 and for unknown values, so that a direction is ready when the user
// checks Move.
void CTransposeTypePage::WriteDirection(int value) {
    CheckDlgButton(IDC_MOVE, value != 0);
    CheckDlgButton(IDC_UP, value == 1);
    CheckDlgButton(IDC_DOWN, value == -1);
    CheckDlgButton(IDC_CLOSEST, value == 2 || value == 0 || (value != 1 && value != -1));
}

bool CTransposeTypePage::ReadValues() {
    direction = ReadDirection();
    if (direction == 2)
        CheckDlgButton(IDC_CLOSEST, 1);
    // Both edits have to hold an integer, even the one disabled for the present type. The limits
    // of 12 half steps and 2 octaves are not tested here: RunTransposeCommand clamps to them after
    // OK.
    const auto half = IntegerIn(*this, IDC_HALF_STEPS);
    const auto oct = IntegerIn(*this, IDC_OCTAVES);
    if (!half || !oct) {
        platform::ShowMessage(
            platform::FormatString(kIdsIntegerRange, {std::to_string(INT32_MIN), std::to_string(INT32_MAX)}),
            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        // When both are wrong, the half steps get the focus first.
        if (QWidget* edit = GetDlgItem(half ? IDC_OCTAVES : IDC_HALF_STEPS))
            edit->setFocus();
        return false;
    }
    halfSteps = *half;
    octaves = *oct;
    enharmonic = IsDlgButtonChecked(IDC_ENHARMONIC);
    adjustStems = IsDlgButtonChecked(IDC_ADJUST_STEMS);
    moveRests = IsDlgButtonChecked(IDC_MOVE_RESTS);
    transposeSymbols = IsDlgButtonChecked(IDC_SYMBOLS);
    askForNewChord = IsDlgButtonChecked(IDC_ASK_CHORD);
    strategy = std::max(0, static_cast<QComboBox*>(GetDlgItem(IDC_STRATEGY))->currentIndex());
    return true;
}

void CTransposeTypePage::SetEnabling() {
    if (!initialised_)
        return;
    // The bar and the key names serve clef and key mode, octaves clef mode, Move key mode, and
    // half steps the change of pitch.
    const bool notPitch = type != kPitch;
    EnableDlgItem(IDC_SCROLL, notPitch);
    EnableDlgItem(IDC_MAJOR, notPitch);
    EnableDlgItem(IDC_MINOR, notPitch);
    EnableDlgItem(IDC_OCTAVES, type == kClef);
    EnableDlgItem(IDC_OCTAVES_SPIN, type == kClef);
    EnableDlgItem(IDC_MOVE, type == kKey);
    // The directions need both key mode and a checked Move, which is why clicks on Move lead back
    // here.
    const bool directions = type == kKey && IsDlgButtonChecked(IDC_MOVE);
    for (int id : {IDC_CLOSEST, IDC_UP, IDC_DOWN})
        EnableDlgItem(id, directions);
    for (int id : {IDC_HALF_STEPS, IDC_HALF_STEPS_SPIN, IDC_ENHARMONIC})
        EnableDlgItem(id, type == kPitch);
    EnableDlgItem(IDC_ASK_CHORD, IsDlgButtonChecked(IDC_SYMBOLS));
}

// Saves what the mode being left has chosen, switches, and restores what the new mode had. With an
// opening clef of 1, choosing 3 and then going to key mode shows clef 1 again; returning to clef
// mode brings back 3. Choosing the present type again does nothing.
void CTransposeTypePage::OnTypeChanged(int newType) {
    if (newType == type)
        return;
    const int rangePart = range_ ? range_->partIndex : 0;
    if (type == kClef) {
        clefModeClef_ = clef;
        clefModePart_ = rangePart;
    } else if (type == kKey) {
        keyModeKey_ = key;
        keyModePart_ = rangePart;
    }
    type = newType;
    CheckDlgButton(IDC_CLEF, type == kClef);
    CheckDlgButton(IDC_KEY, type == kKey);
    CheckDlgButton(IDC_PITCH, type == kPitch);
    if (range_)
        range_->partIndex = type == kClef ? clefModePart_ : type == kKey ? keyModePart_ : 0;
    // The element the new mode does not edit goes back to its opening value, so the picture shows
    // one change at a time.
    if (type == kClef) {
        key = openingKey;
        clef = clefModeClef_;
    } else if (type == kKey) {
        clef = openingClef;
        key = keyModeKey_;
    }
    // The bar's range has to fit the new type before the user can scroll, because
    // TakeScrollPosition ignores a position from the other mode's range.
    ApplyScrollRange();
    ShowKeyLabels();
    thumb_->Show(type, clef, key);
    SetEnabling();
    // An open Limits page is refreshed at once, the values first and then the enabling, which may
    // reset the voice. A page not yet shown picks up partIndex when it is initialised.
    if (range_ && range_->IsInitialised()) {
        range_->ShowValues();
        range_->SetEnabling();
    }
}

void CTransposeTypePage::OnScroll(int code, int position) {
    const int low = scroll_->minimum();
    const int high = scroll_->maximum();
    // A page step stops at the middle or an end. For clefs 1 to 9 the middle is 5: page up from 7
    // goes to 5 and then to 1, page down from 5 goes to 9. For keys the middle is 0, no sharps or
    // flats.
    const int middle = (low + high) / 2;
    int at = scroll_->value();
    switch (code) {
    case kLineUp:
        --at;
        break;
    case kLineDown:
        ++at;
        break;
    case kPageUp:
        at = at > middle ? middle : low;
        break;
    case kPageDown:
        at = at < middle ? middle : high;
        break;
    case kThumbTrack:
        at = position;
        break;
    default:
        return; // the final thumb position repeats the last tracking message
    }
    // Stepping beyond either end stays at that end.
    TakeScrollPosition(std::clamp(at, low, high));
}

void CTransposeTypePage::TakeScrollPosition(int position) {
    {
        const QSignalBlocker block(scroll_);
        scroll_->setValue(position);
    }
    // A position counts only when the bar has the range of the present type. Otherwise clef and
    // key stay as they are and just the display is refreshed.
    if (type == kClef && scroll_->minimum() == kFirstClef && scroll_->maximum() == kLastClef)
        clef = position;
    else if (type == kKey && scroll_->minimum() == -kMaxFifths && scroll_->maximum() == kMaxFifths)
        key = -position;
    ShowKeyLabels();
    thumb_->Show(type, clef, key);
}

// ---------------------------------------------------------------------------------------------------------
// The sheet

CTransposeSheet::CTransposeSheet(CTransposeTypePage* type, CTransposeRangePage* range, QWidget* parent)
    : QDialog(parent), tabs_(new QTabWidget(this)), type_(type), range_(range) {
    setWindowTitle(QString::fromStdString(platform::LoadString(kIdsTranspose)));
    // addTab makes the tab widget the pages' parent, so the sheet deletes them and they stay
    // usable for as long as it exists.
    tabs_->addTab(type_, tr("Type"));
    tabs_->addTab(range_, tr("Limits"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (OnOK())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The Limits page is filled when it is first shown.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // Filled once only: a second run would write the stored values over what the user has
        // typed since.
        if (tabs_->widget(index) == range_ && !range_->IsInitialised())
            range_->OnInitDialog();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
}

// Call it after SetValues and before showing the sheet. It also sets the part that the Limits page
// will show.
void CTransposeSheet::InitPages() {
    type_->OnInitDialog();
}

// The page with the refused entry is brought to the front, since its ReadValues has put the focus
// there. Returning false keeps the sheet open.
bool CTransposeSheet::OnOK() {
    if (!type_->ReadValues()) {
        tabs_->setCurrentWidget(type_);
        return false;
    }
    if (!range_->ReadValues()) {
        tabs_->setCurrentWidget(range_);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The command

namespace {

// The key (fifths) and clef kind at the start of the music the sheet opens on.
void KeyAndClefOf(const CMeasure* measure, int& key, int& clef) {
    // No key and the treble clef are the defaults for a missing measure; a measure without a key
    // signature also keeps key 0.
    key = 0;
    clef = CClefChunk::kTrebleType;
    if (!measure)
        return;
    // Flats count as negative fifths, so a signature of three flats gives -3.
    if (const CKeySignatureChunk* signature = measure->GetKeySignature())
        key = signature->GetKind() == CKeySignatureChunk::kFlats ? -signature->GetCount()
                                                                 : signature->GetCount();
    // The clef is asked for at the first vertical event, so that a clef standing before the first
    // notes is the one found. Without an event, position 0 is used.
    int32_t at = 0;
    for (const auto& chunk : measure->Chunks())
        if (chunk->GetTag() == kTagVerticalEvent) {
            at = chunk->GetPosition();
            break;
        }
    if (const CClefChunk* found = measure->GetClefAt(at))
        clef = found->GetType();
}

} // namespace

bool RunTransposeCommand(CScoreEditor& editor, COperationRecorder& recorder, IPropertiesOwner* settings,
                         QWidget* parent, const TransposeSheetRunner& runSheet) {
    CTransposeSettings loaded;
    loaded.Load(settings);
    std::unique_ptr<CScoreSelection> selection;
    // Works on a copy, because SelectMeasureRange and ClearSelection change the editor's own
    // selection later on. A selection that yields no measures is treated as none, and Selected
    // Area is then disabled.
    if (const CScoreSelection* current = editor.GetSelection(); current && !current->IsEmpty()) {
        selection = editor.CopySelection();
        if (selection && !selection->IsEmpty())
            selection->CollectMeasures();
        if (selection && selection->Measures().empty())
            selection.reset();
    }
    CPart* part = editor.GetCurrentPart();
    CSystemManager* manager = part ? part->GetSystemManager() : nullptr;
    const int systems = manager ? manager->GetSystemCount() : 0;
    std::vector<std::string> names;
    // A missing staff still adds an empty name, so that positions in the list keep matching the
    // staff indexes.
    if (manager)
        for (int k = 0; k < manager->GetStaffCount(); ++k)
            names.push_back(manager->GetStaff(k) ? manager->GetStaff(k)->GetName() : std::string());
    const CBlockStaffRow* row = editor.GetCurrentRow();
    const int editorStaff = row ? row->GetStaffIndex() : -1;

    auto* range = new CTransposeRangePage(names, systems, selection != nullptr);
    if (selection) {
        range->rangeKind = CTransposeRangePage::kSelectedArea;
        // The page counts measures from 1 and the selection from 0: systems 3 to 5 are shown as 4
        // to 6.
        range->from = selection->FirstSystemIndex() + 1;
        range->through = selection->LastSystemIndex() + 1;
    } else {
        range->rangeKind = CTransposeRangePage::kEntireScore;
        range->from = 1;
        range->through = std::max(1, systems);
    }
    // Made after the range page, because its constructor registers itself there. Neither page has
    // a parent yet; the sheet takes both over.
    auto* type = new CTransposeTypePage(range, editorStaff);
    CTransposeSheet sheet(type, range, parent);

    // The opening key and clef come from the selection's first measure, else from the start of the
    // current row, else from the first measure the manager gives.
    const CMeasure* opening = nullptr;
    if (selection)
        opening = selection->FirstMeasure(-1);
    else if (row && !row->Measures().empty())
        opening = row->Measures().front();
    if (!opening && manager)
        opening = manager->GetFirstMeasure(false);
    int key = 0;
    int clef = CClefChunk::kTrebleType;
    KeyAndClefOf(opening, key, clef);
    type->SetValues(loaded, key, clef);
    sheet.InitPages();

    // A given runner takes the place of exec and answers with IDOK or another code; it can set the
    // pages' values directly.
    const int answer = runSheet ? runSheet(sheet, *type, *range)
                                : (sheet.exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL);
    bool transposed = false;
    if (answer == platform::IDOK && manager) {
        // Typed numbers are brought into range before they are saved and used: 30 half steps
        // become 12, -5 octaves become -2.
        type->octaves = std::clamp(type->octaves, -kMaxOctaves, kMaxOctaves);
        type->halfSteps = std::clamp(type->halfSteps, -kMaxHalfSteps, kMaxHalfSteps);
        type->Settings().Save(settings);
        // Back to a staff index; All Parts, entry 0, becomes -1. The voice below is converted in
        // the same way.
        const int staff = range->partIndex - 1;
        std::vector<CMeasure*> measures;
        if (range->rangeKind == CTransposeRangePage::kSelectedArea && selection) {
            measures = selection->Measures();
        } else if (systems > 0) {
            const bool all = range->rangeKind == CTransposeRangePage::kEntireScore;
            // Page numbers from 5 to 8 become systems 4 to 7, and the entire score runs from 0 to
            // the last system. The measures are then read from the editor's new selection.
            editor.SelectMeasureRange(all ? 0 : range->from - 1, all ? systems - 1 : range->through - 1,
                                      staff);
            if (const CScoreSelection* chosen = editor.GetSelection())
                measures = chosen->Measures();
        }
        CTransposer::Options options;
        options.oldKey = type->openingKey;
        options.newKey = type->key;
        options.voice = range->voiceIndex - 1;
        options.adjustStems = type->adjustStems;
        options.transposeSymbols = type->transposeSymbols;
        options.moveRests = type->moveRests;
        options.mode = type->type;
        options.strategy = type->strategy;
        options.oldClef = type->openingClef;
        CTransposer transposer(std::move(measures), options);
        recorder.Begin(kCaptionTranspose);
        // The first number passed to Run depends on the type: a clef kind, a difference in fifths
        // or a count of half steps. From three flats (-3) to one sharp (1), key mode passes 4.
        // Clef mode passes the octaves where the others pass the direction.
        switch (type->type) {
        case CTransposeTypePage::kClef:
            transposer.Run(recorder, type->clef, type->octaves, type->askForNewChord);
            break;
        case CTransposeTypePage::kKey:
            transposer.Run(recorder, type->key - type->openingKey, type->direction, type->askForNewChord);
            break;
        default:
            transposer.Run(recorder, type->halfSteps, type->direction, type->askForNewChord);
            break;
        }
        recorder.End();
        transposed = true;
    }
    // Done after Cancel as well, so the editor ends without a selection whatever the answer was.
    editor.ClearSelection(true);
    editor.Relayout();
    return transposed;
}

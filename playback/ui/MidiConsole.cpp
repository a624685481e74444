/*
 * Builds and drives the single window that controls MIDI playback for one model at a time.
 * Transport buttons run commands on the model's document, while the sliders and the transposition
 * list act on the model, its playback controller or the output devices directly. State comes back
 * through the registered console sink and a view proxy on the document, and notification codes
 * decide which parts are read again. Binding a model comes first: it refreshes the controls and
 * builds new track rows. On closing, the window unregisters itself at once and is deleted later by
 * the event loop.
 */
#include "playback/ui/MidiConsole.h"

#include "midi/Midi.h"
#include "midi/MidiMetaEvent.h"
#include "platform/Document.h"
#include "platform/StringTable.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackController.h"
#include "playback/TimerDll.h"
#include "playback/ui/TrPlDlg.h"
#include "score/ScoreDocument.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "timerlib/TimerWords.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// Set by the constructor and cleared wherever the console ends. ToggleFor relies on it to decide
// between creating a console, closing it and switching it to another model.
CMidiConsole* gConsole = nullptr;
// Position updates from playback to skip after the thumb was let go.
int gSkipPositionUpdates = 0;

constexpr unsigned kIdsAllDevices = 24658;
// The document's commands the console runs.
constexpr unsigned kCmdPlayPause = 32869, kCmdStop = 32870, kCmdRewind = 32871, kCmdConsole = 32872,
                   kCmdDefaultTempo = 32889, kCmdConvertMidiToZaz = 32890;
constexpr int kWidth = 664;
constexpr int kMinHeight = 260;
constexpr int kRowsTop = 176;
constexpr int kGrip = 5;
// Top of the device volume scale: 65535 is 100 percent. SetVolume and UpdateVolume convert through
// it in opposite directions.
constexpr int kFullVolume = 65535;

// Each channel is clamped separately, so a strong shift can change the hue: (240, 100, 30) shifted
// by -60 becomes (180, 40, 0).
QColor Shifted(const QColor& c, int by) {
    return QColor(std::clamp(c.red() + by, 0, 255), std::clamp(c.green() + by, 0, 255),
                  std::clamp(c.blue() + by, 0, 255));
}

// These boxes are drawn by paintEvent and are not widgets. The controls inside them have their own
// fixed coordinates in BuildControls, so moving a frame means moving those too, except the
// transport buttons, whose x is derived from the first entry.
struct Frame {
    int id;
    QRect rect;
    const char* title;
};
constexpr Frame kFrames[] = {{1116, {8, 6, 204, 112}, "Transport"},
                             {1120, {218, 6, 212, 112}, "General Volume"},
                             {1123, {436, 6, 220, 112}, "Tempo"},
                             {1126, {8, 124, 648, 30}, ""}};

// The column is an index into CTrPlDlg::Columns(), from which BuildControls takes offset and
// width. Columns 11 and 13 have no entry because the heads of 10 and 12 stretch over them.
struct Head {
    int id;
    int column;
    const char* text;
};
constexpr Head kHeads[] = {{1129, 0, "Trk"},  {1130, 3, "Name"}, {1131, 4, "Chan"},
                           {1132, 5, "Port"}, {1133, 6, "Lock"}, {1134, 7, "Instrument"},
                           {1135, 8, "M"},    {1136, 9, "S"},    {1137, 10, "Volume"},
                           {1138, 12, "Pan"}, {1139, 14, "Tr."}};

} // namespace

void CMidiConsoleViewProxy::OnUpdate(int32_t hint, const void* object) {
    NotifyMidiConsole(document, hint, object);
}

CMidiConsole* CMidiConsole::Get() {
    return gConsole;
}

// The colours are set before BuildControls because its labels copy textColour when they are made.
// The model comes last, since SetModel refreshes controls that must exist by then.
CMidiConsole::CMidiConsole(CMidi* shown) : QDialog(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    setWindowTitle(QStringLiteral("PLAYBACK CONSOLE"));
    setModal(false);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    face = buttonFace;
    background = Shifted(buttonFace, -60);
    textColour = Shifted(QApplication::palette().color(QPalette::ButtonText), 75);
    BuildControls();
    minimumFrame = QSize(kWidth, kMinHeight);
    setMinimumSize(minimumFrame);
    setMaximumWidth(kWidth);
    resize(kWidth, 420);
    gConsole = this;
    SetMidiConsoleSink(this);
    SetModel(shown);
}

// A console that was closed waits for deletion with gConsole already cleared, and a new one may
// have registered meanwhile. The test keeps the old one from unregistering its successor.
CMidiConsole::~CMidiConsole() {
    if (gConsole == this) {
        gConsole = nullptr;
        SetMidiConsoleSink(nullptr);
    }
}

IScoreDocument* CMidiConsole::GetDocument() const {
    return model ? model->GetDocument() : nullptr;
}

// Without a model GetDocument() is null, so a null argument then matches.
bool CMidiConsole::ShowsDocument(const IScoreDocument* document) const {
    return GetDocument() == document;
}

// Does nothing for a null document or one without a MIDI model. Otherwise it opens the console,
// closes it if it already shows this model, or moves the open one over to this model.
void CMidiConsole::ToggleFor(IScoreDocument* document) {
    CMidi* shown = document ? document->GetMidi() : nullptr;
    if (!shown)
        return;
    if (!gConsole) {
        auto* console = new CMidiConsole(shown);
        console->show();
        return;
    }
    if (gConsole->model == shown) {
        gConsole->CloseConsole();
        return;
    }
    gConsole->SetModel(shown);
    gConsole->show();
    gConsole->raise();
}

// Deletes immediately, unlike CloseConsole, and offers no conversion to a score. The position is
// stored first because it is read from the live window; the destructor then clears gConsole.
void CMidiConsole::DestroyConsole() {
    if (gConsole) {
        gConsole->StorePosition();
        delete gConsole;
    }
}

// --- building ------------------------------------------------------------------------------------------

void CMidiConsole::BuildControls() {
    // The helpers below enter each control in the map under its id, which is how Button, Slider,
    // Combo and Text find it later. The window owns the widgets as their Qt parent.
    auto label = [this](int id, const QRect& rect, const QString& text, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::number(id));
        l->setGeometry(rect);
        l->setAlignment(align | Qt::AlignVCenter);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, textColour);
        l->setPalette(pal);
        controls[id] = l;
        return l;
    };
    auto push = [this](int id, const QRect& rect, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        b->setGeometry(rect);
        // A QDialog otherwise treats push buttons as candidates for the Enter key. Together with
        // the missing focus this leaves the buttons to the mouse.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        controls[id] = b;
        return b;
    };
    auto slider = [this](int id, const QRect& rect, CMCScrollBar* bar) {
        bar->Create(false, rect, this, id);
        bar->SetSkin(mcimg::kSliderTrack, mcimg::kSliderThumb, 2, 0, 98, 0, 0, 0, mcimg::kSliderTrackDisabled,
                     mcimg::kSliderThumbDisabled);
        // All three sliders end in OnHScroll, which tells them apart by their id.
        connect(bar, &CMCScrollBar::Scrolled, this,
                [this](int code, int position, CMCScrollBar* from) { OnHScroll(code, position, from); });
        controls[id] = bar;
    };

    // Transport: four buttons centred in their frame, the position below them.
    struct Transport {
        int id;
        unsigned base;
        const char* text;
    };
    const Transport transport[] = {{IDC_REWIND, mcimg::kBegin, "Rewind"},
                                   {IDC_STOP, mcimg::kStop, "Stop"},
                                   {IDC_PLAY, mcimg::kPlay, "Play"},
                                   {IDC_RECORD, mcimg::kRecord, "Record"}};
    const int buttonWidth = 44, buttonHeight = 34, gap = 4;
    // The four buttons and three gaps take 4 * 44 + 3 * 4 = 188 pixels of the 204 wide frame, so
    // the first starts at 8 + (204 - 188) / 2 = 16.
    int x = kFrames[0].rect.left() + (kFrames[0].rect.width() - (4 * buttonWidth + 3 * gap)) / 2;
    for (const Transport& t : transport) {
        auto* b = new CMCButton(this);
        b->setObjectName(QString::number(t.id));
        b->setText(QString::fromUtf8(t.text));
        b->setToolTip(b->text());
        b->setGeometry(x, 26, buttonWidth, buttonHeight);
        const unsigned n = t.base + mcimg::kNormal, p = t.base + mcimg::kPressed;
        if (t.id == IDC_PLAY) {
            // The three image pairs belong to the states UpdateTransport sets: 0 idle, 1 paused, 2
            // playing.
            b->SetImages(n, p, mcimg::kPlayPaused + mcimg::kNormal, mcimg::kPlayPaused + mcimg::kPressed,
                         mcimg::kPlayPlaying + mcimg::kNormal, mcimg::kPlayPlaying + mcimg::kPressed);
            b->SetHoverImages(t.base + mcimg::kHot, mcimg::kPlayPaused + mcimg::kHot,
                              mcimg::kPlayPlaying + mcimg::kHot);
        } else if (t.id == IDC_RECORD) {
            b->SetImages(n, p, mcimg::kRecordOn + mcimg::kNormal, mcimg::kRecordOn + mcimg::kPressed);
            b->SetHoverImages(t.base + mcimg::kHot, mcimg::kRecordOn + mcimg::kHot);
        } else {
            // Stop shows its lit face (state 1) while something plays or pauses.
            b->SetImages(n, p, t.base + mcimg::kHot, p);
            b->SetHoverImages(t.base + mcimg::kHot, t.base + mcimg::kHot);
        }
        b->SetDisabledImages(t.base + mcimg::kDisabled);
        controls[t.id] = b;
        x += buttonWidth + gap;
    }
    connect(Button(IDC_PLAY), &QPushButton::clicked, this, [this] { RunDocumentCommand(kCmdPlayPause); });
    connect(Button(IDC_STOP), &QPushButton::clicked, this, [this] { RunDocumentCommand(kCmdStop); });
    connect(Button(IDC_REWIND), &QPushButton::clicked, this, [this] { RunDocumentCommand(kCmdRewind); });
    // Record has no click handler here; UpdateTransport only changes its state.
    Button(IDC_RECORD)->setEnabled(false);
    label(1127, {16, 66, 90, 16}, QStringLiteral("Measure/Beat:"));
    label(IDC_POSITION_TEXT, {110, 66, 90, 16}, QStringLiteral("1:1"));
    slider(IDC_POSITION, {16, 88, 188, 16}, new CLScroll(this));

    // General volume of a port (L and R stay checked and hidden: both sides move together).
    label(1119, {226, 26, 60, 16}, QStringLiteral("Volume:"));
    slider(IDC_VOLUME, {226, 46, 150, 16}, new CMCScrollBar(this));
    label(IDC_VOLUME_TEXT, {380, 46, 44, 16}, QStringLiteral("100%"), Qt::AlignRight);
    for (int id : {IDC_LEFT, IDC_RIGHT}) {
        auto* box = new QCheckBox(id == IDC_LEFT ? QStringLiteral("L") : QStringLiteral("R"), this);
        box->setObjectName(QString::number(id));
        box->setChecked(true);
        box->hide();
        controls[id] = box;
    }
    label(1121, {226, 80, 90, 18}, QStringLiteral("of MIDI port:"));
    auto* port = new CMCComboBox(this);
    port->Create(0, {320, 80, 100, 18}, this, IDC_PORT, true);
    // Choosing another port changes no volume, it only shows that port's value.
    connect(port, &CMCComboBox::SelChange, this, [this] { UpdateVolume(); });
    controls[IDC_PORT] = port;

    // Tempo: the slider for a model without a score, the score's own dialog otherwise.
    label(1124, {444, 26, 110, 16}, QStringLiteral("Beats per minute:"));
    slider(IDC_TEMPO, {444, 46, 160, 16}, new CMCScrollBar(this));
    label(IDC_TEMPO_TEXT, {608, 46, 40, 16}, QStringLiteral("120"), Qt::AlignRight);
    connect(push(IDC_DEFAULT_TEMPO, {444, 78, 120, 24}, QStringLiteral("Default Tempo")),
            &QPushButton::clicked, this, [this] { RunDocumentCommand(kCmdDefaultTempo); });

    // General transposition and the console's own buttons.
    label(1122, {16, 130, 150, 18}, QStringLiteral("General transposition by:"));
    auto* transpose = new CMCComboBox(this);
    transpose->Create(0, {168, 130, 44, 18}, this, IDC_TRANSPOSITION, true);
    controls[IDC_TRANSPOSITION] = transpose;
    connect(transpose, &CMCComboBox::SelChange, this, [this, transpose] {
        if (!model)
            return;
        const int value = int(transpose->GetItemData(transpose->GetCurSel()));
        model->SetGeneralTransposition(value);
        // Read back from the model, so the field holds the value the model reports after the
        // change.
        transposition = int8_t(model->GetGeneralTransposition());
        using namespace timerwords;
        // Passes the chosen value on for every channel. The cast makes a negative number wrap: -2
        // is handed over as 4294967294.
        DllMidiMessage(TypeTwo12(kTransposition, kEveryChannel, uint32_t(value)), 0);
    });
    label(1140, {216, 130, 70, 18}, QStringLiteral("halftones"));
    // Stays hidden and is not entered in controls, so Text() does not find it; it can be reached
    // by its object name.
    auto* instrument = new QLabel(QStringLiteral("Instrument..."), this);
    instrument->setObjectName(QStringLiteral("21031"));
    instrument->hide();
    connect(push(IDC_SET_INSTRUMENT, {330, 127, 110, 24}, QStringLiteral("Set Instrument ...")),
            &QPushButton::clicked, this, [] { GetMidiPortManager()->EditInstrumentSettings(); });
    connect(push(IDC_DEFAULT, {446, 127, 96, 24}, QStringLiteral("Default")), &QPushButton::clicked, this,
            &CMidiConsole::OnDefault);
    connect(push(IDC_CLOSE, {548, 127, 100, 24}, QStringLiteral("Close")), &QPushButton::clicked, this,
            &CMidiConsole::CloseConsole);

    // The column heads over the track rows.
    const auto& columns = CTrPlDlg::Columns();
    for (const Head& h : kHeads) {
        const auto& c = columns[size_t(h.column)];
        int width = c.width;
        int left = c.offset;
        // Volume and Pan each cover two columns, so the head takes in the neighbour's width and
        // the 2 pixels between them.
        if (h.column == 10 || h.column == 12)
            width += columns[size_t(h.column + 1)].width + 2;
        // The narrow check-box columns get heads wider than themselves, centred over them.
        if (width < 30) {
            // A column 18 pixels wide, for example, gets a head 30 wide that starts 6 pixels
            // further left.
            left -= (30 - width) / 2;
            width = 30;
        }
        // The 8 matches the left margin LayoutRows gives the rows, so heads and columns line up. A
        // head ends 2 pixels above the rows: 176 - 18 + 16 = 174.
        QLabel* head = label(h.id, {8 + left, kRowsTop - 18, width, 16}, QString::fromUtf8(h.text),
                             h.column == 3 || h.column == 7 ? Qt::AlignLeft : Qt::AlignHCenter);
        heads.push_back(head);
    }
    rowsTop = kRowsTop;
}

// --- the model -----------------------------------------------------------------------------------------

void CMidiConsole::SetModel(CMidi* newModel) {
    // The proxy of the former document goes before the new model is taken, so it cannot pass on
    // updates for a document no longer shown. UpdateChannels runs before Refresh, which builds the
    // rows from the model.
    proxy.reset();
    model = newModel;
    if (model) {
        model->UpdateChannels();
        if (IScoreDocument* document = model->GetDocument())
            proxy = std::make_unique<CMidiConsoleViewProxy>(document);
    }
    Refresh();
}

// Null when there is no model, when the model finds no controller, or when the controller is of
// another type. Callers have to test the result.
CPlaybackController* CMidiConsole::Controller() const {
    return model ? dynamic_cast<CPlaybackController*>(model->FindPlayController()) : nullptr;
}

// Never below 1, so the position slider's line and page steps cannot become zero.
int CMidiConsole::TicksPerQuarter() const {
    return model ? std::max(1, model->GetTicksPerQuarter()) : 1;
}

// The document carries out the command; the button does not change its own face. Without a
// document, or with one that is not a platform::Document, the click has no effect.
void CMidiConsole::RunDocumentCommand(unsigned id) {
    if (auto* document = dynamic_cast<platform::Document*>(GetDocument()))
        document->OnCmdMsg(id, nullptr);
}

// --- refreshing ----------------------------------------------------------------------------------------

void CMidiConsole::Refresh() {
    // Reads everything again from the model. Ranges are set before positions, and the port list is
    // filled before the volume is read, because the volume depends on the selected port.
    if (!model)
        return;
    UpdateTransport();
    CMCComboBox* transpose = Combo(IDC_TRANSPOSITION);
    transpose->ResetContent();
    // Values run downwards, so value v sits at index 24 - v: 24 is at 0, 0 at 24 and -24 at 48.
    // The selection below relies on that order.
    for (int v = 24; v >= -24; --v) {
        const int i = transpose->AddString(QString::asprintf("%d", v).toStdString());
        transpose->SetItemData(i, v);
    }
    transposition = int8_t(model->GetGeneralTransposition());
    transpose->SetCurSel(24 - transposition);

    CMCScrollBar* position = Slider(IDC_POSITION);
    position->SetRange(model->GetPlayStartTick(), model->GetPlayEndTick());
    UpdatePosition();

    Slider(IDC_TEMPO)->SetRange(kMinTempo, kMaxTempo);
    UpdateTempoFromModel();
    // With a score the tempo slider gives way to the Default Tempo button; without one it is the
    // other way round.
    const bool hasScore = GetDocument() && GetDocument()->GetScore();
    Slider(IDC_TEMPO)->setVisible(!hasScore);
    controls[IDC_DEFAULT_TEMPO]->setVisible(hasScore);

    Slider(IDC_VOLUME)->SetRange(0, 100);
    FillPortComboBox(GetMidiPortManager(), GetMidiPortManager()->GetOutputPortMask(), Combo(IDC_PORT), 1,
                     true);
    UpdateVolume();

    PlaceWindow();
    // The row dialog is given its model on construction, so it is replaced instead of updated. On
    // the first call rows is null and the delete does nothing.
    delete rows;
    rows = new CTrPlDlg(model, this, this);
    rows->OnInitDialog();
    // The heads are children of this window and do not scroll with the rows, so they are shifted
    // by the rows' offset.
    for (QWidget* head : heads)
        head->move(head->x() + rows->ScrollOffset().x(), head->y());
    LayoutRows();
    rows->show();
}

// Leaves 8 pixels free at the sides and below. At the minimum height of 260 the rows get 260 - 176
// - 8 = 76 pixels; the lower bound of 0 prevents a negative height.
void CMidiConsole::LayoutRows() {
    if (rows)
        rows->setGeometry(8, rowsTop, width() - 16, std::max(0, height() - rowsTop - 8));
}

// Runs once per window. Later refreshes, for instance after a change of model, leave the window
// where the user put it.
void CMidiConsole::PlaceWindow() {
    if (layoutComplete)
        return;
    const IPropertiesOwner* owner = GetProgramOwner();
    int left = owner ? prefs::GetSettingInt(owner, ProgSetting::kMidiConsoleLeft) : 100;
    int top = owner ? prefs::GetSettingInt(owner, ProgSetting::kMidiConsoleTop) : 100;
    QRect area(0, 0, 1024, 768);
    if (QScreen* screen = QApplication::primaryScreen())
        area = screen->availableGeometry().isValid() ? screen->availableGeometry() : screen->geometry();
    const QSize size = this->size().expandedTo(minimumFrame);
    // QRect::right() is the last pixel inside, hence the + 1: on an area from 0 to 1919 a window
    // 664 wide may start at 1256 at most. The inner max keeps the upper limit from falling below
    // the lower one, which std::clamp requires, when the window is larger than the screen.
    left = std::clamp(left, area.left(), std::max(area.left(), area.right() - size.width() + 1));
    top = std::clamp(top, area.top(), std::max(area.top(), area.bottom() - size.height() + 1));
    setGeometry(left, top, size.width(), size.height());
    // Set only after the geometry, because moveEvent stores positions once this is true.
    layoutComplete = true;
}

void CMidiConsole::StorePosition() {
    if (IPropertiesOwner* owner = GetProgramOwner()) {
        owner->SetSettingInt(ProgSetting::kMidiConsoleLeft, x());
        owner->SetSettingInt(ProgSetting::kMidiConsoleTop, y());
    }
}

void CMidiConsole::UpdateTransport() {
    if (!model)
        return;
    playing = model->IsPlaying();
    paused = model->IsPaused();
    // Record lights also while a recording into a piano-roll view waits for Play.
    recording = model->IsRecording() || model->HasRecordTargetView();
    // Playing is tested before paused for the Play button, so it wins if the model reports both.
    // The numbers select the image pairs given in BuildControls.
    Button(IDC_STOP)->SetState(playing || paused ? 1 : 0);
    Button(IDC_PLAY)->SetState(playing ? 2 : paused ? 1 : 0);
    Button(IDC_RECORD)->SetState(recording ? 1 : 0);
}

void CMidiConsole::ShowPosition(int tick) {
    int measure = 0, beat = 0, inBeat = 0;
    if (model)
        model->SplitTime(std::max(tick, 0), measure, beat, inBeat);
    // SplitTime counts from zero while the display counts from one, so measure 0, beat 0 reads
    // "1:1". The same text appears without a model.
    static_cast<QLabel*>(controls[IDC_POSITION_TEXT])
        ->setText(QString::asprintf("%d:%d", measure + 1, beat + 1));
}

// Leaves slider and readout alone while the thumb is being dragged, so playback does not pull it
// away from the mouse.
void CMidiConsole::UpdatePosition() {
    if (!model || positionDragged)
        return;
    // Each call that gets here uses up one skip, including the call made for a transport
    // notification.
    if (gSkipPositionUpdates > 0) {
        --gSkipPositionUpdates;
        return;
    }
    CPlaybackController* controller = Controller();
    const int tick = std::max(controller ? controller->GetCurrentTick() : 0, 0);
    Slider(IDC_POSITION)->SetPos(tick);
    ShowPosition(tick);
}

void CMidiConsole::UpdateTempoReadout() {
    static_cast<QLabel*>(controls[IDC_TEMPO_TEXT])
        ->setText(QString::asprintf("%3d", int(std::lround(tempo))));
}

// The running controller's tempo takes precedence over the model's initial tempo, and the default
// applies when neither exists.
void CMidiConsole::UpdateTempoFromModel() {
    if (!model)
        return;
    int32_t microseconds = CMidiTempo::kDefaultMicroseconds;
    if (CPlaybackController* controller = Controller())
        microseconds = controller->GetTempo();
    else if (CMidiTempo* initial = model->GetInitialTempo())
        microseconds = initial->GetMicroseconds();
    // Converts microseconds per quarter note to beats per minute: 500000 gives 120, 450000 gives
    // 133.33. The field keeps the fraction while readout and slider show 133. Zero or negative
    // input falls back to 120, which also avoids a division by zero.
    tempo = microseconds > 0 ? 60000000.0 / microseconds : 120.0;
    UpdateTempoReadout();
    Slider(IDC_TEMPO)->SetPos(int(std::lround(tempo)));
}

void CMidiConsole::FillPortComboBox(CMidiPortManager* ports, uint32_t mask, CMCComboBox* combo, int style,
                                    bool allDevices) {
    if (!ports || !combo)
        return;
    combo->ResetContent();
    // Matching devices are counted first because the entry for all devices has to come before them
    // and is only added when there are at least two.
    int count = 0;
    for (const CMidiOutDevice& device : ports->GetOutputDevices())
        count += device.IsInPortMask(mask) ? 1 : 0;
    // The item data -1 stands for all ports. UpdateVolume and SetVolume test for this value.
    if (allDevices && count > 1)
        combo->SetItemData(combo->AddString(platform::LoadString(kIdsAllDevices)), -1);
    for (const CMidiOutDevice& device : ports->GetOutputDevices()) {
        if (!device.IsInPortMask(mask))
            continue;
        const int port = device.GetPortNumber();
        // Style 0 shows the port number, style 1 a letter (port 0 is A, port 2 is C), and any
        // other style the device name. The item data is the port number in each case.
        std::string text = style == 0   ? QString::asprintf("%d", port).toStdString()
                           : style == 1 ? QString::asprintf("%c", 'A' + port).toStdString()
                                        : device.GetName();
        combo->SetItemData(combo->AddString(text), port);
    }
    combo->SetCurSel(0);
}

// Copies the model's volumes into the devices the selection covers and shows the loudest side
// found among them. With no matching device it shows 0%.
void CMidiConsole::UpdateVolume() {
    if (!model)
        return;
    CMidiPortManager* ports = GetMidiPortManager();
    CMCComboBox* port = Combo(IDC_PORT);
    const intptr_t chosen = port->GetItemData(port->GetCurSel());
    int value = 0;
    for (CMidiOutDevice& device : ports->GetOutputDevices()) {
        const int number = device.GetPortNumber();
        const bool counts = chosen == -1 ? device.IsInPortMask(ports->GetOutputPortMask()) : number == chosen;
        if (!counts)
            continue;
        device.SetVolumes(model->GetPortVolumeLeft(number), model->GetPortVolumeRight(number));
        value = std::max({value, device.GetLeftVolume(), device.GetRightVolume()});
    }
    volume = value * 100.0 / kFullVolume;
    static_cast<QLabel*>(controls[IDC_VOLUME_TEXT])
        ->setText(QString::asprintf("%d%%", int(std::lround(volume))));
    Slider(IDC_VOLUME)->SetPos(int(std::lround(volume)));
}

// Writes the volume to the model, the device object and, where supported, the device itself, for
// the chosen port or for all ports in the mask. Both sides get the same value, so a former
// difference between left and right is lost.
void CMidiConsole::SetVolume(double percent) {
    if (!model)
        return;
    using namespace timerwords;
    CMidiPortManager* ports = GetMidiPortManager();
    CMCComboBox* port = Combo(IDC_PORT);
    const intptr_t chosen = port->GetItemData(port->GetCurSel());
    // Truncates, so 50 percent becomes 32767. One percent is about 655 steps, so the rounding in
    // UpdateVolume still returns to 50.
    const int value = int(percent * kFullVolume / 100);
    constexpr uint32_t kSupportsVolume = 2;
    for (CMidiOutDevice& device : ports->GetOutputDevices()) {
        const int number = device.GetPortNumber();
        const bool counts = chosen == -1 ? device.IsInPortMask(ports->GetOutputPortMask()) : number == chosen;
        if (!counts)
            continue;
        // The model has to be written before UpdateVolume runs at the end, since that reads the
        // volume back from it.
        model->SetPortVolumeLeft(value, number);
        model->SetPortVolumeRight(value, number);
        device.SetVolumes(value, value);
        if (device.GetCaps().support & kSupportsVolume)
            device.SendVolume();
        // Sent for a single chosen port only, and in percent, not on the 65535 scale.
        if (chosen != -1)
            DllMidiMessage(TypePortValue(kPortVolume, uint32_t(number), uint32_t(std::lround(percent))), 0);
    }
    UpdateVolume();
}

// The controller gets a rounded whole number, while the field keeps the value as passed. The
// slider is not moved here; OnHScroll has already set it.
void CMidiConsole::SetTempo(double bpm) {
    CPlaybackController* controller = Controller();
    // If no controller is found, the model is asked for one through GetPlayController, so a tempo
    // can be set before playback starts.
    if (!controller && model)
        controller = dynamic_cast<CPlaybackController*>(model->GetPlayController());
    if (controller)
        controller->SetTempoOverride(int(std::lround(bpm)));
    tempo = bpm;
    UpdateTempoReadout();
}

// Turns a scroll code into a new value, then limits and applies it according to the slider. Volume
// and tempo take effect during the drag; the play position moves only when the thumb is released.
void CMidiConsole::OnHScroll(int code, int position, QWidget* from) {
    auto* slider = qobject_cast<CMCScrollBar*>(from);
    if (!model || !slider)
        return;
    int minimum = 0, maximum = 0;
    slider->GetRange(minimum, maximum);
    const int current = slider->GetPos();
    const int id = slider->GetId();
    // With 480 ticks per quarter note, a line step on the position slider is 480 ticks and a page
    // step 8 * 480 = 3840. Volume and tempo move by 1 and 10.
    const int line = id == IDC_POSITION ? TicksPerQuarter() : 1;
    const int page = id == IDC_POSITION ? 8 * TicksPerQuarter() : 10;
    int value = current;
    switch (code) {
    case mcsb::kLineLeft:
        value = current - line;
        break;
    case mcsb::kLineRight:
        value = current + line;
        break;
    case mcsb::kPageLeft:
        value = current - page;
        break;
    case mcsb::kPageRight:
        value = current + page;
        break;
    case mcsb::kThumbTrack:
        if (id == IDC_POSITION) {
            // Dragging only shows where the thumb is; the play position moves when it is let go.
            positionDragged = true;
            ShowPosition(position);
            return;
        }
        value = position;
        break;
    case mcsb::kThumbPosition:
        value = position;
        break;
    case mcsb::kLeft:
        value = minimum;
        break;
    case mcsb::kRight:
        value = maximum;
        break;
    default:
        return;
    }
    if (id == IDC_POSITION) {
        // The inner max keeps the limits in order for std::clamp when the range is empty or
        // reversed.
        value = std::clamp(value, minimum, std::max(minimum, maximum));
        // Has to be worked out before the flag is cleared. The flag itself is cleared before
        // MoveTo, because UpdatePosition ignores updates while it is set.
        const bool released = positionDragged && code == mcsb::kThumbPosition;
        positionDragged = false;
        slider->SetPos(value);
        ShowPosition(value);
        // The move's own update is shown; the thumb is not pulled back by the updates that follow.
        gSkipPositionUpdates = 0;
        if (auto* controller = dynamic_cast<CPlaybackController*>(model->GetPlayController()))
            controller->MoveTo(value);
        // Set again because updates arriving during MoveTo may have moved the thumb.
        slider->SetPos(value);
        ShowPosition(value);
        if (released)
            gSkipPositionUpdates = 2;
    } else if (id == IDC_VOLUME) {
        value = std::clamp(value, 0, 100);
        slider->SetPos(value);
        SetVolume(value);
    } else if (id == IDC_TEMPO) {
        value = std::clamp(value, kMinTempo, kMaxTempo);
        slider->SetPos(value);
        SetTempo(value);
    }
}

// Restores the default channels and controller settings. Whether the model was playing is noted
// before Stop, so that playback can be resumed once everything has been reset.
void CMidiConsole::OnDefault() {
    if (!model)
        return;
    StorePosition();
    const bool wasPlaying = model->IsPlaying();
    model->Stop();
    GetMidiPortManager()->AllocateChannels(model);
    if (CPlaybackController* controller = Controller())
        controller->RestoreDefaults();
    UpdateTempoFromModel();
    if (wasPlaying)
        model->StartPlayback();
    if (rows)
        rows->RefreshRows(nullptr, 0, CTrPlDlg::kColumns);
}

// The shift is relative and adds up, so callers pass the change in scroll position, not the offset
// itself.
void CMidiConsole::ShiftColumnHeads(int dx) {
    for (QWidget* head : heads)
        head->move(head->x() + dx, head->y());
}

// --- notifications -------------------------------------------------------------------------------------

int CMidiConsole::UpdateFromNotification(IScoreDocument* document, int32_t code, const void* object) {
    // A null document counts as a message for whichever document is shown. Returns 1 if the code
    // was handled and 0 if it was ignored.
    if (!model || (document && document != GetDocument()) || code < 0 || code > consolecode::kLastCode)
        return 0;
    // The cast is unchecked, so senders of the volume, pan, transposition and program codes must
    // pass a CMidiInstrument or null. The other codes do not use it.
    auto* instrument = static_cast<CMidiInstrument*>(const_cast<void*>(object));
    switch (code) {
    case consolecode::kAllRows:
        if (rows)
            rows->RefreshRows(nullptr, 0, CTrPlDlg::kColumns);
        break;
    // These codes rebuild the whole console, including the track rows; the named codes update only
    // the parts they concern.
    case 5:
    case 6:
    case 8:
    case 9:
    case 19:
        Refresh();
        break;
    case consolecode::kTransport:
        UpdateTransport();
        UpdatePosition();
        UpdateTempoFromModel();
        if (rows) {
            rows->RefreshRows(nullptr, 10, 14);
            rows->RefreshRows(nullptr, 4, 7);
        }
        break;
    case consolecode::kTempo:
        UpdateTempoFromModel();
        break;
    case consolecode::kVolume:
        if (rows)
            rows->RefreshRows(instrument, 10, 11);
        break;
    case consolecode::kPan:
        if (rows)
            rows->RefreshRows(instrument, 12, 13);
        break;
    case consolecode::kTransposition:
        if (rows)
            rows->RefreshRows(instrument, 14, 14);
        break;
    case consolecode::kProgram:
        if (rows)
            rows->RefreshRows(instrument, 4, 7);
        break;
    default:
        return 0;
    }
    return 1;
}

// Unlike in UpdateFromNotification, a null document is no wildcard here: it matches only when the
// console has no document itself.
void CMidiConsole::UpdatePosition(IScoreDocument* document) {
    if (document == GetDocument())
        UpdatePosition();
}

// Lets go of the document without running any command on it. The model is cleared at once, so
// events that still reach the window before its deletion find nothing to act on.
void CMidiConsole::DocumentClosing(IScoreDocument* document) {
    if (document && document == GetDocument()) {
        StorePosition();
        hide();
        model = nullptr;
        proxy.reset();
        // Deletion waits for the event loop, so the call in progress can still finish on a live
        // object.
        deleteLater();
        if (gConsole == this) {
            gConsole = nullptr;
            SetMidiConsoleSink(nullptr);
        }
    }
}

void CMidiConsole::CloseConsole() {
    // A second call, or one on a console already replaced, ends here, so the conversion is not
    // offered twice.
    if (gConsole != this)
        return;
    StorePosition();
    IScoreDocument* document = GetDocument();
    // Document and score are looked up now because GetDocument() goes through the model, which is
    // cleared below.
    const bool withoutScore = document && !document->GetScore();
    auto* target = dynamic_cast<platform::Document*>(document);
    gConsole = nullptr;
    SetMidiConsoleSink(nullptr);
    model = nullptr;
    hide();
    // The Close button's own click can lead here, and deleting the window directly would destroy
    // that button while its signal is still being delivered.
    deleteLater();
    // A model of its own is offered as a score next.
    if (withoutScore && target)
        target->OnCmdMsg(kCmdConvertMidiToZaz, nullptr);
}

// --- the parts -----------------------------------------------------------------------------------------

CMCButton* CMidiConsole::Button(int id) const {
    // This and the two lookups below return null for an unknown id and also for a control of
    // another type. Most callers in the class use the result untested, so their ids must be
    // created in BuildControls.
    auto it = controls.find(id);
    return it == controls.end() ? nullptr : qobject_cast<CMCButton*>(it->second);
}

CMCScrollBar* CMidiConsole::Slider(int id) const {
    auto it = controls.find(id);
    return it == controls.end() ? nullptr : qobject_cast<CMCScrollBar*>(it->second);
}

CMCComboBox* CMidiConsole::Combo(int id) const {
    auto it = controls.find(id);
    return it == controls.end() ? nullptr : qobject_cast<CMCComboBox*>(it->second);
}

// Works for labels only; any other control or an unknown id gives an empty string.
QString CMidiConsole::Text(int id) const {
    auto it = controls.find(id);
    auto* label = it == controls.end() ? nullptr : qobject_cast<QLabel*>(it->second);
    return label ? label->text() : QString();
}

// --- the window ----------------------------------------------------------------------------------------

void CMidiConsole::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background);
    p.setPen(textColour);
    for (const Frame& f : kFrames) {
        // With a one pixel pen drawRect paints one pixel beyond the rectangle's width and height,
        // so both are reduced by 1 to stay inside.
        p.drawRect(f.rect.adjusted(0, 0, -1, -1));
        if (*f.title)
            p.drawText(f.rect.adjusted(8, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(f.title));
    }
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CMidiConsole::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // QDialog would answer Escape by merely hiding the window, leaving gConsole set. The
        // document's console command is run in its place.
        RunDocumentCommand(kCmdConsole);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CMidiConsole::closeEvent(QCloseEvent* event) {
    // The event is refused because CloseConsole hides the window and schedules its deletion
    // itself.
    event->ignore();
    CloseConsole();
}

void CMidiConsole::moveEvent(QMoveEvent* event) {
    // Moves made before PlaceWindow has finished must not overwrite the stored position it is
    // about to use.
    if (layoutComplete)
        StorePosition();
    QDialog::moveEvent(event);
}

void CMidiConsole::resizeEvent(QResizeEvent* event) {
    LayoutRows();
    QDialog::resizeEvent(event);
}

void CMidiConsole::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Kept in screen coordinates, because coordinates relative to the window would shift as the
    // window moves under the mouse.
    dragFrom = event->globalPosition().toPoint();
    // The lowest 5 pixels resize and the rest moves the window: at a height of 420 the grip starts
    // at y = 415. The window is frameless, so it handles both itself.
    resizing = event->position().y() >= height() - kGrip;
    draggingWindow = !resizing;
}

void CMidiConsole::mouseMoveEvent(QMouseEvent* event) {
    const QPoint now = event->globalPosition().toPoint();
    // The distance since the last event, not since the press, which is why dragFrom is advanced
    // after each step.
    const QPoint delta = now - dragFrom;
    if (draggingWindow) {
        move(pos() + delta);
        dragFrom = now;
    } else if (resizing) {
        // Only the height changes; the width is the console's own.
        const int height = std::max(minimumFrame.height(), this->height() + delta.y());
        if (height != this->height()) {
            resize(width(), height);
            LayoutRows();
        }
        dragFrom = now;
    }
    setCursor(event->position().y() >= height() - kGrip ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

void CMidiConsole::mouseReleaseEvent(QMouseEvent*) {
    draggingWindow = resizing = false;
}

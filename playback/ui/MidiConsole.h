#pragma once
// The playback console: a modeless window over one document's MIDI model with the transport, the play
// position as measure and beat, the general volume of the output ports, a general transposition, a tempo
// slider that overrides the model's tempo, and one row per instrument of every track (the track player).
// At most one exists; it follows the document it was last opened for.
#include "playback/MidiConsoleNotify.h"
#include "playback/ui/ConsoleControls.h"

#include <QDialog>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CMidi;
class CMidiPortManager;
class CPlaybackController;
class CTrPlDlg;
class QLabel;

namespace platform {
class Document;
}

// Stands for the console among the document's views: the document's updates reach the console through it.
class CMidiConsoleViewProxy {
public:
    explicit CMidiConsoleViewProxy(IScoreDocument* document) : document(document) {}
    IScoreDocument* GetDocument() const { return document; }
    void OnUpdate(int32_t hint, const void* object);

private:
    IScoreDocument* document;
};

class CMidiConsole : public QDialog, public IMidiConsoleSink {
    Q_OBJECT
public:
    // Control ids of the console.
    enum : int {
        IDC_VOLUME = 20888,
        IDC_VOLUME_TEXT = 1118,
        IDC_PORT = 21131,
        IDC_LEFT = 20992,
        IDC_RIGHT = 20993,
        IDC_TRANSPOSITION = 21129,
        IDC_TEMPO = 20889,
        IDC_TEMPO_TEXT = 1125,
        IDC_DEFAULT_TEMPO = 2109,
        IDC_POSITION = 21103,
        IDC_POSITION_TEXT = 1128,
        IDC_REWIND = 20983,
        IDC_STOP = 20984,
        IDC_PLAY = 20985,
        IDC_RECORD = 20986,
        IDC_CLOSE = 20991,
        IDC_DEFAULT = 20994,
        IDC_SET_INSTRUMENT = 21032,
    };
    static constexpr int kMinTempo = 20, kMaxTempo = 300;

    explicit CMidiConsole(CMidi* model);
    ~CMidiConsole() override;

    // The single console, or null.
    static CMidiConsole* Get();
    // The document's console command: opens a console for its model, closes the one that shows it, or
    // moves the console over to it.
    static void ToggleFor(IScoreDocument* document);
    // Closes the console without further commands (at exit).
    static void DestroyConsole();

    CMidi* GetModel() const { return model; }
    IScoreDocument* GetDocument() const;
    void SetModel(CMidi* newModel);
    void Refresh();
    void UpdatePosition();
    void UpdateTransport();
    void UpdateVolume();
    void UpdateTempoFromModel();
    void SetVolume(double percent);
    void SetTempo(double bpm);
    void OnHScroll(int code, int position, QWidget* slider);
    // The Close button and the window's close: the console goes.
    void CloseConsole();
    void OnDefault();
    // The track rows scrolled sideways by dx: the column heads follow.
    void ShiftColumnHeads(int dx);
    // Runs a command of the shown document (the transport buttons, Escape).
    void RunDocumentCommand(unsigned id);

    static void FillPortComboBox(CMidiPortManager* ports, uint32_t mask, CMCComboBox* combo, int style,
                                 bool allDevices);

    // IMidiConsoleSink.
    int UpdateFromNotification(IScoreDocument* document, int32_t code, const void* object) override;
    void UpdatePosition(IScoreDocument* document) override;
    void DocumentClosing(IScoreDocument* document) override;
    bool ShowsDocument(const IScoreDocument* document) const override;

    // The parts a test or the track rows reach.
    CMCButton* Button(int id) const;
    CMCScrollBar* Slider(int id) const;
    CMCComboBox* Combo(int id) const;
    QString Text(int id) const;
    CTrPlDlg* Rows() const { return rows; }
    double GetShownTempo() const { return tempo; }
    bool IsPositionDragged() const { return positionDragged; }
    QColor StaticTextColour() const { return textColour; }
    QColor FaceColour() const { return face; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void BuildControls();
    CPlaybackController* Controller() const;
    void PlaceWindow();
    void StorePosition();
    void ShowPosition(int tick);
    void UpdateTempoReadout();
    int TicksPerQuarter() const;
    void LayoutRows();

    CMidi* model = nullptr;
    std::unique_ptr<CMidiConsoleViewProxy> proxy;
    std::map<int, QWidget*> controls;
    std::vector<QWidget*> heads;
    CTrPlDlg* rows = nullptr;
    bool playing = false, paused = false, recording = false;
    double volume = 100;
    double tempo = 120;
    int8_t transposition = 0;
    bool positionDragged = false;
    bool layoutComplete = false;
    QSize minimumFrame;
    QColor face, background, textColour;
    // Mouse drag of the window: the press point, and whether the bottom edge is being pulled.
    QPoint dragFrom;
    bool draggingWindow = false;
    bool resizing = false;
    int rowsTop = 0;
};

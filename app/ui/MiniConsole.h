#pragma once
// The mini console of the main frame: the transport buttons (to the beginning, stop, play/pause, record)
// acting on the score document of the active view, and the spring-loaded tempo slider that scales the
// playing tempo while it is held.
#include <QObject>

#include <functional>

class CBVToolBoxSlider;
class IScoreDocument;
class QToolBar;

namespace platform {
class CmdUI;
class Document;
} // namespace platform

class CBVMiniConsole : public QObject {
    Q_OBJECT
public:
    enum : unsigned { ID_BEGIN = 1171, ID_STOP = 1172, ID_PLAY = 1173, ID_RECORD = 1174, ID_SLIDER = 1175 };

    // `bar` receives the slider; `activeDocument` gives the document of the main frame's active view.
    CBVMiniConsole(QToolBar* bar, std::function<platform::Document*()> activeDocument);
    ~CBVMiniConsole() override;

    void OnCommand(unsigned id);
    void OnUpdate(platform::CmdUI& ui);
    void EnableTransport(bool enable);
    bool IsTransportEnabled() const { return transportEnabled; }
    void OnDocumentHint(IScoreDocument* document, int hint);
    void UpdateTransport(IScoreDocument* document);
    bool IsPlayChecked() const { return playChecked; }
    bool IsRecordChecked() const { return recordChecked; }
    CBVToolBoxSlider* Slider() const { return slider; }

private:
    std::function<platform::Document*()> activeDocument;
    CBVToolBoxSlider* slider = nullptr;
    bool transportEnabled = true;
    bool playChecked = false;
    bool recordChecked = false;
};

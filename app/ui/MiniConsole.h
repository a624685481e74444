#pragma once
// The mini console of the main frame: a small tool box of four transport buttons (to the beginning, stop,
// play/pause, record) acting on the score document of the active view, and the spring-loaded tempo slider
// that scales the playing tempo while it is held. It lays itself out in one fixed size.
#include "editing/ui/ToolBox.h"

#include <functional>

class IScoreDocument;

namespace platform {
class CmdUI;
class CommandTable;
class Document;
} // namespace platform

class CBVMiniConsole : public CBVToolBox {
    Q_OBJECT
public:
    enum : unsigned { ID_BEGIN = 1171, ID_STOP = 1172, ID_PLAY = 1173, ID_RECORD = 1174, ID_SLIDER = 1175 };
    static constexpr int kWidth = 124;
    static constexpr int kHeight = 44;

    // `commands` routes the buttons' clicks and states; `activeDocument` gives the document of the main
    // frame's active view.
    CBVMiniConsole(QWidget* frame, platform::CommandTable* commands,
                   std::function<platform::Document*()> activeDocument);
    ~CBVMiniConsole() override;

    // The buttons in a row from the top-left corner, the slider under them; always 124 x 44.
    void Layout();
    void OnCommand(unsigned id);
    void OnUpdate(platform::CmdUI& ui);
    void EnableTransport(bool enable);
    bool IsTransportEnabled() const { return transportEnabled; }
    void OnDocumentHint(IScoreDocument* document, int hint);
    void UpdateTransport(IScoreDocument* document);
    bool IsPlayChecked() const { return playChecked; }
    bool IsRecordChecked() const { return recordChecked; }
    CBVToolBoxBtn* Button(unsigned id) const;
    CBVToolBoxSlider* Slider() const { return slider; }

    QSize sizeHint() const override { return {kWidth, kHeight}; }

private:
    std::function<platform::Document*()> activeDocument;
    CBVToolBoxSlider* slider = nullptr;
    bool transportEnabled = true;
    bool playChecked = false;
    bool recordChecked = false;
};

#pragma once
// Document window of the MIDI template and base of the score frame: the document's title, a window
// number when the document has several windows, and a suffix set by the document.
#include "platform/ui/ChildFrame.h"

#include <string>

namespace app {

class CChildFrame : public platform::ChildFrame {
    Q_OBJECT
public:
    // Longest document title shown before the number and suffix.
    static constexpr int kMaxTitle = 516;

    explicit CChildFrame(QWidget* parent = nullptr);
    void SetTitleSuffix(const std::string& suffix);
    const std::string& TitleSuffix() const { return titleSuffix_; }
    void OnUpdateFrameTitle() override;

private:
    std::string titleSuffix_;
};

} // namespace app

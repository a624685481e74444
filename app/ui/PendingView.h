#pragma once
// Stand-in view for the document kinds whose own views are not built yet: an empty page that tells the
// main frame which layout of bars to show.
#include "platform/ui/View.h"

class QTimer;

namespace app {

// View kinds as the application reports them: 1 score, 2 MIDI, 4 page image.
enum ViewKind : int { VIEW_SCORE = 1, VIEW_MIDI = 2, VIEW_IMAGE = 4 };

// A score view's two window timers are kept by the stand-in, so that its document autosaves and asks
// about a retrieved file: the one-minute tick feeds autosave, the one-second start-up timer waits for the
// document to be ready and then asks once whether to save a retrieved file under a new name.
class CPendingView : public platform::View {
    Q_OBJECT
public:
    static constexpr int kMinuteMs = 60000;
    static constexpr int kStartupMs = 1000;

    explicit CPendingView(int kind);
    int Kind() const { return kind_; }
    void OnActivateView(bool activate) override;

    // What the timers run.
    void OnMinuteTick();
    void OnStartupTick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int kind_;
    QTimer* minuteTimer_ = nullptr;
    QTimer* startupTimer_ = nullptr;
};

// The kind of a view (0 for none or another view). Views announce it with the property "bvViewKind".
int ViewKindOf(const platform::View* view);

} // namespace app

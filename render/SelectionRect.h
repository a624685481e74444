#pragma once
// The rubber-band rectangle the user drags in the score view: selecting, zooming to a rectangle, spanning
// insertions. Each corner is kept in device pixels of the laid-out content and in page units; the previous
// position of the moving corner and the scroll positions of the last two drawings let an exclusive-or frame
// be erased correctly while the view scrolls during the drag.
#include "platform/Geometry.h"

#include <cstdint>
#include <memory>

// One corner of the band: device pixels at the current zoom and page units (1/9144 inch).
struct TZoomedPoint {
    int32_t deviceX = 0;
    int32_t deviceY = 0;
    int32_t pageX = 0;
    int32_t pageY = 0;
    int32_t extra = 0; // carried along, left alone by the band
};

// A corner from a page point at `zoom` percent: device values trunc(p x zoom x 0.01).
TZoomedPoint SetZoomedSize(platform::Point page, double zoom);

class CSelectionRect {
public:
    // A drag that moves more than this many device pixels on either axis is a drag, not a click.
    static constexpr int kLargeEnough = 40;

    CSelectionRect() = default;
    virtual ~CSelectionRect() = default;

    void Start(const TZoomedPoint& corner);
    void Track(const TZoomedPoint& corner);
    TZoomedPoint GetAnchor() const { return anchor_; }
    TZoomedPoint GetCurrent() const { return current_; }
    TZoomedPoint GetPrevious() const { return previous_; }
    bool IsLargeEnough() const;
    void UpdateDirection() { upward_ = current_.deviceY < anchor_.deviceY; }
    bool IsUpward() const { return upward_; }

    // The frames to draw with exclusive-or: `newFrame` from the anchor to the current corner, `oldFrame` from
    // the anchor to the previous one (null on the first drawing: nothing to erase), and `clip` moved by
    // how far the view scrolled since the drawing before.
    void GetDragRects(std::unique_ptr<platform::Rect>& oldFrame, std::unique_ptr<platform::Rect>& newFrame,
                      const platform::Rect& clip, platform::Rect& shiftedClip, int scrollX, int scrollY);

    // The editor's reset: shown is the editor's own, the next drawing has nothing to erase.
    void Reset(bool shown) {
        shown_ = shown;
        firstDraw_ = true;
    }
    bool IsShown() const { return shown_; }
    bool IsFirstDraw() const { return firstDraw_; }

private:
    TZoomedPoint anchor_;
    TZoomedPoint current_;
    TZoomedPoint previous_;
    int32_t lastScrollX_ = 0;
    int32_t lastScrollY_ = 0;
    int32_t earlierScrollX_ = 0;
    int32_t earlierScrollY_ = 0;
    bool firstDraw_ = true;
    bool upward_ = false;
    bool shown_ = false;
};

#pragma once
// A whole page reduced to fit a control: black-and-white pages by ink density into grey, so that thin staff
// lines stay visible at small sizes; other pages stretched. Also draws a crop rectangle and finds the
// rectangle that holds a page's content.
#include "images/Gear.h"

#include <QImage>
#include <QWidget>

namespace images {

class CPreviewWnd : public QWidget {
    Q_OBJECT
public:
    explicit CPreviewWnd(QWidget* parent = nullptr);

    bool ShowGear(CGear& gear, bool keepCopy);
    bool ShowImage(TPageImage* image, bool keepCopy);
    bool ShowImageFile(const char* path, int page);
    bool ShowPageImage(const TPageImage* image);
    void Clear();
    // Content rectangle of the kept gear's page in preview pixels; false when none.
    bool FindContentRect(QRect* rect);

    int Scale() const { return scale_; }
    QSize PreviewSize() const { return preview_.size(); }
    QPoint PreviewPosition() const { return position_; }
    const QImage& Preview() const { return preview_; }
    CGear& Gear() { return gear_; }
    void SetInvertedDisplay(bool inverted) {
        inverted_ = inverted;
        update();
    }
    bool InvertedDisplay() const { return inverted_; }
    // In preview pixels; empty for none.
    void SetCropRect(const QRect& rect) {
        crop_ = rect;
        update();
    }
    QRect CropRect() const { return crop_; }

    // The reduction divisor for a page of w x h pixels in a client area of cw x ch.
    static int ScaleFor(int w, int h, int cw, int ch);
    // The grey preview of a normalised black-and-white page (clear bits are ink).
    static QImage DensityPreview(const TPageImage* page, int scale);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool ownsCopy_ = false;
    int imageWidth_ = 0, imageHeight_ = 0;
    int scale_ = 1;
    QPoint position_;
    bool inverted_ = false;
    QImage preview_;
    QRect crop_;
    CGear gear_;
};

} // namespace images

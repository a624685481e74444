#pragma once
// The picture pagestruct draws with --png: the page (ink grey, paper white) with coloured marks over it,
// written as a PNG through zlib, so that the tool itself needs no Qt Gui.
#include "images/PageImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pagestruct {

struct TColour {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

class CPageCanvas {
public:
    explicit CPageCanvas(const images::TPageImage* page);

    bool IsValid() const { return !rgb_.empty(); }
    // Lines and outlines are drawn with a square pen `width` pixels wide, centred on the path.
    void SetPen(TColour colour, int width);
    void Line(int x0, int y0, int x1, int y1);
    void Ellipse(int left, int top, int width, int height);
    // Replaces the file only once all of it is written.
    bool SavePng(const std::string& path) const;

private:
    void Dot(int x, int y);

    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> rgb_;
    TColour colour_;
    int pen_ = 1;
};

} // namespace pagestruct

#pragma once
// Draws one guitar chord symbol: the fret grid with its nut, dots on fingered strings, rings on open
// strings, crosses on muted ones, barre arcs, the number of the first fret and the chord name. The score's
// chord symbols draw through CScoreDrawContext::DrawGuitarChord; the chord editor's diagram control uses
// it directly on its own device context. Every size follows from one size value and the zoom.
#include "notation/GuitarChordData.h"
#include "platform/Color.h"
#include "platform/DeviceContext.h"
#include "platform/FontDesc.h"

#include <cstdint>
#include <string>
#include <vector>

class CGuitarChordChunkDrawer {
public:
    // What Draw draws.
    static constexpr int kGridAndName = 0;
    static constexpr int kGridOnly = 1;
    static constexpr int kNameOnly = 2;
    // Unit modes: sizes in hundredths of the device unit (0), or in hundredths of a centimetre at 72
    // units an inch (1, the score's chord symbols).
    static constexpr int32_t kUnitsPlain = 0;
    static constexpr int32_t kUnitsCentimetre = 1;
    // Drawn when a record has no string or fret count.
    static constexpr int kDefaultStrings = 6;
    static constexpr int kDefaultFrets = 5;

    // The record is not owned and must outlive the drawer. Drawing gives a record without a string or fret
    // count the default counts, so that its hit rectangles cover the grid as drawn.
    CGuitarChordChunkDrawer(CGuitarChordData* chord, std::string name, const platform::FontDesc& chordFont,
                            platform::ColorRef ownColor);
    virtual ~CGuitarChordChunkDrawer() = default;

    // The bottom of the grid at y, the grid centred on x. The optional outputs receive the device x of
    // every string and the device y of the nut and of every fret line.
    void Draw(platform::DeviceContext* dc, int x, int y, int32_t size, double zoom, std::vector<int>* stringX,
              std::vector<int>* fretY, platform::ColorRef lineColor, platform::ColorRef dotColor,
              unsigned stateFlags, int kind);
    // The grid's centre at (x, y).
    void DrawCentred(platform::DeviceContext* dc, int x, int y, int32_t size, double zoom,
                     std::vector<int>* stringX, std::vector<int>* fretY, platform::ColorRef lineColor,
                     platform::ColorRef dotColor, unsigned stateFlags);
    // The first string at x, the grid's vertical centre at y.
    void DrawAt(platform::DeviceContext* dc, int x, int y, int32_t size, double zoom,
                std::vector<int>* stringX, std::vector<int>* fretY, platform::ColorRef lineColor,
                platform::ColorRef dotColor, unsigned stateFlags);

    // The counts drawn: the record's, or the defaults for a count of 0.
    int StringCount() const;
    int FretCount() const;
    // Sizes on the device: truncated and rounded up.
    int S(double v) const;
    int C(double v) const;

    int32_t unitMode = kUnitsPlain;

private:
    double Scale() const;
    void DrawGrid(int strings, int frets);
    void DrawSymbols(int strings, int frets);
    void DrawBarre(int from, int to, int fret, int strings);
    void DrawFretNumber(int strings);
    void DrawName(int strings, int kind);

    CGuitarChordData* chord_;
    std::string name_;
    platform::FontDesc chordFont_;
    platform::ColorRef ownColor_;
    platform::DeviceContext* dc_ = nullptr;
    double zoom_ = 100.0;
    int32_t size_ = 0;
    int gridLeft_ = 0;
    int gridTop_ = 0;
    int ds_ = 0;
    int df_ = 0;
    platform::ColorRef lineColor_ = 0;
    platform::ColorRef dotColor_ = 0;
    platform::ColorRef textColor_ = 0;
};

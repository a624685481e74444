#pragma once
// The twelve fonts with which score drawing writes music symbols and short texts, sized from one scale
// (normally the line spacing of the staff being drawn) and created on first use for the current device
// context and scale.
//
//  0 the music font "Tavrin11", cell height scale x 480 / 75
//  1, 2 "Times New Roman" bold italic, x 160 / 75 and x 240 / 75
//  3, 4 "Arial" x 120 / 75, normal and bold; 11 "Arial" x 160 / 75
//  5..10 the document's text-symbol fonts (Tempo, Multimeasure rests, Tuplets, Dynamics, Coda markings,
//        Expression); without a document 6 and 7 fall back to font 3, the others to font 1.
#include "platform/DeviceContext.h"

#include <array>
#include <string>
#include <vector>

class IPropertiesOwner;

class CScoreFontSet {
public:
    static constexpr int kFontCount = 12;
    static constexpr int kMusicFont = 0;

    CScoreFontSet() = default;
    CScoreFontSet(const CScoreFontSet&) = delete;
    CScoreFontSet& operator=(const CScoreFontSet&) = delete;

    // Drops every font when the device context or the scale changes; then, with a device context, sets
    // a transparent background and left-baseline text alignment.
    void SetDC(platform::DeviceContext* dc, int scale);
    // Selects font n (0..11) into the device context, creating it first when needed.
    void SelectFont(int n);
    // Forgets the twelve fonts; they are taken again on demand from the fonts made before, or made.
    void DeleteFonts();
    // The document whose preferences give fonts 5 to 10; null for the fallbacks.
    void SetDocument(const IPropertiesOwner* document) {
        document_ = document;
        DeleteFonts();
    }

    platform::DeviceContext* DC() const { return dc_; }
    int Scale() const { return scale_; }
    bool IsCreated(int n) const { return n >= 0 && n < kFontCount && created_[n]; }

    // The description font n gets at the current scale (after the fallbacks).
    platform::FontDesc Describe(int n) const;
    // Metrics of one character of the selected font; false when they cannot be had.
    bool GetGlyphMetrics(unsigned code, platform::GlyphMetrics& out) const;

    // For the MIDI views and the tempo picture, which use a font set of their own: the repeat sign
    // (character "y" of the music font, baseline and centre), and a tempo mark: the beat note of a
    // note-value code with its dots and " = %d  " with the beats per minute.
    void DrawRepeatSign(int x, int y);
    void DrawTempoMark(int x, int y, int value, int dots, int bpm);

private:
    int Resolve(int n) const;

    std::array<platform::FontRef, kFontCount> fonts_{};
    std::array<bool, kFontCount> created_{};
    // Every font made so far, whatever its scale: a page draw goes through the staves' scales again and
    // again, and making a font asks the system's font matching.
    std::vector<platform::FontRef> made_;
    platform::DeviceContext* dc_ = nullptr;
    int scale_ = -1;
    const IPropertiesOwner* document_ = nullptr;
};

#pragma once
// The page driver: one page image through every recognition stage into the page score builder's open
// part, the page's staves and measure columns first, then its barlines and its symbols.
#include "images/PageImage.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/PageScoreBuilder.h"

#include <string>

class CProgressTracker;
class IPropertiesOwner;

namespace recognition {

// The recognition settings a run reads once, before its threads start.
struct TRecogSettings {
    bool hymnalFonts = false;   // "Hymnal Fonts"
    bool bowings = false;       // "Bowings"
    bool partsToBottom = false; // "Part Linking": new staves go below the part's staves
    bool endings = false;       // "&Endings"
    bool triplets = false;      // "Tri&plets"
    bool ossias = false;        // "Ossias"
    int pageOption = 0;
    bool pedals = false;          // "Pedals": pedal marks are recognised
    bool impliedTriplets = false; // "Implied": every three-stem beam is a triplet
    int fretboardStrings = 6;     // "Fretboard Strings": strings of a chord diagram's grid
    bool heavyBeams = false;      // "Heavy &beams": the stem stage expects thicker beams
    static TRecogSettings FromSettings(const IPropertiesOwner& owner);
    // What the page stages read of them.
    CPageRecognizer::TNoteOptions NoteOptions() const;
};

// 1 when the page was recognised into the builder (the page is finished there), 0 when no staves were
// found (nothing was added). Throws RecognitionError when a stage fails; the builder's page is then
// unfinished and the caller drops the page score.
int RecognisePageInto(CPageRecognizer& recognizer, CPageScoreBuilder& builder, const images::TPageImage* page,
                      const std::string& imagePath, int pageNumber, CProgressTracker* progress = nullptr,
                      const TRecogSettings& settings = {});

} // namespace recognition

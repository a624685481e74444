#pragma once
// Collects the whole notes of the second sign pass as stemless stem records, one list per stave, and puts
// them into the stave records when the pass is over.
#include "recognition/control/LocStem.h"

#include <vector>

namespace recognition {

class CLocalizer;
class CWholeNoteRecognizer;
struct TPageRecord;

class CSignStemCollector {
public:
    CSignStemCollector(const TPageRecord* page, CLocalizer* localizer);
    // The noteheads the recogniser stored for its last candidate: joined to a collected record whose middle
    // column lies within twice the first head's width of that head's middle (positions it holds already
    // are skipped), else a new record with all of them. False when nothing was stored. May throw CLocExc*.
    bool AddStems(int stave, const CWholeNoteRecognizer& notes);
    // Puts the collected records into the stave records, each in the stems' order.
    void Merge();
    int CountStems(int stave) const;
    const CLocStem& Stem(int stave, int i) const { return lists_[stave][i]; }

private:
    const TPageRecord* page_;
    CLocalizer* localizer_;
    std::vector<std::vector<CLocStem>> lists_;
};

} // namespace recognition

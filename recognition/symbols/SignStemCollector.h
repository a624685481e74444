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
    // are skipped), else a new record with all of them. False when nothing was stored. May throw CLocExc.
    bool AddStems(int stave, const CWholeNoteRecognizer& notes);
    // The same for heads given as boxes and staff positions.
    struct THead {
        TLocRect box;
        int position = 0;
    };
    bool AddHeads(int stave, const std::vector<THead>& heads);
    // Examines the collected records on the page as printed (the saved copy of the erased page, when there
    // is one) and puts those that keep notes into the stave records, each in the stems' order with the
    // beams' stem numbers shifted past it; a CLocExc drops one record only.
    void Merge();
    int CountStems(int stave) const;
    const CLocStem& Stem(int stave, int i) const { return lists_[stave][i]; }

private:
    // The note stage's checks of a record against its stave, its dots and its rectangle; false when the
    // record lies in a chord diagram or keeps no note.
    bool Examine(int stave, CLocStem& stem);
    void Insert(int stave, const CLocStem& stem);

    CLocalizer* localizer_;
    std::vector<std::vector<CLocStem>> lists_;
};

} // namespace recognition

#pragma once
// The ossia stage: a short extra stave printed above a stave for a few measures, sought in the band above
// each measure once the barlines are known. Each ossia found becomes a stave entry of its own right above
// its stave, with a barline record of its own, so that the symbol stages read it like any other stave. It
// owns the working copy of the barline record of the stave in hand. It reads the page's inputs (run images,
// units, the profile buffer, the bands of a measure) and the notices it is handed; it writes the stave table
// of the page record and the two barline tables it is handed. Its steps live in Ossias.cpp.
#include "recognition/control/PageModel.h"
#include "recognition/control/PageStage.h"

#include <cstdint>
#include <vector>

namespace recognition {

class COssiaStage : public CPageStage {
public:
    // `page` is read at each call and must outlive the stage; `notices` receives what the stage leaves for
    // the page's owner.
    COssiaStage(const TPageInputs& page, std::vector<TPageNotice>& notices)
        : CPageStage(page), notices_(notices) {}

    // The ossias above the staves of `record`, measure by measure in page order, each inserted into the
    // stave table and the barline tables (InsertOssiaStave): the ossias inserted, each with its entry's
    // index. None without staves or barlines; a notice when memory is short.
    std::vector<TFoundOssia> RecognizeOssias(TPageRecord& record, TBarlineTable& barlines,
                                             TBarlineTable& spaceBarlines);
    // An ossia in the band above a stave (box 1 of one measure), read through the page's profile buffer
    // (FindOssiaLines).
    bool FindOssia(const TStaveRecord& stave, const TShortRect& box, int* rightEnd,
                   TStaveRecord* ossia) const;

private:
    // The working record of stave `index`: its barlines, with one at its right end when it has none.
    // Returns the record's last entry.
    int CopyStaveBarlines(const TBarlineTable& barlines, const TStaveRecord& stave, int index);

    std::vector<TPageNotice>& notices_;
    // The barline record of the stave in hand, one block of the barline table.
    std::vector<int16_t> record_;
};

// Five evenly spaced long lines across most of the band `box` above `stave`, its rows profiled into
// `profile`. When found, `ossia` becomes its stave entry (the stave's own with the ossia's lines, link and
// flags) and `*rightEnd` its right end.
bool FindOssiaLines(const CRleImage& rle, const TStaveRecord& stave, TShortRect box, int16_t* profile,
                    int* rightEnd, TStaveRecord* ossia);

// Inserts an ossia's stave entry at index `at`, above the stave there, which moves one place down and is
// marked as having an ossia; the blocks of both barline tables move with the staves, the ossia getting its
// own record in `barlines` (an opening line at its left end and the barlines of the stave below inside it),
// and the record's current stave stays on the stave it was. False, nothing changed, when the table is full
// or `at` names no stave.
bool InsertOssiaStave(TPageRecord& record, TBarlineTable& barlines, TBarlineTable& spaceBarlines, int at,
                      const TStaveRecord& ossia);

} // namespace recognition

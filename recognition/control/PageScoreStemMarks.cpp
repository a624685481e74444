// The page score builder's stem marks: the hook side and the articulation and fermata bytes of a
// recognised stem, set on the stem chunk the builder made.
#include "notation/ArticulationRecord.h"
#include "notation/StemChunk.h"
#include "recognition/control/PageScoreBuilder.h"

namespace recognition {

void CPageScoreBuilder::SetStemMarks(int cursor, CStemChunk* stem, int hookSide, uint32_t marks) {
    (void)cursor;
    if (!stem)
        return;
    if (hookSide == 0 || hookSide == 1)
        stem->SetParam(CStemChunk::kParamHookSide, hookSide);

    // A recognised stem's record starts empty, its playback lengths too.
    CArticulationRecord record;
    for (int k = 0; k < CArticulationRecord::kByteCount; ++k)
        record.Set(k, 0);
    struct TMarkByte {
        uint32_t bit;
        int byte;
        uint8_t value;
    };
    static constexpr TMarkByte kMarks[] = {
        {0x1, CArticulationRecord::kBowing, CArticulationRecord::kUpBow},
        {0x2, CArticulationRecord::kBowing, CArticulationRecord::kDownBow},
        {0x10, CArticulationRecord::kAccent, 255},
        {0x20, CArticulationRecord::kAccent, 1},
        {0x40, CArticulationRecord::kSoftAccent, 255},
        {0x80, CArticulationRecord::kSoftAccent, 1},
        {0x100, CArticulationRecord::kTenuto, 255},
        {0x200, CArticulationRecord::kTenuto, 1},
        {0x400, CArticulationRecord::kStaccato, 255},
        {0x800, CArticulationRecord::kStaccato, 1},
    };
    bool anyMark = false;
    for (const TMarkByte& m : kMarks)
        if (marks & m.bit) {
            record.Set(m.byte, m.value);
            anyMark = true;
        }
    if (anyMark)
        stem->SetArticulations(record);
    if (marks & 0x4)
        stem->SetFermata(-1);
    if (marks & 0x8)
        stem->SetFermata(1);
}

} // namespace recognition

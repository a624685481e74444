// Time signatures: stacked digits, the common-time and cut-time signs after each stave's signatures, and
// the vote of a system's staves, which share one time signature.
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/SignProfiles.h"
#include "recognition/symbols/Signatures.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

using signs::AlignedColumns;
using signs::AlignedRows;

int CPageRecognizer::RecognizeTimeSignatures(TStaveSignsView* staves, int count, int16_t* buffer) {
    if (!page_)
        return 1;
    const int u = std::max<int>(lineUnit_, 1);
    for (const TSystemSpan& system : CollectSystems(*page_)) {
        const int first = system.first;
        const int last = std::min(system.last, count - 1);
        if (first > last)
            continue;
        const int n = last - first + 1;
        int16_t words[kMaxStaves] = {};
        int positions[kMaxStaves];
        auto accidentals = [&](int s) {
            const int c = *staves[s].key > 0 ? *staves[s].key & 0xFF : 0;
            return c >= 8 ? 0 : c;
        };
        for (int s = first; s <= last; ++s) {
            SetCurrentStave(s);
            TShortRect* boxes = staves[s].boxes;
            const int c = accidentals(s);
            boxes[8] = boxes[c];
            TShortRect box = boxes[8];
            const int t = ReadTimeSignature(&box, buffer);
            *staves[s].time = static_cast<int16_t>(t);
            positions[s] = -1;
            if (t != 0) {
                boxes[8] = box;
                positions[s] = box.left;
            }
            words[s - first] = static_cast<int16_t>(t);
        }
        const TTimeVote vote = VoteSystemTime(words, n);
        if (!vote.found) {
            for (int s = first; s <= last; ++s) {
                *staves[s].time = 0;
                staves[s].boxes[8] = staves[s].boxes[accidentals(s)];
            }
            continue;
        }
        // Every stave takes the system's time signature; a sign is checked again on each stave.
        int reference = -1;
        for (int s = first; s <= last && reference < 0; ++s)
            if (positions[s] >= 0 && TimeWordMatches(vote, *staves[s].time, true))
                reference = s;
        for (int s = first; s <= last && reference < 0; ++s)
            if (positions[s] >= 0 && TimeWordMatches(vote, *staves[s].time, false))
                reference = s;
        const int word = vote.sign ? vote.denominator : vote.numerator * 256 + vote.denominator;
        for (int s = first; s <= last; ++s)
            *staves[s].time = static_cast<int16_t>(word);
        if (vote.sign) {
            bool any = false;
            TShortRect united{};
            for (int s = first; s <= last; ++s)
                if (positions[s] >= 0) {
                    const TShortRect& b = staves[s].boxes[8];
                    united =
                        any ? TShortRect{std::min(united.left, b.left), 0, std::max(united.right, b.right), 0}
                            : b;
                    any = true;
                }
            if (any) {
                for (int s = first; s <= last; ++s) {
                    SetCurrentStave(s);
                    int32_t lines[6] = {united.left - 2 * u};
                    GetCurrentStaveLinesAtX(lines);
                    const TShortRect box = {
                        static_cast<int16_t>(united.left - 2 * u), static_cast<int16_t>(lines[1] - 2 * u),
                        static_cast<int16_t>(united.right + 2 * u), static_cast<int16_t>(lines[5] + 2 * u)};
                    const int ok = vote.denominator == kTimeCut ? VerifyCutTime(box, lines, buffer)
                                                                : VerifyCommonTime(box, lines, buffer);
                    if (!ok)
                        *staves[s].time = 0;
                }
            }
        }
        int withTime = 0;
        for (int s = first; s <= last; ++s)
            withTime += *staves[s].time != 0 ? 1 : 0;
        if (4 * withTime < n || withTime == 0) {
            for (int s = first; s <= last; ++s) {
                TShortRect* boxes = staves[s].boxes;
                const int c = accidentals(s);
                const int edge = *staves[s].key != 0 ? boxes[c].right : -boxes[0].right;
                boxes[8].left = boxes[8].right = static_cast<int16_t>(edge);
                *staves[s].time = 0;
            }
            continue;
        }
        if (reference < 0)
            for (int s = first; s <= last && reference < 0; ++s)
                if (positions[s] >= 0)
                    reference = s;
        const int first2 = vote.sign ? 0 : vote.numerator;
        bool created = false;
        for (int s = first; s <= last; ++s) {
            TShortRect& b = staves[s].boxes[8];
            if (positions[s] < 0 && reference >= 0) {
                b.left = staves[reference].boxes[8].left;
                b.right = staves[reference].boxes[8].right;
            }
            if (*staves[s].time == 0)
                continue;
            Localizer().timeSignatures.AddTimeSignature(
                created ? 0 : 1, first, {b.left, b.top, b.right, b.bottom}, first2, vote.denominator);
            created = true;
        }
    }
    return 1;
}

} // namespace recognition

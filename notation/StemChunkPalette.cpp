// What the palette sees of a stem: its symbol ids and which tools may act on it.
#include "notation/StemChunk.h"

#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/LongTremoloChunk.h"
#include "notation/NoteChunk.h"
#include "notation/OttavaChunk.h"
#include "notation/SlurChunk.h"
#include "notation/SymbolFilters.h"
#include "notation/TieChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HitRect.h"
#include "score/Tags.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Palette tools.
constexpr int kToolStaccato = 16434;
constexpr int kToolTenuto = 16435;
constexpr int kToolAccent = 16437;
constexpr int kToolSoftAccent = 16438;
constexpr int kToolFermataTool = 16439;
constexpr int kToolMordent = 16441;
constexpr int kToolInvertedMordent = 16442;
constexpr int kToolTremolo1 = 16443;
constexpr int kToolTremolo4 = 16446;
constexpr int kToolSforzato = 16516;
constexpr int kToolSforzando = 16517;
constexpr int kToolTurn = 16548;
constexpr int kToolDownBow = 16549;
constexpr int kToolUpBow = 16550;
constexpr int kToolRightBeam = 16410;
constexpr int kToolMiddleBeam = 16411;
constexpr int kToolLeftBeam = 16412;
constexpr int kToolGraceNote = 16413;
constexpr int kToolMultipleTie = 16415;
constexpr int kToolCluster = 16409;
constexpr int kToolLastNote = 16408;
// These bounds repeat the values of kToolStaccato (16434) and kToolTremolo4 (16446), so a test
// between them also takes in accents, fermata and mordents as well as the numbers in between that
// have no name here.
constexpr int kToolFirstArticulation = 16434;
constexpr int kToolLastArticulation = 16446;
constexpr int kToolTwoNoteTremoloFirst = 16564;
constexpr int kToolTwoNoteTremoloLast = 16567;

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Palette and filter

int CStemChunk::GetSymbolId(CHitRect* rect) const {
    using R = CArticulationRecord;
    const R& a = articulations_;
    // Without a rectangle no part flag is set, so the answer falls through to the note value at
    // the end.
    const uint32_t part = rect ? rect->flags : 0;
    // Marks above are stored as negative signed bytes and marks below as positive ones, so the
    // sign alone decides which rectangle a mark answers for. If a rectangle carries both flags,
    // this branch wins.
    if (part & CHitRect::kFlagMarksAbove) {
        const std::pair<int, int> order[] = {
            {R::kStaccato, kToolStaccato}, {R::kTenuto, kToolTenuto},
            {R::kAccent, kToolAccent},     {R::kSoftAccent, kToolSoftAccent},
            {R::kMordent, kToolMordent},   {R::kInvertedMordent, kToolInvertedMordent},
            {R::kTurn, kToolTurn}};
        // The table order is the priority: a stem with both a staccato and an accent above reports
        // the staccato.
        for (auto [byte, tool] : order)
            if (a.GetSigned(byte) < 0)
                return tool;
        // Bowing and accent kind are compared with fixed values and carry no side, so they are
        // reported only for the rectangle above, after the signed marks have been tried.
        if (a.Get(R::kBowing) == R::kDownBow)
            return kToolDownBow;
        if (a.Get(R::kBowing) == R::kUpBow)
            return kToolUpBow;
        if (GetFermata() < 0)
            return kToolFermataTool;
        if (a.Get(R::kAccentKind) == R::kSforzato)
            return kToolSforzato;
        if (a.Get(R::kAccentKind) == R::kSforzando)
            return kToolSforzando;
        // A marks rectangle with nothing to report gives 0 and never falls back to the note tool.
        return 0;
    }
    if (part & CHitRect::kFlagMarksBelow) {
        const std::pair<int, int> order[] = {
            {R::kStaccato, kToolStaccato}, {R::kTenuto, kToolTenuto},
            {R::kAccent, kToolAccent},     {R::kSoftAccent, kToolSoftAccent},
            {R::kMordent, kToolMordent},   {R::kInvertedMordent, kToolInvertedMordent},
            {R::kTurn, kToolTurn}};
        // Same priority as above, with the sign reversed.
        for (auto [byte, tool] : order)
            if (a.GetSigned(byte) > 0)
                return tool;
        return GetFermata() > 0 ? kToolFermataTool : 0;
    }
    const int code = GetNoteValue();
    // The note tools run in the order of the note value codes, with code 1 on kToolFirstNote and
    // code 3 two tools further on. A code outside the range is shown as a quarter note.
    return code >= kNoteValueBreve && code <= kNoteValue128th ? kToolFirstNote + code - 1 : kToolQuarterNote;
}

int CStemChunk::GetSymbolId2(CHitRect* rect) const {
    // Only the rectangle above suppresses the beam symbol; the rectangle below and a null
    // rectangle still report it.
    if ((rect && (rect->flags & CHitRect::kFlagMarksAbove)) || !IsBeamed())
        return 0;
    // The tool names the side on which the beam continues: the first stem has its beam to the
    // right, the last to the left. First is tested before last.
    if (IsFirstOfBeam())
        return kToolRightBeam;
    return IsLastOfBeam() ? kToolLeftBeam : kToolMiddleBeam;
}

int CStemChunk::GetSymbolId3(CHitRect* rect) const {
    if (rect && (rect->flags & CHitRect::kFlagMarksAbove))
        return 0;
    return IsGrace() ? kToolGraceNote : 0;
}

int CStemChunk::GetSymbolId4(CHitRect* rect) const {
    if ((rect && (rect->flags & CHitRect::kFlagMarksAbove)) || GetDots() == 0)
        return 0;
    // Exactly two dots give the double dot; one dot, or three and more, give the single dot tool.
    return GetDots() == 2 ? kToolDoubleDot : kToolDot;
}

// Tells whether tool t may act on this stem under the mode bits m. The modes are tested in the
// order insert, delete, select or voice, and the first two return from their own block, so a mask
// with several bits behaves like the earliest one. The rectangle plays no part in the answer.
bool CStemChunk::MatchesFilter(CHitRect*, uint32_t m, int t, uint32_t f) const {
    using R = CArticulationRecord;
    // Bit 0 of f accepts the stem before any mode or tool is looked at.
    if ((f & 1) || ((m & symfilter::kModeInsert) && (m & symfilter::kModeHiddenSymbols) && t == 0))
        return true;
    const R& a = articulations_;
    if (m & symfilter::kModeInsert) {
        // These tools are accepted whatever the stem already carries, since their test looks at
        // the tool number alone. The tools further down depend on the state of the stem.
        if ((t >= kToolFirstNote && t <= kToolCluster) ||
            (t >= kToolFirstArticulation && t <= kToolLastArticulation) || (t >= 16498 && t <= 16507) ||
            t == kToolSforzato || t == kToolSforzando || (t >= 16546 && t <= 16550) || t == 16561)
            return true;
        if (t == kToolMultipleTie)
            return HasTieCandidate();
        // A stem with five dots still accepts another, one with six does not.
        if (t == kToolDot || t == kToolDoubleDot)
            return GetDots() < 6;
        // A two-note tremolo needs a partner: either the stem is in a tremolo already or
        // FindUnisonNext finds one.
        if (t >= kToolTwoNoteTremoloFirst && t <= kToolTwoNoteTremoloLast)
            return IsInTremolo() || FindUnisonNext() != nullptr;
        return false;
    }
    // Deleting asks for the opposite of inserting: apart from the note tools and tool 0, a tool
    // matches only if the stem has what it would remove.
    if (m & symfilter::kModeDelete) {
        if ((t >= kToolFirstNote && t <= kToolLastNote) || t == 0)
            return true;
        if (t == kToolMultipleTie)
            return HasOutgoingTie();
        if (t == kToolDot || t == kToolDoubleDot)
            return GetDots() > 0;
        // Marks with a side are compared with zero, so one above (negative) and one below
        // (positive) both match. Bowing needs the exact value, because both bow directions share
        // one byte.
        switch (t) {
        case kToolStaccato:
            return a.Get(R::kStaccato) != 0;
        case kToolTenuto:
            return a.Get(R::kTenuto) != 0;
        case kToolAccent:
            return a.Get(R::kAccent) != 0;
        case kToolSoftAccent:
            return a.Get(R::kSoftAccent) != 0;
        case kToolMordent:
            return a.Get(R::kMordent) != 0;
        case kToolInvertedMordent:
            return a.Get(R::kInvertedMordent) != 0;
        case kToolTurn:
            return a.Get(R::kTurn) != 0;
        case kToolDownBow:
            return a.Get(R::kBowing) == R::kDownBow;
        case kToolUpBow:
            return a.Get(R::kBowing) == R::kUpBow;
        case kToolFermataTool:
            return GetFermata() != 0;
        default:
            break;
        }
        // Each tremolo tool in the range matches any nonzero stroke value, so the tool need not
        // agree with the number of strokes stored.
        if (t >= kToolTremolo1 && t <= kToolTremolo4)
            return a.Get(R::kTremoloStrokes) != 0;
        if (t >= kToolTwoNoteTremoloFirst && t <= kToolTwoNoteTremoloLast)
            return IsInTremolo();
        return false;
    }
    // Selecting and voice mode take the stem for whatever tool is given; with no known mode bit
    // the answer is false.
    return (m & symfilter::kModeSelect) || (m & symfilter::kModeVoice);
}

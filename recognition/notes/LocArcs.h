#pragma once
// The arcs of a page: everything drawn as a curve or a long thin line. Slurs, ties and hairpins are
// CArcheInfo records, tuplets CTriplet, endings CEnding; CLocArcs finds them from the horizontal seed runs of
// each stave's band (LocArcs.cpp, ArcHairpins.cpp, ArcSlurs.cpp, ArcTuplets.cpp, ArcEndings.cpp) and hands
// them to the page score after the dynamics. Coordinates are page pixels, y downward; the box rectangles'
// right and bottom are exclusive unless said otherwise.
#include "recognition/control/LocStem.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace recognition {

class CLocalizer;
class CRleImage;
class CStaveParams;
class IPageScoreEmitter;
struct TStaveRecord;

// The palette tool ids an arc carries as its code.
enum : int {
    kArcTie = 16414,
    kArcSlur = 16436,
    kArcCrescendo = 16504,
    kArcDecrescendo = 16505,
};

struct TArcPoint {
    int x = 0;
    int y = 0;
    bool operator==(const TArcPoint& other) const { return x == other.x && y == other.y; }
};

struct CArcheInfo {
    TLocRect box;
    int stave = 0;
    int code = 0;
    // Hairpins: line A traced from the seed, line B found at the apex.
    TArcPoint lineA[2];
    TArcPoint lineB[2];
    double lengthA = 0;
    double lengthB = 0;
    bool emitted = false;
    // Slurs and ties.
    TArcPoint leftEnd;
    TArcPoint rightEnd;
    TLocRect extent;
    int shape = 0; // 0 crowned (ends below the crown), 1 sagging

    bool IsHairpin() const { return code == kArcCrescendo || code == kArcDecrescendo; }
    bool IsCurve() const { return code == kArcSlur || code == kArcTie; }
    bool SameAs(const CArcheInfo& o) const;
    // The extent again from the ends and the box.
    void RebaseExtent();
    // y of the line through the two points at x.
    static int LineY(const TArcPoint line[2], int x);
};

struct CTriplet {
    int side = 0; // 1 below its notes, -1 above, 0 not known
    int stave = 0;
    TLocRect box;
    TLocRect leftHalf;
    TLocRect rightHalf;
    bool bracket = false; // found as bracket halves (may take the digit test when paired)

    bool IsComplete() const { return !leftHalf.IsEmpty() && !rightHalf.IsEmpty(); }
    void SetLeftHalf(const TLocRect& r);
    void SetRightHalf(const TLocRect& r);
    // Where the number is expected; `width` next to a lone half.
    TLocRect GapRect(int width) const;
};

struct CEnding {
    int stave = 0;
    TLocRect box;
    bool leftHook = false;
    bool rightHook = false;
};

// The recognition options the arcs read from the run's settings snapshot.
struct TArcOptions {
    bool endings = false;  // "&Endings"
    bool triplets = false; // "Tri&plets"
    bool implied = false;  // "Implied": every three-stem beam is a triplet
};

class CLocArcs {
public:
    CLocArcs() = default;
    ~CLocArcs();
    CLocArcs(const CLocArcs&) = delete;
    CLocArcs& operator=(const CLocArcs&) = delete;

    void Init(CLocalizer* localizer) { localizer_ = localizer; }
    // Empties the three arrays (the localizer's per-page reset).
    void Clear();
    // Finds the page's arcs, tuplets and endings on the run image over `count` staves.
    void Recognize(const CRleImage& rle, const TStaveRecord* staves, int count, const TArcOptions& options);
    // Writes them into the page score; the edit mode of the palette is not read by the page score's
    // emitters, so nothing program-wide is switched around them.
    void EmitToScore(IPageScoreEmitter& builder, int cursor);

    const std::vector<std::unique_ptr<CArcheInfo>>& Arcs() const { return arcs_; }
    const std::vector<std::unique_ptr<CTriplet>>& Tuplets() const { return tuplets_; }
    const std::vector<std::unique_ptr<CEnding>>& Endings() const { return endings_; }
    bool InsideTuplet(const TLocRect& r) const;
    bool InsideEnding(const TLocRect& r) const;

    // The quantities of the stave being scanned.
    struct TStave {
        int index = 0;
        const TStaveRecord* record = nullptr;
        int h = 0;  // staff height
        int n = 0;  // mean open-notehead width
        int b = 0;  // beam-thickness estimate
        int s = 0;  // line ink of one column
        int s2 = 0; // staff space
        int x0 = 0, y0 = 0;
        double tilt = 0;
        int Top(int x) const { return y0 + static_cast<int>((x - x0) * tilt); }
        int Bottom(int x) const { return Top(x) + h; }
    };

private:
    bool LoadStave(int i, TStave* out) const;
    void ScanBand(const TLocRect& band);
    void AnalyzeSeed(int x1, int x2, int y, bool firstPass);
    bool OnStaffLine(int x, int y) const;
    bool InsideHeldArc(int x1, int x2, int y) const;
    // Hairpins (ArcHairpins.cpp).
    bool TryHairpin(int x1, int x2, int y, bool crescendo);
    bool AssignHairpinStave(const TLocRect& box, int* stave) const;
    bool HairpinInterior(const CArcheInfo& arc, bool crescendo) const;
    bool CoveredByTwin(const CArcheInfo& arc) const;
    // Slurs and ties (ArcSlurs.cpp).
    void AnalyzeArcSeed(int x1, int x2, int y, bool downward);
    bool ThinSeed(int x1, int x2, int y) const;
    bool CurveFromSeed(int x1, int x2, int y, bool crowned, bool inStaff, CArcheInfo* arc) const;
    TArcPoint FollowLeg(int x, int y, bool crowned, bool leftLeg, bool outside) const;
    bool MergeWithHeld(CArcheInfo& arc);
    bool RelateToHeld(CArcheInfo& arc);
    bool InStaffReject(const CArcheInfo& arc) const;
    bool OutsideReject(const CArcheInfo& arc) const;
    bool BeamLike(const CArcheInfo& arc) const;
    double OverhangFill(const CArcheInfo& arc) const;
    void PruneArcs();
    // Tuplets (ArcTuplets.cpp).
    void BracketFromSeed(int x1, int x2, int y);
    // Steps of BracketFromSeed: the bracket's line (its columns and rows) and the hooks at its ends.
    struct TBracketLine {
        int x1 = 0, x2 = 0;
        int top = 0, bottom = 0;
    };
    struct THook {
        int length = 0;
        int direction = 0;
    };
    THook LongestHook(int from, int to, int top, int bottom) const;
    bool BracketWithNumber(const TBracketLine& line, const THook& left, int longer, CTriplet* t) const;
    void KeepBracket(const CTriplet& t);
    bool PairHalves(CTriplet& held, const CTriplet& fresh);
    bool ArcShapedBracket(const CArcheInfo& arc);
    void CompleteTupletHalves();
    void TupletsFromBeams();
    bool DigitThreeTest(TLocRect r, int mode, const TStave& st) const;
    // Steps of DigitThreeTest.
    int RowInk(int y, int from, int to) const;
    int ColumnInk(int x, int top, int bottom) const;
    bool FindGlyphRows(const TLocRect& r, int* glyphTop, int* glyphBottom) const;
    void DropTouchingLine(const TLocRect& r, int mode, const TStave& st, int* top, int* bottom) const;
    std::vector<int> ThreeStrokes(const std::vector<int>& rows, int w) const;
    bool ThreeShapeBetweenStrokes(const std::vector<int>& strokes, int left, int right, int top, int bottom,
                                  const TStave& st) const;
    int ExtendLine(int* x1, int* x2, int y, bool bridge) const;
    bool OverlapsCompleteTuplet(const TLocRect& r) const;
    void EmitTuplet(IPageScoreEmitter& builder, int cursor, const CTriplet& t) const;
    // Endings (ArcEndings.cpp).
    void EndingFromSeed(int x1, int x2, int y);
    bool ThinnerThanBeam(int x1, int x2, int y, int beam) const;
    int HookDepth(int from, int to, int step, int y, int beam) const;
    // Arc emission (LocArcs.cpp).
    bool EmitArc(IPageScoreEmitter& builder, int cursor, CArcheInfo& arc, bool fallback);
    bool SkipAtEmission(const CArcheInfo& arc) const;

    // Pixel helpers over the run image.
    bool Ink(int x, int y) const;
    // The black run of row y through x: true with [start, end) when (x, y) is ink.
    bool RowRun(int x, int y, int* start, int* end) const;
    bool ColumnRun(int x, int y, int* top, int* bottom) const;
    int Width() const;
    int Height() const;

    CLocalizer* localizer_ = nullptr;
    const CRleImage* rle_ = nullptr;
    const TStaveRecord* staves_ = nullptr;
    int staveCount_ = 0;
    TArcOptions options_;
    TStave st_;
    int minOverhang_ = 0;
    std::vector<int16_t> profile_;
    std::vector<std::unique_ptr<CArcheInfo>> arcs_;
    std::vector<std::unique_ptr<CTriplet>> tuplets_;
    std::vector<std::unique_ptr<CEnding>> endings_;
};

} // namespace recognition

/*
 * Fixes the numbers that stand for palette tools, palette bars and edit modes, with two range
 * tests for note and rest tools. Many tool families are given only by the ids at their ends, so
 * the ids between them have no name here though they belong to the family. Code that tests by
 * range depends on the order of the numbers, so an id can't be moved or reused freely.
 */
#pragma once
// Command ids of the palette tools and of the palette bars, and the bits of the edit-mode word.
#include <cstdint>

namespace tool {

constexpr int kFirst = 16400;
constexpr int kLast = 16567;
// Both ends count: 16567 - 16400 + 1 = 168 ids.
constexpr int kCount = kLast - kFirst + 1;
// Bar command ids: 16384 + bar index.
constexpr int kFirstBar = 16384;
// Seven bars take ids 16384 to 16390, below the first tool id 16400, so a command id tells a bar
// from a tool.
constexpr int kBarCount = 7;

constexpr int kNoteBreve = 16400;
constexpr int kNoteWhole = 16401;
constexpr int kNoteHalf = 16402;
constexpr int kNoteQuarter = 16403;
constexpr int kNoteEighth = 16404;
// The ids 16405 and 16407 have no name here but pass IsNote, which tests the whole run.
constexpr int kNote32nd = 16406;
constexpr int kNote128th = 16408;
constexpr int kCluster = 16409;
constexpr int kRightBeam = 16410;
constexpr int kMiddleBeam = 16411;
constexpr int kLeftBeam = 16412;
constexpr int kGraceNote = 16413;
constexpr int kTie = 16414;
constexpr int kMultipleTie = 16415;
constexpr int kSharp = 16416;
constexpr int kDoubleSharp = 16417;
constexpr int kFlat = 16418;
constexpr int kDoubleFlat = 16419;
constexpr int kNatural = 16420;
constexpr int kParenthesis = 16421;
constexpr int kRestBreve = 16422;
constexpr int kRestWhole = 16423;
constexpr int kRest128th = 16430;
constexpr int kMultiRest = 16431;
constexpr int kDot = 16432;
constexpr int kDoubleDot = 16433;
constexpr int kStaccato = 16434;
constexpr int kTenuto = 16435;
constexpr int kLegato = 16436;
constexpr int kAccent = 16437;
constexpr int kSoftAccent = 16438;
constexpr int kFermata = 16439;
constexpr int kTrill = 16440;
constexpr int kMordent = 16441;
constexpr int kInvertedMordent = 16442;
constexpr int kTremolo1 = 16443;
constexpr int kTremolo4 = 16446;
constexpr int kTrebleClef = 16447;
constexpr int kLastClef = 16455;
constexpr int kBarline = 16456;
constexpr int kDoubleRepeat = 16461;
constexpr int kDaCapoAlCoda = 16462;
constexpr int kSegno = 16467;
constexpr int kStartAltRep = 16468;
constexpr int kEndAltRep = 16469;
constexpr int kDalSegnoAlFine = 16470;
constexpr int kToCoda = 16472;
constexpr int kRepeatLast = 16473;
constexpr int kFirstTimeSig = 16474;
constexpr int kLastTimeSig = 16481;
constexpr int kFirstKeySig = 16482;
// The run from kFirstKeySig holds 15 ids, both ends included.
constexpr int kLastKeySig = 16496;
constexpr int kCustomTimeSig = 16497;
constexpr int kDuplet = 16498;
constexpr int kQuintuplet = 16502;
constexpr int kCustomTuplet = 16503;
constexpr int kFirstHairpin = 16504;
constexpr int kLastHairpin = 16507;
constexpr int kPPP = 16508;
constexpr int kFFF = 16515;
constexpr int kSforzato = 16516;
constexpr int kSforzando = 16517;
constexpr int kLento = 16518;
constexpr int kPrestissimo = 16525;
constexpr int kRitenuto = 16526;
constexpr int kAccelerando = 16527;
constexpr int kMetronomeMark = 16528;
constexpr int kText = 16529;
constexpr int kLyric = 16530;
constexpr int kGuitarChord = 16531;
constexpr int kPedalPed = 16532;
constexpr int kPedalStar = 16533;
constexpr int kPedalLine = 16534;
constexpr int kPedalNotched = 16535;
constexpr int kFirstRehearsal = 16536;
constexpr int kLastRehearsal = 16545;
constexpr int kOttavaAlto = 16546;
constexpr int kOttavaBasso = 16547;
constexpr int kTurn = 16548;
constexpr int kDownBow = 16549;
constexpr int kUpBow = 16550;
constexpr int kBreath = 16551;
constexpr int kDecel = 16552;
// This clef lies outside the run kTrebleClef to kLastClef, so a test on that run misses it.
constexpr int kPercussionClef = 16553;
// This and kFFFF lie outside the run kPPP to kFFF and need a test of their own, as kSeptuplet does
// beside the tuplets from kDuplet to kQuintuplet.
constexpr int kPPPP = 16554;
constexpr int kFFFF = 16555;
constexpr int kArpeggio = 16556;
constexpr int kGlissando = 16557;
constexpr int kFortepiano = 16558;
constexpr int kDaCapo = 16559;
constexpr int kDalSegno = 16560;
constexpr int kSeptuplet = 16561;
constexpr int kATempo = 16562;
constexpr int kExpression = 16563;
constexpr int kTremolo2Notes1 = 16564;
// The highest tool id, equal to kLast; a tool added after it needs kLast raised as well.
constexpr int kTremolo2Notes4 = 16567;

// The range ends at kNote128th, so kCluster, the next id, is not a note here.
constexpr bool IsNote(int id) {
    return id >= kNoteBreve && id <= kNote128th;
}
constexpr bool IsRest(int id) {
    return id >= kRestBreve && id <= kRest128th;
}

} // namespace tool

// The edit-mode word.
namespace editmode {

// Each mode or switch has its own bit, so they combine with a bitwise or. A new exclusive mode
// must be added to both masks below, or code that masks the word will not see it. The hit mask is
// the tool mask plus kHiddenSymbols: 0x30BF58 + 0x10000 = 0x31BF58.
constexpr uint32_t kFlipStem = 0x1;
constexpr uint32_t kStemDown = 0x2;
constexpr uint32_t kCursorFallback = 0x4;
constexpr uint32_t kTemporaryNudge = 0x8;
constexpr uint32_t kInsert = 0x10;
constexpr uint32_t kDelete = 0x40;
constexpr uint32_t kSelect = 0x100;
constexpr uint32_t kSelect2 = 0x200;
constexpr uint32_t kVoice = 0x400;
constexpr uint32_t kZoom = 0x800;
constexpr uint32_t kPaste = 0x1000;
constexpr uint32_t kPasteReplace = 0x2000;
constexpr uint32_t kRestoring = 0x4000;
constexpr uint32_t kNudge = 0x8000;
constexpr uint32_t kHiddenSymbols = 0x10000;
constexpr uint32_t kProperties = 0x100000;
constexpr uint32_t kHand = 0x200000;
constexpr uint32_t kAutoSpacing = 0x400000;
constexpr uint32_t kAutoBeaming = 0x800000;
// The mutually exclusive modes; the other bits are switches.
constexpr uint32_t kToolMask = 0x30BF58;
// Hit testing keeps the hidden-symbols switch.
constexpr uint32_t kHitMask = 0x31BF58;

} // namespace editmode

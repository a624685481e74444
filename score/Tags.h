/*
 * Packs four-character texts into 32-bit constants at compile time and turns such a value back
 * into text at run time. The literal form of MakeTag hands its characters to the four-argument
 * form, and the constants below are built through it. They are plain integers, so code can compare
 * an object's tag, or a tag read from a ZAZ file, without handling strings. The loader and the
 * tempo line also choose downcasts by these values, so two kinds must not share one.
 */
#pragma once
// Four-character kind tags: four ASCII characters packed with the first one in the most significant
// byte, so that a tag written big-endian reads as its characters in order.
#include <cstdint>
#include <string>

// The casts to uint8_t come before the widening: where char is signed, a character above 0x7F
// would otherwise sign-extend and fill the bytes above its own. For example 'n', 'o', 't', 'e' are
// 6E, 6F, 74, 65 and give 0x6E6F7465.
constexpr uint32_t MakeTag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

// The array size of 5 is four characters and the closing null, which is not packed. A literal of
// three or five characters has another array type and does not compile.
constexpr uint32_t MakeTag(const char (&text)[5]) {
    return MakeTag(text[0], text[1], text[2], text[3]);
}

// The four characters of a tag, for messages and dumps.
inline std::string TagToString(uint32_t tag) {
    // The braces build the string from a list of characters, so the result has length 4 even when
    // a byte is zero. Each cast keeps the low eight bits, so no mask is needed: 0x6E6F7465 >> 16
    // is 0x6E6F, which leaves 6F, 'o'.
    return std::string{char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
}

// The tags of the score tree's containers.
inline constexpr uint32_t kTagScore = MakeTag("scor");
// CScore::ReadZAZ casts an object to CPart when the tag read with it is this one.
inline constexpr uint32_t kTagPart = MakeTag("part");
// A loaded staff, system or measure that no part claims makes FindClaimed fail the whole load;
// unclaimed objects with other tags do not.
inline constexpr uint32_t kTagStaff = MakeTag("staf");
inline constexpr uint32_t kTagSystem = MakeTag("syst");
inline constexpr uint32_t kTagMeasure = MakeTag("meas");
inline constexpr uint32_t kTagBarline = MakeTag("brln");
inline constexpr uint32_t kTagClef = MakeTag("clef");
inline constexpr uint32_t kTagKeySignature = MakeTag("kysg");
inline constexpr uint32_t kTagTimeSignature = MakeTag("tmsg");
inline constexpr uint32_t kTagJump = MakeTag("repe");
inline constexpr uint32_t kTagVerticalEvent = MakeTag("vert");
inline constexpr uint32_t kTagRest = MakeTag("rest");
// Ends in '~' like the span segments, so the last character alone does not identify a segment.
inline constexpr uint32_t kTagVisitingEvent = MakeTag("vis~");

// Noteheads and stems.
inline constexpr uint32_t kTagNote = MakeTag("note");
inline constexpr uint32_t kTagStem = MakeTag("stem");
// Span kinds: the data ('xxx-'), its segments ('xxx~') and its begin and end markers ('xxx[', 'xxx]').
inline constexpr uint32_t kTagSlurData = MakeTag("slu-");
inline constexpr uint32_t kTagSlurSegment = MakeTag("slu~");
inline constexpr uint32_t kTagSlurBegin = MakeTag("slu[");
inline constexpr uint32_t kTagSlurEnd = MakeTag("slu]");
inline constexpr uint32_t kTagTieData = MakeTag("tie-");
inline constexpr uint32_t kTagTieSegment = MakeTag("tie~");
inline constexpr uint32_t kTagBeamData = MakeTag("bea-");
inline constexpr uint32_t kTagBeamSegment = MakeTag("bea~");
inline constexpr uint32_t kTagTupletData = MakeTag("tup-");
inline constexpr uint32_t kTagTupletSegment = MakeTag("tup~");
inline constexpr uint32_t kTagTupletBegin = MakeTag("tup[");
inline constexpr uint32_t kTagTupletEnd = MakeTag("tup]");
inline constexpr uint32_t kTagTremoloData = MakeTag("tre-");
inline constexpr uint32_t kTagTremoloSegment = MakeTag("tre~");
inline constexpr uint32_t kTagGlissandoData = MakeTag("gli-");
inline constexpr uint32_t kTagGlissandoSegment = MakeTag("gli~");
inline constexpr uint32_t kTagPedalData = MakeTag("ped-");
inline constexpr uint32_t kTagPedalSegment = MakeTag("ped~");
// A fifth ending, '^', which among the span kinds only the pedal has.
inline constexpr uint32_t kTagPedalLineStep = MakeTag("ped^");
inline constexpr uint32_t kTagAccelerandoData = MakeTag("acc-");
// BuildTempoLine casts a chunk with this tag to CLongChunk without a further check.
inline constexpr uint32_t kTagAccelerandoSegment = MakeTag("acc~");
inline constexpr uint32_t kTagAccelerandoBegin = MakeTag("acc[");
inline constexpr uint32_t kTagAccelerandoEnd = MakeTag("acc]");
inline constexpr uint32_t kTagHairpinData = MakeTag("dyn-");
inline constexpr uint32_t kTagHairpinSegment = MakeTag("dyn~");
inline constexpr uint32_t kTagHairpinBegin = MakeTag("dyn[");
inline constexpr uint32_t kTagHairpinEnd = MakeTag("dyn]");
inline constexpr uint32_t kTagCrescendoData = MakeTag("cre-");
inline constexpr uint32_t kTagCrescendoSegment = MakeTag("cre~");
inline constexpr uint32_t kTagCrescendoBegin = MakeTag("cre[");
inline constexpr uint32_t kTagCrescendoEnd = MakeTag("cre]");
inline constexpr uint32_t kTagOttavaData = MakeTag("al8-");
inline constexpr uint32_t kTagOttavaSegment = MakeTag("al8~");
inline constexpr uint32_t kTagOttavaBegin = MakeTag("al8[");
inline constexpr uint32_t kTagOttavaEnd = MakeTag("al8]");
inline constexpr uint32_t kTagTrillData = MakeTag("tri-");
inline constexpr uint32_t kTagTrillSegment = MakeTag("tri~");
inline constexpr uint32_t kTagTrillBegin = MakeTag("tri[");
inline constexpr uint32_t kTagTrillEnd = MakeTag("tri]");
inline constexpr uint32_t kTagOssiaData = MakeTag("oss-");
inline constexpr uint32_t kTagOssiaSegment = MakeTag("oss~");
inline constexpr uint32_t kTagOssiaBegin = MakeTag("oss[");
inline constexpr uint32_t kTagOssiaEnd = MakeTag("oss]");
// Tempo marks and words, and the simple measure symbols.
inline constexpr uint32_t kTagTempoMark = MakeTag("temk");
inline constexpr uint32_t kTagTempoWord = MakeTag("temp");
inline constexpr uint32_t kTagDynamicsSymbol = MakeTag("dyns");
inline constexpr uint32_t kTagBreathMark = MakeTag("brth");
inline constexpr uint32_t kTagExpression = MakeTag("expr");
inline constexpr uint32_t kTagPedalMark = MakeTag("pedl");
inline constexpr uint32_t kTagRehearsal = MakeTag("fing");
inline constexpr uint32_t kTagArpeggio = MakeTag("arpg");
inline constexpr uint32_t kTagMeta = MakeTag("meta");

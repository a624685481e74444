// Measure symbols that are not notes, written as "direction" elements where they stand among the notes,
// and chord symbols as "harmony".
#include "interchange/musicxml/MusicXmlExport.h"

#include "interchange/musicxml/XmlTextBuilder.h"
#include "notation/Chunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/LongChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/TempoChunks.h"
#include "notation/TextChunk.h"
#include "score/ETextStyleMgr.h"
#include "score/Score.h"
#include "score/Tags.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Values count from 1, so 1 is a breve, 3 a quarter and 9 a 128th. Any other value gives null,
// which WriteMetronome must test before it writes a beat unit.
const char* NoteTypeText(int noteValue) {
    static constexpr const char* kTypes[] = {"breve", "whole", "half", "quarter", "eighth",
                                             "16th",  "32nd",  "64th", "128th"};
    return noteValue >= 1 && noteValue <= 9 ? kTypes[noteValue - 1] : nullptr;
}

// Splits a packed note code into a step element and, if needed, an alter element. Letters count
// from 1 for C: 1 gives index (1 + 6) % 7 = 0, "C", and 7 gives 13 % 7 = 6, "B". WriteHarmony
// passes only letters 1 to 7.
void WriteStep(CXmlTextBuilder& b, const char* stepName, const char* alterName, uint8_t code) {
    constexpr const char* kLetters = "CDEFGAB";
    const int letter = code & CMusicXmlExport::ChordSymbol::kLetterMask;
    // Index 0 has no letter; (0 - 1) mod 7 names B as the arithmetic of the letters does.
    b.TextElement(stepName, std::string(1, kLetters[(letter + 6) % 7]));
    const bool sharp = code & CMusicXmlExport::ChordSymbol::kSharp;
    const bool flat = code & CMusicXmlExport::ChordSymbol::kFlat;
    // With neither flag, or with both, the alter element is left out and the step stands
    // unaltered.
    if (sharp != flat)
        b.IntElement(alterName, sharp ? 1 : -1);
}

} // namespace

// Returns true when the chunk's tag is one handled here, even if nothing came out, and false for
// any other tag. Each static_cast relies on the tag tested just before it, so a new tag must be
// paired with the class that really carries it.
bool CMusicXmlExport::WriteDirectionChunk(CXmlTextBuilder& b, const CMeasureChunk& chunk, int staffIndex) {
    const uint32_t tag = chunk.GetTag();
    // Octave lines and hairpins stand where their markers stand, placed by the line's own height.
    if (tag == kTagOttavaBegin || tag == kTagOttavaEnd || tag == kTagHairpinBegin || tag == kTagHairpinEnd) {
        // Both ends of a line are read through CLongChunkEnd and its data. The id in that data
        // lets the stop find the number its start was given. A marker without data counts as
        // handled but writes nothing.
        const CLongChunkData* data = static_cast<const CLongChunkEnd&>(chunk).GetData();
        if (data == nullptr)
            return true;
        const bool start = tag == kTagOttavaBegin || tag == kTagHairpinBegin;
        if (tag == kTagOttavaBegin || tag == kTagOttavaEnd)
            WriteOctaveShift(b, data->GetBaseHeight(), data->GetId(), start, data->GetKind(), staffIndex);
        else
            WriteWedge(b, data->GetBaseHeight(), data->GetId(), start, data->GetKind(), staffIndex);
        return true;
    }
    if (tag == kTagDynamicsSymbol) {
        const auto& symbol = static_cast<const CDynaSymbolChunk&>(chunk);
        WriteDynamics(b, symbol.GetHeight(), symbol.GetType(), staffIndex);
    } else if (tag == kTagExpression) {
        const auto& expression = static_cast<const CExpressionChunk&>(chunk);
        WriteBoldWords(b, expression.GetHeight(), expression.GetText(), staffIndex);
    } else if (tag == kTagRehearsal) {
        const auto& mark = static_cast<const CRehearsalChunk&>(chunk);
        WriteRehearsal(b, mark.GetHeight(), mark.GetType(), staffIndex);
    } else if (tag == kTagPedalMark) {
        const auto& mark = static_cast<const CPedalChunk&>(chunk);
        WritePedal(b, mark.GetHeight(), mark.GetType(), staffIndex);
    } else if (tag == kTagTempoMark) {
        const auto& mark = static_cast<const CTempoMarkChunk&>(chunk);
        WriteMetronome(b, mark.GetHeight(), mark.GetNoteValue(), mark.GetDots(), mark.GetBpm(), staffIndex);
    } else if (tag == kTagTempoWord) {
        const auto& word = static_cast<const CTempoSymbolChunk&>(chunk);
        WriteBoldWords(b, word.GetHeight(),
                       word.HasText() ? word.GetUncommonName() : TempoWordOfKind(word.GetType()), staffIndex);
    } else if (tag == kTagGuitarChord) {
        const CGuitarChordData& record = static_cast<const CGuitarChordChunk&>(chunk).Chord();
        ChordSymbol chord;
        chord.root = record.root;
        chord.bass = record.bass;
        chord.tonality = record.Quality();
        chord.extension = record.Extension1();
        chord.grid = record.grid;
        chord.position = record.firstFret;
        // The copy is bounded by the record's strings, so ChordSymbol's array must hold at least
        // as many.
        std::copy(record.strings.begin(), record.strings.end(), chord.strings.begin());
        WriteHarmony(b, chord);
    } else if (tag == CTextChunk::kTag) {
        const auto& text = static_cast<const CTextChunk&>(chunk);
        WriteText(b, text.GetHeight(), text.Text().lines, text.GetStyle(), staffIndex);
    } else {
        return false;
    }
    return true;
}

// Leaves two elements open, direction and direction-type. The caller writes its content inside
// them and must finish with EndDirection, or the nesting of everything after it breaks. Attributes
// have to come between StartElement and CloseStartTag.
void CMusicXmlExport::StartDirection(CXmlTextBuilder& b, int32_t heightWord) {
    b.StartElement("direction", false, true);
    b.AddAttribute("placement", PlacementOf(heightWord));
    b.CloseStartTag();
    b.StartElement("direction-type", false, false);
}

// The first EndElement closes direction-type, because staff belongs to direction itself; the
// second closes direction. Staves count from 1 in MusicXML, so index 0 becomes staff 1.
void CMusicXmlExport::EndDirection(CXmlTextBuilder& b, int staffIndex) {
    b.EndElement();
    b.IntElement("staff", staffIndex + 1);
    b.EndElement();
}

void CMusicXmlExport::WriteOctaveShift(CXmlTextBuilder& b, int32_t heightWord, int32_t spanId, bool start,
                                       int kind, int staffIndex) {
    // The number is fetched before any output, so giving up on 0 leaves no half-open element. When
    // the table is full the start is dropped, and its stop, finding no entry for the id, is
    // dropped as well.
    const int number =
        start ? AllocSpannerNumber(kOctaveShifts, spanId) : FreeSpannerNumber(kOctaveShifts, spanId);
    if (number == 0)
        return;
    // An octave line of kind 5 makes the notes sound an octave higher than written.
    constexpr int kOctaveHigher = 5;
    StartDirection(b, heightWord);
    b.StartElement("octave-shift", true, true);
    // MusicXML names the shift by where the notes are written relative to their sound, so a line
    // that sounds higher is "down". The kind matters only at the start; an end is "stop" whatever
    // its kind.
    b.AddAttribute("type", !start ? "stop" : kind == kOctaveHigher ? "down" : "up");
    b.AddIntAttribute("number", number);
    b.CloseStartTag();
    EndDirection(b, staffIndex);
}

void CMusicXmlExport::WriteWedge(CXmlTextBuilder& b, int32_t heightWord, int32_t spanId, bool start, int kind,
                                 int staffIndex) {
    // Wedges have a number table of their own, so wedge 1 and octave shift 1 may be open together.
    const int number = start ? AllocSpannerNumber(kWedges, spanId) : FreeSpannerNumber(kWedges, spanId);
    if (number == 0)
        return;
    constexpr int kCrescendo = 1;
    StartDirection(b, heightWord);
    b.StartElement("wedge", true, true);
    b.AddAttribute("type", !start ? "stop" : kind == kCrescendo ? "crescendo" : "diminuendo");
    b.AddIntAttribute("number", number);
    b.CloseStartTag();
    EndDirection(b, staffIndex);
}

void CMusicXmlExport::WriteDynamics(CXmlTextBuilder& b, int32_t heightWord, int kind, int staffIndex) {
    // Kinds 3 to 15.
    static constexpr const char* kMarks[] = {"ppp", "pp", "p",   "mp",   "mf",   "f", "ff",
                                             "fff", "sf", "sfz", "pppp", "ffff", "fp"};
    constexpr int kFirst = 3;
    StartDirection(b, heightWord);
    b.StartElement("dynamics", false, false);
    // Kind 3 picks entry 0, "ppp", and kind 15 picks entry 12, "fp". A kind outside that range
    // leaves the dynamics element empty, but the direction is still written and closed.
    if (kind >= kFirst && kind < kFirst + int(std::size(kMarks)))
        b.StartElement(kMarks[kind - kFirst], true, false);
    b.EndElement();
    EndDirection(b, staffIndex);
}

void CMusicXmlExport::WriteBoldWords(CXmlTextBuilder& b, int32_t heightWord, const std::string& text,
                                     int staffIndex) {
    StartDirection(b, heightWord);
    b.StartElement("words", false, true);
    b.AddAttribute("font-weight", "bold");
    b.CloseStartTag();
    b.AppendText(text);
    b.EndElement();
    EndDirection(b, staffIndex);
}

std::string CMusicXmlExport::TempoWordOfKind(int kind) {
    static constexpr const char* kWords[] = {"Lento",      "Largo",  "Adagio",      "Andante", "Allegro",
                                             "Allegretto", "Presto", "Prestissimo", "a tempo"};
    // Kinds count from 1, so 4 gives "Andante". Any kind outside 1 to 9 gives an empty string, and
    // the caller then writes a words element without text.
    return kind >= 1 && kind <= int(std::size(kWords)) ? kWords[kind - 1] : "";
}

void CMusicXmlExport::WriteRehearsal(CXmlTextBuilder& b, int32_t heightWord, int kind, int staffIndex) {
    StartDirection(b, heightWord);
    b.StartElement("rehearsal", false, true);
    b.AddAttribute("enclosure", "circle");
    b.CloseStartTag();
    // The stored kind counts from 0, so kind 0 shows as 1 inside the circle.
    b.AppendInt(kind + 1);
    b.EndElement();
    EndDirection(b, staffIndex);
}

void CMusicXmlExport::WritePedal(CXmlTextBuilder& b, int32_t heightWord, int kind, int staffIndex) {
    StartDirection(b, heightWord);
    b.StartElement("pedal", true, true);
    b.AddAttribute("type", kind != 0 ? "start" : "stop");
    b.CloseStartTag();
    EndDirection(b, staffIndex);
}

void CMusicXmlExport::WriteMetronome(CXmlTextBuilder& b, int32_t heightWord, int noteValue, int dots,
                                     int perMinute, int staffIndex) {
    StartDirection(b, heightWord);
    // "metronome" needs a beat unit: a mark of no known note value keeps its tempo as words.
    const char* unit = NoteTypeText(noteValue);
    if (unit == nullptr) {
        b.TextElement("words", "= " + std::to_string(perMinute));
        // This path returns early, so it must close the direction itself.
        EndDirection(b, staffIndex);
        return;
    }
    b.StartElement("metronome", false, false);
    b.TextElement("beat-unit", unit);
    // Dots belong between the beat unit and the tempo; a dotted quarter is "quarter" followed by
    // one beat-unit-dot. A count of zero or less writes none.
    for (int i = 0; i < dots; ++i)
        b.StartElement("beat-unit-dot", true, false);
    b.IntElement("per-minute", perMinute);
    b.EndElement();
    EndDirection(b, staffIndex);
}

void CMusicXmlExport::WriteText(CXmlTextBuilder& b, int32_t heightWord, const std::vector<std::string>& lines,
                                int styleIndex, int staffIndex) {
    const CETextStyleMgr& styles = score_.TextStyles();
    // Tested before the direction is opened. It also makes entry 0 a valid fallback for a style
    // index out of range in the next step.
    if (styles.GetSize() == 0)
        return;
    const tagETextStyle& style =
        styles.GetAt(styleIndex >= 0 && styleIndex < styles.GetSize() ? styleIndex : 0);
    const platform::FontDesc font = style.GetFontDesc();
    std::string text;
    // All lines go into one words element, with a newline between lines but none after the last.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    // The colour as MusicXML reads colours, "#RRGGBB", from the stored 0x00BBGGRR.
    char colour[8];
    // The low byte is red, so a stored 0x00FF8000 becomes "#0080FF". Seven characters and the
    // terminating zero fill the buffer exactly.
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", unsigned(style.colour & 0xFF),
                  unsigned((style.colour >> 8) & 0xFF), unsigned((style.colour >> 16) & 0xFF));
    StartDirection(b, heightWord);
    b.StartElement("words", false, true);
    b.AddAttribute("font-family", font.faceName);
    b.AddAttribute("font-style", font.italic ? "italic" : "normal");
    // The height may be negative, so its magnitude is written. INT32_MIN has no positive
    // counterpart in 32 bits, and std::abs of it would be undefined, hence the separate case.
    b.AddIntAttribute("font-size", font.height == INT32_MIN ? INT32_MAX : std::abs(font.height));
    b.AddAttribute("font-weight", font.weight >= platform::FontDesc::kWeightBold ? "bold" : "normal");
    b.AddAttribute("color", colour);
    b.CloseStartTag();
    b.AppendText(text);
    b.EndElement();
    EndDirection(b, staffIndex);
}

// Turns the two name strings into one MusicXML kind. The tonality picks the column and the
// extension the row, so "m" with "7" gives "minor-seventh". The columns must stay in the order of
// the enum. An unknown tonality counts as major, and an extension without a row leaves the plain
// triad of the tonality.
const char* CMusicXmlExport::HarmonyKind(const std::string& tonality, const std::string& extension) {
    enum { kMajor, kMinor, kDiminished, kAugmented };
    const int t = tonality == "m" || tonality == "min" ? kMinor
                  : tonality == "dim"                  ? kDiminished
                  : tonality == "aug"                  ? kAugmented
                                                       : kMajor;
    struct Row {
        const char* extension;
        const char* kinds[4];
    };
    static constexpr Row kRows[] = {
        {"6", {"major-sixth", "minor-sixth", "major", "major"}},
        {"7", {"major-seventh", "minor-seventh", "diminished-seventh", "augmented-seventh"}},
        {"9", {"major-ninth", "minor-ninth", "major", "major"}},
        {"11", {"major-11th", "minor-11th", "major", "major"}},
        {"13", {"major-13th", "minor-13th", "major", "major"}},
    };
    for (const Row& row : kRows)
        if (extension == row.extension)
            return row.kinds[t];
    static constexpr const char* kPlain[] = {"major", "minor", "diminished", "augmented"};
    return kPlain[t];
}

void CMusicXmlExport::WriteHarmony(CXmlTextBuilder& b, const ChordSymbol& chord) {
    // A symbol without a root letter names no chord MusicXML can hold.
    if ((chord.root & ChordSymbol::kLetterMask) == 0 || (chord.root & ChordSymbol::kLetterMask) > 7)
        return;
    b.StartElement("harmony", false, false);
    b.StartElement("root", false, false);
    WriteStep(b, "root-step", "root-alter", chord.root);
    b.EndElement();
    b.TextElement("kind", HarmonyKind(chord.tonality, chord.extension));
    // A letter of 0 or above 7 means no bass note, and the chord is written without one.
    if (const int bass = chord.bass & ChordSymbol::kLetterMask; bass >= 1 && bass <= 7) {
        b.StartElement("bass", false, false);
        WriteStep(b, "bass-step", "bass-alter", chord.bass);
        b.EndElement();
    }
    // The high four bits of the grid are the strings and the low four the frets: 0x65 is 6 strings
    // by 5 frets. The string count is capped at the array's size because the loop below indexes by
    // it.
    const int strings = std::min<int>(chord.grid >> 4, int(chord.strings.size()));
    const int frets = chord.grid & 0x0F;
    const int position = chord.position & 0x0F;
    // A frame holds at least one string.
    if (strings > 0) {
        b.StartElement("frame", false, false);
        b.IntElement("frame-strings", strings);
        b.IntElement("frame-frets", frets);
        // A diagram starts at fret 1 unless told otherwise, so only a higher position is written.
        if (position > 1)
            b.IntElement("first-fret", position);
        for (int i = 0; i < strings; ++i) {
            // A string not played has no note in the frame; fret 0 would make it an open string.
            if (chord.strings[size_t(i)] & ChordSymbol::kMuted)
                continue;
            const int row = chord.strings[size_t(i)] & 0x0F;
            b.StartElement("frame-note", false, false);
            // MusicXML numbers strings from the highest-pitched one, so with 6 strings entry 0
            // becomes string 6 and entry 5 string 1.
            b.IntElement("string", strings - i);
            // Rows count from the diagram's first fret: row 2 at position 5 is fret 2 + 5 - 1 = 6.
            // Row 0 is an open string and must stay 0 at any position.
            b.IntElement("fret", row != 0 && position > 1 ? row + position - 1 : row);
            b.EndElement();
        }
        b.EndElement();
    }
    b.EndElement();
}

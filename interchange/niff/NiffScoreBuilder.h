#pragma once
// Makes the score objects of a NIFF import inside one new part: a measure column per line of music at
// first, split where barlines fall, staves and their geometry, and every notation object at a horizontal
// position x given in score units (1/9144 inch) from the start of the current line. Objects are attached
// directly; structure and spans go through the recorder, which keeps no history, so nothing is undoable.
// No operation reports an error: a position that falls outside the line makes nothing.
#include <cstdint>
#include <map>
#include <vector>

class COperationRecorder;
class CPart;
class CScore;
class CSystem;
class CMeasure;
class CStaff;
class CBarlineChunk;
class CVerticalEventChunk;
class CStemChunk;
class CRestChunk;
class CNoteChunk;
class CGuitarChordChunk;
class CLongChunkData;

// A staff rectangle in score units on the page.
struct NiffScoreRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // Held in 32 bits: a rectangle from a hostile file may span more.
    int32_t Width() const { return Span(left, right); }
    int32_t Height() const { return Span(top, bottom); }
    static int32_t Span(int32_t from, int32_t to) {
        const int64_t d = int64_t{to} - from;
        return static_cast<int32_t>(d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : d);
    }
};

class CNiffScoreBuilder {
public:
    // Opens the recorder's group; Finish (or the destructor) closes it.
    CNiffScoreBuilder(CPart* part, COperationRecorder& recorder);
    ~CNiffScoreBuilder();
    CNiffScoreBuilder(const CNiffScoreBuilder&) = delete;
    CNiffScoreBuilder& operator=(const CNiffScoreBuilder&) = delete;

    // Links clefs and key signatures, carries time signatures on, paginates, drops redundant clefs and key
    // signatures and ends the recorder's group. Runs once.
    void Finish();

    // --- lines and staves ----------------------------------------------------------------------------
    CSystem* AddLine();
    void EnsureStaves(int index);
    // The current line's measure of staff `index`, marked present; null for an index out of reach.
    CMeasure* AddStaffGeometry(int index, const NiffScoreRect& rect);
    // Back before the first line, where the second pass starts.
    void RewindLines() {
        line_ = -1;
        ResetStaff();
    }
    bool NextLine();
    void ResetStaff();
    bool NextPresentStaff();
    int CurrentStaffIndex() const { return staff_; }
    // The rectangle registered for the current staff in the current line; empty when none.
    NiffScoreRect CurrentStaffRect() const;
    int LineCount() const { return static_cast<int>(lines_.size()); }

    // --- positions -----------------------------------------------------------------------------------
    // The measure column of the current line holding x, and x's offset in it; false when none does.
    bool Locate(int32_t x, CSystem*& system, int32_t& offset) const;
    // The current staff's measure at x and the fraction (1/32768 of the measure) of x in it.
    CMeasure* LocateMeasure(int32_t x, int32_t& fraction) const;
    static int32_t OffsetToFraction(const CMeasure* measure, int32_t offset);

    // --- objects -------------------------------------------------------------------------------------
    CVerticalEventChunk* AddVerticalEvent(int32_t x, bool grace);
    CRestChunk* AddRest(CVerticalEventChunk* event, int voice, int valueCode, int dots, int32_t x);
    CStemChunk* AddStem(CVerticalEventChunk* event, int voice, int valueCode, int dots, bool up, bool beamed,
                        int32_t x);
    CNoteChunk* AddNote(CStemChunk* stem, int32_t heightWord);
    void AddClef(int32_t x, int kind, bool hidden);
    void AddKeySignature(int32_t x, uint8_t kind, int count);
    void AddTimeSignature(int32_t x, int top, int bottom);
    void AddDynamic(int32_t x, int kind, bool hidden);
    void AddBreath(int32_t x, bool hidden);
    void AddPedal(int32_t x, int kind, bool hidden);
    void AddTempoSymbol(int32_t x, int kind, bool hidden);
    void AddTempoMark(int32_t x, int beatKind, bool dotted, int perMinute, bool hidden);
    void AddRehearsal(int32_t x, int code, bool hidden);
    // An empty chord symbol; null where x falls outside the line.
    CGuitarChordChunk* AddGuitarChord(int32_t x, bool hidden);
    void AddJump(int32_t x, int kind);
    void MarkRepeatLastMeasure(int32_t x);
    // The barline at x, splitting the column that holds x strictly inside; null past the line's end.
    CBarlineChunk* AddBarline(int32_t x);
    // Spans between two positions of the current staff; nothing when either end falls outside the line.
    // A crescendo line reaches to its measure's end, an accelerando line six staff spaces.
    void AddCrescendoLine(int32_t x, int kind, bool hidden);
    void AddAccelerando(int32_t x, int kind, bool hidden);
    void AddHairpin(int32_t x1, int32_t x2, int kind, bool hidden);
    void AddOctaveLine(int32_t x1, int32_t x2, int kind, bool hidden);
    void AddTrill(int32_t x1, int32_t x2, int accidental, bool hidden);
    void AddSlur(CStemChunk* first, CStemChunk* last, bool below);
    void StartTuplet(int id, CStemChunk* stem, int normalCount, int noteCount);
    void ExtendTuplet(int id, CStemChunk* stem);
    void TieToNext(CNoteChunk* head, int direction, bool hidden);

private:
    CMeasure* CurrentLineMeasure(int staff) const;
    // Locates both ends of a span, the end kept after its begin; false when either is outside the line.
    bool LocateSpan(int32_t x1, int32_t x2, CMeasure*& first, int32_t& from, CMeasure*& last,
                    int32_t& to) const;
    void FinishSpan(CLongChunkData* span, bool hidden);
    void ClearPresence(CSystem* system);
    void MakeTuplets();

    COperationRecorder& recorder_;
    CPart* part_;
    CScore* score_;
    std::vector<CSystem*> lines_;
    std::vector<std::vector<std::pair<int, NiffScoreRect>>> rects_;
    int line_ = -1;
    int staff_ = -1;
    bool finished_ = false;
    // The latest stem of each voice slot on the current staff of the line: where a beam continues.
    std::map<int, CStemChunk*> lastStem_;
    struct TupletSpan {
        CStemChunk* first = nullptr;
        CStemChunk* last = nullptr;
        int normalCount = 0;
        int noteCount = 0;
    };
    // By NIFF tuplet ID, for the whole import; a later tuplet of the same ID replaces the entry.
    std::map<int, TupletSpan> tuplets_;
};

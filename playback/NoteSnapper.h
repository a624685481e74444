#pragma once
// Quantising recorded or imported MIDI notes: starts go to one grid, lengths (or ends) to another, notes
// that start together can be made equally long and cut where the next chord begins, and groups that look
// like triplets can be left as they were. A small value object made for one run.
#include <cstdint>
#include <vector>

class CMidi;
class CMidiMeasure;
class CMidiPart;
class CMidiTrack;
class CMidiTrackEvent;
class COperationRecorder;
struct CMidiPlacedEvent;

class CNoteSnapper {
public:
    enum Mode : int32_t { kShorten = 0, kLengthen = 1, kJustify = 2 };

    // 0 rounds down ("S&horten"), 1 up ("&Lengthen"), 2 to the nearest ("&Justify").
    int32_t mode = kJustify;
    // How far a value may lie from a grid multiple and still count as on it.
    int32_t tolerance = 0;
    // Leave the notes of triplet groups untouched.
    bool tuplets = false;
    // Touch only selected events.
    bool selectedOnly = false;
    // The caller's recorder inside the caller's step, or null for changes made directly.
    COperationRecorder* recorder = nullptr;

    // A third of the smallest grid, never 0.
    static int32_t ToleranceFor(int32_t grid);

    int32_t RoundToGrid(int32_t value, int32_t grid) const;
    // The nearest multiple of the grid; an exact half goes down.
    static int32_t RoundToNearest(int32_t value, int32_t grid);
    bool IsOnGrid(int32_t value, int32_t grid) const;

    void SnapMeasure(CMidiMeasure* measure, int32_t startGrid, int32_t lengthGrid);
    void SnapMeasureOnOff(CMidiMeasure* measure, int32_t startGrid, int32_t endGrid);
    void SnapTrack(CMidiTrack* track, int32_t startGrid, int32_t lengthGrid);
    void SnapPart(CMidiPart* part, int32_t startGrid, int32_t lengthGrid);
    void SnapPartOnOff(CMidiPart* part, int32_t startGrid, int32_t endGrid);
    void SnapAll(CMidi* model, int32_t startGrid, int32_t lengthGrid);
    void SnapAllOnOff(CMidi* model, int32_t startGrid, int32_t endGrid);

    void EqualizeChords(CMidiMeasure* measure, bool equalise);
    void EqualizeChordsPart(CMidiPart* part, bool equalise);
    void EqualizeChordsAll(CMidi* model, bool equalise);

    // Takes the notes of recognised triplet groups out of the working list (nothing unless `tuplets`).
    void DetectTuplets(CMidiMeasure* measure, int32_t grid, std::vector<CMidiPlacedEvent>& working);

private:
    void Snap(CMidiMeasure* measure, int32_t startGrid, int32_t otherGrid, bool byEnd);
    bool Touches(const CMidiTrackEvent* event) const;
};

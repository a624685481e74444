#pragma once
// Quantising recorded or imported MIDI notes: starts go to one grid, lengths (or ends) to another, notes
// that start together can be made equally long and cut where the next chord begins, and groups that look
// like triplets can be left as they were. A small value object made for one run.
#include "midi/MidiTrack.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CMidi;
class CMidiMeasure;
class CMidiNote;
class CMidiPart;
class CMidiTrack;
class CMidiTrackEvent;
class COperationRecorder;

// A note value's ticks in `model` (its value code as for CMidi::GetNoteValueTicks, each dot adding half of
// the previous addition) times numerator / denominator; the remainder of that division goes to
// `remainder` when given.
int32_t GetDurationTicks(const CMidi& model, int32_t numerator, int32_t denominator, int32_t code,
                         int32_t dots, int32_t* remainder = nullptr);

// The ticks of a grid list entry of the conversion's dialog ("1/128", "1/1" ... "1/32 Triplet", by its
// position); -1 for a position outside the list.
int32_t GridChoiceTicks(const CMidi& model, int32_t index);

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
    // When given, gathers the measures of every note whose start or length the snapping changed, where
    // the note stood before and where it stands after (sorted in time): a score writes them again.
    std::vector<CMidiMeasure*>* touched = nullptr;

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
    // The position of the first note-on at or after `from` that may belong to a triplet group on `grid`:
    // it starts no tie continuation and its tied length is a run of triplet units (two thirds of the
    // grid) that the plain grid does not hold; noteOns.size() when there is none.
    size_t FindGridNote(const std::vector<CMidiNote*>& noteOns, size_t from, int32_t grid) const;

private:
    // A run of notes and rests that may be a triplet group: entries in order (a null note is a rest),
    // where it starts and how long it is, and its ratio once recognised (2:3; 0:0 before).
    struct TupletGroup {
        struct Entry {
            CMidiNote* note;
            int64_t length;
        };
        std::vector<Entry> entries;
        int64_t start = 0;
        int64_t total = 0;
        int32_t ratioActual = 0;
        int32_t ratioNormal = 0;
    };
    // Builds the group that the candidate at `next` opens, using candidates from there on (`next` moves
    // past them); candidates are positions in `noteOns`.
    TupletGroup BuildTupletGroup(const CMidiMeasure& measure, const std::vector<CMidiNote*>& noteOns,
                                 const std::vector<size_t>& candidates, size_t& next, int32_t grid) const;
    void Snap(CMidiMeasure* measure, int32_t startGrid, int32_t otherGrid, bool byEnd);
    bool Touches(const CMidiTrackEvent* event) const;

    // The working lists of the measure in hand, kept for the next one: a run over a model snaps every
    // measure of every track.
    std::vector<CMidiPlacedEvent> working_;
    std::vector<CMidiNote*> notes_, chord_;
};

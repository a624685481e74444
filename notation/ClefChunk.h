#pragma once
// A clef placed in a measure. It maps staff positions to pitches for every vertical event after it until
// the next clef of the staff; the measures whose start or end clef it is, and the events it governs, are
// listed here so that deleting the clef clears every link to it.
#include "notation/Chunk.h"

#include <vector>

class CHandlePool;
class CHitRectPool;
class CVeBaseChunk;

class CClefChunk : public CMeasureChunk {
public:
    static constexpr int kDefaultType = 1;
    static constexpr int kTrebleType = 1;
    static constexpr int kBassType = 2;
    static constexpr int kPercussionType = 10;
    static constexpr int kTypeCount = 10;
    // Staff positions are half-line steps; this is the middle line of a five-line staff.
    static constexpr int32_t kMiddleLine = 0x8004;
    // Diatonic number of middle C (MIDI key 60).
    static constexpr int kMiddleCDiatonic = 35;
    // Palette ids of the clef tools; the percussion clef lies outside the filter's range.
    static constexpr int kFirstPaletteId = 16447;
    static constexpr int kLastPaletteId = 16455;
    static constexpr int kPercussionPaletteId = 16553;
    // Line-entry flag of a clef drawn at the start of a line; a second flag asks to skip a clef at 0.
    static constexpr uint32_t kEntryLineStart = 0x1;
    static constexpr uint32_t kEntrySkipAtZero = 0x2;

    explicit CClefChunk(int32_t id);
    ~CClefChunk() override;

    int GetType() const { return type_; }
    void SetType(int type) { type_ = type; }

    // What the type table gives; a stored type outside 1..10 behaves as a treble clef.
    int GetGlyphKind() const;
    int32_t GetDrawnAt() const;
    // Staff position of middle C; 0 for the percussion clef (no pitch mapping).
    int32_t GetMiddleCPosition() const;
    static int32_t MiddleCPositionOf(int type);
    bool IsPercussion() const { return type_ == kPercussionType; }

    // Pitch mapping: diatonic number of a staff position, and staff position of a step (0 = C .. 6 = B)
    // in an octave (octave 5 holds middle C).
    int GetDiatonicNumber(int32_t position) const;
    int32_t GetStaffPosition(int step, int octave) const;

    // The clef in effect for an event whose measure has no clef: a treble clef in no measure, alive for
    // the whole run of the program.
    static CClefChunk& DefaultClef();

    // The measures that start (`start` set) or end in this clef; both lists stay sorted in system order.
    void AddMeasureRef(CMeasure* measure, bool start);
    void RemoveMeasureRef(CMeasure* measure, bool start);
    // RemoveMeasureRef for each of `measures` (sorted by address) that takes this clef at its start (`start`
    // set) or end, in one pass over the list: one search of the list per measure made a staff's relinking
    // quadratic in its length.
    void RemoveMeasureRefs(const std::vector<const CMeasure*>& measures, bool start);
    const std::vector<CMeasure*>& StartMeasures() const { return startMeasures_; }
    const std::vector<CMeasure*>& EndMeasures() const { return endMeasures_; }
    // The vertical events whose clef in effect this is (filled by the measure's clef pass).
    void AddGovernedEvent(CVeBaseChunk* event);
    void RemoveGovernedEvent(CVeBaseChunk* event);
    const std::vector<CVeBaseChunk*>& GovernedEvents() const { return events_; }
    // Empties the three lists, letting every measure and event in them go (the measure's clef pass rebuilds
    // them).
    void ClearLinkLists();

    bool SaveSelection() override;
    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect* rect) const override;

    // The hit area of one line entry: entry flags, x offset of the measure, line spacing.
    void AddHitRects(CHitRectPool* pool, uint32_t entryFlags, int32_t xOffset, int32_t lineSpacing,
                     std::vector<int32_t>& list);
    // An entry inside a line.
    void AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                     std::vector<int32_t>& hitList) override;
    // Empties the three lists (the measure's clef pass rebuilds them), then attaches.
    bool AttachToMeasure(CMeasure* measure) override;
    void MoveWithUndo(COperationRecorder* recorder, int32_t position) override;
    // Pasted without options, with option byte 4, or with option bytes 1 and 3; past the measure's end it
    // goes on into the staff's next measures.
    void PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                       uint32_t pasteOptions, int32_t positionOffset) override;
    // A clef not at position 0 cannot be moved onto or before the measure's start.
    static int32_t ClampMovePosition(int32_t current, int32_t requested);

    void SetTypeWithUndo(COperationRecorder& recorder, int type);

private:
    std::vector<CMeasure*> startMeasures_;
    std::vector<CMeasure*> endMeasures_;
    std::vector<CVeBaseChunk*> events_;
    int type_ = kDefaultType;
};

// Width of a clef glyph: small ones (inside a line) take half the room.
int32_t ClefWidth(int32_t lineSpacing, bool small);

// Inserts a clef with the given id at the position and returns it (null when the step failed).
CClefChunk* CreateClefWithUndo(COperationRecorder& recorder, CMeasure* measure, int32_t position, int32_t id);

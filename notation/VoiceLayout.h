#pragma once
// The horizontal layout of the voices of one vertical event: voices whose glyphs would collide are
// pushed right, and accidentals are stacked to the left of the chord in columns.
//
// Horizontal unit: a quarter of a notehead width. Vertical unit: the step, taken as a height word (the
// glyph extents in height units shifted right by 8), so that heads on neighbouring staves keep their
// order.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CNoteChunk;
class CVerticalEventChunk;

struct CAccidentalSlot {
    int32_t step = 0;
    int32_t offset = 0;
    int32_t order = 0;
    int32_t headLeft = 0;
    int32_t reachAbove = 0;
    int32_t reachBelow = 0;
    int32_t width = 0;
    bool rightOfStem = false;
    bool placed = false;
};

class CVoiceLayout {
public:
    // One notehead as the layout sees it.
    struct Head {
        int32_t height = 0; // height word
        bool left = true;   // lies left of its stem
        uint8_t accidental = 0;
        // Result: the accidental's column (unchanged for a head without accidental).
        int32_t accidentalColumn = 0;
        CNoteChunk* note = nullptr; // the live head, when laid out for an event
    };
    // One rest or stem of the event.
    struct Duration {
        bool rest = false;
        uint8_t voiceOrder = 0;
        int32_t stemHeight = 0; // effective signed length; positive points up
        int code = 4;
        bool beamed = false;
        // Glyph extent in steps: the highest and the lowest step (the stem's end included).
        int32_t top = 0;
        int32_t bottom = 0;
        // The flag's region in steps (stems of eighths and shorter).
        int32_t flagTop = 0;
        int32_t flagBottom = 0;
        // A rest's glyph width.
        int32_t width = 0;
        // Heads sorted by height ascending; an empty stem stops the layout.
        std::vector<Head> heads;
        bool HasLeftHeads() const;
        // Result: the horizontal shift.
        int32_t shift = 0;
        void* chunk = nullptr; // the live rest or stem
        int slot = -1;         // the voice slot it came from
    };
    // Whether two stems pointing apart may share their overlapping heads; whether two heads may be drawn
    // as one. Unset tests answer false.
    using StemShareTest = std::function<bool(const Duration&, const Duration&)>;
    using HeadShareTest = std::function<bool(const Head&, const Head&)>;

    CVoiceLayout() = default;
    // The event's voices in slot order; the results are written back into the live objects by Apply.
    explicit CVoiceLayout(CVerticalEventChunk* event);

    // Lays the durations out; results are in `durations` (shift, accidental columns).
    void Run();
    // Lays out an event whose only voice is a rest or a stem without accidentals, the most common event
    // by far, without building the layout; false (nothing done) for any other event.
    static bool LayOutLoneVoice(CVerticalEventChunk& event);
    // Writes shifts and accidental columns into the live rests, stems and noteheads.
    void Apply();

    std::vector<Duration> durations;
    int32_t durationCount = 0;
    // Per step from lowStep to highStep: the head occupying it (none for other glyphs) and the right edge
    // occupied so far.
    std::vector<std::pair<const Head*, int32_t>> cells;
    std::vector<CAccidentalSlot> accidentals;
    CVerticalEventChunk* event = nullptr;
    int32_t lowStep = 0;
    int32_t highStep = 0;
    StemShareTest canShareNoteheads;
    HeadShareTest canShareHead;

private:
    // The processing order: by voice order, then up-stems exchanged with the first later stem they can
    // share heads with.
    void SortDurations();
    bool FindRange();
    void PlaceRest(Duration& rest);
    void PlaceStem(Duration& stem);
    // The accidentals' columns: slots collected per step, ordered, then placed left of what they meet.
    void PlaceAccidentals();
    void CollectAccidentalSlots();
    void OrderAccidentalSlots();
    void OffsetAccidentalSlots();
    std::pair<const Head*, int32_t>& Cell(int32_t step) { return cells[static_cast<size_t>(step - lowStep)]; }
    bool InRange(int32_t step) const { return step >= lowStep && step <= highStep; }
    int32_t Obstacle(int32_t step) const;
    // The column of a head: its stem's shift, +4 right of a stem that has heads left of it.
    static int32_t Column(const Duration& stem, const Head& head);
};

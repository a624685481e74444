#pragma once
// The renderers of the note groups: what articulations, ornaments, spanning marks, fermatas, arpeggios
// and swing make of the written notes of a MIDI measure each time it is rendered.
#include "midi/MidiNoteGroup.h"

#include <cstdint>

class CArpeggioChunk;
class CDurationChunk;
class CMidiTempo;
class CNoteChunk;
class CStemChunk;

// A group that belongs to one stem and changes or splits the notes of its noteheads.
class CMidiArticulationGroup : public CMidiNoteGroup {
public:
    CMidiArticulationGroup(int32_t kind, CStemChunk* stem);
    ~CMidiArticulationGroup() override;
    CStemChunk* GetStem() const { return stem; }
    // Takes the MIDI notes of the stem's noteheads (after the stem changed or its notes were rebuilt).
    void SetStem(CStemChunk* newStem);
    void CollectMeasures(std::vector<CMidiMeasure*>& out) const override;
    int32_t GetFirstNoteTime() const override;

protected:
    // A percentage byte: the low 7 bits, bit 7 set = not played.
    static bool IsPlayed(uint8_t percentage) { return (percentage & 0x80) == 0; }
    static int32_t Percent(uint8_t percentage) { return percentage & 0x7F; }
    // The note of the stem's last (highest) notehead that has one.
    CMidiNote* LastHeadNote() const;
    CStemChunk* stem = nullptr;
};

// An articulation that lengthens, shortens or splits the notes of its stem: what it adds is its own.
class CMidiArticulationNoteAddingGroup : public CMidiArticulationGroup, public CMidiNoteAddingGroup {
public:
    CMidiArticulationNoteAddingGroup(int32_t kind, CStemChunk* stem)
        : CMidiArticulationGroup(kind, stem), CMidiNoteAddingGroup(this) {}
    ~CMidiArticulationNoteAddingGroup() override;
    void ForgetEvent(CMidiTrackEvent* event) override { ForgetGeneratedNote(event); }
    void DeleteGenerated(CMidiMeasure* renderedFor) override { DeleteGeneratedOf(renderedFor); }
};

class CMidiAccent : public CMidiArticulationGroup {
public:
    // The fixed strength of the sforzato and sforzando marks.
    static constexpr int32_t kLevelPercent = 30;
    using CMidiArticulationGroup::CMidiArticulationGroup;
    void Render(CMidiMeasure* measure) override;
};

class CMidiStaccatoTenuto : public CMidiArticulationNoteAddingGroup {
public:
    CMidiStaccatoTenuto(CStemChunk* stem, bool staccato)
        : CMidiArticulationNoteAddingGroup(staccato ? kStaccato : kTenuto, stem), staccato(staccato) {}
    bool IsStaccato() const { return staccato; }
    void RemoveNote(CMidiNote* note) override;
    void Render(CMidiMeasure* measure) override;

private:
    bool staccato;
};

class CMidiMordent : public CMidiArticulationNoteAddingGroup {
public:
    CMidiMordent(CStemChunk* stem, bool inverted)
        : CMidiArticulationNoteAddingGroup(inverted ? kInvertedMordent : kMordent, stem), inverted(inverted) {
    }
    bool IsInverted() const { return inverted; }
    void Render(CMidiMeasure* measure) override;

private:
    bool inverted;
};

class CMidiTurn : public CMidiArticulationNoteAddingGroup {
public:
    explicit CMidiTurn(CStemChunk* stem) : CMidiArticulationNoteAddingGroup(kTurn, stem) {}
    void Render(CMidiMeasure* measure) override;
};

class CMidiTremolo : public CMidiArticulationNoteAddingGroup {
public:
    explicit CMidiTremolo(CStemChunk* stem) : CMidiArticulationNoteAddingGroup(kTremolo, stem) {}
    void Render(CMidiMeasure* measure) override;
};

// A hairpin or crescendo line: velocities from the start value to the end value over its notes.
class CMidiCrescendo : public CMidiNoteGroup {
public:
    CMidiCrescendo() : CMidiNoteGroup(kCrescendo) {}
    void SetValues(int32_t start, int32_t end) {
        startValue = start;
        endValue = end;
    }
    void Render(CMidiMeasure* measure) override;

private:
    int32_t startValue = 64;
    int32_t endValue = 64;
};

// A slur: its notes lengthened by its legato percentage, never past the latest end of them all.
class CMidiSlur : public CMidiNormalNoteAddingGroup {
public:
    CMidiSlur() : CMidiNormalNoteAddingGroup(kSlur) {}
    // The low 7 bits the percentage; bit 7 set keeps the lengths.
    void SetLegato(uint8_t value) { legato = value; }
    void RemoveNote(CMidiNote* note) override;
    void Render(CMidiMeasure* measure) override;

private:
    uint8_t legato = 0x80;
};

// A trill line: every note split into alternating main and upper notes.
class CMidiTrill : public CMidiNormalNoteAddingGroup {
public:
    static constexpr int32_t kDefaultSpeed = 8;
    CMidiTrill() : CMidiNormalNoteAddingGroup(kTrill) {}
    // Notes per quarter in the low 6 bits, and the accidental of the upper note.
    void SetProperties(int32_t speedByte, uint8_t accidentalByte) {
        speed = speedByte & 0x3F;
        accidental = accidentalByte;
    }
    void Render(CMidiMeasure* measure) override;

private:
    int32_t speed = kDefaultSpeed;
    uint8_t accidental = 0;
};

// A glissando: every pitch between its two notes sounds in turn before the second note.
class CMidiGlissando : public CMidiNormalNoteAddingGroup {
public:
    CMidiGlissando() : CMidiNormalNoteAddingGroup(kGlissando) {}
    // The MIDI notes of the line's two noteheads become the members, the earlier one first.
    void SetHeads(CNoteChunk* start, CNoteChunk* end);
    void QueueMeasure(CMidiMeasure*) override { QueueAllMeasures(); }
    void Render(CMidiMeasure* measure) override;
};

// A two-note tremolo: its two adjacent notes alternate over their joint length.
class CMidiAltTremolo : public CMidiNormalNoteAddingGroup {
public:
    CMidiAltTremolo() : CMidiNormalNoteAddingGroup(kAltTremolo) {}
    void SetStrokes(int32_t value) { strokes = value; }
    void RemoveNote(CMidiNote* note) override;
    void QueueMeasure(CMidiMeasure*) override { QueueAllMeasures(); }
    void Render(CMidiMeasure* measure) override;

private:
    int32_t strokes = 1;
};

// An accelerando or ritardando line: tempo events every tenth of its length in the tempo track.
class CMidiAccelerando : public CMidiNormalEventAddingGroup {
public:
    CMidiAccelerando() : CMidiNormalEventAddingGroup(kAccelerando) {}
    // Absolute ticks of the line and its tempo percentages at both ends.
    void SetValues(int32_t startTick, int32_t endTick, int32_t startPercent, int32_t endPercent);
    void CollectMeasures(std::vector<CMidiMeasure*>& out) const override;
    void Render(CMidiMeasure* measure) override;

private:
    int32_t beginTick = 0;
    int32_t endTick = 0;
    int32_t beginPercent = 100;
    int32_t endPercent = 100;
};

// A fermata on a rest or stem: the tempo slowed by its percentage while it lasts, then restored.
// Its two tempo events are its own references, deleted when it renders again.
class CMidiFermata : public CMidiNoteGroup {
public:
    explicit CMidiFermata(CDurationChunk* chunk);
    ~CMidiFermata() override;
    void DeleteGenerated(CMidiMeasure* renderedFor) override;
    CDurationChunk* GetChunk() const { return chunk; }
    // The column measure of the chunk and the tempo-track measure of that column.
    void SetMeasure(CMidiMeasure* measure);
    void CollectMeasures(std::vector<CMidiMeasure*>& out) const override;
    // Also takes the MIDI notes of its stem's noteheads afresh (none on a rest).
    void AttachToMeasures() override;
    void QueueMeasure(CMidiMeasure* measure) override;
    void QueueAllMeasures() override;
    void ForgetEvent(CMidiTrackEvent* event) override;
    int32_t GetFirstNoteTime() const override;
    void Render(CMidiMeasure* measure) override;
    // The start and length of the chunk in ticks of its column.
    bool GetTicks(int32_t& start, int32_t& length) const;
    CMidiTempo* GetStartEvent() const { return startEvent; }
    CMidiTempo* GetEndEvent() const { return endEvent; }

private:
    CDurationChunk* chunk;
    CMidiMeasure* columnMeasure = nullptr;
    CMidiTempo* startEvent = nullptr;
    CMidiTempo* endEvent = nullptr;
};

// An arpeggio: the notes of one chord rolled from the lowest (or highest) over part of their length.
class CMidiArpeggio : public CMidiNoteGroup {
public:
    CMidiArpeggio(int32_t spread, bool downwards)
        : CMidiNoteGroup(kArpeggio), spread(spread), downwards(downwards) {}
    void Render(CMidiMeasure* measure) override;

private:
    int32_t spread;
    bool downwards;
};

// Swing: pairs of beamed eighths played long-short, 2:1.
class CStyleSwing : public CMidiStyle {
public:
    CStyleSwing() : CMidiStyle(kSwing) {}
    void Render(CMidiMeasure*) override {}
    void BeforeRender(CMidiMeasure* measure) override { Apply(measure); }
    void Apply(CMidiMeasure* measure);
    void QueueMeasure(CMidiMeasure* measure) override;
};

// The MIDI key of a notehead's position moved by `steps` with an accidental byte (0: the one in force).
int32_t NeighbourKey(const CNoteChunk* head, int32_t steps, uint8_t accidentalByte);

#pragma once
// The wavy line before a chord that tells the player to roll it. A vertical event owns it; a roll over
// several staves is a chain of arpeggios, one per staff, linked both ways, drawn as one line by its lowest
// member and played as one roll.
#include "notation/Chunk.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CHitRectPool;
class CNoteChunk;
class CVerticalEventChunk;

class CArpeggioChunk : public CChunk {
public:
    static constexpr int kRolledUp = 0;
    static constexpr int kRolledDown = 1;
    static constexpr int kPaletteId = 16556;
    // Playback spread in 1/128 of the chord's duration.
    static constexpr uint8_t kDefaultStyle = 32;
    static constexpr int32_t kDefaultTop = INT_MAX;
    static constexpr int32_t kDefaultBottom = 0;

    CArpeggioChunk(int32_t id, int kind);
    explicit CArpeggioChunk(int32_t id) : CArpeggioChunk(id, kRolledUp) {}
    // Unlinks both neighbours.
    ~CArpeggioChunk() override;

    int GetKind() const { return kind_; }
    CArpeggioChunk* GetPrevious() const { return previous_; }
    CArpeggioChunk* GetNext() const { return next_; }
    CVerticalEventChunk* GetVerticalEvent() const { return event_; }
    int32_t GetTop() const { return top_; }
    int32_t GetBottom() const { return bottom_; }
    uint8_t GetStyle() const { return style_; }
    // Whether a notehead at the staff position belongs to the roll.
    bool Covers(int32_t position) const;
    CArpeggioChunk* GetHead();
    CArpeggioChunk* GetTail();

    // Hands the arpeggio to the event, which owns it from then on.
    static CArpeggioChunk* SetVerticalEvent(std::unique_ptr<CArpeggioChunk> arpeggio,
                                            CVerticalEventChunk* event);
    // Leaves the event; the caller receives the arpeggio (null when the event did not hold it).
    std::unique_ptr<CArpeggioChunk> DetachFromEvent();
    void SetRange(int32_t top, int32_t bottom);
    void SetRangeWithUndo(COperationRecorder& recorder, int32_t top, int32_t bottom);
    // Stores the style here and along the whole chain.
    void SetStyle(uint8_t style);
    void SetStyleWithUndo(COperationRecorder& recorder, uint8_t style);
    // With `bothWays` the old neighbour loses its link and the new one links back.
    void LinkNext(CArpeggioChunk* next, bool bothWays);
    void LinkPrevious(CArpeggioChunk* previous, bool bothWays);
    void ConnectWithUndo(COperationRecorder& recorder, CArpeggioChunk* next);
    void DisconnectWithUndo(COperationRecorder& recorder, CArpeggioChunk* neighbour);
    // The event's widest accidental room + 2, over the chain in the directions asked.
    int GetRollWidth(bool up, bool down) const;
    bool CanMoveTo(int32_t position, bool up, bool down) const;
    void MoveChainWithUndo(COperationRecorder& recorder, int32_t position, bool up, bool down);
    // A copy on the target event with this range and style, recorded in the paste map and connected to
    // the copies of its neighbours already pasted (looked up in the map by the originals' ids).
    CArpeggioChunk* PasteOnto(CVerticalEventChunk* target, COperationRecorder& recorder,
                              CPasteAssociationsMap* map) const;
    // Hit area at x with line spacing s.
    void AddHitRects(CHitRectPool* pool, int32_t x, int32_t lineSpacing, std::vector<int32_t>& list);

    void Select() override;
    void Deselect() override;
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect* rect) const override;
    void SizeLinkTable() override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    // Older-file import: the event the arpeggio waits for and the arpeggio before it in the chain.
    void SetPendingLinks(int32_t eventId, int32_t previousId);
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;

    // The highest notehead the roll covers on the head of the chain, and the lowest on its tail; null
    // when that event holds none.
    CNoteChunk* GetTopNoteHead();
    CNoteChunk* GetBottomNoteHead();

    // The MIDI roll (CMidiArpeggio) is made by the MIDI measure when it converts the arpeggio's event,
    // with the spread from the program setting 1062; the arpeggio itself keeps no link to it (the MIDI
    // model is a layer beside the notation).

private:
    int kind_ = kRolledUp;
    CArpeggioChunk* previous_ = nullptr;
    CArpeggioChunk* next_ = nullptr;
    CVerticalEventChunk* event_ = nullptr;
    int32_t top_ = kDefaultTop;
    int32_t bottom_ = kDefaultBottom;
    uint8_t style_ = kDefaultStyle;
};

// A new arpeggio of the kind on the event, with a fresh id; returns it.
CArpeggioChunk* CreateArpeggioWithUndo(COperationRecorder& recorder, CVerticalEventChunk* event, int kind);

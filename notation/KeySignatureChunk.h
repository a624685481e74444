#pragma once
// A key signature: written in the first measure it governs and in effect for the measures after it on the
// same staff until the next one. The staff chains consecutive key signatures; a change of key draws
// naturals for the accidentals it drops.
#include "notation/AccidentalTable.h"
#include "notation/Chunk.h"
#include "notation/VerticalEventBase.h"

#include <vector>

class CHitRectPool;

class CKeySignatureChunk : public CChunk {
public:
    static constexpr uint8_t kSharps = 0x80;
    static constexpr uint8_t kFlats = 0x20;
    static constexpr int kMaxCount = 7;
    static constexpr int kNoAccidentalsPaletteId = 16482;
    static constexpr int kFirstSharpsPaletteId = 16483;
    static constexpr int kFirstFlatsPaletteId = 16490;
    static constexpr int kLastPaletteId = 16496;
    // Line-entry flag of a key signature at the start of a line (no naturals there).
    static constexpr uint32_t kEntryLineStart = 0x1;

    explicit CKeySignatureChunk(int32_t id);
    // Leaves the staff's chain.
    ~CKeySignatureChunk() override;

    uint8_t GetKind() const { return kind_; }
    int GetCount() const { return count_; }
    bool GetShowChangeAtEnd() const { return showChangeAtEnd_; }
    bool HasSharps() const { return kind_ == kSharps; }
    bool HasFlats() const { return kind_ == kFlats; }
    // The MIDI measures take the key when the MIDI model converts them again (the change reaches it
    // through the operation that made it).
    void Set(int count, uint8_t kind, bool showChangeAtEnd);
    // +count for sharps, -count for flats, 0 otherwise.
    int GetMidiKey() const;

    // Makes it the measure's key signature and files the measure in order.
    void AddMeasure(CMeasure* measure);
    // Files the measure without touching the measure (while loading).
    void AppendMeasure(CMeasure* measure);
    // The measure is no longer governed; true when none is left (the system manager then destroys the
    // signature with the other unused ones).
    bool RemoveMeasure(CMeasure* measure);
    CMeasure* GetFirstMeasure() const { return measures_.empty() ? nullptr : measures_.front(); }
    bool StartsAt(const CMeasure* measure) const { return measure && GetFirstMeasure() == measure; }
    const std::vector<CMeasure*>& Measures() const { return measures_; }
    void SortMeasures();

    CKeySignatureChunk* GetNext() const { return next_; }
    CKeySignatureChunk* GetPrevious() const { return previous_; }
    void SetNext(CKeySignatureChunk* next) { next_ = next; }
    void SetPrevious(CKeySignatureChunk* previous) { previous_ = previous; }

    // Staff position of the i-th accidental (0-based) of a kind under a clef type; percussion: 0x8000.
    static int32_t AccidentalPosition(int clefType, uint8_t kind, int i);
    // How many naturals cancel the previous key signature's accidentals (0 without naturals counted).
    int GetNaturalCount(bool countNaturals) const;
    // Accidental width a: a x (naturals + count) + a / 2, or 0 when nothing is drawn.
    int32_t GetWidth(int32_t accidentalWidth, bool countNaturals) const;
    // Positions of the naturals, then of the accidentals, as the drawing places them under a clef type.
    void GetDrawPositions(int clefType, bool lineStart, std::vector<int32_t>& naturals,
                          std::vector<int32_t>& accidentals) const;
    // Adds the key to an accidental table (+1 per sharp, -1 per flat, in all 11 octaves); returns the count.
    int ApplyToAccidentals(CAccidentalTable& table) const;

    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect* rect) const override;
    bool IsContentSelected() const override { return IsSelected(); }
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    void AddHitRects(CHitRectPool* pool, uint32_t entryFlags, int32_t x, int32_t secondValue,
                     int32_t accidentalWidth, std::vector<int32_t>& list);

    void ChangeWithUndo(COperationRecorder& recorder, int count, uint8_t kind, bool flag);
    void SetHiddenWithUndo(COperationRecorder& recorder, bool hidden);
    // Onto the target measure: its own key signature is reused, else a new one starts there. The map, when
    // given, records this signature's id with the target's signature.
    CKeySignatureChunk* PasteWithUndo(CMeasure* target, COperationRecorder& recorder,
                                      CPasteAssociationsMap* map = nullptr) const;

    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void AfterLoad() override { SortMeasures(); }

private:
    std::vector<CMeasure*> measures_;
    uint8_t kind_ = 0;
    uint8_t count_ = 0;
    bool showChangeAtEnd_ = false;
    CKeySignatureChunk* next_ = nullptr;
    CKeySignatureChunk* previous_ = nullptr;
};

// Inserts a key signature with the given id starting at the measure; returns the measure's key signature.
CKeySignatureChunk* CreateKeySignatureWithUndo(COperationRecorder& recorder, int32_t id, CMeasure* measure);

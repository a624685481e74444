#pragma once
// A time signature: written at the first system it governs and in effect for the systems after it until
// the next one. Its record, values and governed-system list are here; drawing and editing join it with the
// time signature's behaviour.
#include "notation/Chunk.h"

#include <vector>

class CHitRectPool;
class CSystem;

class CTimeSignatureChunk : public CChunk {
public:
    // A whole note in duration units.
    static constexpr int32_t kWholeNote = 0x2a000;

    static constexpr int kCustomPaletteId = 16497;
    static constexpr int kFirstPaletteId = 16474;
    static constexpr int kLastPaletteId = 16481;

    explicit CTimeSignatureChunk(int32_t id);
    ~CTimeSignatureChunk() override;

    int32_t GetNumerator() const { return numerator_; }
    int32_t GetDenominator() const { return denominator_; }
    bool GetShowChangeAtEnd() const { return showChangeAtEnd_; }
    // The MIDI columns take the signature when the MIDI model converts the part again.
    void Set(int32_t numerator, int32_t denominator, bool showChangeAtEnd);
    int32_t GetMeasureLength() const;
    int32_t GetBeatLength() const;
    // A denominator of 0 (the symbol forms) reads as the numerator: C is 4/4, alla breve 2/2.
    void GetFraction(int32_t& numerator, int32_t& denominator) const;

    // Makes it the system's time signature and files the system (in order when `sort`).
    void AddSystem(CSystem* system, bool sort);
    // The same for a system of the load that reads this signature, unsorted.
    void AddLoadedSystem(CSystem* system);
    // The system is no longer governed; true when none is left (the owner then destroys the signature).
    bool RemoveSystem(CSystem* system);
    CSystem* GetFirstSystem() const { return systems_.empty() ? nullptr : systems_.front(); }
    bool StartsAt(const CSystem* system) const { return system && GetFirstSystem() == system; }
    const std::vector<CSystem*>& Systems() const { return systems_; }
    void SortSystems();

    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect* rect) const override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    // One rectangle two line spacings wide from x over the whole staff.
    void AddHitRects(CHitRectPool* pool, int32_t x, int32_t lineSpacing, std::vector<int32_t>& list);

    void ChangeWithUndo(COperationRecorder& recorder, int32_t numerator, int32_t denominator, bool flag);
    void SetHiddenWithUndo(COperationRecorder& recorder, bool hidden);
    // Onto the target system: its own time signature is reused, else a new one starts there. The map, when
    // given, records this signature's id with the target's signature.
    CTimeSignatureChunk* PasteWithUndo(CSystem* target, COperationRecorder& recorder,
                                       CPasteAssociationsMap* map = nullptr) const;

    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void AfterLoad() override { SortSystems(); }

private:
    std::vector<CSystem*> systems_;
    bool showChangeAtEnd_ = true;
    int32_t numerator_ = 4;
    int32_t denominator_ = 0;
};

// Inserts a time signature with the given id starting at the system; returns the system's time signature.
CTimeSignatureChunk* CreateTimeSignatureWithUndo(COperationRecorder& recorder, CSystem* system, int32_t id);

#pragma once
// A key signature: written in the first measure it governs and in effect for the measures after it on the
// same staff until the next one. Its record and the governed-measure list are here; drawing, widths,
// accidental state and editing join it with the key signature's behaviour.
#include "notation/Chunk.h"

#include <vector>

class CKeySignatureChunk : public CChunk {
public:
    static constexpr uint8_t kSharps = 0x80;
    static constexpr uint8_t kFlats = 0x20;

    explicit CKeySignatureChunk(int32_t id);
    ~CKeySignatureChunk() override;

    uint8_t GetKind() const { return kind_; }
    int GetCount() const { return count_; }
    bool GetShowChangeAtEnd() const { return showChangeAtEnd_; }
    // TODO: pass the MIDI key value to the MIDI measures of the governed measures.
    void Set(int count, uint8_t kind, bool showChangeAtEnd);

    // Makes it the measure's key signature and files the measure in order.
    void AddMeasure(CMeasure* measure);
    // Files the measure without touching the measure (while loading).
    void AppendMeasure(CMeasure* measure);
    // The measure is no longer governed; true when none is left (the owner then destroys the signature).
    bool RemoveMeasure(CMeasure* measure);
    CMeasure* GetFirstMeasure() const { return measures_.empty() ? nullptr : measures_.front(); }
    bool StartsAt(const CMeasure* measure) const { return measure && GetFirstMeasure() == measure; }
    const std::vector<CMeasure*>& Measures() const { return measures_; }
    void SortMeasures();

    CKeySignatureChunk* GetNext() const { return next_; }
    CKeySignatureChunk* GetPrevious() const { return previous_; }
    void SetNext(CKeySignatureChunk* next) { next_ = next; }
    void SetPrevious(CKeySignatureChunk* previous) { previous_ = previous; }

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

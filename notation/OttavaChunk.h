#pragma once
// Ottava lines ("8va" above, "8vb" below): the text at the start, a dashed line and a hook at the end. The
// notes of the stems under the line sound an octave higher (alta) or lower (bassa).
#include "notation/StemSpanData.h"

class CAll8ChunkData : public CStemSpanData {
public:
    static constexpr int kAlta = 5;
    static constexpr int kBassa = 6;
    // Six steps below the bottom line for a bassa, sixteen above it otherwise.
    static constexpr int32_t kBassaHeight = 0x87FFA00;
    static constexpr int32_t kAltaHeight = 0x8801000;

    CAll8ChunkData(int32_t id, int kind);

    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    bool DeleteWithUndo(COperationRecorder* recorder) override;
    void CopyPropertiesWithUndo(COperationRecorder* recorder, const CLongChunkData& source) override;
    void CollectMembers() override;
    bool IsAlta() const { return kind_ == kAlta; }

protected:
    std::unique_ptr<CLongChunk> MakeSegment(int32_t id) override;
};

class CAll8Chunk : public CStemSpanSegment {
public:
    CAll8Chunk(int32_t id, CAll8ChunkData* data);
    CAll8ChunkData* GetOttavaData() const { return static_cast<CAll8ChunkData*>(GetData()); }
    int GetSymbolId(CHitRect* rect) const override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    void AddHitRects(CHitRectPool* pool, int32_t measureX, int32_t staffSpace,
                     std::vector<int32_t>& list) override;
};

CAll8ChunkData* CreateOttavaWithUndo(COperationRecorder* recorder, int kind, CMeasure* beginMeasure,
                                     int32_t beginPosition, CMeasure* endMeasure, int32_t endPosition);

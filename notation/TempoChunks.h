#pragma once
// Tempo marks (a beat unit with dots and a number of beats per minute) and tempo words (Lento ..
// Prestissimo, "a tempo"). Both set the playback tempo at their position through ITempoChange, which the
// score-to-MIDI conversion reads and writes.
#include "notation/MeasureChunk.h"
#include "score/ScoreOperations.h"

#include <cstdint>
#include <string>

class CMidiMeasure;

// Beat-unit lengths in units where a quarter is 0x4000.
inline constexpr int32_t kQuarterBeatLength = 0x4000;
int32_t BeatUnitLength(int noteValue, int dots);
int BeatTempoToQuarterTempo(int noteValue, int dots, int bpm);
// A beat unit of no length (a value no length can be given to) gives 0 instead of a division by zero.
int QuarterTempoToBeatTempo(int quarterTempo, int noteValue, int dots);

class ITempoChange {
public:
    virtual ~ITempoChange() = default;
    virtual int GetQuarterTempo() const = 0;
    virtual void SetQuarterTempoWithUndo(COperationRecorder* recorder, int quarterTempo) = 0;
    virtual int32_t GetTime() const = 0;
    // The symbol follows its MIDI tempo event to the time in the MIDI measure.
    virtual void MoveToMidiTime(COperationRecorder* recorder, CMidiMeasure* midiMeasure, int32_t time) = 0;
};

// The move of a measure symbol to a MIDI time, shared by the tempo and controller symbols.
void MoveMeasureChunkToMidiTime(CMeasureChunk& chunk, COperationRecorder* recorder, CMidiMeasure* midiMeasure,
                                int32_t time);

class CTempoMarkChunk : public CMeasureSimplePosChunk, public ITempoChange {
public:
    static constexpr int kSymbolId = 16528;
    static constexpr int32_t kDefaultHeight = 0x8800C00;
    // Files from this version on store the visible flag.
    static constexpr uint16_t kVersionWithVisible = 522;

    explicit CTempoMarkChunk(int32_t id);

    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect*) const override { return kSymbolId; }
    void AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                     std::vector<int32_t>& hitList) override;

    int GetQuarterTempo() const override;
    void SetQuarterTempoWithUndo(COperationRecorder* recorder, int quarterTempo) override;
    int32_t GetTime() const override { return CMeasureChunk::GetTime(); }
    void MoveToMidiTime(COperationRecorder* recorder, CMidiMeasure* midiMeasure, int32_t time) override;

    void GetTempo(int& noteValue, int& dots, int& bpm) const;
    int GetNoteValue() const { return noteValue_; }
    int GetDots() const { return dots_; }
    int GetBpm() const { return bpm_; }
    bool IsVisible() const { return visible_; }
    void SetTempo(int noteValue, int dots, int bpm, bool visible);
    void SetTempoWithUndo(COperationRecorder* recorder, int noteValue, int dots, int bpm);
    void SetVisibleWithUndo(COperationRecorder* recorder, bool visible);
    // The beat unit as a fraction of a whole note (a dotted quarter is 3/8).
    void GetBeatFraction(int& numerator, int& denominator) const;

private:
    int noteValue_ = 4;
    int dots_ = 0;
    int bpm_ = 120;
    bool visible_ = true;
};

CTempoMarkChunk* CreateTempoMarkWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t position,
                                         int32_t id);

class CTempoSymbolChunk : public CSimpleMeasureChunk, public ITempoChange {
public:
    static constexpr int kFirstType = 1;
    static constexpr int kATempo = 9;
    static constexpr int32_t kDefaultHeight = 0x8800C00;

    CTempoSymbolChunk(int32_t id, int type);

    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect* rect) const override;
    void SetUncommonName(const std::string& text) override;
    std::string GetUncommonName() const override { return text_; }
    void PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                       uint32_t pasteOptions, int32_t positionOffset) override;
    void Refresh() override;
    int32_t GetValue() const override { return tempo_; }
    void SetValue(int32_t tempo) override;

    int GetQuarterTempo() const override;
    void SetQuarterTempoWithUndo(COperationRecorder* recorder, int quarterTempo) override;
    int32_t GetTime() const override { return CMeasureChunk::GetTime(); }
    void MoveToMidiTime(COperationRecorder* recorder, CMidiMeasure* midiMeasure, int32_t time) override;

    int GetTempo() const { return tempo_; }
    bool HasText() const { return !text_.empty(); }
    void SetTempoWithUndo(COperationRecorder* recorder, int tempo);
    // The word of a type; null outside 1..9.
    static const char* WordOfType(int type);

private:
    std::string text_;
    int tempo_ = 0;
};

// The values of a tempo mark, changed together.
struct CTempoMarkValues {
    int32_t noteValue = 4;
    int32_t dots = 0;
    int32_t bpm = 120;
    bool visible = true;
    friend bool operator==(const CTempoMarkValues&, const CTempoMarkValues&) = default;
};

class COpTempoMarkData : public CValueOperation<COpTempoMarkData, CTempoMarkChunk, CTempoMarkValues,
                                                CScoreAtomOperation::kChunk1> {
public:
    COpTempoMarkData() = default;
    COpTempoMarkData(CTempoMarkChunk* chunk, int noteValue, int dots, int bpm, bool visible);
    void Apply(CTempoMarkChunk& chunk, const CTempoMarkValues& values);
};

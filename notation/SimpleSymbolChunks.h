#pragma once
// The small symbols placed at a position of a measure and a height: dynamics, breath marks, expressions,
// pedal marks and rehearsal marks. Dynamics and pedal marks also produce MIDI controller events.
#include "notation/MeasureChunk.h"

#include <cstdint>
#include <string>

class CMidiMeasure;

class CDynaSymbolChunk : public CSimpleMeasureChunk, public IControlChange {
public:
    static constexpr int kMaxType = 15;
    static constexpr int kVolumeController = 7;
    static constexpr int32_t kDefaultHeight = 0x8800C00;

    CDynaSymbolChunk(int32_t id, int type);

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
    int32_t GetValue() const override { return volume_; }
    void SetValue(int32_t volume) override { SetVolume(volume); }

    int GetEventCount() const override { return 4; }
    int GetEventVoice(int index) const override { return index % 4; }
    int GetController(int) const override { return kVolumeController; }
    // Controllers 0..31 carry 14-bit values.
    int GetControllerValue(int) const override { return volume_ * 128; }
    void OnMidiValueChanged(COperationRecorder* recorder, int value) override;
    int GetEventTime(int) const override { return GetTime(); }
    void OnMidiEventMoved(COperationRecorder* recorder, CMidiMeasure* midiMeasure, int time) override;

    int GetVolume() const { return volume_; }
    void SetVolume(int volume);
    void SetVolumeWithUndo(COperationRecorder* recorder, int volume);
    // The letters a type draws; empty for the types without letters.
    static const char* LettersOfType(int type);

private:
    int volume_ = 0;
    std::string text_;
};

class CBreathChunk : public CSimpleMeasureChunk {
public:
    static constexpr int kSymbolId = 16551;
    explicit CBreathChunk(int32_t id);
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect*) const override { return kSymbolId; }
};

class CExpressionChunk : public CSimpleMeasureChunk {
public:
    static constexpr int kSymbolId = 16563;
    explicit CExpressionChunk(int32_t id);

    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect*) const override { return kSymbolId; }
    void SetUncommonName(const std::string& text) override;
    std::string GetUncommonName() const override { return text_; }
    void PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                       uint32_t pasteOptions, int32_t positionOffset) override;
    void Refresh() override;

    const std::string& GetText() const { return text_; }

private:
    std::string text_;
};

CExpressionChunk* CreateExpressionWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t position);

class CPedalChunk : public CSimpleMeasureChunk, public IControlChange {
public:
    static constexpr int kRelease = 0;
    static constexpr int kPedalDown = 1;
    static constexpr int kSustainController = 64;
    static constexpr int32_t kDefaultHeight = 0x87FF900;

    CPedalChunk(int32_t id, int type);
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect* rect) const override;
    void Refresh() override;

    // A "Ped" mark lifts and presses the pedal again in every voice; a "*" mark lifts it.
    int GetEventCount() const override { return GetType() == kPedalDown ? 8 : 4; }
    int GetEventVoice(int index) const override { return (GetType() == kPedalDown ? index / 2 : index) % 4; }
    int GetController(int) const override { return kSustainController; }
    int GetControllerValue(int index) const override;
    void OnMidiValueChanged(COperationRecorder*, int) override {}
    int GetEventTime(int) const override { return GetTime(); }
    void OnMidiEventMoved(COperationRecorder* recorder, CMidiMeasure* midiMeasure, int time) override;
};

class CRehearsalChunk : public CSimpleMeasureChunk {
public:
    static constexpr int kFirstSymbolId = 16536;
    CRehearsalChunk(int32_t id, int type);
    // The common deletion, with the hidden flag the record stores recorded so that undo restores it.
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect*) const override { return kFirstSymbolId + GetType(); }
    int GetExtentAbove() const override { return 3; }
};

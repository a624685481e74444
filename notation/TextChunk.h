#pragma once
// A free text: lines in one of the score's text styles, placed in a measure at a position, its top edge
// at the height word and its lines hanging below it.
#include "notation/MeasureChunk.h"
#include "notation/StyledText.h"
#include "score/ScoreOperations.h"
#include "score/Tags.h"

#include <cstdint>
#include <functional>

// Undo-step captions of the free texts (string-table ids).
inline constexpr int32_t kCaptionInsertText = 44125;
inline constexpr int32_t kCaptionChangeText = 44126;
inline constexpr int32_t kCaptionDeleteText = 44127;
inline constexpr int32_t kCaptionChangeTextStyles = 44128;

class CTextChunk : public CMeasureSimplePosChunk {
public:
    static constexpr uint32_t kTag = MakeTag("text");
    static constexpr int kSymbolId = 16529;
    static constexpr int32_t kDefaultHeight = 0x8801000;

    explicit CTextChunk(int32_t id);

    // --- chunk protocol ---------------------------------------------------------------------------
    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void Draw(CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags, bool drawContents) override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect*) const override { return kSymbolId; }
    void AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                     std::vector<int32_t>& hitList) override;
    void PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                       uint32_t pasteOptions, int32_t positionOffset) override;

    // --- text -------------------------------------------------------------------------------------
    static CTextChunk* CreateTextWithUndo(COperationRecorder* recorder, CMeasure* measure, int32_t position);
    // With a recording recorder one step "Change text"; without, the text changes at once.
    void SetTextWithUndo(COperationRecorder* recorder, const CStyledText& text);
    // A text in the removed style falls back to style 0.
    void ResetStyleWithUndo(COperationRecorder* recorder, int32_t style);
    void SetStyleWithUndo(COperationRecorder* recorder, int32_t style);
    CTextLines GetLines() const { return text_; }
    const CStyledText& Text() const { return text_; }
    void SetText(const CStyledText& text) { text_ = text; }
    int32_t GetStyle() const { return text_.style; }

    // Stores the widest line and the height of all lines; both stay -1 until measured.
    void Measure(const TextBlockMeasure& measure);
    int32_t GetWidth() const { return width_; }
    int32_t GetTextHeight() const { return textHeight_; }
    bool IsEditing() const { return editing_; }
    void SetEditing(bool editing) { editing_ = editing; }

private:
    CStyledText text_;
    int32_t width_ = -1;
    int32_t textHeight_ = -1;
    bool editing_ = false;
};

class COpTextChangeData
    : public CValueOperation<COpTextChangeData, CTextChunk, CStyledText, CScoreAtomOperation::kChunk1> {
public:
    COpTextChangeData() = default;
    COpTextChangeData(CTextChunk* chunk, const CStyledText& text);
    void Apply(CTextChunk& chunk, const CStyledText& text);
};

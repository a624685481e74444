/*
 * Implements a free text placed in a measure: storing, editing, styling, pasting, deleting and hit
 * testing it. Text and style travel together as one CStyledText, and undoable changes to them run
 * through COpTextChangeData, which swaps the whole value. The size comes from outside through
 * Measure and is not updated when the text changes, so Measure has to run again before the hit
 * rectangle fits new content.
 */
#include "notation/TextChunk.h"

#include "notation/MeasureChunkOperations.h"
#include "notation/SymbolFilters.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Score.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cstdint>

namespace {

// Height-word units in one staff space: two steps of 256.
constexpr int32_t kHeightUnitsPerSpace = 512;

} // namespace

CTextChunk::CTextChunk(int32_t id) : CMeasureSimplePosChunk(CTextChunk::kTag, id) {
    SetHeight(kDefaultHeight);
}

void CTextChunk::ReadBody(CZazReader& reader) {
    CMeasureSimplePosChunk::ReadBody(reader);
    text_.Read(reader);
}

void CTextChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CMeasureSimplePosChunk::WriteZazBody(writer, selectionOnly);
    text_.Write(writer);
}

void CTextChunk::Draw(CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags, bool drawContents) {
    // The in-place editor shows the text meanwhile.
    if (editing_)
        return;
    CMeasureSimplePosChunk::Draw(context, rect, stateFlags, drawContents);
}

CTextChunk* CTextChunk::CreateTextWithUndo(COperationRecorder* recorder, CMeasure* measure,
                                           int32_t position) {
    if (!recorder || !measure)
        return nullptr;
    // The id is drawn before the insertion so that the new chunk can be found by it afterwards.
    // The text starts as one empty line in style 0.
    const int32_t id = recorder->NextObjectId();
    if (!recorder->Execute(std::make_unique<COpMeasureChunkIns>(measure, CTextChunk::kTag, position, id, 0)))
        return nullptr;
    return dynamic_cast<CTextChunk*>(measure->FindChunkById(id));
}

void CTextChunk::SetTextWithUndo(COperationRecorder* recorder, const CStyledText& text) {
    if (!Records(recorder)) {
        text_ = text;
        return;
    }
    recorder->Begin(kCaptionChangeText);
    recorder->Execute(std::make_unique<COpTextChangeData>(this, text));
    recorder->End();
}

// Texts in other styles keep their number: removing style 3 sends a text in 3 to 0 and leaves one
// in 5 at 5.
void CTextChunk::ResetStyleWithUndo(COperationRecorder* recorder, int32_t style) {
    if (text_.style == style)
        SetTextWithUndo(recorder, CStyledText(text_.lines, 0));
}

void CTextChunk::SetStyleWithUndo(COperationRecorder* recorder, int32_t style) {
    if (text_.style != style)
        SetTextWithUndo(recorder, CStyledText(text_.lines, style));
}

// Measures into locals, so a missing or failing measurer leaves the last good size in place.
void CTextChunk::Measure(const TextBlockMeasure& measure) {
    int32_t width = -1;
    int32_t height = -1;
    if (measure && measure(text_, width, height)) {
        width_ = width;
        textHeight_ = height;
    }
}

bool CTextChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) {
    if (!Records(recorder))
        return CMeasureSimplePosChunk::DeleteWithUndo(recorder, rect);
    // SetTextWithUndo opens its own step inside this one, so the Begin/End pairs nest. It sets the
    // text to what it already is; the operation matters for its undo, and must come before the
    // removal.
    recorder->Begin(kCaptionDeleteText);
    // The re-created text is bare: this gives it its lines and style back.
    SetTextWithUndo(recorder, text_);
    const bool deleted = CMeasureSimplePosChunk::DeleteWithUndo(recorder, rect);
    recorder->End();
    return deleted;
}

bool CTextChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 1)
        return true;
    // With the text tool, insert mode picks an existing text as well. Unlike the tempo symbols, a
    // text does not answer to the properties mode bit or the hidden-symbols rule.
    if ((modeWord & symfilter::kModeInsert) && paletteId == kSymbolId)
        return true;
    if (modeWord & symfilter::kModeSelect)
        return true;
    return (modeWord & symfilter::kModeDelete) && (paletteId == kSymbolId || paletteId == 0);
}

void CTextChunk::AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                             std::vector<int32_t>& hitList) {
    if (!pool)
        return;
    const int32_t x = xOffset + GetX();
    // An unmeasured text (-1) still gets a rectangle of its corner; a staff without space has no scale.
    const int64_t extent =
        staffSpace > 0 ? int64_t(std::max(textHeight_, 0)) * kHeightUnitsPerSpace / staffSpace : 0;
    const int32_t index = pool->Take();
    // Height words grow upwards, so the lower edge is the top minus the extent. A text 300 high at
    // a staff space of 100 has extent 300 * 512 / 100 = 1536, and from 0x8801000 the rectangle
    // reaches down to 0x8800A00.
    pool->Get(index).Set(this, x, GetHeight(), x + std::max(width_, 0),
                         static_cast<int32_t>(int64_t(GetHeight()) - extent), x);
    hitList.push_back(index);
}

void CTextChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                               uint32_t, int32_t positionOffset) {
    if (!measure || !recorder)
        return;
    // The copy gets a fresh id. Its position is added in 64 bits and clamped, so a large offset
    // cannot overflow.
    const int32_t id = recorder->NextObjectId();
    if (!recorder->Execute(std::make_unique<COpMeasureChunkIns>(
            measure, CTextChunk::kTag,
            static_cast<int32_t>(
                std::clamp<int64_t>(int64_t(positionOffset) + GetPosition(), INT32_MIN, INT32_MAX)),
            id, 0)))
        return;
    auto* copy = dynamic_cast<CTextChunk*>(measure->FindChunkById(id));
    if (!copy)
        return;
    CStyledText text = text_;
    if (map) {
        // Links the original's id to the copy. The style is translated before it is noted as used,
        // so the set holds the style number the copy really has; a style without an entry keeps
        // its number.
        map->Insert(GetId(), copy);
        if (const auto it = map->textStyleMap.find(text.style); it != map->textStyleMap.end())
            text.style = it->second;
        map->usedTextStyles.insert(text.style);
    }
    // Executed directly instead of through SetTextWithUndo, which would open a "change text" step
    // of its own.
    recorder->Execute(std::make_unique<COpTextChangeData>(copy, text));
    copy->SetHeightWithUndo(recorder, GetHeight());
}

// Copies the chunk's current text as the old value at construction, so build it before changing
// the text.
COpTextChangeData::COpTextChangeData(CTextChunk* chunk, const CStyledText& text) {
    SetPathFromMeasure(chunk ? chunk->GetMeasure() : nullptr);
    SetLevel(kChunk1, chunk);
    depth = 1;
    newValue = text;
    if (chunk)
        oldValue = chunk->Text();
}

void COpTextChangeData::Apply(CTextChunk& chunk, const CStyledText& text) {
    chunk.SetText(text);
}

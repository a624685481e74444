/*
 * Draws free text chunks and supplies the function that measures them, both using the score's
 * table of text styles. Painting and measuring pass the stored style index through UsableStyle, so
 * a text is measured in the same style it is drawn in.
 */
#include "render/painters/TextPainter.h"

#include "notation/ChunkPainters.h"
#include "notation/TextChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/TextBlock.h"
#include "score/ETextStyleMgr.h"
#include "score/HitRect.h"
#include "score/Tags.h"

#include <cstdlib>

namespace {

// A style index read from a damaged file falls back to the first style; -1 when the table is empty.
int UsableStyle(const CETextStyleMgr* styles, int32_t style) {
    if (!styles || styles->GetSize() <= 0)
        return -1;
    // With three styles, index 2 stays 2, while 7 or -1 becomes 0.
    return style >= 0 && style < styles->GetSize() ? style : 0;
}

} // namespace

int CTextStyleTableFonts::StyleCount() const {
    return styles_.GetSize();
}

platform::FontDesc CTextStyleTableFonts::StyleFont(int index) const {
    return styles_.GetAt(index).GetFontDesc();
}

void PaintTextChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool) {
    auto* text = dynamic_cast<CTextChunk*>(&chunk);
    if (!text || !rect || text->IsEditing())
        return;
    const int style = UsableStyle(context.TextStyles(), text->GetStyle());
    if (style < 0)
        return;
    if (text->IsSelected())
        flags |= kDrawSelected;
    // The style index is already checked here, so GetAt stays within the table.
    context.PushColors(flags | kDrawKeepColor, -1, context.TextStyles()->GetAt(style).colour);
    context.DrawTextChunk(rect->value, text->GetHeight(), text->Text().lines, style);
    context.PopColors(1);
}

TextBlockMeasure MakeTextBlockMeasure(platform::DeviceContext* dc, const CETextStyleMgr* styles) {
    return [dc, styles](const CStyledText& text, int32_t& width, int32_t& height) {
        const int style = UsableStyle(styles, text.style);
        // On failure width and height are left untouched; the caller must look at the result
        // before using them.
        if (!dc || style < 0)
            return false;
        // Declared before the block that points to it, so it is destroyed after it.
        const CTextStyleTableFonts fonts(*styles);
        // Page units: the block is laid out at zoom 100 on a device of page units.
        CTextBlock block(dc, &text.lines, style, &fonts, 100.0, false);
        width = block.MeasureMaxLineWidth();
        // Only the size of the height counts here, so its sign is dropped.
        height = std::abs(block.GetHeight());
        return true;
    };
}

void RegisterTextPainters() {
    SetChunkPainter(MakeTag("text"), PaintTextChunk);
}

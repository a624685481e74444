#pragma once
// Free texts: their painter, and the measure the score lays them out with.
#include "notation/TextChunk.h"
#include "platform/DeviceContext.h"
#include "render/TextBlock.h"

class CChunk;
class CETextStyleMgr;
class CHitRect;
class CScoreDrawContext;

// The fonts of a score's text-style table, as text blocks read them; the table is not owned.
class CTextStyleTableFonts : public ITextStyleFonts {
public:
    explicit CTextStyleTableFonts(const CETextStyleMgr& styles) : styles_(styles) {}
    int StyleCount() const override;
    platform::FontDesc StyleFont(int index) const override;

private:
    const CETextStyleMgr& styles_;
};

// The lines in the colour of their style (kept whatever the state flags ask), at the layout x and the
// height word. Not while the in-place editor shows the text.
void PaintTextChunk(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags, bool);
// Measures in the fonts of the score's styles on `dc`; neither is owned and both must outlive the measure.
TextBlockMeasure MakeTextBlockMeasure(platform::DeviceContext* dc, const CETextStyleMgr* styles);
void RegisterTextPainters();

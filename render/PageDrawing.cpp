// The drawing of laid-out pages, lines and staff rows through the drawing context: the layout records
// live with the model, their drawing lives here, a layer above it.
#include "render/PageDrawing.h"

#include "notation/Chunk.h"
#include "notation/TempoChunks.h"
#include "notation/VerticalEventChunk.h"
#include "render/ScoreDrawContext.h"
#include "render/TextBlock.h"
#include "render/painters/LyricsPainter.h"
#include "score/BlockStaffRow.h"
#include "score/ETextStyleMgr.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/Tags.h"
#include "services/DocumentPreferences.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Page-number preferences.
constexpr int32_t kNumbersOnAllPages = 0;
constexpr int32_t kNumbersWithoutFirstPage = 1;
constexpr int32_t kNumberLeft = 0;
constexpr int32_t kNumberRight = 1;
constexpr int32_t kNumberInside = 3;
constexpr int32_t kNumberOutside = 4;
constexpr int32_t kNumberAtTop = 0;
// The page kind of a left-hand page.
constexpr int32_t kLeftHandPage = 2;
// Staff-name preferences.
constexpr int32_t kNamesAndAbbreviations = 0;
// Also the upper limit for full names on the opening line: 0, 1 and 2 print them there, and larger
// values print no names on any line.
constexpr int32_t kPartNumbers = 2;
// Staff names start at the page's left margin when the line's indent leaves them room.
constexpr int32_t kStaffNameOffset = 0;
// Page units between a name and what stands left of the line (a bracket, a brace, or the line itself).
constexpr int32_t kNameGap = 457;
// Lyrics are shown and printed.
constexpr int32_t kShowLyrics = 0;
// Row flags of brackets and braces.
constexpr int32_t kBracketMember = 0x10;
// One row may carry several of these bits at once, so they are tested separately.
constexpr int32_t kBracketStart = 0x20;
constexpr int32_t kBracketEnd = 0x40;
constexpr int32_t kBraceStart = 0x200;
constexpr int32_t kBraceEnd = 0x400;
// State flags of objects of the staves being drawn.
constexpr unsigned kSelected = 0x01;
constexpr unsigned kHighlighted = 0x02;
constexpr unsigned kHidden = 0x10;

// Draws every rectangle of a list, each through its chunk.
void DrawList(CScoreDrawContext& context, CHitRectPool* pool, const std::vector<int32_t>& list,
              unsigned flags, const CDeviceRect* clip) {
    if (!pool)
        return;
    // Drawing may give rectangles back (a kind re-registering), so walk a copy.
    const std::vector<int32_t> indexes = list;
    // Each index is looked up just before its use, so a rectangle given back by an earlier chunk's
    // drawing is skipped.
    for (int32_t index : indexes)
        if (CHitRect* rect = pool->Find(index); rect && rect->IsInUse())
            rect->DrawChunk(context, flags, clip, true);
}

// Lets the text drawing read fonts from the style manager, which it borrows and which may be null.
// StyleFont does not test for that, so it may be called only with an index below StyleCount.
class StyleTable : public ITextStyleFonts {
public:
    explicit StyleTable(const CETextStyleMgr* styles) : styles_(styles) {}
    int StyleCount() const override { return styles_ ? styles_->GetSize() : 0; }
    platform::FontDesc StyleFont(int index) const override { return styles_->GetAt(index).GetFontDesc(); }

private:
    const CETextStyleMgr* styles_;
};

using NameLabels = std::vector<std::pair<const CBlockStaffRow*, std::string>>;

// Where a line's names stand: page units from the left margin, and the share of their size they keep.
struct NamePlace {
    int32_t offset = kStaffNameOffset;
    double fit = 1.0;
};

// The names stand at the margin while the indent holds them; a line whose indent is too narrow (a score
// read without one) has them end before its brackets and brace, reaching into the margin, so that they
// never cover the clefs or the brace. Where even the margin is too narrow they shrink to the room left.
// leftReach: device units the brackets and braces reach left of the line.
NamePlace PlaceNames(const CSystemBlock& block, CScoreDrawContext& context, const NameLabels& labels,
                     bool abbreviated, int leftReach) {
    int32_t widest = 0;
    for (const auto& label : labels)
        widest = std::max(widest, context.MeasureStaffName({label.second}, abbreviated));
    // Both values are divisors further down, so a line without names or a zoom of zero leaves here
    // with the default place.
    if (widest == 0 || context.zoom <= 0)
        return {};
    // Device units become page units, rounded up so that the names keep clear: 10 at a zoom of 50
    // make 20 page units.
    const int64_t reach = static_cast<int64_t>(std::ceil(leftReach * 100.0 / context.zoom));
    const int64_t room = int64_t(kNameGap) + reach;
    // The offset at which the widest name ends just before the gap. With a reach of 20 the room is
    // 477; an indent of 2000 and a name of 1000 give 523, which is cut to 0, the margin. An indent
    // of 600 gives -877, which is used as it is if the left margin is at least 877.
    const int64_t fitted = int64_t(block.GetLeftIndent()) - room - widest;
    const int64_t margin = block.GetPage() ? std::max(block.GetPage()->GetFormat().leftMargin, 0) : 0;
    if (fitted >= -margin)
        return {static_cast<int32_t>(std::min<int64_t>(fitted, kStaffNameOffset)), 1.0};
    // The names start at the page's edge and shrink to what is left. With an indent of 600, a
    // margin of 500 and a room of 477, 623 units remain for a name of 1000, so the fit is 0.623.
    // No room at all gives 0, and the caller then leaves the names out.
    const int64_t available = int64_t(block.GetLeftIndent()) + margin - room;
    return {static_cast<int32_t>(-margin), available > 0 ? double(available) / widest : 0.0};
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Hit rectangles

void CHitRect::DrawLyrics(CScoreDrawContext& context, const CHitRect* previous, const CHitRect* next,
                          const CLyricLine& line) const {
    // The line's x of a rectangle's vertical event; none for other kinds.
    const auto entryOf = [](const CHitRect* rect) -> std::optional<CLyricEntry> {
        // The tag test is what makes the cast to CVerticalEventChunk below valid.
        if (!rect || !rect->chunk || rect->chunk->GetTag() != kTagVerticalEvent)
            return std::nullopt;
        return CLyricEntry{rect->value, static_cast<const CVerticalEventChunk*>(rect->chunk)};
    };
    const std::optional<CLyricEntry> own = entryOf(this);
    if (!own)
        return;
    const std::optional<CLyricEntry> before = entryOf(previous);
    const std::optional<CLyricEntry> after = entryOf(next);
    // The neighbours are passed as pointers into local optionals, so they hold only during this
    // call. A neighbour that is missing or of another kind goes in as null.
    DrawVerticalEventLyrics(context, *own, before ? &*before : nullptr, after ? &*after : nullptr, line);
}

void CHitRect::DrawChunk(CScoreDrawContext& context, unsigned flags, const CDeviceRect* clip, bool extra) {
    if (!chunk)
        return;
    // A null clip draws without any visibility test.
    if (clip) {
        const CDeviceRect extent{left, top, right, bottom};
        if (!context.IsHitRectVisible(&extent, clip))
            return;
    }
    // A tempo mark without a positive bpm is kept in the model but not drawn.
    if (chunk->GetTag() == kTagTempoMark && static_cast<const CTempoMarkChunk*>(chunk)->GetBpm() <= 0)
        return;
    // The chunk's own states are added to this call's copy of the flags, so they do not carry over
    // to the next rectangle in the list.
    if (chunk->IsSelected())
        flags |= kSelected;
    if (chunk->IsHighlighted())
        flags |= kHighlighted;
    if (chunk->IsHidden())
        flags |= kHidden;
    chunk->Draw(context, this, flags, extra);
}

// ---------------------------------------------------------------------------------------------------------
// Staff rows

void CBlockStaffRow::Draw(CScoreDrawContext& context, unsigned flags, const CDeviceRect* clip) {
    context.SelectStaff(this);
    const int32_t rowOrigin = context.LoadStaffOrigin();
    // An ossia staff is printed only where its ossias stand: its lines and measures are cut to those ranges,
    // and the clip in force before comes back after them.
    const CStaffRecord* record = context.GetCurrentStaffRecord();
    platform::DeviceContext* dc = context.DC();
    const bool ossia = IsOssia() && record && record->ossia && dc;
    std::optional<platform::Region> outer;
    if (ossia) {
        // The clip is saved before ClipToShownRanges changes it; without one, outer stays empty
        // and the null passed later removes the clip again.
        if (dc->HasClipRegion())
            outer = dc->GetClipRegion();
        context.ClipToShownRanges(record->shownRanges);
    }
    // Each measure draws from the context's origin, which moves on by the widths before it: a row
    // at 500 with widths 1000 and 1500 draws its measures at 500 and 1500. A measure without a
    // system takes no width.
    int64_t x = 0;
    for (CMeasure* m : measures_) {
        const int32_t width = m->GetSystem() ? std::max(m->GetSystem()->GetWidth(), 0) : 0;
        context.origin = static_cast<int32_t>(std::clamp<int64_t>(rowOrigin + x, INT32_MIN, INT32_MAX));
        m->Draw(context, flags, false);
        x += width;
    }
    // The objects below are placed from the row's start, so the origin has to return from the last
    // measure first. They are also drawn after the ossia clip is lifted, so the shown ranges do
    // not cut them.
    context.origin = rowOrigin;
    if (ossia)
        dc->SelectClipRegion(outer ? &*outer : nullptr);
    DrawList(context, pools_.hitRects, ListsRead().objectRects, flags, clip);
}

// Runs once all rows of the line have had their Draw, so spans and stem parts lie over the staff
// lines of neighbouring rows too. The row is selected again because the context was left on
// another one.
void CBlockStaffRow::DrawSecondPass(CScoreDrawContext& context, unsigned flags, const CDeviceRect* clip) {
    context.SelectStaff(this);
    context.LoadStaffOrigin();
    DrawList(context, pools_.hitRects, ListsRead().spanRects, flags, clip);
    for (CMeasure* m : measures_)
        m->DrawStemParts(context);
}

void CBlockStaffRow::DrawLyrics(CScoreDrawContext& context) {
    if (!pools_.hitRects || !HasLyrics() || !context.DC())
        return;
    context.SelectStaff(this);
    context.LoadStaffOrigin();
    std::vector<const CHitRect*> events;
    for (int32_t index : ListsRead().objectRects) {
        const CHitRect* rect = pools_.hitRects->Find(index);
        if (rect && rect->chunk && rect->chunk->GetTag() == kTagVerticalEvent)
            events.push_back(rect);
    }
    // Each event is drawn with the one before and after it, so the events must stand in order of
    // their x. The stable sort keeps events at the same x in list order.
    std::stable_sort(events.begin(), events.end(),
                     [](const CHitRect* a, const CHitRect* b) { return a->value < b->value; });
    const StyleTable styles(context.TextStyles());
    // The lyric style is looked up by index, so the table must hold more styles than that index; a
    // missing manager counts as none.
    if (styles.StyleCount() <= kLyricTextStyle)
        return;
    const int32_t height = GetLyricsHeight();
    // The line borrows the local style table and, through verseY, the context, so it must not be
    // kept beyond this function.
    CLyricLine line;
    line.styles = &styles;
    line.zoom = context.zoom;
    line.lineEnd = GetWidth();
    line.verseY = [&context, height](int verse) { return context.LyricBaseline(height, verse, 0); };
    for (size_t i = 0; i < events.size(); ++i)
        events[i]->DrawLyrics(context, i > 0 ? events[i - 1] : nullptr,
                              i + 1 < events.size() ? events[i + 1] : nullptr, line);
}

void CBlockStaffRow::DrawVelocities(CScoreDrawContext& context) {
    if (IsOssia())
        return;
    const std::vector<std::pair<int32_t, int32_t>> heights = ComputeVelocityHeights();
    if (!pools_.hitRects)
        return;
    context.SelectStaff(this);
    context.LoadStaffOrigin();
    // The heights are paired with rectangle indexes, not pointers, and an index the pool no longer
    // knows is passed over.
    for (const auto& [index, height] : heights)
        if (const CHitRect* rect = pools_.hitRects->Find(index))
            context.DrawControllerStroke(rect->left - 2, height);
}

void CBlockStaffRow::DrawTempoLine(CScoreDrawContext& context) {
    if (IsOssia() || !pools_.tempoHandles)
        return;
    // The handles are built on first use and kept until tempoHandlesBuilt_ is cleared, so changes
    // to the tempo show only after that.
    if (!tempoHandlesBuilt_)
        BuildTempoLine();
    const CSystem* first = block_ ? block_->GetFirstSystem() : nullptr;
    const int tempo = first && first->GetStartTempo() > 0 ? first->GetStartTempo() : kDefaultTempo;
    context.SelectStaff(this);
    context.LoadStaffOrigin();
    // The line is drawn as steps, with height and from carrying the last handle's values. Starting
    // at height 60 with one handle at left 1000 and top 40, it runs level at 60 up to 1000, goes
    // to 40 there and stays level to the row's end. The handles must therefore be listed from left
    // to right.
    int32_t height = TempoHeight(tempo);
    int32_t from = 0;
    for (int32_t index : ListsRead().tempoHandles) {
        const CControllerHandle* h = pools_.tempoHandles->Find(index);
        if (!h)
            continue;
        context.DrawTempoLineHorizontal(from, h->left, height);
        context.DrawTempoLineVertical(h->left, height, h->top);
        height = h->top;
        from = h->left;
    }
    context.DrawTempoLineHorizontal(from, GetWidth(), height);
}

void CBlockStaffRow::DrawClosingPass(CScoreDrawContext& context, unsigned flags, const CDeviceRect* clip) {
    // Barlines run down through the staves below their first row, so they are drawn once every row's
    // staff lines stand.
    const CBlockStaffRow* first = block_ ? block_->GetFirstRow() : this;
    if (!first)
        return;
    context.SelectStaff(first);
    context.LoadStaffOrigin();
    DrawList(context, pools_.hitRects, first->ListsRead().barRects, flags, clip);
}

void CBlockStaffRow::DrawHandles(CScoreDrawContext& context) {
    if (!pools_.handles)
        return;
    context.SelectStaff(this);
    context.LoadStaffOrigin();
    for (int32_t index : ListsRead().handleIndices)
        if (CHandleRecord* handle = pools_.handles->Find(index); handle && handle->IsInUse())
            context.DrawHandle(*handle);
}

// ---------------------------------------------------------------------------------------------------------
// Lines

void CSystemBlock::Draw(CScoreDrawContext& context, IPageDrawEditor* editor, const CDeviceRect* clip) {
    if (rows_.empty())
        return;
    // Matched by PopColors(1) at the end, so a new early return has to come before this line or
    // pop the colors itself.
    context.PushColors(kDrawActiveStaff, -1);

    // Brackets and braces, top to bottom.
    const CBlockStaffRow* bracketFirst = nullptr;
    const CBlockStaffRow* braceFirst = nullptr;
    size_t braceFirstIndex = 0;
    int leftReach = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const CBlockStaffRow* row = rows_[i].get();
        const int32_t bits = row->GetConnections();
        // The start is tested before the end, so a row with both bits gets a bracket of its own. A
        // start is held until an end turns up; an end without a start draws nothing, and a second
        // start replaces the first. Braces below follow the same rule.
        if (bits & kBracketStart)
            bracketFirst = row;
        if ((bits & kBracketEnd) && bracketFirst) {
            leftReach = std::max(leftReach, context.DrawSystemBracketBetween(bracketFirst, row));
            bracketFirst = nullptr;
        }
        if (bits & kBraceStart) {
            braceFirst = row;
            braceFirstIndex = i;
        }
        if ((bits & kBraceEnd) && braceFirst) {
            bool beside = false;
            // A single row with any bracket bit within the brace's span is enough to tell the
            // brace that a bracket stands beside it.
            for (size_t k = braceFirstIndex; k <= i; ++k)
                beside =
                    beside || (rows_[k]->GetConnections() & (kBracketMember | kBracketStart | kBracketEnd));
            leftReach = std::max(leftReach, context.DrawBraceBetween(braceFirst, row, beside));
            braceFirst = nullptr;
        }
    }

    // Staff names: full names on the first line of the part's first page, then abbreviations or numbers.
    const int32_t names = context.DocumentPref(DocPref::kPartNames);
    const CPageLayout* page = page_;
    const int32_t leftMargin = page ? page->GetFormat().leftMargin : 0;
    // A block without a page never counts as the opening line, so it gets abbreviations or numbers
    // at most.
    const bool opening = page && page->IsFirstPage() && page->IsFirstBlock(this);
    try {
        NameLabels labels;
        for (const auto& row : rows_) {
            const CStaff* staff = row->GetStaff();
            if (!staff || row->IsOssia())
                continue;
            if (opening && names <= kPartNumbers)
                labels.emplace_back(row.get(), staff->GetName());
            else if (!opening && names == kNamesAndAbbreviations)
                labels.emplace_back(row.get(), staff->GetAbbreviation());
            else if (!opening && names == kPartNumbers)
                labels.emplace_back(row.get(), std::to_string(row->GetStaffIndex() + 1) + ".");
        }
        // Needs the final leftReach, which is why the brackets and braces are drawn before the
        // names. One place and one fit serve all labels, so the names of a line stay aligned and
        // equal in size.
        const NamePlace place = PlaceNames(*this, context, labels, !opening, leftReach);
        // Names with next to no room are left out rather than drawn as specks.
        constexpr double kSmallestFit = 0.25;
        if (place.fit >= kSmallestFit)
            for (const auto& [row, text] : labels)
                context.DrawStaffName(row, {text}, leftMargin + place.offset, !opening, place.fit);
    } catch (const std::invalid_argument&) {
        // A damaged style table loses the names, not the line.
    }

    // The indent is added for this line only. The old origin comes back at the end; otherwise each
    // following line of the page would start further in by the indents before it.
    context.originStack.push_back(context.origin);
    context.origin += leftIndent_;
    // Every staff draws at full strength; fading the staves not being edited is the editor's choice.
    const unsigned flags = kDrawActiveStaff;
    // All rows finish this pass before any starts the next one, so that spans, lyrics and overlays
    // are not covered by the staff lines of a lower row.
    for (const auto& row : rows_)
        row->Draw(context, flags, clip);
    const bool lyrics = context.DocumentPref(DocPref::kLyricAppearance) == kShowLyrics;
    bool tempoShown = false;
    for (const auto& row : rows_) {
        row->DrawSecondPass(context, flags, clip);
        if (lyrics)
            row->DrawLyrics(context);
        if (editor && editor->ShowsVelocities())
            row->DrawVelocities(context);
        // The tempo overlay appears once per line, on the first row that is not an ossia.
        if (editor && editor->ShowsTempo() && !tempoShown && !row->IsOssia()) {
            editor->DrawTempoOverlay(context, *row);
            tempoShown = true;
        }
    }
    // Comes after the loops so that the barlines run over finished staves; the early return for
    // empty rows makes back() valid.
    rows_.back()->DrawClosingPass(context, flags, clip);
    const bool current = editor && editor->GetCurrentBlock() == this;
    // Handles belong to the editor's current row and show only while the nudge bit is set and this
    // line is the current one.
    if (current && (editor->GetEditMode() & kEditModeNudge))
        if (const CBlockStaffRow* row = editor->GetCurrentRow())
            const_cast<CBlockStaffRow*>(row)->DrawHandles(context);
    if (current && editor->ShowsMarker())
        editor->DrawMarker(context, *this);
    context.origin = context.originStack.empty() ? 0 : context.originStack.back();
    if (!context.originStack.empty())
        context.originStack.pop_back();
    context.PopColors(1);
}

// ---------------------------------------------------------------------------------------------------------
// Pages

void CPageLayout::Draw(CScoreDrawContext& context, IPageDrawEditor* editor, const CDeviceRect* clip) {
    const CPageFormat& f = format_;
    if (editor) {
        context.DrawPageFrame(this, false);
        // The margins help while editing; as printed they are not there, except in the full-page preview
        // of a part laid out for them.
        if (prefs::GetPrefBool(GetProgramOwner(), ProgPref::kShowMargins) &&
            !editor->IsDrawingForPrinting() && !editor->IsFullPagePreview())
            context.DrawMargins(this, f.topMargin, f.bottomMargin, f.leftMargin, f.rightMargin);
    } else {
        // Without an editor no page frame is drawn and the slot is set here instead; a page
        // without a slot falls back to slot 0.
        context.currentPageSlot = std::max(context.FindPageSlot(this), 0);
    }

    const int32_t shown = context.DocumentPref(DocPref::kPageNumberPages);
    // Other preference values print no numbers at all.
    if (shown == kNumbersOnAllPages || (shown == kNumbersWithoutFirstPage && pageIndex_ != 0)) {
        const bool atTop = context.DocumentPref(DocPref::kPageNumberVertical) == kNumberAtTop;
        const int32_t where = context.DocumentPref(DocPref::kPageNumberHorizontal);
        // Inside and outside swap with the page's side: on a left-hand page the inside is the
        // right edge, alignment 1, and on other pages the left edge, alignment -1.
        const bool leftHand = f.kind == kLeftHandPage;
        int alignment = 0;
        if (where == kNumberLeft)
            alignment = -1;
        else if (where == kNumberRight)
            alignment = 1;
        else if (where == kNumberInside)
            alignment = leftHand ? 1 : -1;
        else if (where == kNumberOutside)
            alignment = leftHand ? -1 : 1;
        context.DrawPageNumber(this, atTop, atTop ? f.topMargin : f.bottomMargin, f.leftMargin, f.rightMargin,
                               alignment, pageIndex_ + 1);
    }

    // A score is found only through part_, so the score tests below also cover the uses of part_.
    const CScore* score = part_ ? part_->GetScore() : nullptr;
    try {
        if (titleSpace_ > 0 && score) {
            std::string text = score->GetTitle();
            // The part's name is added only when there are several parts: "Quartet" becomes
            // "Quartet - Viola", while a score with one part shows its title alone.
            if (score->GetPartCount() >= 2 && !part_->GetName().empty())
                text += " - " + part_->GetName();
            context.DrawTitle(part_->GetParam(CPart::kParamTitleOffset) + titleSpace_, text);
        }
        if (composerSpace_ > 0 && score)
            context.DrawComposer(part_->GetParam(CPart::kParamComposerOffset) + composerSpace_ + titleSpace_,
                                 score->GetComposer());
    } catch (const std::invalid_argument&) {
        // A damaged style table loses the title, not the page.
    }

    // This must precede the blocks, which add their own indent to the origin. A page without a
    // slot leaves the origin as it was.
    if (const CPageSlot* slot = context.GetPageSlot(context.FindPageSlot(this)))
        context.origin = slot->left + f.leftMargin;
    // Drawn ahead of the blocks, so the notation lies on top of the feedback.
    if (editor && editor->GetCurrentPageLayout() == this && editor->WantsPositionFeedback())
        if (const CSystemBlock* block = editor->GetCurrentBlock())
            editor->DrawPositionFeedback(context, *block);
    for (const auto& block : blocks_)
        block->Draw(context, editor, clip);
}

void CPageLayout::DrawImagePage(CScoreDrawContext& context, const platform::Bitmap* bitmap,
                                const CDeviceRect& clip) {
    // The frame is drawn even when there is no bitmap, so a page whose image is not available
    // still shows as a page.
    context.DrawPageFrame(this, true);
    if (bitmap)
        context.DrawPageImage(this, *bitmap, platform::Rect(clip.left, clip.top, clip.right, clip.bottom));
}

// ---------------------------------------------------------------------------------------------------------
// Pages of parts and of the score

namespace {

// Edges that only touch do not count: a right edge at 100 and a left edge at 100 do not meet. The
// overlap CPart::DrawPages cuts out is therefore never empty for rectangles that have an extent.
bool Meets(const CDeviceRect& a, const CDeviceRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

void CPart::DrawPages(CScoreDrawContext& context, IPageDrawEditor* editor, const CDeviceRect& clip) {
    for (const auto& page : pages_) {
        const CDeviceRect r = context.GetPageDeviceRect(page.get());
        if (!Meets(r, clip))
            continue;
        // The blocks get only the part of the clip on this page, as a pointer to a local that
        // lasts for the one Draw call.
        const CDeviceRect shown{std::max(r.left, clip.left), std::max(r.top, clip.top),
                                std::min(r.right, clip.right), std::min(r.bottom, clip.bottom)};
        page->Draw(context, editor, &shown);
    }
}

void CPart::DrawPageImages(CScoreDrawContext& context, const CDeviceRect& clip,
                           std::vector<QImage>& bitmapSlots) {
    for (size_t i = 0; i < pages_.size(); ++i) {
        CPageLayout* page = pages_[i].get();
        if (!Meets(context.GetPageDeviceRect(page), clip))
            continue;
        const platform::Bitmap* shown = nullptr;
        // Declared outside the branches because shown may point to it until DrawImagePage has
        // finished.
        platform::Bitmap bitmap;
        if (i < bitmapSlots.size()) {
            QImage& slot = bitmapSlots[i];
            // The slots are a cache filled when a page first comes into view. A filled slot is
            // used without comparing it with context.zoom, so it has to be null again before an
            // image at a new zoom can appear. If no image can be had, the slot stays null and is
            // tried again at the next drawing.
            if (slot.isNull())
                slot = pageImages_.GetScaledBitmap(static_cast<int>(i), context.zoom, page->GetWidth(),
                                                   page->GetHeight());
            if (!slot.isNull()) {
                bitmap = platform::Bitmap(QImage(slot));
                shown = &bitmap;
            }
        }
        page->DrawImagePage(context, shown, clip);
    }
}

void CScore::DrawPages(CScoreDrawContext& context, IPageDrawEditor* editor, const CDeviceRect& clip) {
    for (const auto& part : parts_)
        part->DrawPages(context, editor, clip);
}

void CScore::DrawPageImages(CScoreDrawContext& context, const CDeviceRect& clip,
                            std::vector<std::vector<QImage>>& partSlots) {
    // Stops at the shorter of the two lists, so a part without slots is not drawn at all, not even
    // its page frames. PrepareBitmapSlots therefore has to run first and again after parts are
    // added.
    for (size_t i = 0; i < parts_.size() && i < partSlots.size(); ++i)
        parts_[i]->DrawPageImages(context, clip, partSlots[i]);
}

void CScore::PrepareBitmapSlots(std::vector<std::vector<QImage>>& partSlots) const {
    // Resizing drops the slots of surplus parts and keeps the others by position, not by part;
    // each part then prepares its own list.
    partSlots.resize(parts_.size());
    for (size_t i = 0; i < parts_.size(); ++i) {
        parts_[i]->PrepareBitmapSlots(partSlots[i]);
    }
}

// The score's own layout as "print" elements at the start of systems, and the barlines with their
// repeats, alternative endings and jump signs.
#include "interchange/musicxml/MusicXmlExport.h"

#include "interchange/musicxml/XmlTextBuilder.h"
#include "notation/BarlineChunk.h"
#include "notation/BarlineKinds.h"
#include "notation/JumpChunk.h"
#include "score/BlockStaffRow.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemBlock.h"

namespace {

// Takes 64 bits so that callers can add several distances before dividing, and divides once at the
// end. The quotient is cut toward zero: 107 units give 1 tenth, 108 give 2, and -53 give 0.
int32_t Tenths(int64_t layout) {
    return static_cast<int32_t>(layout / CMusicXmlExport::kLayoutUnitsPerTenth);
}

// Keeps the fraction that Tenths drops: 81 units become 1.5. Used for the page size and page
// margins, while system and staff distances go out as whole tenths.
double TenthsReal(int32_t layout) {
    return layout * (1.0 / CMusicXmlExport::kLayoutUnitsPerTenth);
}

} // namespace

// Runs per system, but the full element belongs to the line block, so only the block's first
// system gets it. A later system in the block, a system without a part and one without a block
// fall back to the short form.
void CMusicXmlExport::WriteSystemPrint(CXmlTextBuilder& b, const CSystem& system) {
    const CPart* part = system.GetPart();
    const CSystemBlock* block = part ? part->FindBlockOfSystem(&system) : nullptr;
    if (block == nullptr || block->GetFirstSystem() != &system) {
        WriteShortPrint(b);
        return;
    }
    WritePrint(b, DescribeLineBlock(*block));
}

// Copies the layout into plain values, so that WritePrint works without the layout objects.
// Without a page the early return leaves the page sizes, the reserved height and the previous
// block's values at zero, and firstOnPage false.
CMusicXmlExport::LineBlock CMusicXmlExport::DescribeLineBlock(const CSystemBlock& block) {
    LineBlock d;
    const CPageLayout* page = block.GetPage();
    d.firstOnPage = page && page->IsFirstBlock(&block);
    d.firstOfPart = block.IsFirstOfPart();
    d.leftMargin = block.GetLeftIndent();
    d.rightMargin = block.GetRightIndent();
    d.topSpacing = block.GetSpaceAbove();
    d.topMargin = block.GetVerticalMargin();
    for (int r = 0; r < block.CountRegularRows(); ++r)
        if (const CBlockStaffRow* row = block.GetRegularRow(r))
            d.rowGaps.emplace_back(row->GetGapAbove(), row->GetGapBelow());
    if (page == nullptr)
        return d;
    const CPageFormat& format = page->GetFormat();
    d.pageWidth = format.width;
    d.pageHeight = format.height;
    d.pageLeft = format.leftMargin;
    d.pageRight = format.rightMargin;
    d.pageTop = format.topMargin;
    d.pageBottom = format.bottomMargin;
    d.reservedAbove = page->GetTitleSpace() + page->GetComposerSpace();
    // The first block of a page has nothing above it to measure from, so its previous values stay
    // zero; WritePrint then uses reservedAbove instead.
    if (const CSystemBlock* previous = d.firstOnPage ? nullptr : page->GetPreviousBlock(&block, false)) {
        d.previousTopSpacing = previous->GetSpaceAbove();
        if (const CBlockStaffRow* last = previous->GetLastRow())
            d.previousGapBelow = last->GetGapBelow();
    }
    return d;
}

void CMusicXmlExport::WritePrint(CXmlTextBuilder& b, const LineBlock& block) {
    // Page layout and new-page need both their option and the first block of a page; the system
    // options apply to every block.
    const bool p = block.firstOnPage && options_.pageLayout;
    const bool s = options_.endOfSystem;
    const bool e = block.firstOnPage && options_.endOfPage;
    const bool l = options_.systemLayout;
    if (!p && !s && !e && !l)
        return;
    // The first block of a part breaks from nothing, so it carries neither new-system nor
    // new-page, though its margins and distances are still written.
    const bool attributes = !block.firstOfPart && (s || e);
    // The last argument says whether attributes follow. When it is true the start tag stays open
    // until CloseStartTag, so the two must agree.
    b.StartElement("print", false, attributes);
    if (attributes) {
        if (s)
            b.AddAttribute("new-system", "yes");
        if (e)
            b.AddAttribute("new-page", "yes");
        b.CloseStartTag();
    }
    // The format fixes the order of the children: page-layout, then system-layout, then the
    // staff-layout elements.
    if (p)
        WritePageLayout(b, block);
    // The top row's gap counts toward either system distance; a block without rows adds 0. Being
    // 64 bits wide, it also keeps the sums below from overflowing.
    const int64_t firstGapAbove = block.rowGaps.empty() ? 0 : block.rowGaps.front().first;
    // Margins follow endOfSystem and distances follow systemLayout, so either option alone opens
    // the element. Example for a later block: top spacing 109, margin 100, previous spacing 109,
    // previous gap below 50 and gap above 60 give 54 + 100 + 54 + 50 + 60 = 318 units, written as
    // 5 tenths.
    if (s || l) {
        b.StartElement("system-layout", false, false);
        if (s) {
            b.StartElement("system-margins", false, false);
            b.IntElement("left-margin", Tenths(block.leftMargin));
            b.IntElement("right-margin", Tenths(block.rightMargin));
            b.EndElement();
        }
        // Halves and quotients are taken term by term, truncated toward zero.
        if (l && block.firstOnPage)
            b.IntElement("top-system-distance", Tenths(int64_t{block.reservedAbove} + block.topSpacing / 2 +
                                                       block.topMargin + firstGapAbove));
        else if (l)
            b.IntElement("system-distance",
                         Tenths(int64_t{block.topSpacing / 2} + block.topMargin +
                                block.previousTopSpacing / 2 + block.previousGapBelow + firstGapAbove));
        b.EndElement();
    }
    // Starts at the second row because a staff distance is measured from the staff above: the
    // upper row's gap below plus this row's gap above. Gaps of 200 and 124 make 324 units, so
    // staff number 2 gets 6.
    if (l)
        for (size_t r = 1; r < block.rowGaps.size(); ++r) {
            b.StartElement("staff-layout", false, true);
            b.AddIntAttribute("number", int(r) + 1);
            b.CloseStartTag();
            b.IntElement("staff-distance",
                         Tenths(int64_t{block.rowGaps[r - 1].second} + block.rowGaps[r].first));
            b.EndElement();
        }
    b.EndElement();
}

// Height must come before width, and the margins in the order left, right, top, bottom, as the
// format's sequence demands.
void CMusicXmlExport::WritePageLayout(CXmlTextBuilder& b, const LineBlock& block) {
    b.StartElement("page-layout", false, false);
    b.RealElement("page-height", TenthsReal(block.pageHeight));
    b.RealElement("page-width", TenthsReal(block.pageWidth));
    b.StartElement("page-margins", false, false);
    b.RealElement("left-margin", TenthsReal(block.pageLeft));
    b.RealElement("right-margin", TenthsReal(block.pageRight));
    b.RealElement("top-margin", TenthsReal(block.pageTop));
    b.RealElement("bottom-margin", TenthsReal(block.pageBottom));
    b.EndElement();
    b.EndElement();
}

// Says explicitly that no new line starts here. It depends on the same option as the "yes" in
// WritePrint, so a file has both marks or neither.
void CMusicXmlExport::WriteShortPrint(CXmlTextBuilder& b) {
    if (!options_.endOfSystem)
        return;
    // The second argument marks an empty element, which takes no EndElement after its start tag is
    // closed.
    b.StartElement("print", true, true);
    b.AddAttribute("new-system", "no");
    b.CloseStartTag();
}

// Called for one side of a measure at a time. The left side handles repeat starts, opened endings
// and the segno and coda signs; the right side handles closing styles, repeat ends, closed endings
// and the jump instructions. Instructions precede the barline element, signs follow it.
void CMusicXmlExport::WriteBarline(CXmlTextBuilder& b, const CBarlineChunk& barline, bool left) {
    const int type = barline.GetType();
    if (!left)
        WriteBarlineJumps(b, barline);
    const bool opensEnding = barline.GetAltNumber() != 0;
    // Stays 0 on the left side, so the mask chosen further down can fall back to it there and
    // write no ending.
    const uint32_t closedEnding =
        !left && barline.GetAltEnd() ? uint32_t(barline.GetClosedAlternative(nullptr)) : 0;
    // An ordinary barline produces no element at all; only a repeat, a closing style or an ending
    // makes one necessary.
    const bool written = left ? barlinekind::BeginsRepeat(type) || opensEnding
                              : barlinekind::EndsWithThinDouble(type) ||
                                    barlinekind::EndsWithThinThick(type) || barline.GetAltEnd();
    if (written) {
        b.StartElement("barline", false, true);
        b.AddAttribute("location", left ? "left" : "right");
        b.CloseStartTag();
        // Stays null for a barline written only for its ending, which then gets no bar-style. If
        // both right-hand tests hold, the thin double wins.
        const char* style = nullptr;
        if (left && barlinekind::BeginsRepeat(type))
            style = "heavy-light";
        else if (!left && barlinekind::EndsWithThinDouble(type))
            style = "light-light";
        else if (!left && barlinekind::EndsWithThinThick(type))
            style = "light-heavy";
        if (style)
            b.TextElement("bar-style", style);
        // A bit mask of ending numbers: 0b11 on a right barline becomes number "1, 2" with type
        // "stop". The ending must precede the repeat inside the barline.
        const uint32_t endingMask = left && opensEnding ? uint32_t(barline.GetAltNumber()) : closedEnding;
        if (endingMask != 0) {
            b.StartElement("ending", false, true);
            b.AddAttribute("number", FormatEndingNumbers(endingMask));
            b.AddAttribute("type", left ? "start" : "stop");
            b.CloseStartTag();
            b.EndElement();
        }
        const bool forward = left && barlinekind::BeginsRepeat(type);
        const bool backward = !left && barlinekind::EndsRepeat(type);
        if (forward || backward) {
            b.StartElement("repeat", true, true);
            b.AddAttribute("direction", forward ? "forward" : "backward");
            b.CloseStartTag();
        }
        b.EndElement();
    }
    // These signs mark places that are jumped to, so they belong at the start of a measure.
    if (left) {
        if (barline.HasJumpKind(CJumpChunk::kCoda))
            WriteJumpWords(b, CJumpChunk::kCoda);
        if (barline.HasJumpKind(CJumpChunk::kSegno))
            WriteJumpWords(b, CJumpChunk::kSegno);
    }
}

void CMusicXmlExport::WriteBarlineJumps(CXmlTextBuilder& b, const CBarlineChunk& barline) {
    using J = CJumpChunk;
    // Fixes the output order when one barline carries several jumps. Segno and coda are absent
    // because WriteBarline writes them on the left side.
    static constexpr int kOrder[] = {J::kDaCapoAlCoda,  J::kDalSegnoAlCoda, J::kDaCapoAlFine,
                                     J::kDaCapoAlSegno, J::kFine,           J::kDalSegnoAlFine,
                                     J::kToCoda,        J::kDaCapo,         J::kDalSegno};
    for (int kind : kOrder)
        if (barline.HasJumpKind(kind))
            WriteJumpWords(b, kind);
}

// Builds one direction: the visible sign or words inside direction-type, then the sound element,
// which the format wants last. A new jump kind needs an entry in both tables, or its
// direction-type stays empty and no sound is written.
void CMusicXmlExport::WriteJumpWords(CXmlTextBuilder& b, int jumpKind) {
    b.StartElement("direction", false, true);
    b.AddAttribute("placement", "above");
    b.CloseStartTag();
    b.StartElement("direction-type", false, false);
    // Segno and coda have elements of their own, empty and without attributes, so they need
    // neither CloseStartTag nor EndElement; the other kinds are spelled out as words.
    switch (jumpKind) {
    case CJumpChunk::kSegno:
        b.StartElement("segno", true, false);
        break;
    case CJumpChunk::kCoda:
        b.StartElement("coda", true, false);
        break;
    default: {
        static constexpr struct {
            int kind;
            const char* text;
        } kWords[] = {{CJumpChunk::kDaCapoAlCoda, "D.C. al Coda"},
                      {CJumpChunk::kDalSegnoAlCoda, "D.S. al Coda"},
                      {CJumpChunk::kDaCapoAlFine, "D.C. al Fine"},
                      {CJumpChunk::kDaCapoAlSegno, "D.C. al Segno"},
                      {CJumpChunk::kFine, "Fine"},
                      {CJumpChunk::kDalSegnoAlFine, "D.S. al Fine"},
                      {CJumpChunk::kToCoda, "To Coda"},
                      {CJumpChunk::kDaCapo, "D.C."},
                      {CJumpChunk::kDalSegno, "D.S."}};
        for (const auto& w : kWords)
            if (w.kind == jumpKind)
                b.TextElement("words", w.text);
        break;
    }
    }
    b.EndElement();
    // What the jump does, for the readers that play the file: the words alone only show it.
    static constexpr struct {
        // The values pair a jump with its target: dalsegno "segno" leads to the sign whose segno
        // is "segno", and tocoda "coda" to coda "coda". Changing one side alone would break the
        // link.
        int kind;
        const char* attribute;
        const char* value;
    } kSounds[] = {{CJumpChunk::kDaCapoAlCoda, "dacapo", "yes"},
                   {CJumpChunk::kDalSegnoAlCoda, "dalsegno", "segno"},
                   {CJumpChunk::kDaCapoAlFine, "dacapo", "yes"},
                   {CJumpChunk::kDaCapoAlSegno, "dacapo", "yes"},
                   {CJumpChunk::kFine, "fine", "yes"},
                   {CJumpChunk::kSegno, "segno", "segno"},
                   {CJumpChunk::kDalSegnoAlFine, "dalsegno", "segno"},
                   {CJumpChunk::kCoda, "coda", "coda"},
                   {CJumpChunk::kToCoda, "tocoda", "coda"},
                   {CJumpChunk::kDaCapo, "dacapo", "yes"},
                   {CJumpChunk::kDalSegno, "dalsegno", "segno"}};
    for (const auto& sound : kSounds)
        if (sound.kind == jumpKind) {
            b.StartElement("sound", true, true);
            b.AddAttribute(sound.attribute, sound.value);
            b.CloseStartTag();
        }
    b.EndElement();
}

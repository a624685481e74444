// The layout as text, so that a layout can be checked without pixels:
//   page  <score page index> <width> <height> <first system> <last system>
//   line  <score page index> <y of the line's top> <system count>
//   system <system index> <score page index> <x> <y> <displayed width> <measures (staves)>
// Lengths are in 1/9144 inch; x and y are on the page, from its top left corner. A page without lines
// gives -1 as its first and last system.
#include "tools/zazexport/ZazExport.h"

#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"

#include <sstream>

void WriteLayoutText(CScore& score, std::ostream& out) {
    for (int p = 0; p < score.GetPageCount(); ++p) {
        CPageLayout* page = score.GetPage(p);
        int first = -1, last = -1;
        if (!page->Blocks().empty()) {
            first = page->Blocks().front()->GetFirstSystem()->GetIndex();
            last = page->Blocks().back()->GetLastSystem()->GetIndex();
        }
        out << "page\t" << p << '\t' << page->GetWidth() << '\t' << page->GetHeight() << '\t' << first << '\t'
            << last << '\n';
        for (const auto& block : page->Blocks()) {
            const int32_t top = page->GetBlockTop(block.get());
            out << "line\t" << p << '\t' << top << '\t' << block->Entries().size() << '\n';
            int64_t x = int64_t(page->GetFormat().leftMargin) + block->GetLeftIndent();
            for (const CBlockSystemEntry& e : block->Entries()) {
                out << "system\t" << e.system->GetIndex() << '\t' << p << '\t' << x << '\t'
                    << block->GetRowTopOnPage() << '\t' << e.system->GetWidth() << '\t'
                    << e.system->GetMeasureCount() << '\n';
                x += e.system->GetWidth();
            }
        }
    }
}

int ExportLayout(CScore& score, const std::string& path) {
    std::ostringstream text;
    WriteLayoutText(score, text);
    return WriteTextOutput(text.str(), path, "zazexport");
}

// The measure's share of the layout: a change inside one measure lays out again only the line that
// holds it.
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"

void CMeasure::RefreshLayout() {
    CountLyricLines();
    CSystem* system = system_;
    CPart* part = system ? system->GetPart() : nullptr;
    CScore* score = part ? part->GetScore() : nullptr;
    if (!score || !part->IsLayoutCurrent())
        return; // the next pagination lays it out
    CSystemBlock* block = part->FindBlockOfSystem(system);
    CPageLayout* page = block ? block->GetPage() : nullptr;
    if (!page)
        return;
    // The line keeps the widths its pagination justified: the systems' layout widths did not change, and
    // justifying again over a total that now holds the repeat sign's room would narrow the line.
    block->Layout(score->LayoutPools());
    block->Relayout(false);
    // Rows were made anew: holders of the old ones look them up again.
    score->AdvanceLayoutCounter();
}

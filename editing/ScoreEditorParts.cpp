// The editor's part commands.
#include "editing/ScoreEditor.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemTemplateTable.h"

// Adds a part built from the request's settings and makes it current, with the editor on that
// part's first page. The score may return another index than asked, so the part is fetched by the
// returned one before the cursor is reset and synced.
bool CScoreEditor::InsertPartFromSettings(int index, const CNewScoreRequest& request) {
    if (!score_ || !recorder_)
        return false;
    const int made = score_->AddPartFromSettings(*recorder_, index, request.pageFormat, request.info,
                                                 request.system, request.formats);
    CPart* part = score_->GetPart(made);
    const CPageLayout* first = part ? part->GetPage(0) : nullptr;
    if (!first)
        return false;
    score_->SetCurrentPart(part);
    pageIndex_ = score_->IndexOfPage(first);
    blockIndex_ = 0;
    rowIndex_ = 0;
    layoutSnapshot_ = 0;
    SyncWithScore();
    return true;
}

#pragma once
// A page recognised into a score of its own, and the spanning objects of its first staff by the column
// they begin in: what the arc tests read.
#include "notation/LongChunk.h"
#include "recognition/control/PageDriver.h"
#include "recognition/control/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/ScoreTreeFixture.h"

#include <climits>
#include <memory>
#include <vector>

namespace bvtest {

struct RecognisedPage {
    treefix::TreeDocument doc;
    int found = 0;
};

inline std::unique_ptr<RecognisedPage> RecognisePageWith(const images::TPageImage* page,
                                                         const recognition::TRecogSettings& settings = {}) {
    treefix::RegisterKinds();
    auto result = std::make_unique<RecognisedPage>();
    recognition::CPageRecognizer recognizer;
    recognition::CPageScoreBuilder builder(result->doc.score.get());
    builder.OpenPart();
    result->found = recognition::RecognisePageInto(recognizer, builder, page, "", 1, nullptr, settings);
    builder.ClosePart();
    return result;
}

// The measure column a span begins in: each page line has its own columns, in page order; -1 without a
// begin marker (ties have none).
inline int BeginColumn(const CLongChunkData* data) {
    const CLongChunkEnd* marker = data->GetBeginMarker();
    return marker && marker->GetMeasure() && marker->GetMeasure()->GetSystem()
               ? marker->GetMeasure()->GetSystem()->GetIndex()
               : -1;
}

// The spans of kind T on the first staff; with a range, those whose begin column lies in it.
template <class T> std::vector<T*> Spans(const CScore& score, int first = -1, int last = INT32_MAX) {
    std::vector<T*> list;
    const CSystemManager* m = score.GetPart(0)->GetSystemManager();
    for (const auto& data : m->GetStaff(0)->AttachedObjects())
        if (auto* t = dynamic_cast<T*>(data.get()); t && BeginColumn(t) >= first && BeginColumn(t) <= last)
            list.push_back(t);
    return list;
}

} // namespace bvtest

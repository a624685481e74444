#pragma once
// A page recognised into a score of its own, the spanning objects of its first staff by the column
// they begin in, and the signs found in their place: what the engraved-page tests read.
#include "notation/LongChunk.h"
#include "recognition/control/PageDriver.h"
#include "recognition/control/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/ScoreTreeFixture.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bvtest {

// How many signs of each kind (one letter a sign) the longest common run of the source's and the page's
// sequences holds: what was found in its place, by kind.
inline std::map<char, int> MatchedInOrder(const std::string& want, const std::string& got) {
    std::vector<std::vector<size_t>> best(want.size() + 1, std::vector<size_t>(got.size() + 1, 0));
    for (size_t i = 1; i <= want.size(); ++i)
        for (size_t j = 1; j <= got.size(); ++j)
            best[i][j] =
                want[i - 1] == got[j - 1] ? best[i - 1][j - 1] + 1 : std::max(best[i - 1][j], best[i][j - 1]);
    std::map<char, int> right;
    for (size_t i = want.size(), j = got.size(); i > 0 && j > 0;) {
        if (want[i - 1] == got[j - 1]) {
            ++right[want[i - 1]];
            --i, --j;
        } else if (best[i - 1][j] >= best[i][j - 1]) {
            --i;
        } else {
            --j;
        }
    }
    return right;
}

inline size_t MatchedTotal(const std::map<char, int>& matched) {
    size_t total = 0;
    for (const auto& [kind, count] : matched)
        total += static_cast<size_t>(count);
    return total;
}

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

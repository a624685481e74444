#include "score/IdAssigner.h"

#include <algorithm>

void CIdAssigner::AssignNewIds(const CScoreObjectList& list) {
    if (!counter)
        return;
    // The whole run of ids in one step of the counter: the same ids as taking them one by one.
    const auto count = std::count_if(list.begin(), list.end(), [](const CScoreObject* o) { return o; });
    int32_t next = counter->fetch_add(static_cast<int32_t>(count)) + 1;
    ForEachListed(list, [&next](CScoreObject& object, size_t) { object.SetId(next++); });
}

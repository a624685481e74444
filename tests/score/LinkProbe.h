#pragma once
// A score object that records what linking hands it, for the tests of the load's link pass.
#include "score/ScoreObject.h"

#include <vector>

namespace bvtest {

class CLinkProbe : public CScoreObject {
public:
    using CScoreObject::CScoreObject;
    void ResolveLink(CScoreObject* object) override { resolved.push_back(object); }
    std::vector<CScoreObject*> resolved;
};

} // namespace bvtest

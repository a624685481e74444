#pragma once
// A part of the score: a set of staves laid out on pages of its own. This is the part as the score root and
// the loader see it; its staves, systems and page layout join it with the part's own record.
#include "score/ScoreObject.h"

#include <cstdint>

class CScore;
class CZazWriter;

class CPart : public CScoreObject {
public:
    explicit CPart(int32_t id);
    ~CPart() override;

    CScore* GetScore() const { return score_; }
    void SetScore(CScore* score) { score_ = score; }
    int GetIndex() const { return index_; }
    void SetIndex(int index) { index_ = index; }

    // Joins a loaded part to its score.
    void AttachAfterLoad(CScore* score);
    // Writes the part's record and the records of what it owns.
    void WriteZAZ(CZazWriter& writer) const;

private:
    CScore* score_ = nullptr;
    int index_ = 0;
};

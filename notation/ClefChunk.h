#pragma once
// A clef placed in a measure. The measures whose start or end clef it is keep it in effect along the staff.
// Its record and its links are here; drawing, the palette and editing join it with the clef's behaviour.
#include "notation/Chunk.h"

#include <vector>

class CClefChunk : public CMeasureChunk {
public:
    static constexpr int kDefaultType = 1;
    static constexpr int kPercussionType = 10;

    explicit CClefChunk(int32_t id);
    ~CClefChunk() override;

    int GetType() const { return type_; }
    void SetType(int type) { type_ = type; }

    // The measures that start (or end) in this clef.
    void AddMeasureRef(CMeasure* measure, bool start);
    void RemoveMeasureRef(CMeasure* measure, bool start);
    const std::vector<CMeasure*>& StartMeasures() const { return startMeasures_; }
    const std::vector<CMeasure*>& EndMeasures() const { return endMeasures_; }

    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;

    // TODO: the governed vertical events, drawing, palette ids, middle-C positions and editing with undo
    // come with the clef's behaviour.

private:
    std::vector<CMeasure*> startMeasures_;
    std::vector<CMeasure*> endMeasures_;
    int type_ = kDefaultType;
};

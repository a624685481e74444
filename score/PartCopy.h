#pragma once
// What steers copying music from one part into another: the paste options and template tables, and the
// map from copied objects, measures and staves to the ones made for them.
#include "notation/Chunk.h"
#include "notation/LongChunk.h"
#include "score/Measure.h"

#include <array>
#include <cstdint>
#include <map>

class CStaff;

struct CPartCopyOptions {
    static constexpr int kTemplates = 256;
    // 0 insert flag and start barline, 1 always new systems, 2 hidden measures too, 3 signatures and line
    // layout (with 1), 4 full copy, 5 resize existing systems (with 4), 6 empty each target measure first.
    std::array<bool, 7> option{};
    // Target template index of each source template index; the identity until the paste fills it.
    std::array<int32_t, kTemplates> templateMap{};
    // Per target template, how many of its staves the current system has used.
    std::array<int32_t, kTemplates> useCounts{};

    CPartCopyOptions() {
        for (int i = 0; i < kTemplates; ++i)
            templateMap[size_t(i)] = i;
    }
    // The measure paste's option bytes 1..4 from options 1..4.
    uint32_t PasteOptions() const;
};

class CPartCopyMap : public IPasteMap {
public:
    CPartCopyMap() { measures.objects = &objects; }
    CPartCopyMap(const CPartCopyMap&) = delete;
    CPartCopyMap& operator=(const CPartCopyMap&) = delete;

    // The target measure that holds the position of a copied measure (positions past its end carry into
    // the next landing of the same measure).
    CMeasure* MapMeasure(int32_t sourceMeasureId, int32_t position) const override;
    CChunk* MapChunk(int32_t sourceChunkId) const override;
    CStaff* MapStaff(int32_t sourceStaffId) const;
    void AddStaff(int32_t sourceStaffId, CStaff* target) { measures.staves[sourceStaffId] = target; }

    CPasteAssociationsMap objects;
    CMeasurePasteMap measures;
};

// Barline consolidation: the staves of a system share their barlines, so a barline found in too few of
// them is dropped, one missing in a few is inserted, all end with the same number, and the kinds (thin,
// thick, dots) are made common.
#include "recognition/control/BarlineStageNames.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace recognition {

namespace {

// The systems to harmonise as lists of page-record stave indices.
std::vector<std::vector<int>> SystemStaves(const TPageRecord& page, const IRecogLines* lines) {
    std::vector<std::vector<int>> systems;
    const int staves = std::clamp(page.staveCount, 0, kMaxStaves);
    if (lines && lines->CountLines() > 0) {
        for (int g = 0; g < lines->CountLines(); ++g) {
            std::vector<int> members;
            for (int k = 0; k < lines->CountLineStaves(g); ++k) {
                const TRecogStave* s = lines->GetLineStave(g, k);
                if (s && s->staveIndex >= 0 && s->staveIndex < staves)
                    members.push_back(s->staveIndex);
            }
            if (!members.empty())
                systems.push_back(std::move(members));
        }
        return systems;
    }
    for (int i = 0; i < staves;) {
        std::vector<int> members{i};
        while (i + 1 < staves && (page.staves[i].connection & kStaveJoinedBelow)) {
            ++i;
            members.push_back(i);
        }
        systems.push_back(std::move(members));
        ++i;
    }
    return systems;
}

int Count(const int16_t* block) {
    return std::clamp<int>(block[0], 0, kBarlineEntries);
}

// Kind bits the staves of a system share (weak, thin, dots and the marks above them) and those each stave
// keeps as its own (thick, the stave-start mark and the two highest marks).
constexpr int kSystemKindBits = 0xF3;
constexpr int kStaveKindBits = 0xCC;
// When the widths settle on one, every line keeps only its two highest marks and is thin.
constexpr int kWidthKeptBits = 0xC0;
// The width clusters of a system's lines: at most ten, the one of fewest members giving way to a new
// width.
constexpr int kMaxWidthClusters = 10;

// The blocks of one system's staves.
using TBlocks = std::vector<int16_t*>;

int Widest(const TBlocks& blocks) {
    int widest = 0;
    for (const int16_t* b : blocks)
        widest = std::max(widest, Count(b));
    return widest;
}

// How the staves' entries i agree: the least left edge among them, the least distance of that edge from an
// entry before it, half the mean gap after the entries before, and the staves whose entry stands within the
// tolerance of the least edge.
struct TEntryVote {
    int leastLeft = 0x7fff;
    int leastStep = 0x7fff;
    int halfGap = 0;
    int votes = 0;
};

TEntryVote VoteAt(const TBlocks& blocks, int i, int tolerance) {
    const int n = static_cast<int>(blocks.size());
    TEntryVote vote;
    long gaps = 0;
    for (int16_t* b : blocks) {
        if (Count(b) <= i)
            continue;
        vote.leastLeft = std::min<int>(vote.leastLeft, BlockEntry(b, i)[kEntryLeft]);
        if (i > 1) {
            vote.leastStep =
                std::min(vote.leastStep, std::abs(vote.leastLeft - BlockEntry(b, i - 1)[kEntryLeft]));
            gaps += BlockEntry(b, i)[kEntryLeft] - BlockEntry(b, i - 1)[kEntryRight];
        }
    }
    vote.halfGap = static_cast<int>(((gaps + n + 1) >> 1) / n);
    for (int16_t* b : blocks)
        vote.votes += std::abs(vote.leastLeft - BlockEntry(b, i)[kEntryLeft]) < tolerance;
    return vote;
}

// Entry i of every stave that agrees with the least edge goes (all of them when `all`).
void RemoveAt(const TBlocks& blocks, int i, int leastLeft, int tolerance, bool all) {
    for (int16_t* b : blocks)
        if (Count(b) > i && (all || std::abs(leastLeft - BlockEntry(b, i)[kEntryLeft]) < tolerance))
            RemoveBlockEntry(b, i);
}

// A stave lacks the line (its entry i is a later line, or its block ended): the line goes in at the least
// edge found, a line unit wide.
void InsertMissing(const TBlocks& blocks, int i, int leastLeft, int tolerance, int unit) {
    for (int16_t* b : blocks) {
        if (std::abs(leastLeft - BlockEntry(b, i)[kEntryLeft]) < tolerance || Count(b) < i)
            continue;
        const int16_t* slot = BlockEntry(b, i);
        const int16_t words[kBarlineEntryWords] = {static_cast<int16_t>(leastLeft), slot[kEntryTop],
                                                   static_cast<int16_t>(leastLeft + unit), slot[kEntryBottom],
                                                   slot[kEntryKind]};
        InsertBlockEntry(b, i, words);
    }
}

// The staves' entries walked together: a line too few staves show (under the quorum, under two, or one
// crowding the line before while the gaps are wide) is dropped; one most show is inserted where missing;
// a line at the page's left edge is dropped from all. Then every block ends with the shortest's count.
void AgreeOnBarlines(const TBlocks& blocks, int unit) {
    const int n = static_cast<int>(blocks.size());
    // Lines within 5 U (more in a large system) of the least edge are one; over five eighths must agree.
    const int tolerance = std::max(5 * unit, ((n >> 1) + (n >> 2)) * unit);
    const int quorum = (n + (n >> 2)) >> 1;
    int widest = Widest(blocks);
    if (widest <= 1)
        return;
    int i = 1;
    // Every round removes an entry or moves on; the bound guards against spoilt counts.
    for (int guard = 0; i < widest && i < kBarlineEntries && guard < 4 * kBarlineEntries; ++guard) {
        const TEntryVote vote = VoteAt(blocks, i, tolerance);
        if (vote.votes < quorum || (n >= 2 && vote.votes < 2) ||
            (vote.leastStep < tolerance && vote.halfGap > (tolerance >> 1))) {
            RemoveAt(blocks, i, vote.leastLeft, tolerance, false);
            widest = Widest(blocks);
            continue;
        }
        if (vote.leastLeft <= 0) {
            RemoveAt(blocks, i, vote.leastLeft, tolerance, true);
            widest = Widest(blocks);
            continue;
        }
        if (vote.votes < n) {
            InsertMissing(blocks, i, vote.leastLeft, tolerance, unit);
            widest = Widest(blocks);
        }
        ++i;
    }
    int smallest = kBarlineEntries;
    for (int16_t* b : blocks)
        smallest = std::min(smallest, Count(b));
    for (int16_t* b : blocks)
        b[0] = static_cast<int16_t>(smallest);
}

// Common kinds: the system's bits of each entry are the ones most staves show (the lowest on a tie), the
// stave's own bits stay.
void MakeKindsCommon(const TBlocks& blocks) {
    const int count = blocks.empty() ? 0 : Count(blocks[0]);
    for (int i = 1; i < count; ++i) {
        int histogram[256] = {};
        for (int16_t* b : blocks)
            ++histogram[BlockEntry(b, i)[kEntryKind] & kSystemKindBits];
        int best = 0;
        for (int v = 1; v < 256; ++v)
            if (histogram[v] > histogram[best])
                best = v;
        for (int16_t* b : blocks) {
            int16_t& kind = BlockEntry(b, i)[kEntryKind];
            kind = static_cast<int16_t>((kind & kStaveKindBits) | best);
        }
    }
}

// A width the lines of a system share, with how many lines have it.
struct TWidthCluster {
    int centre = 0;
    int members = 0;
};

// The widths of the system's kept lines, gathered where they lie within `near` of a cluster's centre.
std::vector<TWidthCluster> CollectWidths(const TBlocks& blocks, int near) {
    std::vector<TWidthCluster> clusters;
    for (int16_t* b : blocks) {
        for (int i = 1; i < Count(b); ++i) {
            const int16_t* e = BlockEntry(b, i);
            if (e[kEntryKind] == 0)
                continue;
            const int width = e[kEntryRight] - e[kEntryLeft];
            auto it = std::find_if(clusters.begin(), clusters.end(),
                                   [&](const TWidthCluster& c) { return std::abs(c.centre - width) < near; });
            if (it != clusters.end()) {
                it->centre =
                    (it->centre * it->members + width + ((it->members + 1) >> 1)) / (it->members + 1);
                ++it->members;
            } else if (static_cast<int>(clusters.size()) == kMaxWidthClusters) {
                int fewest = 0;
                for (int c = 0; c < kMaxWidthClusters; ++c)
                    if (clusters[c].members <= clusters[fewest].members)
                        fewest = c;
                clusters.erase(clusters.begin() + fewest);
                clusters.push_back({width, 1});
            } else {
                clusters.push_back({width, 1});
            }
        }
    }
    return clusters;
}

// The two largest clusters, each folding in the clusters within `near` of it, until none folds.
struct TTopTwo {
    int first = -1;
    int second = -1;
};

TTopTwo FoldAroundLargest(std::vector<TWidthCluster>& clusters, int near) {
    TTopTwo top;
    for (bool again = true; again;) {
        again = false;
        top = {};
        for (int c = 0; c < static_cast<int>(clusters.size()); ++c) {
            if (top.first < 0 || clusters[c].members > clusters[top.first].members) {
                top.second = top.first;
                top.first = c;
            } else if (top.second < 0 || clusters[c].members > clusters[top.second].members) {
                top.second = c;
            }
        }
        if (top.second < 0 || clusters[top.second].members == 0)
            break;
        for (int target : {top.first, top.second}) {
            bool folded = false;
            for (int c = 0; c < static_cast<int>(clusters.size());) {
                if (c != target && std::abs(clusters[c].centre - clusters[target].centre) < near) {
                    clusters[target].members += clusters[c].members;
                    clusters.erase(clusters.begin() + c);
                    if (c < target)
                        --target;
                    folded = true;
                } else {
                    ++c;
                }
            }
            if (folded) {
                again = true;
                break;
            }
        }
    }
    return top;
}

} // namespace

int CBarlineStage::HarmonizeSystemBarlines(const IRecogLines* lines) {
    if (!page_)
        return 1;
    for (const std::vector<int>& system : SystemStaves(*page_, lines)) {
        TBlocks blocks;
        for (int k : system)
            blocks.push_back(barlines.Block(k));
        AgreeOnBarlines(blocks, lineUnit_);
        MakeKindsCommon(blocks);
    }
    return 1;
}

// The lines of staves first..end take one of two widths when the two commonest differ by at least three
// quarters of the narrower (3 pixels at least): thick where most staves' line is wider than their middle.
// Otherwise every line is thin.
void CBarlineStage::ConsolidateBarlineWidths(int first, int end) {
    const int U = lineUnit_;
    first = std::clamp(first, 0, kMaxStaves);
    end = std::clamp(end, first, kMaxStaves);
    const int n = end - first;
    if (n <= 0)
        return;
    TBlocks blocks;
    for (int k = first; k < end; ++k)
        blocks.push_back(barlines.Block(k));
    // Widths within half a U (1 to 2 pixels) gather; centres within 3/4 U (2 to 3 pixels) fold together.
    std::vector<TWidthCluster> clusters = CollectWidths(blocks, std::clamp((U + 1) >> 1, 1, 2));
    const TTopTwo top = FoldAroundLargest(clusters, std::clamp(U - ((U + 2) >> 2), 2, 3));
    const int commonest = top.first;
    const int next = top.second;
    const bool twoWidths =
        commonest >= 0 && next >= 0 && clusters[next].members > 0 &&
        std::abs(clusters[commonest].centre - clusters[next].centre) >=
            std::max(3, (3 * std::min(clusters[commonest].centre, clusters[next].centre)) / 4);
    const int split = twoWidths ? (clusters[commonest].centre + clusters[next].centre + 1) >> 1 : 0;
    const int widest = Widest(blocks);
    for (int i = 1; i < widest; ++i) {
        int missing = 0, wide = 0;
        for (int16_t* b : blocks) {
            const int16_t* e = BlockEntry(b, i);
            if (Count(b) <= i || e[kEntryKind] == 0)
                ++missing;
            else
                wide += e[kEntryRight] - e[kEntryLeft] > split;
        }
        if (missing >= n)
            continue;
        for (int16_t* b : blocks) {
            if (Count(b) <= i)
                continue;
            int16_t& kind = BlockEntry(b, i)[kEntryKind];
            if (twoWidths)
                kind = wide >= (n >> 1) + 1 ? kBarThick : kBarThin;
            else
                kind = static_cast<int16_t>((kind & kWidthKeptBits) | kBarThin);
        }
    }
}

int CBarlineStage::AdjustFirstBarlines(const IRecogLines& lines) {
    const int U = lineUnit_;
    const int S = sixthInch_;
    for (int g = 0; g < lines.CountLines(); ++g) {
        const int N = lines.CountLineStaves(g);
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < N; ++k) {
                const TRecogStave* rs = lines.GetLineStave(g, k);
                if (!rs || rs->staveIndex < 0 || rs->staveIndex >= std::min(page_->staveCount, kMaxStaves))
                    continue;
                int16_t* b = barlines.Block(rs->staveIndex);
                const int s = rs->left;
                if (pass == 0 && BlockEntry(b, 1)[0] - s > S) {
                    const TStaveRecord& st = page_->staves[rs->staveIndex];
                    const int16_t* slot = BlockEntry(b, 1);
                    const int16_t words[kBarlineEntryWords] = {static_cast<int16_t>(st.left), slot[1],
                                                               static_cast<int16_t>(st.left + U), slot[3],
                                                               slot[4]};
                    if (InsertBlockEntry(b, 1, words))
                        ++b[2];
                } else if (pass == 1 && Count(b) > 2 && BlockEntry(b, 2)[0] - s < 4 * U) {
                    RemoveBlockEntry(b, 1);
                }
            }
        }
    }
    return 0;
}

} // namespace recognition

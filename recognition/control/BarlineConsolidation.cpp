// Barline consolidation: the staves of a system share their barlines, so a barline found in too few of
// them is dropped, one missing in a few is inserted, all end with the same number, and the kinds (thin,
// thick, dots) are made common.
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cstdlib>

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

} // namespace

int CBarlineStage::HarmonizeSystemBarlines(const IRecogLines* lines) {
    if (!page_)
        return 1;
    const int U = lineUnit_;
    for (const std::vector<int>& system : SystemStaves(*page_, lines)) {
        const int n = static_cast<int>(system.size());
        std::vector<int16_t*> blocks;
        for (int k : system)
            blocks.push_back(barlines.Block(k));
        const int tol = std::max(5 * U, ((n >> 1) + (n >> 2)) * U);
        const int quorum = (n + (n >> 2)) >> 1;
        auto widest = [&]() {
            int w = 0;
            for (int16_t* b : blocks)
                w = std::max(w, Count(b));
            return w;
        };
        int w = widest();
        if (w > 1) {
            int i = 1;
            // Every round removes an entry or moves on; the bound guards against spoilt counts.
            for (int guard = 0; i < w && i < kBarlineEntries && guard < 4 * kBarlineEntries; ++guard) {
                int xmin = 0x7fff;
                int mind = 0x7fff;
                long G = 0;
                for (int16_t* b : blocks) {
                    if (Count(b) <= i)
                        continue;
                    xmin = std::min<int>(xmin, BlockEntry(b, i)[0]);
                    if (i > 1) {
                        mind = std::min(mind, std::abs(xmin - BlockEntry(b, i - 1)[0]));
                        G += BlockEntry(b, i)[0] - BlockEntry(b, i - 1)[2];
                    }
                }
                const int halfGap = static_cast<int>(((G + n + 1) >> 1) / n);
                int votes = 0;
                for (int16_t* b : blocks)
                    votes += std::abs(xmin - BlockEntry(b, i)[0]) < tol;
                if (votes < quorum || (n >= 2 && votes < 2) || (mind < tol && halfGap > (tol >> 1))) {
                    for (int16_t* b : blocks)
                        if (Count(b) > i && std::abs(xmin - BlockEntry(b, i)[0]) < tol)
                            RemoveBlockEntry(b, i);
                    w = widest();
                    continue;
                }
                if (votes < n || xmin <= 0) {
                    if (xmin > 0) {
                        // A stave lacks the line (its entry i is a later line, or its block ended): the line
                        // goes in at the smallest x found, a line unit wide.
                        for (int16_t* b : blocks) {
                            if (std::abs(xmin - BlockEntry(b, i)[0]) < tol || Count(b) < i)
                                continue;
                            const int16_t* slot = BlockEntry(b, i);
                            const int16_t words[kBarlineEntryWords] = {static_cast<int16_t>(xmin), slot[1],
                                                                       static_cast<int16_t>(xmin + U),
                                                                       slot[3], slot[4]};
                            InsertBlockEntry(b, i, words);
                        }
                        w = widest();
                    } else {
                        for (int16_t* b : blocks)
                            if (Count(b) > i)
                                RemoveBlockEntry(b, i);
                        w = widest();
                        continue;
                    }
                }
                ++i;
            }
            int smallest = kBarlineEntries;
            for (int16_t* b : blocks)
                smallest = std::min(smallest, Count(b));
            for (int16_t* b : blocks)
                b[0] = static_cast<int16_t>(smallest);
        }
        // Common kinds: thin, weak and dots are the system's, thick and the stave-start mark each stave's.
        const int count = blocks.empty() ? 0 : Count(blocks[0]);
        for (int i = 1; i < count; ++i) {
            int histogram[256] = {};
            for (int16_t* b : blocks)
                ++histogram[BlockEntry(b, i)[4] & 0xFFF3 & 0xFF];
            int best = 0;
            for (int v = 1; v < 256; ++v)
                if (histogram[v] > histogram[best])
                    best = v;
            for (int16_t* b : blocks) {
                int16_t& kind = BlockEntry(b, i)[4];
                kind = static_cast<int16_t>((kind & 0xCC) | best);
            }
        }
    }
    return 1;
}

void CBarlineStage::ConsolidateBarlineWidths(int first, int end) {
    const int U = lineUnit_;
    first = std::clamp(first, 0, kMaxStaves);
    end = std::clamp(end, first, kMaxStaves);
    const int n = end - first;
    if (n <= 0)
        return;
    struct Cluster {
        int centre = 0;
        int members = 0;
    };
    std::vector<Cluster> clusters;
    const int t1 = std::clamp((U + 1) >> 1, 1, 2);
    for (int k = first; k < end; ++k) {
        const int16_t* b = barlines.Block(k);
        for (int i = 1; i < Count(b); ++i) {
            const int16_t* e = BlockEntry(const_cast<int16_t*>(b), i);
            if (e[4] == 0)
                continue;
            const int m = e[2] - e[0];
            auto it = std::find_if(clusters.begin(), clusters.end(),
                                   [&](const Cluster& c) { return std::abs(c.centre - m) < t1; });
            if (it != clusters.end()) {
                it->centre = (it->centre * it->members + m + ((it->members + 1) >> 1)) / (it->members + 1);
                ++it->members;
            } else if (clusters.size() == 10) {
                int fewest = 0;
                for (int c = 0; c < 10; ++c)
                    if (clusters[c].members <= clusters[fewest].members)
                        fewest = c;
                clusters.erase(clusters.begin() + fewest);
                clusters.push_back({m, 1});
            } else {
                clusters.push_back({m, 1});
            }
        }
    }
    const int t2 = std::clamp(U - ((U + 2) >> 2), 2, 3);
    int T = -1, C = -1;
    for (bool again = true; again;) {
        again = false;
        T = C = -1;
        for (int c = 0; c < static_cast<int>(clusters.size()); ++c) {
            if (T < 0 || clusters[c].members > clusters[T].members) {
                C = T;
                T = c;
            } else if (C < 0 || clusters[c].members > clusters[C].members) {
                C = c;
            }
        }
        if (C < 0 || clusters[C].members == 0)
            break;
        for (int target : {T, C}) {
            bool folded = false;
            for (int c = 0; c < static_cast<int>(clusters.size());) {
                if (c != target && std::abs(clusters[c].centre - clusters[target].centre) < t2) {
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
    int m = 0;
    for (int k = first; k < end; ++k)
        m = std::max(m, Count(barlines.Block(k)));
    const bool twoWidths = T >= 0 && C >= 0 && clusters[C].members > 0 &&
                           std::abs(clusters[T].centre - clusters[C].centre) >=
                               std::max(3, (3 * std::min(clusters[T].centre, clusters[C].centre)) / 4);
    const int split = twoWidths ? (clusters[T].centre + clusters[C].centre + 1) >> 1 : 0;
    for (int i = 1; i < m; ++i) {
        int z = 0, wide = 0;
        for (int k = first; k < end; ++k) {
            int16_t* b = barlines.Block(k);
            const int16_t* e = BlockEntry(b, i);
            if (Count(b) <= i || e[4] == 0)
                ++z;
            else
                wide += e[2] - e[0] > split;
        }
        if (z >= n)
            continue;
        for (int k = first; k < end; ++k) {
            int16_t* b = barlines.Block(k);
            if (Count(b) <= i)
                continue;
            int16_t& kind = BlockEntry(b, i)[4];
            if (twoWidths)
                kind = wide >= (n >> 1) + 1 ? kBarThick : kBarThin;
            else
                kind = static_cast<int16_t>((kind & 0xC0) | kBarThin);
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

#pragma once
// The brief run the tests make of every benchmark (BV_BENCH_BRIEF set in the environment): each benchmark
// runs a couple of iterations on its smallest case, so that one that breaks or crashes is found quickly,
// sanitizers included. A benchmark's figures never come from a brief run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

// Iterations a brief run makes at most of a benchmark that fixes its own count.
inline constexpr int64_t kBriefIterations = 2;

inline bool BenchBrief() {
    static const bool brief = std::getenv("BV_BENCH_BRIEF") != nullptr;
    return brief;
}

// A benchmark's fixed iteration count, cut short in the brief run.
inline int64_t BenchIterations(int64_t iterations) {
    return BenchBrief() ? std::min(iterations, kBriefIterations) : iterations;
}

// A size for the benchmark's own fixture (systems, records, notes), smaller in the brief run.
inline int64_t BenchSize(int64_t full, int64_t brief) {
    return BenchBrief() ? brief : full;
}

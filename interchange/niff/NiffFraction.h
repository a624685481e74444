#pragma once
// Musical time of the NIFF writer (durations, event times, measure starts, grace offsets) as exact
// fractions, the form of the files' RATIONAL fields. Both terms are unsigned 32-bit words and every
// operation treats them so: -1/1 (numerator 0xFFFFFFFF) is larger than any duration, which the time
// tracker uses as "no minimum yet". Sums are not reduced; callers reduce where a file field wants it.
//
// Terms wrap as 32-bit words do. The writer's inputs (note values down to 1/128, dots, time signatures)
// stay far from that; a damaged score may wrap, never crash.
#include <cstdint>

namespace niff {

struct CFinFraction {
    uint32_t num = 0;
    uint32_t den = 1;

    // b when a is 0, a when b is 0; gcd(0, 0) is 0.
    static uint32_t Gcd(uint32_t a, uint32_t b) {
        while (b != 0) {
            const uint32_t r = a % b;
            a = b;
            b = r;
        }
        return a;
    }
    // Divides both terms by their greatest common divisor; false (and nothing changed) when that is 1 or
    // 0 (0/0 has no reduced form).
    bool Reduce() {
        const uint32_t g = Gcd(num, den);
        if (g <= 1)
            return false;
        num /= g;
        den /= g;
        return true;
    }
    // Brought to the common denominator d x d' / gcd, not reduced: 1/3 + 1/6 is 3/6.
    void Add(uint32_t n, uint32_t d) {
        // A denominator wrapped to 0 (a damaged score) adds nothing rather than dividing by it.
        if (den == 0 || d == 0)
            return;
        const uint32_t g = Gcd(den, d);
        const uint32_t l = den * d / g;
        num = (l / den) * num + n * (l / d);
        den = l;
    }
    void Add(const CFinFraction& f) { Add(f.num, f.den); }
    void Multiply(uint32_t n, uint32_t d) {
        num *= n;
        den *= d;
    }
    CFinFraction Times(uint32_t n, uint32_t d) const { return {num * n, den * d}; }
    CFinFraction Reduced() const {
        CFinFraction f = *this;
        f.Reduce();
        return f;
    }
    // Comparisons bring both numerators to the common denominator and compare them unsigned.
    int Compare(const CFinFraction& o) const {
        const uint32_t g = Gcd(den, o.den);
        if (g == 0)
            return num < o.num ? -1 : num > o.num ? 1 : 0;
        const uint32_t l = den * o.den / g;
        const uint32_t a = (den ? l / den : 0) * num;
        const uint32_t b = (o.den ? l / o.den : 0) * o.num;
        return a < b ? -1 : a > b ? 1 : 0;
    }
    bool operator<(const CFinFraction& o) const { return Compare(o) < 0; }
    bool operator>(const CFinFraction& o) const { return Compare(o) > 0; }
    bool Equals(const CFinFraction& o) const { return Compare(o) == 0; }
    // The file's RATIONAL fields are SHORTs.
    int32_t Num16() const { return static_cast<int16_t>(num); }
    int32_t Den16() const { return static_cast<int16_t>(den); }
};

// Larger than any duration: the tracker's empty minimum.
inline constexpr CFinFraction kFinNoDuration{0xFFFFFFFFu, 1};

} // namespace niff

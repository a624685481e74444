#pragma once
// Per-stave parameters of the symbol and note stages, the fuzzy trapezoid score of their classifiers, and
// the exception kinds that guard the parameters.
//
// The stages' own exception kinds are thrown by value and caught by reference (the stage loops catch
// CLocExc); they are internal to the stages and never leave a page: whatever escapes a page is
// turned into a RecognitionError by the page driver.
#include "recognition/control/PageModel.h"
#include "recognition/control/RleImage.h"

#include <cstdint>
#include <string>

namespace recognition {

// Root of the exception kinds that carry no data.
class CLocExc {
public:
    virtual ~CLocExc() = default;
    virtual std::string Text() const = 0;
};
// Root of the numbered kinds: the object carries the offending index.
class CLocExc_BadNum {
public:
    explicit CLocExc_BadNum(int index) : index_(index) {}
    virtual ~CLocExc_BadNum() = default;
    int Index() const { return index_; }
    virtual std::string Text() const = 0;

private:
    int index_;
};
class CLocExc_BadStaveParams : public CLocExc {
public:
    std::string Text() const override { return "CLocExc_BadStaveParams"; }
};
class CLocExc_BadStaveParamsCut : public CLocExc {
public:
    std::string Text() const override { return "CLocExc_BadStaveParamsCut"; }
};
class CLocExc_BadStaveParamsTrBuf : public CLocExc {
public:
    std::string Text() const override { return "CLocExc_BadStaveParamsTrBuf"; }
};
class CLocExc_BadStaveParamsTrBufNum : public CLocExc_BadNum {
public:
    using CLocExc_BadNum::CLocExc_BadNum;
    std::string Text() const override;
};

inline constexpr int kStaveParamsBuffers = 11;

class CStaveParams {
public:
    // Clears everything but the height and the slope.
    void Init();
    // Binds the stave and the page; throws CLocExc_BadStaveParamsCut for a missing or too short stave.
    // `heavyBeams` is the "Heavy beams" recognition setting, which thickens the beam estimate.
    void SetFromStave(const TStaveRecord* stave, const TRleImageHeader* image, int seed1, int seed2,
                      bool heavyBeams = false);
    void GetRightEnd(int* x, int* y) const;
    void ResetAvg3(int v);
    int AddAvg1(int v);
    int AddAvg2(int v);
    int AddAvg3(int v, int rank);
    int32_t* ClampRect(int32_t rect[4]) const;
    void AttachBuffers(int16_t** buffers) { buffers_ = buffers; }
    int16_t* GetTrBuf(int n) const;

    int set = 0;
    const TStaveRecord* stave = nullptr;
    const TRleImageHeader* image = nullptr;
    int height = 0;
    int avg1 = 0, avg1Count = 0, avg1Total = 0;
    int avg2 = 0, avg2Count = 0, avg2Total = 0;
    int avg3 = 0, avg3Weight = 0, avg3Sum = 0;
    double slope = 0.0;

private:
    int16_t** buffers_ = nullptr;
};

// One row of a trapezoid score: weight, low, high, plateau start, plateau end, value, membership.
struct TTrapezoidRow {
    double weight, low, high, plateauStart, plateauEnd, value, membership;
};
// The weighted mean of the memberships of rows 0 .. n-2, stored in row n-1 and returned. n >= 1.
double WeightedTrapezoidScore(TTrapezoidRow* rows, int n);

} // namespace recognition

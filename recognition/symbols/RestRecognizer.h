#pragma once
// The rest recogniser of the second sign pass: whether a candidate box holds a rest and which. The box is
// tightened around its ink with the staff lines left out, measured against the staff space and scored by
// one fuzzy classifier per rest kind. Kinds are the score's duration kinds: 2 whole, 3 half, 4 quarter,
// 5 eighth, 6 sixteenth, 7 thirty-second.
#include "recognition/control/PageModel.h"
#include "recognition/control/RleImage.h"
#include "recognition/symbols/LocMgr.h"

namespace recognition {

class CRestRecognizer {
public:
    // A row of a classifier's table: the feature counts 1 - |value - target| when lo < value < hi.
    struct TFeatureRow {
        double lo, hi, target;
    };
    // The mean over the rows of what each feature adds (features outside their window add nothing).
    static double Score(const TFeatureRow* rows, const double* values, int n);

    // `buffer` is the pass's profile buffer of `length` entries.
    CRestRecognizer(const CRleImage* rle, const TPageRecord* page, int16_t* buffer, int length);

    // On acceptance the kind, the score (per cent) and the rest's box (whole and half rests keep the box).
    bool Recognize(TLocBox* box, int stave, int* kind, int* score);
    // False for a stave beyond the table; else takes the stave and the box's size.
    bool SetStave(const TLocBox& box, int stave);

    // The steps (exposed for the tests).
    bool WholeHalfTest(TLocBox R, bool* whole, double* score);
    void FitRestBox(TLocBox* R) const;
    void TrimColumns(TLocBox* R) const;
    bool IsRagged(const TLocBox& R);
    double QuarterTest(TLocBox* R);
    double EighthTest(TLocBox* R);
    double SixteenthTest(TLocBox* R);
    double ThirtySecondTest(TLocBox* R);

private:
    struct THead {
        TLocBox box;
        double height = 0, width = 0, fill = 0;
        bool found = false;
    };
    struct TStroke {
        TLocBox box;
        double length = 0, width = 0;
        bool found = false;
    };
    void Lines(int x, int32_t y[6]) const;
    int NearestLineDistance(int y, const int32_t lines[6]) const;
    // Row kinds of FitRestBox: 0 white, 1 black across [left, right), 2 mixed.
    int RowKind(int y, int left, int right) const;
    bool ColumnWhite(int x, int top, int bottom) const;
    bool RowBlackAcross(int y, int left, int right) const;
    int CountInk(const TLocBox& r) const;
    void SharedFeatures(const TLocBox& R, double* W, double* C, double* L);
    int StaffLineRows(int bottom, int top, int left, int right, int fromBottom) const;
    TStroke TraceStroke(const TLocBox& R) const;
    THead EighthHead(const TLocBox& R) const;
    THead BandHead(const TLocBox& R, int top, int bottom) const;
    double HeadFill(const TLocBox& head) const;

    const CRleImage* rle_;
    const TPageRecord* page_;
    int16_t* buffer_;
    int length_;
    const TStaveRecord* stave_ = nullptr;
    double s_ = 1;
    int ink_ = 0;
    int reach_ = 0;
    int h_ = 0;
    int w_ = 0;
};

} // namespace recognition

#pragma once
// The dynamics recogniser of the first sign pass: fits a tight box around a candidate's ink, measures its
// moment features and lets every dynamic and pedal symbol of the localizer score it; the lowest score under
// the common threshold takes the box.
#include "recognition/control/PageModel.h"
#include "recognition/control/RleImage.h"
#include "recognition/symbols/LocMgr.h"

#include <vector>

namespace recognition {

class CLocalizer;

class CDynamicsRecognizer {
public:
    static constexpr int kSymbols = 15;
    // A score must stay below this to win.
    static constexpr int kThreshold = 80;

    // `buffer` is the pass's profile buffer of `length` entries (at least the page's larger side).
    CDynamicsRecognizer(const CRleImage* rle, const TPageRecord* page, int16_t* buffer, int length,
                        CLocalizer* localizer);
    // Points every symbol at the stave table and the profile buffer and takes them in their order.
    void WireSymbols();

    // On acceptance the box is the fitted box of the mark, filed in the winning symbol.
    bool RecognizeCandidate(TLocBox* box, int stave);
    bool FitBox(TLocBox* box, int stave) const;
    void ComputeFeatures(const TLocBox& box);

    // What the symbols' tests read.
    int Feature(int k) const { return features_[k - 1]; } // F1..F7
    void SetFeatures(const int values[7]);
    const CRleImage& Rle() const { return *rle_; }
    const TPageRecord& Page() const { return *page_; }
    int16_t* Buffer() const { return buffer_; }
    int BufferLength() const { return length_; }
    int StaffSpace(int stave) const;
    bool Pedals() const { return pedals_; }
    void SetPedals(bool on) { pedals_ = on; }
    CSymbol* Symbol(int i) const { return symbols_[i]; }
    // Test seams: another symbol in slot i; another profile buffer.
    void SetSymbol(int i, CSymbol* symbol) { symbols_[i] = symbol; }
    void SetBuffer(int16_t* buffer, int length) { buffer_ = buffer, length_ = length; }
    const std::vector<CLocMgr::TLocMgrData>& TriedBoxes() const { return tried_; }

private:
    bool OverlapsMark(const TLocBox& box) const;
    bool BlankColumn(int x, int top, int bottom) const;
    bool BlankRow(int y, int left, int right) const;
    bool ThinStrokeRow(int y, int left, int right, int s, int* start, int* end) const;
    bool TopOut(TLocBox* box, int s, int M) const;
    void ShedStemAbove(TLocBox* box, int s) const;
    void FollowStemDown(int start, int end, int top, int s) const;

    const CRleImage* rle_;
    const TPageRecord* page_;
    int16_t* buffer_;
    int length_;
    CLocalizer* localizer_;
    std::vector<CLocMgr::TLocMgrData> tried_;
    CSymbol* symbols_[kSymbols] = {};
    int features_[7] = {};
    // The stem the fitted box's top stopped at, where it runs on into the box: columns [left, right) down to
    // row bottom (exclusive); empty when none.
    struct TStem {
        int left = 0, right = 0, bottom = 0;
    };
    mutable TStem stem_;
    int threshold_ = kThreshold;
    bool pedals_ = false;
};

} // namespace recognition

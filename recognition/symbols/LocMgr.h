#pragma once
// The located-item managers: the symbols of one kind found on the current page, each a small record with
// its stave (the key) and its box in page-image pixels. One protocol serves every kind, so the localizer
// sorts, erases, emits and empties them alike; the dynamic and pedal marks are managers that also carry
// a recogniser (CSymbol).
#include "recognition/control/LocStem.h"
#include "recognition/symbols/PageScoreEmitter.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace recognition {

class CDynamicsRecognizer;
class CTakenAreaEraser;

// Boxes of the managers: 32-bit edges. The overlap queries treat every edge as inclusive.
using TLocBox = TLocRect;

// Kinds of a barline-manager item (the kind is not stored).
enum : int { kLocBarline = 0, kLocSpaceBarline = 1 };

class CLocMgr {
public:
    // An item: its stave (0-based; -1 where a stage files page-wide areas) and box. Kinds of records
    // derive from it.
    struct TLocMgrData {
        virtual ~TLocMgrData() = default;
        int32_t key = 0;
        TLocBox box;
    };
    struct TPlainItem : TLocMgrData {
        int32_t kind = 0;
    };
    struct TKeySignItem : TLocMgrData {
        int32_t flat = 0;
        int32_t count = 0; // 0 to 8
        TLocBox accidentals[8];
    };
    static constexpr int kMaxTimeBoxes = 100;
    struct TTimeSignItem : TLocMgrData {
        int32_t first = 0;
        int32_t second = 0;
        int32_t boxCount = 0;
        TLocBox boxes[kMaxTimeBoxes];
    };
    struct TRestItem : TLocMgrData {
        int32_t kind = 0;
        TLocBox fermata; // empty until the emission finds one
    };
    struct TGuitarChordItem : TLocMgrData {
        TGuitarChordRecord chord{};
    };

    CLocMgr() = default;
    virtual ~CLocMgr() = default;
    CLocMgr(const CLocMgr&) = delete;
    CLocMgr& operator=(const CLocMgr&) = delete;

    virtual int Compare(int i, int j) const;
    virtual void Swap(int i, int j);
    virtual int GetCount() const { return static_cast<int>(items_.size()); }
    virtual void EmitItem(int i, IPageScoreEmitter& builder, int cursor);
    virtual void RemoveAll();
    virtual void Sort();
    virtual void EmitAll(IPageScoreEmitter& builder, int cursor);
    // Erases every item's box from the page image (TakenAreas.cpp).
    virtual void MarkTaken(CTakenAreaEraser& eraser);

    void AddItem(int key, const TLocBox& box, int kind);
    // Throws CLocExc_BadNum (index) outside 0 .. count - 1.
    TLocMgrData& GetItem(int i) const;
    // Removes item i and closes the gap; CLocExc_BadNum outside the range.
    void RemoveAt(int i);
    // True with the box replaced by the first item's box that overlaps it (edges inclusive).
    bool FindOverlap(TLocBox* box) const;

protected:
    void Append(std::unique_ptr<TLocMgrData> item) { items_.push_back(std::move(item)); }
    std::vector<std::unique_ptr<TLocMgrData>> items_;
};

// Whether two boxes overlap with every edge counted in.
bool LocBoxesOverlap(const TLocBox& a, const TLocBox& b);

// Managers whose items are kept in the order they came and never emitted.
class CLocMgrUnsorted : public CLocMgr {
public:
    void Sort() override {}
};

// Areas to ignore: the cancelling naturals of key changes.
class CLocMgrTrash : public CLocMgrUnsorted {
public:
    void AddBox(int key, const TLocBox& box);
};
// Areas of chord diagrams, where no stem is sought.
class CLocMgrGuitar : public CLocMgrUnsorted {
public:
    // Unless an item has all four edges within 4 pixels of the box's, adds the box grown by 3 to the right
    // and at the bottom.
    void AddAreaUnlessNear(int key, const TLocBox& box);
};
class CLocMgrText : public CLocMgrUnsorted {};

class CLocMgrGuitarChord : public CLocMgr {
public:
    void AddChord(int key, const TLocBox& box, const TGuitarChordRecord& chord);
    void EmitItem(int i, IPageScoreEmitter& builder, int cursor) override;
};

class CLocMgrClef : public CLocMgr {
public:
    void EmitItem(int i, IPageScoreEmitter& builder, int cursor) override;
    // The box a clef erases: a clef kind with bit 0x80 clear and 1 in its low four bits is grown by a sixth
    // of its height above and below.
    static TLocBox TakenBox(const TPlainItem& clef);
    void MarkTaken(CTakenAreaEraser& eraser) override;
};

class CLocMgrKeySign : public CLocMgr {
public:
    // The first min(count, 8) boxes (16-bit, as the stages keep them) are stored; the union box is theirs.
    void AddKeySignature(int key, int flat, int count, const TShortRect* boxes);
    void EmitItem(int i, IPageScoreEmitter& builder, int cursor) override;
    // Each accidental's box.
    void MarkTaken(CTakenAreaEraser& eraser) override;
};

class CLocMgrTimeSign : public CLocMgr {
public:
    // With `isNew` or an empty manager a new item; else the box joins the last item when its values are
    // the same (up to 100 boxes) and is dropped when they differ.
    void AddTimeSignature(int isNew, int key, const TLocBox& box, int first, int second);
    void EmitItem(int i, IPageScoreEmitter& builder, int cursor) override;
    // Each stored digit box.
    void MarkTaken(CTakenAreaEraser& eraser) override;
};

class CLocalizer;

class CLocMgrRest : public CLocMgr {
public:
    explicit CLocMgrRest(CLocalizer* localizer = nullptr) : localizer_(localizer) {}
    // Dropped when a rest of the same kind shares area with the box (right and bottom exclusive).
    void AddRest(int key, const TLocBox& box, int kind);
    bool IsInRestFermataArea(const TLocBox& box) const;
    void EmitItem(int i, IPageScoreEmitter& builder, int cursor) override;

private:
    // The augmentation dots right of the rest (at most 3), and its fermata (-1 above, +1 below, else left
    // as it is) with the fermata's box stored in the item. May throw CLocExc.
    int CountRestDots(TRestItem& rest, int* fermata) const;
    CLocalizer* localizer_;
};

class CLocMgrBarline : public CLocMgr {
public:
    // Kept ordered by key, then left edge; a new item goes before items with the same key and left edge.
    void AddBarline(int key, const TLocBox& box, int kind);
};

class CLocMgrJumps : public CLocMgr {
public:
    // The classifier's character, 'S' (segno) or 'C' (coda), is the kind.
    void AddJump(int key, const TLocBox& box, int character);
    void EmitItem(int i, IPageScoreEmitter& builder, int cursor) override;
};

class CLocMgrMultiMeasureRests : public CLocMgr {
public:
    void EmitItem(int i, IPageScoreEmitter& builder, int cursor) override;
};

class CLocMgrGraceNotes : public CLocMgr {
public:
    // Dropped when it shares area with a grace note held.
    void AddGraceNote(int key, const TLocBox& box, int kind);
    void EmitItem(int i, IPageScoreEmitter& builder, int cursor) override;
};

class CLocMgrOssia : public CLocMgr {};

// A manager with a recogniser: the dynamic and pedal marks. Each symbol scores a fitted box by the distance
// of its moment features from the symbol's template and its own shape tests (DynamicShapes.cpp).
class CSymbol : public CLocMgr {
public:
    static constexpr int kAcceptance = 20;
    // The score of the box as this symbol (the feature distance, 0 or more); -1 when rejected or when the
    // symbol has no recogniser.
    virtual int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer);
    // Appends a short item (the recogniser files the marks it accepts this way).
    void AddMark(int key, const TLocBox& box);
    // The feature distance of the recogniser's box from the template; -1 beyond the limit D.
    int Distance(const CDynamicsRecognizer& recognizer) const;

    int threshold = kAcceptance; // the limit D
    int code = 0;                // the palette tool id of the mark
    int templ[6] = {};           // the expected features F1..F6
};
class CDynamicSymbol : public CSymbol {
public:
    // A dynamic per item through the page score builder.
    void EmitAll(IPageScoreEmitter& builder, int cursor) override;
    // The dynamic kind of the page score for the symbol's code.
    int DynamicKind() const;
    // The letter tests shared by the marks.
    static bool MLegsTest(const TLocBox& B, int stave, CDynamicsRecognizer& r);
    static bool FStemTest(const TLocBox& B, int stave, CDynamicsRecognizer& r);
    static bool PLetterTest(const TLocBox& B, int stave, CDynamicsRecognizer& r);
    static bool LeftPTest(const TLocBox& B, int stave, CDynamicsRecognizer& r);
    static bool RightPTest(const TLocBox& B, int stave, CDynamicsRecognizer& r);

protected:
    CDynamicSymbol(int symbolCode, std::initializer_list<int> features, int limit);
};
class CPedalSymbol : public CSymbol {
public:
    // A pedal mark per item through the page score builder: pedal down for the Ped. mark.
    void EmitAll(IPageScoreEmitter& builder, int cursor) override;

protected:
    CPedalSymbol(int symbolCode, std::initializer_list<int> features, int limit);
};
// Marks that are filed nowhere: they keep the default recogniser.
class CDynamicPPPP : public CDynamicSymbol {
public:
    CDynamicPPPP() : CDynamicSymbol(16554, {}, kAcceptance) {}
};
class CDynamicPPP : public CDynamicSymbol {
public:
    CDynamicPPP() : CDynamicSymbol(16508, {}, kAcceptance) {}
};
class CDynamicFFF : public CDynamicSymbol {
public:
    CDynamicFFF() : CDynamicSymbol(16515, {}, kAcceptance) {}
};
class CDynamicFFFF : public CDynamicSymbol {
public:
    CDynamicFFFF() : CDynamicSymbol(16555, {}, kAcceptance) {}
};
class CDynamicPP : public CDynamicSymbol {
public:
    CDynamicPP() : CDynamicSymbol(16509, {290, 163, 21, 8, 0, 1}, 60) {}
    int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer) override;
};
class CDynamicP : public CDynamicSymbol {
public:
    CDynamicP() : CDynamicSymbol(16510, {265, 136, 66, 21, 0, 7}, 60) {}
    int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer) override;
};
class CDynamicMP : public CDynamicSymbol {
public:
    CDynamicMP() : CDynamicSymbol(16511, {287, 178, 59, 12, 0, 1}, 50) {}
    int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer) override;
};
class CDynamicFP : public CDynamicSymbol {
public:
    CDynamicFP() : CDynamicSymbol(16558, {257, 85, 64, 27, 1, 7}, 55) {}
    int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer) override;
};
class CDynamicMF : public CDynamicSymbol {
public:
    CDynamicMF() : CDynamicSymbol(16512, {253, 137, 88, 28, 1, 6}, 62) {}
    int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer) override;
};
class CDynamicF : public CDynamicSymbol {
public:
    CDynamicF() : CDynamicSymbol(16513, {297, 259, 23, 24, 0, 12}, 50) {}
    int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer) override;
};
class CDynamicFF : public CDynamicSymbol {
public:
    CDynamicFF() : CDynamicSymbol(16514, {}, 25) {}
    int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer) override;
};
class CDynamicSF : public CDynamicSymbol {
public:
    CDynamicSF() : CDynamicSymbol(16516, {262, 170, 59, 17, 0, 6}, 60) {}
    int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer) override;
};
class CDynamicSFZ : public CDynamicSymbol {
public:
    CDynamicSFZ() : CDynamicSymbol(16517, {285, 158, 34, 11, 0, 2}, 20) {}
    int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer) override;
};
class CPedalPed : public CPedalSymbol {
public:
    CPedalPed() : CPedalSymbol(16532, {278, 167, 25, 13, 0, 5}, 45) {}
    int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer) override;
};
class CPedalStar : public CPedalSymbol {
public:
    CPedalStar() : CPedalSymbol(16533, {227, 8, 5, 2, 0, 0}, 35) {}
    int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer) override;
};

} // namespace recognition

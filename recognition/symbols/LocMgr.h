#pragma once
// The located-item managers: the symbols of one kind found on the current page, each a small record with
// its stave (the key) and its box in page-image pixels. One protocol serves every kind, so the localizer
// sorts, erases, emits and empties them alike; the dynamic and pedal marks are managers that also carry
// a recogniser (CSymbol).
#include "recognition/control/LocStem.h"
#include "recognition/symbols/PageScoreEmitter.h"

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
    // TODO: erases every item's box through the taken-area eraser once it exists (Recognition VII).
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
};

class CLocMgrKeySign : public CLocMgr {
public:
    // The first min(count, 8) boxes (16-bit, as the stages keep them) are stored; the union box is theirs.
    void AddKeySignature(int key, int flat, int count, const TShortRect* boxes);
    void EmitItem(int i, IPageScoreEmitter& builder, int cursor) override;
};

class CLocMgrTimeSign : public CLocMgr {
public:
    // With `isNew` or an empty manager a new item; else the box joins the last item when its values are
    // the same (up to 100 boxes) and is dropped when they differ.
    void AddTimeSignature(int isNew, int key, const TLocBox& box, int first, int second);
    void EmitItem(int i, IPageScoreEmitter& builder, int cursor) override;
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
    // The augmentation dots right of the rest (at most 3). May throw CLocExc*.
    int CountRestDots(const TRestItem& rest) const;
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

// A manager with a recogniser: the dynamic and pedal marks.
class CSymbol : public CLocMgr {
public:
    static constexpr int kAcceptance = 20;
    // The score of the box as this symbol; -1 when the symbol has no recogniser.
    // TODO: the dynamics recogniser scores the marks (Recognition VII).
    virtual int Recognize(const TLocBox& box, int stave, CDynamicsRecognizer* recognizer);
    // Appends a short item (the recogniser files the marks it accepts this way).
    void AddMark(int key, const TLocBox& box);
    int threshold = kAcceptance;
};
class CDynamicSymbol : public CSymbol {
public:
    // TODO: a dynamic per item through the page score builder's dynamic emitter (Recognition VII).
    void EmitAll(IPageScoreEmitter& builder, int cursor) override;
};
class CPedalSymbol : public CSymbol {
public:
    // TODO: a pedal mark per item through the page score builder's pedal emitter (Recognition VII).
    void EmitAll(IPageScoreEmitter& builder, int cursor) override;
};
class CDynamicPPPP : public CDynamicSymbol {};
class CDynamicPPP : public CDynamicSymbol {};
class CDynamicPP : public CDynamicSymbol {};
class CDynamicP : public CDynamicSymbol {};
class CDynamicMP : public CDynamicSymbol {};
class CDynamicFP : public CDynamicSymbol {};
class CDynamicMF : public CDynamicSymbol {};
class CDynamicF : public CDynamicSymbol {};
class CDynamicFF : public CDynamicSymbol {};
class CDynamicFFF : public CDynamicSymbol {};
class CDynamicFFFF : public CDynamicSymbol {};
class CDynamicSF : public CDynamicSymbol {};
class CDynamicSFZ : public CDynamicSymbol {};
class CPedalPed : public CPedalSymbol {};
class CPedalStar : public CPedalSymbol {};

} // namespace recognition

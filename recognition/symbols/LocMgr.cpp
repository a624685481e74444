/*
 * Keeps the symbols found on a page in lists of heap records, one list per kind, and hands them to
 * the score emitter. The Add methods fill the lists, and some of them merge or drop a repeat.
 * EmitAll then sorts, moves the cursor once per run of equal keys and calls the virtual EmitItem
 * for each record. The EmitItem overrides downcast without a check, so a list must hold only the
 * record type its manager expects. Emitting a rest also searches its surroundings and leaves any
 * fermata box in the record, which IsInRestFermataArea reads later.
 */
#include "recognition/symbols/LocMgr.h"

#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace recognition {

bool LocBoxesOverlap(const TLocBox& a, const TLocBox& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

namespace {

// Shared area with right and bottom exclusive.
bool SharesArea(const TLocBox& a, const TLocBox& b) {
    // Strict comparisons make boxes that only touch count as apart: right 10 against left 10 gives
    // 10 < 10, false, while LocBoxesOverlap accepts that pair.
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// The cast is unchecked; the caller vouches that the manager's records were built as T.
template <class T> T& As(CLocMgr::TLocMgrData& item) {
    return static_cast<T&>(item);
}

} // namespace

// The order is stave ascending and, within a stave, right to left. The comparison is kept exactly as the
// selection sort expects it: only "less" matters.
int CLocMgr::Compare(int i, int j) const {
    const TLocMgrData& a = GetItem(i);
    const TLocMgrData& b = GetItem(j);
    // On one stave, lefts 300 and 120 compare as -1 in that order, so the item at 300 is emitted
    // first.
    if (a.key < b.key || (a.key == b.key && a.box.left > b.box.left))
        return -1;
    if (a.key == b.key)
        return 0;
    return a.box.left == b.box.left ? 0 : 1;
}

void CLocMgr::Swap(int i, int j) {
    // These two calls are made for their range check, which throws before the unchecked indexing
    // below.
    GetItem(i);
    GetItem(j);
    std::swap(items_[i], items_[j]);
}

// Kinds without an override still get sorted and move the cursor in EmitAll, but add nothing to
// the score.
void CLocMgr::EmitItem(int, IPageScoreEmitter&, int) {}

void CLocMgr::RemoveAll() {
    items_.clear();
    items_.shrink_to_fit();
}

// A selection sort by index, so overrides of Compare and Swap take effect. Items that tie may
// change their relative order.
void CLocMgr::Sort() {
    const int n = GetCount();
    for (int p = 0; p + 1 < n; ++p) {
        int m = p;
        for (int q = p + 1; q < n; ++q)
            if (Compare(q, m) < 0)
                m = q;
        if (m != p)
            Swap(m, p);
    }
}

void CLocMgr::EmitAll(IPageScoreEmitter& builder, int cursor) {
    Sort();
    for (int i = 0; i < GetCount(); ++i) {
        // Sorting has brought equal keys together, so keys 0, 0, 2 seek twice, before the first
        // and the third item.
        if (i == 0 || GetItem(i).key != GetItem(i - 1).key)
            builder.SeekCursor(cursor, GetItem(i).key);
        EmitItem(i, builder, cursor);
    }
}

// Builds a TPlainItem, so it suits only managers whose EmitItem reads no more than the plain kind;
// one that casts to a larger record would read past this one.
void CLocMgr::AddItem(int key, const TLocBox& box, int kind) {
    auto item = std::make_unique<TPlainItem>();
    item->key = key;
    item->box = box;
    item->kind = kind;
    Append(std::move(item));
}

CLocMgr::TLocMgrData& CLocMgr::GetItem(int i) const {
    // The size is cast to int to keep the comparison signed. The returned reference survives
    // growth of the list, since the records live on the heap, but not the removal of its item.
    if (i < 0 || i >= static_cast<int>(items_.size()))
        throw CLocExc_BadNumItem(i);
    return *items_[i];
}

void CLocMgr::RemoveAt(int i) {
    // Called for the range check alone, as erasing outside the vector is undefined.
    GetItem(i);
    items_.erase(items_.begin() + i);
}

// The box is both query and result: the first hit in list order wins, and on false it stays as
// given.
bool CLocMgr::FindOverlap(TLocBox* box) const {
    for (const auto& item : items_)
        if (LocBoxesOverlap(item->box, *box)) {
            *box = item->box;
            return true;
        }
    return false;
}

void CLocMgrTrash::AddBox(int key, const TLocBox& box) {
    auto item = std::make_unique<TLocMgrData>();
    item->key = key;
    item->box = box;
    Append(std::move(item));
}

void CLocMgrGuitar::AddAreaUnlessNear(int key, const TLocBox& box) {
    // Areas found twice by the diagram search differ by a few pixels.
    constexpr int kNear = 5;
    // The key is not compared, so a near area of another stave also counts. Held boxes already
    // include the growth of 3: a right edge filed as 200 is held as 203 and matches 199 to 207.
    for (const auto& item : items_) {
        const TLocBox& b = item->box;
        if (std::abs(b.left - box.left) < kNear && std::abs(b.top - box.top) < kNear &&
            std::abs(b.right - box.right) < kNear && std::abs(b.bottom - box.bottom) < kNear)
            return;
    }
    auto item = std::make_unique<TLocMgrData>();
    item->key = key;
    item->box = box;
    item->box.right += 3;
    item->box.bottom += 3;
    Append(std::move(item));
}

void CLocMgrGuitarChord::AddChord(int key, const TLocBox& box, const TGuitarChordRecord& chord) {
    auto item = std::make_unique<TGuitarChordItem>();
    item->key = key;
    item->box = box;
    item->chord = chord;
    Append(std::move(item));
}

void CLocMgrGuitarChord::EmitItem(int i, IPageScoreEmitter& builder, int cursor) {
    const auto& item = As<TGuitarChordItem>(GetItem(i));
    builder.AddGuitarChord(cursor, item.box, item.chord);
}

void CLocMgrClef::EmitItem(int i, IPageScoreEmitter& builder, int cursor) {
    const auto& item = As<TPlainItem>(GetItem(i));
    builder.AddClef(cursor, item.box, item.kind);
}

TLocBox CLocMgrClef::TakenBox(const TPlainItem& clef) {
    TLocBox box = clef.box;
    // Narrowing to 8 bits turns bit 0x80 into the sign, which kind >= 0 then tests. Kind 0x21 with
    // height 60 grows by 10 at each end; 0x81 becomes negative and keeps its box.
    const int8_t kind = static_cast<int8_t>(clef.kind);
    if (kind >= 0 && (kind & 0x0F) == 1) {
        const int grow = box.Height() / 6;
        box.top -= grow;
        box.bottom += grow;
    }
    return box;
}

void CLocMgrKeySign::AddKeySignature(int key, int flat, int count, const TShortRect* boxes) {
    auto item = std::make_unique<TKeySignItem>();
    item->key = key;
    item->flat = flat;
    // The clamp protects the fixed array of eight. With a count of 0 or less no box is read and
    // the item keeps its default box.
    item->count = std::clamp(count, 0, 8);
    for (int k = 0; k < item->count; ++k) {
        TLocBox& b = item->accidentals[k];
        b = {boxes[k].left, boxes[k].top, boxes[k].right, boxes[k].bottom};
        // The first accidental seeds the union; otherwise the edges of the default box would take
        // part in the minimum and maximum.
        if (k == 0) {
            item->box = b;
        } else {
            item->box.left = std::min(item->box.left, b.left);
            item->box.top = std::min(item->box.top, b.top);
            item->box.right = std::max(item->box.right, b.right);
            item->box.bottom = std::max(item->box.bottom, b.bottom);
        }
    }
    Append(std::move(item));
}

void CLocMgrKeySign::EmitItem(int i, IPageScoreEmitter& builder, int cursor) {
    const auto& item = As<TKeySignItem>(GetItem(i));
    builder.AddKeySignature(cursor, item.box, item.flat ? 0x20 : 0x80, item.count);
}

void CLocMgrTimeSign::AddTimeSignature(int isNew, int key, const TLocBox& box, int first, int second) {
    if (isNew || items_.empty()) {
        auto item = std::make_unique<TTimeSignItem>();
        item->key = key;
        item->box = box;
        item->first = first;
        item->second = second;
        item->boxCount = 1;
        item->boxes[0] = box;
        Append(std::move(item));
        return;
    }
    // Joining relies on the last item filed still being at the back, so it must come before a
    // sort. The joined box's key is ignored: equal values filed for staves 0 and 1, the second
    // without isNew, give one item with key 0 and two boxes.
    auto& last = As<TTimeSignItem>(*items_.back());
    if (last.first != first || last.second != second)
        return;
    // Past the limit a box is no longer stored, yet it still widens the union below.
    if (last.boxCount < kMaxTimeBoxes)
        last.boxes[last.boxCount++] = box;
    last.box.left = std::min(last.box.left, box.left);
    last.box.top = std::min(last.box.top, box.top);
    last.box.right = std::max(last.box.right, box.right);
    last.box.bottom = std::max(last.box.bottom, box.bottom);
}

void CLocMgrTimeSign::EmitItem(int i, IPageScoreEmitter& builder, int cursor) {
    const auto& item = As<TTimeSignItem>(GetItem(i));
    builder.AddTimeSignature(cursor, item.box, item.first, item.second);
}

// Staves are not compared, only kind and area, so a rest of another kind on the same spot is kept
// as a second item.
void CLocMgrRest::AddRest(int key, const TLocBox& box, int kind) {
    for (int i = 0; i < GetCount(); ++i) {
        const auto& rest = As<TRestItem>(GetItem(i));
        if (rest.kind == kind && SharesArea(rest.box, box))
            return;
    }
    auto item = std::make_unique<TRestItem>();
    item->key = key;
    item->box = box;
    item->kind = kind;
    Append(std::move(item));
}

// Only rests already emitted with a fermata can match, because EmitItem is what fills that box.
// The area adds half the fermata's size on each side: 100..140 by 50..70 becomes 80..160 by
// 40..80. Both the top left and the bottom right corner must lie inside, and a right edge of 160
// is already outside.
bool CLocMgrRest::IsInRestFermataArea(const TLocBox& box) const {
    for (const auto& held : items_) {
        const auto& rest = static_cast<const TRestItem&>(*held);
        if (rest.fermata.IsEmpty())
            continue;
        const int dx = rest.fermata.Width() / 2;
        const int dy = rest.fermata.Height() / 2;
        const TLocBox area{rest.fermata.left - dx, rest.fermata.top - dy, rest.fermata.right + dx,
                           rest.fermata.bottom + dy};
        auto inside = [&](int x, int y) {
            return x >= area.left && x < area.right && y >= area.top && y < area.bottom;
        };
        if (inside(box.left, box.top) && inside(box.right, box.bottom))
            return true;
    }
    return false;
}

void CLocMgrRest::EmitItem(int i, IPageScoreEmitter& builder, int cursor) {
    auto& rest = As<TRestItem>(GetItem(i));
    int dots = 0;
    int fermata = 0;
    try {
        dots = CountRestDots(rest, &fermata);
    } catch (const CLocExc&) {
        // A rest whose surroundings cannot be measured is emitted without dots or fermata.
        dots = 0;
        // The count may have set the fermata before it threw, so it is cleared as well.
        fermata = 0;
    }
    builder.AddRest(cursor, rest.box.left, rest.kind, dots, rest.box, fermata);
}

int CLocMgrRest::CountRestDots(TRestItem& rest, int* fermata) const {
    const CSignStage* signs = localizer_ ? localizer_->Signs() : nullptr;
    if (!signs)
        return 0;
    CLocStave* record = localizer_->GetStave(rest.key);
    const TStaveRecord* stave = record->Record();
    if (!stave)
        return 0;
    const int s = stave->spacing;
    const int size = std::max(signs->Width(), signs->Height()) + 16;
    // The fermata search and each dot search share these two buffers, so neither can rely on what
    // an earlier call left there.
    std::vector<int16_t> profile(static_cast<size_t>(size)), edges(static_cast<size_t>(2 * size));
    // A fermata above or below the rest, sought as over a stem, with the stave's lines at the rest's middle.
    int32_t lines[6] = {(rest.box.left + rest.box.right) / 2};
    // Slot 0 carries the x in; slots 1 and 5 are read back below.
    CPageRecognizer::GetStaveLinesAtX(lines, stave);
    CSignStage::TMarkContext c;
    c.s = stave->lineWeight;
    c.w = record->Params().avg1;
    c.T = lines[1];
    c.Bt = lines[5];
    c.profile = profile.data();
    c.scratch = edges.data();
    TLocRect above, below;
    const int bits = signs->DetectFermata(rest.box, c, &above, &below);
    // When both bits are set, the fermata above wins.
    if (bits & 0x4) {
        rest.fermata = above;
        *fermata = -1;
    } else if (bits & 0x8) {
        rest.fermata = below;
        *fermata = 1;
    }
    // Multiplying before dividing keeps the fractions in integer arithmetic. With a spacing of 20,
    // lo is 4, hi is 14, and the first window runs from 6 to 24 pixels right of the rest.
    const int lo = s * 2 / 10;
    const int hi = s * 7 / 10;
    int dots = 0;
    int left = rest.box.right + s * 3 / 10;
    int right = rest.box.right + s * 12 / 10;
    while (dots < 3) {
        TShortRect window{static_cast<int16_t>(left), static_cast<int16_t>(rest.box.top - s * 3 / 10),
                          static_cast<int16_t>(right), static_cast<int16_t>(rest.box.bottom)};
        TShortRect clipped;
        TShortRect found;
        // Clipping must run first, since FindDot works on the clipped window; a failure of either
        // ends the count.
        if (!signs->ClipRectToPage(&clipped, &window) ||
            signs->FindDot(clipped, profile.data(), edges.data(), lo, hi, 0, &found) <= 0)
            break;
        ++dots;
        // The next window starts at the right edge of the dot just found, so that dot is not
        // counted again.
        left = found.right;
        right = found.right + s * 12 / 10;
    }
    return dots;
}

void CLocMgrBarline::AddBarline(int key, const TLocBox& box, int) {
    auto item = std::make_unique<TLocMgrData>();
    item->key = key;
    item->box = box;
    size_t at = items_.size();
    // Walks back from the end until an item sorts strictly before the new one: with lefts 100 and
    // 300 on a stave, 200 lands between them. This needs the list to be in order already. The
    // inherited Sort runs right to left within a stave and would undo it.
    while (at > 0) {
        const TLocMgrData& before = *items_[at - 1];
        if (before.key < key || (before.key == key && before.box.left < box.left))
            break;
        --at;
    }
    items_.insert(items_.begin() + static_cast<long>(at), std::move(item));
}

void CLocMgrJumps::AddJump(int key, const TLocBox& box, int character) {
    AddItem(key, box, character);
}

void CLocMgrJumps::EmitItem(int i, IPageScoreEmitter& builder, int cursor) {
    // Jump kinds of the score.
    constexpr int kSegno = 6;
    constexpr int kCoda = 8;
    const auto& item = As<TPlainItem>(GetItem(i));
    // An item with any other character is passed over without an entry in the score.
    if (item.kind == 'S')
        builder.AddJump(cursor, item.box, kSegno);
    else if (item.kind == 'C')
        builder.AddJump(cursor, item.box, kCoda);
}

// Records come through AddItem, and their kind is handed on unchanged.
void CLocMgrMultiMeasureRests::EmitItem(int i, IPageScoreEmitter& builder, int cursor) {
    const auto& item = As<TPlainItem>(GetItem(i));
    builder.AddMultiMeasureRest(cursor, item.box, item.kind);
}

// Unlike rests, neither kind nor stave matters here: the first note filed on a spot keeps it.
void CLocMgrGraceNotes::AddGraceNote(int key, const TLocBox& box, int kind) {
    for (int i = 0; i < GetCount(); ++i)
        if (SharesArea(GetItem(i).box, box))
            return;
    AddItem(key, box, kind);
}

void CLocMgrGraceNotes::EmitItem(int i, IPageScoreEmitter& builder, int cursor) {
    const auto& item = As<TPlainItem>(GetItem(i));
    builder.AddGraceNote(cursor, item.box, item.kind);
}

// The default rejects each box, so a symbol without an override never accepts one.
int CSymbol::Recognize(const TLocBox&, int, CDynamicsRecognizer*) {
    return -1;
}

// The record is the bare base type with no kind, so it must not be read as a TPlainItem.
void CSymbol::AddMark(int key, const TLocBox& box) {
    auto item = std::make_unique<TLocMgrData>();
    item->key = key;
    item->box = box;
    Append(std::move(item));
}

} // namespace recognition

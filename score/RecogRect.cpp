/*
 * Fills, stores and compares the page rectangle of a recognised object, where page index -1 means
 * no page.
 */
#include "score/RecogRect.h"

#include "services/ZazStream.h"

void CRecogRect::Assign(int16_t page, int32_t l, int32_t t, int32_t r, int32_t b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
    pageIndex = page;
}

void CRecogRect::ReadZAZ(CZazReader& reader) {
    pageIndex = reader.ReadI16();
    // After -1 no edges follow in the stream, so the members keep their earlier values; IsNone()
    // compares them too, while IsRecognised() looks at the page index alone.
    if (pageIndex == -1)
        return;
    // The file order differs from the memory order.
    left = reader.ReadI32();
    right = reader.ReadI32();
    top = reader.ReadI32();
    bottom = reader.ReadI32();
}

void CRecogRect::WriteZAZ(CZazWriter& writer) const {
    // The cast turns -1 into the 16-bit pattern 0xFFFF, the mark after which the reader stops.
    writer.WriteInt(uint16_t(pageIndex), 2);
    if (pageIndex == -1)
        return;
    writer.WriteInt(uint32_t(left), 4);
    writer.WriteInt(uint32_t(right), 4);
    writer.WriteInt(uint32_t(top), 4);
    writer.WriteInt(uint32_t(bottom), 4);
}

const CRecogRect& CRecogRect::None() {
    static const CRecogRect none;
    return none;
}

bool CRecogRect::IsNone() const {
    const CRecogRect& none = None();
    return pageIndex == none.pageIndex && left == none.left && top == none.top && right == none.right &&
           bottom == none.bottom;
}

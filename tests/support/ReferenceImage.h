#pragma once

#include "tests/support/TestEnv.h"

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace bvtest {

// Rendering tests compare against a committed image rather than exact pixels: anti-aliasing may move a
// few edge pixels between font rasterisers, while a misplaced glyph or curve changes far more. The
// tolerance is the glyph sheet's: fewer than one pixel in 10000 may differ by more than a quarter of the
// grey range. When `remakeVariable` is set in the environment, `got` first becomes the new reference
// (after a deliberate change of the drawing; look at it before committing).
inline ::testing::AssertionResult MatchesReferenceImage(const QImage& got, const std::string& fixture,
                                                        const char* remakeVariable = "BV_REMAKE_REFERENCE") {
    const QString reference = QString::fromStdString(FixturePath(fixture));
    if (remakeVariable && qEnvironmentVariableIsSet(remakeVariable) && !got.save(reference, "PNG"))
        return ::testing::AssertionFailure() << "cannot write " << reference.toStdString();
    QImage want(reference);
    if (want.isNull())
        return ::testing::AssertionFailure() << "cannot read " << reference.toStdString();
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << fixture << ": rendered " << got.width() << "x" << got.height()
                                             << ", reference " << want.width() << "x" << want.height();
    const QImage a = got.convertToFormat(QImage::Format_Grayscale8);
    want = want.convertToFormat(QImage::Format_Grayscale8);
    long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = want.constScanLine(y);
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(int(p[x]) - int(q[x])) > 64;
    }
    if (differing >= long(a.width()) * a.height() / 10000)
        return ::testing::AssertionFailure() << fixture << ": " << differing << " pixels differ";
    return ::testing::AssertionSuccess();
}

// Dark pixels of a rendering: shows that more than the staff was drawn.
inline long InkedPixels(const QImage& got) {
    const QImage grey = got.convertToFormat(QImage::Format_Grayscale8);
    long ink = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* p = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ink += p[x] < 128;
    }
    return ink;
}

} // namespace bvtest

#pragma once
// One laid-out page of a score drawn as it prints, into an image of its own: what export tools and tests
// use to see a page without a window.
#include <QImage>

class CScore;

// The page of the score's page list at `index` (from 0) at `dpi` dots per inch, in black on white. A
// null image when there is no such page or the image would be larger than `maxSide` pixels a side.
QImage DrawScorePage(CScore& score, int index, double dpi, int maxSide);

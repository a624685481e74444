#pragma once
// The stave table's ossia entries on a page recogniser's own page (OssiaStage.h holds the stage).
#include "recognition/control/PageModel.h"
#include "recognition/symbols/OssiaStage.h"

namespace recognition {

class CPageRecognizer;

// InsertOssiaStave on the recogniser's page record and barline tables.
bool InsertOssiaStave(CPageRecognizer& recognizer, int at, const TStaveRecord& ossia);

} // namespace recognition

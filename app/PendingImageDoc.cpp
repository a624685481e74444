/*
 * Opening hands the path to ReportCannotOpenYet and returns its answer.
 */
#include "app/PendingImageDoc.h"

#include "app/Brevisto4Doc.h"

namespace app {

bool CPendingImageDoc::OnOpenDocument(const std::string& path) { return ReportCannotOpenYet(path, "image"); }

} // namespace app

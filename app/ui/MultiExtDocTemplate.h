#pragma once
// A document template whose filter-extension field may list several extensions separated by ";".
#include "platform/ui/DocTemplate.h"

class CPart;

namespace app {

class CMultiExtDocTemplate : public platform::DocTemplate {
public:
    using platform::DocTemplate::DocTemplate;
    Confidence MatchDocType(const std::string& path, platform::Document*& match) override;
};

class CBrevisto4Doc;

// The class of the ZAZ template.
class CBrevistoMultiDocTemplate : public CMultiExtDocTemplate {
public:
    using CMultiExtDocTemplate::CMultiExtDocTemplate;
    // A new score document, shown in its own frame, holding a copy of `part` of `source` (of every part
    // when null); says "Failed to create empty document." and gives null when it cannot be made.
    CBrevisto4Doc* NewDocumentFromPart(CBrevisto4Doc* source, const CPart* part);
};

} // namespace app

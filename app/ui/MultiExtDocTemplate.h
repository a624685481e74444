#pragma once
// A document template whose filter-extension field may list several extensions separated by ";".
#include "platform/ui/DocTemplate.h"

namespace app {

class CMultiExtDocTemplate : public platform::DocTemplate {
public:
    using platform::DocTemplate::DocTemplate;
    Confidence MatchDocType(const std::string& path, platform::Document*& match) override;
};

// The class of the ZAZ template.
class CBrevistoMultiDocTemplate : public CMultiExtDocTemplate {
public:
    using CMultiExtDocTemplate::CMultiExtDocTemplate;
};

} // namespace app

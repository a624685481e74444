#pragma once
// What every test executable sets up before the tests run (see TestMain.cpp).
#include "platform/UiService.h"

#include <string>

namespace bvtest {

// Answers message boxes and prompts for the tests; installed as the UI service.
platform::ScriptedResponder& Responder();
// The temporary folder the profile store writes to.
std::string ProfileFolder();
// Absolute path of a file under tests/fixtures/.
std::string FixturePath(const std::string& relative);
// A file of the source tree, by its path relative to the tree's root.
std::string SourcePath(const std::string& relative);
// A file of the public document types folder (BV_SCHEMAS_DIR at configure time).
std::string SchemaPath(const std::string& relative);

} // namespace bvtest

#pragma once
// A score of tests/fixtures/scores read into a test's document.
#include "platform/WholeFile.h"
#include "score/Score.h"
#include "services/ZazStream.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bvtest {

// Reads scores/`name`.zaz into the score of `doc`, with `prefs` as its document preferences when given.
// A failure fails the test: call it under ASSERT_NO_FATAL_FAILURE.
inline void LoadFixtureScore(CScore& score, IScoreDocument& doc, const std::string& name,
                             IPropertiesOwner* prefs = nullptr) {
    std::vector<uint8_t> bytes;
    ASSERT_EQ(platform::ReadWholeFile(FixturePath("scores/" + name + ".zaz"), kZazMaxFileBytes, bytes),
              platform::ReadResult::ok)
        << name;
    if (prefs)
        score.SetDocumentPreferences(prefs);
    CZazReader reader(std::move(bytes));
    ASSERT_TRUE(score.LoadZAZ(&doc, reader, false)) << name;
}

} // namespace bvtest

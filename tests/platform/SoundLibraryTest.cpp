// The synthesizer library behind the program's own sounds: loaded at the first sound, not at start-up,
// and a missing one said once.
#include "platform/ui/Sound.h"
#include "tests/support/TestEnv.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

bool IsLoaded(const char* library) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// The library's own folders are searched, never a folder a user could write to.
constexpr const char* kMissingLibrary = "libbrevisto-no-such-synthesizer.so.0";

} // namespace

TEST(SoundLibrary, IsLoadedOnFirstUseOnly) {
    bvtest::Responder().Clear();
    platform::SetSoundLibraryName("");
    EXPECT_FALSE(IsLoaded(platform::kSoundLibrary)) << "loaded before any sound: linked into the program";
    ASSERT_TRUE(platform::LoadSoundLibrary()) << platform::kSoundLibrary << " is missing on this machine";
    EXPECT_TRUE(IsLoaded(platform::kSoundLibrary));
    EXPECT_TRUE(platform::LoadSoundLibrary());
    EXPECT_TRUE(bvtest::Responder().Messages().empty());
}

TEST(SoundLibrary, AMissingLibraryIsSaidOnce) {
    bvtest::Responder().Clear();
    platform::SetSoundLibraryName(kMissingLibrary);
    EXPECT_FALSE(platform::LoadSoundLibrary());
    EXPECT_FALSE(platform::LoadSoundLibrary());
    const auto shown = bvtest::Responder().Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find(kMissingLibrary), std::string::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find("sound library"), std::string::npos) << shown[0].text;
    platform::SetSoundLibraryName("");
    bvtest::Responder().Clear();
}

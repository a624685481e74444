// The page-structure fuzz target's pages, replayed: its seeds (systems drawn in its command bytes) and the
// reproducers it found, each through the page stages under a watchdog, ending with staves or the
// recogniser's message.
#include "recognition/control/PageModel.h"
#include "tests/fuzz/PageFuzzInput.h"
#include "tests/support/Deadline.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, because the iterator of a failed stream
// equals the end iterator at once.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Returns -1 when the bytes make no page. The count also starts at -1, so it keeps that value
// unless the stages assign another.
int StavesOfFuzzPage(const fs::path& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const pagefuzz::TPagePtr page = pagefuzz::MakeFuzzPage(bytes.data(), bytes.size());
    if (!page)
        return -1;
    int staves = -1;
    // The file name is handed to the watchdog along with the work, which identifies the input
    // being run.
    bvtest::WithinDeadline(path.filename().string(), [&] { staves = pagefuzz::RunPageStages(page.get()); });
    return staves;
}

// The counts must match exactly, so a seed that yields -1 fails here although the replay below
// would accept it.
TEST(PageFuzzReplay, SeedsFindTheStavesTheyDraw) {
    const fs::path folder = bvtest::FixturePath("recognition/fuzz");
    const std::pair<const char*, int> seeds[] = {{"seed-piano-150.page", 8}, {"seed-melody-300.page", 6}};
    for (const auto& [name, staves] : seeds)
        EXPECT_EQ(StavesOfFuzzPage(folder / name), staves) << name;
}

TEST(PageFuzzReplay, ReproducersEndWithStavesOrTheRecognisersMessage) {
    std::vector<fs::path> files;
    // The seeds share this folder and extension, so they are replayed here too.
    for (const auto& entry : fs::directory_iterator(bvtest::FixturePath("recognition/fuzz")))
        if (entry.path().extension() == ".page")
            files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the replay order the same from run to run.
    std::sort(files.begin(), files.end());
    // The two seeds alone satisfy this, and an empty folder cannot pass without testing anything.
    ASSERT_GE(files.size(), 2u);
    for (const fs::path& file : files) {
        const int staves = StavesOfFuzzPage(file);
        EXPECT_GE(staves, -1) << file.filename();
        EXPECT_LE(staves, recognition::kMaxStaves) << file.filename();
    }
}

} // namespace

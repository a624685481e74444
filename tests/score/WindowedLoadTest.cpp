// Scores opened from disk as the program opens them: the records read through a window of the file that
// moves along with them. Whatever the window's edges fall on, the load is the one of the same bytes in
// memory; a file cut, grown or changed while it is read is damaged; the file is never left open.
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ZazLoader.h"
#include "tests/score/ZazFixtures.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr uint32_t kTagUnknown = MakeTag("zzzz");
constexpr uint32_t kTagEightBytes = MakeTag("rw8!");
constexpr uint32_t kTagPattern = MakeTag("pat!");

uint8_t PatternByte(size_t i) {
    return static_cast<uint8_t>(i * 131 + 7);
}

// Reads its body as two integers; the second must be the first plus one.
class EightBytes : public CScoreObject {
public:
    using CScoreObject::CScoreObject;
    void ReadBody(CZazReader& reader) override {
        const uint32_t a = reader.ReadU32();
        if (reader.ReadU32() != a + 1)
            reader.RejectRecord();
    }
};

// Reads its whole body in one block and refuses it unless it is the pattern.
class Pattern : public CScoreObject {
public:
    using CScoreObject::CScoreObject;
    void ReadBody(CZazReader& reader) override {
        std::vector<uint8_t> body(static_cast<size_t>(reader.Remaining()));
        reader.ReadRaw(body.data(), static_cast<int>(body.size()));
        for (size_t i = 0; i < body.size(); ++i)
            if (body[i] != PatternByte(i)) {
                reader.RejectRecord();
                return;
            }
    }
};

void WriteSized(CZazWriter& w, uint32_t tag, size_t length) {
    std::vector<uint8_t> body(length - kZazRecordHeaderSize);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = PatternByte(i);
    if (tag == kTagEightBytes)
        body = {0, 0, 1, 2, 0, 0, 1, 3};
    zazfix::WriteRecord(w, tag, 5, body);
}

// Unknown records of exactly `bytes` in all (at least one frame's worth).
void WriteFiller(CZazWriter& w, size_t bytes) {
    while (bytes > 0) {
        size_t length = std::min<size_t>(bytes, 60000);
        if (bytes - length > 0 && bytes - length < kZazRecordHeaderSize)
            length -= kZazRecordHeaderSize;
        WriteSized(w, kTagUnknown, length);
        bytes -= length;
    }
}

std::vector<uint8_t> PartRecord(int32_t id) {
    CZazWriter w;
    CPart(id).WriteZAZ(w);
    return w.Bytes();
}

// A score of two parts with `between` written between them; `at` is set to where `between` begins.
std::vector<uint8_t> TwoParts(const std::vector<uint8_t>& between, size_t* at = nullptr,
                              size_t* recordsStart = nullptr) {
    zazfix::ScoreBody body;
    body.partIds = {70, 90};
    CZazWriter w;
    zazfix::WriteScoreFile(w, body, kZazVersion);
    if (recordsStart)
        *recordsStart = static_cast<size_t>(w.Length());
    const auto first = PartRecord(70);
    w.WriteRaw(first.data(), static_cast<int>(first.size()));
    if (at)
        *at = static_cast<size_t>(w.Length());
    w.WriteRaw(between.data(), static_cast<int>(between.size()));
    const auto second = PartRecord(90);
    w.WriteRaw(second.data(), static_cast<int>(second.size()));
    return w.Bytes();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// How many of this process's descriptors are open on `path`.
int OpenDescriptors(const std::string& path) {
    int count = 0;
    const auto target = std::filesystem::canonical(path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto to = std::filesystem::read_symlink(entry.path(), error);
        if (!error && to == target)
            ++count;
    }
    return count;
}

class WindowedLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterScoreKinds(GetObjectFactory());
        GetObjectFactory().Register(
            kTagEightBytes, [](uint32_t t, int32_t id) { return std::make_unique<EightBytes>(t, id); });
        GetObjectFactory().Register(kTagPattern,
                                    [](uint32_t t, int32_t id) { return std::make_unique<Pattern>(t, id); });
    }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        bvtest::Responder().Clear();
    }

    struct Result {
        bool loaded;
        ZazLoadResult result;
        std::vector<uint8_t> saved;
    };
    Result FromMemory(const std::vector<uint8_t>& bytes) {
        CScore score;
        zazfix::CounterDocument document;
        CZazReader reader(bytes);
        const bool loaded = score.LoadZAZ(&document, reader, false);
        return {loaded, score.LastLoadResult(), Saved(score)};
    }
    // Opens `path` as the program does; the file must be let go of however the load ends. Each load has a
    // document of its own, so that two loads of one file give their objects the same fresh ids.
    Result FromDisk(const std::string& path, const std::function<void()>& meanwhile = {}) {
        CScore score;
        zazfix::CounterDocument document;
        bool loaded = false;
        {
            CZazReader reader(path);
            loaded = reader.LoadFileForRecords(kZazFirstCurrentVersion);
            if (meanwhile)
                meanwhile();
            loaded = loaded && score.LoadZAZ(&document, reader, false);
            EXPECT_EQ(OpenDescriptors(path), 0) << path;
        }
        return {loaded, score.LastLoadResult(), Saved(score)};
    }
    static std::vector<uint8_t> Saved(const CScore& score) {
        CZazWriter w;
        score.WriteZAZ(w, false);
        return w.Bytes();
    }
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(WindowedLoad, EveryPrefixOfASmallFileLoadsAsItDoesFromMemory) {
    CZazWriter between;
    WriteSized(between, kTagUnknown, 20);
    WriteSized(between, kTagEightBytes, 18);
    WriteSized(between, kTagPattern, 40);
    const auto bytes = TwoParts(between.Bytes());
    const std::string path = Path("small.zaz");
    for (size_t n = 0; n <= bytes.size(); ++n) {
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
        WriteFile(path, prefix);
        const Result memory = FromMemory(prefix);
        const Result disk = FromDisk(path);
        EXPECT_EQ(disk.loaded, n == bytes.size()) << n;
        EXPECT_EQ(disk.loaded, memory.loaded) << n;
        EXPECT_EQ(disk.result, memory.result) << n;
        EXPECT_EQ(disk.saved, memory.saved) << n;
    }
}

// The window is refilled from the frame the reader stands on when a read needs more than it holds; its
// first stretch after the records were counted ends a window's length after the score record. Each case
// places one record against that edge, a few bytes either way, and loads the file whole and cut around it.
TEST_F(WindowedLoad, RecordsAgainstTheWindowsEdgeLoadAsFromMemory) {
    size_t at = 0;
    size_t recordsStart = 0;
    TwoParts({}, &at, &recordsStart);
    const size_t edge = recordsStart + kZazWindowBytes;
    const struct Case {
        const char* what;
        uint32_t tag;
        size_t length;
        long offset; // of the record's start from the edge
    } cases[] = {
        {"a record ends at the edge", kTagPattern, 100, -100},
        {"a record begins at the edge", kTagPattern, 100, 0},
        {"a frame across the edge", kTagEightBytes, 18, -5},
        {"an integer of a body across the edge", kTagEightBytes, 18, -12},
        {"a largest record across the edge", kTagPattern, kZazMaxCount, -30000},
        {"a largest record ending at the edge", kTagPattern, kZazMaxCount, -static_cast<long>(kZazMaxCount)},
        {"a largest record beginning at the edge", kTagPattern, kZazMaxCount, 0},
        {"a largest record skipped across the edge", kTagUnknown, kZazMaxCount, -30000},
    };
    const std::string path = Path("edge.zaz");
    for (const Case& c : cases) {
        for (long nudge = -1; nudge <= 1; ++nudge) {
            const size_t start = static_cast<size_t>(static_cast<long>(edge) + c.offset + nudge);
            CZazWriter between;
            WriteFiller(between, start - at);
            WriteSized(between, c.tag, c.length);
            WriteFiller(between, kZazWindowBytes / 2);
            const auto bytes = TwoParts(between.Bytes());
            WriteFile(path, bytes);
            const Result memory = FromMemory(bytes);
            ASSERT_TRUE(memory.loaded) << c.what;
            const Result disk = FromDisk(path);
            EXPECT_TRUE(disk.loaded) << c.what << " " << nudge;
            EXPECT_EQ(disk.saved, memory.saved) << c.what << " " << nudge;

            const size_t end = start + c.length;
            for (size_t cut : {edge - 1, edge, edge + 1, start + 1, start + 9, start + 10, end - 1, end + 1,
                               bytes.size() - 1}) {
                const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(cut));
                WriteFile(path, prefix);
                const Result cutDisk = FromDisk(path);
                EXPECT_FALSE(cutDisk.loaded) << c.what << " cut at " << cut;
                EXPECT_EQ(cutDisk.result, ZazLoadResult::Damaged) << c.what << " cut at " << cut;
            }
        }
    }
}

// The file changes between the first window and the rest: what was read and what is read no longer make
// one file, and the load says the file is damaged rather than loading a mix of the two.
TEST_F(WindowedLoad, AFileChangedWhileItIsReadIsDamaged) {
    CZazWriter between;
    WriteFiller(between, 3 * kZazWindowBytes);
    const auto bytes = TwoParts(between.Bytes());
    const std::string path = Path("changing.zaz");
    const auto size = static_cast<std::uintmax_t>(bytes.size());
    const struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"cut to the first window", [&] { std::filesystem::resize_file(path, kZazWindowBytes); }},
        {"cut to half", [&] { std::filesystem::resize_file(path, size / 2); }},
        {"cut by its last byte", [&] { std::filesystem::resize_file(path, size - 1); }},
        {"cut to nothing", [&] { std::filesystem::resize_file(path, 0); }},
        {"grown by a byte", [&] { std::filesystem::resize_file(path, size + 1); }},
        {"grown by a whole record",
         [&] {
             CZazWriter more;
             WriteSized(more, kTagUnknown, 20);
             std::ofstream(path, std::ios::binary | std::ios::app)
                 .write(reinterpret_cast<const char*>(more.Bytes().data()), more.Length());
         }},
    };
    for (const Case& c : cases) {
        WriteFile(path, bytes);
        ASSERT_TRUE(FromDisk(path).loaded) << c.what;
        const Result changed = FromDisk(path, c.change);
        EXPECT_FALSE(changed.loaded) << c.what;
        EXPECT_EQ(changed.result, ZazLoadResult::Damaged) << c.what;
    }
    // Damaged from its score record on: the load ends before the records, and still lets go of the file.
    auto cut = bytes;
    cut[6 + 4] = 0;
    cut[6 + 5] = 4;
    WriteFile(path, cut);
    EXPECT_EQ(FromDisk(path).result, ZazLoadResult::Damaged);

    // Replaced by another file of the same size after it was opened: the reader goes on with the one it
    // opened, which loads.
    WriteFile(path, bytes);
    const Result replaced = FromDisk(path, [&] {
        const std::string other = Path("other.zaz");
        WriteFile(other, std::vector<uint8_t>(bytes.size(), 0xFF));
        std::filesystem::rename(other, path);
    });
    EXPECT_TRUE(replaced.loaded);
}

// Files the window is not for are read whole, as before: an older version (its importer seeks around) and
// a file that is not a score at all.
TEST_F(WindowedLoad, OnlyCurrentScoresAreReadThroughTheWindow) {
    CZazWriter between;
    WriteFiller(between, 2 * kZazWindowBytes);
    auto bytes = TwoParts(between.Bytes());
    const std::string path = Path("kinds.zaz");
    const struct Case {
        const char* what;
        uint16_t version;
        bool windowed;
    } cases[] = {
        {"current", kZazVersion, true},
        {"first current", kZazFirstCurrentVersion, true},
        {"older", kZazFirstCurrentVersion - 1, false},
        {"newer", kZazVersion + 1, false},
    };
    for (const Case& c : cases) {
        bytes[4] = static_cast<uint8_t>(c.version >> 8);
        bytes[5] = static_cast<uint8_t>(c.version);
        WriteFile(path, bytes);
        CZazReader reader(path);
        ASSERT_TRUE(reader.LoadFileForRecords(kZazFirstCurrentVersion)) << c.what;
        EXPECT_EQ(reader.Size(), static_cast<int32_t>(bytes.size())) << c.what;
        // A whole file is read at once and closed; a windowed one stays open until it is read.
        EXPECT_EQ(OpenDescriptors(path), c.windowed ? 1 : 0) << c.what;
        EXPECT_TRUE(reader.CloseFile()) << c.what;
        EXPECT_EQ(OpenDescriptors(path), 0) << c.what;
    }
}

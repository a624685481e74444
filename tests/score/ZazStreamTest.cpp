#include "services/ZazStream.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

std::vector<uint8_t> Bytes(const CZazWriter& w) {
    std::vector<uint8_t> out;
    w.CopyBytes(out);
    return out;
}

constexpr uint32_t kMeas = 0x6D656173; // 'meas'

} // namespace

TEST(ZazStream, IntegersAreBigEndianAndKeepTheirLowBytes) {
    CZazWriter w;
    w.WriteInt(0x12345678, 4);
    w.WriteInt(0x12345678, 2);
    w.WriteInt(0x12345678, 1);
    EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x56, 0x78, 0x78}));
    CZazReader r(w);
    uint32_t a = 0;
    uint16_t b = 0;
    int32_t c = 0;
    r.ReadInt(a, 4);
    r.ReadInt(b, 2);
    r.ReadInt(c, 1);
    EXPECT_EQ(a, 0x12345678u);
    EXPECT_EQ(b, 0x5678u);
    EXPECT_EQ(c, 0x78);
    EXPECT_FALSE(r.Overrun());
    EXPECT_TRUE(r.AtEnd());
}

TEST(ZazStream, HeaderAndRecordFraming) {
    CZazWriter w;
    w.WriteHeader();
    EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{0x5A, 0x41, 0x5A, 0x20, 0x02, 0x12}));

    CZazWriter rec;
    rec.BeginRecord(kMeas, 7);
    rec.WriteRaw("abcdef", 6);
    rec.EndRecord();
    auto bytes = Bytes(rec);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes[4], 0x00);
    EXPECT_EQ(bytes[5], 0x10);
    EXPECT_EQ(bytes[9], 7);
    EXPECT_EQ(rec.RecordStart(), -1);

    CZazReader r(std::vector<uint8_t>{0x5A, 0x41, 0x5A, 0x20, 0x02, 0x12});
    r.ReadHeader();
    EXPECT_EQ(r.Magic(), kZazMagic);
    EXPECT_EQ(r.Version(), 530);
}

TEST(ZazStream, StringsAndCountedBlocks) {
    CZazWriter w;
    w.WriteString("");
    EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{0, 0}));

    CZazReader r(std::vector<uint8_t>{0x00, 0x03, 0x41, 0x00, 0x42});
    EXPECT_EQ(r.ReadString(), "A");
    EXPECT_EQ(r.Position(), 5);

    CZazReader blocks(std::vector<uint8_t>{0, 6, 1, 2, 3, 4, 5, 6, 9});
    uint8_t dest[4] = {};
    EXPECT_EQ(blocks.ReadCountedBytes(dest, 4), 6);
    EXPECT_EQ(dest[3], 4);
    EXPECT_EQ(blocks.Position(), 8);

    // Non-ASCII text is stored in Windows-1252 and comes back as UTF-8.
    CZazWriter text;
    text.WriteString("Caf\xC3\xA9");
    EXPECT_EQ(Bytes(text), (std::vector<uint8_t>{0, 4, 'C', 'a', 'f', 0xE9}));
    CZazReader back(text);
    EXPECT_EQ(back.ReadString(), "Caf\xC3\xA9");
}

TEST(ZazStream, IdListsAndByteVectorsRoundTrip) {
    CZazWriter w;
    w.WriteIdList({1, 0xFFFFFFFE, 42});
    w.WriteByteVector({0xF0, 0x7E, 0xF7});
    CZazReader r(w);
    std::vector<uint32_t> ids;
    std::vector<uint8_t> bytes;
    r.ReadIdList(ids);
    r.ReadByteVector(bytes);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 0xFFFFFFFE, 42}));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xF0, 0x7E, 0xF7}));
    EXPECT_FALSE(r.Overrun());
}

TEST(ZazStream, BufferDoublesAsOftenAsNeeded) {
    CZazWriter w;
    EXPECT_EQ(w.Capacity(), CZazWriter::kInitialCapacity);
    std::vector<uint8_t> big(5 * CZazWriter::kInitialCapacity, 0xAB);
    w.WriteRaw(big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(w.Capacity(), 8 * CZazWriter::kInitialCapacity);
    EXPECT_GT(w.Capacity(), w.Length());
}

TEST(ZazStream, MemoryReaderOverHeaderlessWriterIsCurrentVersion) {
    CZazWriter w;
    w.WriteInt(5, 4);
    CZazReader r(w);
    EXPECT_EQ(r.Magic(), kZazMagic);
    EXPECT_EQ(r.Version(), kZazVersion);
}

TEST(ZazStream, OversizedDataIsAnErrorNotASilentCut) {
    std::string longText(70000, 'x');
    CZazWriter w;
    w.WriteString(longText);
    EXPECT_TRUE(w.Failed());
    // Still parseable: the stored length is 65535 and the rest was not written.
    EXPECT_EQ(w.Length(), 2 + 65535);

    CZazWriter rec;
    rec.BeginRecord(kMeas, 1);
    std::vector<uint8_t> body(70000);
    rec.WriteRaw(body.data(), static_cast<int>(body.size()));
    rec.EndRecord();
    EXPECT_TRUE(rec.Failed());
}

TEST(ZazStream, SaveAndLoadFileAndAFailedSaveKeepsTheOldFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.zaz").toStdString();
    CZazWriter w(path);
    w.WriteHeader();
    ASSERT_TRUE(w.SaveFile());
    CZazReader r(path);
    ASSERT_TRUE(r.LoadFile());
    r.ReadHeader();
    EXPECT_EQ(r.Version(), kZazVersion);

    CZazWriter bad(path);
    bad.WriteString(std::string(70000, 'y'));
    EXPECT_FALSE(bad.SaveFile());
    EXPECT_EQ(QFile(QString::fromStdString(path)).size(), 6);

    EXPECT_FALSE(CZazReader(dir.filePath("missing.zaz").toStdString()).LoadFile());
    EXPECT_FALSE(CZazWriter(dir.filePath("no/such/folder/x.zaz").toStdString()).SaveFile());
}

TEST(ZazStream, LoadFileChecksTheKindSizeAndHeaderBeforeReadingTheRest) {
    QTemporaryDir dir;
    // Sparse files: large on paper, no disk used.
    const auto sparse = [&dir](const char* name, const QByteArray& head, qint64 size) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(head);
        EXPECT_TRUE(f.resize(size));
        return f.fileName().toStdString();
    };
    const std::string fifo = dir.filePath("fifo.zaz").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    bvtest::Responder().Clear();
    EXPECT_FALSE(CZazReader(fifo).LoadFile()); // would block for ever
    EXPECT_FALSE(CZazReader(sparse("huge.zaz", "ZAZ \x02\x12", qint64{300} << 20)).LoadFile());
    const auto shown = bvtest::Responder().Messages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "fifo.zaz is not a regular file and cannot be read.");
    EXPECT_EQ(shown[1].text, "The file huge.zaz is too large to be read.");

    // Not a ZAZ file: only its header is read, for the loader to classify.
    CZazReader other(sparse("other.zaz", "GIF89a", qint64{200} << 20));
    ASSERT_TRUE(other.LoadFile());
    EXPECT_EQ(other.Size(), 6);
    CZazReader tiny(sparse("tiny.zaz", "ZA", 2));
    ASSERT_TRUE(tiny.LoadFile());
    EXPECT_EQ(tiny.Size(), 2);
    // A ZAZ file is read whole.
    CZazReader zaz(sparse("real.zaz", "ZAZN\x02\x12", 1000));
    ASSERT_TRUE(zaz.LoadFile());
    EXPECT_EQ(zaz.Size(), 1000);
    zaz.ReadHeader();
    EXPECT_EQ(zaz.Magic(), kZazMagicN);
}

TEST(ZazStream, EveryPrefixReadsWithinBoundsAndFlagsTheOverrun) {
    CZazWriter w;
    w.WriteHeader();
    w.WriteString("Violin");
    w.WriteIdList({1, 2, 3});
    w.WriteByteVector({9, 8, 7});
    w.WriteInt(0xCAFEBABE, 4);
    auto full = Bytes(w);
    for (size_t n = 0; n <= full.size(); ++n) {
        // An exact-size buffer, so any read past the end would show under ASan.
        CZazReader r(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(n)));
        r.ReadHeader();
        std::string s;
        r.ReadString(s);
        std::vector<uint32_t> ids;
        r.ReadIdList(ids);
        std::vector<uint8_t> bytes;
        r.ReadByteVector(bytes);
        uint32_t last = r.ReadU32();
        EXPECT_LE(r.Position(), r.Size());
        EXPECT_EQ(r.Overrun(), n < full.size()) << n;
        if (n == full.size()) {
            EXPECT_EQ(s, "Violin");
            EXPECT_EQ(last, 0xCAFEBABEu);
        }
    }
}

TEST(ZazStream, LimitBoundsARecordReader) {
    CZazReader r(std::vector<uint8_t>{0, 0, 0, 1, 0xFF, 0xFF});
    int32_t saved = r.PushLimit(4);
    EXPECT_EQ(r.ReadU32(), 1u);
    EXPECT_EQ(r.ReadU16(), 0u); // beyond the record: zero, not the next record's bytes
    EXPECT_TRUE(r.Overrun());
    r.PopLimit(saved);
    r.ClearOverrun();
    EXPECT_EQ(r.ReadU16(), 0xFFFFu);
    EXPECT_FALSE(r.Overrun());
}

// A forward reader gives back what it passed: the bytes ahead of it still read as written, across the steps
// it gave back, and a seek back into them is an overrun, never a read of what is gone.
TEST(ZazStream, ForwardReaderGivesBackWhatItPassed) {
    constexpr int32_t kWords = 3 << 20; // 12 MB: several whole steps whatever the buffer's alignment
    std::vector<uint8_t> bytes(size_t(kWords) * 4);
    for (int32_t i = 0; i < kWords; ++i) {
        bytes[size_t(i) * 4 + 2] = uint8_t(i >> 8);
        bytes[size_t(i) * 4 + 3] = uint8_t(i);
    }
    CZazReader r(std::move(bytes));
    r.ReadForwardOnly();
    for (int32_t i = 0; i < kWords; ++i) {
        ASSERT_EQ(r.ReadU32(), uint32_t(i & 0xFFFF)) << i;
        r.ReleasePassed();
    }
    EXPECT_FALSE(r.Overrun());
    r.Seek(kWords * 2);
    EXPECT_TRUE(r.Overrun());
    EXPECT_GT(r.Position(), 0);

    // A reader not told so keeps every byte.
    std::vector<uint8_t> again(size_t(kWords) * 4, 7);
    CZazReader kept(std::move(again));
    kept.Skip(kWords * 4);
    kept.ReleasePassed();
    kept.Seek(0);
    EXPECT_EQ(kept.ReadByte(), 7);
    EXPECT_FALSE(kept.Overrun());
}

// A file read through a window reads as the same file read whole, whatever a read or a record straddles: a
// record's body read a piece at a time, in blocks, as a run of integers and after a seek back to its start.
TEST(ZazStream, AWindowedFileReadsAsTheWholeFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("frames.zaz").toStdString();
    CZazWriter w(path);
    w.WriteHeader();
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    size_t frames = 0;
    for (size_t total = 0; total < 5 * size_t(kZazWindowBytes); ++frames) {
        // Small records mostly, some of the largest size.
        const uint32_t length = next() % 7 == 0 ? kZazMaxCount : 10 + (next() >> 8) % 3000;
        w.BeginRecord(kMeas, static_cast<uint32_t>(frames));
        for (uint32_t i = kZazRecordHeaderSize; i < length; ++i)
            w.WriteInt(next() >> 16, 1);
        w.EndRecord();
        total += length;
    }
    ASSERT_TRUE(w.SaveFile());

    const auto readAll = [&path](bool windowed, size_t& counted) {
        CZazReader r(path);
        EXPECT_TRUE(windowed ? r.LoadFileForRecords(kZazVersion) : r.LoadFile());
        r.ReadHeader();
        r.ReadForwardOnly();
        counted = r.CountFrames();
        std::vector<uint32_t> seen;
        while (r.Position() < r.Limit()) {
            const int32_t start = r.Position();
            r.ReadU32();
            const int32_t length = r.ReadU16();
            seen.push_back(r.ReadU32());
            const int32_t outer = r.PushLimit(start + length);
            const uint32_t first = r.Remaining() >= 4 ? r.ReadU32() : 0;
            uint8_t block[300];
            int32_t run[50];
            for (int kind = 0; r.Remaining() > 0; kind = (kind + 1) % 3) {
                if (kind == 0) {
                    seen.push_back(r.ReadByte());
                } else if (kind == 1) {
                    const int n = std::min<int>(r.Remaining(), sizeof block);
                    r.ReadRaw(block, n);
                    seen.push_back(block[0] + 256u * block[n - 1]);
                } else if (r.Remaining() >= 200) {
                    r.ReadI32Run(run, 50);
                    seen.push_back(static_cast<uint32_t>(run[0] ^ run[49]));
                }
            }
            r.Seek(start + kZazRecordHeaderSize);
            if (length >= kZazRecordHeaderSize + 4) {
                EXPECT_EQ(r.ReadU32(), first);
            }
            r.PopLimit(outer);
            r.Seek(start + length);
            r.ReleasePassed();
        }
        EXPECT_FALSE(r.Overrun());
        EXPECT_TRUE(r.CloseFile());
        if (windowed) {
            // What was passed is gone.
            r.Seek(r.Size() - 70000);
            EXPECT_TRUE(r.Overrun());
        }
        return seen;
    };
    size_t countedWhole = 0;
    size_t countedWindowed = 0;
    const auto whole = readAll(false, countedWhole);
    const auto windowed = readAll(true, countedWindowed);
    EXPECT_EQ(countedWhole, frames);
    EXPECT_EQ(countedWindowed, frames);
    EXPECT_EQ(windowed, whole);
}

// Bytes taken in one step and runs of ids stop at the record's limit: all of them up to it, none past it.
// A step that does not fit reads nothing and leaves the reader as it was; a run that does not fit reads as
// zeros, goes to the limit and flags the overrun.
TEST(ZazStream, HeldBytesAndIdRunsStopAtTheLimit) {
    const std::vector<uint8_t> bytes = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0, 0, 0, 9, 9};
    constexpr int32_t kLimit = 12;
    struct Case {
        int32_t from;
        int n;
        bool held;
    };
    for (const Case& c : {Case{0, 0, true}, Case{0, 12, true}, Case{0, 13, false}, Case{11, 1, true},
                          Case{11, 2, false}, Case{12, 0, true}, Case{12, 1, false}, Case{4, -1, false}}) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << ", " << c.n << " bytes");
        CZazReader r(bytes);
        r.PushLimit(kLimit);
        r.Seek(c.from);
        const uint8_t* held = r.ReadHeld(c.n);
        EXPECT_EQ(held != nullptr, c.held);
        if (held && c.n > 0) {
            EXPECT_EQ(held[0], bytes[size_t(c.from)]);
            EXPECT_EQ(held[c.n - 1], bytes[size_t(c.from + c.n - 1)]);
        }
        EXPECT_EQ(r.Position(), c.from + (c.held ? c.n : 0));
        EXPECT_FALSE(r.Overrun());
    }
    struct RunCase {
        int32_t from;
        size_t n;
        std::vector<int32_t> ids;
    };
    for (const RunCase& c :
         {RunCase{0, 3, {1, -2, INT32_MIN}}, RunCase{4, 2, {-2, INT32_MIN}}, RunCase{8, 1, {INT32_MIN}},
          RunCase{0, 0, {}}, RunCase{4, 3, {0, 0, 0}}, RunCase{12, 1, {0}}}) {
        SCOPED_TRACE(testing::Message() << "run of " << c.n << " from " << c.from);
        CZazReader r(bytes);
        r.PushLimit(kLimit);
        r.Seek(c.from);
        std::vector<int32_t> ids(c.n, 7);
        r.ReadI32Run(ids.data(), ids.size());
        EXPECT_EQ(ids, c.ids);
        const bool fits = c.from + int32_t(c.n) * 4 <= kLimit;
        EXPECT_EQ(r.Overrun(), !fits);
        EXPECT_EQ(r.Position(), fits ? c.from + int32_t(c.n) * 4 : kLimit);
    }
}

// A windowed reader holds only its window: a step beyond it reads nothing, and the bytes then read one by
// one come from the file as written.
TEST(ZazStream, HeldBytesStayWithinAWindow) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("window.zaz").toStdString();
    CZazWriter w(path);
    w.WriteHeader();
    for (uint32_t i = 0; i < uint32_t(kZazWindowBytes); ++i)
        w.WriteInt(i, 4);
    ASSERT_TRUE(w.SaveFile());
    CZazReader r(path);
    ASSERT_TRUE(r.LoadFileForRecords(kZazVersion));
    r.ReadHeader();
    r.ReadForwardOnly();
    // The last word the first window holds whole, then one it holds half of.
    const int32_t lastWhole = (kZazWindowBytes - 6) / 4 - 1;
    r.Seek(6 + lastWhole * 4);
    const uint8_t* held = r.ReadHeld(4);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held[2] * 256 + held[3], lastWhole & 0xFFFF);
    EXPECT_EQ(r.ReadHeld(4), nullptr);
    EXPECT_EQ(r.Position(), 6 + (lastWhole + 1) * 4);
    EXPECT_EQ(r.ReadU32(), uint32_t(lastWhole + 1));
    EXPECT_NE(r.ReadHeld(4), nullptr);
    EXPECT_FALSE(r.Overrun());
}

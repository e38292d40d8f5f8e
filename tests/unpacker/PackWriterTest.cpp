/*
 * Writes real packages into a temporary folder and checks them byte by byte. PackWriter::Write
 * puts the head first, then a header and the data for each input, then filler, and last a trailer
 * in the form of a record header that describes the head. The tests work out the offsets by hand
 * and read the headers back with PackRecordHeader. Others follow the progress callback and the
 * failures: Write returns false with a text in error, and neither a new output nor a partial file
 * may stay behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "PackRecordHeader.h"
#include "PackWriter.h"
#include "PackageBuilder.h"

namespace fs = std::filesystem;

namespace {

using packtest::Bytes;

// One to three bytes of filler would mix with the trailer's file count, which is 0, in the first
// four bytes a walker reads: FF 00 00 00 is 255, a count that would let the walk go on. With none
// the count read is 0, with four or more it is -1, and both stop it. For residue 1 the plain
// result would be 3, so the filler is 11.
TEST(PackWriterFillerTest, PutsTheTrailerEndOnAMultipleOf8AndIsNever1To3Bytes) {
    // By the residue of the records' end modulo 8: the 284-byte trailer adds
    // 4, so the filler is 4 - residue modulo 8, and 8 more where that gives 1 to 3.
    const uint64_t kFiller[8] = {4, 11, 10, 9, 0, 7, 6, 5};
    // Every residue, also near the top of the range where a sum could wrap.
    for (uint64_t base : {uint64_t{0}, uint64_t{1000}, uint64_t{1} << 40, UINT64_MAX - 7}) {
        // The bases are multiples of 8, so the inner loop meets each residue once. The last base
        // reaches UINT64_MAX itself, where adding the trailer's 284 bytes wraps.
        for (uint64_t residue = 0; residue < 8; ++residue) {
            const uint64_t end = base + residue;
            SCOPED_TRACE(end);
            EXPECT_EQ(PackWriter::FillerLength(end), kFiller[end % 8]);
        }
    }
}

// Gives each test a folder of its own with a head file in it, and removes the folder afterwards.
class PackWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The random number keeps runs of the same test at the same time out of each other's
        // folder.
        m_folder = fs::temp_directory_path() / ("packwriter-" + test + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_folder);
        // 1001 is not a multiple of 8, so the records start unaligned and the filler has work to
        // do.
        m_head = packtest::MakeHead(packtest::kPe32Plus, 0, 0, 1001);
        Write("VRUnPackFile.exe", m_head);
    }
    void TearDown() override {
        // With an error code, remove_all does not throw for a file it cannot delete, so leftovers
        // do not fail the test.
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    fs::path Write(const std::string& name, const Bytes& bytes) {
        packtest::WriteBytes(m_folder / name, bytes);
        return m_folder / name;
    }
    static Bytes Read(const fs::path& path) { return packtest::ReadBytes(path); }
    fs::path Head() const { return m_folder / "VRUnPackFile.exe"; }
    fs::path Output() const { return m_folder / "package.exe"; }
    // Has to match the name PackWriter gives its unfinished file; otherwise the checks that it is
    // gone prove nothing.
    fs::path Partial() const { return m_folder / "package.exe.partial"; }

    fs::path m_folder;
    Bytes m_head;
};

// ASSERT needs a function returning void, so a header that does not fit is recorded as a failure
// and an empty one returned, which keeps FromBytes from reading past the end.
PackRecordHeader HeaderAt(const Bytes& bytes, uint64_t offset) {
    EXPECT_LE(offset + PackRecordHeader::kSize, bytes.size());
    if (offset + PackRecordHeader::kSize > bytes.size()) return {};
    return PackRecordHeader::FromBytes(bytes.data() + offset);
}

std::string NameOf(const PackRecordHeader& header) {
    std::string name;
    EXPECT_TRUE(header.TerminatedName(name));
    return name;
}

TEST_F(PackWriterTest, LaysOutHeadRecordsFillerAndTrailer) {
    // After the 1001-byte head, each record is a 284-byte header and its data.
    const struct {
        std::string name;
        Bytes data;
        // Each header follows the data before it: 1001 + 284 + 10 = 1295, and the empty file adds
        // just its header, 1295 + 284 = 1579. The running total includes the record's own data,
        // hence 10, 10 and 3082, and leaves out the head.
        uint64_t headerAt, ordinal, runningTotal;
    } records[] = {
        {"a.txt", packtest::Pattern(10, 1), 1001, 2, 10},
        {"empty.dat", {}, 1295, 3, 10},
        {"F\xE4hre.bin", packtest::Pattern(3 * 1024, 2), 1579, 4, 3082},
    };
    // The records end at 1579 + 284 + 3072 = 4935, 7 modulo 8: 5 bytes of
    // filler, the trailer at 4940, and the package ends at 5224 = 653 x 8.
    constexpr uint64_t kFillerAt = 4935, kTrailerAt = 4940, kPackageSize = 5224;
    std::vector<PackWriter::Input> inputs;
    for (size_t i = 0; i < std::size(records); ++i)
        inputs.push_back({Write("in" + std::to_string(i), records[i].data), records[i].name});

    std::string error;
    // The head's path and the name stored for it in the trailer are separate arguments.
    ASSERT_TRUE(PackWriter::Write(Head(), "VRUnPackFile.exe", inputs, Output(), error)) << error;
    EXPECT_FALSE(fs::exists(Partial()));
    const Bytes package = Read(Output());

    ASSERT_EQ(package.size(), kPackageSize);
    EXPECT_TRUE(std::equal(m_head.begin(), m_head.end(), package.begin()));
    for (const auto& r : records) {
        SCOPED_TRACE(r.name);
        const PackRecordHeader header = HeaderAt(package, r.headerAt);
        // Each header carries the number of all files, not its own position.
        EXPECT_EQ(header.fileCount, 3);
        EXPECT_EQ(header.ordinal, r.ordinal);
        EXPECT_EQ(header.dataSize, r.data.size());
        EXPECT_EQ(header.runningTotal, r.runningTotal);
        EXPECT_EQ(NameOf(header), r.name);
        EXPECT_TRUE(
            std::equal(r.data.begin(), r.data.end(), package.begin() + static_cast<std::ptrdiff_t>(r.headerAt + 284)));
    }

    EXPECT_TRUE(std::all_of(package.begin() + static_cast<std::ptrdiff_t>(kFillerAt),
                            package.begin() + static_cast<std::ptrdiff_t>(kTrailerAt),
                            [](unsigned char b) { return b == 0xFF; }));
    // The trailer has the same layout as a record header. Its file count of 0 ends a walk that
    // reaches it, and its data size gives the length of the head.
    const PackRecordHeader trailer = HeaderAt(package, kTrailerAt);
    EXPECT_EQ(trailer.fileCount, 0);
    EXPECT_EQ(trailer.ordinal, 1u);
    EXPECT_EQ(trailer.dataSize, 1001u);
    EXPECT_EQ(trailer.runningTotal, 1001u);
    EXPECT_EQ(NameOf(trailer), "VRUnPackFile.exe");
}

// The progress only grows, counts the files' data alone (not the head nor the
// headers) and ends at all of it, every file written whole.
TEST_F(PackWriterTest, ProgressEndsAtAllTheFilesData) {
    // The large file is 2 MiB and 5 bytes, so it does not divide evenly into pieces of 1 MiB. The
    // empty one moves the file count without adding a byte.
    const std::vector<size_t> sizes = {10, 0, (2 << 20) + 5};
    std::vector<PackWriter::Input> inputs;
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string name = "f";
        name += std::to_string(i);
        inputs.push_back({Write(name, packtest::Pattern(sizes[i], 1)), name});
    }
    std::vector<std::pair<uint64_t, size_t>> told;
    std::string error;
    ASSERT_TRUE(PackWriter::Write(Head(), "VRUnPackFile.exe", inputs, Output(), error,
                                  [&](uint64_t bytes, size_t files) { told.emplace_back(bytes, files); }))
        << error;
    ASSERT_FALSE(told.empty());
    // Pairs compare by bytes first and by files second, so neither may fall back while the other
    // stands still. Equal reports in a row are allowed.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), (std::pair<uint64_t, size_t>{10 + (2 << 20) + 5, 3}));
    // The large file is told in pieces, before it is whole.
    EXPECT_NE(std::find(told.begin(), told.end(), std::pair<uint64_t, size_t>{10 + (1 << 20), 2}), told.end());
}

TEST_F(PackWriterTest, NoFilesGivesHeadFillerAndTrailer) {
    std::string error;
    ASSERT_TRUE(PackWriter::Write(Head(), "head.exe", {}, Output(), error)) << error;
    const Bytes package = Read(Output());
    // The head ends at 1001, 1 modulo 8: 11 bytes of filler, the trailer at 1012.
    ASSERT_EQ(package.size(), 1012u + 284u);
    const PackRecordHeader trailer = HeaderAt(package, 1012);
    EXPECT_EQ(trailer.ordinal, 1u);
    EXPECT_EQ(trailer.dataSize, 1001u);
    // The file on disk has another name: the trailer takes the argument.
    EXPECT_EQ(NameOf(trailer), "head.exe");
}

TEST_F(PackWriterTest, FailureLeavesNoOutputAndNoPartialFile) {
    const fs::path good = Write("good.txt", packtest::Pattern(100, 3));
    const struct {
        const char* what;
        fs::path head;
        // In the first case the missing file stands second, behind one that can be packed, so a
        // failure after a good input is covered too.
        std::vector<PackWriter::Input> inputs;
        // A part of the error text that lets the user find the cause: the file's name, or the rule
        // broken by a name of 260 bytes, one more than the field takes.
        std::string mentioned;
    } cases[] = {
        {"missing input", Head(), {{good, "good.txt"}, {m_folder / "missing.txt", "missing.txt"}}, "missing.txt"},
        {"missing head", m_folder / "no-head.exe", {{good, "good.txt"}}, "no-head.exe"},
        {"name too long", Head(), {{good, std::string(260, 'n')}}, "name too long"},
        {"input is a folder", Head(), {{m_folder, "folder"}}, m_folder.filename().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // The output does not exist beforehand, so any file found after the call was left by it.
        EXPECT_FALSE(PackWriter::Write(c.head, "VRUnPackFile.exe", c.inputs, Output(), error));
        EXPECT_NE(error.find(c.mentioned), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(Output()));
        EXPECT_FALSE(fs::exists(Partial()));
    }
}

TEST_F(PackWriterTest, OutputFolderMissing) {
    std::string error;
    EXPECT_FALSE(PackWriter::Write(Head(), "VRUnPackFile.exe", {}, m_folder / "nowhere" / "package.exe", error));
    EXPECT_FALSE(error.empty());
    // The writer must not create the missing folder on its own.
    EXPECT_FALSE(fs::exists(m_folder / "nowhere"));
}

TEST_F(PackWriterTest, ExistingOutputIsReplacedOnlyOnSuccess) {
    const Bytes old = packtest::ToBytes("the previous package");
    // Content that is no package at all, so that a single changed byte shows.
    Write("package.exe", old);
    const fs::path input = Write("a.txt", packtest::Pattern(10, 4));

    std::string error;
    // The first input is fine and the second is missing. The old package must survive, which rules
    // out writing straight into the output.
    EXPECT_FALSE(PackWriter::Write(Head(), "VRUnPackFile.exe", {{input, "a.txt"}, {m_folder / "gone", "gone"}},
                                   Output(), error));
    EXPECT_EQ(Read(Output()), old);
    EXPECT_FALSE(fs::exists(Partial()));

    ASSERT_TRUE(PackWriter::Write(Head(), "VRUnPackFile.exe", {{input, "a.txt"}}, Output(), error)) << error;
    // The head, a record of 284 + 10 bytes ending at 1295, 5 bytes of filler and the trailer.
    const Bytes package = Read(Output());
    // The sum is 1584 = 198 x 8. 1295 leaves 7 modulo 8, hence the 5 bytes of filler.
    ASSERT_EQ(package.size(), 1001u + 294u + 5u + 284u);
    EXPECT_TRUE(std::equal(m_head.begin(), m_head.end(), package.begin()));
    EXPECT_EQ(NameOf(HeaderAt(package, 1001)), "a.txt");
    // After success the partial file must be gone as well, not just copied to the output.
    EXPECT_FALSE(fs::exists(Partial()));
}

}  // namespace

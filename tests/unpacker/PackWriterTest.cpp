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

TEST(PackWriterFillerTest, PutsTheTrailerEndOnAMultipleOf8AndIsNever1To3Bytes) {
    // Every residue, also near the top of the range where a sum could wrap.
    for (uint64_t base : {uint64_t{0}, uint64_t{1000}, uint64_t{1} << 40, UINT64_MAX - 7}) {
        for (uint64_t residue = 0; residue < 8; ++residue) {
            const uint64_t end = base + residue;
            SCOPED_TRACE(end);
            const uint64_t filler = PackWriter::FillerLength(end);
            EXPECT_FALSE(filler >= 1 && filler <= 3);
            EXPECT_EQ((end % 8 + filler + PackRecordHeader::kSize) % 8, 0u);
            EXPECT_EQ(filler, packtest::PackageBuilder::AligningFiller(end % 8));  // the shortest that will do
        }
    }
}

class PackWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_folder = fs::temp_directory_path() / ("packwriter-" + test + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_folder);
        m_head = packtest::MakeHead(packtest::kPe32Plus, 0, 0, 1001);
        Write("VRUnPackFile.exe", m_head);
    }
    void TearDown() override {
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
    fs::path Partial() const { return m_folder / "package.exe.partial"; }

    fs::path m_folder;
    Bytes m_head;
};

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
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"a.txt", packtest::Pattern(10, 1)},
        {"empty.dat", {}},
        {"F\xE4hre.bin", packtest::Pattern(3 * 1024, 2)},
    };
    std::vector<PackWriter::Input> inputs;
    for (size_t i = 0; i < files.size(); ++i)
        inputs.push_back({Write("in" + std::to_string(i), files[i].second), files[i].first});

    std::string error;
    ASSERT_TRUE(PackWriter::Write(Head(), "VRUnPackFile.exe", inputs, Output(), error)) << error;
    EXPECT_FALSE(fs::exists(Partial()));
    const Bytes package = Read(Output());

    ASSERT_GE(package.size(), m_head.size());
    EXPECT_TRUE(std::equal(m_head.begin(), m_head.end(), package.begin()));
    uint64_t at = m_head.size(), runningTotal = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].first);
        const PackRecordHeader header = HeaderAt(package, at);
        const Bytes& data = files[i].second;
        runningTotal += data.size();
        EXPECT_EQ(header.fileCount, 3);
        EXPECT_EQ(header.ordinal, i + 2);
        EXPECT_EQ(header.dataSize, data.size());
        EXPECT_EQ(header.runningTotal, runningTotal);
        EXPECT_EQ(NameOf(header), files[i].first);
        at += PackRecordHeader::kSize;
        ASSERT_LE(at + data.size(), package.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), package.begin() + static_cast<std::ptrdiff_t>(at)));
        at += data.size();
    }

    ASSERT_GE(package.size(), at + PackRecordHeader::kSize);
    const uint64_t trailerAt = package.size() - PackRecordHeader::kSize;
    const uint64_t filler = trailerAt - at;
    EXPECT_EQ(filler, packtest::PackageBuilder::AligningFiller(at));
    EXPECT_TRUE(std::all_of(package.begin() + static_cast<std::ptrdiff_t>(at),
                            package.begin() + static_cast<std::ptrdiff_t>(trailerAt),
                            [](unsigned char b) { return b == 0xFF; }));
    const PackRecordHeader trailer = HeaderAt(package, trailerAt);
    EXPECT_EQ(trailer.fileCount, 0);
    EXPECT_EQ(trailer.ordinal, 1u);
    EXPECT_EQ(trailer.dataSize, m_head.size());
    EXPECT_EQ(trailer.runningTotal, m_head.size());
    EXPECT_EQ(NameOf(trailer), "VRUnPackFile.exe");
    EXPECT_EQ(package.size() % 8, 0u);
}

// The progress only grows, counts the files' data alone (not the head nor the
// headers) and ends at all of it, every file written whole.
TEST_F(PackWriterTest, ProgressEndsAtAllTheFilesData) {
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
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), (std::pair<uint64_t, size_t>{10 + (2 << 20) + 5, 3}));
    // The large file is told in pieces, before it is whole.
    EXPECT_NE(std::find(told.begin(), told.end(), std::pair<uint64_t, size_t>{10 + (1 << 20), 2}), told.end());
}

TEST_F(PackWriterTest, NoFilesGivesHeadFillerAndTrailer) {
    std::string error;
    ASSERT_TRUE(PackWriter::Write(Head(), "head.exe", {}, Output(), error)) << error;
    const Bytes package = Read(Output());
    const uint64_t filler = packtest::PackageBuilder::AligningFiller(m_head.size());
    ASSERT_EQ(package.size(), m_head.size() + filler + PackRecordHeader::kSize);
    const PackRecordHeader trailer = HeaderAt(package, m_head.size() + filler);
    EXPECT_EQ(trailer.ordinal, 1u);
    EXPECT_EQ(trailer.dataSize, m_head.size());
    EXPECT_EQ(NameOf(trailer), "head.exe");
}

TEST_F(PackWriterTest, FailureLeavesNoOutputAndNoPartialFile) {
    const fs::path good = Write("good.txt", packtest::Pattern(100, 3));
    const struct {
        const char* what;
        fs::path head;
        std::vector<PackWriter::Input> inputs;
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
    EXPECT_FALSE(fs::exists(m_folder / "nowhere"));
}

TEST_F(PackWriterTest, ExistingOutputIsReplacedOnlyOnSuccess) {
    const Bytes old = packtest::ToBytes("the previous package");
    Write("package.exe", old);
    const fs::path input = Write("a.txt", packtest::Pattern(10, 4));

    std::string error;
    EXPECT_FALSE(PackWriter::Write(Head(), "VRUnPackFile.exe", {{input, "a.txt"}, {m_folder / "gone", "gone"}},
                                   Output(), error));
    EXPECT_EQ(Read(Output()), old);
    EXPECT_FALSE(fs::exists(Partial()));

    ASSERT_TRUE(PackWriter::Write(Head(), "VRUnPackFile.exe", {{input, "a.txt"}}, Output(), error)) << error;
    const Bytes expected =
        packtest::PackageBuilder().Magic(packtest::kPe32Plus).HeadLength(1001).Add("a.txt", Read(input)).Build().bytes;
    EXPECT_EQ(Read(Output()), expected);
    EXPECT_FALSE(fs::exists(Partial()));
}

}  // namespace

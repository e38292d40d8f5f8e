/*
 * Drives the package commands build, list, extract and verify, and checks their return code,
 * report, error text and the files they leave. Run gives each command its own string streams and
 * collects the outcome in a Result. Packages come either from the build command itself or from
 * PackageBuilder, whose Package exposes offsets so that a test can damage chosen bytes. The
 * fixture makes a fresh folder for each test and removes it afterwards. A refused build has to
 * leave an older package as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../unpacker/MemorySource.h"
#include "../unpacker/PackageBuilder.h"
#include "PackRecordWalker.h"
#include "PackTrailer.h"
#include "PackageCommands.h"
#include "SystemError.h"

namespace fs = std::filesystem;

namespace {

using packtest::Bytes;
using packtest::Package;
using packtest::PackageBuilder;

// The return code starts at -1, so a Result that no command has filled in does not look like
// success.
struct Result {
    int rc = -1;
    std::string out, err;
};

// Goes through u8string because a path made from plain char would be read in the ANSI code page on
// Windows, which would garble names such as the one with the umlaut.
fs::path U8(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One fresh folder per test: the head, the inputs under "in", the package, and room to extract.
class PackageCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The random number keeps runs of the same test at the same time, or the remains of an
        // earlier run, out of each other's folder.
        m_root = fs::temp_directory_path() / ("vrpack-" + test + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_root / "in");
        // The head is a PE32 program without a certificate table, since the build refuses a signed
        // head.
        m_head = WriteFile("VRUnPackFile.exe", packtest::MakeHead(packtest::kPe32, 0));
        // Just the path is set; no package exists until a test builds or plants one.
        m_package = m_root / "package.exe";
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a file that cannot be deleted does
        // not fail the test.
        fs::remove_all(m_root, ec);
    }

    fs::path WriteFile(const std::string& relative, const Bytes& bytes) {
        const fs::path path = m_root / U8(relative);
        fs::create_directories(path.parent_path());
        packtest::WriteBytes(path, bytes);
        return path;
    }
    static Bytes ReadFile(const fs::path& path) { return packtest::ReadBytes(path); }
    // Lists one level, files and folders alike, as UTF-8. The set makes comparisons independent of
    // the order in which the directory is read.
    static std::set<std::string> Names(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(PackageCommands::Utf8(entry.path().filename()));
        return names;
    }

    Result Build(const std::vector<fs::path>& files, unsigned codePage = 1252) {
        return Build(m_head, files, codePage);
    }
    Result Build(const fs::path& head, const std::vector<fs::path>& files, unsigned codePage = 1252) {
        return Run(codePage, [&](PackageCommands& c) { return c.Build(head, m_package, files); });
    }
    Result List(unsigned codePage = 1252) {
        return Run(codePage, [&](PackageCommands& c) { return c.List(m_package); });
    }
    Result Extract(const fs::path& folder, unsigned codePage = 1252) {
        return Run(codePage, [&](PackageCommands& c) { return c.Extract(m_package, folder); });
    }
    Result Verify(bool requireSignature = false) {
        return Run(1252, [&](PackageCommands& c) { return c.Verify(m_package, requireSignature); });
    }
    // Builds a new PackageCommands for each call, so the captured text belongs to this command
    // alone and nothing carries over from the one before.
    template <typename Command>
    static Result Run(unsigned codePage, Command command, bool showProgress = false) {
        std::ostringstream out, err;
        PackageCommands commands(out, err, AnsiCodePage(codePage), showProgress);
        Result result;
        result.rc = command(commands);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // A pre-existing package that a refused build must leave alone.
    void PlantOldPackage() { WriteFile("package.exe", packtest::ToBytes("old package")); }
    // Checks the old bytes and also that no package.exe.partial is left beside them, so a refused
    // build shows no trace.
    void ExpectOldPackageUntouched() {
        EXPECT_EQ(ReadFile(m_package), packtest::ToBytes("old package"));
        EXPECT_FALSE(fs::exists(m_root / "package.exe.partial"));
    }

    fs::path m_root, m_head, m_package;
};

TEST_F(PackageCommandsTest, BuildListExtractRoundTrip) {
    // The inputs include an empty file and one of an exact multiple of 1024 bytes, next to a name
    // that needs a non-ASCII byte in code page 1252.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"readme.txt", packtest::ToBytes("hello\r\n")},
        {"F\xC3\xA4hre.txt", packtest::Pattern(500, 1)},
        {"empty.dat", {}},
        {"three-k.bin", packtest::Pattern(3 * 1024, 2)},
    };
    std::vector<fs::path> inputs;
    for (const auto& [name, data] : files) inputs.push_back(WriteFile("in/" + name, data));

    const Result built = Build(inputs);
    ASSERT_EQ(built.rc, 0) << built.err;
    EXPECT_EQ(built.err, "");
    const Bytes package = ReadFile(m_package);
    // Stored in code page 1252, with its NUL.
    const Bytes ansiName = packtest::ToBytes(std::string("F\xE4hre.txt", 10));
    // The explicit length of 10 takes in the literal's terminating NUL after its nine characters,
    // so the search finds the name only where it is stored with its end.
    EXPECT_NE(std::search(package.begin(), package.end(), ansiName.begin(), ansiName.end()), package.end());

    const Result listed = List();
    EXPECT_EQ(listed.rc, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    // The listing gives names in UTF-8 again, so the stored ANSI bytes have been decoded back.
    for (const auto& [name, data] : files) EXPECT_TRUE(Contains(listed.out, "name " + name)) << listed.out;

    const fs::path target = m_root / "out";
    const Result extracted = Extract(target);
    EXPECT_EQ(extracted.rc, 0) << extracted.err;
    EXPECT_EQ(extracted.err, "");
    std::set<std::string> expected;
    for (const auto& [name, data] : files) {
        expected.insert(name);
        EXPECT_EQ(ReadFile(target / U8(name)), data) << name;
    }
    // Comparing the whole set also catches a file that should not have been extracted.
    EXPECT_EQ(Names(target), expected);
}

TEST_F(PackageCommandsTest, Cp932RoundTrip) {
    if (!AnsiCodePage(932).IsAvailable()) GTEST_SKIP() << "code page 932 not available here";
    // The second byte of the second name is a backslash in code page 932.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", packtest::Pattern(40, 1)},
        {"\xE8\xA1\xA8.txt", packtest::Pattern(50, 2)},
    };
    std::vector<fs::path> inputs;
    for (const auto& [name, data] : files) inputs.push_back(WriteFile("in/" + name, data));

    // Were names checked byte by byte, the 5C inside the second name would pass for a folder
    // separator and the build would refuse it. The round trip shows that the check works on
    // characters.
    const Result built = Build(inputs, 932);
    ASSERT_EQ(built.rc, 0) << built.err;
    const Result listed = List(932);
    EXPECT_EQ(listed.rc, 0) << listed.err;
    const fs::path target = m_root / "out";
    const Result extracted = Extract(target, 932);
    EXPECT_EQ(extracted.rc, 0) << extracted.err;
    for (const auto& [name, data] : files) EXPECT_EQ(ReadFile(target / U8(name)), data) << name;
    EXPECT_EQ(Names(target).size(), files.size());
}

TEST_F(PackageCommandsTest, RefusesNamesThatAreNotBareFileNames) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows cannot create these files";
#endif
    const fs::path good = WriteFile("in/good.txt", packtest::ToBytes("good"));
    // On Windows these names would open a device, a stream of another file or a path in another
    // folder, match as wildcards, or lose their trailing dots and spaces. "com1.txt" and "NUL
    // .txt" show that an extension, even after a space, does not make a device name usable.
    for (const char* name : {"CON", "com1.txt", "NUL .txt", "CONIN$", "a:b", "a\\b", "..\\x", "x<y", "x>y", "a?b",
                             "a*b", "a|b", "a\"b", "tab\tname", "...", "run.bat.", "b.txt ", "a.txt. ."}) {
        SCOPED_TRACE(name);
        PlantOldPackage();
        const fs::path bad = WriteFile("in/" + std::string(name), packtest::ToBytes("bad"));
        // The good file comes first, so the refusal has to cover the build as a whole and not just
        // skip the bad input.
        const Result result = Build({good, bad});
        EXPECT_NE(result.rc, 0);
        EXPECT_TRUE(Contains(result.err, "refusing " + PackageCommands::Utf8(bad) + ": ")) << result.err;
        EXPECT_TRUE(Contains(result.err, "nothing written")) << result.err;
        // Only the offending file may be named in the message.
        EXPECT_FALSE(Contains(result.err, "good.txt")) << result.err;
        ExpectOldPackageUntouched();
    }
}

TEST_F(PackageCommandsTest, RefusesNamesOutsideTheCodePage) {
    const fs::path good = WriteFile("in/good.txt", packtest::ToBytes("good"));
    const fs::path japanese = WriteFile("in/\xE6\x97\xA5\xE6\x9C\xAC.txt", packtest::ToBytes("x"));
    PlantOldPackage();
    // Code page 1252 has no Japanese characters. The build has to refuse such a name and not store
    // it with replacement characters.
    const Result result = Build({good, japanese});
    EXPECT_NE(result.rc, 0);
    EXPECT_TRUE(Contains(result.err, PackageCommands::Utf8(japanese))) << result.err;
    EXPECT_TRUE(Contains(result.err, "code page")) << result.err;
    ExpectOldPackageUntouched();
}

TEST_F(PackageCommandsTest, RefusesMissingInputsAndFolders) {
    const fs::path good = WriteFile("in/good.txt", packtest::ToBytes("good"));
    fs::create_directories(m_root / "in" / "folder");
    // The folder does exist, so a mere test for existence would let it through; inputs have to be
    // readable files.
    const fs::path cases[] = {m_root / "in" / "missing.txt", m_root / "in" / "folder"};
    for (const fs::path& bad : cases) {
        SCOPED_TRACE(bad.string());
        const Result result = Build({good, bad});
        EXPECT_NE(result.rc, 0);
        EXPECT_TRUE(Contains(result.err, "refusing " + PackageCommands::Utf8(bad) + ": ")) << result.err;
        // No old package is planted in this test, so a refused build must not create one either.
        EXPECT_FALSE(fs::exists(m_package));
        EXPECT_FALSE(fs::exists(m_root / "package.exe.partial"));
    }
}

TEST_F(PackageCommandsTest, RefusesHeadsThatAreNotUnsignedPrograms) {
    const Bytes program = packtest::MakeHead(packtest::kPe32, 0);
    // Each copy differs from the valid head in one field, so the refusal can be put down to that
    // field.
    Bytes noMz = program, noPe = program, romMagic = program;
    noMz[0] = 'Z';
    // The signature is "PE" and two NULs; this overwrites its second letter.
    noPe[packtest::kPeAt + 1] = 'X';
    // The optional header's magic follows the 4-byte signature and the 20-byte file header, hence
    // offset 24. The value 0x107 marks a ROM image, neither PE32 (0x10B) nor PE32+ (0x20B).
    packtest::PutLE(romMagic, packtest::kPeAt + 24, 0x107, 2);
    // The last entry keeps 100 bytes from the PE signature on: 24 bytes of signature and file
    // header and 76 of the optional header. That ends before the data directories, where the
    // certificate table is announced.
    const struct {
        const char* what;
        Bytes head;
        const char* complaint;
    } cases[] = {
        {"signed PE32", packtest::MakeHead(packtest::kPe32, 16, 2048), "signed"},
        {"signed PE32+", packtest::MakeHead(packtest::kPe32Plus, 1232, 2048), "signed"},
        {"empty file", {}, "not a Windows program"},
        {"short text", packtest::ToBytes("just some text\n"), "not a Windows program"},
        {"long text", packtest::ToBytes(std::string(4096, 'x')), "not a Windows program"},
        {"zeros", Bytes(4096, 0), "not a Windows program"},
        {"no MZ", noMz, "not a Windows program"},
        {"no PE signature", noPe, "not a Windows program"},
        {"neither PE32 nor PE32+", romMagic, "not a Windows program"},
        {"cut inside the PE headers", Bytes(program.begin(), program.begin() + packtest::kPeAt + 100),
         "not a Windows program"},
    };
    const fs::path input = WriteFile("in/a.txt", packtest::ToBytes("a"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlantOldPackage();
        const fs::path head = WriteFile("head.exe", c.head);
        const Result result = Build(head, {input});
        EXPECT_NE(result.rc, 0);
        EXPECT_TRUE(Contains(result.err, PackageCommands::Utf8(head))) << result.err;
        EXPECT_TRUE(Contains(result.err, c.complaint)) << result.err;
        ExpectOldPackageUntouched();
    }

    PlantOldPackage();
    // A head that does not exist is also reported by name and costs the old package nothing.
    const Result missing = Build(m_root / "no-such-head.exe", {input});
    EXPECT_NE(missing.rc, 0);
    EXPECT_TRUE(Contains(missing.err, "no-such-head.exe")) << missing.err;
    ExpectOldPackageUntouched();
}

TEST_F(PackageCommandsTest, DuplicateNamesWarnButAreAllPacked) {
    // The files lie in separate folders, since two spellings of one name could not exist side by
    // side on Windows.
    const fs::path one = WriteFile("in/one/report.txt", packtest::Pattern(10, 1));
    const fs::path two = WriteFile("in/two/report.txt", packtest::Pattern(20, 2));
    const fs::path three = WriteFile("in/three/REPORT.TXT", packtest::Pattern(30, 3));
    const Result result = Build({one, two, three});
    ASSERT_EQ(result.rc, 0) << result.err;

    std::istringstream lines(result.err);
    std::vector<std::string> warnings;
    for (std::string line; std::getline(lines, line);) warnings.push_back(line);
    // Three inputs give two warnings, because the first one has nothing to clash with. The
    // assertion also guards the indexing below.
    ASSERT_EQ(warnings.size(), 2u) << result.err;
    // Each warning names the later file and the first one with that name: the third input is set
    // against the first, not against the second.
    for (const auto& [warning, later] : {std::pair{warnings[0], two}, std::pair{warnings[1], three}}) {
        EXPECT_TRUE(Contains(warning, "warning")) << warning;
        EXPECT_TRUE(Contains(warning, PackageCommands::Utf8(later))) << warning;
        EXPECT_TRUE(Contains(warning, PackageCommands::Utf8(one))) << warning;
    }

    // The package is read with the trailer and record classes directly, so the check does not lean
    // on what the list command prints.
    packtest::MemorySource source(ReadFile(m_package));
    const PackTrailer trailer = PackTrailer::Locate(source);
    ASSERT_EQ(trailer.status, PackTrailer::Status::Ok);
    PackRecordWalker walker(source, trailer.headerOffset);
    PackRecordWalker::Record record;
    std::vector<std::pair<std::string, uint64_t>> records;
    // The number of records read so far serves as the index of the next one, so it runs 0, 1, 2
    // until Next finds no further record.
    while (walker.Next(static_cast<int32_t>(records.size()), record))
        records.emplace_back(record.name, record.header.dataSize);
    // The records keep the order of the inputs and the spelling of each name; the sizes 10, 20 and
    // 30 tell the equal names apart.
    const std::vector<std::pair<std::string, uint64_t>> expected = {
        {"report.txt", 10}, {"report.txt", 20}, {"REPORT.TXT", 30}};
    EXPECT_EQ(records, expected);
}

// Windows takes two names for one file when they match letter by letter in
// uppercase, over every letter of the code page, not only A to Z.
TEST_F(PackageCommandsTest, DuplicatesAreTheNamesWindowsTakesForOneFile) {
    constexpr bool kDuplicate = true, kDistinct = false;
    const struct {
        unsigned codePage;
        const char* first;
        const char* second;
        bool duplicate;
    } cases[] = {
        {1252, "report.txt", "report.txt", kDuplicate},
        {1252, "report.txt", "REPORT.TXT", kDuplicate},
        {1252, "\u00C4.txt", "\u00E4.txt", kDuplicate},          // Ä ä
        {1252, "\u00C9.TXT", "\u00E9.txt", kDuplicate},          // É é
        {1252, "\u00FF.txt", "\u0178.txt", kDuplicate},          // ÿ Ÿ: far apart in the code page
        {1252, "\u0153uvre.txt", "\u0152UVRE.txt", kDuplicate},  // œ Œ
        {1252, "\u00DE.txt", "\u00FE.txt", kDuplicate},          // Þ þ
        {1252, "a.txt", "b.txt", kDistinct},
        {1252, "\u00C4.txt", "A.txt", kDistinct},                                  // no folding of accents
        {1252, "stra\u00DFe.txt", "STRASSE.TXT", kDistinct},                       // ß has no one-letter uppercase
        {1252, "\u00B5.txt", "M.txt", kDistinct},                                  // micro sign
        {1250, "\u0141\u00F3d\u017A.txt", "\u0142\u00D3D\u0179.txt", kDuplicate},  // Łódź łÓDŹ
        {1251, "\u0416.txt", "\u0436.txt", kDuplicate},                            // Ж ж
        {1251, "\u0451.txt", "\u0401.txt", kDuplicate},                            // ё Ё
        {1253, "\u03A3.txt", "\u03C3.txt", kDuplicate},                            // Σ σ
        {1253, "\u03A3.txt", "\u03C2.txt", kDistinct},                             // the final ς keeps its own
        {1253, "\u00B5.txt", "\u039C.txt", kDistinct},                             // micro sign, capital mu
        {1253, "\u03BC.txt", "\u039C.txt", kDuplicate},                            // μ Μ
        {1254, "i.txt", "I.txt", kDuplicate},
        {1254, "\u0131.txt", "I.txt", kDistinct},        // dotless ı stays apart from I
        {1254, "\u0130.txt", "i.txt", kDistinct},        // İ
        {1254, "\u015E.txt", "\u015F.txt", kDuplicate},  // Ş ş
        {932, "\uFF41.txt", "\uFF21.txt", kDuplicate},   // full-width ａ Ａ
        {932, "\u03C9.txt", "\u03A9.txt", kDuplicate},   // ω Ω
        {932, "\uFF41.txt", "A.txt", kDistinct},         // full width is not ASCII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + c.first + " " + c.second);
        // Passes over just this pair where the system lacks the code page; the other pairs still
        // run.
        if (!AnsiCodePage(c.codePage).IsAvailable()) continue;
        // Separate folders let both files exist even on a file system that ignores case.
        const fs::path one = WriteFile("in/one/" + std::string(c.first), packtest::Pattern(10, 1));
        const fs::path two = WriteFile("in/two/" + std::string(c.second), packtest::Pattern(20, 2));
        const Result result = Build({one, two}, c.codePage);
        ASSERT_EQ(result.rc, 0) << result.err;
        if (c.duplicate) {
            // The later input comes first in the message and the earlier one it clashes with
            // second.
            EXPECT_TRUE(Contains(result.err, "warning: " + PackageCommands::Utf8(two) + " has the same name as " +
                                                 PackageCommands::Utf8(one)))
                << result.err;
        } else {
            // Distinct names must give no message at all, so the error text is compared as a
            // whole.
            EXPECT_EQ(result.err, "");
        }
        // Both are packed all the same.
        packtest::MemorySource source(ReadFile(m_package));
        const PackTrailer trailer = PackTrailer::Locate(source);
        PackRecordWalker walker(source, trailer.headerOffset);
        PackRecordWalker::Record record;
        // The counter is both the index passed to Next and the number of records found.
        int32_t count = 0;
        while (walker.Next(count, record)) ++count;
        EXPECT_EQ(count, 2);
        // On a file system that ignores case, writing REPORT.TXT where report.txt already lies
        // would keep the old spelling. Clearing the inputs gives the next pair its names exactly
        // as listed.
        fs::remove_all(m_root / "in");
    }
}

TEST_F(PackageCommandsTest, ListOfAGoodPackageSucceeds) {
    // The package carries a certificate table behind its trailer, which the listing must not take
    // for damage.
    WriteFile("package.exe", PackageBuilder().Add("a.txt", 10).Add("b.txt", 1024).Certificate(1024).Build().bytes);
    const Result result = List();
    EXPECT_EQ(result.rc, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(Contains(result.out, "name a.txt")) << result.out;
    EXPECT_TRUE(Contains(result.out, "name b.txt")) << result.out;
}

TEST_F(PackageCommandsTest, ListExtractAndVerifyReportDamage) {
    // Each entry alters a valid package through the offsets that Package keeps. A first size of 11
    // instead of 10 makes the reader look for the second header one byte too late, and 9 one byte
    // too early. The size of 64 one-bits checks that adding it to an offset does not wrap round to
    // a small number. The eight bytes at trailerOffset + 8 hold the offset of the first record.
    const struct {
        const char* what;
        void (*damage)(Package&);
        const char* complaint;
    } cases[] = {
        {"cut to less than a DOS header", [](Package& p) { p.Truncate(60); }, "too short"},
        {"cut inside the PE headers", [](Package& p) { p.Truncate(packtest::kPeAt + 100); }, "PE headers"},
        {"cut by one byte", [](Package& p) { p.Truncate(p.bytes.size() - 1); }, "damaged"},
        {"cut inside the certificate table", [](Package& p) { p.Truncate(p.certOffset + 8); }, "damaged"},
        {"cut inside the last record", [](Package& p) { p.Truncate(p.DataOffset(2) + 500); }, "damaged"},
        {"cut inside the second header", [](Package& p) { p.Truncate(p.headers[1] + 100); }, "damaged"},
        {"data size one too big", [](Package& p) { p.SetDataSize(0, 11); }, "damaged"},
        {"data size one too small", [](Package& p) { p.SetDataSize(0, 9); }, "damaged"},
        {"data size past the end", [](Package& p) { p.SetDataSize(1, p.bytes.size()); }, "past the end"},
        {"data size 0xFFFFFFFFFFFFFFFF", [](Package& p) { p.SetDataSize(1, UINT64_MAX); }, "past the end"},
        {"data size into the trailer",
         [](Package& p) { p.SetDataSize(2, 1024 + (p.trailerOffset - p.fillerOffset) + 100); }, "damaged"},
        {"name without NUL", [](Package& p) { p.UnterminateName(p.headers[1]); }, "NUL"},
        {"trailer gives offset 0", [](Package& p) { p.Put64(p.trailerOffset + 8, 0); }, "no first record"},
        {"trailer gives the end of the file", [](Package& p) { p.Put64(p.trailerOffset + 8, p.bytes.size()); },
         "damaged"},
        {"trailer points past the end", [](Package& p) { p.Put64(p.trailerOffset + 8, p.bytes.size() + 1000); },
         "damaged"},
        {"trailer points into a record", [](Package& p) { p.Put64(p.trailerOffset + 8, p.DataOffset(1)); }, "damaged"},
        {"certificate size bigger than the file",
         [](Package& p) { p.Put32(packtest::kPeAt + packtest::SecuritySizeAt(packtest::kPe32), 1 << 30); },
         "too short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, because the damage is done in place and would otherwise add
        // up.
        Package package =
            PackageBuilder().Add("run.bat", 10).Add("b.txt", 1024).Add("c.txt", 1024).Certificate(1024).Build();
        c.damage(package);
        WriteFile("package.exe", package.bytes);
        const Result listed = List();
        EXPECT_NE(listed.rc, 0) << listed.out;
        EXPECT_TRUE(Contains(listed.err, c.complaint)) << listed.err;

        const Result verified = Verify();
        EXPECT_EQ(verified.rc, 1) << verified.out;
        EXPECT_TRUE(Contains(verified.err, "would not install as built")) << verified.err;
        // Verify has to give the same cause as list, below its own opening line.
        EXPECT_TRUE(Contains(verified.err, c.complaint)) << verified.err;

        const fs::path parent = m_root / "parent";
        // Starts from an empty parent, so the check at the end sees this extraction alone.
        fs::remove_all(parent);
        fs::create_directories(parent);
        const Result extracted = Extract(parent / "target");
        EXPECT_NE(extracted.rc, 0) << extracted.out;
        EXPECT_TRUE(Contains(extracted.err, "damaged package: ")) << extracted.err;
        EXPECT_FALSE(Contains(extracted.err, ": ok")) << extracted.err;
        // Files may have come out into the target before the damage was met, but nothing may land
        // beside it.
        for (const auto& name : Names(parent)) EXPECT_EQ(name, "target");
    }
}

TEST_F(PackageCommandsTest, VerifyPassesWhatTheHeadInstallsAsBuilt) {
    const fs::path runBat = WriteFile("in/run.bat", packtest::ToBytes("@echo off\r\n"));
    const fs::path data = WriteFile("in/data.bin", packtest::Pattern(3000, 1));
    const fs::path empty = WriteFile("in/empty.txt", {});
    ASSERT_EQ(Build({runBat, data, empty}).rc, 0);
    Result result = Verify();
    EXPECT_EQ(result.rc, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The report is compared in full: the number of files, the batch file to be run and the
    // missing signature, which is no error as long as none is required.
    EXPECT_EQ(result.out, "verified " + PackageCommands::Utf8(m_package) +
                              ": the head extracts 3 files and runs run.bat; not signed\n");

    // Signed, with the batch file's name in capitals as Windows finds it all the same.
    WriteFile("package.exe", PackageBuilder().Add("RUN.BAT", 10).Add("a.txt", 20).Certificate(1024).Build().bytes);
    // A signed package passes with and without the demand for a signature; the flag makes a
    // difference only to an unsigned one.
    for (bool requireSignature : {false, true}) {
        result = Verify(requireSignature);
        EXPECT_EQ(result.rc, 0) << result.err;
        EXPECT_TRUE(Contains(result.out, "2 files and runs run.bat; certificate table: 1024 bytes")) << result.out;
    }
}

// Each kind of package that the head would not install as it was built, and
// what verify says about it. (Damage that list reports too is in the table above.)
TEST_F(PackageCommandsTest, VerifyRefusesWhatTheHeadWouldNotInstallAsBuilt) {
    // Returns the builder and not the finished package, so that misaligned can still change the
    // filler.
    const auto signedPackage = [] { return PackageBuilder().Add("run.bat", 10).Certificate(1024); };
    // A filler that puts the end of the trailer off a multiple of 8.
    const auto misaligned = [](PackageBuilder builder) {
        // Builds once to learn where the filler starts and how much of it brings the trailer's end
        // to a multiple of 8. Nine bytes more leave that end one past a multiple of 8.
        const size_t aligned = PackageBuilder::AligningFiller(builder.Build().fillerOffset);
        return builder.Filler(aligned + 9).Build();
    };
    // Record numbers in the messages count from 1. A "run.bat " with a trailing space is skipped
    // by the head and so does not count as run.bat. With a file count of 2 for three records the
    // head stops after the second, and the third then lies where filler is expected.
    const struct {
        const char* what;
        Package package;
        bool requireSignature;
        const char* complaint;
    } cases[] = {
        {"no run.bat", PackageBuilder().Add("setup.exe", 10).Build(), false, "no run.bat"},
        {"no records at all", PackageBuilder().Build(), false, "no run.bat"},
        {"run.bat under a name the head skips", PackageBuilder().Add("run.bat ", 10).Build(), false, "no run.bat"},
        {"a name the head skips", PackageBuilder().Add("run.bat", 10).Add("a?b", 10).Build(), false,
         "record 2 at offset 1318: the head skips it, its name \"a?b\": character not allowed"},
        {"two files under one name",
         PackageBuilder().Add("run.bat", 10).Add("Report.txt", 5).Add("REPORT.TXT", 5).Build(), false,
         "records 2 and 3 are one file when extracted, \"Report.txt\" and \"REPORT.TXT\": the later replaces"},
        {"two run.bat", PackageBuilder().Add("run.bat", 10).Add("Run.Bat", 10).Build(), false,
         "records 1 and 2 are one file"},
        {"a record count that stops the head early",
         PackageBuilder().Add("run.bat", 10).Add("a.txt", 10).Add("b.txt", 10).FileCount(2).Build(), false,
         "to the trailer are not filler: the head stops there"},
        {"filler that is not 0xFF",
         [] {
             Package p = PackageBuilder().Add("run.bat", 10).Build();
             // The byte changed below is the fifth of the filler; with less filler the write would
             // hit the trailer and test something else.
             EXPECT_GE(p.trailerOffset - p.fillerOffset, 5u);
             p.bytes[p.fillerOffset + 4] = 0;
             return p;
         }(),
         false, "are not filler"},
        {"not a program",
         [] {
             Package p = PackageBuilder().Add("run.bat", 10).Build();
             p.bytes[0] = 'Z';
             return p;
         }(),
         false, "not a Windows program"},
        {"unsigned, where a signed package is expected", PackageBuilder().Add("run.bat", 10).Build(), true,
         "not signed: no certificate table follows the trailer"},
        {"unsigned, its length off a multiple of 8", misaligned(PackageBuilder().Add("run.bat", 10)), false,
         "is not a multiple of 8: signing would pad between the trailer and the certificate table"},
        {"signed, the table off a multiple of 8", misaligned(signedPackage()), false, "is not on a multiple of 8"},
        {"signed, the table announced elsewhere",
         [&] {
             Package p = signedPackage().Build();
             // The table's offset is stored in the four bytes before its size. The table lies at
             // 1608 and is announced at 1616, so its 1024 bytes would end at 2640 while the file
             // ends at 2632, which gives the 8 bytes in the message.
             p.Put32(packtest::kPeAt + packtest::SecuritySizeAt(packtest::kPe32) - 4,
                     static_cast<uint32_t>(p.certOffset + 8));
             return p;
         }(),
         false,
         "damaged package: the file ends 8 bytes short of the end of its certificate table (1024 bytes at offset "
         "1616)"},
        {"signed, then appended to",
         [&] {
             Package p = signedPackage().Build();
             // The announced table still ends at 1608 + 1024 = 2632, so the 16 new bytes lie
             // behind it.
             p.bytes.resize(p.bytes.size() + 16, 'x');
             return p;
         }(),
         false, "16 bytes follow the certificate table at offset 1608: appended after signing"},
        {"signed, the table holds no signature",
         [&] {
             Package p = signedPackage().Build();
             // In a certificate entry the 4-byte length is followed by a 2-byte revision and a
             // 2-byte type. This clears the last two and leaves the length valid, so only the kind
             // of certificate is wrong.
             p.Put32(p.certOffset + 4, 0);
             return p;
         }(),
         false, "does not hold an Authenticode signature"},
        {"a negative certificate table size", PackageBuilder().Add("run.bat", 10).AnnounceSignSize(-8).Build(), false,
         "negative size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("package.exe", c.package.bytes);
        const Result result = Verify(c.requireSignature);
        EXPECT_EQ(result.rc, 1);
        // A refused package gets no "verified" line; all that is said goes to the error stream.
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(
            Contains(result.err, "vrpack: " + PackageCommands::Utf8(m_package) + " would not install as built:\n"))
            << result.err;
        EXPECT_TRUE(Contains(result.err, c.complaint)) << result.err;
    }
}

TEST_F(PackageCommandsTest, CountsFilesInWords) {
    // Both rounds include run.bat, because verify refuses a package without it.
    const fs::path one = WriteFile("in/run.bat", packtest::ToBytes("x"));
    const fs::path two = WriteFile("in/b.txt", packtest::ToBytes("y"));
    for (const auto& [files, words] :
         {std::pair{std::vector<fs::path>{one}, "1 file"}, std::pair{std::vector<fs::path>{one, two}, "2 files"}}) {
        SCOPED_TRACE(words);
        EXPECT_EQ(Build(files).out, "wrote " + PackageCommands::Utf8(m_package) + " with " + words + "\n");
        // Removes what the first round extracted, so that the second does not meet a run.bat
        // already in place.
        fs::remove_all(m_root / "out");
        const Result extracted = Extract(m_root / "out");
        // The line break in front ties the number to the start of its line, so "1 file" cannot
        // match the end of a larger count.
        EXPECT_TRUE(extracted.out.ends_with("\n" + std::string(words) + " extracted\n")) << extracted.out;
        EXPECT_TRUE(Contains(Verify().out, "the head extracts " + std::string(words) + " and runs run.bat")) << words;
    }
}

// The system's own words for why a file could not be used.
std::string SystemReason([[maybe_unused]] int posix, [[maybe_unused]] unsigned long windows) {
#ifdef _WIN32
    return SystemError{windows}.Text();
#else
    // Any other code gives "?", which no message contains in that place, so the comparison fails
    // instead of passing by accident.
    return posix == ENOENT ? "No such file or directory" : posix == EISDIR ? "Is a directory" : "?";
#endif
}

TEST_F(PackageCommandsTest, ErrorsNameTheFileAndTheSystemsReason) {
    const fs::path missing = m_root / "missing.exe";
    const fs::path input = WriteFile("in/run.bat", packtest::ToBytes("x"));
    const std::string notFound = SystemReason(ENOENT, 2);  // ERROR_FILE_NOT_FOUND
    const struct {
        const char* what;
        // A std::function is needed because these lambdas capture the paths of this test, which a
        // plain function pointer cannot do.
        std::function<int(PackageCommands&)> command;
        std::string message;
    } cases[] = {
        {"list", [&](PackageCommands& c) { return c.List(missing); }, "cannot read " + PackageCommands::Utf8(missing)},
        {"extract", [&](PackageCommands& c) { return c.Extract(missing, m_root / "out"); },
         "cannot read " + PackageCommands::Utf8(missing)},
        {"verify", [&](PackageCommands& c) { return c.Verify(missing, false); },
         "cannot read " + PackageCommands::Utf8(missing)},
        {"build, head", [&](PackageCommands& c) { return c.Build(missing, m_package, {input}); },
         "cannot read the head " + PackageCommands::Utf8(missing)},
        {"build, input",
         [&](PackageCommands& c) {
             return c.Build(m_head, m_package, {input, missing});
         },
         "refusing " + PackageCommands::Utf8(missing)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result result = Run(1252, c.command);
        EXPECT_EQ(result.rc, 1);
        // The expected text runs to the line break, so nothing may stand between or after the
        // file's name and the system's reason.
        EXPECT_TRUE(Contains(result.err, "vrpack: " + c.message + ": " + notFound + "\n")) << result.err;
    }

    // Here the folder is missing and not just the file. Windows tells the two apart with codes 3
    // and 2, while POSIX gives ENOENT for both.
    const fs::path nowhere = m_root / "no-such-folder" / "package.exe";
    Result result = Run(1252, [&](PackageCommands& c) { return c.Build(m_head, nowhere, {input}); });
    EXPECT_EQ(result.rc, 1);
    EXPECT_TRUE(Contains(result.err, "vrpack: cannot write " + PackageCommands::Utf8(nowhere) + ": " +
                                         SystemReason(ENOENT, 3) + "; nothing written\n"))  // ERROR_PATH_NOT_FOUND
        << result.err;
    // The build must not create the missing folder on its own.
    EXPECT_FALSE(fs::exists(m_root / "no-such-folder"));

    // Reading a folder as a file fails differently per system: POSIX reports that it is a
    // directory, Windows denies access.
    result = Run(1252, [&](PackageCommands& c) { return c.List(m_root / "in"); });
    EXPECT_EQ(result.rc, 1);
    EXPECT_TRUE(Contains(result.err, "vrpack: cannot read " + PackageCommands::Utf8(m_root / "in") + ": " +
                                         SystemReason(EISDIR, 5) + "\n"))  // ERROR_ACCESS_DENIED
        << result.err;
}

// Progress is drawn on the error stream and erased again, so that the report stays as it is.
TEST_F(PackageCommandsTest, ProgressIsDrawnAndErased) {
    const fs::path runBat = WriteFile("in/run.bat", packtest::ToBytes("x"));
    // 3 << 20 is 3,145,728 bytes, exactly 3.0 MiB; the single byte of run.bat does not show in the
    // rounded total.
    const fs::path big = WriteFile("in/big.bin", packtest::Pattern(3 << 20, 1));
    Result built = Run(
        1252,
        [&](PackageCommands& c) {
            return c.Build(m_head, m_package, {runBat, big});
        },
        true);
    ASSERT_EQ(built.rc, 0) << built.err;
    EXPECT_EQ(built.out, "wrote " + PackageCommands::Utf8(m_package) + " with 2 files\n");
    // Each drawing begins with a carriage return and so overwrites the line before it.
    EXPECT_TRUE(built.err.starts_with("\rbuilding package.exe: ")) << built.err;
    EXPECT_TRUE(Contains(built.err, " of 3.0 MiB, ")) << built.err;
    EXPECT_TRUE(Contains(built.err, " of 2 files")) << built.err;
    // Erased: blanks up to the start of the line, and nothing after.
    EXPECT_EQ(built.err.find_first_not_of(" \r", built.err.rfind('\r', built.err.size() - 2)), std::string::npos)
        << built.err;

    Result extracted = Run(
        1252, [&](PackageCommands& c) { return c.Extract(m_package, m_root / "out"); }, true);
    ASSERT_EQ(extracted.rc, 0) << extracted.err;
    // The first drawing comes before any data is written, so it shows 0.0 MiB and no finished file
    // but already knows both totals.
    EXPECT_TRUE(extracted.err.starts_with("\rextracting package.exe: 0.0 of 3.0 MiB, 0 of 2 files")) << extracted.err;
    // The report goes to the output stream and ends as it does without progress.
    EXPECT_TRUE(extracted.out.ends_with("\n2 files extracted\n")) << extracted.out;
    EXPECT_EQ(ReadFile(m_root / "out" / "big.bin"), packtest::Pattern(3 << 20, 1));
}

TEST_F(PackageCommandsTest, ListAndExtractRefuseHostileNames) {
    // The names go into the package through PackageBuilder, since the build command would refuse
    // them. They are given as stored bytes, and the complaint is the part of the message that
    // tells the cases apart.
    const struct {
        const char* ansiName;
        const char* complaint;
    } cases[] = {
        {"..\\x", "folder part"},
        {"../x", "folder part"},
        {"/tmp/x", "folder part"},
        {"C:x", "drive"},
        {"..", "folder"},
        {"CON", "device"},
        {"a\tb", "control"},
        {"a?b", "not allowed"},
        {"", "empty"},
        {"run.bat.", "ends in a dot"},
        {"b.txt ", "ends in a space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ansiName);
        WriteFile("package.exe",
                  PackageBuilder().Add("first.txt", 10).Add(c.ansiName, 20).Add("last.txt", 30).Build().bytes);
        const Result listed = List();
        EXPECT_NE(listed.rc, 0);
        // The bad name sits in the middle record, which is number 2 because records are counted
        // from 1.
        EXPECT_TRUE(Contains(listed.err, "record 2 has an unusable name")) << listed.err;
        EXPECT_TRUE(Contains(listed.err, c.complaint)) << listed.err;
        // The listing itself says that the head skips the record, and why.
        EXPECT_TRUE(Contains(listed.out, "record 2 at offset")) << listed.out;
        EXPECT_TRUE(Contains(listed.out, "skipped when extracted: ")) << listed.out;
        EXPECT_TRUE(Contains(listed.out, c.complaint)) << listed.out;

        // The records around the hostile one still come out whole.
        const fs::path parent = m_root / "parent";
        fs::remove_all(parent);
        // The target and its parent do not exist at this point, so the extraction has to create
        // both.
        const Result extracted = Extract(parent / "target");
        EXPECT_NE(extracted.rc, 0);
        EXPECT_TRUE(Contains(extracted.err, "skipping")) << extracted.err;
        EXPECT_TRUE(Contains(extracted.err, c.complaint)) << extracted.err;
        // A name such as ..\x or ../x would come out one level up, next to the target, and show up
        // here.
        EXPECT_EQ(Names(parent), std::set<std::string>{"target"});
        EXPECT_EQ(Names(parent / "target"), (std::set<std::string>{"first.txt", "last.txt"}));
        EXPECT_EQ(ReadFile(parent / "target" / "first.txt"), packtest::Pattern(10, 0));
        // The second argument of Pattern is the record's position in the builder, counted from 0.
        // The last file therefore has pattern 2, although its neighbour was skipped.
        EXPECT_EQ(ReadFile(parent / "target" / "last.txt"), packtest::Pattern(30, 2));
        // Looks one level further up as well: only the files from SetUp, the package and the
        // parent folder may be there.
        EXPECT_EQ(Names(m_root), (std::set<std::string>{"VRUnPackFile.exe", "in", "package.exe", "parent"}));
    }
}

}  // namespace

// No file system here holds a name that long, so the rule is checked on the name alone.
TEST(PackageCommandsNames, StoredNamesFitTheNameField) {
    std::ostringstream out, err;
    PackageCommands commands(out, err, AnsiCodePage(1252));
    std::string ansi;
    // StoredName returns null when the name can be stored and the complaint otherwise. 259 bytes
    // and the NUL fill 260, so a name of 260 bytes leaves no room for its end.
    EXPECT_EQ(commands.StoredName(std::string(259, 'a'), ansi), nullptr);
    EXPECT_EQ(ansi.size(), 259u);
    EXPECT_STREQ(commands.StoredName(std::string(260, 'a'), ansi), "name is longer than 259 bytes");
    // 130 letters of two bytes each in code page 932.
    PackageCommands japanese(out, err, AnsiCodePage(932));
    std::string cyrillic;
    // The 130 letters become 260 bytes in code page 932, one over the limit: encoded bytes are
    // counted, not letters.
    for (int i = 0; i < 130; ++i) cyrillic += "\xD0\x96";
    if (AnsiCodePage(932).IsAvailable()) {
        EXPECT_STREQ(japanese.StoredName(cyrillic, ansi), "name is longer than 259 bytes");
    }
    // The byte FF does not occur in valid UTF-8, so this name is refused before the code page or
    // the length matters.
    EXPECT_STREQ(commands.StoredName("\xFF", ansi), "name is not valid UTF-8");
    EXPECT_STREQ(commands.StoredName("CON.txt", ansi), "reserved device name");
}

/*
 * Builds packages from the head and a list of files, extracts them with CUnPack and compares the
 * extraction folder, its surroundings and the log with what is expected. The fixture points the
 * temporary folder at one of its own, resets the head's state and makes a workspace per test; that
 * order matters, since the extraction path follows from the temporary folder. Extract then runs
 * one package through a fresh CUnPack. Damaged packages run through a parameterized fixture, and
 * the last tests call GetFolder and DeleteFolder directly to check cleaning up and access rights.
 */
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <optional>
#include <set>

#include "CUnPack.h"
#include "PackRecordHeader.h"
#include "TempVariables.h"
#include "UnpackTestSupport.h"

using namespace unpacktest;

namespace {
// Returns the names of files and subfolders alike. A missing folder gives the same empty set as an
// empty one, so tests that care about the difference ask Exists as well. The path may end in a
// backslash or not; "C:" lists the root of the drive.
std::set<std::wstring> Listing(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already filled the first entry, so it is handled before the next one is
    // fetched.
    do {
        if (wcscmp(entry.cFileName, L".") && wcscmp(entry.cFileName, L"..")) names.insert(entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

bool AnyContains(const std::vector<std::wstring>& messages, const std::wstring& part) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::wstring& m) { return m.find(part) != std::wstring::npos; });
}

// The path ends in a backslash, so file names can be appended directly; tests that need the folder
// itself as a path cut that character off.
std::wstring Folder() { return ExtractionFolderPath(); }

std::wstring TempDir() {
    std::wstring folder = ExtractionFolderPath();
    return folder.substr(0, folder.size() - std::wstring(L"unpack\\").size());
}

// The size of the bare head in bytes, which is also the offset at which the packed data starts in
// an unsigned package.
uint64_t HeadLength() { return ReadFile(HeadPath()).size(); }
}  // namespace

// Gives each test a clean log and extraction folder and a workspace named after it. The members
// are set in SetUp rather than a constructor so that a failed assertion there can stop the test.
class CUnPackTest : public testing::Test {
protected:
    // The tests compare the temporary folder before and after an extraction,
    // and other test programs of this prefix write to the user's: these get
    // one of their own.
    void SetUp() override {
        // Worked out once per program run, from the temporary path in force before the first
        // redirection. Asking again in a later test could nest one unpacker-tests folder in
        // another.
        static const std::wstring ownTemp = [] {
            wchar_t temp[MAX_PATH + 1] = L"";
            GetTempPathW(MAX_PATH + 1, temp);
            std::wstring folder = std::wstring(temp) + L"unpacker-tests";
            CreateDirectoryW(folder.c_str(), nullptr);
            return folder;
        }();
        m_temp.emplace(ownTemp);
        // Stops the test if the redirection did not take effect, before the reset and the
        // extraction work on the wrong folder.
        ASSERT_EQ(TempDir(), ownTemp + L"\\");
        ResetHeadState();
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // Names of parameterized tests contain a slash, which would split the folder name; each
        // character other than a letter or digit becomes an underscore.
        for (auto& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        m_ws = Workspace(Utf16(name));
    }
    // Extracts like the head does, from a package at path.
    void Extract(const std::wstring& path) {
        CUnPack unpack;
        unpack.SetPackagePath(path);
        unpack.Run();
        // Must be read here, as the object and its knowledge of the folder end with this method.
        m_folderUsable = unpack.IsFolderUsable();
    }
    std::wstring m_ws;
    bool m_folderUsable = false;
    // Optional because it can only be built in SetUp, once the folder it points to has been
    // created. It lives until the fixture is destroyed, so it covers the whole test body.
    std::optional<TempVariables> m_temp;
};

TEST_F(CUnPackTest, ExtractsSizesAroundThePieceSize) {
    std::vector<PackedFile> files;
    // The log lines below show pieces of up to 1024 bytes. The sizes cover no data, a single byte,
    // one below, exactly and one above a piece, and a whole multiple of it.
    for (size_t size : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(1025), size_t(3 * 1024)}) {
        std::string content(size, '\0');
        // The bytes differ from neighbour to neighbour, so a lost or shifted one shows. With size
        // 1025 they begin 1, 8, 15, as 1025 modulo 256 is 1.
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + size);
        std::string name = "f";  // built in steps: GCC 12 warns wrongly on "f" + to_string(...)
        name.append(std::to_string(size)).append(".bin");
        files.push_back({name, content});
    }
    // Byte E4 is the letter ä in code page 1252, so the stored name has to be converted before a
    // file is created.
    files.push_back({"F\xE4hre.txt", "non-ASCII name in the thread's code page"});
    Extract(BuildPackage(m_ws, files));

    // The last name is spelled out for the comparison, since its stored bytes are not ASCII.
    for (const auto& f : files)
        EXPECT_EQ(ReadFile(Folder() + Utf16(f.ansiName == files.back().ansiName ? "Fähre.txt" : f.ansiName)), f.content)
            << f.ansiName;
    const auto messages = Messages();
    // The count is the record's position starting at 1: 1024 is the fourth size in the list.
    EXPECT_TRUE(AnyContains(messages, L"UnPack count:4 len:1024 File:" + Folder() + L"f1024.bin"));
    EXPECT_TRUE(AnyContains(messages, L"UnPack count:1 len:0 File:" + Folder() + L"f0.bin"));
    EXPECT_EQ(messages.back(), L"[CUnPack::UnPackFiles] UnPack total 7 files.");
}

// Names Windows takes for one file, in the thread's code page (1252 here):
// the file keeps the first name and the later data, and both are counted.
TEST_F(CUnPackTest, DuplicateNamesLaterWinsBothCounted) {
    const struct {
        const char* first;
        const char* second;
        const wchar_t* stored;
    } cases[] = {
        {"a.txt", "a.txt", L"a.txt"},
        {"a.txt", "A.TXT", L"a.txt"},
        {"\xC4.txt", "\xE4.txt", L"\u00C4.txt"},  // Ä ä
        {"\xC9.TXT", "\xE9.txt", L"\u00C9.TXT"},  // É é
        {"\xFF.txt", "\x9F.txt", L"\u00FF.txt"},  // ÿ Ÿ
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        ResetHeadState();
        Extract(BuildPackage(m_ws, {{c.first, "first"}, {c.second, "second"}}));
        // Exactly one entry may remain, in the spelling of the first record: writing to an
        // existing file does not change the case of its name.
        EXPECT_EQ(Listing(Folder()), std::set<std::wstring>{c.stored});
        EXPECT_EQ(ReadFile(Folder() + c.stored), "second");
        EXPECT_EQ(Messages().back(), L"[CUnPack::UnPackFiles] UnPack total 2 files.");
    }
}

// Windows drops trailing dots and spaces, so such a name would replace the
// file of the bare name: it is skipped with its data, and the log says why.
TEST_F(CUnPackTest, TrailingDotsAndSpacesDoNotReplaceAFile) {
    const struct {
        const char* bare;
        const char* altered;
        const wchar_t* wideBare;
        const wchar_t* wideAltered;
        const wchar_t* why;
    } cases[] = {
        {"run.bat", "run.bat.", L"run.bat", L"run.bat.", L"(name ends in a dot"},
        {"b.txt", "b.txt ", L"b.txt", L"b.txt ", L"(name ends in a space"},
        {"a.txt", "a.txt. .", L"a.txt", L"a.txt. .", L"(name ends in a dot"},
        {"\xC4.txt", "\xE4.TXT..", L"\u00C4.txt", L"\u00E4.TXT..", L"(name ends in a dot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.altered + "\"");
        ResetHeadState();
        // The record after the skipped one shows that the walk passed over the skipped data by its
        // full length. Otherwise the next header would be read from the wrong place and after.txt
        // would be missing.
        Extract(BuildPackage(m_ws, {{c.bare, "kept"}, {c.altered, "would replace"}, {"after.txt", "after"}}));
        EXPECT_EQ(Listing(Folder()), (std::set<std::wstring>{c.wideBare, L"after.txt"}));
        EXPECT_EQ(ReadFile(Folder() + c.wideBare), "kept");
        EXPECT_EQ(ReadFile(Folder() + L"after.txt"), "after");
        const auto messages = Messages();
        const std::wstring skip =
            std::wstring(L"[CUnPack::UnPackFiles] Skip file name:") + c.wideAltered + L" " + c.why;
        // Compares the start of the line only, since the reason may go on after the words given in
        // the table. The last character decides it: "a.txt. ." is reported for its dot although a
        // space comes before.
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::wstring& m) {
            return m.rfind(skip, 0) == 0;
        })) << Utf8(skip);
        // Skipped records are not counted, so three records give a total of 2.
        EXPECT_EQ(messages.back(), L"[CUnPack::UnPackFiles] UnPack total 2 files.");
    }
}

TEST_F(CUnPackTest, PackageWithoutRecords) {
    const std::wstring package = BuildPackage(m_ws, {});
    Extract(package);
    // The whole log is compared, so an extra line would fail as well. The header is found right
    // where the head ends.
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{
                              L"[CUnPack::FindHeader] Name:" + package,
                              L"[CUnPack::FindHeader] Sign Size:0",
                              L"[CUnPack::FindHeader] Header offset:" + std::to_wstring(HeadLength()),
                              L"[CUnPack::UnPackFiles] UnPack total 0 files.",
                          }));
    EXPECT_FALSE(Exists(Folder())) << "no record asked for the folder";
}

TEST_F(CUnPackTest, HostileNamesAreSkippedAndNothingLandsOutside) {
    // Covers names that lead out of the folder, streams, device names with and without extension,
    // names Windows would shorten, wildcards and control characters. COM\xB9 and LPT\xB3 end in
    // the superscript digits ¹ and ³ of code page 1252, which Windows also takes for port numbers.
    // "a\001b" uses an octal escape because a hexadecimal one would swallow the b as a further
    // digit.
    const char* hostile[] = {
        "",
        "..\\evil1.txt",
        "C:\\evil2.txt",
        "sub/evil3.txt",
        "\\evil4.txt",
        "evil5.txt:stream",
        "C:evil6.txt",
        "\\\\?\\C:\\evil7.txt",
        "\\\\.\\PhysicalDrive0",
        ".",
        "..",
        "...",
        " ",
        ". .",
        "CON",
        "con.txt",
        "NUL ",
        "AUX.tar.gz",
        "PRN",
        "COM1",
        "com9.log",
        "LPT1",
        "lpt9.txt",
        "CONIN$",
        "conout$.x",
        "COM\xB9",
        "LPT\xB3.txt",
        "CON .txt",
        "run.bat.",
        "b.txt ",
        "good.txt.",
        "last.txt ",
        "a<b",
        "a>b",
        "a\"b",
        "a|b",
        "a?b",
        "a*b",
        "a\001b",
        "tab\tname",
        "line\r\n[1]2026-01-01 00:00:00  [CUnPack::UnPackFiles] forged  Err:0",
    };
    // One good file comes first and one last. So "good.txt." follows the file it resembles,
    // "last.txt " precedes it, and the final record proves that the walk survived every skip.
    std::vector<PackedFile> files = {{"good.txt", "kept"}};
    for (const char* name : hostile) files.push_back({name, "evil"});
    files.push_back({"last.txt", "also kept"});
    // Both listings must be taken before the extraction, as they are the yardstick for anything
    // that lands outside the folder.
    const auto tempBefore = Listing(TempDir());
    const auto rootBefore = Listing(L"C:");
    Extract(BuildPackage(m_ws, files));

    EXPECT_EQ(Listing(Folder()), (std::set<std::wstring>{L"good.txt", L"last.txt"}));
    auto tempAfter = Listing(TempDir());
    // Put into both sets, so it makes no difference whether the folder was there before.
    tempAfter.insert(L"unpack");
    auto tempExpected = tempBefore;
    tempExpected.insert(L"unpack");
    EXPECT_EQ(tempAfter, tempExpected) << "nothing beside the extraction folder";
    EXPECT_EQ(Listing(L"C:"), rootBefore);
    // These two entries come from building the package; a third would have been written by the
    // extraction.
    EXPECT_EQ(Listing(m_ws), (std::set<std::wstring>{L"package.exe", L"staging"}));

    const auto messages = Messages();  // also fails on any forged or malformed line
    const auto skipped = std::count_if(messages.begin(), messages.end(), [](const std::wstring& m) {
        return m.rfind(L"[CUnPack::UnPackFiles] Skip file name:", 0) == 0;
    });
    // One skip line for each hostile name: none may be dropped silently or reported twice.
    EXPECT_EQ(skipped, static_cast<long>(std::size(hostile)));
    // Carriage return and line feed are written out as \x0D and \x0A, so a name cannot start a log
    // line of its own.
    EXPECT_TRUE(AnyContains(messages, L"Skip file name:line\\x0D\\x0A[1]"));
    EXPECT_TRUE(AnyContains(messages, L"(reserved device name)"));
    EXPECT_EQ(messages.back(), L"[CUnPack::UnPackFiles] UnPack total 2 files.");
}

// Runs the same test once for each entry of Damages(), with the fixture's redirected folder and
// reset log.
class CUnPackDamage : public CUnPackTest, public testing::WithParamInterface<Damage> {};

TEST_P(CUnPackDamage, EndsTheWalkAndSaysWhy) {
    const auto& damage = GetParam();
    const std::wstring good = BuildPackage(m_ws, {{"one.txt", "12345"}, {"two.txt", "abc"}});
    std::string bytes = ReadFile(good);
    // The damage is applied to the bytes in memory. It gets the head's length so that it can find
    // the packed data behind the head.
    damage.apply(bytes, HeadLength());
    const std::wstring damaged = m_ws + L"\\damaged.exe";
    WriteFile(damaged, bytes);
    const auto tempBefore = Listing(TempDir());

    Extract(damaged);

    const auto messages = Messages();
    ASSERT_FALSE(messages.empty());
    // An entry without an expected text stands for damage after which no header is found; the log
    // then ends with offset 0.
    if (damage.expected)
        EXPECT_TRUE(AnyContains(messages, damage.expected)) << Utf8(messages.back());
    else
        EXPECT_EQ(messages.back(), L"[CUnPack::FindHeader] Header offset:0");
    auto tempAfter = Listing(TempDir());
    // Taken out of both sets, because it depends on the damage whether the walk came far enough to
    // create the folder.
    tempAfter.erase(L"unpack");
    auto tempExpected = tempBefore;
    tempExpected.erase(L"unpack");
    EXPECT_EQ(tempAfter, tempExpected);
    // Either file may be there or missing, depending on where the walk ended, but no other name
    // may appear.
    for (const auto& name : Listing(Folder())) EXPECT_TRUE(name == L"one.txt" || name == L"two.txt") << Utf8(name);
}

INSTANTIATE_TEST_SUITE_P(Packages, CUnPackDamage, testing::ValuesIn(Damages()),
                         [](const testing::TestParamInfo<Damage>& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must differ. Two damages whose names differ just in
                             // punctuation, such as "a-b" and "a b", would clash as a_b.
                             for (const char* p = info.param.name; *p; ++p) name += isalnum(*p) ? *p : '_';
                             return name;
                         });

TEST_F(CUnPackTest, UnreadablePackage) {
    const std::wstring missing = m_ws + L"\\missing.exe";
    Extract(missing);
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{
                              L"[CUnPack::FindHeader] Name:" + missing,
                              L"[CUnPack::FindHeader] Fail",
                              L"[CUtility::FileException] " + missing + L" was not found.",
                          }));
    EXPECT_EQ(ReadLog()[1].error, ERROR_FILE_NOT_FOUND);
}

TEST_F(CUnPackTest, LeftOverFolderIsEmptiedOthersUntouched) {
    const std::wstring folder = Folder();
    CreateDirectoryW(folder.c_str(), nullptr);
    // This file is not in the package, so it can only vanish if the folder is emptied. run.bat is
    // in both and must end up with the new content alone.
    WriteFile(folder + L"stale.txt", "old");
    WriteFile(folder + L"run.bat", "old batch");
    WriteFile(TempDir() + L"beside.txt", "not ours");
    Extract(BuildPackage(m_ws, {{"run.bat", "new batch"}}));
    EXPECT_EQ(Listing(folder), std::set<std::wstring>{L"run.bat"});
    EXPECT_EQ(ReadFile(folder + L"run.bat"), "new batch");
    EXPECT_EQ(ReadFile(TempDir() + L"beside.txt"), "not ours");
    // The temporary folder is shared by the tests of this fixture, so the file must not stay
    // behind.
    DeleteFileW((TempDir() + L"beside.txt").c_str());
}

TEST_F(CUnPackTest, LeftOverFileInPlaceOfTheFolderIsReplaced) {
    std::wstring path = Folder();
    // Without the trailing backslash the path names a file, which then occupies the place of the
    // extraction folder.
    path.pop_back();
    WriteFile(path, "a file named unpack");
    Extract(BuildPackage(m_ws, {{"a.txt", "x"}}));
    EXPECT_TRUE(m_folderUsable);
    EXPECT_EQ(ReadFile(Folder() + L"a.txt"), "x");
}

TEST_F(CUnPackTest, DeleteFolderRemovesFilesSkipsSubfolders) {
    CUnPack unpack;
    // The first call also creates the folder, which is why files can be written to it at once.
    const std::wstring folder = unpack.GetFolder();
    WriteFile(folder + L"a.txt", "a");
    WriteFile(folder + L"b.txt", "b");
    unpack.DeleteFolder();
    EXPECT_FALSE(Exists(folder));

    const std::wstring again = unpack.GetFolder();
    EXPECT_EQ(again, folder) << "the path stays remembered";
    EXPECT_FALSE(Exists(folder)) << "and is not prepared again";
    // Made by hand, since GetFolder above only returned the remembered path.
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"sub").c_str(), nullptr);
    WriteFile(folder + L"sub\\inner.txt", "kept");
    WriteFile(folder + L"c.txt", "c");
    // The files directly in the folder go. The subfolder stays with its content, and so the folder
    // itself cannot be removed either.
    unpack.DeleteFolder();
    EXPECT_EQ(Listing(folder), std::set<std::wstring>{L"sub"});
    EXPECT_EQ(ReadFile(folder + L"sub\\inner.txt"), "kept");
}

namespace {
// Reads the folder's access list as SDDL text and looks for entries of broad groups. An entry
// there ends in its trustee, as in (A;;FA;;;WD), so ";;;WD)" matches Everyone, BU the built-in
// users, AU authenticated users and IU interactive ones.
void ExpectAdministratorsAndSystemOnly(const std::wstring& folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                     &text, nullptr));
    // Copied before the buffer is freed. The text and the descriptor are both released with
    // LocalFree; dacl points into the descriptor and is not freed by itself.
    const std::wstring sddl = text;
    LocalFree(text);
    LocalFree(sd);
    for (const wchar_t* everyone : {L";;;WD)", L";;;BU)", L";;;AU)", L";;;IU)"})
        EXPECT_EQ(sddl.find(everyone), std::wstring::npos) << Utf8(sddl);
}
}  // namespace

TEST_F(CUnPackTest, FolderIsForAdministratorsAndSystemOnly) {
    // Fresh, and left over by someone else with default security and a
    // subfolder that keeps it from going: that one is never reused, a folder
    // of its own beside it is made instead.
    for (bool leftOver : {false, true}) {
        ResetHeadState();
        const std::wstring base = Folder().substr(0, Folder().size() - 1);
        if (leftOver) {
            ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
            ASSERT_TRUE(CreateDirectoryW((base + L"\\sub").c_str(), nullptr));
        }
        CUnPack unpack;
        std::wstring folder = unpack.GetFolder();
        if (leftOver) {
            // "unpack-" and eight hex digits.
            ASSERT_EQ(folder.size(), base.size() + 10) << Utf8(folder);
            EXPECT_EQ(folder.substr(0, base.size() + 1), base + L"-");
            // The first character after the dash that is not a hex digit must be the closing
            // backslash. With the length checked above, dash, digits and backslash make 10, which
            // leaves exactly eight digits.
            EXPECT_EQ(folder.find_first_not_of(L"0123456789ABCDEF", base.size() + 1), folder.size() - 1);
            EXPECT_EQ(Listing(folder), std::set<std::wstring>{}) << "empty: only this run writes there";
            EXPECT_TRUE(Exists(base + L"\\sub")) << "what someone else left stays";
        } else {
            EXPECT_EQ(folder, base + L"\\");
        }
        // The access check and Exists below take the folder without its trailing backslash.
        folder.pop_back();
        ExpectAdministratorsAndSystemOnly(folder);
        unpack.DeleteFolder();
        EXPECT_FALSE(Exists(folder));
    }
    // Removes the left-over folder with its subfolder, which DeleteFolder did not touch, so that
    // later tests find the usual path free.
    RemoveTree(Folder());
}

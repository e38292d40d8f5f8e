/*
 * Checks on the real file system how a session empties its download folder, and how it starts
 * Elevator.exe. The folder tests build a tree with Make, run CleanDownloadPath and then compare
 * both what is left on the disk and what was logged. Exact log comparisons work because the log is
 * deleted after the session has been created. The second fixture puts a double of Elevator.exe in
 * the log's folder and reads the record it leaves behind to see how it was started.
 */
#include <shlobj.h>

#include "SessionFixture.h"
#include "WinHandle.h"

using namespace updatertest;

namespace {
class DownloadFolderTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        m_session = std::make_unique<CVRUpdateUtil>();
        // The path comes from the session itself, so the session has to exist before anything can
        // be removed or made there.
        m_download = m_session->GetDownloadPath();
        RemoveTree(m_download);
        // Last, so that nothing logged during the setup counts in the tests that compare the whole
        // log.
        DeleteLog();
    }
    void TearDown() override {
        RemoveTree(m_download);
        SessionFixture::TearDown();
    }
    // Makes each part of the path in turn, and with file set the last part becomes a file.
    // Make(L"a\\b\\c\\deep.bin", true) creates a, a\b and a\b\c and then writes deep.bin. A folder
    // that exists already only makes CreateDirectoryW fail, which is ignored, so several calls can
    // share parents.
    void Make(const std::wstring& relative, bool file = false) {
        std::wstring path = m_download;
        // Creates missing parents of the download folder too, which CreateDirectoryW would not do.
        SHCreateDirectoryExW(nullptr, m_download.c_str(), nullptr);
        size_t start = 0;
        // The last part ends at relative.size(), which puts start one past the size and ends the
        // loop.
        while (start <= relative.size()) {
            size_t slash = relative.find(L'\\', start);
            if (slash == std::wstring::npos) slash = relative.size();
            path += L"\\" + relative.substr(start, slash - start);
            bool last = slash == relative.size();
            if (last && file)
                WriteBytes(path, "content");
            else
                CreateDirectoryW(path.c_str(), nullptr);
            start = slash + 1;
        }
    }
    bool Exists(const std::wstring& relative) const {
        // An empty name asks for the download folder itself.
        std::wstring path = relative.empty() ? m_download : m_download + L"\\" + relative;
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::wstring m_download;
};
}  // namespace

TEST_F(DownloadFolderTest, DownloadFolderOfThePlatform) {
    wchar_t common[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common), S_OK);
    EXPECT_EQ(m_download, std::wstring(common) + L"\\Veltrana\\Veltrana Software Updater\\Win-Orvane\\Download");
}

TEST_F(DownloadFolderTest, NestedFoldersAreRemovedDepthFirst) {
    Make(L"package.exe", true);
    Make(L"a\\b\\c\\deep.bin", true);
    Make(L"a\\side.txt", true);
    Make(L"empty");
    m_session->CleanDownloadPath();
    // A folder can only be removed when it is empty, so this one check covers everything made
    // above.
    EXPECT_FALSE(Exists(L""));
    auto log = LogMessages();
    std::wstring pattern = m_download + L"\\a\\b\\*.*";
    EXPECT_NE(std::find(log.begin(), log.end(), L"Find delete path:" + m_download + L"\\*.* success"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), L"Find delete path:" + pattern + L" success"), log.end());
    // The five are the download folder, a, a\b, a\b\c and empty; deleted files and removed folders
    // add no line.
    EXPECT_EQ(log.size(), 5u) << "one line per folder searched, nothing else";
}

TEST_F(DownloadFolderTest, FileThatCannotBeDeletedKeepsItsFolders) {
    Make(L"a\\b\\locked.bin", true);
    Make(L"a\\b\\other.bin", true);
    Make(L"top.bin", true);
    std::wstring locked = m_download + L"\\a\\b\\locked.bin";
    {
        // The handle shares reading but not deleting, so DeleteFileW fails while it is open. The
        // block closes it before TearDown removes the tree.
        WinHandle holder(
            CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        m_session->CleanDownloadPath();
    }
    // Only the folders above the locked file stay. The checks after this one show that the failure
    // does not stop the walk: its neighbour and the file at the top are still deleted.
    for (const wchar_t* kept : {L"", L"a", L"a\\b", L"a\\b\\locked.bin"}) EXPECT_TRUE(Exists(kept)) << Utf8(kept);
    EXPECT_FALSE(Exists(L"a\\b\\other.bin"));
    EXPECT_FALSE(Exists(L"top.bin"));
    auto log = LogMessages();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::wstring& m) { return m.rfind(L"Delete file failed:", 0) == 0; }),
              1);
    EXPECT_TRUE(LogHas(L"Delete file failed:" + locked));
    // Each folder that stays says so, deepest first; 145: not empty.
    std::vector<LogEntry> kept;
    // ReadLog is used here because its entries carry the error code as a field besides the message
    // text.
    for (const LogEntry& entry : ReadLog())
        if (entry.message.rfind(L"RemoveDirectoryW of ", 0) == 0) kept.push_back(entry);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].message, L"RemoveDirectoryW of " + m_download + L"\\a\\b failed, error 145");
    EXPECT_EQ(kept[1].message, L"RemoveDirectoryW of " + m_download + L"\\a failed, error 145");
    EXPECT_EQ(kept[2].message, L"RemoveDirectoryW of " + m_download + L" failed, error 145");
    for (const LogEntry& entry : kept) EXPECT_EQ(entry.error, 145);
}

// The folder itself held open by someone who shares no deleting: it is
// emptied, stays, and its line gives the reason (32: sharing violation).
TEST_F(DownloadFolderTest, FolderHeldOpenStaysWithItsReason) {
    Make(L"package.exe", true);
    {
        // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
        WinHandle holder(CreateFileW(m_download.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(holder);
        m_session->CleanDownloadPath();
    }
    EXPECT_TRUE(Exists(L""));
    EXPECT_FALSE(Exists(L"package.exe"));
    const auto log = ReadLog();
    // One line for the search and one for the folder that stays; deleting package.exe is not
    // logged.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].message, L"Find delete path:" + m_download + L"\\*.* success");
    EXPECT_EQ(log[1].message, L"RemoveDirectoryW of " + m_download + L" failed, error 32");
    EXPECT_EQ(log[1].error, 32);
}

TEST_F(DownloadFolderTest, MissingFolderIsOnlyLogged) {
    // SetUp removed the folder and nothing made it again, so the session stops at its own check
    // for existence. DeleteFolderTree, called directly below, gets as far as the search and logs
    // that it failed.
    m_session->CleanDownloadPath();
    EXPECT_EQ(LogMessages(), std::vector<std::wstring>{L"CleanDownloadPath PathFileExists return failed"});
    DeleteLog();
    DownloadFolder::DeleteFolderTree(m_download);
    EXPECT_EQ(LogMessages(), std::vector<std::wstring>{L"Find delete path:" + m_download + L"\\*.* failed"});
}

// Needs no fixture, because the decision depends only on attributes and a name. It is therefore
// tested even where no link can be made.
TEST(DeleteFolderTreeDecision, LinksAreRemovedNeverFollowed) {
    using E = DownloadFolder::TreeEntry;
    struct Case {
        DWORD attributes;
        const wchar_t* name;
        E entry;
    };
    constexpr DWORD dir = FILE_ATTRIBUTE_DIRECTORY, link = FILE_ATTRIBUTE_REPARSE_POINT;
    // The dot names are skipped only for folders: a file called ".." is still a file, and "..." is
    // an ordinary name. A reparse point counts as a link only together with the directory
    // attribute; a link to a file is handled as a file.
    for (Case c :
         {Case{dir, L".", E::Skip}, Case{dir, L"..", E::Skip}, Case{dir, L"sub", E::Folder},
          Case{dir | FILE_ATTRIBUTE_READONLY, L"sub", E::Folder}, Case{dir | link, L"junction", E::Link},
          Case{dir | link | FILE_ATTRIBUTE_HIDDEN, L"...", E::Link}, Case{FILE_ATTRIBUTE_NORMAL, L"f", E::File},
          Case{FILE_ATTRIBUTE_ARCHIVE, L"..", E::File}, Case{link, L"file-link", E::File}})
        EXPECT_EQ(DownloadFolder::ClassifyEntry(c.attributes, c.name), c.entry)
            << std::hex << c.attributes << " " << Utf8(c.name);
}

// A directory link inside the folder, made the way this system allows.
TEST_F(DownloadFolderTest, DirectoryLinkInsideTheFolderIsNotFollowed) {
    std::wstring target = TempFolder(L"link-target");
    // This file would be lost if the cleaning went through the link.
    WriteBytes(target + L"\\precious.txt", "keep me");
    Make(L"sub");
    std::wstring linkPath = m_download + L"\\sub\\link";
    if (!MakeDirectoryLink(linkPath, target)) {
        RemoveTree(target);
        GTEST_SKIP() << "no directory links here (error " << GetLastError() << "); the decision is tested above";
    }
    DWORD attributes = GetFileAttributesW(linkPath.c_str());
    // Without a real reparse point the rest of the test would prove nothing about links.
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    m_session->CleanDownloadPath();
    EXPECT_EQ(ReadBytes(target + L"\\precious.txt"), "keep me");
    // A search line for the link's path would mean that the cleaning had gone into it.
    EXPECT_FALSE(LogHas(L"Find delete path:" + linkPath + L"\\*.* success"));
    // Windows removes the link; Wine cannot remove a Unix link through
    // Win32 at all, and the failure is logged.
    if (GetFileAttributesW(linkPath.c_str()) == INVALID_FILE_ATTRIBUTES)
        EXPECT_TRUE(LogHas(L"Removed the link " + linkPath + L", not what it points to"));
    else
        EXPECT_TRUE(LogHas(L"Delete link failed:" + linkPath));
    // Takes away a link that the cleaning had to leave, before its target goes.
    RemoveDirectoryLink(linkPath);
    RemoveTree(target);
}

namespace {
class LaunchElevatorTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        m_elevator = GetExecutableFolderPath() + L"\\Elevator.exe";
        m_record = GetExecutableFolderPath() + L"\\Elevator.record.txt";
        CopyFileW(ElevatorPath().c_str(), m_elevator.c_str(), FALSE);
        // An old record would satisfy the wait for the new process's output.
        DeleteFileW(m_record.c_str());
    }
    void TearDown() override {
        EXPECT_TRUE(RemoveElevator());
        DeleteFileW(m_record.c_str());
        SessionFixture::TearDown();
    }
    // The double a test launched may still be running; its image cannot be
    // deleted until it ends, so wait for the file to be gone.
    bool RemoveElevator() const {
        // A file that is already gone counts as removed, so TearDown also passes after a test that
        // removed the double itself.
        return WaitUntil([&] { return DeleteFileW(m_elevator.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; });
    }
    static std::wstring GetExecutableFolderPath() {
        std::wstring log = LogPath();
        // Cuts the log's path at its last backslash; the tests take that folder as the
        // executable's.
        return log.substr(0, log.rfind(L'\\'));
    }
    std::wstring m_elevator, m_record;
};
}  // namespace

TEST_F(LaunchElevatorTest, StartsTheInstallerHiddenFromTheUpdatersFolder) {
    // Both names contain a space, which shows that they reach the command line as they are,
    // without quotes.
    m_machine.platform = L"Win Orvane";
    m_machine.product = L"Orvane Host";
    InstallMachine();
    CVRUpdateUtil session;
    ASSERT_TRUE(session.LaunchElevator());
    // The started process runs on its own after LaunchElevator returns. The test takes show= as
    // the sign that the record is complete.
    ASSERT_TRUE(WaitUntil([&] { return ReadBytes(m_record).find("show=") != std::string::npos; }));
    std::string record = ReadBytes(m_record);
    EXPECT_NE(record.find("cmdline=Elevator.exe Win Orvane Orvane Host\n"), std::string::npos) << record;
    EXPECT_NE(record.find("cwd=" + Utf8(GetExecutableFolderPath())), std::string::npos) << record;
    // 0 is SW_HIDE.
    EXPECT_NE(record.find("show=0"), std::string::npos) << record;
}

TEST_F(LaunchElevatorTest, MissingInstallerFails) {
    ASSERT_TRUE(RemoveElevator());
    CVRUpdateUtil session;
    DeleteLog();
    EXPECT_FALSE(session.LaunchElevator());
    // Error 2 is ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(LogMessages(), std::vector<std::wstring>{L"CreateProcessW of Elevator.exe failed, error 2"});
}

// The names in the Windows directory's Temp folder that anyone may create
// first: the head writes only through a plain file of its own.
#include <gtest/gtest.h>

#include "PlainFile.h"
#include "UnpackTestSupport.h"
#include "WinHandle.h"

using namespace unpacktest;

class PlainFileTest : public testing::Test {
protected:
    void SetUp() override {
        m_ws = Workspace(L"plain-file");
        m_name = m_ws + L"\\unpack.log.txt";
        m_outside = m_ws + L"\\outside.txt";
        WriteFile(m_outside, "someone else's");
    }
    void TearDown() override { RemoveTree(m_ws); }
    std::wstring m_ws, m_name, m_outside;
};

TEST_F(PlainFileTest, APlainFileIsUsedALinkIsReplaced) {
    struct Case {
        const char* name;
        bool link;  // made first as a hard link to the file outside
        bool replaced;
    } cases[] = {{"no file yet", false, false}, {"a hard link", true, true}};
    for (const Case& c : cases) {
        DeleteFileW(m_name.c_str());
        if (c.link) {
            ASSERT_TRUE(CreateHardLinkW(m_name.c_str(), m_outside.c_str(), nullptr)) << GetLastError();
        }
        bool replaced = false;
        {
            WinHandle file =
                PlainFile::Open(m_name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &replaced);
            ASSERT_TRUE(file) << c.name << ": error " << GetLastError();
            EXPECT_TRUE(PlainFile::IsPlain(file.Get())) << c.name;
            DWORD written = 0;
            ::WriteFile(file.Get(), "ours", 4, &written, nullptr);
        }
        EXPECT_EQ(replaced, c.replaced) << c.name;
        EXPECT_EQ(ReadFile(m_name), "ours") << c.name;
        EXPECT_EQ(ReadFile(m_outside), "someone else's") << c.name;
    }
    // A plain file already there is appended to.
    WinHandle file = PlainFile::Open(m_name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE);
    DWORD written = 0;
    ::WriteFile(file.Get(), "+", 1, &written, nullptr);
    file.Reset();
    EXPECT_EQ(ReadFile(m_name), "ours+");
}

// Held as the head holds the batch output while run.bat runs: the
// interpreter's redirection still opens and truncates it by name, but
// nobody can rename it or delete it to put a link in its place.
TEST_F(PlainFileTest, AHeldNameCannotBeSwapped) {
    WriteFile(m_name, "the previous run's output");
    WinHandle held = PlainFile::Open(m_name.c_str(), FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(held) << GetLastError();
    EXPECT_FALSE(MoveFileW(m_name.c_str(), (m_ws + L"\\moved.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(m_name.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    WinHandle redirection(CreateFileW(m_name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(redirection) << GetLastError();
    DWORD written = 0;
    ::WriteFile(redirection.Get(), "output", 6, &written, nullptr);
    redirection.Reset();
    held.Reset();
    EXPECT_EQ(ReadFile(m_name), "output");
}

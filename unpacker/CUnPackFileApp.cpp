#include "CUnPackFileApp.h"

#include <shellapi.h>

#include "CUnPack.h"
#include "CUtility.h"
#include "PlainFile.h"
#include "ResourceText.h"
#include "WinHandle.h"

namespace {
const wchar_t kTag[] = L"CUnPackFileApp::InitInstance";
const wchar_t kWaitTag[] = L"CUnPackFileApp::WaitForExit";
constexpr DWORD kPollMilliseconds = 3000;

// Gives the extracted files back: out of the folder first (our current
// directory, set by us or by the shell for the launch, would keep it), then
// the folder goes.
struct DeleteExtractedFiles {
    std::wstring folder;
    void operator()(CUnPack* unpack) const {
        SetCurrentDirectoryW((folder + L"..").c_str());
        unpack->DeleteFolder();
    }
};
using ExtractedFiles = HandleOwner<CUnPack*, DeleteExtractedFiles>;

// A system folder by the call that names it (GetSystemWindowsDirectoryW,
// GetSystemDirectoryW); empty when it cannot be had.
std::wstring SystemFolder(UINT(WINAPI* name)(LPWSTR, UINT)) {
    wchar_t dir[MAX_PATH] = L"";
    UINT n = name(dir, MAX_PATH);
    return (n > 0 && n < MAX_PATH) ? dir : L"";
}
}  // namespace

CUnPackFileApp::CUnPackFileApp(const CNamedMutex& guard) : m_guard(guard) {}

void CUnPackFileApp::LimitLibrarySearch() {
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) s_libraryLimitError = GetLastError();
}

std::wstring CUnPackFileApp::ChooseInterpreter(DWORD osMajor, bool wow64, const std::wstring& systemWindowsDir,
                                               const std::wstring& systemDir) {
    if (osMajor >= 6 && wow64) return systemWindowsDir + L"\\sysnative\\cmd.exe";
    return systemDir + L"\\cmd.exe";
}

CUnPackFileApp::LaunchRequest CUnPackFileApp::BuildRequest(const std::vector<std::wstring>& arguments,
                                                           const std::wstring& folder, const std::wstring& interpreter,
                                                           const std::wstring& logPath) {
    LaunchRequest request;
    if (arguments.size() < 2) {
        request.file = interpreter;
        request.parameters = L"/c run.bat > " + logPath + L".txt";
        request.show = SW_HIDE;
        return request;
    }
    request.file = arguments[0];
    for (size_t i = 1; i < arguments.size(); ++i) request.parameters += arguments[i] + L" ";
    request.directory = folder;
    request.show = SW_SHOWNORMAL;
    return request;
}

CUnPackFileApp::ProcessEnd CUnPackFileApp::WaitForExit(HANDLE process, DWORD pollMilliseconds) {
    bool codeFailureLogged = false;
    for (;;) {
        const DWORD waited = WaitForSingleObject(process, pollMilliseconds);
        const DWORD waitError = waited == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS;
        DWORD code = STILL_ACTIVE;
        if (GetExitCodeProcess(process, &code)) {
            if (code != STILL_ACTIVE || waited == WAIT_OBJECT_0) return {true, true, code};
            if (waited == WAIT_FAILED) Sleep(pollMilliseconds);
            continue;
        }
        // Once: a handle without the right to read the code fails every poll.
        if (!codeFailureLogged) {
            CUtility::Log(L"[%s] GetExitCodeProcess failed, error %u", kWaitTag, GetLastError());
            codeFailureLogged = true;
        }
        if (waited == WAIT_OBJECT_0) return {true, false, 0};
        if (waited == WAIT_FAILED) {
            SetLastError(waitError);
            CUtility::Log(L"[%s] WaitForSingleObject failed, error %u", kWaitTag, waitError);
            return {false, false, 0};
        }
        // Still running: its handle tells when it has ended.
    }
}

bool CUnPackFileApp::InitInstance() {
    if (m_guard.AlreadyExists()) {
        MessageBoxW(nullptr, LoadResourceText(m_hInstance, 129).c_str(), LoadResourceText(m_hInstance, 130).c_str(),
                    MB_OK | MB_ICONINFORMATION);
        return false;
    }
    CUtility::OSInfo();
    if (s_libraryLimitError != ERROR_SUCCESS) {
        SetLastError(s_libraryLimitError);
        CUtility::Log(L"[%s] SetDefaultDllDirectories failed, error %u", kTag, s_libraryLimitError);
    }

    CUnPack unpack;
    if (!unpack.Run()) {
        // Whatever run.bat would find now is not this package's.
        CUtility::Log(L"[%s] execute skipped: the extraction did not start", kTag);
        return false;
    }

    const std::wstring folder = unpack.GetFolder();
    const bool batch = m_arguments.size() < 2;
    if (batch) SetCurrentDirectoryW(folder.c_str());
    const std::wstring interpreter =
        ChooseInterpreter(CUtility::GetOsVersion().major, CUtility::IsWow64(), SystemFolder(GetSystemWindowsDirectoryW),
                          SystemFolder(GetSystemDirectoryW));
    const LaunchRequest request = BuildRequest(m_arguments, folder, interpreter, CUtility::GetLogPath());
    CUtility::Log(L"[%s] dir:%s file:%s param:%s", kTag, folder.c_str(), request.file.c_str(),
                  request.parameters.c_str());
    if (batch && !unpack.IsFolderUsable()) {
        // run.bat would be taken from wherever the link points.
        CUtility::Log(L"[%s] execute skipped: the extraction folder is not usable", kTag);
        return false;
    }
    // From here on every way out deletes the extracted files, but those on
    // which a started program may still be working.
    ExtractedFiles extracted(&unpack, DeleteExtractedFiles{folder});
    // The batch output is opened by name by the interpreter: held open here
    // without delete sharing (after a link in its place was replaced), the
    // name keeps leading to that plain file until run.bat has ended.
    WinHandle batchOutput;
    if (batch) {
        const std::wstring output = CUtility::GetLogPath() + L".txt";
        bool replaced = false;
        batchOutput = PlainFile::Open(output.c_str(), FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &replaced);
        if (replaced) CUtility::Log(L"[%s] %s was a link to another file: replaced", kTag, output.c_str());
        if (!batchOutput) {
            CUtility::Log(L"[%s] %s cannot be had as a file of its own, error %u", kTag, output.c_str(),
                          GetLastError());
            CUtility::Log(L"[%s] execute skipped: the batch output would go elsewhere", kTag);
            return false;
        }
    }

    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    sei.lpVerb = L"open";
    sei.lpFile = request.file.c_str();
    sei.lpParameters = request.parameters.c_str();
    sei.lpDirectory = request.directory.empty() ? nullptr : request.directory.c_str();
    sei.nShow = request.show;
    if (!ShellExecuteExW(&sei)) {
        CUtility::Log(L"[%s] ShellExecuteEx of %s failed, error %u", kTag, request.file.c_str(), GetLastError());
        CUtility::Log(L"[%s] execute fail", kTag);
        // Nothing started: the next run removes the left-over folder.
        extracted.Detach();
        return false;
    }
    CUtility::Log(L"[%s] execute ok 0x%08X", kTag, static_cast<unsigned>(reinterpret_cast<uintptr_t>(sei.hProcess)));
    WinHandle process(sei.hProcess);
    if (!process) {
        // Nothing to wait for: what was started may still need the files.
        extracted.Detach();
        return false;
    }

    CUtility::Log(L"[%s] execute wait pid:%d", kTag, static_cast<int>(GetProcessId(process.Get())));
    const ProcessEnd end = WaitForExit(process.Get(), kPollMilliseconds);
    process.Reset();
    if (!end.ended) {
        CUtility::Log(L"[%s] execute not waited for: the extracted files stay", kTag);
        extracted.Detach();
        return false;
    }
    extracted.Reset();
    if (end.codeKnown)
        CUtility::Log(L"[%s] execute done code:%d", kTag, static_cast<int>(end.code));
    else
        CUtility::Log(L"[%s] execute done, exit code unknown", kTag);
    return false;
}

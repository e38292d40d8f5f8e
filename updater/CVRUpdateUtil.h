#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "CWorkerThread.h"
#include "ProgressTable.h"
#include "SharedString.h"
#include "VSUApiTable.h"
#include "VSUClientTable.h"
#include "WinHandle.h"

// The update session: one per run. Holds the service binding, the settings,
// the installed version and the state of the query and download threads.
// The dialogs poll its flags; the workers and the service's callbacks write
// them (atomics, so no access races).
class CVRUpdateUtil {
public:
    CVRUpdateUtil();
    virtual ~CVRUpdateUtil();
    CVRUpdateUtil(const CVRUpdateUtil&) = delete;
    CVRUpdateUtil& operator=(const CVRUpdateUtil&) = delete;

    // Binding to the updater service; the result is kept in m_bInitialized.
    bool InitVSU();
    void CloseVSU();
    static bool LoadVSUApi(const std::wstring& path, VSUApiTable& table);
    static bool LoadVSUClient(const std::wstring& path, VSUClientTable& table);
    static void SetPlatformAutoUpgrade(int enable);

    // Settings, read from the machine hive's 32-bit view.
    static void GetVSUName();
    static void GetVSUProductName();
    static std::wstring GetCurrentVersion();
    static bool IsOrvaneAutoUpgradeEnabled();
    static std::wstring GetInstallPath();
    static std::wstring GetPackagesGzURL();
    static std::wstring GetPackageInfoURL();
    static std::wstring DefaultPackagesGzURL(const std::wstring& platform);
    static std::wstring DefaultPackageInfoURL();

    // Version query.
    bool QueryVRSVer();
    bool IsNewVersionAvailable();
    int QueryStop();
    static uint32_t ParseVersion(const std::wstring& text);

    // Package download.
    bool DownLoadPackage();
    int DownloadStop();

    // How long a stop of either worker waits for the service's end report
    // (CWorkerThread::kStopGrace unless a test shortens it).
    void SetStopGrace(DWORD milliseconds) {
        m_query.SetStopGrace(milliseconds);
        m_download.SetStopGrace(milliseconds);
    }

    // Download folder and installer.
    void CleanDownloadPath();
    static std::wstring GetDownloadPath();
    static void DeleteFolderTree(const std::wstring& folder);
    // Removes a directory link itself, never what it points to.
    static void RemoveLink(const std::wstring& link);
    static bool LaunchElevator();
    // What the folder deletion does with one entry of a folder.
    enum class TreeEntry { Skip, File, Folder, Link };
    static TreeEntry ClassifyEntry(DWORD attributes, const wchar_t* name);

    // Class-wide: the service's callbacks get no session.
    static SharedString m_strPlatformName;
    static SharedString m_strProductName;
    static SharedString m_strNewVersion;
    static std::atomic<uint64_t> m_ullNewSize;
    static std::atomic<uint64_t> m_ullDownloaded;

private:
    VSUApiTable m_api;
    VSUClientTable m_client;
    std::atomic<BOOL> m_initialized{FALSE};
    int m_savedSpeedLimit = 0;
    std::wstring m_packagesGzUrl;
    std::wstring m_packageInfoUrl;
    std::wstring m_currentVersion;
    BOOL m_orvaneAutoUpgrade = FALSE;

    // The context of the product callbacks; left to the service for good
    // when it let a stop's grace run out (see the destructor).
    std::unique_ptr<ProgressTable> m_progress = std::make_unique<ProgressTable>();
    std::atomic<BOOL> m_queryReturned{FALSE};
    CWorkerThread m_query;
    CWorkerThread m_download;

public:
    // The session's state under its own names, for reading: only the
    // session's operations, its workers and the service's callbacks change it.
    const std::atomic<BOOL>& m_bInitialized = m_initialized;  // set by InitVSU, cleared by CloseVSU
    const int& m_nSavedSpeedLimit = m_savedSpeedLimit;
    const std::wstring& m_strPackagesGzURL = m_packagesGzUrl;
    const std::wstring& m_strPackageInfoURL = m_packageInfoUrl;
    const std::wstring& m_strCurrentVersion = m_currentVersion;
    const BOOL& m_bOrvaneAutoUpgrade = m_orvaneAutoUpgrade;
    const std::atomic<BOOL>& m_bQueryFinished = m_query.finished;
    const std::atomic<BOOL>& m_bQueryRunning = m_query.running;
    const std::atomic<BOOL>& m_bQueryReturned = m_queryReturned;
    const std::atomic<BOOL>& m_bQueryStop = m_query.stop;
    const std::atomic<BOOL>& m_bDownloadFinished = m_download.finished;
    const std::atomic<BOOL>& m_bDownloadRunning = m_download.running;
    const std::atomic<BOOL>& m_bDownloadStop = m_download.stop;
    ProgressTable& m_mapProgress = *m_progress;
    // The events the service's end reports set; null until a worker made them.
    HANDLE QueryEvent() const { return m_query.Event(); }
    HANDLE DownloadEvent() const { return m_download.Event(); }

    HANDLE QuitEvent() const { return m_hQuitEvent.Get(); }

    // Service callbacks.
    static void VSU_CALL QueryBegin(void* context);
    static void VSU_CALL QueryProduct(void* context, const wchar_t* platform, const wchar_t* product, uint32_t kind,
                                      uint64_t size, const wchar_t* version, const wchar_t* title);
    static void VSU_CALL QueryEnd(void* context);
    static void VSU_CALL ErrorHandler(void* context, const wchar_t* platform, const wchar_t* product,
                                      uint32_t errorCode);
    static void VSU_CALL DownloadBegin(void* context);
    static void VSU_CALL ProductBegin(void* context, const wchar_t* platform, const wchar_t* product, uint64_t size,
                                      const wchar_t* text1, const wchar_t* text2, uint32_t value, const wchar_t* text3);
    static void VSU_CALL ProductProgress(void* context, const wchar_t* platform, const wchar_t* product, uint64_t done);
    static void VSU_CALL ProductEnd(void* context, const wchar_t* platform, const wchar_t* product, uint64_t size);
    static void VSU_CALL DownloadEnd(void* context);

private:
    // The parts of the two workers' runs that are their own.
    void QueryConnected();
    void QueryDisconnected();
    void DownloadConnected();
    bool RunQuery();
    int RunDownload();

    WinHandle m_hQuitEvent;
    bool m_queryAnswered = false;  // the query thread's, between its two parts
};

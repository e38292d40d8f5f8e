/*
 * Runs update sessions against test libraries that note the calls they receive in a journal.
 * Install writes a Machine's settings to the registry and a scenario file sets the libraries'
 * answers, so both must come before the session that uses them. The constructor reads the
 * settings, InitVSU loads the libraries and registers the platform, and the destructor undoes what
 * was switched. Tests therefore clear the log or journal between these stages and often close the
 * session's scope before comparing, since part of the expected calls happens only on destruction.
 */
#include "RegistryKeys.h"
#include "SessionFixture.h"

using namespace updatertest;

namespace {
class CVRUpdateUtilTest : public SessionFixture {
protected:
    // A service folder that lacks VSUAPI.dll.
    std::wstring OnlyClientFolder() {
        std::wstring folder = TempFolder(L"only-client");
        CopyFileW((m_folder + L"\\VSUClient.dll").c_str(), (folder + L"\\VSUClient.dll").c_str(), FALSE);
        return folder;
    }
};

// Builds a journal line with tabs between the fields. An empty field after the first keeps its
// tab, so {"PlatformRegster", "", gz, info} has two tabs in a row, as the case without a platform
// name needs.
std::wstring Joined(std::initializer_list<std::wstring> fields) {
    std::wstring line;
    for (const std::wstring& field : fields) line += (line.empty() ? L"" : L"\t") + field;
    return line;
}
}  // namespace

TEST_F(CVRUpdateUtilTest, ConstructionReadsSettingsAndInstalledVersion) {
    CVRUpdateUtil session;
    EXPECT_EQ(session.m_strPlatformName, kPlatform);
    EXPECT_EQ(session.m_strProductName, kProduct);
    EXPECT_EQ(session.m_strCurrentVersion, L"2.0.0.6");
    // Stays false until InitVSU has succeeded.
    EXPECT_FALSE(session.m_bInitialized);
    EXPECT_NE(session.QuitEvent(), nullptr);
    EXPECT_EQ(
        session.m_strPackagesGzURL,
        L"http://update.veltrana.com/file_system/apt_repository/dists/Win-Orvane/released/binary-i386/Packages.gz");
    EXPECT_EQ(session.m_strPackageInfoURL,
              L"http://update.veltrana.com/VCDN_SN/?Mod=XMLInfo&op=vluinfo&ver=2.0&fileid={BTID}");
    // The whole log is compared, so an extra line written during construction fails the test.
    EXPECT_EQ(LogMessages(), (std::vector<std::wstring>{L"GetVSUName:Win-Orvane", L"GetVSUProductName:Orvane",
                                                        L"Current VRS version:2.0.0.6"}));
    EXPECT_TRUE(Journal(true).empty()) << "construction does not talk to the service";
}

TEST_F(CVRUpdateUtilTest, InstalledVersionFromTheUninstallEntries) {
    const std::wstring second = std::wstring(kUninstallEntry) + L"2", third = std::wstring(kUninstallEntry) + L"3";
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the two extra key names
        // are passed in as arguments.
        void (*prepare)(const std::wstring& second, const std::wstring& third);
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"no entry", [](const std::wstring&, const std::wstring&) { DeleteKey(kUninstallEntry); }, L""},
        {"DisplayVersion not a string",
         [](const std::wstring&, const std::wstring&) { SetDword(kUninstallEntry, L"DisplayVersion", 2); }, L""},
        {"name differs in case",
         [](const std::wstring&, const std::wstring&) {
             // The comparison respects case, so this entry is not recognised.
             SetString(kUninstallEntry, L"DisplayName", L"veltrana orvane");
         },
         L""},
        {"name contains the product",
         [](const std::wstring&, const std::wstring&) {
             // The product name may stand anywhere in the display name.
             SetString(kUninstallEntry, L"DisplayName", L"The Veltrana Orvane Host (x86)");
         },
         L"2.0.0.6"},
        // The registry lists subkeys by name, whatever order they were made
        // in: VeltranaOrvaneTest, VeltranaOrvaneTest2, VeltranaOrvaneTest3.
        // The first of them does not match here, and the third was made first.
        {"several entries: the first the registry lists",
         [](const std::wstring& s, const std::wstring& t) {
             SetString(kUninstallEntry, L"DisplayName", L"Veltrana Viewer");
             SetString(t, L"DisplayName", L"Veltrana Orvane Viewer");
             SetString(t, L"DisplayVersion", L"3.0.0.0");
             SetString(s, L"DisplayName", L"Veltrana Orvane");
             SetString(s, L"DisplayVersion", L"1.9.0.0");
         },
         L"1.9.0.0"},
    };
    for (const Case& c : cases) {
        // Each case changes the uninstall entry, so the settings are installed afresh first.
        Install(m_machine);
        c.prepare(second, third);
        // Cleared for each case so that the version line found below belongs to this call. An
        // empty version is logged too, as the bare prefix.
        DeleteLog();
        EXPECT_EQ(UpdateSettings::GetCurrentVersion(), c.expected) << c.what;
        EXPECT_TRUE(LogHas(L"Current VRS version:" + std::wstring(c.expected))) << c.what;
    }
}

TEST_F(CVRUpdateUtilTest, PackageUrlsAndTheirDefaults) {
    const std::wstring defaultInfo =
        L"http://update.veltrana.com/VCDN_SN/?Mod=XMLInfo&op=vluinfo&ver=2.0&fileid={BTID}";
    struct Case {
        const char* what;
        Machine machine;
        std::wstring gz, info;
    };
    Machine noKey = m_machine, noValues = m_machine, noName = m_machine;
    noKey.platformKey = false;
    // The empty address also marks this case for the loop, which then deletes both address values
    // while the platform key remains.
    noValues.packagesGzUrl = L"";
    noName.platform = L"";
    noName.platformKey = false;
    // Only a missing platform key brings the default addresses. A key that exists without the
    // values gives empty ones. An empty platform name leaves an empty path segment,
    // "dists//released", in the default.
    const Case cases[] = {
        {"values", m_machine, m_machine.packagesGzUrl, m_machine.packageInfoUrl},
        {"no platform key", noKey,
         L"http://update.veltrana.com/file_system/apt_repository/dists/Win-Orvane/released/binary-i386/Packages.gz",
         defaultInfo},
        {"key without the values", noValues, L"", L""},
        {"no platform name", noName,
         L"http://update.veltrana.com/file_system/apt_repository/dists//released/binary-i386/Packages.gz", defaultInfo},
    };
    for (const Case& c : cases) {
        Install(c.machine);
        // Installing an empty address is not enough for this case: the values themselves have to
        // be absent.
        if (c.machine.packagesGzUrl.empty()) {
            DeleteValue(RegistryKeys::kPlatformsPrefix + c.machine.platform, L"PackagesGzURL");
            DeleteValue(RegistryKeys::kPlatformsPrefix + c.machine.platform, L"PackageInfoURL");
        }
        {
            CVRUpdateUtil session;
            ClearJournal(m_folder);
            // Binding succeeds even with empty addresses; they are handed to the service as they
            // are.
            EXPECT_TRUE(session.InitVSU()) << c.what;
            EXPECT_EQ(session.m_strPackagesGzURL, c.gz) << c.what;
            EXPECT_EQ(session.m_strPackageInfoURL, c.info) << c.what;
            auto journal = Journal();
            // Searched for rather than compared as a whole, because binding makes other calls
            // around the registration.
            EXPECT_NE(std::find(journal.begin(), journal.end(),
                                Joined({L"PlatformRegster", c.machine.platform, c.gz, c.info})),
                      journal.end())
                << c.what;
        }
    }
}

// The line "InitVSU ..." says only that a library is missing; the line before
// it says which one, or which of its names, and the error.
TEST_F(CVRUpdateUtilTest, BindingFailuresAndTheirLogLines) {
    const std::wstring onlyClient = OnlyClientFolder();
    const std::wstring noApiName = DoubleFolder(L"vsu-no-ProductUninstallNoWait");
    const std::wstring noClientName = DoubleFolder(L"vsu-no-VSUIsUpgradeEnabled");
    struct Case {
        const char* what;
        std::wstring installPath;
        std::string scenario;
        std::vector<std::wstring> lines;
        bool result;
    };
    // Error 126 means a module was not found, 127 a name missing in a module. The client library
    // is loaded even when VSUAPI.dll fails, hence bLoadClient:1 beside bLoadAPI:0, but
    // registration is then not tried. Any answer but 0 is meant to count as registered, as with 7.
    const Case cases[] = {
        {"no InstallPath", L"", "", {L"InitVSU bLoadAPI:0, bLoadClient:0, bReg:0, result:0"}, false},
        {"VSUAPI.dll missing",
         onlyClient,
         "",
         {L"Loading " + onlyClient + L"\\VSUAPI.dll failed, error 126",
          L"InitVSU bLoadAPI:0, bLoadClient:1, bReg:0, result:0"},
         false},
        {"a name missing in VSUAPI.dll",
         noApiName,
         "",
         {L"Looking up ProductUninstallNoWait in " + noApiName + L"\\VSUAPI.dll failed, error 127",
          L"InitVSU bLoadAPI:0, bLoadClient:1, bReg:0, result:0"},
         false},
        {"a name missing in VSUClient.dll",
         noClientName,
         "",
         {L"Looking up VSUIsUpgradeEnabled in " + noClientName + L"\\VSUClient.dll failed, error 127",
          L"InitVSU bLoadAPI:1, bLoadClient:0, bReg:0, result:0"},
         false},
        {"registration refused",
         m_folder,
         "Register\t0\n",
         {L"InitVSU bLoadAPI:1, bLoadClient:1, bReg:0, result:0"},
         false},
        {"registered", m_folder, "Register\t7\n", {L"InitVSU bLoadAPI:1, bLoadClient:1, bReg:7, result:1"}, true},
    };
    for (const Case& c : cases) {
        Machine machine = m_machine;
        machine.installPath = c.installPath;
        // With the automatic upgrade on, switching it off would add calls to the journal and,
        // where the library fails, lines to the log, and the exact comparisons would not hold.
        machine.enableAutoUpgrade = 0;
        Install(machine);
        // Without an install path there is no folder to hold a scenario or a journal.
        if (!c.installPath.empty()) {
            WriteScenario(c.installPath, c.scenario);
            ClearJournal(c.installPath);
        }
        CVRUpdateUtil session;
        // Drops the lines written by the constructor, so that only those of InitVSU are compared.
        DeleteLog();
        EXPECT_EQ(session.InitVSU(), c.result) << c.what;
        EXPECT_EQ(LogMessages(), c.lines) << c.what;
        if (!c.result && !c.installPath.empty()) {
            auto journal = ReadJournal(c.installPath);
            // Only the refused case scripts an answer for the registration, and it alone gets as
            // far as that call. The journal is read while the session still exists, before its
            // destructor can add anything.
            bool registered = c.scenario.find("Register") != std::string::npos;
            EXPECT_EQ(journal.size(), registered ? 1u : 0u) << c.what << ": nothing but the registration";
        }
    }
    // Removed after the loop, when the sessions are gone; Windows does not delete a library that
    // is still loaded.
    RemoveTree(onlyClient);
}

// Turning the platform's automatic upgrade off (and on again at the end)
// needs VSUAPI.dll: when it cannot be loaded, the log says so and why.
TEST_F(CVRUpdateUtilTest, AutomaticUpgradeWithoutAUsableLibraryIsLogged) {
    const std::wstring onlyClient = OnlyClientFolder();
    struct Case {
        const char* what;
        std::wstring installPath;
        DWORD error;
    };
    const Case cases[] = {
        {"VSUAPI.dll missing", onlyClient, ERROR_MOD_NOT_FOUND},
        {"a name missing in VSUAPI.dll", DoubleFolder(L"vsu-no-ProductUninstallNoWait"), ERROR_PROC_NOT_FOUND},
    };
    for (const Case& c : cases) {
        Machine machine = m_machine;
        machine.installPath = c.installPath;
        Install(machine);
        {
            CVRUpdateUtil session;
            // Lines from construction are dropped here, so the count of two below covers InitVSU
            // and the destructor only.
            DeleteLog();
            EXPECT_FALSE(session.InitVSU()) << c.what;
        }
        const std::wstring line =
            L"SetPlatformAutoUpgrade: loading VSUAPI.dll failed, error " + std::to_wstring(c.error);
        // Once when binding, once when the session goes.
        EXPECT_EQ(LogCount(line), 2u) << c.what << "\n" << Utf8(ReadLogText());
        EXPECT_TRUE(LogHas(L"InitVSU bLoadAPI:0, bLoadClient:1, bReg:0, result:0")) << c.what;
    }
    RemoveTree(onlyClient);
}

// The exact calls the service receives on binding and unbinding.
TEST_F(CVRUpdateUtilTest, BindingAndUnbindingSequence) {
    const std::wstring p = kPlatform;
    const std::wstring gz = m_machine.packagesGzUrl, info = m_machine.packageInfoUrl;
    // On, off, and -1 for a value that is absent.
    for (int autoUpgrade : {1, 0, -1}) {
        Machine machine = m_machine;
        machine.enableAutoUpgrade = autoUpgrade;
        Install(machine);
        // The service reports a limit of 512. The session must keep it, set -1 while it is bound,
        // and put 512 back at the end.
        Scenario("SpeedLimit\t512\n");
        ClearJournal(m_folder);
        DeleteLog();
        {
            CVRUpdateUtil session;
            session.InitVSU();
            ASSERT_TRUE(session.m_bInitialized);
            EXPECT_EQ(session.m_nSavedSpeedLimit, 512);
        }
        bool on = autoUpgrade != 0;  // a missing value counts as on
        std::vector<std::wstring> expected;
        // With the upgrade on, it is switched off once before the registration and again after it.
        // With the upgrade off, only the later call is made.
        if (on) expected.push_back(Joined({L"PlatformEnableUpgrade", p, L"0"}));
        for (const std::wstring& line :
             {Joined({L"PlatformRegster", p, gz, info}), Joined({L"PlatformEnableUpgrade", p, L"0"}),
              Joined({L"PlatformEnableUpgrade", L"ProtoVSU01", L"0"}), Joined({L"PlatformGetSpeedLimit", p}),
              Joined({L"PlatformSetSpeedLimit", p, L"-1"})})
            expected.push_back(line);
        // Switched on again only if it was on before, so a setting of off survives the session.
        // ProtoVSU01 is switched back on in all three cases.
        if (on) expected.push_back(Joined({L"PlatformEnableUpgrade", p, L"1"}));
        expected.push_back(Joined({L"PlatformSetSpeedLimit", p, L"512"}));
        expected.push_back(Joined({L"PlatformEnableUpgrade", L"ProtoVSU01", L"1"}));
        // Compares the complete journal in order, so a call that is added, lost or moved fails the
        // test.
        EXPECT_EQ(Journal(), expected) << "EnableAutoUpgrade " << autoUpgrade;
        EXPECT_EQ(LogCount(L"Run CloseVSU"), 1u);
    }
}

TEST_F(CVRUpdateUtilTest, FailedBindingOnlyRestoresTheAutomaticUpgrade) {
    // The answer 0 refuses the registration although both libraries load.
    Scenario("Register\t0\n");
    {
        CVRUpdateUtil session;
        session.InitVSU();
        EXPECT_FALSE(session.m_bInitialized);
        // On a session that is not bound these calls return false or 0, and the journal below
        // shows that none of them reached the service.
        EXPECT_FALSE(session.QueryVRSVer());
        EXPECT_FALSE(session.DownLoadPackage());
        EXPECT_EQ(session.QueryStop(), 0);
        EXPECT_EQ(session.DownloadStop(), 0);
    }
    const std::wstring p = kPlatform;
    // The upgrade was switched off before the registration failed, so the destructor must switch
    // it on again even though the session was never bound. The speed limit and ProtoVSU01 were not
    // touched and need no restoring.
    EXPECT_EQ(Journal(), (std::vector<std::wstring>{
                             Joined({L"PlatformEnableUpgrade", p, L"0"}),
                             Joined({L"PlatformRegster", p, m_machine.packagesGzUrl, m_machine.packageInfoUrl}),
                             Joined({L"PlatformEnableUpgrade", p, L"1"})}));
    EXPECT_FALSE(LogHas(L"Run CloseVSU"));
}

#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CVRUpdateUtil.h"
#include "RegistryKeys.h"
#include "ServiceDouble.h"
#include "UpdaterTestSupport.h"

namespace updatertest {

// A machine with Orvane 2.0.0.6 and the service doubles installed, a fresh
// log and journal.
class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = DoubleFolder();
        Scenario("");
        ClearJournal(m_folder);
        DeleteLog();
        m_machine.installPath = m_folder;
        InstallMachine();
    }
    // The fixture's machine, written afresh. A newer version fetches its
    // release notes: here from a port where nobody listens, so that the
    // fetch fails at once.
    void InstallMachine() {
        Install(m_machine);
        std::wstring platformKey = RegistryKeys::kPlatformsPrefix + m_machine.platform;
        SetString(platformKey, L"VDRSURL", L"http://127.0.0.1:9/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml");
        SetDword(platformKey, L"RetryWait", 0);
    }
    void TearDown() override {
        m_session.reset();
        ClearMachine();
    }

    void Scenario(const std::string& text) { WriteScenario(m_folder, text); }
    std::vector<std::wstring> Journal(bool withCallbacks = false) { return ReadJournal(m_folder, withCallbacks); }

    // A stop's grace for the service's end report in these tests: long
    // enough for a service that answers, short enough that a silent one
    // costs little. The program's own ten seconds are waited out by the
    // whole-program test of a service that ignores the stop.
    static constexpr DWORD kShortGrace = 1000;

    // A session as the main flow makes it: created, then bound; its stops
    // give the service the short grace.
    CVRUpdateUtil& Bound() {
        m_session.reset();
        m_session = std::make_unique<CVRUpdateUtil>();
        m_session->SetStopGrace(kShortGrace);
        m_session->InitVSU();
        EXPECT_TRUE(m_session->m_bInitialized);
        ClearJournal(m_folder);
        return *m_session;
    }

    bool QueryFinished() {
        return WaitUntil([this] { return m_session->m_bQueryFinished.load() != FALSE; });
    }
    bool DownloadFinished() {
        return WaitUntil([this] { return m_session->m_bDownloadFinished.load() != FALSE; });
    }

    // Log lines from the first one equal to `from` on.
    static std::vector<std::wstring> LogFrom(const std::wstring& from) {
        auto messages = LogMessages();
        auto it = std::find(messages.begin(), messages.end(), from);
        return std::vector<std::wstring>(it, messages.end());
    }

    std::wstring m_folder;
    Machine m_machine;
    std::unique_ptr<CVRUpdateUtil> m_session;
};

}  // namespace updatertest

#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

// Where the doubles of the updater service, the outside installer and the
// wizard window are, and how a test drives and reads them. The doubles are
// built into testing/ of this build (see testing/CMakeLists.txt).
namespace updatertest {

// Folder holding VSUAPI.dll, VSUClient.dll, their scenario.txt and journal.txt:
// L"vsu" (every export), L"vsu-no-ProductUninstallNoWait", L"vsu-no-VSUIsUpgradeEnabled".
// The environment variable VR_TEST_SERVICE_DOUBLES names another folder to
// use in place of L"vsu" (in a 32-bit build: L"vsu-stdcall").
std::wstring DoubleFolder(const std::wstring& variant = L"vsu");

// Replaces scenario.txt at once (the DLLs read it afresh at every call);
// an empty text means all defaults. The scenario's holds are shut again.
void WriteScenario(const std::wstring& folder, const std::string& utf8Text);
// Lets the scripts go on past their "Hold NAME" line, now and later.
void ReleaseHold(const std::wstring& folder, const std::string& name);
void ClearJournal(const std::wstring& folder);
// One entry per line; callback lines ("cb\t...") only with withCallbacks.
// The contexts lines ("ctx\t...") are read by CallContexts alone.
std::vector<std::wstring> ReadJournal(const std::wstring& folder, bool withCallbacks = false);
// The contexts that the last VSUQueryPlatform or VSUDownloadProducts call
// (`call`) was given, by callback name: "null", "event:0x<hex>" (a handle of
// an event object) or "pointer:0x<hex>"; empty when there was no such call.
std::map<std::wstring, std::wstring> CallContexts(const std::wstring& folder, const std::wstring& call);
// How CallContexts shows a handle or pointer that a test knows.
std::wstring ContextText(const wchar_t* kind, const void* value);
// Polls the journal (callback lines included) until it holds the line.
bool WaitForJournalLine(const std::wstring& folder, const std::wstring& line, DWORD timeoutMs = 30000);

std::wstring ElevatorPath();  // writes Elevator.record.txt beside itself
std::wstring WizardPath();    // InstallWizard.exe RECORD-FILE [--hidden] [SECONDS]
// RecordingProgram.exe RECORD-FILE EXIT-CODE [WAIT-FOR-FILE or -]
std::wstring RecordingProgramPath();

}  // namespace updatertest

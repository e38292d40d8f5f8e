// The doubles of the updater service's DLLs, the outside installer and the
// installer wizard's window, as far as the updater's tests rely on them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ServiceDouble.h"
#include "VSUTypes.h"
#include "WinHandle.h"

using namespace updatertest;

namespace {
// The names VSUAPI.dll has to export, letter for letter, PlatformRegster included. The export test
// compares the whole set, so a name added to or dropped from the double has to change here as
// well.
const std::vector<std::string> kApiNames = {
    "PlatformRegster",       "PlatformUnregister", "GlobalGetSpeedLimit",   "PlatformGetSpeedLimit",
    "PlatformSetSpeedLimit", "ProductInstall",     "PlatformEnableUpgrade", "ProductGetDownloadedPath",
    "ProductGetVersion",     "ProductUnregister",  "ProductInstallNoWait",  "ProductUninstallNoWait"};
// The same for VSUClient.dll. The fixture looks up four of these names; the others are checked for
// their presence alone.
const std::vector<std::string> kClientNames = {"VSUConnectServer",    "VSUDisconnectServer", "VSUQueryPlatform",
                                               "VSUDownloadProducts", "VSUStopDownload",     "VSUEnableUpgrade",
                                               "VSUIsUpgradeEnabled", "VSUStopQuery"};

// Deleter for a loaded DLL. unique_ptr doesn't call it on a null pointer, so a failed LoadLibraryW
// can be stored without a special case.
struct FreeModule {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeModule>;

// GetModuleFileNameW returns the number of characters it copied, which becomes the string's
// length: a failure returns 0 and so gives an empty string. A path that doesn't fit in MAX_PATH
// comes back cut.
std::wstring ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH];
    return std::wstring(path, GetModuleFileNameW(module, path, MAX_PATH));
}

// The names in the loaded DLL's export table.
std::set<std::string> ExportedNames(HMODULE module) {
    // An HMODULE is the address at which the image is mapped, so an offset stored in its headers
    // becomes a pointer by adding base. Nothing is read from the file on disk.
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    // Without an export directory the offset is 0, and base + 0 would be the DOS header read as an
    // export table.
    if (!directory.VirtualAddress) return names;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    // AddressOfNames leads to an array of offsets, one for each named export. Functions exported
    // by ordinal alone have no entry there and don't show up in the result.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char*>(base + nameOffsets[i]));
    return names;
}

// Function is taken on trust: a type that doesn't match the DLL's real signature still compiles
// and goes wrong at the call. A name that isn't exported gives null. The step through void* avoids
// compiler warnings about casting between unlike function types.
template <typename Function>
Function Lookup(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// What the callbacks saw: one entry per call ("<callback>@<its context> <arguments>").
class Calls {
public:
    // Runs on the script's thread when a callback starts. The entry is stored before the callback
    // does its pause, so WaitFor can return while that callback is still running; the disconnect
    // test depends on this.
    void Enter(const std::wstring& entry) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back(entry);
        m_threads.insert(GetCurrentThreadId());
        ++m_running;
        // Close sets the flag under the same lock, so a callback is either among those started
        // before Close or counted here, with nothing in between.
        if (m_closed) ++m_late;
        m_changed.notify_all();
    }
    // Wakes nobody, because WaitFor looks at the entries and not at the number of running
    // callbacks.
    void Leave() {
        std::lock_guard<std::mutex> guard(m_lock);
        --m_running;
    }
    // Searches from the first entry, so a callback that came before the wait started is found at
    // once, and of several equal entries the first is enough. False means that 30 seconds went by
    // without it.
    bool WaitFor(const std::wstring& entry) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(30), [&] {
            for (const auto& seen : m_entries)
                if (seen == entry) return true;
            return false;
        });
    }
    // From now on every callback is one too many; returns how many are still running.
    int Close() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
        return m_running;
    }
    // Hands out a copy, so that a test can compare it while script threads go on adding entries.
    std::vector<std::wstring> Entries() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_entries;
    }
    // One id in the set means that the callbacks came from a single thread, however many there
    // were.
    std::set<DWORD> Threads() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_threads;
    }
    // Stays 0 until Close was called, so it says something only after that.
    int Late() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_late;
    }

private:
    // Guards the fields below, which script threads write and the test's thread reads.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::wstring> m_entries;
    std::set<DWORD> m_threads;
    bool m_closed = false;
    // m_running goes up in Enter and down in Leave; m_late only grows.
    int m_running = 0, m_late = 0;
};

// What the void* context of the On... callbacks points to. Record casts to this type unchecked, so
// those callbacks must not be given anything else, null included.
struct Context {
    Calls* calls;
    const wchar_t* name;
    DWORD pause = 0;  // milliseconds the callback takes
};

// Callbacks with a context of their own each, so a swapped context shows.
// Must outlive the scripts it is handed to (VSUDisconnectServer ends them).
struct Listener {
    // The contexts below keep the address of calls, so a Listener has to stay where it was built.
    // The mutex inside Calls rules out copying and moving it.
    Calls calls;
    Context begin{&calls, L"begin"}, product{&calls, L"product"}, progress{&calls, L"progress"},
        productEnd{&calls, L"productEnd"}, end{&calls, L"end"}, error{&calls, L"error"};
};

// A std::wstring must not be built from a null pointer. The text for null is spelled as in
// scenario.txt and the journal, so expected values look alike in all three.
std::wstring Show(const wchar_t* text) { return text ? text : L"<null>"; }

// The part before @ comes from the function that was called, the part after it from the context it
// was given. OnError with l.error gives "Error@error Win-Orvane|<null>|5"; had the DLL passed the
// end context instead, it would read "Error@end ...".
void Record(void* context, const wchar_t* callback, const std::wstring& arguments = L"") {
    auto* c = static_cast<Context*>(context);
    c->calls->Enter(std::wstring(callback) + L"@" + c->name + (arguments.empty() ? L"" : L" " + arguments));
    // Sleeps between Enter and Leave and outside the lock: the callback counts as running
    // meanwhile, and other threads can still record.
    if (c->pause) Sleep(c->pause);
    c->calls->Leave();
}

void VSU_CALL OnQueryBegin(void* c) { Record(c, L"QueryBegin"); }
void VSU_CALL OnQueryProduct(void* c, const wchar_t* platform, const wchar_t* product, uint32_t kind, uint64_t size,
                             const wchar_t* version, const wchar_t* title) {
    Record(c, L"QueryProduct",
           Show(platform) + L"|" + Show(product) + L"|" + std::to_wstring(kind) + L"|" + std::to_wstring(size) + L"|" +
               Show(version) + L"|" + Show(title));
}
void VSU_CALL OnQueryEnd(void* c) { Record(c, L"QueryEnd"); }
// The code is written in decimal, so 0x80070005 in a scenario is expected as 2147942405.
void VSU_CALL OnError(void* c, const wchar_t* platform, const wchar_t* product, uint32_t code) {
    Record(c, L"Error", Show(platform) + L"|" + Show(product) + L"|" + std::to_wstring(code));
}
void VSU_CALL OnDownloadBegin(void* c) { Record(c, L"DownloadBegin"); }
void VSU_CALL OnProductBegin(void* c, const wchar_t* platform, const wchar_t* product, uint64_t size,
                             const wchar_t* text1, const wchar_t* text2, uint32_t value, const wchar_t* text3) {
    Record(c, L"ProductBegin",
           Show(platform) + L"|" + Show(product) + L"|" + std::to_wstring(size) + L"|" + Show(text1) + L"|" +
               Show(text2) + L"|" + std::to_wstring(value) + L"|" + Show(text3));
}
void VSU_CALL OnProductProgress(void* c, const wchar_t* platform, const wchar_t* product, uint64_t done) {
    Record(c, L"ProductProgress", Show(platform) + L"|" + Show(product) + L"|" + std::to_wstring(done));
}
void VSU_CALL OnProductEnd(void* c, const wchar_t* platform, const wchar_t* product, uint64_t size) {
    Record(c, L"ProductEnd", Show(platform) + L"|" + Show(product) + L"|" + std::to_wstring(size));
}
void VSU_CALL OnDownloadEnd(void* c) { Record(c, L"DownloadEnd"); }

// The contexts the callbacks were called with, by callback, whatever they
// are (null included); an end report sets the event it was given.
class SeenContexts {
public:
    // Keeps the pointer without following it, so null or an event handle will do. A later call of
    // the same callback replaces the earlier context.
    void Saw(const wchar_t* callback, void* context) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen[callback] = context;
    }
    std::map<std::wstring, void*> Seen() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.clear();
    }

private:
    std::mutex m_lock;
    std::map<std::wstring, void*> m_seen;
};
// Global because the context itself is under test here: it may be null or an event and so can't
// lead the callback to its recorder, as it does with Record. What it holds outlasts a call, hence
// the Clear before each script.
SeenContexts g_seen;

void VSU_CALL SeeQueryBegin(void* c) { g_seen.Saw(L"QueryBegin", c); }
void VSU_CALL SeeQueryProduct(void* c, const wchar_t*, const wchar_t*, uint32_t, uint64_t, const wchar_t*,
                              const wchar_t*) {
    g_seen.Saw(L"QueryProduct", c);
}
// The key is ErrorHandler, the name that the journal and CallContexts use for this callback, while
// OnError records it as Error.
void VSU_CALL SeeError(void* c, const wchar_t*, const wchar_t*, uint32_t) { g_seen.Saw(L"ErrorHandler", c); }
void VSU_CALL SeeDownloadBegin(void* c) { g_seen.Saw(L"DownloadBegin", c); }
void VSU_CALL SeeProductBegin(void* c, const wchar_t*, const wchar_t*, uint64_t, const wchar_t*, const wchar_t*,
                              uint32_t, const wchar_t*) {
    g_seen.Saw(L"ProductBegin", c);
}
void VSU_CALL SeeProductProgress(void* c, const wchar_t*, const wchar_t*, uint64_t) {
    g_seen.Saw(L"ProductProgress", c);
}
void VSU_CALL SeeProductEnd(void* c, const wchar_t*, const wchar_t*, uint64_t) { g_seen.Saw(L"ProductEnd", c); }
// Serves as the end callback of both queries and downloads, hence the neutral key. The context has
// to be an event handle. Saw comes before SetEvent, so a test woken by the event finds this entry
// in place.
void VSU_CALL SeeEnd(void* c) {
    g_seen.Saw(L"End", c);
    SetEvent(static_cast<HANDLE>(c));
}

// VSUClient.dll of the normal folder, with what a test needs to drive it.
class ServiceDouble : public testing::Test {
protected:
    // Doesn't touch the scenario: a test writes its own, and TearDown puts the defaults back for
    // the next one.
    void SetUp() override {
        m_folder = DoubleFolder();
        ClearJournal(m_folder);
        m_client.reset(LoadLibraryW((m_folder + L"\\VSUClient.dll").c_str()));
        // A fatal failure here skips the test body, but TearDown still runs. That is why TearDown
        // checks m_disconnect before calling it.
        ASSERT_TRUE(m_client) << "error " << GetLastError();
        m_disconnect = Lookup<VSUDisconnectServerFn>(m_client.get(), "VSUDisconnectServer");
        m_query = Lookup<VSUQueryPlatformFn>(m_client.get(), "VSUQueryPlatform");
        m_download = Lookup<VSUDownloadProductsFn>(m_client.get(), "VSUDownloadProducts");
        m_stopQuery = Lookup<VSUStopQueryFn>(m_client.get(), "VSUStopQuery");
    }
    void TearDown() override {
        // Has to come before the listeners and the DLL go away, because script threads use both.
        // The members are destroyed only after TearDown.
        if (m_disconnect) m_disconnect();
        WriteScenario(m_folder, "");
    }

    // Lives as long as the fixture: TearDown's VSUDisconnectServer comes first, even after a failure.
    Listener& Listen() { return *m_listeners.emplace_back(std::make_unique<Listener>()); }

    // Returns what the DLL answered, which is 1 unless the scenario says otherwise. The null
    // product is journalled as <null>.
    int Query(Listener& l) {
        return m_query(L"Win-Orvane", nullptr, OnQueryBegin, &l.begin, OnQueryProduct, &l.product, OnQueryEnd, &l.end,
                       OnError, &l.error);
    }
    // Each callback is followed by its own context. The order is that of VSUDownloadProductsFn,
    // and since contexts are plain void*, the compiler wouldn't notice two of them swapped.
    int Download(Listener& l) {
        return m_download(L"Win-Orvane", L"Orvane", OnDownloadBegin, &l.begin, OnProductBegin, &l.product,
                          OnProductProgress, &l.progress, OnProductEnd, &l.productEnd, OnDownloadEnd, &l.end, OnError,
                          &l.error);
    }

    std::wstring m_folder;
    // Declared before m_listeners, so it is destroyed after them. The function pointers below are
    // valid only while this module stays loaded.
    Module m_client;
    VSUDisconnectServerFn m_disconnect = nullptr;
    VSUQueryPlatformFn m_query = nullptr;
    VSUDownloadProductsFn m_download = nullptr;
    VSUStopQueryFn m_stopQuery = nullptr;
    // Holds pointers, so that a Listener keeps its address when the vector grows during a test
    // with several of them; scripts still running keep using the old ones.
    std::vector<std::unique_ptr<Listener>> m_listeners;
};
}  // namespace

TEST(ServiceDoubleExports, EachFolderHasExactlyItsNames) {
    // One DLL in one folder, with the full list it is measured against and the name that this
    // folder's build lacks.
    struct Case {
        const wchar_t* folder;
        const wchar_t* dll;
        const std::vector<std::string>* names;
        std::string leftOut;
    };
    const Case cases[] = {
        {L"vsu", L"VSUAPI.dll", &kApiNames, ""},
        {L"vsu", L"VSUClient.dll", &kClientNames, ""},
        {L"vsu-no-ProductUninstallNoWait", L"VSUAPI.dll", &kApiNames, "ProductUninstallNoWait"},
        {L"vsu-no-ProductUninstallNoWait", L"VSUClient.dll", &kClientNames, ""},
        {L"vsu-no-VSUIsUpgradeEnabled", L"VSUAPI.dll", &kApiNames, ""},
        {L"vsu-no-VSUIsUpgradeEnabled", L"VSUClient.dll", &kClientNames, "VSUIsUpgradeEnabled"},
    };
    // All loaded at once: same-named DLLs of different folders must stay apart.
    std::vector<Module> loaded;
    for (const auto& c : cases) {
        const std::wstring path = DoubleFolder(c.folder) + L"\\" + c.dll;
        // Copies character by character from wide to narrow, which is right for ASCII paths and
        // serves the failure message only.
        SCOPED_TRACE(testing::Message() << std::string(path.begin(), path.end()));
        loaded.emplace_back(LoadLibraryW(path.c_str()));
        const HMODULE module = loaded.back().get();
        // Must be fatal, since ExportedNames would otherwise read headers at address null.
        ASSERT_TRUE(module) << "error " << GetLastError();
        // Shows that Windows loaded the file asked for and didn't hand back a DLL of the same name
        // that was already loaded from another folder. The comparison is exact, upper and lower
        // case included.
        EXPECT_EQ(ModulePath(module), path);

        std::set<std::string> expected(c.names->begin(), c.names->end());
        expected.erase(c.leftOut);
        // Set equality also catches an export too many, which the lookups by name below can't see.
        EXPECT_EQ(ExportedNames(module), expected);
        for (const auto& name : *c.names)
            EXPECT_EQ(GetProcAddress(module, name.c_str()) != nullptr, name != c.leftOut) << name;
    }
}

TEST_F(ServiceDouble, ScriptsCallBackFromTheirOwnThreadInOrder) {
    // The last entry of callbacks is the one the test waits for, so it has to be the script's
    // final callback and must not occur earlier.
    struct Case {
        const char* name;
        std::string scenario;
        bool download;
        std::vector<std::wstring> callbacks, journal;
    };
    const Case cases[] = {
        {"query",
         "# Settings and scripts mix freely\n"
         "Query\tQueryBegin\n"
         "Query\tQueryProdukt\n"
         "Query\tQueryProduct\tWin-Orvane\tOrvane \xC3\x9C\t2\t1000\t2.1.0.0\t<null>\n"
         "Query\tError\tWin-Orvane\t<null>\t0x80070005\n"
         "Query\tSleep\t1\t5\n"
         "Query\tQueryEnd\n",
         false,
         {L"QueryBegin@begin", L"QueryProduct@product Win-Orvane|Orvane \u00DC|2|1000|2.1.0.0|<null>",
          L"Error@error Win-Orvane|<null>|2147942405", L"QueryEnd@end"},
         {L"VSUQueryPlatform\tWin-Orvane\t<null>", L"!scenario\tline 3: unknown event QueryProdukt", L"cb\tQueryBegin",
          L"cb\tQueryProduct\tWin-Orvane\tOrvane \u00DC\t2\t1000\t2.1.0.0\t<null>",
          L"cb\tErrorHandler\tWin-Orvane\t<null>\t2147942405", L"cb\tQueryEnd"}},
        {"download",
         "Download\tDownloadBegin\r\n"
         "Download\tProductBegin\tWin-Orvane\tOrvane\t5000000000\tOne\t<null>\t7\tThree\r\n"
         "Download\tProductProgress\tWin-Orvane\tOrvane\t4096\r\n"
         "Download\tProductEnd\tWin-Orvane\tOrvane\t5000000000\r\n"
         "Download\tDownloadEnd\r\n",
         true,
         {L"DownloadBegin@begin", L"ProductBegin@product Win-Orvane|Orvane|5000000000|One|<null>|7|Three",
          L"ProductProgress@progress Win-Orvane|Orvane|4096", L"ProductEnd@productEnd Win-Orvane|Orvane|5000000000",
          L"DownloadEnd@end"},
         {L"VSUDownloadProducts\tWin-Orvane\tOrvane", L"cb\tDownloadBegin",
          L"cb\tProductBegin\tWin-Orvane\tOrvane\t5000000000\tOne\t<null>\t7\tThree",
          L"cb\tProductProgress\tWin-Orvane\tOrvane\t4096", L"cb\tProductEnd\tWin-Orvane\tOrvane\t5000000000",
          L"cb\tDownloadEnd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearJournal(m_folder);
        WriteScenario(m_folder, c.scenario);
        Listener& l = Listen();
        ASSERT_EQ(c.download ? Download(l) : Query(l), 1);
        // Callbacks come one after another, so once the last is recorded, the earlier ones are too
        // and the list can be compared whole.
        ASSERT_TRUE(l.calls.WaitFor(c.callbacks.back()));
        EXPECT_EQ(l.calls.Entries(), c.callbacks);
        // Fatal, because the next line dereferences begin(), which an empty set doesn't have.
        ASSERT_EQ(l.calls.Threads().size(), 1u);
        EXPECT_NE(*l.calls.Threads().begin(), GetCurrentThreadId());
        // Read right after the last callback was seen, so this relies on the double writing a
        // callback's line before it makes the call.
        EXPECT_EQ(ReadJournal(m_folder, true), c.journal);
        std::vector<std::wstring> calledOnly;
        // The !scenario line stays in: a call without withCallbacks drops the callback lines, not
        // the complaints about the script.
        for (const auto& line : c.journal)
            if (!line.starts_with(L"cb\t")) calledOnly.push_back(line);
        EXPECT_EQ(ReadJournal(m_folder), calledOnly);
    }
}

// The contexts of a query and of a download are journalled as the caller
// gave them (null, an event handle, another pointer); with NullContexts the
// callbacks whose interface gives no context get exactly null, the others
// what they were given.
TEST_F(ServiceDouble, ContextsAreJournalledAndNullWhereTheInterfaceSaysSoWhenAsked) {
    // A manual-reset event stays set after a wait, so it has to be reset before each call.
    // Otherwise the second wait would return at once on the first script's signal.
    WinHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    int table = 0;  // stands for whatever a caller passes as a pointer
    const std::wstring pointer = ContextText(L"pointer", &table), handle = ContextText(L"event", event.Get());
    for (const bool nullContexts : {false, true}) {
        SCOPED_TRACE(nullContexts ? "NullContexts 1" : "as given");
        g_seen.Clear();
        const std::string mode = nullContexts ? "NullContexts\t1\n" : "";
        // What the callbacks without a context in their interface should get: QueryBegin,
        // QueryProduct and DownloadBegin. The others are compared with &table or the event in both
        // rounds.
        void* const given = nullContexts ? nullptr : &table;

        WriteScenario(m_folder, mode +
                                    "Query\tQueryBegin\nQuery\tQueryProduct\tP\tR\t2\t1\t1.0\tT\n"
                                    "Query\tError\tP\tR\t5\nQuery\tQueryEnd\n");
        ResetEvent(event.Get());
        ASSERT_EQ(m_query(L"Win-Orvane", nullptr, SeeQueryBegin, &table, SeeQueryProduct, &table, SeeEnd, event.Get(),
                          SeeError, event.Get()),
                  1);
        // The end callback is the script's last, so after this wait g_seen holds the whole
        // script's contexts.
        ASSERT_EQ(WaitForSingleObject(event.Get(), 30000), WAIT_OBJECT_0);
        EXPECT_EQ(g_seen.Seen(), (std::map<std::wstring, void*>{{L"QueryBegin", given},
                                                                {L"QueryProduct", given},
                                                                {L"ErrorHandler", event.Get()},
                                                                {L"End", event.Get()}}));
        // The same in both rounds: the journal shows what the caller passed, even where the
        // callback itself was then given null.
        EXPECT_EQ(CallContexts(m_folder, L"VSUQueryPlatform"),
                  (std::map<std::wstring, std::wstring>{{L"QueryBegin", pointer},
                                                        {L"QueryProduct", pointer},
                                                        {L"QueryEnd", handle},
                                                        {L"ErrorHandler", handle}}));

        WriteScenario(m_folder, mode +
                                    "Download\tDownloadBegin\nDownload\tProductBegin\tP\tR\t1\ta\tb\t0\tc\n"
                                    "Download\tProductProgress\tP\tR\t1\nDownload\tProductEnd\tP\tR\t1\n"
                                    "Download\tError\tP\tR\t5\nDownload\tDownloadEnd\n");
        // Both resets have to come before the download starts. Entries left from the query would
        // make the comparison of the whole map fail.
        ResetEvent(event.Get());
        g_seen.Clear();
        ASSERT_EQ(
            m_download(L"Win-Orvane", L"Orvane", SeeDownloadBegin, &table, SeeProductBegin, &table, SeeProductProgress,
                       &table, SeeProductEnd, &table, SeeEnd, event.Get(), SeeError, event.Get()),
            1);
        ASSERT_EQ(WaitForSingleObject(event.Get(), 30000), WAIT_OBJECT_0);
        EXPECT_EQ(g_seen.Seen(), (std::map<std::wstring, void*>{{L"DownloadBegin", given},
                                                                {L"ProductBegin", &table},
                                                                {L"ProductProgress", &table},
                                                                {L"ProductEnd", &table},
                                                                {L"ErrorHandler", event.Get()},
                                                                {L"End", event.Get()}}));
        EXPECT_EQ(CallContexts(m_folder, L"VSUDownloadProducts"),
                  (std::map<std::wstring, std::wstring>{{L"DownloadBegin", pointer},
                                                        {L"ProductBegin", pointer},
                                                        {L"ProductProgress", pointer},
                                                        {L"ProductEnd", pointer},
                                                        {L"DownloadEnd", handle},
                                                        {L"ErrorHandler", handle}}));
        g_seen.Clear();
    }
    // A null context, and a handle of something other than an event.
    WinHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    WriteScenario(m_folder, "");
    // Passes no callbacks at all, as only the journalled contexts matter. The mutex goes in as the
    // context of QueryProduct: it is a valid handle but no event, so the double has to tell the
    // kind of object and not just whether the handle is valid.
    m_query(L"Win-Orvane", nullptr, nullptr, nullptr, nullptr, mutex.Get(), nullptr, nullptr, nullptr, nullptr);
    const auto contexts = CallContexts(m_folder, L"VSUQueryPlatform");
    // at() throws when the entry is missing, which also fails the test, whereas operator[] isn't
    // available on a const map.
    EXPECT_EQ(contexts.at(L"QueryBegin"), L"null");
    EXPECT_EQ(contexts.at(L"QueryProduct"), ContextText(L"pointer", mutex.Get()));
}

TEST_F(ServiceDouble, StopCutsTheScriptAndEndsItOnlyWhenTold) {
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "StopEnds 1" : "StopEnds 0");
        ClearJournal(m_folder);
        // The sleep lasts 600000 ms, ten minutes, against a wait of 30 seconds, so the test can
        // pass only if the stop breaks into it. StopQuery sets the value that VSUStopQuery
        // returns, here 7.
        WriteScenario(m_folder, std::string("StopQuery\t7\nStopEnds\t") + (ends ? "1" : "0") +
                                    "\n"
                                    "Query\tQueryBegin\n"
                                    "Query\tSleep\t600000\n"
                                    "Query\tQueryProduct\tWin-Orvane\tOrvane\t1\t1\t1.0\tcut off\n"
                                    "Query\tQueryEnd\n");
        Listener& l = Listen();
        ASSERT_EQ(Query(l), 1);
        ASSERT_TRUE(l.calls.WaitFor(L"QueryBegin@begin"));
        EXPECT_EQ(m_stopQuery(L"Win-Orvane"), 7);
        if (ends) {
            ASSERT_TRUE(l.calls.WaitFor(L"QueryEnd@end"));
            // The product line after the sleep is dropped, while the end is still reported.
            EXPECT_EQ(l.calls.Entries(), (std::vector<std::wstring>{L"QueryBegin@begin", L"QueryEnd@end"}));
        } else {
            m_disconnect();  // ends the double's threads: anything still to come would have come
            EXPECT_EQ(l.calls.Entries(), std::vector<std::wstring>{L"QueryBegin@begin"});
        }
        const std::vector<std::wstring> journal = ReadJournal(m_folder);
        // Guards the index below. Callback lines are left out, so entry 0 is the query and entry 1
        // the stop.
        ASSERT_GE(journal.size(), 2u);
        EXPECT_EQ(journal[1], L"VSUStopQuery\tWin-Orvane");
    }
}

// A test holds the service where it wants it, as long as it needs, and lets it go on.
TEST_F(ServiceDouble, AHoldWaitsForItsReleaseOrAStop) {
    const std::string script =
        "Query\tQueryBegin\n"
        "Query\tHold\tanswer\n"
        "Query\tQueryProduct\tWin-Orvane\tOrvane\t2\t1\t2.1\tt\n"
        "Query\tQueryEnd\n"
        "Query\tHold\ta/b\n";
    WriteScenario(m_folder, script);
    Listener& held = Listen();
    ASSERT_EQ(Query(held), 1);
    ASSERT_TRUE(held.calls.WaitFor(L"QueryBegin@begin"));
    EXPECT_EQ(held.calls.Entries(), std::vector<std::wstring>{L"QueryBegin@begin"}) << "the hold let it on";
    ReleaseHold(m_folder, "answer");
    ASSERT_TRUE(held.calls.WaitFor(L"QueryEnd@end"));
    EXPECT_EQ(held.calls.Entries(), (std::vector<std::wstring>{L"QueryBegin@begin",
                                                               L"QueryProduct@product "
                                                               L"Win-Orvane|Orvane|2|1|2.1|t",
                                                               L"QueryEnd@end"}));
    EXPECT_EQ(ReadJournal(m_folder, true)[1], L"!scenario\tline 5: Hold takes a name that can be part of a file name");

    // A new scenario shuts the holds again; a stop cuts a hold short like any pause.
    ClearJournal(m_folder);
    // The same text again, but writing it shuts the hold released above. Without this the second
    // script would run straight through and there would be nothing for the stop to cut.
    WriteScenario(m_folder, script);
    Listener& stopped = Listen();
    ASSERT_EQ(Query(stopped), 1);
    ASSERT_TRUE(stopped.calls.WaitFor(L"QueryBegin@begin"));
    // This scenario sets neither StopQuery nor StopEnds, so the defaults show: the stop returns 1
    // and the end is still reported.
    EXPECT_EQ(m_stopQuery(L"Win-Orvane"), 1);
    ASSERT_TRUE(stopped.calls.WaitFor(L"QueryEnd@end"));
    EXPECT_EQ(stopped.calls.Entries(), (std::vector<std::wstring>{L"QueryBegin@begin", L"QueryEnd@end"}));
}

TEST_F(ServiceDouble, NoCallbackAfterDisconnectReturned) {
    // Long callbacks: VSUDisconnectServer comes while both scripts are inside one.
    std::string scenario = "Query\tQueryBegin\nDownload\tDownloadBegin\n";
    // With the pause of 300 ms, 20 callbacks keep each script busy for about 6 seconds, so plenty
    // is left to play when the disconnect comes.
    for (int i = 0; i < 20; ++i) {
        scenario += "Query\tQueryProduct\tWin-Orvane\tOrvane\t1\t1\t1.0\tt\n";
        scenario += "Download\tProductProgress\tWin-Orvane\tOrvane\t1\n";
    }
    WriteScenario(m_folder, scenario);
    Listener& l = Listen();
    // Set before the scripts start, because the callbacks read the pause without a lock.
    l.product.pause = l.progress.pause = 300;
    ASSERT_EQ(Query(l), 1);
    ASSERT_EQ(Download(l), 1);
    ASSERT_TRUE(l.calls.WaitFor(L"QueryProduct@product Win-Orvane|Orvane|1|1|1.0|t"));
    ASSERT_TRUE(l.calls.WaitFor(L"ProductProgress@progress Win-Orvane|Orvane|1"));

    // Each script may finish the callback it is in, at most; nothing after.
    const size_t before = l.calls.Entries().size();
    // Between the count above and the stop taking effect, each of the two scripts may enter one
    // more callback, hence the margin of 2 below.
    EXPECT_EQ(m_disconnect(), 1);
    // 0 means that VSUDisconnectServer waited for the callbacks that were running. Only then may a
    // caller free what their contexts point to.
    EXPECT_EQ(l.calls.Close(), 0) << "callbacks still running";
    EXPECT_LE(l.calls.Entries().size(), before + 2);
    EXPECT_EQ(l.calls.Threads().size(), 2u);

    // Connected again, the DLL plays scripts as before, and the old ones stay silent.
    WriteScenario(m_folder, "Query\tQueryEnd\n");
    Listener& again = Listen();
    ASSERT_EQ(Query(again), 1);
    EXPECT_TRUE(again.calls.WaitFor(L"QueryEnd@end"));
    // The old listener was closed after the disconnect, so a callback from one of the old scripts
    // would have been counted here.
    EXPECT_EQ(l.calls.Late(), 0);
}

namespace {
// Binary mode leaves line ends as they are, so comparisons see a stray CR. A file that doesn't
// exist reads as empty, which lets a test poll for one still to be written.
std::string ReadText(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder for one test, outside the doubles' folders.
std::wstring Workspace(const wchar_t* name) {
    // The path is fixed and whatever it holds is deleted first, so each test needs a name of its
    // own, and two runs at the same time would disturb each other.
    const std::wstring path = std::wstring(L"C:\\vrtest-doubles\\") + name;
    std::filesystem::remove_all(std::filesystem::path(path));
    std::filesystem::create_directories(std::filesystem::path(path));
    return path;
}

// A started program; ended by force should the test leave before it ended.
struct Started {
    WinHandle process;
    ~Started() {
        // A wait of 0 ms merely asks: WAIT_TIMEOUT means still running. A program that has ended
        // is left alone.
        if (process && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT) TerminateProcess(process.Get(), 1);
    }
};

Started Start(const std::wstring& program, const std::wstring& arguments, const wchar_t* cwd, int show) {
    // Quoted because the path may contain spaces. CreateProcessW may write to the command line it
    // is given, so it gets a string of its own and no literal.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // With a negative value the flag is left out, so the program is started without any show
    // command, which differs from SW_HIDE, whose value is 0.
    if (show >= 0) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(show);
    }
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd, &startup,
                               &process))
        << "error " << GetLastError();
    CloseHandle(process.hThread);
    // Built directly in the caller's variable, so no temporary is destroyed here, which would end
    // the program just started.
    return Started{WinHandle(process.hProcess)};
}

DWORD WaitForExit(const Started& program) {
    // Returned when the program hasn't ended within 30 seconds or couldn't be started, so a test
    // that expects 0 fails in those cases too.
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(program.process.Get(), 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(program.process.Get(), &code);
    return code;
}
}  // namespace

TEST(ElevatorDouble, RecordsHowItWasStartedBesideItself) {
    const std::wstring folder = Workspace(L"elevator");
    const std::wstring elevator = folder + L"\\Elevator.exe";
    // The double writes its record beside its own file, so a copy in the workspace keeps the
    // record there.
    ASSERT_TRUE(CopyFileW(ElevatorPath().c_str(), elevator.c_str(), FALSE));
    for (const int show : {SW_HIDE, SW_SHOWNORMAL, -1}) {
        SCOPED_TRACE(show);
        // The quotes inside the arguments have to appear in the record unchanged, which shows that
        // the command line is taken raw and not split and put together again.
        const Started process = Start(elevator, L"/S /v\"x y\"", L"C:\\windows", show);
        ASSERT_EQ(WaitForExit(process), 0u);
        std::string expected = "cmdline=\"";
        expected += std::string(elevator.begin(), elevator.end());  // ASCII
        expected += "\" /S /v\"x y\"\ncwd=C:\\windows\nshow=";
        expected += std::to_string(show);
        expected += "\n";
        // The record is compared whole, so each start has to replace the previous one and not add
        // to it.
        EXPECT_EQ(ReadText(folder + L"\\Elevator.record.txt"), expected);
    }
}

TEST(InstallWizardDouble, RecordsWhatItsWindowIsTold) {
    const std::wstring record = Workspace(L"wizard") + L"\\record.txt";
    const Started process = Start(WizardPath(), L"\"" + record + L"\" --hidden 60", nullptr, -1);
    // The unsigned difference used below stays right even when the tick count wraps to 0 in
    // between.
    const DWORD started = GetTickCount();
    while (ReadText(record) != "ready\n" && GetTickCount() - started < 30000) Sleep(20);
    ASSERT_EQ(ReadText(record), "ready\n");

    // Searches top-level windows by title alone, so a wizard left over from elsewhere with this
    // title could be found instead.
    const HWND window = FindWindowW(nullptr, L"Veltrana Orvane - InstallShield Wizard");
    ASSERT_TRUE(window);
    EXPECT_FALSE(IsWindowVisible(window));
    ShowWindow(window, SW_SHOWNORMAL);
    EXPECT_TRUE(IsWindowVisible(window));
    // Only queues the message and returns at once; the wait below is what shows that the window
    // closed and the program ended.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForExit(process), 0u);
    // Compares the beginning only, as the record may go on after these lines. show=1 comes from
    // the ShowWindow call above.
    EXPECT_TRUE(ReadText(record).starts_with("ready\nshow=1\n")) << ReadText(record);
}

// The demo's service delivers a real package while it reports progress.
TEST_F(ServiceDouble, AppendFileDeliversTheSourcePieceByPiece) {
    const std::wstring folder = Workspace(L"append");
    const std::wstring source = folder + L"\\package.bin";
    {
        std::ofstream out(std::filesystem::path(source), std::ios::binary);
        out << "0123456789";
    }
    // Neither Service nor Download exists in the fresh workspace, so the double has to create the
    // folders on the way.
    const std::wstring target = folder + L"\\Service\\Download\\package.bin";
    const std::string from = std::string(source.begin(), source.end()), to = std::string(target.begin(), target.end());
    std::string scenario = "Download\tDownloadBegin\n";
    // Pieces of 4: two whole, the rest, nothing once complete; a missing source fails.
    for (int i = 0; i < 4; ++i) scenario += "Download\tAppendFile\t" + from + "\t" + to + "\t4\n";
    scenario += "Download\tAppendFile\t" + from + ".missing\t" + to + "\t4\n";
    scenario += "Download\tDownloadEnd\n";
    WriteScenario(m_folder, scenario);
    Listener& l = Listen();
    ASSERT_EQ(Download(l), 1);
    ASSERT_TRUE(l.calls.WaitFor(L"DownloadEnd@end"));
    EXPECT_EQ(ReadText(target), "0123456789");
    const std::wstring appended = L"file\tAppendFile\t" + target + L"\t";
    // The source has 10 bytes: 4 + 4 + 2 are appended, then 0. Error 2 is Windows' code for a file
    // not found; it is journalled and the script still goes on to DownloadEnd.
    EXPECT_EQ(ReadJournal(m_folder, true),
              (std::vector<std::wstring>{L"VSUDownloadProducts\tWin-Orvane\tOrvane", L"cb\tDownloadBegin",
                                         appended + L"4", appended + L"4", appended + L"2", appended + L"0",
                                         appended + L"error 2", L"cb\tDownloadEnd"}));
}

TEST(ElevatorDouble, WithARunFileItRunsThatProgramAndRecordsItsEnd) {
    const std::wstring folder = Workspace(L"elevator-run");
    const std::wstring elevator = folder + L"\\Elevator.exe";
    ASSERT_TRUE(CopyFileW(ElevatorPath().c_str(), elevator.c_str(), FALSE));
    struct Case {
        const char* runFile;
        std::string recorded;
    };
    // The interpreter as this system names it: "C:\windows\system32\cmd.exe"
    // under Wine, "C:\Windows\system32\cmd.exe" on Windows.
    char comSpec[MAX_PATH] = "";
    // Returns 0 when the variable isn't set, and the size needed, at least MAX_PATH here, when the
    // buffer is too small. Only a value in between is the text's length.
    const DWORD length = GetEnvironmentVariableA("ComSpec", comSpec, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    // The run file has the program on its first line and its arguments on an optional second one.
    // The first case covers a variable to expand, CRLF and an exit code, the second a program that
    // can't be started, with a plain LF.
    const Case cases[] = {
        {"%ComSpec%\r\n/c exit 7\r\n", "run=" + std::string(comSpec, length) + " /c exit 7\nexit=7\n"},
        {"C:\\vrtest-doubles\\none.exe\n", "run=C:\\vrtest-doubles\\none.exe\nerror=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runFile);
        {
            // Opening without append empties the file, so the second case doesn't inherit the
            // first one's lines. The enclosing block closes it before the double reads it.
            std::ofstream out(std::filesystem::path(folder + L"\\Elevator.run.txt"), std::ios::binary);
            out << c.runFile;
        }
        const Started process = Start(elevator, L"Win-Orvane Orvane", folder.c_str(), SW_HIDE);
        // The double itself ends with 0 in both cases: the program's exit code 7 and the failed
        // start are found in the record alone.
        ASSERT_EQ(WaitForExit(process), 0u);
        std::string expected = "cmdline=\"";
        expected += std::string(elevator.begin(), elevator.end());  // ASCII
        expected += "\" Win-Orvane Orvane\ncwd=";
        expected += std::string(folder.begin(), folder.end());
        expected += "\nshow=0\n";
        expected += c.recorded;
        EXPECT_EQ(ReadText(folder + L"\\Elevator.record.txt"), expected);
    }
}

#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsudouble {

class DoubleJournal;

// The file beside the DLLs that lets a script go on past "Hold NAME".
inline std::wstring HoldReleaseName(const std::wstring& name) { return L"release-" + name; }

// A text handed to a callback; "<null>" in the scenario stands for a null pointer.
using ScriptText = std::optional<std::wstring>;
inline const wchar_t* Pointer(const ScriptText& text) { return text ? text->c_str() : nullptr; }

// The settings lines of scenario.txt, with their defaults.
struct ServiceSettings {
    int connect = 1;
    DWORD connectDelay = 0;
    int registerResult = 1;
    int speedLimit = 0;
    int stopQuery = 1;
    int stopDownload = 1;
    bool stopEnds = true;
    DWORD stopEndDelay = 0;
    int upgradeEnabled = 1;
    // A service that ignores stops and disconnection: its scripts play on.
    bool ignoreStop = false;
    // A service that hands its callbacks exactly null where its interface
    // gives them no context (QueryBegin, QueryProduct, DownloadBegin),
    // whatever the caller passed; the other contexts as they were given.
    bool nullContexts = false;
};

enum class ScriptKind { Query, Download };

enum class ScriptEventType {
    QueryBegin,
    QueryProduct,
    QueryEnd,
    DownloadBegin,
    ProductBegin,
    ProductProgress,
    ProductEnd,
    DownloadEnd,
    Error,
    Sleep,
    Hold,
    AppendFile,
};

// One script line. Which fields count depends on the type:
//   QueryProduct    platform product number=kind size texts={version, title}
//   ProductBegin    platform product size texts={text1, text2, text3} number=value
//   ProductProgress platform product size=bytes done
//   ProductEnd      platform product size
//   Error           platform product number=code
//   Sleep           sleepMin..sleepMax milliseconds
//   Hold            texts={name}: the script waits here until the file
//                   "release-NAME" appears beside the DLLs (a test lets the
//                   service go on once it has seen what it waits for), or
//                   until a stop or a cancel
//   AppendFile      texts={source, target} size=bytes: the service's own work,
//                   the next piece of source appended to target (see DoubleFiles.h)
struct ScriptEvent {
    ScriptEventType type = ScriptEventType::Sleep;
    ScriptText platform, product;
    ScriptText texts[3];
    uint64_t size = 0;
    uint32_t number = 0;
    DWORD sleepMin = 0, sleepMax = 0;
};

// The scenario a test wrote into scenario.txt: settings and the Query and
// Download scripts. Read afresh for every call that needs it.
class ServiceScript {
public:
    // A missing file means all defaults. Lines that make no sense are left
    // out and journalled as "!scenario", so a test sees its own mistake.
    static ServiceScript Load(const std::wstring& folder, DoubleJournal& journal);
    static ServiceScript Parse(std::string_view utf8);

    const ServiceSettings& Settings() const { return m_settings; }
    const std::vector<ScriptEvent>& Script(ScriptKind kind) const {
        return kind == ScriptKind::Query ? m_query : m_download;
    }
    const std::vector<std::string>& Problems() const { return m_problems; }

private:
    void ParseLine(const std::vector<std::string_view>& fields, std::string& problem);
    void ParseSetting(const std::vector<std::string_view>& fields, std::string& problem);
    void ParseEvent(ScriptKind kind, const std::vector<std::string_view>& fields, std::string& problem);

    ServiceSettings m_settings;
    std::vector<ScriptEvent> m_query, m_download;
    std::vector<std::string> m_problems;
};

}  // namespace vsudouble

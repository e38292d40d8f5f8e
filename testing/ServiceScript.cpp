/*
 * Turns the text of scenario.txt into settings and two event lists, one for queries and one for
 * downloads. Load reads the file and journals the problems; Parse does the rest without file or
 * journal, cutting the text into lines and each line into tab-separated fields. ParseLine sends a
 * line to ParseEvent when its first field is Query or Download, and to ParseSetting otherwise.
 * Both look names up in the tables below and change the script only once the whole line has proved
 * good, so a bad line leaves just an entry in m_problems.
 */
#include "ServiceScript.h"

#include <charconv>
#include <climits>
#include <cstring>

#include "DoubleFiles.h"
#include "DoubleJournal.h"

namespace vsudouble {

namespace {
constexpr int64_t kLongestPause = INT_MAX;  // milliseconds; stays clear of INFINITE

// Returns at least one field, even for an empty line, so fields[0] can be read unchecked. Empty
// fields are kept: "A", two tabs and "B" give "A", "" and "B". The views point into the caller's
// text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// True only if the whole field is a number that fits T: "12x", "+5", a blank at either end and
// 4294967296 for a uint32_t all fail. In base 16, "0x1F" and "1F" both give 31. On failure value
// may already be changed ("12x" leaves 12), so callers must not use it then.
template <typename T>
bool ToNumber(std::string_view text, T& value, int base = 10) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// An empty field is an empty string, not null; only the exact text "<null>" gives null.
ScriptText ToText(std::string_view field) {
    if (field == "<null>") return std::nullopt;
    return Utf16(field);
}

// least and most are inclusive and are checked before apply runs, so its casts cannot lose part of
// the value.
struct SettingForm {
    const char* name;
    int64_t least, most;
    void (*apply)(ServiceSettings&, int64_t);
};
const SettingForm kSettings[] = {
    {"Connect", INT_MIN, INT_MAX, [](ServiceSettings& s, int64_t v) { s.connect = static_cast<int>(v); }},
    {"ConnectDelay", 0, kLongestPause, [](ServiceSettings& s, int64_t v) { s.connectDelay = static_cast<DWORD>(v); }},
    {"Register", INT_MIN, INT_MAX, [](ServiceSettings& s, int64_t v) { s.registerResult = static_cast<int>(v); }},
    {"SpeedLimit", INT_MIN, INT_MAX, [](ServiceSettings& s, int64_t v) { s.speedLimit = static_cast<int>(v); }},
    {"StopQuery", INT_MIN, INT_MAX, [](ServiceSettings& s, int64_t v) { s.stopQuery = static_cast<int>(v); }},
    {"StopDownload", INT_MIN, INT_MAX, [](ServiceSettings& s, int64_t v) { s.stopDownload = static_cast<int>(v); }},
    {"StopEnds", 0, 1, [](ServiceSettings& s, int64_t v) { s.stopEnds = v != 0; }},
    {"StopEndDelay", 0, kLongestPause, [](ServiceSettings& s, int64_t v) { s.stopEndDelay = static_cast<DWORD>(v); }},
    {"UpgradeEnabled", INT_MIN, INT_MAX, [](ServiceSettings& s, int64_t v) { s.upgradeEnabled = static_cast<int>(v); }},
    {"IgnoreStop", 0, 1, [](ServiceSettings& s, int64_t v) { s.ignoreStop = v != 0; }},
    {"NullContexts", 0, 1, [](ServiceSettings& s, int64_t v) { s.nullContexts = v != 0; }},
};

// Arguments after the event name, one letter each: p platform, r product,
// t the next text, s size (u64), n number (u32), x number in hex (u32).
struct EventForm {
    const char* name;
    ScriptEventType type;
    // Which script may hold the event; Error and Hold may stand in both.
    bool query, download;
    const char* arguments;
};
// The length of arguments is also the exact number of fields required, and no row may have more
// than three t, the size of ScriptEvent::texts. Sleep is absent because its second number is
// optional; ParseEvent handles it separately.
const EventForm kEvents[] = {
    {"QueryBegin", ScriptEventType::QueryBegin, true, false, ""},
    {"QueryProduct", ScriptEventType::QueryProduct, true, false, "prnstt"},
    {"QueryEnd", ScriptEventType::QueryEnd, true, false, ""},
    {"DownloadBegin", ScriptEventType::DownloadBegin, false, true, ""},
    {"ProductBegin", ScriptEventType::ProductBegin, false, true, "prsttnt"},
    {"ProductProgress", ScriptEventType::ProductProgress, false, true, "prs"},
    {"ProductEnd", ScriptEventType::ProductEnd, false, true, "prs"},
    {"DownloadEnd", ScriptEventType::DownloadEnd, false, true, ""},
    {"Error", ScriptEventType::Error, true, true, "prx"},
    {"Hold", ScriptEventType::Hold, true, true, "t"},
    {"AppendFile", ScriptEventType::AppendFile, false, true, "tts"},
};
}  // namespace

ServiceScript ServiceScript::Load(const std::wstring& folder, DoubleJournal& journal) {
    std::string bytes;
    if (!ReadWholeFile(folder + L"\\scenario.txt", bytes)) return ServiceScript();
    ServiceScript script = Parse(bytes);
    for (const auto& problem : script.m_problems) journal.Write({"!scenario", problem});
    return script;
}

ServiceScript ServiceScript::Parse(std::string_view text) {
    ServiceScript script;
    // Drops a UTF-8 byte order mark, which would otherwise become part of the first line's name
    // and make it unknown.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    for (int number = 1; !text.empty(); ++number) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; then the rest is taken whole and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.starts_with('#')) continue;

        std::string problem;
        script.ParseLine(SplitTabs(line), problem);
        if (!problem.empty()) {
            std::string entry = "line ";
            entry += std::to_string(number);
            entry += ": ";
            entry += problem;
            script.m_problems.push_back(std::move(entry));
        }
    }
    return script;
}

void ServiceScript::ParseLine(const std::vector<std::string_view>& fields, std::string& problem) {
    if (fields[0] == "Query") {
        ParseEvent(ScriptKind::Query, fields, problem);
    } else if (fields[0] == "Download") {
        ParseEvent(ScriptKind::Download, fields, problem);
    } else {
        ParseSetting(fields, problem);
    }
}

void ServiceScript::ParseSetting(const std::vector<std::string_view>& fields, std::string& problem) {
    for (const auto& form : kSettings) {
        // A setting given twice keeps its last good value, since each good line simply overwrites.
        if (fields[0] != form.name) continue;
        int64_t value = 0;
        if (fields.size() != 2 || !ToNumber(fields[1], value) || value < form.least || value > form.most) {
            problem = "bad value for ";
            problem += form.name;
            return;
        }
        form.apply(m_settings, value);
        return;
    }
    problem = "unknown setting or script ";
    problem += fields[0];
}

void ServiceScript::ParseEvent(ScriptKind kind, const std::vector<std::string_view>& fields, std::string& problem) {
    if (fields.size() < 2) {
        problem = "no event";
        return;
    }
    ScriptEvent event;
    if (fields[1] == "Sleep") {
        event.type = ScriptEventType::Sleep;
        int64_t least = 0, most = 0;
        const bool fine = (fields.size() == 3 || fields.size() == 4) && ToNumber(fields[2], least) && least >= 0 &&
                          (fields.size() == 3 || ToNumber(fields[3], most));
        // A single number means a fixed pause: 50 becomes 50..50, while 50 and 200 become 50..200.
        // The check below refuses 200 and 50, because the random distribution in
        // ScriptPlayer::Play needs its minimum no larger than its maximum.
        if (fields.size() == 3) most = least;
        if (!fine || most < least || most > kLongestPause) {
            problem = "Sleep takes milliseconds and an optional larger maximum";
            return;
        }
        event.sleepMin = static_cast<DWORD>(least);
        event.sleepMax = static_cast<DWORD>(most);
        (kind == ScriptKind::Query ? m_query : m_download).push_back(std::move(event));
        return;
    }

    for (const auto& form : kEvents) {
        if (fields[1] != form.name) continue;
        if (!(kind == ScriptKind::Query ? form.query : form.download)) {
            problem = "event of the other script: ";
            problem += form.name;
            return;
        }
        const size_t count = std::strlen(form.arguments);
        // The two extra fields are the script and the event name: ProductProgress, with "prs",
        // needs five in all.
        if (fields.size() != count + 2) {
            problem = form.name;
            problem += " takes ";
            problem += std::to_string(count);
            problem += " fields";
            return;
        }
        event.type = form.type;
        int nextText = 0;
        for (size_t i = 0; i < count; ++i) {
            const std::string_view field = fields[i + 2];
            bool fine = true;
            switch (form.arguments[i]) {
                case 'p': event.platform = ToText(field); break;
                case 'r': event.product = ToText(field); break;
                // Texts fill up in order whatever stands between them: in ProductBegin's "prsttnt"
                // the last t lands in texts[2], after the number.
                case 't': event.texts[nextText++] = ToText(field); break;
                case 's': fine = ToNumber(field, event.size); break;
                case 'n': fine = ToNumber(field, event.number); break;
                case 'x': fine = ToNumber(field, event.number, 16); break;
            }
            if (!fine) {
                problem = "bad number in field ";
                // Counted from 1 over the whole line, so the first argument (i = 0) is field 3,
                // and a bad number in QueryProduct's "prnstt" (i = 2) is reported as field 5.
                problem += std::to_string(i + 3);
                return;
            }
        }
        // Its name becomes part of a file name beside the DLLs.
        if (event.type == ScriptEventType::Hold &&
            (!event.texts[0] || event.texts[0]->empty() ||
             event.texts[0]->find_first_of(L"\\/:*?\"<>|") != std::wstring::npos)) {
            // Refusing null here also lets ScriptPlayer::Play dereference texts[0] of a Hold
            // without a check.
            problem = "Hold takes a name that can be part of a file name";
            return;
        }
        (kind == ScriptKind::Query ? m_query : m_download).push_back(std::move(event));
        return;
    }
    problem = "unknown event ";
    problem += fields[1];
}

}  // namespace vsudouble

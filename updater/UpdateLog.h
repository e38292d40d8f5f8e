#pragma once
#include <cstdint>
#include <string>

// Update.log beside the updater's executable: UTF-16LE without BOM, one entry
// per call, "[pid:tid]time  message  Err:n" followed by LF CR LF. Callable from
// any thread; never reports a failure.
void WriteLog(const wchar_t* format, ...);
void AppendLogLine(const std::wstring& entry);
std::wstring GetLogPath();
std::wstring FormatLogTime(int64_t secondsSince1970);

// Longest message kept; longer text is cut off.
constexpr size_t kMaxLogMessage = 1022;

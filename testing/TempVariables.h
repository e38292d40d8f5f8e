/*
 * Holds the earlier values in the object and restores them in its destructor, so overlapping
 * objects must end in reverse order.
 */
#pragma once
#include <windows.h>

#include <optional>
#include <string>

// Sets TMP and TEMP for this process (GetTempPathW reads them); puts them
// back when it ends.
class TempVariables {
public:
    explicit TempVariables(const std::wstring& value) {
        for (int i = 0; i < 2; ++i) {
            wchar_t old[32768];
            DWORD n = GetEnvironmentVariableW(kNames[i], old, 32768);
            // A missing or empty variable gives n = 0 and leaves m_old unset; the destructor then
            // passes null, which removes the variable.
            if (n > 0 && n < 32768) m_old[i] = std::wstring(old, n);
            SetEnvironmentVariableW(kNames[i], value.c_str());
        }
    }
    ~TempVariables() {
        for (int i = 0; i < 2; ++i) SetEnvironmentVariableW(kNames[i], m_old[i] ? m_old[i]->c_str() : nullptr);
    }
    TempVariables(const TempVariables&) = delete;
    TempVariables& operator=(const TempVariables&) = delete;

private:
    static constexpr const wchar_t* kNames[2] = {L"TMP", L"TEMP"};
    std::optional<std::wstring> m_old[2];
};

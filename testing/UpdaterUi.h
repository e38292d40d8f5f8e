#pragma once
#include <cwchar>
#include <string_view>

// What the tests, the demo's driver and the benchmarks know of VRUpdate.exe's
// windows: the class of its frames, Orvane's window beside which it starts,
// and the controls they read and click, by id and by the name the scripts
// give the driver.
namespace updaterui {

inline constexpr wchar_t kFrameClass[] = L"VeltranaOrvaneUpdate";
inline constexpr wchar_t kOrvaneClass[] = L"VeltranaRemote";
inline constexpr wchar_t kInnerDialogClass[] = L"#32770";

// The check.
inline constexpr int kCheckButton = 1001, kCheckText = 1004, kCheckBar = 1006, kCheckClose = 1010;
// The new version.
inline constexpr int kUpdateNow = 1016, kVersionCancel = 1017, kHeadline = 1021, kVersions = 1022, kBrowser = 1030,
                     kVersionClose = 1014;
// The download.
inline constexpr int kInstall = 1002, kReadyCancel = 1003, kDownloadText = 1005, kDownloadBar = 1007, kOk = 1028,
                     kRetry = 1029, kDownloadCancel = 1031, kDownloadClose = 1012;
// The exit question.
inline constexpr int kExitText = 1024, kExitYes = 1027, kExitCancel = 1026;

struct NamedControl {
    const wchar_t* name;
    int id;
};
inline constexpr NamedControl kControls[] = {
    {L"check-button", kCheckButton},
    {L"check-text", kCheckText},
    {L"check-bar", kCheckBar},
    {L"check-close", kCheckClose},
    {L"update-now", kUpdateNow},
    {L"version-cancel", kVersionCancel},
    {L"headline", kHeadline},
    {L"versions", kVersions},
    {L"browser", kBrowser},
    {L"version-close", kVersionClose},
    {L"install-now", kInstall},
    {L"ready-cancel", kReadyCancel},
    {L"download-text", kDownloadText},
    {L"download-bar", kDownloadBar},
    {L"ok", kOk},
    {L"retry", kRetry},
    {L"download-cancel", kDownloadCancel},
    {L"download-close", kDownloadClose},
    {L"exit-text", kExitText},
    {L"exit-yes", kExitYes},
    {L"exit-cancel", kExitCancel},
};

// The id of a control named in the table; 0 for another name.
inline int ControlId(std::wstring_view name) {
    for (const NamedControl& control : kControls)
        if (name == control.name) return control.id;
    return 0;
}

// The table's name of a control id; null for another id.
inline const wchar_t* ControlName(int id) {
    for (const NamedControl& control : kControls)
        if (control.id == id) return control.name;
    return nullptr;
}

}  // namespace updaterui

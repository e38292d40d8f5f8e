#pragma once

// Keys the updater reads, below HKEY_LOCAL_MACHINE in the 32-bit view.
namespace RegistryKeys {
inline constexpr wchar_t kOrvane[] = L"Software\\Veltrana Inc.\\Veltrana Remote Server";
inline constexpr wchar_t kUpdater[] = L"Software\\Veltrana Inc.\\Veltrana Software Updater";
// kUpdater's "Platforms\<platform name>".
inline constexpr wchar_t kPlatformsPrefix[] = L"Software\\Veltrana Inc.\\Veltrana Software Updater\\Platforms\\";
inline constexpr wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
}  // namespace RegistryKeys

#pragma once

// Where the maker's servers are when the registry names none.
namespace ServerDefaults {
// Host of the package server behind the default package URLs.
inline constexpr wchar_t kPackageServerHost[] = L"update.veltrana.com";
// Host of the release-notes server behind the default VDRSURL.
inline constexpr wchar_t kReleaseNotesHost[] = L"releasenotes.veltrana.com";
}  // namespace ServerDefaults

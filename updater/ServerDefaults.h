#pragma once

// Where the maker's servers are when the registry names none.
namespace ServerDefaults {
// Host of the package server behind the default package URLs.
inline constexpr wchar_t kPackageServerHost[] = L"update.veltrana.com";
}  // namespace ServerDefaults

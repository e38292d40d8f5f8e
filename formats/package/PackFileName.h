#pragma once
#include <string_view>

// Why a packed file name cannot be used as a bare file name inside the
// extraction folder, or nullptr when it can. Applied after the name has been
// converted from its ANSI code page, so every writer and reader agrees.
const char* WhyNotBareFileName(std::u16string_view name);

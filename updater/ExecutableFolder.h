#pragma once
#include <string>

// The folder of the running program's executable, without a trailing
// backslash; empty when its path cannot be had (over MAX_PATH).
std::wstring GetExecutableFolder();

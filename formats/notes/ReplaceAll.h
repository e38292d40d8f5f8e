#pragma once
#include <string>
#include <string_view>

// Every occurrence of from, left to right and without overlap, replaced by
// to; what a replacement puts in is not searched again. An empty from
// changes nothing.
void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to);

#include "UiLanguage.h"

WORD UserUiPrimaryLanguage() { return PRIMARYLANGID(GetUserDefaultUILanguage()); }

std::wstring UiFace(WORD primaryLanguage) { return primaryLanguage == LANG_CHINESE ? L"Microsoft JhengHei" : L"Arial"; }

std::wstring UiFace() { return UiFace(UserUiPrimaryLanguage()); }

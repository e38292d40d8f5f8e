#pragma once

#define IDD_TEST_INNER 901
#define IDC_INNER_TEXT 1001

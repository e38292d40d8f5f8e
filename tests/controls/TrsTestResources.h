#pragma once
// Resources of the TRS controls test program (TrsTests.rc); the pictures are
// the updater's own (VRUpdate.rc).
#define IDD_TRS_PARENT 3001
#define IDP_CLOSE_NORMAL 133
#define IDP_CLOSE_HOVER 134
#define IDP_CLOSE_PRESSED 135
#define IDP_MISSING_PICTURE 3999

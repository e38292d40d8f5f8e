#pragma once
// Resources of the controls test program (ControlsTests.rc).
#define IDP_PATTERN 201         // PNG 3x2
#define IDP_QUADRANTS 202       // PNG 4x4
#define IDP_NOT_A_PNG 203       // type PNG, text inside
#define IDR_PATTERN_RCDATA 204  // the 3x2 PNG, but of type RCDATA
#define IDP_MISSING 299         // no resource

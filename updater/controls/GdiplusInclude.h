#pragma once
// mingw's GDI+ headers need windows.h (and with it IStream) first.
#include <objidl.h>
#include <windows.h>

#include <gdiplus.h>

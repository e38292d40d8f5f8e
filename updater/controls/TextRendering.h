#pragma once
// How the updater's own texts are rasterised, fixed rather than taken from the
// desktop. GDI+ lays a text out with the widths of the mode it draws in, and
// a ClearType desktop would otherwise make the grid-fitted ClearType widths
// the ones used; the frames draw into pictures with per-pixel alpha, where
// ClearType's coloured edges do not belong either. Greyscale with grid
// fitting gives the same widths on every desktop, so a text measured with
// this hint is laid out as it is drawn.
#include "GdiplusInclude.h"

inline constexpr Gdiplus::TextRenderingHint kTextRenderingHint = Gdiplus::TextRenderingHintAntiAliasGridFit;

// The buttons' GDI fonts: greyscale as the texts beside them, whatever the
// desktop's smoothing; GDI's widths are the same in every quality but
// ClearType's natural one, which this rules out.
inline constexpr BYTE kButtonFontQuality = ANTIALIASED_QUALITY;

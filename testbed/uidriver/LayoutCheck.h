#pragma once
// A layout check for any window of the product, in this process or another:
// one call per window in its end-to-end test, at each DPI the test runs.
//
//   EXPECT_THAT(ui_driver::LayoutProblems(window), testing::IsEmpty());
//
// It looks at every visible child window that shows text (our labels, system
// buttons, check boxes, radio buttons, text statics, edits; empty texts and
// containers are skipped) and reports, one line each:
//   - text that does not fit its control: the size the text needs in the
//     control's own font (check boxes and radio buttons with their box) is
//     larger than the client area; a wrapping label is measured at its width;
//     a label that takes the focus (a tab stop) keeps 2 px on every side for
//     its focus rectangle;
//   - a control cut by the client area of a window it sits in (a label running
//     past the window's edge);
//   - two text controls whose rectangles overlap.
// Labels that shorten their text on purpose (DT_PATH_ELLIPSIS or
// DT_END_ELLIPSIS among their published flags) are not measured, only placed.
//
// Fonts: our controls publish theirs as window properties (see ui/Control.h),
// since a font handle means nothing in another process; other windows of
// this process are asked with WM_GETFONT. Measure in the same Wine prefix (or
// on the same desktop) as the window, so both see the same fonts and DPI.
#include <windows.h>

#include <string>
#include <vector>

namespace velm::ui_driver {

// dpi: the window's DPI, for the parts the system draws at its own size (the
// box of a check box); 0 takes this process's screen DPI, which differs from
// the window's when the test changed the DPI for the program it started.
std::vector<std::wstring> LayoutProblems(HWND topLevel, unsigned dpi = 0);

}  // namespace velm::ui_driver

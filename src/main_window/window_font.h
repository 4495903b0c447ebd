#pragma once
// The main window's font, "Segoe UI" at 10 points, kept on every widget whatever the
// machine's fonts and whatever style sheets the themes and the toggle set.

#include <QFont>

namespace window_font {

// "Segoe UI" at 10 points.
QFont font();

// Names installed sans families to stand in for "Segoe UI" where it is missing, and makes
// the window font the application's default. Call before building a window; calling it
// again changes nothing.
void useEverywhere();

}  // namespace window_font

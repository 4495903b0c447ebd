#pragma once
// The font code is shown in when the user asks for a fixed-width one.

#include <QFont>

// The system's fixed-width font at `pointSize`. Where the platform names none, or names one
// that is not fixed-width (the offscreen platform answers with the application's font), an
// installed fixed-width family stands in.
QFont fixedWidthFont(qreal pointSize);

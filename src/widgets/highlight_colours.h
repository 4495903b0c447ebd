#pragma once
// The colours Python code is highlighted in, chosen for the background of the field that shows
// it: each readable on that background (WCAG contrast at least 4.5:1). No widgets here.

#include <QColor>

struct HighlightColours {
    QColor keyword;     // if, def, return, async, ...
    QColor constant;    // True, False, None
    QColor definition;  // the name after def and class
    QColor decorator;
    QColor string;
    QColor field;       // an f-string field's braces, conversion and format specifier
    QColor number;
    QColor comment;

    bool operator==(const HighlightColours &o) const;
    bool operator!=(const HighlightColours &o) const { return !(*this == o); }
};

// The contrast ratio of two opaque colours, from 1 to 21 (WCAG 2 relative luminance).
double contrastRatio(const QColor &a, const QColor &b);

// The lowest contrast every highlight colour keeps against its background.
inline constexpr double kMinimumContrast = 4.5;

// Colours for text on `background`: each role keeps its hue, and its lightness moves away from
// the background's until the contrast reaches kMinimumContrast.
HighlightColours highlightColoursFor(const QColor &background);

#pragma once
// The colour themes of the theme selector and the two styles of the light/dark toggle, as
// plain style-sheet texts. No widgets here: the main window applies them.

#include <QString>
#include <QStringList>

namespace themes {

// One row of the theme table. An empty text restores the toolkit's default look; `header`
// is empty for themes that carry no header style.
struct Theme {
    QString name;
    QString window;  // "background-color: ...; color: ...;"
    QString editor;  // same form as `window`
    QString button;  // a QPushButton rule, no hover rule
    QString tree;    // a QTreeWidget rule
    QString header;  // a QHeaderView::section rule, or empty
};

// Number of themes in the table.
int themeCount();

// The theme at `index`; an index outside the table gives the first theme.
const Theme &themeAt(int index);

// The theme names in table order, as the selector lists them.
QStringList themeNames();

// One of the toggle's two styles. `tree` is a plain declaration list, unlike the themes'.
struct ToggleStyle {
    QString window;
    QString tree;
    QString button;
    QString checkBox;
};

const ToggleStyle &lightToggleStyle();
const ToggleStyle &darkToggleStyle();

// The style the nine buttons get when the main window is built (the toggle's dark one).
QString initialButtonStyle();

}  // namespace themes

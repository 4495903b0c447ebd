/*
 * Turns a constant table of colour strings into style-sheet texts and hands them out by index or
 * as a list of names. Each row passes once through makeTheme(), which builds its texts with two
 * small formatting helpers. The results stay in one shared table that both themeAt() and
 * themeNames() read, so a position in the name list is also the index of that theme. The light and
 * dark toggle styles are fixed texts of their own and do not come from the table.
 */
#include "themes.h"

#include <array>

namespace themes {

namespace {

// The table's colours; a null header means the theme has none, a null window colour that
// every text of the theme is empty.
struct ThemeColours {
    const char *name;
    // makeTheme() tests only windowBg for null, so a row that sets it must also fill every column
    // through treeFg.
    const char *windowBg, *windowFg;
    const char *editorBg, *editorFg;
    const char *buttonBg, *buttonFg, *buttonBorder;
    const char *treeBg, *treeFg;
    const char *headerBg, *headerFg, *headerBorder;
};

// Row order is the public index: moving a row changes what themeAt() returns for a number. The
// size is written out, so a new row needs it raised; a size larger than the row count would leave
// trailing rows with null pointers.
constexpr std::array<ThemeColours, 15> kColours = {{
    {"Light Mode", "#FFFFFF", "#000000", "#F9F9F9", "#000000", "#E0E0E0", "#000000",
     "#A0A0A0", "#F0F0F0", "#000000", nullptr, nullptr, nullptr},
    {"Dark Mode", "#2B2B2B", "#CCCCCC", "#333333", "#CCCCCC", "#3C3F41", "#CCCCCC",
     "#555555", "#424242", "#CCCCCC", "#3E3E40", "#FFFFFF", "#4C4F53"},
    {"Solarized Light", "#FDF6E3", "#657B83", "#EEE8D5", "#657B83", "#EEE8D5", "#657B83",
     "#93A1A1", "#FDF6E3", "#657B83", nullptr, nullptr, nullptr},
    {"Solarized Dark", "#002B36", "#839496", "#073642", "#839496", "#073642", "#839496",
     "#586E75", "#002B36", "#839496", nullptr, nullptr, nullptr},
    {"Retro", "#F4D4A9", "#45322E", "#FFF0DB", "#45322E", "#F5C6A5", "#45322E",
     "#D3A284", "#F4D4A9", "#45322E", nullptr, nullptr, nullptr},
    {"Dark", "#121212", "#E0E0E0", "#1E1E1E", "#E0E0E0", "#252525", "#E0E0E0",
     "#3C3C3C", "#121212", "#E0E0E0", "#3E3E40", "#FFFFFF", "#4C4F53"},
    {"Black", "#000000", "#FFFFFF", "#0A0A0A", "#FFFFFF", "#101010", "#FFFFFF",
     "#1A1A1A", "#000000", "#FFFFFF", "#3E3E40", "#FFFFFF", "#4C4F53"},
    {"Light", "#F0F0F0", "#202020", "#FFFFFF", "#202020", "#E0E0E0", "#202020",
     "#CCCCCC", "#F0F0F0", "#202020", nullptr, nullptr, nullptr},
    {"White", "#FFFFFF", "#000000", "#FFFFFF", "#000000", "#FFFFFF", "#000000",
     "#E0E0E0", "#FFFFFF", "#000000", nullptr, nullptr, nullptr},
    {"Default UI", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Hacker", "#0F3D0F", "#3FF23F", "#131313", "#3FF23F", "#1E1E1E", "#3FF23F",
     "#4F6D4F", "#0F3D0F", "#3FF23F", "#131313", "#FFFFFF", "#4C4F53"},
    {"Candy", "#FFC0CB", "#3A1C71", "#F8BBD0", "#3A1C71", "#F06292", "#FCE4EC",
     "#EC407A", "#FFC0CB", "#3A1C71", nullptr, nullptr, nullptr},
    {"Midnight", "#1A1B1E", "#C7C7C7", "#2D2E30", "#DADADA", "#313335", "#E0E0E0",
     "#4C4F53", "#242629", "#FFFFFF", "#2D2E30", "#FFFFFF", "#4C4F53"},
    {"Obsidian", "#28313B", "#BFCCD6", "#3C4752", "#FFFFFF", "#3E4C59", "#CFE0E8",
     "#566A7F", "#303B47", "#D3DDE6", "#3C4752", "#FFFFFF", "#4C4F53"},
    {"Aurora", "#3B3054", "#B8AED2", "#4A3B67", "#C7BEDA", "#53487A", "#DCD4E7",
     "#625D8A", "#423760", "#E1DCE2", "#3B3054", "#FFFFFF", "#4C4F53"},
}};

// Bare declarations without a selector, so the caller decides whether to wrap them in a rule.
QString declarations(const char *bg, const char *fg)
{
    return QStringLiteral("background-color: %1; color: %2;")
        .arg(QLatin1String(bg), QLatin1String(fg));
}

QString borderedRule(const char *selector, const char *bg, const char *fg, const char *border)
{
    return QStringLiteral("%1 {background-color: %2; color: %3; border: 1px solid %4;}")
        .arg(QLatin1String(selector), QLatin1String(bg), QLatin1String(fg),
             QLatin1String(border));
}

Theme makeTheme(const ThemeColours &c)
{
    Theme theme;
    theme.name = QLatin1String(c.name);
    // "Default UI" takes this exit: it keeps its name and leaves every style text empty.
    if (!c.windowBg)
        return theme;
    theme.window = declarations(c.windowBg, c.windowFg);
    theme.editor = declarations(c.editorBg, c.editorFg);
    theme.button = borderedRule("QPushButton", c.buttonBg, c.buttonFg, c.buttonBorder);
    // The tree text gets a selector around the declarations, unlike window and editor: "Light
    // Mode" yields "QTreeWidget {background-color: #F0F0F0; color: #000000;}".
    theme.tree = QStringLiteral("QTreeWidget {%1}").arg(declarations(c.treeBg, c.treeFg));
    // headerBg stands for all three header columns, so a row fills all of them or none.
    if (c.headerBg)
        theme.header = borderedRule("QHeaderView::section", c.headerBg, c.headerFg,
                                    c.headerBorder);
    return theme;
}

const std::array<Theme, kColours.size()> &table()
{
    // Built on the first call and kept until the program ends, which is why themeAt() can return a
    // reference into it.
    static const std::array<Theme, kColours.size()> themes = [] {
        std::array<Theme, kColours.size()> built;
        for (std::size_t i = 0; i < kColours.size(); ++i)
            built[i] = makeTheme(kColours[i]);
        return built;
    }();
    return themes;
}

}  // namespace

int themeCount()
{
    return static_cast<int>(kColours.size());
}

const Theme &themeAt(int index)
{
    // Checked while still signed: -1 cast to std::size_t would become a huge subscript. With 15
    // rows, both -1 and 15 give row 0.
    if (index < 0 || index >= themeCount())
        index = 0;
    return table()[static_cast<std::size_t>(index)];
}

QStringList themeNames()
{
    QStringList names;
    for (const Theme &theme : table())
        names.append(theme.name);
    return names;
}

const ToggleStyle &lightToggleStyle()
{
    // The texts fill ToggleStyle by position: window, tree, button, checkBox. All four are
    // QStrings, so swapping two would still compile.
    static const ToggleStyle style{
        QStringLiteral("color: black; background-color: white;"),
        QStringLiteral("background-color: white; color: black;"),
        QStringLiteral("QPushButton {background-color: lightgray; color: black;}"),
        QStringLiteral("QCheckBox {color: black;}"),
    };
    return style;
}

const ToggleStyle &darkToggleStyle()
{
    static const ToggleStyle style{
        QStringLiteral("background-color: #2b2b2b; color: #ccc;"),
        QStringLiteral("background-color: #313335; color: #ccc;"),
        QStringLiteral("QPushButton {background-color: #3c3f41; color: #ccc; "
                       "border: 1px solid #555;} QPushButton:hover {background-color: #555;}"),
        QStringLiteral("QCheckBox {color: #ccc;}"),
    };
    return style;
}

QString initialButtonStyle()
{
    return darkToggleStyle().button;
}

}  // namespace themes

// The theme table and the toggle's styles, text for text, and both applied to the main
// window's widgets through the theme selector and the toggle button.

#include "code_windows/diff_window.h"
#include "fake_dialogs.h"
#include "main_window/main_window.h"
#include "main_window/themes.h"
#include "widgets/highlight_colours.h"
#include "widgets/python_highlighter.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleOptionButton>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

// Holds one table of expected style texts that feeds two tests: themeTexts() compares it with the
// table behind themes::themeAt(), and themeAppliedOnWidgets() compares it with what the widgets
// carry after a choice in the selector. The later tests build their own Window and drive it
// through themeSelector and syntaxHighlighterModeButton, so no widget state passes from one test
// to the next. Texts are compared character by character, which makes the order of properties and
// the spacing count. Two further tests measure the outcome instead of the text: room for the
// button captions, and contrast of the highlight colours.
class TestThemes : public QObject {
    Q_OBJECT
private slots:
    void themeTexts_data();
    void themeTexts();
    void outOfRangeIndexGivesFirstTheme();
    void toggleStyles();

    // The widget test runs over the same rows as themeTexts(), so a theme added there is also
    // tried on the widgets.
    void themeAppliedOnWidgets_data() { themeTexts_data(); }
    void themeAppliedOnWidgets();
    void startupLookAndCurrentTheme();
    void themeClearsToggleCheckBoxStyle();
    void toggleTwice();
    void viewCodeCaptionFits_data();
    void viewCodeCaptionFits();
    void windowFontFamily();
    void highlightReadableInEveryField_data();
    void highlightReadableInEveryField();

private:
    // The member order matters: window is built with the address of dialogs, so dialogs has to be
    // constructed first and, since members are destroyed in reverse, outlive the window.
    struct Window {
        FakeDialogs dialogs;  // any dialog fails the test
        MainWindow window{&dialogs};
    };
};

namespace {

// Builds the two-property text used for windows and editors, with the background first.
// plain("#333333", "#CCCCCC") gives "background-color: #333333; color: #CCCCCC;". The toggle's
// light window text has the opposite order, so it is not written with this helper.
QString plain(const char *bg, const char *fg)
{
    return QStringLiteral("background-color: %1; color: %2;").arg(bg, fg);
}

}  // namespace

// One row for each theme, tagged with its index in the selector. The five text columns go to the
// window, the code editor, the nine buttons, the result tree and the tree's header. An empty text
// means that the widget ends up with no style sheet of its own.
void TestThemes::themeTexts_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("header");

    // Shared by rows 1, 5 and 6. Rows 10, 12, 13 and 14 have the same form but their own header
    // background, so they spell it out; the remaining rows leave the header unstyled.
    const QString stdHeader = QStringLiteral(
        "QHeaderView::section {background-color: #3E3E40; color: #FFFFFF; "
        "border: 1px solid #4C4F53;}");
    QTest::newRow("0") << 0 << "Light Mode" << plain("#FFFFFF", "#000000")
        << plain("#F9F9F9", "#000000")
        << "QPushButton {background-color: #E0E0E0; color: #000000; border: 1px solid #A0A0A0;}"
        << "QTreeWidget {background-color: #F0F0F0; color: #000000;}" << QString();
    QTest::newRow("1") << 1 << "Dark Mode" << plain("#2B2B2B", "#CCCCCC")
        << plain("#333333", "#CCCCCC")
        << "QPushButton {background-color: #3C3F41; color: #CCCCCC; border: 1px solid #555555;}"
        << "QTreeWidget {background-color: #424242; color: #CCCCCC;}" << stdHeader;
    QTest::newRow("2") << 2 << "Solarized Light" << plain("#FDF6E3", "#657B83")
        << plain("#EEE8D5", "#657B83")
        << "QPushButton {background-color: #EEE8D5; color: #657B83; border: 1px solid #93A1A1;}"
        << "QTreeWidget {background-color: #FDF6E3; color: #657B83;}" << QString();
    QTest::newRow("3") << 3 << "Solarized Dark" << plain("#002B36", "#839496")
        << plain("#073642", "#839496")
        << "QPushButton {background-color: #073642; color: #839496; border: 1px solid #586E75;}"
        << "QTreeWidget {background-color: #002B36; color: #839496;}" << QString();
    QTest::newRow("4") << 4 << "Retro" << plain("#F4D4A9", "#45322E")
        << plain("#FFF0DB", "#45322E")
        << "QPushButton {background-color: #F5C6A5; color: #45322E; border: 1px solid #D3A284;}"
        << "QTreeWidget {background-color: #F4D4A9; color: #45322E;}" << QString();
    QTest::newRow("5") << 5 << "Dark" << plain("#121212", "#E0E0E0")
        << plain("#1E1E1E", "#E0E0E0")
        << "QPushButton {background-color: #252525; color: #E0E0E0; border: 1px solid #3C3C3C;}"
        << "QTreeWidget {background-color: #121212; color: #E0E0E0;}" << stdHeader;
    QTest::newRow("6") << 6 << "Black" << plain("#000000", "#FFFFFF")
        << plain("#0A0A0A", "#FFFFFF")
        << "QPushButton {background-color: #101010; color: #FFFFFF; border: 1px solid #1A1A1A;}"
        << "QTreeWidget {background-color: #000000; color: #FFFFFF;}" << stdHeader;
    QTest::newRow("7") << 7 << "Light" << plain("#F0F0F0", "#202020")
        << plain("#FFFFFF", "#202020")
        << "QPushButton {background-color: #E0E0E0; color: #202020; border: 1px solid #CCCCCC;}"
        << "QTreeWidget {background-color: #F0F0F0; color: #202020;}" << QString();
    QTest::newRow("8") << 8 << "White" << plain("#FFFFFF", "#000000")
        << plain("#FFFFFF", "#000000")
        << "QPushButton {background-color: #FFFFFF; color: #000000; border: 1px solid #E0E0E0;}"
        << "QTreeWidget {background-color: #FFFFFF; color: #000000;}" << QString();
    // This theme has no texts, so choosing it strips the styles that an earlier theme or the
    // toggle left behind.
    QTest::newRow("9") << 9 << "Default UI" << QString() << QString() << QString()
        << QString() << QString();
    // The header takes the editor's background, #131313, here, with white text instead of the
    // theme's green.
    QTest::newRow("10") << 10 << "Hacker" << plain("#0F3D0F", "#3FF23F")
        << plain("#131313", "#3FF23F")
        << "QPushButton {background-color: #1E1E1E; color: #3FF23F; border: 1px solid #4F6D4F;}"
        << "QTreeWidget {background-color: #0F3D0F; color: #3FF23F;}"
        << "QHeaderView::section {background-color: #131313; color: #FFFFFF; "
           "border: 1px solid #4C4F53;}";
    QTest::newRow("11") << 11 << "Candy" << plain("#FFC0CB", "#3A1C71")
        << plain("#F8BBD0", "#3A1C71")
        << "QPushButton {background-color: #F06292; color: #FCE4EC; border: 1px solid #EC407A;}"
        << "QTreeWidget {background-color: #FFC0CB; color: #3A1C71;}" << QString();
    QTest::newRow("12") << 12 << "Midnight" << plain("#1A1B1E", "#C7C7C7")
        << plain("#2D2E30", "#DADADA")
        << "QPushButton {background-color: #313335; color: #E0E0E0; border: 1px solid #4C4F53;}"
        << "QTreeWidget {background-color: #242629; color: #FFFFFF;}"
        << "QHeaderView::section {background-color: #2D2E30; color: #FFFFFF; "
           "border: 1px solid #4C4F53;}";
    QTest::newRow("13") << 13 << "Obsidian" << plain("#28313B", "#BFCCD6")
        << plain("#3C4752", "#FFFFFF")
        << "QPushButton {background-color: #3E4C59; color: #CFE0E8; border: 1px solid #566A7F;}"
        << "QTreeWidget {background-color: #303B47; color: #D3DDE6;}"
        << "QHeaderView::section {background-color: #3C4752; color: #FFFFFF; "
           "border: 1px solid #4C4F53;}";
    QTest::newRow("14") << 14 << "Aurora" << plain("#3B3054", "#B8AED2")
        << plain("#4A3B67", "#C7BEDA")
        << "QPushButton {background-color: #53487A; color: #DCD4E7; border: 1px solid #625D8A;}"
        << "QTreeWidget {background-color: #423760; color: #E1DCE2;}"
        << "QHeaderView::section {background-color: #3B3054; color: #FFFFFF; "
           "border: 1px solid #4C4F53;}";
}

// Looks the theme up by index and checks its name in both places that give it, the table entry and
// the list from themeNames(), so the two cannot drift apart in order.
void TestThemes::themeTexts()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, window);
    QFETCH(QString, editor);
    QFETCH(QString, button);
    QFETCH(QString, tree);
    QFETCH(QString, header);

    // Rows 0 to 14 cover this count. A new theme needs a new row, and the number 15 also changes
    // in the out-of-range test and in the start-up test.
    QCOMPARE(themes::themeCount(), 15);
    const themes::Theme &theme = themes::themeAt(index);
    QCOMPARE(theme.name, name);
    QCOMPARE(themes::themeNames().at(index), name);
    QCOMPARE(theme.window, window);
    QCOMPARE(theme.editor, editor);
    QCOMPARE(theme.button, button);
    QCOMPARE(theme.tree, tree);
    QCOMPARE(theme.header, header);
}

// Tries the nearest index outside the table on both sides: valid ones run from 0 to 14, so -1 and
// 15 must both fall back to entry 0.
void TestThemes::outOfRangeIndexGivesFirstTheme()
{
    QCOMPARE(themes::themeAt(-1).name, QStringLiteral("Light Mode"));
    QCOMPARE(themes::themeAt(15).name, QStringLiteral("Light Mode"));
}

// Compares both toggle styles field by field. They are separate from the theme table and have no
// text for the editor or the header, the widgets which toggleTwice() expects to stay as the theme
// left them.
void TestThemes::toggleStyles()
{
    const themes::ToggleStyle &light = themes::lightToggleStyle();
    QCOMPARE(light.window, QStringLiteral("color: black; background-color: white;"));
    QCOMPARE(light.tree, QStringLiteral("background-color: white; color: black;"));
    QCOMPARE(light.button,
             QStringLiteral("QPushButton {background-color: lightgray; color: black;}"));
    QCOMPARE(light.checkBox, QStringLiteral("QCheckBox {color: black;}"));

    const themes::ToggleStyle &dark = themes::darkToggleStyle();
    QCOMPARE(dark.window, QStringLiteral("background-color: #2b2b2b; color: #ccc;"));
    QCOMPARE(dark.tree, QStringLiteral("background-color: #313335; color: #ccc;"));
    // Two rules in one sheet, separated by a single space; the second changes the background while
    // the mouse is over a button.
    QCOMPARE(dark.button, QStringLiteral(
        "QPushButton {background-color: #3c3f41; color: #ccc; border: 1px solid #555;} "
        "QPushButton:hover {background-color: #555;}"));
    QCOMPARE(dark.checkBox, QStringLiteral("QCheckBox {color: #ccc;}"));
    // The buttons start in the dark toggle's style although the window itself starts unstyled, as
    // startupLookAndCurrentTheme() checks.
    QCOMPARE(themes::initialButtonStyle(), dark.button);
}

namespace {

// The style sheets a theme or the toggle writes, in one comparable list.
QStringList nineButtonStyles(const MainWindow &window)
{
    QStringList styles;
    // Reads the style sheet each button carries itself, not what it inherits from the window.
    for (QPushButton *button : window.nineButtons())
        styles << button->styleSheet();
    return styles;
}

// Nine copies of one text. Comparing this list with nineButtonStyles() checks the number of
// buttons and their texts in one step.
QStringList repeated(const QString &text)
{
    QStringList list;
    for (int i = 0; i < 9; ++i)
        list << text;
    return list;
}

}  // namespace

// Applies a theme through the selector, as a user would, and reads back the style sheet of each
// affected widget.
void TestThemes::themeAppliedOnWidgets()
{
    QFETCH(int, index);
    QFETCH(QString, window);
    QFETCH(QString, editor);
    QFETCH(QString, button);
    QFETCH(QString, tree);
    QFETCH(QString, header);

    auto w = std::make_unique<Window>();
    MainWindow &main = w->window;
    // Pass through another theme first: it leaves styles the chosen one must replace (and
    // choosing the current entry would change nothing).
    const int other = index == 1 ? 12 : 1;
    // A style planted on the check box. A theme has no text for it, so a theme change has to clear
    // it, which the empty style expected further down confirms.
    main.liveUpdateCheckBox->setStyleSheet(QStringLiteral("QCheckBox {color: red;}"));
    // Both detours, 1 and 12, have a header text. With index 0 the selector goes 0, 1, 0, and the
    // header must be emptied again; with index 1 it goes 0, 12, 1, so the last step is a real
    // change there too.
    main.themeSelector->setCurrentIndex(other);
    main.themeSelector->setCurrentIndex(index);

    QCOMPARE(main.styleSheet(), window);
    QCOMPARE(main.masterCodeTextEdit->styleSheet(), editor);
    QCOMPARE(main.resultTree->styleSheet(), tree);
    QCOMPARE(main.resultTree->header()->styleSheet(), header);
    QCOMPARE(nineButtonStyles(main), repeated(button));
    QCOMPARE(main.liveUpdateCheckBox->styleSheet(), QString());
    // The selector is not themed itself, and choosing a theme leaves the toggle button's caption
    // as it is.
    QCOMPARE(main.themeSelector->styleSheet(), QString());
    QCOMPARE(main.syntaxHighlighterModeButton->text(), QStringLiteral("Syntax Highlighter: OFF"));
}

// The selector shows "Light Mode" at start, but that theme's texts are not on the widgets yet.
void TestThemes::startupLookAndCurrentTheme()
{
    auto w = std::make_unique<Window>();
    MainWindow &main = w->window;
    QCOMPARE(main.themeSelector->count(), 15);
    QCOMPARE(main.themeSelector->currentText(), QStringLiteral("Light Mode"));
    const QString initialButtons = themes::darkToggleStyle().button;

    // Choosing the entry that is already current changes nothing.
    main.themeSelector->setCurrentIndex(0);
    // Theme 0 has a window text of its own, so an empty sheet here shows that it was not applied:
    // QComboBox reports a change of index only when the index differs.
    QCOMPARE(main.styleSheet(), QString());
    QCOMPARE(main.masterCodeTextEdit->styleSheet(), QString());
    QCOMPARE(main.resultTree->styleSheet(), QString());
    QCOMPARE(nineButtonStyles(main), repeated(initialButtons));
}

// The toggle styles the check box and a theme does not, so without an explicit reset the check box
// would keep light grey text under the next theme.
void TestThemes::themeClearsToggleCheckBoxStyle()
{
    auto w = std::make_unique<Window>();
    MainWindow &main = w->window;
    // The first press after start-up selects the dark style.
    QTest::mouseClick(main.syntaxHighlighterModeButton, Qt::LeftButton);
    QCOMPARE(main.liveUpdateCheckBox->styleSheet(), QStringLiteral("QCheckBox {color: #ccc;}"));
    main.themeSelector->setCurrentIndex(9);  // "Default UI"
    QCOMPARE(main.liveUpdateCheckBox->styleSheet(), QString());
    QCOMPARE(main.styleSheet(), QString());
    // With theme 9 even the button style set at start-up goes away.
    QCOMPARE(nineButtonStyles(main), repeated(QString()));
}

// Presses the toggle twice on top of a theme and checks after both presses which widgets it
// restyles and which it leaves alone.
void TestThemes::toggleTwice()
{
    auto w = std::make_unique<Window>();
    MainWindow &main = w->window;
    // A theme first: the toggle must leave the editor, the header and the selector alone.
    main.themeSelector->setCurrentIndex(13);
    const themes::Theme &obsidian = themes::themeAt(13);

    // The expected styles in the order of the presses: dark first, then light. They are held by
    // reference, since the themes functions return references.
    const struct {
        const themes::ToggleStyle &style;
        bool darkAfter;
    } presses[] = {{themes::darkToggleStyle(), true}, {themes::lightToggleStyle(), false}};
    for (const auto &press : presses) {
        QTest::mouseClick(main.syntaxHighlighterModeButton, Qt::LeftButton);
        QCOMPARE(main.styleSheet(), press.style.window);
        QCOMPARE(main.resultTree->styleSheet(), press.style.tree);
        QCOMPARE(nineButtonStyles(main), repeated(press.style.button));
        QCOMPARE(main.liveUpdateCheckBox->styleSheet(), press.style.checkBox);
        QCOMPARE(main.darkMode, press.darkAfter);

        // Theme 13's editor and header texts survive while the window, tree and buttons are
        // overwritten, so the screen shows a mix of theme and toggle style and the selector still
        // names the theme.
        QCOMPARE(main.masterCodeTextEdit->styleSheet(), obsidian.editor);
        QCOMPARE(main.resultTree->header()->styleSheet(), obsidian.header);
        QCOMPARE(main.themeSelector->currentIndex(), 13);
        QCOMPARE(main.syntaxHighlighterModeButton->text(),
                 QStringLiteral("Syntax Highlighter: OFF"));
    }
}

// Covers the start-up look, the themes one by one, and the toggle with and without a theme beneath
// it, because borders and padding set by a style change the room left for a caption.
void TestThemes::viewCodeCaptionFits_data()
{
    QTest::addColumn<int>("theme");    // -1: none chosen
    QTest::addColumn<int>("toggles");  // presses of the light/dark toggle after it

    QTest::newRow("start-up look") << -1 << 0;
    for (int index = 0; index < themes::themeCount(); ++index)
        QTest::addRow("%s", qPrintable(themes::themeAt(index).name)) << index << 0;
    QTest::newRow("toggle, dark style") << -1 << 1;
    QTest::newRow("toggle, light style") << -1 << 2;
    // A theme followed by the toggle: its button text is replaced, while its header and editor
    // texts stay.
    QTest::newRow("Hacker, then dark style") << 10 << 1;
}

// Whatever the fonts of this machine, the "View Code" buttons show their whole caption:
// the caption's width fits in the part of the button the style leaves for its label.
void TestThemes::viewCodeCaptionFits()
{
    QFETCH(int, theme);
    QFETCH(int, toggles);

    auto w = std::make_unique<Window>();
    MainWindow &main = w->window;
    // The window has to be on screen before anything is measured, so that the layout has given the
    // tree and its buttons their real sizes.
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Gives three rows, the class A, its method run and the variable x, so the buttons are
    // measured at all three depths of the tree.
    main.analyzeFile(QStringLiteral("class A:\n    def run(self):\n        x = 1\n"));
    main.resultTree->expandAll();
    if (theme >= 0) {
        // Only theme 0 needs the detour over entry 1, as it is current at start. For the others
        // this call selects the entry that is already current, and the next one makes the change.
        main.themeSelector->setCurrentIndex(theme == 0 ? 1 : 0);
        main.themeSelector->setCurrentIndex(theme);
    }
    for (int i = 0; i < toggles; ++i)
        QTest::mouseClick(main.syntaxHighlighterModeButton, Qt::LeftButton);

    // The wildcard with the recursive flag returns rows of every depth, where a plain search would
    // stop at the top level.
    const QList<QTreeWidgetItem *> rows =
        main.resultTree->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
    QCOMPARE(rows.size(), 3);
    for (QTreeWidgetItem *row : rows) {
        // Column 4 holds the button as an item widget. The cast gives null if there is none, and
        // the failure then names the row.
        auto *button = qobject_cast<QPushButton *>(main.resultTree->itemWidget(row, 4));
        QVERIFY2(button, qPrintable(row->text(0)));
        // Makes sure that the style sheet and font are applied to the button before its metrics
        // are read.
        button->ensurePolished();
        // initFrom() copies the general widget state such as rectangle, palette and font metrics,
        // but not the caption, which is therefore set by hand.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // Asks the active style for the area inside the button's frame and padding. Comparing with
        // the full button width would miss captions cut off by a border.
        const QRect label =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int caption = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(caption <= label.width(),
                 qPrintable(QStringLiteral("\"%1\" is %2 px wide in %3 (%4 px for the label, "
                                           "button %5 px)")
                                .arg(button->text()).arg(caption)
                                .arg(button->fontInfo().family()).arg(label.width())
                                .arg(button->width())));
    }
}

// The window asks for "Segoe UI" at 10 points; where that family exists, it is what the
// window shows, and elsewhere one of its installed stand-ins is. Restyled widgets keep it.
void TestThemes::windowFontFamily()
{
    auto w = std::make_unique<Window>();
    MainWindow &main = w->window;
    // font() returns the font asked for, so this comparison holds on machines without the family
    // too. fontInfo(), used below, tells which family is really drawn.
    const QFont font(QStringLiteral("Segoe UI"), 10);
    QCOMPARE(main.font().toString(), font.toString());
    const QStringList installed = QFontDatabase().families();
    if (installed.contains(QStringLiteral("Segoe UI"))) {
        QCOMPARE(main.fontInfo().family(), QStringLiteral("Segoe UI"));
    } else {
        const QStringList standIns = QFont::substitutes(QStringLiteral("Segoe UI"));
        // Substitutes are tried in order, so the first installed one is the expected family and
        // the loop ends there. If none is installed, the family is not checked.
        for (const QString &family : standIns) {
            if (installed.contains(family)) {
                QCOMPARE(main.fontInfo().family(), family);
                break;
            }
        }
    }
    // Two themes and a toggle press rewrite the style sheets of these widgets; the fonts are
    // compared afterwards because restyling is the moment at which a widget could lose the
    // inherited one.
    main.themeSelector->setCurrentIndex(3);
    main.themeSelector->setCurrentIndex(12);
    QTest::mouseClick(main.syntaxHighlighterModeButton, Qt::LeftButton);
    for (QWidget *widget : std::initializer_list<QWidget *>{
             main.resultTree, main.masterCodeTextEdit, main.liveUpdateCheckBox,
             main.nineButtons().front(), main.nineButtons().back()})
        QCOMPARE(widget->font().toString(), font.toString());
}

// Three rows for the start-up look and for each theme: without a press, with one (dark) and with
// two (light). With 15 themes that makes 48 rows.
void TestThemes::highlightReadableInEveryField_data()
{
    QTest::addColumn<int>("index");    // -1: no theme chosen (the start-up look)
    QTest::addColumn<int>("presses");  // of the toggle, after the theme
    for (int index = -1; index < themes::themeCount(); ++index) {
        // The test for -1 comes first because themeAt(-1) falls back to the first theme, which
        // would label the start-up rows "Light Mode".
        const QString name = index < 0 ? QStringLiteral("start-up") : themes::themeAt(index).name;
        QTest::newRow(qPrintable(name)) << index << 0;
        QTest::newRow(qPrintable(name + " + dark toggle")) << index << 1;
        QTest::newRow(qPrintable(name + " + both toggles")) << index << 2;
    }
}

namespace {

// The background a style text sets, or an invalid colour.
QColor backgroundIn(const QString &style)
{
    // The key includes "background-", so a plain "color:" is not mistaken for it. In "color:
    // black; background-color: white;" the match is at 14, the value runs from 31 to the next
    // semicolon, and trimming gives "white".
    const QString key = QStringLiteral("background-color:");
    const int at = style.indexOf(key);
    if (at < 0)
        return QColor();
    const int start = at + key.size();
    return QColor(style.mid(start, style.indexOf(QLatin1Char(';'), start) - start).trimmed());
}

}  // namespace

// Every code field's highlight colours keep 4.5:1 on the background the field shows, under
// every theme and toggle style, and follow it when it changes.
void TestThemes::highlightReadableInEveryField()
{
    QFETCH(int, index);
    QFETCH(int, presses);
    auto w = std::make_unique<Window>();
    MainWindow &main = w->window;
    main.show();
    // The line starts with the keyword def, which the last check relies on: the first format on
    // the first line has to be the keyword colour.
    main.masterCodeTextEdit->setPlainText(QStringLiteral("def f():\n    return 'x'  # y"));
    main.showCodeView(QStringLiteral("f"), QStringLiteral("def f():\n    return 1"));
    main.openCompareWindow();
    main.diffWindow->textEdit1->setPlainText(QStringLiteral("def g(): pass"));
    if (index >= 0) {
        // The fields are opened before the theme is chosen, so they have to follow a change and
        // not just pick up the style when they are created.
        main.themeSelector->setCurrentIndex(index == 1 ? 12 : 1);
        main.themeSelector->setCurrentIndex(index);
    }
    for (int i = 0; i < presses; ++i)
        QTest::mouseClick(main.syntaxHighlighterModeButton, Qt::LeftButton);

    const QList<CodeEdit *> fields = main.findChildren<CodeEdit *>();
    // The search goes through the main window's children, windows opened from it included. The
    // count fails the test if a field is missed, as a missing one would otherwise go unchecked.
    QCOMPARE(fields.size(), 4);
    // The palette's default base colour is what a field shows when neither it nor the window has a
    // background style, as under "Default UI".
    const QColor defaultBase = QWidget().palette().color(QPalette::Base);
    for (CodeEdit *field : fields) {
        // The field's own style (the theme's editor style) wins over the window's.
        QColor expected = backgroundIn(field->styleSheet());
        // The order follows the style sheet rules: a field's own sheet first, then the window's,
        // then the palette. For the main editor, theme 1 and a dark press leave its own #333333 in
        // force; from the start-up look the same press gives it the window's #2b2b2b.
        if (!expected.isValid())
            expected = backgroundIn(main.styleSheet());
        if (!expected.isValid())
            expected = defaultBase;
        QCOMPARE(field->background(), expected);

        const HighlightColours &c = field->highlighter()->colours();
        // The highlighter must use the set derived from this very background; the loop below then
        // checks that the set itself is readable.
        QVERIFY(c == highlightColoursFor(expected));
        for (const QColor &colour : {c.keyword, c.constant, c.definition, c.decorator, c.string,
                                     c.field, c.number, c.comment}) {
            QVERIFY2(contrastRatio(colour, expected) >= kMinimumContrast,
                     qPrintable(colour.name() + " on " + expected.name()));
        }
        // The text shows the new colours.
        field->highlighter()->finishPendingLines();
        const QTextBlock first = field->document()->firstBlock();
        // A field without text on its first line has no format to look at, and first() must not be
        // called on an empty list.
        if (!first.text().isEmpty())
            QCOMPARE(first.layout()->formats().first().format.foreground().color(), c.keyword);
    }
}

// Supplies main() with an application object, which widgets need. The moc file follows because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestThemes)
#include "test_themes.moc"

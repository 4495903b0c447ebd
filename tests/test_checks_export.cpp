// Check marks of the result tree, "Select/Deselect All" and "Export Info", driven through
// the main window's real tree, buttons and dialogs.

#include "window_test_support.h"

#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <memory>

namespace {

// Entries in tree order: A, m1, x, y, m2, z, m3, B, C, only.
const char *const kFixture =
    "class A:\n"
    "    def m1(self):\n"
    "        x = 1\n"
    "        y = 2\n"
    "    def m2(self):\n"
    "        z = 3\n"
    "    def m3(self):\n"
    "        pass\n"
    "class B:\n"
    "    pass\n"
    "class C:\n"
    "    def only(self):\n"
    "        pass\n";

// Entries with children start with an unchecked box; those without (x, y, z, m3, B, only) start
// with none.
const char *const kFreshStates = "A:U m1:U x:- y:- m2:U z:- m3:- B:- C:U only:-";

// The caption and filter the save dialog is expected to be asked with, so a change to either in
// the window must be made here too.
const QString kSaveCaption = QStringLiteral("Save File");
const QString kSaveFilter = QStringLiteral("Text Files (*.txt)");

// Every entry as "name:S", top-down: S is C (checked), P (partially), U (unchecked) or
// - (no check box).
QString states(QTreeWidget *tree)
{
    QStringList parts;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // The raw role is read because checkState() returns Unchecked for an entry without a box,
        // which would make "-" and "U" look the same.
        const QVariant state = (*it)->data(0, Qt::CheckStateRole);
        QString mark = QStringLiteral("-");
        if (state.isValid()) {
            switch (state.toInt()) {
            case Qt::Checked: mark = QStringLiteral("C"); break;
            case Qt::PartiallyChecked: mark = QStringLiteral("P"); break;
            default: mark = QStringLiteral("U"); break;
            }
        }
        parts << (*it)->text(0) + QLatin1Char(':') + mark;
    }
    return parts.join(QLatin1Char(' '));
}

// What a click on an entry's check box does to the model (two-state toggle); the tree's
// item-changed notification then runs the window's handler.
void toggle(QTreeWidgetItem *item)
{
    // A failed check returns from this helper alone, so a caller that must stop has to ask
    // QTest::currentTestFailed().
    QVERIFY2(item, "no such entry");
    // Setting a state on an entry without a box would give it one, letting a test pass on a click
    // no user could make.
    QVERIFY2(item->data(0, Qt::CheckStateRole).isValid(),
             qPrintable(item->text(0) + " shows no check box to click"));
    // A partially checked entry is not Checked, so it becomes checked rather than unchecked.
    item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

}  // namespace

// QTest runs init() and cleanup() around each test and each data row, so every case gets its own
// window and folder. Most tests call build() to fill the tree, change marks through toggle() or
// the buttons, then compare the whole tree through states(), which also catches changes to entries
// that should have stayed as they were. The window and the scripted dialogs come from the fixture
// base.
class TestChecksExport : public QObject, protected MainWindowFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void clicksPropagate_data();
    void clicksPropagate();
    void mouseClickOnCheckBox();
    void rebuildResetsStates();
    void selectDeselectAll();
    void selectDeselectAllOnEmptyTree();
    void exportWritesCheckedNames();
    void exportWithNothingChecked();
    void exportCancelled();
    void exportFailure();

private:
    // Kept out of the slots section, since QTest would run a private slot as a test of its own.
    void build();
    QString status() const { return window->statusBar()->currentMessage(); }

    // Replaced in init(), which deletes the previous folder with its files; exportCancelled()
    // relies on starting with an empty one.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestChecksExport::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(openWindow());
}

void TestChecksExport::cleanup()
{
    QVERIFY2(closeWindow(), "a dialog the test expected was not asked");
}

void TestChecksExport::build()
{
    window->masterCodeTextEdit->setPlainText(QString::fromLatin1(kFixture));
    // Setting the text is not enough for these tests: the button is what builds the tree from it.
    QTest::mouseClick(window->updateCodeTreeButton, Qt::LeftButton);
    QCOMPARE(window->resultTree->topLevelItemCount(), 3);
}

// Clicks are entry names, applied from left to right to a fresh tree. A box, once given to an
// entry, stays when the entry is unchecked, so "U" and "-" record different histories.
void TestChecksExport::clicksPropagate_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("expected");

    QTest::newRow("fresh tree") << QStringList() << kFreshStates;
    // The methods follow the class, and m3 gains a box by it, but x, y and z keep none: the change
    // goes down one level.
    QTest::newRow("class checks its methods, not their variables")
        << QStringList{"A"} << "A:C m1:C x:- y:- m2:C z:- m3:C B:- C:U only:-";
    QTest::newRow("class unchecked again")
        << QStringList{"A", "A"} << "A:U m1:U x:- y:- m2:U z:- m3:U B:- C:U only:-";
    // A has one checked method, m1, beside the unchecked m2 and the box-less m3, so it is partial.
    QTest::newRow("method checks variables, class partial (box-less method unchecked)")
        << QStringList{"m1"} << "A:P m1:C x:C y:C m2:U z:- m3:- B:- C:U only:-";
    // The first click gives "only" its box through C, the second unchecks both, and the third
    // checks both again.
    QTest::newRow("only method checked makes class checked")
        << QStringList{"C", "only", "only"} << "A:U m1:U x:- y:- m2:U z:- m3:- B:- C:C only:C";
    QTest::newRow("last method unchecked makes class unchecked")
        << QStringList{"C", "only"} << "A:U m1:U x:- y:- m2:U z:- m3:- B:- C:U only:U";
    // Checking A leaves x and y without boxes. Clicking m1 twice gives them boxes and checks them,
    // so x can then be unchecked: m1 turns partial while A stays checked.
    QTest::newRow("unchecked variable: method partial, class untouched")
        << QStringList{"A", "m1", "m1", "x"}
        << "A:C m1:P x:U y:C m2:C z:- m3:C B:- C:U only:-";
    // A stays partial from the click on m1 although no method is checked at the end: a click on a
    // variable updates its method and goes no higher.
    QTest::newRow("all variables unchecked: method unchecked, class untouched")
        << QStringList{"m1", "x", "y"} << "A:P m1:U x:U y:U m2:U z:- m3:- B:- C:U only:-";
    // The two clicks on m2 make A work out its state again while m1 is partial. With m1 partial
    // and m2 and m3 checked, A comes out checked.
    QTest::newRow("partial method counts as checked for its class")
        << QStringList{"A", "m1", "m1", "x", "m2", "m2"}
        << "A:C m1:P x:U y:C m2:C z:C m3:C B:- C:U only:-";
    QTest::newRow("partial clicked becomes checked and checks its children")
        << QStringList{"m1", "x", "m1"} << "A:P m1:C x:C y:C m2:U z:- m3:- B:- C:U only:-";
}

void TestChecksExport::clicksPropagate()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, expected);
    build();
    for (const QString &name : clicks) {
        QTreeWidgetItem *item = findEntry(window->resultTree, name);
        QVERIFY2(item, qPrintable(name));
        toggle(item);
        // The checks inside toggle() return from toggle() alone; without this the loop would go on
        // clicking after a failure.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(states(window->resultTree), expected);
}

void TestChecksExport::mouseClickOnCheckBox()
{
    build();
    QTreeWidget *tree = window->resultTree;
    QTreeWidgetItem *a = findEntry(tree, "A");
    QVERIFY(a);
    // The item's rectangle is meaningful once the window is shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // Where the item delegate looks for the check indicator of A's name cell.
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.rect = tree->visualItemRect(a);
    // The style reserves room for a check box when this feature is set; without it there would be
    // no indicator to aim at.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = a->text(0);
    const QRect indicator =
        tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    QVERIFY(indicator.isValid());
    // The rectangle is in the viewport's coordinates, so the click goes to the viewport and not to
    // the tree widget, whose header would shift it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, indicator.center());
    // The same result as toggling A in clicksPropagate(), which ties that shortcut to a real
    // click.
    QCOMPARE(states(tree), QStringLiteral("A:C m1:C x:- y:- m2:C z:- m3:C B:- C:U only:-"));
}

void TestChecksExport::rebuildResetsStates()
{
    build();
    toggle(findEntry(window->resultTree, "A"));
    toggle(findEntry(window->resultTree, "C"));
    QTest::mouseClick(window->updateCodeTreeButton, Qt::LeftButton);
    // Checking A and C gave m3 and "only" boxes; after the rebuild these are gone too, not merely
    // unchecked.
    QCOMPARE(states(window->resultTree), QString::fromLatin1(kFreshStates));
}

void TestChecksExport::selectDeselectAll()
{
    build();
    int itemChanges = 0;
    connect(window->resultTree, &QTreeWidget::itemChanged, this, [&] { ++itemChanges; });
    QTest::mouseClick(window->selectDeselectAllButton, Qt::LeftButton);
    // Unlike a click on a class, the button gives a box to each entry, even the childless B.
    QCOMPARE(states(window->resultTree),
             QStringLiteral("A:C m1:C x:C y:C m2:C z:C m3:C B:C C:C only:C"));

    // One entry not checked is enough to check everything again.
    toggle(findEntry(window->resultTree, "z"));
    // Unchecking z, the one variable of m2, unchecks m2 as well, while A is left checked.
    QCOMPARE(states(window->resultTree),
             QStringLiteral("A:C m1:C x:C y:C m2:U z:U m3:C B:C C:C only:C"));
    QTest::mouseClick(window->selectDeselectAllButton, Qt::LeftButton);
    QCOMPARE(states(window->resultTree),
             QStringLiteral("A:C m1:C x:C y:C m2:C z:C m3:C B:C C:C only:C"));

    QTest::mouseClick(window->selectDeselectAllButton, Qt::LeftButton);
    // With everything checked the button unchecks instead, and the boxes stay in place.
    QCOMPARE(states(window->resultTree),
             QStringLiteral("A:U m1:U x:U y:U m2:U z:U m3:U B:U C:U only:U"));
    // Only the one click above announced a change: the whole-tree passes announce none.
    QCOMPARE(itemChanges, 1);
}

void TestChecksExport::selectDeselectAllOnEmptyTree()
{
    // build() is not called, so the button acts on a tree without entries.
    QTest::mouseClick(window->selectDeselectAllButton, Qt::LeftButton);
    QCOMPARE(window->resultTree->topLevelItemCount(), 0);
}

void TestChecksExport::exportWritesCheckedNames()
{
    build();
    toggle(findEntry(window->resultTree, "m1"));    // m1, x, y checked; A partial
    toggle(findEntry(window->resultTree, "C"));     // C, only checked
    const QString path = dir->filePath("out.txt");
    {
        // The scope closes the file, and so writes it out, before the export opens the same path.
        QFile old(path);  // earlier content is replaced, not appended to
        QVERIFY(old.open(QIODevice::WriteOnly));
        // At 43 bytes against the export's 14, a file overwritten without being cut short would
        // keep a visible tail.
        old.write("old content that is longer than the export\n");
    }
    // The answer has to be in place before the click, which asks for the path while it is being
    // handled.
    dialogs->expect("save", kSaveCaption, kSaveFilter, path);
    QTest::mouseClick(window->exportInfoButton, Qt::LeftButton);
    // Checked names come one to a line in tree order; A is partial and is left out.
    QCOMPARE(readBytes(path), QByteArray("m1\nx\ny\nC\nonly\n"));
    QCOMPARE(status(), QStringLiteral("Information exported successfully."));
}

void TestChecksExport::exportWithNothingChecked()
{
    // A partially checked entry alone is not exported either.
    build();
    toggle(findEntry(window->resultTree, "m1"));
    toggle(findEntry(window->resultTree, "x"));
    // Unchecking x makes m1 partial and unchecking y makes it unchecked, but A keeps its partial
    // mark from the first click.
    toggle(findEntry(window->resultTree, "y"));
    QCOMPARE(states(window->resultTree),
             QStringLiteral("A:P m1:U x:U y:U m2:U z:- m3:- B:- C:U only:-"));
    QTest::mouseClick(window->exportInfoButton, Qt::LeftButton);  // no dialog expected
    QCOMPARE(status(), QStringLiteral("No items selected."));
}

void TestChecksExport::exportCancelled()
{
    build();
    QTest::mouseClick(window->selectDeselectAllButton, Qt::LeftButton);
    // A marker message, so that any message shown by the cancelled export would be noticed.
    window->statusBar()->showMessage(QStringLiteral("before"));
    // A null path stands for the user cancelling the dialog.
    dialogs->expect("save", kSaveCaption, kSaveFilter, QString());
    QTest::mouseClick(window->exportInfoButton, Qt::LeftButton);
    QCOMPARE(status(), QStringLiteral("before"));
    QVERIFY(QDir(dir->path()).entryList(QDir::Files).isEmpty());
}

void TestChecksExport::exportFailure()
{
    build();
    QTest::mouseClick(window->selectDeselectAllButton, Qt::LeftButton);
    // A regular file where the directory should be: the file cannot be created.
    const QString blocker = dir->filePath("not_a_dir");
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep\n");
    }
    const QString path = blocker + "/out.txt";
    dialogs->expect("save", kSaveCaption, kSaveFilter, path);
    QTest::mouseClick(window->exportInfoButton, Qt::LeftButton);
    QVERIFY2(status().startsWith(QStringLiteral("Could not export to %1: ").arg(path)),
             qPrintable(status()));
    // The reason's wording depends on the system, so the test asks just that some text follows the
    // prefix.
    QVERIFY(status().size() > QStringLiteral("Could not export to %1: ").arg(path).size());
    // The failed export must leave the file in its way untouched.
    QCOMPARE(readBytes(blocker), QByteArray("keep\n"));
}

QTEST_MAIN(TestChecksExport)
#include "test_checks_export.moc"

// nuvrel-bench refresh FILE [--runs N]: one keystroke's whole refresh with Live Update on,
// from the edit to the tree rebuilt and one paint processed.

#include "bench.h"
#include "widgets/file_dialogs.h"
#include "main_window/main_window.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>

namespace {

// Answers every open dialog with the one file.
class FixedFileDialogs : public FileDialogs {
public:
    explicit FixedFileDialogs(QString path) : path_(std::move(path)) {}
    QString getOpenFileName(QWidget *, const QString &, const QString &) override
    {
        return path_;
    }
    QString getSaveFileName(QWidget *, const QString &, const QString &) override
    {
        return QString();
    }
    QString getExistingDirectory(QWidget *, const QString &) override { return QString(); }

private:
    QString path_;
};

int countEntries(QTreeWidgetItem *item)
{
    int count = 1;
    for (int i = 0; i < item->childCount(); ++i)
        count += countEntries(item->child(i));
    return count;
}

void sendKey(QWidget *widget, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// The end of a line near the middle of the text that a trailing space cannot break (a
// backslash continuation would).
int middleLineEnd(QTextDocument *document)
{
    QTextBlock block = document->findBlockByNumber(document->blockCount() / 2);
    while (block.isValid() && block.text().endsWith(QLatin1Char('\\')))
        block = block.next();
    if (!block.isValid())
        block = document->lastBlock();
    return block.position() + block.length() - 1;
}

int runRefresh(const QStringList &args)
{
    QString file;
    int runs = 0;
    if (!bench::parseFileAndRuns(args, "refresh", &file, &runs))
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "nuvrel-bench";
    static char *argv[] = {name, nullptr};
    QApplication app(argc, argv);

    FixedFileDialogs dialogs(file);
    MainWindow window(&dialogs);
    window.show();
    QApplication::processEvents();
    window.liveUpdateCheckBox->setChecked(true);
    window.selectFileButton->click();
    QApplication::processEvents();
    const QString status = window.statusBar()->currentMessage();
    if (!status.startsWith(QStringLiteral("Selected file: "))) {
        std::fprintf(stderr, "nuvrel-bench refresh: %s\n", qPrintable(status));
        return 1;
    }

    QTextEdit *editor = window.masterCodeTextEdit;
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(middleLineEnd(editor->document()));
    editor->setTextCursor(cursor);

    int rebuilds = 0;
    QObject::connect(window.resultTree->model(), &QAbstractItemModel::modelReset,
                     [&rebuilds] { ++rebuilds; });
    // Even keystrokes type a space, odd ones take it back: the text stays the same size.
    int keystroke = 0;
    auto oneKeystroke = [&] {
        if (keystroke++ % 2 == 0)
            sendKey(editor, Qt::Key_Space, QStringLiteral(" "));
        else
            sendKey(editor, Qt::Key_Backspace, QString());
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    oneKeystroke();  // warm-up
    oneKeystroke();
    rebuilds = 0;
    const bench::Timing timing = bench::timeRuns(runs, oneKeystroke);
    if (rebuilds < runs) {
        std::fprintf(stderr, "nuvrel-bench refresh: %d of %d keystrokes rebuilt the tree (%s)\n",
                     rebuilds, runs, qPrintable(window.statusBar()->currentMessage()));
        return 1;
    }

    int entries = 0;
    for (int i = 0; i < window.resultTree->topLevelItemCount(); ++i)
        entries += countEntries(window.resultTree->topLevelItem(i));
    std::printf("refresh %s bytes=%lld entries=%d runs=%d median_ms=%.3f min_ms=%.3f\n",
                qPrintable(file), static_cast<long long>(QFileInfo(file).size()), entries, runs,
                timing.medianMs, timing.minMs);
    return 0;
}

const bench::Registrar registrar("refresh", runRefresh);

}  // namespace

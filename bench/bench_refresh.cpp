// nuvrel-bench refresh FILE [--runs N] [--plain]: one keystroke's whole refresh with Live
// Update on, from the edit to the tree rebuilt and one paint processed.
// nuvrel-bench load FILE [--runs N] [--plain]: loading FILE through Select File, from the
// click to the window painted, and the colouring that follows in idle time.
// Python highlighting and line numbers are on, as at start-up; --plain switches both off.

#include "bench.h"
#include "widgets/file_dialogs.h"
#include "main_window/main_window.h"
#include "widgets/python_highlighter.h"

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

#include <algorithm>
#include <memory>
#include <vector>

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

// Takes "--plain" out of `args`; returns whether it was there.
bool takePlain(QStringList *args)
{
    return args->removeAll(QStringLiteral("--plain")) > 0;
}

QApplication *makeApplication()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "nuvrel-bench";
    static char *argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

// Loads the file through Select File; false (after saying why) when it did not load.
bool loadFile(MainWindow &window, const char *command)
{
    window.selectFileButton->click();
    const QString status = window.statusBar()->currentMessage();
    if (!status.startsWith(QStringLiteral("Selected file: "))) {
        std::fprintf(stderr, "nuvrel-bench %s: %s\n", command, qPrintable(status));
        return false;
    }
    return true;
}

// The colouring left for idle time, run as the event loop runs it: the whole of it and the
// longest stretch the window could not answer input, in ms.
struct IdleColouring {
    double totalMs = 0;
    double longestMs = 0;
};

IdleColouring finishIdleColouring(MainWindow &window)
{
    IdleColouring idle;
    PythonHighlighter *highlighter = window.masterCodeTextEdit->highlighter();
    while (highlighter->hasPendingLines()) {
        QElapsedTimer timer;
        timer.start();
        QApplication::processEvents();
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        idle.totalMs += ms;
        idle.longestMs = std::max(idle.longestMs, ms);
    }
    return idle;
}

int runRefresh(const QStringList &arguments)
{
    QStringList args = arguments;
    const bool plain = takePlain(&args);
    QString file;
    int runs = 0;
    if (!bench::parseFileAndRuns(args, "refresh", &file, &runs))
        return 2;
    std::unique_ptr<QApplication> app(makeApplication());

    FixedFileDialogs dialogs(file);
    MainWindow window(&dialogs);
    window.setPythonHighlighting(!plain);
    window.setLineNumbers(!plain);
    window.show();
    QApplication::processEvents();
    window.liveUpdateCheckBox->setChecked(true);
    if (!loadFile(window, "refresh"))
        return 1;
    QApplication::processEvents();
    // Typing starts once the loaded text is coloured through.
    finishIdleColouring(window);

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
    std::printf("refresh %s bytes=%lld entries=%d runs=%d%s median_ms=%.3f min_ms=%.3f\n",
                qPrintable(file), static_cast<long long>(QFileInfo(file).size()), entries, runs,
                plain ? " plain" : "", timing.medianMs, timing.minMs);
    return 0;
}

int runLoad(const QStringList &arguments)
{
    QStringList args = arguments;
    const bool plain = takePlain(&args);
    QString file;
    int runs = 0;
    if (!bench::parseFileAndRuns(args, "load", &file, &runs))
        return 2;
    std::unique_ptr<QApplication> app(makeApplication());

    FixedFileDialogs dialogs(file);
    MainWindow window(&dialogs);
    window.setPythonHighlighting(!plain);
    window.setLineNumbers(!plain);
    window.show();
    QApplication::processEvents();

    // Each run loads into a cleared editor whose colouring is done: the click, the file read,
    // the editor filled, the analysis, the tree and a paint of the window. What colouring is
    // left runs after, as the event loop runs it, and is reported on its own.
    std::vector<double> ms;
    IdleColouring worst;
    for (int i = 0; i < runs; ++i) {
        window.masterCodeTextEdit->clear();
        finishIdleColouring(window);
        QElapsedTimer timer;
        timer.start();
        if (!loadFile(window, "load"))
            return 1;
        window.repaint();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        const IdleColouring idle = finishIdleColouring(window);
        worst.totalMs = std::max(worst.totalMs, idle.totalMs);
        worst.longestMs = std::max(worst.longestMs, idle.longestMs);
    }
    std::sort(ms.begin(), ms.end());
    bench::Timing timing;
    timing.medianMs = ms.size() % 2 ? ms[ms.size() / 2]
                                    : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    timing.minMs = ms.front();
    std::printf("load %s bytes=%lld runs=%d%s median_ms=%.3f min_ms=%.3f idle_ms=%.3f "
                "longest_idle_step_ms=%.3f\n",
                qPrintable(file), static_cast<long long>(QFileInfo(file).size()), runs,
                plain ? " plain" : "", timing.medianMs, timing.minMs, worst.totalMs,
                worst.longestMs);
    return 0;
}

const bench::Registrar refreshRegistrar("refresh", runRefresh);
const bench::Registrar loadRegistrar("load", runLoad);

}  // namespace

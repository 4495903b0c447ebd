// nuvrel-bench refresh FILE [--runs N]: one keystroke's whole refresh with Live Update on,
// from the edit to the tree rebuilt and one paint processed. Python highlighting and line
// numbers are on, as at start-up; --plain switches both off; --nesting turns on Show Real
// Nesting. Prints the wall time and the GUI thread's processor time (which other processes
// on a busy machine do not inflate).

#include "bench.h"
#include "offscreen_app.h"
#include "fixed_dialogs.h"
#include "main_window/main_window.h"
#include "widgets/python_highlighter.h"
#include "widgets/size_limited_text_edit.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QAction>
#include <QKeyEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>

namespace {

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
    // --navigation: the same keystroke with Follow Cursor and Keep Expanded Entries on.
    // --plain: Python highlighting and line numbers off (both are on at start-up).
    QStringList rest = args;
    const bool navigation = rest.removeAll(QStringLiteral("--navigation")) > 0;
    const bool plain = rest.removeAll(QStringLiteral("--plain")) > 0;
    // --nesting: the tree by real nesting (View > Show Real Nesting).
    const bool nesting = rest.removeAll(QStringLiteral("--nesting")) > 0;
    QString file;
    int runs = 0;
    if (!bench::parseFileAndRuns(rest, "refresh", &file, &runs))
        return 2;
    const auto app = bench::makeOffscreenApplication();

    bench::FixedFileDialogs dialogs(file);
    MainWindow window(&dialogs);
    window.setPythonHighlighting(!plain);
    window.setLineNumbers(!plain);
    window.setRealNesting(nesting);
    window.show();
    QApplication::processEvents();
    window.liveUpdateCheckBox->setChecked(true);
    // Select File refuses files above the editor's limit; the keystroke's cost is measured on
    // larger texts too (one can type or paste up to them), so those are put in directly.
    if (text_size_limit::problemWith(QFileInfo(file).size()).isEmpty()) {
        window.selectFileButton->click();
    } else {
        const std::optional<QString> text = bench::readText(file, "refresh");
        if (!text)
            return 1;
        window.masterCodeTextEdit->setPlainText(*text);  // analysed by Live Update
    }
    QApplication::processEvents();
    const QString status = window.statusBar()->currentMessage();
    if (window.resultTree->topLevelItemCount() == 0) {
        std::fprintf(stderr, "nuvrel-bench refresh: no entries (%s)\n", qPrintable(status));
        return 1;
    }

    QTextEdit *editor = window.masterCodeTextEdit;
    // Typing starts once the loaded text is coloured through.
    window.masterCodeTextEdit->highlighter()->finishPendingLines();
    if (navigation) {
        window.followCursorAction->setChecked(true);
        window.keepExpandedAction->setChecked(true);
    }
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(middleLineEnd(editor->document()));
    editor->setTextCursor(cursor);
    if (navigation && !window.resultTree->markedItem()) {
        std::fprintf(stderr, "nuvrel-bench refresh: the cursor's line marks no entry\n");
        return 1;
    }

    int rebuilds = 0;
    QObject::connect(window.resultTree->model(), &QAbstractItemModel::modelReset,
                     [&rebuilds] { ++rebuilds; });
    // Even keystrokes type a space, odd ones take it back: the text stays the same size.
    int keystroke = 0;
    std::vector<double> cpuMs;
    auto oneKeystroke = [&] {
        const double cpuStart = bench::threadCpuMs();
        if (keystroke++ % 2 == 0)
            sendKey(editor, Qt::Key_Space, QStringLiteral(" "));
        else
            sendKey(editor, Qt::Key_Backspace, QString());
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        cpuMs.push_back(bench::threadCpuMs() - cpuStart);
    };
    oneKeystroke();  // warm-up
    oneKeystroke();
    rebuilds = 0;
    cpuMs.clear();
    const bench::Timing timing = bench::timeRuns(runs, oneKeystroke);
    if (rebuilds < runs) {
        std::fprintf(stderr, "nuvrel-bench refresh: %d of %d keystrokes rebuilt the tree (%s)\n",
                     rebuilds, runs, qPrintable(window.statusBar()->currentMessage()));
        return 1;
    }

    int entries = 0;
    for (int i = 0; i < window.resultTree->topLevelItemCount(); ++i)
        entries += countEntries(window.resultTree->topLevelItem(i));
    std::printf("refresh%s%s%s %s bytes=%lld entries=%d runs=%d median_ms=%.3f min_ms=%.3f "
                "cpu_median_ms=%.3f\n",
                navigation ? " --navigation" : "", plain ? " --plain" : "",
                nesting ? " --nesting" : "", qPrintable(file),
                static_cast<long long>(QFileInfo(file).size()), entries, runs,
                timing.medianMs, timing.minMs, bench::median(cpuMs));
    return 0;
}

const bench::Registrar registrar("refresh", runRefresh);

}  // namespace

// nuvrel-bench filter FILE [--runs N]: one filter keystroke on FILE's tree in the main
// window: a three-letter filter applied and cleared again, each followed by the tree's
// paint.

#include "bench.h"
#include "offscreen_app.h"
#include "main_window/main_window.h"
#include "analysis/text_file.h"
#include "fixed_dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QStatusBar>

namespace {

int runFilter(const QStringList &args)
{
    QString file;
    int runs = 0;
    if (!bench::parseFileAndRuns(args, "filter", &file, &runs))
        return 2;
    const auto app = bench::makeOffscreenApplication();

    bench::FixedFileDialogs dialogs(file);
    MainWindow window(&dialogs);
    window.show();
    QApplication::processEvents();
    // The text goes into the editor directly: Select File refuses files above the editor's
    // limit, and the filter is measured on larger trees too.
    const analysis::TextReadResult read = analysis::readTextFile(file);
    if (!read.text) {
        std::fprintf(stderr, "nuvrel-bench filter: %s\n", qPrintable(read.error));
        return 1;
    }
    window.masterCodeTextEdit->setPlainText(*read.text);
    window.updateCodeTree();
    QApplication::processEvents();
    if (window.resultTree->topLevelItemCount() == 0) {
        std::fprintf(stderr, "nuvrel-bench filter: no entries (%s)\n",
                     qPrintable(window.statusBar()->currentMessage()));
        return 1;
    }

    // "get" matches a few percent of a library's names: most of the tree is hidden, the
    // matches' parents are expanded.
    const QString filter = QStringLiteral("get");
    int matches = 0;
    // Each change is followed by the tree's own paint, done at once: processing events
    // would also run the editor's background layout of a large text, which is not the
    // filter's cost.
    QWidget *viewport = window.resultTree->viewport();
    auto oneKeystroke = [&] {
        window.filterLineEdit->setText(filter);
        viewport->repaint();
        matches = window.resultTree->filterMatchCount();
        window.filterLineEdit->clear();
        viewport->repaint();
    };
    oneKeystroke();  // warm-up
    const bench::Timing timing = bench::timeRuns(runs, oneKeystroke);
    std::printf("filter %s bytes=%lld entries=%d matches=%d runs=%d median_ms=%.3f "
                "min_ms=%.3f\n",
                qPrintable(file), static_cast<long long>(QFileInfo(file).size()),
                window.resultTree->entryCount(), matches, runs, timing.medianMs, timing.minMs);
    return 0;
}

const bench::Registrar registrar("filter", runFilter);

}  // namespace

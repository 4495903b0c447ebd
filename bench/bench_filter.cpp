// nuvrel-bench filter FILE [--runs N]: one filter keystroke on FILE's tree in the main
// window: a three-letter filter applied and cleared again, each followed by one paint.

#include "bench.h"
#include "main_window/main_window.h"
#include "widgets/file_dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

namespace {

class OpenOneFile : public FileDialogs {
public:
    explicit OpenOneFile(QString path) : path_(std::move(path)) {}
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

int runFilter(const QStringList &args)
{
    QString file;
    int runs = 0;
    if (!bench::parseFileAndRuns(args, "filter", &file, &runs))
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "nuvrel-bench";
    static char *argv[] = {name, nullptr};
    QApplication app(argc, argv);

    OpenOneFile dialogs(file);
    MainWindow window(&dialogs);
    window.show();
    QApplication::processEvents();
    window.selectFileButton->click();
    QApplication::processEvents();
    if (!window.statusBar()->currentMessage().startsWith(QStringLiteral("Selected file: "))) {
        std::fprintf(stderr, "nuvrel-bench filter: %s\n",
                     qPrintable(window.statusBar()->currentMessage()));
        return 1;
    }

    // "get" matches a few percent of a library's names: most of the tree is hidden, the
    // matches' parents are expanded.
    const QString filter = QStringLiteral("get");
    int matches = 0;
    auto oneKeystroke = [&] {
        window.filterLineEdit->setText(filter);
        QApplication::processEvents();
        matches = window.resultTree->filterMatchCount();
        window.filterLineEdit->clear();
        QApplication::processEvents();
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

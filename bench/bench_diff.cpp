// nuvrel-bench diff OLD NEW [--runs N]: the structural difference (both texts analysed as
// the main window does, then compared) plus the line difference, of two files read once:
// one comparison from scratch, as when the compare window shows differences of new texts.

#include "bench.h"
#include "offscreen_app.h"

#include "compare/text_comparison.h"
#include "analysis/text_file.h"
#include "code_windows/diff_window.h"
#include "code_windows/differences_view.h"
#include "widgets/file_dialogs.h"
#include "widgets/python_highlighter.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextEdit>
#include <QAbstractItemModel>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// OLD and NEW of a two-file command, read as the editor holds them, and the runs. False,
// after a message on standard error, on a bad argument or a file that cannot be read.
bool readOldAndNew(const QStringList &args, const char *command, QStringList *files,
                   QString (&texts)[2], int *runs)
{
    if (!bench::parseFilesAndRuns(args, command, {QStringLiteral("OLD"), QStringLiteral("NEW")},
                                  files, runs))
        return false;
    for (int i = 0; i < 2; ++i) {
        const analysis::TextReadResult read = analysis::readTextFile(files->at(i));
        if (!read.text) {
            std::fprintf(stderr, "nuvrel-bench %s: %s: %s\n", command,
                         qPrintable(files->at(i)), qPrintable(read.error));
            return false;
        }
        texts[i] = *read.text;
    }
    return true;
}

int runDiff(const QStringList &args)
{
    QStringList files;
    QString texts[2];
    int runs = 0;
    if (!readOldAndNew(args, "diff", &files, texts, &runs))
        return 2;
    analysis::TextComparison comparison;
    const bench::Timing t = bench::timeRuns(
        runs, [&] { comparison = analysis::compareTexts(texts[0], texts[1]); });
    const analysis::StructureDiff &structure = comparison.structure;
    const analysis::LineDiff &lines = comparison.lines;
    if (!structure.ok() || lines.error) {
        std::fprintf(stderr, "nuvrel-bench diff: %s\n",
                     lines.error ? qPrintable(*lines.error) : "a side does not parse");
        return 1;
    }
    std::printf("diff %s %s bytes=%d changes=%zu hunks=%zu runs=%d median_ms=%.3f "
                "min_ms=%.3f\n",
                qPrintable(files[0]), qPrintable(files[1]), texts[1].toUtf8().size(),
                structure.changes.size(), lines.hunks.size(), runs, t.medianMs, t.minMs);
    return 0;
}

const bench::Registrar registrar("diff", runDiff);

// nuvrel-bench line-diff OLD NEW [--runs N]: the line difference alone (what Show
// Differences marks), of the two texts as the editor holds them.
int runLineDiff(const QStringList &args)
{
    QStringList files;
    QString texts[2];
    int runs = 0;
    if (!readOldAndNew(args, "line-diff", &files, texts, &runs))
        return 2;
    analysis::LineDiff lines;
    const bench::Timing t =
        bench::timeRuns(runs, [&] { lines = analysis::diffLines(texts[0], texts[1]); });
    if (lines.error) {
        std::fprintf(stderr, "nuvrel-bench line-diff: %s\n", qPrintable(*lines.error));
        return 1;
    }
    std::printf("line-diff %s %s hunks=%zu runs=%d median_ms=%.3f min_ms=%.3f\n",
                qPrintable(files[0]), qPrintable(files[1]), lines.hunks.size(), runs,
                t.medianMs, t.minMs);
    return 0;
}

const bench::Registrar lineRegistrar("line-diff", runLineDiff);

}  // namespace

// nuvrel-bench diff-edit OLD NEW [--runs N]: typing in the compare window with Show
// Differences on. OLD and NEW are loaded into the two fields; each run types a space (or
// takes it back) at a line end in the middle of the right field and processes the events,
// then runs the comparison that the pause after typing starts and processes the events
// again (the marks and the list painted). Prints the median of each part: the keystroke
// alone (what typing feels) and the comparison after it.
namespace {

class NoDialogs : public FileDialogs {
public:
    QString getOpenFileName(QWidget *, const QString &, const QString &) override
    {
        return QString();
    }
    QString getSaveFileName(QWidget *, const QString &, const QString &) override
    {
        return QString();
    }
    QString getExistingDirectory(QWidget *, const QString &) override { return QString(); }
    QMessageBox::StandardButton askToSaveChanges(QWidget *, const QString &,
                                                 const QString &) override
    {
        return QMessageBox::Discard;
    }
};

void sendKey(QWidget *widget, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Runs the event loop until the view shows the differences of the fields as they are.
void waitForDifferences(DifferencesView *view)
{
    QEventLoop loop;
    QObject::connect(view, &DifferencesView::updated, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest the window's thread did not answer: a timer due every millisecond notes the
// longest gap between its ticks, in wall time and in the thread's own processor time (which
// other programs on a busy machine do not stretch; on an idle one the two agree).
struct Freeze {
    double wallMs = 0;
    double cpuMs = 0;
    void keepLonger(const Freeze &other)
    {
        wallMs = std::max(wallMs, other.wallMs);
        cpuMs = std::max(cpuMs, other.cpuMs);
    }
};

class FreezeMeter {
public:
    FreezeMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        timer_.start();
    }
    void reset()
    {
        last_ = clock_.nsecsElapsed();
        lastCpu_ = threadCpuNs();
        longest_ = longestCpu_ = 0;
    }
    Freeze longest()
    {
        tick();
        return {double(longest_) / 1e6, double(longestCpu_) / 1e6};
    }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
        const qint64 cpu = threadCpuNs();
        longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
        lastCpu_ = cpu;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 lastCpu_ = 0;
    qint64 longestCpu_ = 0;
};

int runDiffEdit(const QStringList &args)
{
    QStringList files;
    QString texts[2];
    int runs = 0;
    if (!readOldAndNew(args, "diff-edit", &files, texts, &runs))
        return 2;
    const auto app = bench::makeOffscreenApplication();

    NoDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    window.textEdit1->setPlainText(texts[0]);
    window.textEdit2->setPlainText(texts[1]);
    window.showDifferencesCheckBox->setChecked(true);
    waitForDifferences(window.differences);

    QTextEdit *editor = window.textEdit2;
    const QTextBlock middle =
        editor->document()->findBlockByNumber(editor->document()->blockCount() / 2);
    QTextCursor cursor(middle);
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(cursor);

    int keystroke = 0;
    std::vector<double> keyMs;
    const bench::Timing compare = bench::timeRuns(runs + 1, [&] {
        QElapsedTimer timer;
        timer.start();
        if (keystroke++ % 2 == 0)
            sendKey(editor, Qt::Key_Space, QStringLiteral(" "));
        else
            sendKey(editor, Qt::Key_Backspace, QString());
        QApplication::processEvents();
        keyMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        window.differences->refresh();
        waitForDifferences(window.differences);
    });
    std::sort(keyMs.begin(), keyMs.end());
    const int rows = window.differences->changeList()->model()->rowCount();
    std::printf("diff-edit %s %s bytes=%d changes=%d runs=%d keystroke_median_ms=%.3f "
                "median_ms=%.3f min_ms=%.3f\n",
                qPrintable(files[0]), qPrintable(files[1]), texts[1].toUtf8().size(), rows,
                runs, keyMs[keyMs.size() / 2], compare.medianMs, compare.minMs);
    return 0;
}

const bench::Registrar editRegistrar("diff-edit", runDiffEdit);

}  // namespace

// nuvrel-bench compare-freeze OLD NEW [--runs N] [--settled]: how long the compare window's
// thread stops answering, measured by a timer on that thread. Loads OLD and NEW into the fields
// one after the other as the window's buttons do (the longest freeze, and the longer time until
// a whole text is in), types a space or takes it back in the middle of
// the right field N times with Show Differences off (the editor's own cost of a keystroke),
// turns Show Differences on and waits for the list and the marks, then types N times again,
// each time waiting for the differences. Prints the longest freeze of each part (in wall time
// and in the thread's processor time), the time from the check to the differences shown, and
// per keystroke the medians of the key's own handling and of the time until its differences are
// shown (the pause before comparing, DifferencesView::kRefreshDelayMs, included).
// --settled: the lines the highlighter leaves for idle time after a load are coloured before
// typing starts, so the keystrokes show a field at rest rather than one still colouring.
// Last, 2N keys typed fast (one every 120 ms, not waiting for anything): the median key, the
// longest freeze and the time from the last key to its differences. --pause MS: the pause
// after typing before comparing (DifferencesView::kRefreshDelayMs by default).
namespace {

int runCompareFreeze(const QStringList &args)
{
    QStringList rest = args;
    const bool settled = rest.removeAll(QStringLiteral("--settled")) > 0;
    int pauseMs = DifferencesView::kRefreshDelayMs;
    const int pauseAt = rest.indexOf(QStringLiteral("--pause"));
    if (pauseAt >= 0) {
        bool ok = false;
        pauseMs = pauseAt + 1 < rest.size() ? rest.at(pauseAt + 1).toInt(&ok) : 0;
        if (!ok || pauseMs < 0) {
            std::fprintf(stderr, "nuvrel-bench compare-freeze: --pause takes milliseconds\n");
            return 2;
        }
        rest.erase(rest.begin() + pauseAt, rest.begin() + pauseAt + 2);
    }
    QStringList files;
    QString texts[2];
    int runs = 0;
    if (!readOldAndNew(rest, "compare-freeze", &files, texts, &runs))
        return 2;
    const auto app = bench::makeOffscreenApplication();
    NoDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.differences->setRefreshDelay(pauseMs);
    window.show();
    FreezeMeter meter;
    QApplication::processEvents();

    // Each side loaded as a click on its button does, the events in between handled until
    // the whole text is in.
    Freeze loadFreeze;
    double loadMs = 0;
    for (CodeEdit *field : {window.textEdit1, window.textEdit2}) {
        meter.reset();
        QElapsedTimer loading;
        loading.start();
        QEventLoop loaded;
        QObject::connect(field, &SizeLimitedTextEdit::textLoaded, &loaded, &QEventLoop::quit);
        field->loadText(texts[field == window.textEdit1 ? 0 : 1]);
        if (field->isLoading())
            loaded.exec();
        QApplication::processEvents();
        loadMs = std::max(loadMs, double(loading.nsecsElapsed()) / 1e6);
        loadFreeze.keepLonger(meter.longest());
    }
    if (settled) {
        window.textEdit1->highlighter()->finishPendingLines();
        window.textEdit2->highlighter()->finishPendingLines();
        QApplication::processEvents();
    }

    // Typing with Show Differences off: the editor's own cost of a keystroke, which the
    // differences add to. Each key's handling is timed, then the events of the next 200 ms
    // (the field's and the highlighter's idle-time work) are handled.
    QTextEdit *editor = window.textEdit2;
    QTextCursor cursor(editor->document()->findBlockByNumber(editor->document()->blockCount() / 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(cursor);
    const int keys = std::max(runs, 1);
    std::vector<double> plainKeyMs;
    Freeze plainFreeze;
    for (int run = 0; run < keys; ++run) {
        meter.reset();
        QElapsedTimer timer;
        timer.start();
        if (run % 2 == 0)
            sendKey(editor, Qt::Key_Space, QStringLiteral(" "));
        else
            sendKey(editor, Qt::Key_Backspace, QString());
        QApplication::processEvents();
        plainKeyMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        QEventLoop settle;
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
        plainFreeze.keepLonger(meter.longest());
    }
    if (keys % 2 == 1)  // the texts compared are the files' own
        sendKey(editor, Qt::Key_Backspace, QString());
    std::sort(plainKeyMs.begin(), plainKeyMs.end());

    meter.reset();
    QElapsedTimer shown;
    shown.start();
    window.showDifferencesCheckBox->setChecked(true);
    waitForDifferences(window.differences);
    const double showMs = double(shown.nsecsElapsed()) / 1e6;
    const Freeze showFreeze = meter.longest();
    const int rows = window.differences->changeList()->model()->rowCount();

    std::vector<double> keyMs;
    std::vector<double> resultMs;
    Freeze typingFreeze;
    for (int run = 0; run < keys; ++run) {
        meter.reset();
        QElapsedTimer timer;
        timer.start();
        if (run % 2 == 0)
            sendKey(editor, Qt::Key_Space, QStringLiteral(" "));
        else
            sendKey(editor, Qt::Key_Backspace, QString());
        QApplication::processEvents();
        keyMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        waitForDifferences(window.differences);
        resultMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        typingFreeze.keepLonger(meter.longest());
    }
    std::sort(keyMs.begin(), keyMs.end());
    std::sort(resultMs.begin(), resultMs.end());

    // Fast typing: the keys of a quick typist, one every kFastKeyMs whatever the window is
    // doing, then the time from the last of them until its differences are shown.
    constexpr int kFastKeyMs = 120;
    std::vector<double> fastKeyMs;
    meter.reset();
    QElapsedTimer typing;
    typing.start();
    for (int run = 0; run < keys * 2; ++run) {
        QEventLoop wait;
        QTimer::singleShot(std::max<qint64>(0, qint64(run) * kFastKeyMs - typing.elapsed()),
                           &wait, &QEventLoop::quit);
        wait.exec();
        QElapsedTimer timer;
        timer.start();
        if (run % 2 == 0)
            sendKey(editor, Qt::Key_Space, QStringLiteral(" "));
        else
            sendKey(editor, Qt::Key_Backspace, QString());
        QApplication::processEvents();
        fastKeyMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    QElapsedTimer lastKey;
    lastKey.start();
    waitForDifferences(window.differences);
    const double fastResultMs = double(lastKey.nsecsElapsed()) / 1e6;
    const Freeze fastFreeze = meter.longest();
    std::sort(fastKeyMs.begin(), fastKeyMs.end());

    std::printf("compare-freeze%s %s %s bytes=%d changes=%d runs=%d pause_ms=%d "
                "load_ms=%.1f load_freeze_ms=%.1f/%.1f "
                "plain_keystroke_median_ms=%.1f plain_typing_freeze_ms=%.1f/%.1f "
                "show_ms=%.1f show_freeze_ms=%.1f/%.1f keystroke_median_ms=%.1f "
                "result_median_ms=%.1f typing_freeze_ms=%.1f/%.1f fast_keystroke_median_ms=%.1f "
                "fast_last_result_ms=%.1f fast_typing_freeze_ms=%.1f/%.1f (freezes: wall/cpu)\n",
                settled ? " --settled" : "", qPrintable(files[0]), qPrintable(files[1]),
                texts[1].toUtf8().size(), rows, runs, pauseMs, loadMs, loadFreeze.wallMs,
                loadFreeze.cpuMs, plainKeyMs[plainKeyMs.size() / 2], plainFreeze.wallMs,
                plainFreeze.cpuMs, showMs, showFreeze.wallMs, showFreeze.cpuMs,
                keyMs[keyMs.size() / 2], resultMs[resultMs.size() / 2], typingFreeze.wallMs,
                typingFreeze.cpuMs, fastKeyMs[fastKeyMs.size() / 2], fastResultMs,
                fastFreeze.wallMs, fastFreeze.cpuMs);
    return 0;
}

const bench::Registrar freezeRegistrar("compare-freeze", runCompareFreeze);

}  // namespace

// nuvrel-bench load FILE [--seconds S] [--live]: how long Select File takes to bring a file
// into the editor and whether the window keeps answering afterwards. A 10 ms timer watches
// the event loop; the longest gap between its ticks is the longest time nothing (a key, a
// click, a paint) could have been served. With --live, Live Update is on and one keystroke
// in the middle of the text is timed too, with the event loop watched after it.

#include "bench.h"
#include "fixed_dialogs.h"
#include "main_window/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace {

// Runs the event loop for `ms` milliseconds and returns the longest gap, in milliseconds,
// between two ticks of a 10 ms timer (counting from the call to the first tick).
double longestStall(int ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    watchdog.start(10);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return static_cast<double>(longest) / 1e6;
}

int runLoad(const QStringList &args)
{
    QString file;
    int seconds = 5;
    bool live = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
            seconds = args[++i].toInt();
        } else if (args[i] == QLatin1String("--live")) {
            live = true;
        } else if (file.isEmpty()) {
            file = args[i];
        } else {
            file.clear();
            break;
        }
    }
    if (file.isEmpty() || seconds < 1) {
        std::fprintf(stderr, "usage: nuvrel-bench load FILE [--seconds S] [--live]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "nuvrel-bench";
    static char *argv[] = {name, nullptr};
    QApplication app(argc, argv);

    bench::FixedFileDialogs dialogs(file);
    MainWindow window(&dialogs);
    window.show();
    QApplication::processEvents();
    window.liveUpdateCheckBox->setChecked(live);

    // From the click to the first paint of the loaded text.
    QElapsedTimer timer;
    timer.start();
    window.selectFileButton->click();
    QApplication::processEvents();
    const double loadMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const QString status = window.statusBar()->currentMessage();
    const double stallMs = longestStall(seconds * 1000);

    std::printf("load %s bytes=%lld live=%d load_ms=%.1f max_stall_ms=%.1f", qPrintable(file),
                static_cast<long long>(QFileInfo(file).size()), live ? 1 : 0, loadMs, stallMs);
    if (live) {
        QTextEdit *editor = window.masterCodeTextEdit;
        QTextCursor cursor(editor->document()->findBlockByNumber(
            editor->document()->blockCount() / 2));
        cursor.movePosition(QTextCursor::EndOfBlock);
        editor->setTextCursor(cursor);
        QApplication::processEvents();
        timer.restart();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier,
                          QStringLiteral(" "));
        QApplication::sendEvent(editor, &release);
        QApplication::processEvents();
        const double keyMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        std::printf(" keystroke_ms=%.1f max_stall_after_key_ms=%.1f", keyMs,
                    longestStall(seconds * 1000));
    }
    std::printf(" status=\"%s\"\n", qPrintable(status.left(80)));
    return 0;
}

const bench::Registrar registrar("load", runLoad);

}  // namespace

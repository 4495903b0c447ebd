// nuvrel-bench load FILE [--seconds S] [--live] [--plain]: how long Select File takes to
// bring a file into the editor and whether the window keeps answering afterwards. A 10 ms
// timer watches the event loop; the longest gap between its ticks is the longest time
// nothing (a key, a click, a paint) could have been served. With --live, Live Update is on
// and one keystroke in the middle of the text is timed too, with the event loop watched
// after it. Python highlighting and line numbers are on, as at start-up; --plain switches
// both off. --direct puts the file's text into the editor as a paste of all of it would,
// past Select File's size limit: what the editor itself does with a text of any size.

#include "bench.h"
#include "offscreen_app.h"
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
#include <ctime>
#include <optional>

namespace {

using bench::threadCpuMs;

struct Stall {
    double wallMs = 0;
    double cpuMs = 0;  // the processor time the GUI thread spent inside the longest gap
};

// Runs the event loop for `ms` milliseconds and returns the longest gap between two ticks
// of a 10 ms timer (counting from the call to the first tick): the longest time nothing
// else could have been served. Measured in wall time and in this thread's processor time.
Stall longestStall(int ms)
{
    QElapsedTimer clock;
    clock.start();
    double lastWall = 0;
    double lastCpu = threadCpuMs();
    Stall longest;
    auto tick = [&] {
        const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMs();
        longest.wallMs = std::max(longest.wallMs, wall - lastWall);
        longest.cpuMs = std::max(longest.cpuMs, cpu - lastCpu);
        lastWall = wall;
        lastCpu = cpu;
    };
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watchdog, &QTimer::timeout, tick);
    watchdog.start(10);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    tick();
    return longest;
}

int runLoad(const QStringList &args)
{
    QString file;
    int seconds = 5;
    bool live = false;
    bool plain = false;  // Python highlighting and line numbers off (on at start-up)
    bool direct = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
            seconds = args[++i].toInt();
        } else if (args[i] == QLatin1String("--live")) {
            live = true;
        } else if (args[i] == QLatin1String("--plain")) {
            plain = true;
        } else if (args[i] == QLatin1String("--direct")) {
            direct = true;
        } else if (file.isEmpty()) {
            file = args[i];
        } else {
            file.clear();
            break;
        }
    }
    if (file.isEmpty() || seconds < 1) {
        std::fprintf(stderr,
                     "usage: nuvrel-bench load FILE [--seconds S] [--live] [--plain] "
                     "[--direct]\n");
        return 2;
    }
    const auto app = bench::makeOffscreenApplication();

    bench::FixedFileDialogs dialogs(file);
    MainWindow window(&dialogs);
    window.setPythonHighlighting(!plain);
    window.setLineNumbers(!plain);
    window.show();
    QApplication::processEvents();
    window.liveUpdateCheckBox->setChecked(live);

    std::optional<QString> text;
    if (direct && !(text = bench::readText(file, "load")))
        return 1;

    // From the click (or the text put in) to the first paint of the loaded text.
    QElapsedTimer timer;
    timer.start();
    double cpuStart = threadCpuMs();
    if (text)
        window.masterCodeTextEdit->setPlainText(*text);
    else
        window.selectFileButton->click();
    QApplication::processEvents();
    const double loadMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const double loadCpuMs = threadCpuMs() - cpuStart;
    const QString status = window.statusBar()->currentMessage();
    const Stall stall = longestStall(seconds * 1000);

    std::printf("load %s bytes=%lld live=%d plain=%d load_ms=%.0f (cpu %.0f) "
                "max_stall_ms=%.0f (cpu %.0f)",
                qPrintable(file), static_cast<long long>(QFileInfo(file).size()), live ? 1 : 0,
                plain ? 1 : 0, loadMs, loadCpuMs, stall.wallMs, stall.cpuMs);
    if (live) {
        QTextEdit *editor = window.masterCodeTextEdit;
        QTextCursor cursor(editor->document()->findBlockByNumber(
            editor->document()->blockCount() / 2));
        cursor.movePosition(QTextCursor::EndOfBlock);
        editor->setTextCursor(cursor);
        QApplication::processEvents();
        timer.restart();
        cpuStart = threadCpuMs();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier,
                          QStringLiteral(" "));
        QApplication::sendEvent(editor, &release);
        QApplication::processEvents();
        const double keyMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const double keyCpuMs = threadCpuMs() - cpuStart;
        const Stall afterKey = longestStall(seconds * 1000);
        std::printf(" keystroke_ms=%.0f (cpu %.0f) max_stall_after_key_ms=%.0f (cpu %.0f)",
                    keyMs, keyCpuMs, afterKey.wallMs, afterKey.cpuMs);
    }
    std::printf(" status=\"%s\"\n", qPrintable(status.left(80)));
    return 0;
}

const bench::Registrar registrar("load", runLoad);

}  // namespace

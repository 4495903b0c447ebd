// The command line of nuvrel-code-tools: the options as a table, a file on the command line
// opening the window as Select File would, and the real program's output and exit statuses
// (Qt's own options included).

#include "analysis/stream_reader.h"
#include "app/app_options.h"
#include "fake_dialogs.h"
#include "main_window/main_window.h"
#include "process_run.h"
#include "window_test_support.h"

#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral(NUVREL_BIN_DIR "/nuvrel-code-tools");
const QString kVersionLine = QStringLiteral("nuvrel-code-tools " NUVREL_VERSION "\n");
const QByteArray kCode = "class A:\n    def run(self):\n        n = 0\n";

// What a window shows: editor, status, and the tree's rows (name and line).
struct WindowState {
    QString editor;
    QString status;
    QStringList rows;
};

WindowState stateOf(MainWindow &window)
{
    WindowState state{window.masterCodeTextEdit->toPlainText(),
                      window.statusBar()->currentMessage(), {}};
    for (QTreeWidgetItemIterator it(window.resultTree); *it; ++it)
        state.rows << (*it)->text(0) + QLatin1Char('@') + (*it)->text(2);
    return state;
}

}  // namespace

class TestAppOptions : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void infoOptionsBeforeQt_data();
    void infoOptionsBeforeQt();
    void fileOpensAsSelectFile_data();
    void fileOpensAsSelectFile();
    void fifoOnTheCommandLine_data();
    void fifoOnTheCommandLine();
    void closingStopsTheWait();
    void specialFilesOnTheCommandLine_data();
    void specialFilesOnTheCommandLine();
    void streamReadNoFurtherThanItsLimit();
    void nameNotTextOpens();
    void program_data();
    void program();

private:
    QTemporaryDir dir;
};

void TestAppOptions::parse_data()
{
    QTest::addColumn<QStringList>("args");  // after the program's name
    QTest::addColumn<bool>("exitNow");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // a pattern
    QTest::addColumn<QString>("err");  // a pattern
    QTest::addColumn<QString>("file");

    const QString usage = QStringLiteral("^usage: nuvrel-code-tools \\[FILE\\]\n(.*\n)+$");
    const QString version = QRegularExpression::escape(kVersionLine);
    QTest::newRow("nothing") << QStringList{} << false << 0 << "^$" << "^$" << QString();
    QTest::newRow("file") << QStringList{"a.py"} << false << 0 << "^$" << "^$" << "a.py";
    // Whether the file exists is the window's business, as with Select File.
    QTest::newRow("missing file") << QStringList{"/no/such/file.py"} << false << 0 << "^$"
                                  << "^$" << "/no/such/file.py";
    QTest::newRow("file after --") << QStringList{"--", "-odd.py"} << false << 0 << "^$" << "^$"
                                   << "-odd.py";
    QTest::newRow("--help") << QStringList{"--help"} << true << 0 << usage << "^$" << QString();
    QTest::newRow("--help with a file") << QStringList{"a.py", "--help"} << true << 0 << usage
                                        << "^$" << QString();
    QTest::newRow("--version") << QStringList{"--version"} << true << 0 << version << "^$"
                               << QString();
    QTest::newRow("unknown long option")
        << QStringList{"--bogus"} << true << 2 << "^$"
        << "^nuvrel-code-tools: Unknown option 'bogus'\\.\nusage: nuvrel-code-tools" << QString();
    // Qt has taken its own options out before we read the rest; one it did not know is ours
    // to refuse.
    QTest::newRow("unknown short option") << QStringList{"-x", "a.py"} << true << 2 << "^$"
                                          << "^nuvrel-code-tools: Unknown option 'x'" << QString();
    QTest::newRow("two files") << QStringList{"a.py", "b.py"} << true << 2 << "^$"
                               << "^nuvrel-code-tools: give at most one file\nusage:" << QString();
}

void TestAppOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, exitNow);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, file);

    const app::AppOptions options =
        app::parseAppOptions(QStringList{QStringLiteral("nuvrel-code-tools")} + args);
    QCOMPARE(options.exitNow, exitNow);
    QCOMPARE(options.exitCode, exitCode);
    QVERIFY2(QRegularExpression(out).match(options.out).hasMatch(), qPrintable(options.out));
    QVERIFY2(QRegularExpression(err).match(options.err).hasMatch(), qPrintable(options.err));
    QCOMPARE(options.file, file);
}

void TestAppOptions::infoOptionsBeforeQt_data()
{
    QTest::addColumn<QStringList>("args");  // as the process got them, after its name
    QTest::addColumn<QString>("out");       // empty: left for after Qt's start

    const QString usage = QString::fromLatin1("usage: nuvrel-code-tools [FILE]\n");
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("--version after a file") << QStringList{"a.py", "--version"} << kVersionLine;
    QTest::newRow("with Qt's options") << QStringList{"-platform", "xcb", "--version"}
                                       << kVersionLine;
    QTest::newRow("a file named --help") << QStringList{"--", "--help"} << QString();
    QTest::newRow("file") << QStringList{"a.py"} << QString();
    QTest::newRow("unknown option") << QStringList{"--bogus"} << QString();
    QTest::newRow("Qt's options") << QStringList{"-style", "fusion"} << QString();
}

// --help and --version are answered before Qt opens a display: they work in a terminal
// without one.
void TestAppOptions::infoOptionsBeforeQt()
{
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    const app::AppOptions options =
        app::parseInfoOptions(QStringList{QStringLiteral("nuvrel-code-tools")} + args);
    QCOMPARE(options.exitNow, !out.isEmpty());
    QVERIFY2(options.out.startsWith(out), qPrintable(options.out));
    QCOMPARE(options.exitCode, 0);
}

void TestAppOptions::fileOpensAsSelectFile_data()
{
    QTest::addColumn<QByteArray>("bytes");  // null: the file does not exist
    QTest::addColumn<QString>("status");    // a pattern for the message both roads show

    QTest::newRow("python file") << kCode << "^Selected file: .*start\\.py$";
    QTest::newRow("syntax error") << QByteArray("def f(:\n") << "^Syntax error in code: .+";
    QTest::newRow("not UTF-8") << QByteArray("x = '\xFF'\n") << "^Cannot read file .*start\\.py";
    QTest::newRow("missing file") << QByteArray() << "^Cannot read file .*start\\.py";
}

// The window a file on the command line opens and the one Select File opens on the same
// file show the same editor text, status message and tree.
void TestAppOptions::fileOpensAsSelectFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, status);
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("start.py"));
    QFile::remove(path);
    if (!bytes.isNull())
        writeFixtureFile(path, bytes);

    FakeDialogs noDialogs;
    MainWindow started(&noDialogs);
    app::startWindow(started, app::parseAppOptions({QStringLiteral("nuvrel-code-tools"), path}));
    QVERIFY(started.isVisible());
    QCOMPARE(started.currentFilePath(), path);

    FakeDialogs dialogs;
    dialogs.expect("open", "Select Python file", "Python Files (*.py)", path);
    MainWindow selected(&dialogs);
    selected.show();
    QTest::mouseClick(selected.selectFileButton, Qt::LeftButton);
    QVERIFY(dialogs.allAnswered());

    const WindowState a = stateOf(started);
    const WindowState b = stateOf(selected);
    QCOMPARE(a.editor, b.editor);
    QCOMPARE(a.status, b.status);
    QCOMPARE(a.rows, b.rows);
    QVERIFY2(QRegularExpression(status).match(a.status).hasMatch(), qPrintable(a.status));
    if (bytes == kCode)
        QCOMPARE(a.rows, (QStringList{"A@1", "run@2", "n@3"}));
}

void TestAppOptions::fifoOnTheCommandLine_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QString>("writer");  // "none", "first" (before start-up) or "later"
    QTest::newRow("no writer") << false << "none";
    QTest::newRow("writer first") << false << "first";
    QTest::newRow("writer later") << false << "later";
    QTest::newRow("link to a FIFO, writer later") << true << "later";
}

// A FIFO on the command line never holds the window: it shows at once, says it waits, and
// loads the text once the writer is done, as Select File would (the first key typed goes in
// at its start). With no writer, Select File stops the wait.
void TestAppOptions::fifoOnTheCommandLine()
{
    QFETCH(bool, throughLink);
    QFETCH(QString, writer);
    QTemporaryDir fifoDir;
    QVERIFY(fifoDir.isValid());
    const QString fifo = fifoDir.filePath(QStringLiteral("pipe.py"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString path = fifo;
    if (throughLink) {
        path = fifoDir.filePath(QStringLiteral("link.py"));
        QVERIFY(QFile::link(fifo, path));
    }

    // The writer opens the FIFO as soon as a reader has it open (never waiting in open()
    // itself, so a window that never reads cannot hang the test), writes the code in two
    // parts and goes.
    std::atomic<bool> go{writer == QLatin1String("first")};
    std::atomic<bool> stop{false};
    std::thread writing([&] {
        if (writer == QLatin1String("none"))
            return;
        int fd = -1;
        for (int tries = 0; tries < 2000 && !stop && fd < 0; ++tries) {
            if (go)
                fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd < 0)
            return;
        const int half = kCode.size() / 2;
        (void)!::write(fd, kCode.constData(), size_t(half));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)!::write(fd, kCode.constData() + half, size_t(kCode.size() - half));
        ::close(fd);
    });
    FakeDialogs dialogs;
    MainWindow window(&dialogs);
    app::startWindow(window, app::parseAppOptions({QStringLiteral("nuvrel-code-tools"), path}));
    QVERIFY(window.isVisible());
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("Waiting for %1 to be written...").arg(path));
    QVERIFY(window.isWaitingForFile());
    QVERIFY(window.masterCodeTextEdit->toPlainText().isEmpty());

    if (writer == QLatin1String("none")) {
        QTest::qWait(200);
        QVERIFY(window.isWaitingForFile());
        dialogs.expect("open", "Select Python file", "Python Files (*.py)", QString());
        window.selectFileButton->click();
        QVERIFY(!window.isWaitingForFile());
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Stopped waiting for %1.").arg(path));
        writing.join();
        QVERIFY(dialogs.allAnswered());
        return;
    }
    go = true;
    QTRY_VERIFY_WITH_TIMEOUT(!window.isWaitingForFile(), 10000);
    stop = true;
    writing.join();
    const WindowState state = stateOf(window);
    QCOMPARE(state.editor, QString::fromUtf8(kCode));
    QCOMPARE(state.status, QStringLiteral("Selected file: ") + path);
    QCOMPARE(state.rows, (QStringList{"A@1", "run@2", "n@3"}));
    window.masterCodeTextEdit->setFocus();
    QTest::keyClick(window.masterCodeTextEdit, Qt::Key_Q);
    QCOMPARE(window.masterCodeTextEdit->toPlainText(), "q" + QString::fromUtf8(kCode));
}

// Closing the window ends the wait, and nothing is read afterwards.
void TestAppOptions::closingStopsTheWait()
{
    QTemporaryDir fifoDir;
    QVERIFY(fifoDir.isValid());
    const QString fifo = fifoDir.filePath(QStringLiteral("pipe.py"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FakeDialogs dialogs;
    MainWindow window(&dialogs);
    app::startWindow(window, app::parseAppOptions({QStringLiteral("nuvrel-code-tools"), fifo}));
    QVERIFY(window.isWaitingForFile());
    QVERIFY(window.close());
    QVERIFY(!window.isWaitingForFile());
    // No reader is left: a writer finds none.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    QCOMPARE(fd, -1);
    QCOMPARE(errno, ENXIO);
}

void TestAppOptions::specialFilesOnTheCommandLine_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");  // with %1 for the path

    QTest::newRow("folder") << "folder" << "Cannot read file %1: it is a folder, not a file";
    QTest::newRow("socket") << "socket" << "Cannot read file %1: it is a socket, not a file";
    // Devices without end: read up to the editor's limit, not further.
    QTest::newRow("/dev/zero") << "/dev/zero"
                               << "File too large for the editor: more than 2 MB (the limit "
                                  "is 2 MB).";
    QTest::newRow("/dev/urandom") << "/dev/urandom"
                                  << "File too large for the editor: more than 2 MB (the "
                                     "limit is 2 MB).";
    QTest::newRow("/dev/null") << "/dev/null" << "No code provided for analysis.";
}

// A folder or a socket is refused at once; a device is read as a FIFO is, within the limit.
void TestAppOptions::specialFilesOnTheCommandLine()
{
    QFETCH(QString, kind);
    QFETCH(QString, status);
    QTemporaryDir place;
    QVERIFY(place.isValid());
    QString path = kind;
    int socketFd = -1;
    if (kind == QLatin1String("folder")) {
        path = place.path();
    } else if (kind == QLatin1String("socket")) {
        path = place.filePath(QStringLiteral("socket.py"));
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(socketFd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    } else if (!QFileInfo::exists(path)) {
        QSKIP("no such device here");
    }
    FakeDialogs dialogs;
    MainWindow window(&dialogs);
    window.masterCodeTextEdit->setPlainText(QStringLiteral("# before\n"));
    app::startWindow(window, app::parseAppOptions({QStringLiteral("nuvrel-code-tools"), path}));
    QVERIFY(window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isWaitingForFile(), 10000);
    QCOMPARE(window.statusBar()->currentMessage(), status.arg(path));
    if (kind != QLatin1String("/dev/null"))
        QCOMPARE(window.masterCodeTextEdit->toPlainText(), QStringLiteral("# before\n"));
    if (socketFd >= 0)
        ::close(socketFd);
}

// A stream is read no further than one byte past the limit it is given.
void TestAppOptions::streamReadNoFurtherThanItsLimit()
{
    analysis::StreamReader reader("/dev/zero", 100000);
    QSignalSpy finished(&reader, &analysis::StreamReader::finished);
    QVERIFY(reader.start());
    QVERIFY(finished.wait(10000));
    QVERIFY(reader.tooLarge());
    QCOMPARE(reader.bytes().size(), 100001);
    QVERIFY(!reader.isReading());
}

// A name that is not text in the system's encoding (Latin-1 bytes on a UTF-8 system) is
// opened by its bytes, as the outline tool opens it.
void TestAppOptions::nameNotTextOpens()
{
    QVERIFY(dir.isValid());
    const QByteArray native = QFile::encodeName(dir.path()) + "/caf\xE9.py";
    const QString shown = QFile::decodeName(native);
    if (QFile::encodeName(shown) == native)
        QSKIP("the system's encoding spells this name as text");
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, kCode.constData(), size_t(kCode.size())), ssize_t(kCode.size()));
    ::close(fd);

    FakeDialogs noDialogs;
    MainWindow window(&noDialogs);
    const QByteArray program = "nuvrel-code-tools";
    app::startWindow(window, app::parseAppOptions({QString::fromLatin1(program), shown},
                                                  {program, native}));
    const WindowState state = stateOf(window);
    QCOMPARE(state.editor, QString::fromUtf8(kCode));
    QCOMPARE(state.status, QStringLiteral("Selected file: ") + shown);
    QCOMPARE(state.rows, (QStringList{"A@1", "run@2", "n@3"}));
    QCOMPARE(::unlink(native.constData()), 0);
}

void TestAppOptions::program_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // a pattern
    QTest::addColumn<QString>("err");  // a pattern
    QTest::addColumn<bool>("display");  // false: no display of any kind to open

    const QString version = QStringLiteral("^") + QRegularExpression::escape(kVersionLine) + "$";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "^usage: nuvrel-code-tools" << "^$"
                            << true;
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "^$" << true;
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "^$"
                                    << "Unknown option 'bogus'.*\nusage: nuvrel-code-tools"
                                    << true;
    QTest::newRow("two files") << QStringList{"a.py", "b.py"} << 2 << "^$"
                               << "^nuvrel-code-tools: give at most one file\nusage:" << true;
    // Qt's own options, with their values, are taken out before ours are read: an unknown
    // option after them is still ours to refuse.
    QTest::newRow("toolkit options, then unknown")
        << QStringList{"-platform", "offscreen", "-style", "fusion", "-x"} << 2 << "^$"
        << "^nuvrel-code-tools: Unknown option 'x'" << true;
    QTest::newRow("--help without a display") << QStringList{"--help"} << 0
                                              << "^usage: nuvrel-code-tools" << "^$" << false;
    QTest::newRow("--version without a display") << QStringList{"a.py", "--version"} << 0
                                                 << version << "^$" << false;
}

// The built program, run as a shell would run it.
void TestAppOptions::program()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(bool, display);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
    }
    // Without a runtime folder Qt warns on stderr, which must hold only what we print.
    QVERIFY(dir.isValid());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    const ProcessRun run = runProcess(kProgram, args, 30000, env);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(QRegularExpression(out).match(run.out).hasMatch(), qPrintable(run.out));
    QVERIFY2(QRegularExpression(err, QRegularExpression::DotMatchesEverythingOption)
                 .match(run.err).hasMatch(),
             qPrintable(run.err));
}

QTEST_MAIN(TestAppOptions)
#include "test_app_options.moc"

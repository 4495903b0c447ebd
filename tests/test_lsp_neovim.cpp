// A real editor against nuvrel-outline --lsp: Neovim's built-in client, run headless,
// opens a file with a syntax error and must receive its diagnostic and its symbols.

#include "oracle_required.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestLspNeovim : public QObject {
    Q_OBJECT

private slots:
    void symbolsAndDiagnostic();
};

void TestLspNeovim::symbolsAndDiagnostic()
{
    const QString nvim = QStandardPaths::findExecutable(QStringLiteral("nvim"));
    if (nvim.isEmpty())
        SKIP_OR_FAIL("no nvim (Debian's neovim)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("shapes.py"));
    QFile source(file);
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("class Shape:\n"
                 "    @property\n"
                 "    def area(self):\n"
                 "        return 0\n"
                 "\n"
                 "def broken(:\n"
                 "    pass\n");
    source.close();
    // Nothing in this process writes the file: it has to be there once the editor has ended.
    const QString result = dir.filePath(QStringLiteral("result.txt"));

    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NUVREL_OUTLINE"), QStringLiteral(NUVREL_BIN_DIR "/nuvrel-outline"));
    env.insert(QStringLiteral("NUVREL_FILE"), file);
    env.insert(QStringLiteral("NUVREL_RESULT"), result);
    // Its own home: no user configuration, no state left behind.
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    editor.setProcessEnvironment(env);
    // Puts standard error into readAll() too, so the failure messages below show what the editor
    // printed on either channel.
    editor.setProcessChannelMode(QProcess::MergedChannels);
    // --clean leaves user configuration out and -n does without a swap file.
    editor.start(
        nvim,
        {QStringLiteral("--headless"), QStringLiteral("--clean"), QStringLiteral("-n"),
         QStringLiteral("-c"),
         QStringLiteral("luafile " NUVREL_SOURCE_DIR "/tests/lsp_editor/neovim_client.lua")});
    QVERIFY(editor.waitForStarted());
    if (!editor.waitForFinished(90000)) {
        editor.kill();
        // Waits for the killed process to end, so that readAll() gets the last of its output.
        editor.waitForFinished();
        QFAIL(qPrintable(QStringLiteral("nvim did not finish: ") + editor.readAll()));
    }
    QFile got(result);
    QVERIFY2(got.open(QIODevice::ReadOnly), qPrintable(editor.readAll()));
    const QStringList lines =
        QString::fromUtf8(got.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A symbol's line is '>' per level, the LSP kind, the name and where the name starts. In "
    // def area" that is character 8, and @property makes the kind 7 (property) instead of 6
    // (method). The diagnostic's 5:11 is the colon after "def broken(", which takes characters 0
    // to 10.
    QCOMPARE(lines,
             (QStringList{"diagnostic 5:11 invalid syntax", "5 Shape 0:6", ">7 area 2:8",
                          "12 broken 5:4"}));
}

QTEST_GUILESS_MAIN(TestLspNeovim)
#include "test_lsp_neovim.moc"

// `cmake --install` into a fresh prefix: the tree it makes, the data files' contents, the
// validators of each format (where this machine has them), and the Debian package cpack
// builds from the same rules.

#include "process_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Base name of the desktop entry, the icon and the metainfo file, and also the value expected for
// the entry's Icon key. Changing it means changing the installed file names to match.
const QString kAppId = QStringLiteral("org.nuvrel.CodeTools");

// A file that cannot be opened gives a marker text instead of an empty one, so a comparison or
// pattern match that follows fails rather than passing by chance.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(file.readAll());
}

// The value of `key` in the [Desktop Entry] group; a null text when the key is missing.
QString desktopValue(const QString &entry, const QString &key)
{
    // MultilineOption makes ^ and $ match at every line. The ^ also keeps a search for Type from
    // finding the end of MimeType=.
    const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(entry);
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

// Installs the built project once and then examines the result from several sides. initTestCase
// fills the temporary prefix before any other test runs, and the others read from it through
// installed(), so none of them should change what is there. Tests with a _data partner run once
// per row. debianPackage does not use the prefix: it has cpack build a package in a directory of
// its own and inspects that.
class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void desktopEntryOpensPythonFiles();
    void iconIsSvg();
    void versionInDataFiles_data();
    void versionInDataFiles();
    void validators_data();
    void validators();
    void debianPackage();

private:
    QString installed(const QString &relative) const { return prefix.filePath(relative); }

    // Deletes the installed tree when the test object goes away.
    QTemporaryDir prefix;
};

// QtTest runs this first and skips the remaining tests if it fails, so they can count on a
// finished install.
void TestInstall::initTestCase()
{
    QVERIFY(prefix.isValid());
    // The program and build directory come in as macros, which must expand to string literals for
    // QStringLiteral to accept them.
    const ProcessRun run = runProcess(
        QStringLiteral(NUVREL_CMAKE),
        {QStringLiteral("--install"), QStringLiteral(NUVREL_BUILD_DIR), QStringLiteral("--prefix"),
         prefix.path()},
        120000);
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
}

// Rows mix plain literals and QString sums; QtTest stores a plain literal as a QString, so both
// fit the path column.
void TestInstall::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    QTest::newRow("window program") << "bin/nuvrel-code-tools" << true;
    QTest::newRow("outline program") << "bin/nuvrel-outline" << true;
    QTest::newRow("desktop entry") << "share/applications/" + kAppId + ".desktop" << false;
    QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/" + kAppId + ".svg" << false;
    QTest::newRow("metainfo") << "share/metainfo/" + kAppId + ".metainfo.xml" << false;
    QTest::newRow("window manual") << "share/man/man1/nuvrel-code-tools.1" << false;
    QTest::newRow("outline manual") << "share/man/man1/nuvrel-outline.1" << false;
}

void TestInstall::installedFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(installed(path));
    QVERIFY2(info.isFile(), qPrintable(path + QStringLiteral(" is not installed")));
    QVERIFY(info.size() > 0);
    // Compared in both directions: a program without its execute permission fails, and so does a
    // data file that has one.
    QCOMPARE(info.isExecutable(), executable);
}

void TestInstall::desktopEntryOpensPythonFiles()
{
    const QString entry = readText(installed("share/applications/" + kAppId + ".desktop"));
    // The whole value is compared, so the order of the types and the closing semicolon count.
    QCOMPARE(desktopValue(entry, "MimeType"), QStringLiteral("text/x-python;text/x-python3;"));
    // The %f stands for a single file, which the launcher fills in.
    QCOMPARE(desktopValue(entry, "Exec"), QStringLiteral("nuvrel-code-tools %f"));
    QCOMPARE(desktopValue(entry, "Type"), QStringLiteral("Application"));
    // The icon the entry names is the one installed under hicolor.
    QCOMPARE(desktopValue(entry, "Icon"), kAppId);
    // Exec names a program the install put in bin/.
    const QString program = desktopValue(entry, "Exec").section(QLatin1Char(' '), 0, 0);
    QVERIFY(QFileInfo(installed("bin/" + program)).isExecutable());
}

void TestInstall::iconIsSvg()
{
    QFile file(installed("share/icons/hicolor/scalable/apps/" + kAppId + ".svg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name().toString(), QStringLiteral("svg"));
    // Attributes belong to the element the reader stands on, so this has to come before the loop
    // below moves on.
    QVERIFY(!xml.attributes().value("viewBox").isEmpty());
    // The reader reports malformed XML only when it gets there, so the rest of the file is read
    // before asking for errors. atEnd is also true after an error, which ends the loop.
    while (!xml.atEnd())
        xml.readNext();
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

// The patterns are regular expressions with %1 left open for the version. Dates are checked for
// their shape only, so a new release needs no change here.
void TestInstall::versionInDataFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("pattern");  // %1 is the version

    QTest::newRow("metainfo release") << "share/metainfo/" + kAppId + ".metainfo.xml"
                                      << "<release version=\"%1\" date=\"\\d{4}-\\d\\d-\\d\\d\"/>";
    QTest::newRow("window manual")
        << "share/man/man1/nuvrel-code-tools.1"
        << "^\\.TH NUVREL-CODE-TOOLS 1 \"\\d{4}-\\d\\d-\\d\\d\" \"Nuvrel Code Tools %1\"";
    QTest::newRow("outline manual")
        << "share/man/man1/nuvrel-outline.1"
        << "^\\.TH NUVREL-OUTLINE 1 \"\\d{4}-\\d\\d-\\d\\d\" \"Nuvrel Code Tools %1\"";
}

void TestInstall::versionInDataFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, pattern);
    // Escaping keeps the dots of the version literal: 1.2 is searched as 1\.2 and does not match
    // 1x2. MultilineOption lets the ^ of the manual patterns match a .TH line that is not the
    // first of its page.
    const QRegularExpression expected(
        pattern.arg(QRegularExpression::escape(QStringLiteral(NUVREL_VERSION))),
        QRegularExpression::MultilineOption);
    QVERIFY2(expected.match(readText(installed(path))).hasMatch(), qPrintable(path));
}

void TestInstall::validators_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args");  // the installed file follows them
    QTest::addColumn<QString>("path");

    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList{}
                                   << "share/applications/" + kAppId + ".desktop";
    QTest::newRow("metainfo") << "appstreamcli" << QStringList{"validate", "--no-net"}
                              << "share/metainfo/" + kAppId + ".metainfo.xml";
    // Two pages with two tools each give four rows, each named after its tool and page.
    for (const char *page : {"nuvrel-code-tools", "nuvrel-outline"}) {
        const QString path = QStringLiteral("share/man/man1/%1.1").arg(page);
        // -z drops the formatted page and -ww turns on all warnings, so anything groff still
        // prints is a complaint. -t runs the table preprocessor first.
        QTest::addRow("groff %s", page)
            << "groff" << QStringList{"-man", "-ww", "-z", "-t"} << path;
        QTest::addRow("mandoc %s", page)
            << "mandoc" << QStringList{"-T", "lint", "-W", "warning"} << path;
    }
}

// A missing tool skips its row instead of failing it, so the result depends on what the machine
// has.
void TestInstall::validators()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(QString, path);
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
    // The file is appended to the row's fetched arguments, since these tools take it last.
    const ProcessRun run = runProcess(program, args << installed(path), 120000);
    const QString said = (run.out + run.err).trimmed();
    QVERIFY2(run.exitCode == 0, qPrintable(said));
    // groff reports its warnings on stderr but still exits 0; appstreamcli says
    // "Validation was successful" on stdout.
    if (tool == QLatin1String("groff") || tool == QLatin1String("mandoc")
        || tool == QLatin1String("desktop-file-validate"))
        QVERIFY2(said.isEmpty(), qPrintable(said));
}

void TestInstall::debianPackage()
{
    // Checked before packing, so a machine without the tools skips at once instead of after a long
    // build.
    for (const char *tool : {"dpkg-shlibdeps", "dpkg-deb", "file"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    }
    // Starts empty, so any package found in it later comes from this run.
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const ProcessRun cpack = runProcess(
        QStringLiteral(NUVREL_CPACK),
        {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
         QStringLiteral(NUVREL_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out.path()},
        300000);
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.out + cpack.err));
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    // Also guards the call to first() below, which needs a list that is not empty; a failed
    // comparison leaves the function here.
    QCOMPARE(debs.size(), 1);
    const QString deb = out.filePath(debs.first());
    // Neighbouring literals join into one, so the macro completes the expected name. Only the
    // start is compared, as the file name goes on after the version.
    QVERIFY2(debs.first().startsWith(QStringLiteral("nuvrel-code-tools_" NUVREL_VERSION)),
             qPrintable(debs.first()));

    // The dependencies are the libraries the binaries link, found by dpkg-shlibdeps, and
    // libgit2, which they load when first needed.
    const ProcessRun depends = runProcess(QStringLiteral("dpkg-deb"),
                                          {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    QCOMPARE(depends.exitCode, 0);
    // Searched as parts of the Depends line, so libicu is found whatever number follows it in the
    // package name.
    for (const char *library : {"libqt5widgets5", "libqt5core5a", "libicu", "libc6", "libgit2"})
        QVERIFY2(depends.out.contains(QLatin1String(library)), qPrintable(depends.out));

    const ProcessRun contents = runProcess(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    QCOMPARE(contents.exitCode, 0);
    // dpkg-deb lists paths from the package root with a leading ./, and the installed tree sits
    // below usr there, unlike in the prefix above.
    for (const QString &path :
         {QStringLiteral("./usr/bin/nuvrel-code-tools"), QStringLiteral("./usr/bin/nuvrel-outline"),
          "./usr/share/applications/" + kAppId + ".desktop",
          "./usr/share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
          "./usr/share/metainfo/" + kAppId + ".metainfo.xml",
          QStringLiteral("./usr/share/man/man1/nuvrel-outline.1")})
        QVERIFY2(contents.out.contains(path), qPrintable(path));
}

// Creates a QCoreApplication without any GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"

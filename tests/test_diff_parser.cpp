// Differential test of our parser against python3's own (`ast.parse(text,
// feature_version=(3, 8))`) over real code: this machine's standard library with its test
// suite, and the Python files of this repository.
//
// For every file both must agree on the verdict (accepted, syntax error, unreadable) and,
// when accepted, on every definition and assignment fact that tests/oracle_facts.py
// prints, in walk order. Accepted trees must also keep their shape (py::treeShapeProblem).
// The recovering parse must give the same tree, or the same error with a tree of sound
// shape.
// Where both reject a file, the message and its line and column are compared too; a
// corpus may require that a share of them agree in full.
//
// A missing python3 or standard library skips these tests, except under ./test.sh, which
// sets NUVREL_REQUIRE_ORACLE=1 so that they fail instead.

#include "analysis/text_file.h"
#include "python/parser.h"
#include "python/tree_check.h"
#include "oracle_required.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <vector>

namespace {

const QString kStdlib = QStringLiteral("/usr/lib/python3.11");

// What one side says about one file.
struct Verdict {
    QString verdict;  // "ok", "error", "read" or "skipped" (the oracle only)
    int line = 0;
    int col = 0;
    QString text;      // the error message or the reason a file was not read or skipped
    QJsonArray facts;  // when ok
};

QString hexOf(const std::string &bytes)
{
    return QString::fromLatin1(QByteArray::fromStdString(bytes).toHex());
}

// Our facts in the oracle's format, pre-order over the statement tree.
void collectFacts(const py::Tree &tree, const py::Node &node, QJsonArray *facts)
{
    tree.forEachChild(node, [&](std::uint32_t index) {
        const py::Node &child = tree.node(index);
        switch (child.kind) {
        case py::NodeKind::ClassDef:
        case py::NodeKind::FunctionDef:
        case py::NodeKind::AsyncFunctionDef: {
            const std::optional<std::string> doc = tree.docstring(child);
            facts->append(QJsonArray{QLatin1String(py::nodeKindName(child.kind)),
                                     QString::fromStdString(tree.nameOf(child)),
                                     int(child.line), int(child.endLine),
                                     int(child.bodyCount),
                                     doc ? QJsonValue(hexOf(*doc)) : QJsonValue()});
            break;
        }
        case py::NodeKind::Assign: {
            QJsonArray targets;
            for (std::uint32_t t = 0; t < child.targetCount; ++t) {
                const py::AssignTarget &target = tree.targets[child.firstTarget + t];
                targets.append(target.isName
                                   ? QJsonValue(QString::fromStdString(tree.names[target.name]))
                                   : QJsonValue());
            }
            facts->append(QJsonArray{QStringLiteral("Assign"), int(child.line), targets});
            break;
        }
        default:
            break;
        }
        collectFacts(tree, child, facts);
    });
}

QString compact(const QJsonValue &value)
{
    QString s = value.isArray()
        ? QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact))
        : QStringLiteral("(nothing)");
    return s.size() > 160 ? s.left(160) + QStringLiteral("...") : s;
}

// The first disagreement between the oracle's and our facts, or an empty text.
QString firstFactMismatch(const QJsonArray &theirs, const QJsonArray &ours)
{
    const int n = std::max(theirs.size(), ours.size());
    for (int i = 0; i < n; ++i) {
        const QJsonValue a = i < theirs.size() ? theirs.at(i) : QJsonValue();
        const QJsonValue b = i < ours.size() ? ours.at(i) : QJsonValue();
        if (a != b)
            return QStringLiteral("fact %1: python %2, ours %3")
                .arg(i).arg(compact(a), compact(b));
    }
    return QString();
}

// How the recovering parse departs from the exact one on the same text, in words, or an empty
// text: it must give the same tree on a text the exact parse accepts, and the same error
// and a tree of sound shape on one it rejects.
QString recoveryProblem(std::string_view text, const py::ParseResult &exact)
{
    const py::ParseResult recovering = py::parseModuleRecovering(text);
    if (exact.ok() != recovering.ok())
        return QStringLiteral("the recovering parse gives another verdict");
    if (exact.ok()) {
        QJsonArray ours, theirs;
        collectFacts(exact.tree, exact.tree.root(), &theirs);
        collectFacts(recovering.tree, recovering.tree.root(), &ours);
        const QString mismatch = firstFactMismatch(theirs, ours);
        if (!mismatch.isEmpty() || recovering.tree.recovered)
            return QStringLiteral("the recovering parse's tree differs: ") + mismatch;
        return QString();
    }
    if (recovering.error->line != exact.error->line
        || recovering.error->column != exact.error->column
        || recovering.error->message != exact.error->message)
        return QStringLiteral("the recovering parse reports %1:%2 %3")
            .arg(recovering.error->line).arg(recovering.error->column)
            .arg(QString::fromStdString(recovering.error->message));
    const std::string shape = py::treeShapeProblem(recovering.tree);
    if (!shape.empty() || !recovering.tree.recovered)
        return QStringLiteral("the recovered tree is malformed: ")
               + QString::fromStdString(shape);
    return QString();
}

Verdict ourVerdict(const QString &path, QString *broken)
{
    Verdict v;
    const analysis::TextReadResult read = analysis::readTextFile(path);
    if (!read.text) {
        v.verdict = QStringLiteral("read");
        v.text = read.error;
        return v;
    }
    const QByteArray utf8 = read.text->toUtf8();
    const std::string_view text(utf8.constData(), size_t(utf8.size()));
    const py::ParseResult result = py::parseModule(text);
    *broken = recoveryProblem(text, result);
    if (!result.ok()) {
        v.verdict = QStringLiteral("error");
        v.line = result.error->line;
        v.col = result.error->column;
        v.text = QString::fromStdString(result.error->message);
        return v;
    }
    v.verdict = QStringLiteral("ok");
    if (broken->isEmpty())
        *broken = QString::fromStdString(py::treeShapeProblem(result.tree));
    collectFacts(result.tree, result.tree.root(), &v.facts);
    return v;
}

Verdict oracleVerdict(const QJsonObject &o)
{
    Verdict v;
    v.verdict = o.value(QLatin1String("verdict")).toString();
    v.line = o.value(QLatin1String("line")).toInt();
    v.col = o.value(QLatin1String("col")).toInt();
    v.text = o.value(v.verdict == QLatin1String("error") ? QLatin1String("msg")
                                                        : QLatin1String("reason")).toString();
    v.facts = o.value(QLatin1String("facts")).toArray();
    return v;
}

QString describe(const Verdict &v)
{
    if (v.verdict == QLatin1String("error"))
        return QStringLiteral("syntax error at %1:%2 (%3)").arg(v.line).arg(v.col).arg(v.text);
    if (v.verdict == QLatin1String("ok"))
        return QStringLiteral("accepted");
    return v.verdict + QStringLiteral(" (") + v.text + QLatin1Char(')');
}

// Writes a line of the report; QtTest's own output is too noisy for hundreds of lines.
void report(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
}

// Runs the oracle once over all files and compares; fails on any mismatch, when fewer than
// `minimumCompared` files were compared, or when of the files both reject a smaller share
// than `minimumAgreement` agree on message, line and column.
void compareWithOracle(const QStringList &files, const QString &label, int minimumCompared,
                       double minimumAgreement = 0)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        SKIP_OR_FAIL("python3 is not installed: no oracle to compare with");
    const QString script = QStringLiteral(NUVREL_SOURCE_DIR "/tests/oracle_facts.py");
    QVERIFY2(QFileInfo::exists(script), qPrintable(script));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString listPath = dir.filePath(QStringLiteral("files.txt"));
    const QString outPath = dir.filePath(QStringLiteral("oracle.jsonl"));
    {
        QFile list(listPath);
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(files.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    // The oracle runs in its own process while we parse the same files here; files on
    // both ends, so neither side waits for the other to drain a pipe.
    QProcess oracle;
    oracle.setStandardInputFile(listPath);
    oracle.setStandardOutputFile(outPath);
    oracle.start(python, {script});
    QVERIFY2(oracle.waitForStarted(), qPrintable(oracle.errorString()));

    std::vector<Verdict> ours;
    QStringList broken;
    ours.reserve(size_t(files.size()));
    for (const QString &file : files) {
        QString invariant;
        ours.push_back(ourVerdict(file, &invariant));
        broken << invariant;
    }

    QVERIFY2(oracle.waitForFinished(-1), qPrintable(oracle.errorString()));
    QVERIFY2(oracle.exitStatus() == QProcess::NormalExit && oracle.exitCode() == 0,
             qPrintable(QString::fromUtf8(oracle.readAllStandardError())));
    QFile out(outPath);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = out.readAll().split('\n');

    int compared = 0, skipped = 0, mismatches = 0, bothReject = 0, lineDiffers = 0,
        colDiffers = 0, messageDiffers = 0, errorsAgree = 0;
    QStringList errorExamples;
    for (int i = 0; i < files.size(); ++i) {
        QJsonParseError parseError;
        const QJsonDocument doc =
            i < lines.size() ? QJsonDocument::fromJson(lines[i], &parseError) : QJsonDocument();
        const QJsonObject record = doc.object();
        QVERIFY2(record.value(QLatin1String("file")).toString() == files[i],
                 qPrintable(QStringLiteral("oracle output out of step at %1").arg(files[i])));
        const Verdict theirs = oracleVerdict(record);
        const Verdict &mine = ours[size_t(i)];
        if (theirs.verdict == QLatin1String("skipped")) {
            ++skipped;
            report(QStringLiteral("SKIPPED %1: python: %2").arg(files[i], theirs.text));
            continue;
        }
        ++compared;
        QString problem;
        if (theirs.verdict != mine.verdict) {
            problem = QStringLiteral("python: %1; ours: %2").arg(describe(theirs), describe(mine));
        } else if (mine.verdict == QLatin1String("ok")) {
            problem = firstFactMismatch(theirs.facts, mine.facts);
            if (problem.isEmpty())
                problem = broken[i];
        } else if (mine.verdict == QLatin1String("error")) {
            problem = broken[i];
            ++bothReject;
            const bool sameMessage = theirs.text == mine.text;
            if (theirs.line != mine.line || theirs.col != mine.col || !sameMessage) {
                lineDiffers += theirs.line != mine.line;
                colDiffers += theirs.line == mine.line && theirs.col != mine.col;
                messageDiffers += !sameMessage;
                if (errorExamples.size() < 40)
                    errorExamples << QStringLiteral("  %1: python %2; ours %3")
                                         .arg(files[i], describe(theirs), describe(mine));
            } else {
                ++errorsAgree;
            }
        }
        if (!problem.isEmpty()) {
            ++mismatches;
            report(QStringLiteral("MISMATCH %1: %2").arg(files[i], problem));
        }
    }
    report(QStringLiteral("%1: %2 files compared, %3 skipped by python, %4 disagree")
               .arg(label).arg(compared).arg(skipped).arg(mismatches));
    const double agreement = bothReject > 0 ? double(errorsAgree) / bothReject : 1.0;
    report(QStringLiteral("%1: of %2 files both reject, %3 agree in full (%4%); the error "
                          "line differs on %5, only the column on %6, the message on %7")
               .arg(label).arg(bothReject).arg(errorsAgree)
               .arg(agreement * 100, 0, 'f', 2)
               .arg(lineDiffers).arg(colDiffers).arg(messageDiffers));
    for (const QString &example : errorExamples)
        report(example);
    QVERIFY2(mismatches == 0,
             qPrintable(QStringLiteral("%1 files disagree with python3's parser (listed above)")
                            .arg(mismatches)));
    QVERIFY2(compared >= minimumCompared,
             qPrintable(QStringLiteral("%1 files compared, expected at least %2")
                            .arg(compared).arg(minimumCompared)));
    QVERIFY2(agreement >= minimumAgreement,
             qPrintable(QStringLiteral("python3's and our syntax errors agree on %1% of the "
                                       "files both reject, expected at least %2%")
                            .arg(agreement * 100, 0, 'f', 2)
                            .arg(minimumAgreement * 100, 0, 'f', 2)));
}

QStringList pythonFilesUnder(const QStringList &roots)
{
    QStringList files;
    for (const QString &root : roots) {
        QDirIterator it(root, {QStringLiteral("*.py")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.contains(QLatin1String("/bench/out/")))  // generated benchmark input
                files << file;
        }
    }
    files.sort();
    return files;
}

// The packages that put Python's own modules into the standard library's folder, whatever
// else is installed (the test suite, Tk and IDLE are packages of their own, present or not).
const char *const kPythonPackages[] = {"libpython3.11-minimal", "libpython3.11-stdlib"};

// The files dpkg lists for Python's own packages, or nothing where dpkg keeps no lists.
QSet<QString> filesOfPythonPackages()
{
    QSet<QString> files;
    for (const char *package : kPythonPackages) {
        for (const QString &name : {QStringLiteral("%1:amd64.list"), QStringLiteral("%1.list"),
                                    QStringLiteral("%1:arm64.list")}) {
            QFile list(QStringLiteral("/var/lib/dpkg/info/") + name.arg(QLatin1String(package)));
            if (!list.open(QIODevice::ReadOnly))
                continue;
            while (!list.atEnd())
                files.insert(QString::fromUtf8(list.readLine()).trimmed());
        }
    }
    return files;
}

// A hash of a path relative to the standard library's folder, the same on every machine
// and in every run (qHash's seed may differ between processes).
quint32 stableHash(const QString &relative)
{
    quint32 h = 2166136261u;  // FNV-1a
    for (const char c : relative.toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

struct SampleFile {
    QString path;
    quint32 seed;  // the edits' seed, from its relative path
};

// The standard-library modules to edit: Python's own of at most 40,000 bytes, as dpkg
// lists them (where it keeps no lists, one in three of all, by a hash of the path relative
// to the library's folder). Which files are picked, and their edits, depend on nothing
// else installed.
std::vector<SampleFile> editedSample()
{
    const QSet<QString> own = filesOfPythonPackages();
    std::vector<SampleFile> sample;
    for (const QString &file : pythonFilesUnder({kStdlib})) {
        const quint32 hash = stableHash(QDir(kStdlib).relativeFilePath(file));
        if (own.isEmpty() ? hash % 3 != 0 : !own.contains(file))
            continue;
        if (QFileInfo(file).size() <= 40000)
            sample.push_back({file, hash});
    }
    return sample;
}

// Small edits of real code, so that both sides meet many more broken (and some still valid)
// files than the standard library holds: the accept/reject boundary is where parsers differ.
// Each edit's position comes from a fixed pseudo-random sequence, so runs are repeatable.
QStringList mutate(const QString &text, quint32 seed)
{
    quint32 state = seed * 2654435761u + 1;
    auto next = [&state](int bound) {
        state = state * 1664525u + 1013904223u;
        return bound > 0 ? int((state >> 8) % quint32(bound)) : 0;
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    auto withLine = [&lines](int at, const QString &replacement, bool remove) {
        QStringList copy = lines;
        if (remove)
            copy.removeAt(at);
        else
            copy[at] = replacement;
        return copy.join(QLatin1Char('\n'));
    };
    QStringList mutants;
    // Cut the file short, most often inside a statement, string or bracket.
    mutants << text.left(next(text.size()));
    // Drop a line: a block's header or body, half a bracketed expression.
    const int dropped = next(lines.size());
    mutants << withLine(dropped, QString(), true);
    // Indent a line by one more space.
    const int indented = next(lines.size());
    mutants << withLine(indented, QLatin1Char(' ') + lines[indented], false);
    // Delete one punctuation character (a colon, bracket, comma, operator or quote).
    QVector<int> punctuation;
    for (int i = 0; i < text.size(); ++i) {
        if (QStringLiteral(":()[]{},.=+-*/%<>'\"@\\").contains(text[i]))
            punctuation << i;
    }
    if (!punctuation.isEmpty()) {
        QString copy = text;
        mutants << copy.remove(punctuation[next(punctuation.size())], 1);
    }
    // Two lines swapped.
    const int first = next(lines.size() - 1);
    QStringList swapped = lines;
    if (first >= 0 && first + 1 < swapped.size())
        swapped.swapItemsAt(first, first + 1);
    mutants << swapped.join(QLatin1Char('\n'));
    return mutants;
}

struct Definition {
    QString key;  // "Kind name"
    std::uint32_t line = 0;
    std::uint32_t endLine = 0;
};

void collectDefinitions(const py::Tree &tree, const py::Node &node,
                        std::vector<Definition> *out)
{
    tree.forEachChild(node, [&](std::uint32_t index) {
        const py::Node &child = tree.node(index);
        if (child.kind == py::NodeKind::ClassDef || child.kind == py::NodeKind::FunctionDef
            || child.kind == py::NodeKind::AsyncFunctionDef)
            out->push_back({QLatin1String(py::nodeKindName(child.kind)) + QLatin1Char(' ')
                                + QString::fromStdString(tree.nameOf(child)),
                            child.line, child.endLine});
        collectDefinitions(tree, child, out);
    });
}

// The first definition of `original` outside the edit that `recovered` (of the edited
// lines) does not hold at its place, in words; an empty text when it holds them all.
QString firstDefinitionLost(const py::Tree &original, const QStringList &originalLines,
                            const py::Tree &recovered, const QStringList &editedLines,
                            bool cutShort)
{
    // The edit: lines first..last of the original (from 1); lines after it move by shift.
    int first = 0;
    while (first < originalLines.size() && first < editedLines.size()
           && originalLines[first] == editedLines[first])
        ++first;
    int tail = 0;
    while (tail < originalLines.size() - first && tail < editedLines.size() - first
           && originalLines[originalLines.size() - 1 - tail]
                  == editedLines[editedLines.size() - 1 - tail])
        ++tail;
    const std::uint32_t editFirst = std::uint32_t(first + 1);
    const std::uint32_t editLast =
        std::uint32_t(std::max(first + 1, int(originalLines.size()) - tail));
    const int shift = int(editedLines.size()) - int(originalLines.size());
    std::vector<Definition> before, after;
    collectDefinitions(original, original.root(), &before);
    collectDefinitions(recovered, recovered.root(), &after);
    // The innermost definition holding the edit.
    std::uint32_t exemptFirst = editFirst, exemptLast = editLast;
    for (const Definition &d : before) {
        if (d.line <= editFirst && d.endLine >= editLast) {
            exemptFirst = d.line;
            exemptLast = d.endLine;
        }
    }
    QSet<QString> held;
    for (const Definition &d : after)
        held.insert(d.key + QLatin1Char('@') + QString::number(d.line));
    for (const Definition &d : before) {
        if (d.line >= exemptFirst && d.line <= exemptLast)
            continue;
        if (d.line > exemptLast && cutShort)
            continue;
        const int line = d.line > editLast ? int(d.line) + shift : int(d.line);
        const QString at = d.key + QLatin1Char('@') + QString::number(line);
        if (!held.contains(at))
            return at;
    }
    return QString();
}

}  // namespace

class TestDiffParser : public QObject {
    Q_OBJECT

private slots:
    void standardLibrary()
    {
        if (!QFileInfo(kStdlib).isDir())
            SKIP_OR_FAIL("no /usr/lib/python3.11 on this machine");
        const QStringList files = pythonFilesUnder({kStdlib});
        compareWithOracle(files, QStringLiteral("standard library"), 1500);
    }

    // Edited copies of the standard library's small modules (editedSample), written to
    // diff-mutants/ in the build directory (left there to look at after a failure).
    void mutatedStandardLibrary()
    {
        if (!QFileInfo(kStdlib).isDir())
            SKIP_OR_FAIL("no /usr/lib/python3.11 on this machine");
        const QString outDir = QDir::cleanPath(QStringLiteral(NUVREL_BIN_DIR "/../diff-mutants"));
        QDir(outDir).removeRecursively();
        QVERIFY(QDir().mkpath(outDir));
        QStringList files;
        for (const SampleFile &source : editedSample()) {
            const analysis::TextReadResult read = analysis::readTextFile(source.path);
            if (!read.text)
                continue;
            const QStringList mutants = mutate(*read.text, source.seed);
            for (int k = 0; k < mutants.size(); ++k) {
                const QString path = QStringLiteral("%1/%2_%3_%4")
                                         .arg(outDir).arg(source.seed).arg(k)
                                         .arg(QFileInfo(source.path).fileName());
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(mutants[k].toUtf8());
                files << path;
            }
        }
        // Of the edited files both reject, all but one agree on message, line and column
        // (that one: a place where Python's own is off, as in deliberateDifferences of
        // test_parser); one more file differing fails.
        compareWithOracle(files, QStringLiteral("edited standard library"), 2000, 0.999);
    }

    // The edited copies again, in memory: where the exact parse rejects one, the recovering
    // parse must keep every class and function of the original outside the edited
    // definition (the innermost one holding the edited lines, or those lines alone at module
    // level), at its line moved by the lines the edit added or took; a file cut short keeps
    // those before the cut.
    void recoveredOutlinesKeepTheRest()
    {
        if (!QFileInfo(kStdlib).isDir())
            SKIP_OR_FAIL("no /usr/lib/python3.11 on this machine");
        int rejected = 0;
        QStringList lost;
        for (const SampleFile &source : editedSample()) {
            const analysis::TextReadResult read = analysis::readTextFile(source.path);
            if (!read.text)
                continue;
            const QByteArray originalUtf8 = read.text->toUtf8();
            const py::ParseResult original = py::parseModule(
                std::string_view(originalUtf8.constData(), size_t(originalUtf8.size())));
            if (!original.ok())
                continue;
            const QStringList originalLines = read.text->split(QLatin1Char('\n'));
            const QStringList mutants = mutate(*read.text, source.seed);
            for (int k = 0; k < mutants.size(); ++k) {
                const QByteArray utf8 = mutants[k].toUtf8();
                const std::string_view text(utf8.constData(), size_t(utf8.size()));
                if (py::parseModule(text).ok())
                    continue;
                ++rejected;
                const py::ParseResult recovered = py::parseModuleRecovering(text);
                const QString missing =
                    firstDefinitionLost(original.tree, originalLines, recovered.tree,
                                        mutants[k].split(QLatin1Char('\n')), k == 0);
                if (!missing.isEmpty())
                    lost << QStringLiteral("%1 (edit %2): %3")
                                .arg(source.path).arg(k).arg(missing);
            }
        }
        report(QStringLiteral("recovered outlines: %1 edited files rejected, %2 lose a "
                              "definition outside the edit").arg(rejected).arg(lost.size()));
        for (const QString &line : lost)
            report(QStringLiteral("  ") + line);
        QVERIFY(rejected > 500);
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
    }

    void repositoryFiles()
    {
        const QStringList files = pythonFilesUnder({QStringLiteral(NUVREL_SOURCE_DIR "/tests"),
                                                    QStringLiteral(NUVREL_SOURCE_DIR "/bench")});
        compareWithOracle(files, QStringLiteral("repository"), 3);
    }
};

int main(int argc, char *argv[])
{
    // Thousands of files through two parsers can take minutes on a loaded machine.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
    QCoreApplication app(argc, argv);
    TestDiffParser test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_diff_parser.moc"

#include "diff_mode.h"

#include "analysis/structure_diff.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cstring>
#include <optional>

namespace cli {

namespace {

const char kDiffUsage[] = "usage: nuvrel-outline --diff [--json] OLD NEW\n";

enum DiffStatus : int { DiffSame = 0, DiffChanged = 1, DiffTrouble = 2 };

// A JSON string literal, escaped by Qt's JSON writer.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);  // the text inside "[...]"
}

QByteArray jsonLine(const std::optional<int> &line)
{
    return line ? QByteArray::number(*line) : QByteArray("null");
}

QByteArray jsonChange(const analysis::StructuralChange &change)
{
    QByteArray path = "[";
    for (int i = 0; i < change.path.size(); ++i) {
        if (i > 0)
            path += ", ";
        path += jsonString(change.path[i]);
    }
    path += ']';
    return "{\"change\": " + jsonString(analysis::changeKindName(change.change))
           + ", \"type\": " + jsonString(analysis::definitionKindName(change.kind))
           + ", \"path\": " + path + ", \"old_line\": " + jsonLine(change.oldLine)
           + ", \"new_line\": " + jsonLine(change.newLine) + '}';
}

QByteArray jsonTrouble(const char *side, const analysis::SideError &error)
{
    QByteArray object = ", \"ok\": false, \"side\": \"" + QByteArray(side)
                        + "\", \"error\": " + jsonString(analysis::sideErrorKindName(error.kind))
                        + ", \"message\": " + jsonString(error.message);
    if (error.kind == analysis::SideErrorKind::Syntax)
        object += ", \"line\": " + QByteArray::number(error.line)
                  + ", \"column\": " + QByteArray::number(error.column);
    return object;
}

void writeUtf8(std::FILE *out, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
}

// The line `--check` prints for a file in trouble.
QString troubleLine(const QString &file, const analysis::SideError &error)
{
    if (error.kind == analysis::SideErrorKind::Read)
        return QStringLiteral("%1: cannot read: %2\n").arg(file, error.message);
    return QStringLiteral("%1:%2:%3: syntax error: %4\n")
        .arg(file)
        .arg(error.line)
        .arg(error.column)
        .arg(error.message);
}

int writeText(const QStringList &files, const analysis::StructureDiff &diff, std::FILE *out)
{
    if (!diff.ok()) {
        if (diff.oldError)
            writeUtf8(out, troubleLine(files[0], *diff.oldError));
        if (diff.newError)
            writeUtf8(out, troubleLine(files[1], *diff.newError));
        return DiffTrouble;
    }
    for (const analysis::StructuralChange &change : diff.changes)
        writeUtf8(out, change.describe() + QLatin1Char('\n'));
    return diff.changes.empty() ? DiffSame : DiffChanged;
}

int writeJson(const QStringList &files, const analysis::StructureDiff &diff, std::FILE *out)
{
    QByteArray object = "{\"old\": " + jsonString(files[0]) + ", \"new\": "
                        + jsonString(files[1]);
    int status = DiffTrouble;
    if (diff.oldError) {
        object += jsonTrouble("old", *diff.oldError);
    } else if (diff.newError) {
        object += jsonTrouble("new", *diff.newError);
    } else {
        object += ", \"ok\": true, \"changes\": [";
        for (size_t i = 0; i < diff.changes.size(); ++i) {
            if (i > 0)
                object += ", ";
            object += jsonChange(diff.changes[i]);
        }
        object += ']';
        status = diff.changes.empty() ? DiffSame : DiffChanged;
    }
    object += "}\n";
    std::fwrite(object.constData(), 1, static_cast<size_t>(object.size()), out);
    return status;
}

int usageError(const char *problem)
{
    std::fprintf(stderr, "nuvrel-outline: %s\n%s", problem, kDiffUsage);
    return DiffTrouble;
}

}  // namespace

bool wantsDiff(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--diff") == 0)
            return true;
    }
    return false;
}

int runDiff(int argc, char *argv[], std::FILE *out)
{
    bool json = false;
    bool optionsEnded = false;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            files << QFile::decodeName(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            json = true;
        } else if (std::strcmp(arg, "--diff") != 0) {
            std::fprintf(stderr, "nuvrel-outline: %s does not go with --diff\n%s", arg,
                         kDiffUsage);
            return DiffTrouble;
        }
    }
    if (files.size() != 2)
        return usageError("--diff compares two files");

    const analysis::StructureDiff diff =
        analysis::diffStructure(analysis::outlineStructureOfFile(files[0]),
                                analysis::outlineStructureOfFile(files[1]));
    const int status = json ? writeJson(files, diff, out) : writeText(files, diff, out);
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(stderr, "nuvrel-outline: could not write the difference\n");
        return DiffTrouble;
    }
    return status;
}

}  // namespace cli

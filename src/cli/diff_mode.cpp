/*
 * Compares the structure of two Python files and writes the changes as text lines or as one JSON
 * object. runDiff reads the arguments and compare outlines the two sides in parallel, diffs them
 * and passes the result to writeDiff, which picks the format. outlineOfRead and writeDiff have
 * external linkage because the git comparison produces its outlines and output through them too. A
 * side that cannot be read or parsed travels as an error inside its outline and the diff, and ends
 * as ExitFailure.
 */
#include "diff_mode.h"

#include "json_lines.h"
#include "report.h"

#include "compare/structure_diff.h"
#include "analysis/pool_work.h"
#include "analysis/text_file.h"

#include <cstdio>
#include <cstring>
#include <future>
#include <new>
#include <system_error>

namespace cli {

namespace {

const char kDiffUsage[] = "usage: nuvrel-outline --diff [--json] [--scopes] OLD NEW\n";

// A side's outline, its file opened by the bytes of its name as every mode opens files.
analysis::StructureOutline outlineOfFile(const QByteArray &file, analysis::Filing filing)
{
    return outlineOfRead(analysis::readNativeTextFile(file), filing);
}

// The status of a difference that could be made.
int changesStatus(const analysis::StructureDiff &diff)
{
    return diff.changes.empty() ? ExitNoChange : ExitChanges;
}

// The `--check` line of a side in trouble.
void writeTroubleLine(TextLines &lines, const QByteArray &file,
                      const analysis::SideError &error)
{
    if (error.kind == analysis::SideErrorKind::Read)
        lines.cannotRead(file, error.message);
    else
        lines.syntaxError(file, error.line, error.column, error.message);
}

// Unlike the JSON form, this reports both sides when both are in trouble, the old one first. The
// prefix is written separately there because TextLines writes the rest of the line itself.
int writeText(const FileNames &files, const analysis::StructureDiff &diff, Output &out,
              const QByteArray &linePrefix)
{
    if (!diff.ok()) {
        TextLines lines(out);
        for (int side = 0; side < 2; ++side) {
            const std::optional<analysis::SideError> &error =
                side == 0 ? diff.oldError : diff.newError;
            if (error) {
                out.write(linePrefix);
                writeTroubleLine(lines, files[side], *error);
            }
        }
        return ExitFailure;
    }
    for (const analysis::StructuralChange &change : diff.changes) {
        // oldFile is set when the definition came from another file; otherwise describe gets a
        // null string.
        const QString oldFile = change.oldFile.isEmpty()
                                    ? QString()
                                    : QString::fromUtf8(shownName(change.oldFile));
        out.write(linePrefix + (change.describe(oldFile) + QLatin1Char('\n')).toUtf8());
    }
    return changesStatus(diff);
}

void writeChange(JsonWriter &w, const analysis::StructuralChange &change, bool scopes)
{
    w.raw('{');
    // The flag marks the first key of the object, which takes no comma before it. Later keys are
    // written without it.
    w.key("change", true);
    w.string(analysis::changeKindName(change.change));
    w.key("type");
    // By real nesting "async" is a field of its own, as in --symbols.
    w.string(analysis::symbolKindName(scopes ? analysis::withoutAsync(change.kind)
                                             : change.kind));
    if (scopes) {
        w.key("async");
        w.boolean(analysis::isAsync(change.kind));
    }
    w.key("path");
    w.array(change.path.parts(), [&w](const QString &part) { w.string(part); });
    // Only these two kinds have an old path worth giving beside the new one, and old_file appears
    // only within them. Both line keys below are written for every kind of change.
    if (change.change == analysis::ChangeKind::Moved
        || change.change == analysis::ChangeKind::Renamed) {
        w.key("old_identity");
        w.array(change.oldPath.parts(), [&w](const QString &part) { w.string(part); });
        if (!change.oldFile.isEmpty()) {
            w.key("old_file");
            w.string(jsonName(change.oldFile));
        }
    }
    w.key("old_line");
    w.optionalNumber(change.oldLine);
    w.key("new_line");
    w.optionalNumber(change.newLine);
    w.raw('}');
}

// Continues an object that already holds "old" and "new", hence the leading comma in the raw text.
// Line and column are left out for a read error, which has no place in the text.
void writeTrouble(JsonWriter &w, const char *side, const analysis::SideError &error)
{
    w.raw(", \"ok\": false");
    w.key("side");
    w.string(QString::fromLatin1(side));
    w.key("error");
    w.string(analysis::sideErrorKindName(error.kind));
    w.key("message");
    w.string(error.message);
    if (error.kind == analysis::SideErrorKind::Syntax) {
        w.key("line");
        w.number(error.line);
        w.key("column");
        w.number(error.column);
    }
}

int writeJson(const FileNames &files, const analysis::StructureDiff &diff, bool scopes,
              Output &out)
{
    JsonWriter w(out);
    w.raw('{');
    w.key("old", true);
    w.string(jsonName(files[0]));
    w.key("new");
    w.string(jsonName(files[1]));
    // The failure status stands unless both sides have an outline. If both are in trouble, only
    // the old side's error is written, since the object has room for one.
    int status = ExitFailure;
    if (diff.oldError) {
        writeTrouble(w, "old", *diff.oldError);
    } else if (diff.newError) {
        writeTrouble(w, "new", *diff.newError);
    } else {
        w.raw(", \"ok\": true");
        w.key("changes");
        w.array(diff.changes,
                [&w, scopes](const analysis::StructuralChange &change) {
                    writeChange(w, change, scopes);
                });
        status = changesStatus(diff);
    }
    w.raw("}\n");
    w.flush();
    return status;
}

int compare(const FileNames &files, bool json, bool scopes, std::FILE *stream)
{
    // The sides do not depend on each other: the old one is read and analysed on a pool
    // thread while this one does the new.
    const analysis::Filing filing =
        scopes ? analysis::Filing::ByNesting : analysis::Filing::ByDepth;
    // The task refers to files by reference, so files must stay alive until it has finished.
    // older.get() below waits for it after the new side is done on this thread.
    std::future<analysis::StructureOutline> older =
        analysis::startOn(*QThreadPool::globalInstance(),
                          [&files, filing] { return outlineOfFile(files[0], filing); });
    const analysis::StructureOutline newer = outlineOfFile(files[1], filing);
    const analysis::StructureDiff diff = analysis::diffStructure(older.get(), newer);
    Output out(stream);
    const int status = writeDiff(files[0], files[1], diff, json, out, QByteArray(), scopes);
    out.endFile();
    return finishRun(out, status);
}

int usageError(const char *problem, const char *argument = "")
{
    std::fprintf(stderr, "nuvrel-outline: %s%s\n%s", problem, argument, kDiffUsage);
    return ExitFailure;
}

}  // namespace

analysis::StructureOutline outlineOfRead(const analysis::TextReadResult &read,
                                         analysis::Filing filing)
{
    if (read.text)
        return analysis::outlineStructure(*read.text, filing);
    analysis::StructureOutline outline;
    // Only kind and message are given, as a read error has no line or column.
    outline.error = analysis::SideError{analysis::SideErrorKind::Read, read.error};
    return outline;
}

int writeDiff(const QByteArray &oldName, const QByteArray &newName,
              const analysis::StructureDiff &diff, bool json, Output &out,
              const QByteArray &linePrefix, bool scopes)
{
    // The old name must come first: writeText and writeJson take index 0 as the old side and 1 as
    // the new.
    const FileNames names{oldName, newName};
    // linePrefix reaches only the text form and scopes only the JSON form. A JSON object names its
    // files itself, so it needs no prefix.
    return json ? writeJson(names, diff, scopes, out)
                : writeText(names, diff, out, linePrefix);
}

bool wantsDiff(int argc, char *argv[])
{
    // This looks at the raw arguments before runDiff parses them, so the "--" rule here has to
    // agree with the one there: in "-- --diff" the second word is a file name.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--diff") == 0)
            return true;
    }
    return false;
}

int runDiff(int argc, char *argv[], std::FILE *stream)
{
    bool json = false;
    bool scopes = false;
    bool optionsEnded = false;
    FileNames files;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // A lone "-" counts as a file name, as does an empty argument, whose first character is
        // not '-'. After "--" even "--json" is a name.
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            files << QByteArray(arg);  // the bytes as given: a name need not be UTF-8
        } else if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            json = true;
        } else if (std::strcmp(arg, "--scopes") == 0) {
            // "--diff" itself matches none of the branches above and passes here without effect,
            // so repeating it does no harm.
            scopes = true;
        } else if (std::strcmp(arg, "--diff") != 0) {
            return usageError(arg, " does not go with --diff");
        }
    }
    // Checked after the loop, so an unknown option is reported ahead of a wrong number of files.
    // The code below, including the out-of-memory message, indexes files[0] and files[1] on the
    // strength of this check.
    if (files.size() != 2)
        return usageError("--diff compares two files");

    // Memory running out is an error of the run like any other, never an abort: what was
    // written stays, and the message says why the rest is missing (throwing_new.cpp makes
    // operator new throw rather than abort).
    try {
        return compare(files, json, scopes, stream);
    } catch (const std::bad_alloc &) {
        std::fflush(stream);
        std::fprintf(stderr, "nuvrel-outline: out of memory comparing %s and %s\n",
                     files[0].constData(), files[1].constData());
        return ExitFailure;
    }
}

}  // namespace cli

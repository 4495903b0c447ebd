#include "symbols_mode.h"

#include "json_lines.h"

#include "index/symbol_index.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace cli {

namespace {

using analysis::FileState;
using analysis::FileSymbol;
using analysis::FileSymbolsResult;

// Calls write(symbol, path of names) for each symbol of a file that was read and parsed.
template <typename Write>
void forEachSymbol(const std::vector<FileSymbol> &symbols, Write write)
{
    QStringList path;
    for (const FileSymbol &symbol : symbols) {
        while (path.size() > symbol.depth)
            path.removeLast();
        path << symbol.name;
        write(symbol, path);
    }
}

// Runs `writeSymbols(file, symbols)` for each file that parses, and with `recover` for one
// that does not, with the symbols of its recovered parse; `failed(file, result)` writes the
// line of one that cannot be read or does not parse and returns its status.
template <typename WriteSymbols, typename Failed>
int eachFile(const FileNames &files, analysis::Filing filing, Output &out,
             WriteSymbols writeSymbols, Failed failed, bool recover)
{
    return forEachFile(files, out, [&](const QByteArray &file) {
        const FileSymbolsResult result =
            analysis::readNativeFileSymbols(file, filing, recover);
        int status = ExitOk;
        if (result.state != FileState::Ok)
            status = failed(file, result);
        if (result.state == FileState::Ok || result.recovered)
            writeSymbols(file, result.symbols);
        return status;
    });
}

// The kind as the symbol modes name it: by real nesting "async" is a field of its own.
analysis::SymbolKind shownKind(const FileSymbol &symbol, analysis::Filing filing)
{
    return filing == analysis::Filing::ByNesting ? analysis::withoutAsync(symbol.kind)
                                                 : symbol.kind;
}

const QString &kindName(const FileSymbol &symbol, analysis::Filing filing)
{
    return analysis::symbolKindName(shownKind(symbol, filing));
}

// The kind's name in UTF-8, made once per kind and thread: every line carries one.
const std::string &kindNameUtf8(analysis::SymbolKind kind)
{
    static_assert(sizeof(analysis::SymbolKind) == 1, "one slot per kind");
    thread_local std::array<std::string, 256> names;
    std::string &name = names[static_cast<unsigned char>(kind)];
    if (name.empty())
        name = analysis::symbolKindName(kind).toStdString();
    return name;
}

// Appends `name` in UTF-8. Names are nearly always ASCII, which is copied as it is; any
// other goes through Qt's conversion.
void appendUtf8(std::string &out, const QString &name)
{
    const QChar *chars = name.constData();
    const int n = name.size();
    if (std::all_of(chars, chars + n, [](QChar c) { return c.unicode() < 0x80; })) {
        const size_t at = out.size();
        out.resize(at + size_t(n));
        std::transform(chars, chars + n, &out[at], [](QChar c) { return char(c.unicode()); });
        return;
    }
    const QByteArray utf8 = name.toUtf8();
    out.append(utf8.constData(), size_t(utf8.size()));
}

// One file's `FILE:LINE: KIND PATH` lines, made in one buffer and written with one call.
// The dotted path is kept in UTF-8 as it goes: each symbol cuts it back to its parent's
// end and adds its own name, so each name is converted once.
void writeSymbolLines(Output &out, const QByteArray &file,
                      const std::vector<FileSymbol> &symbols, analysis::Filing filing)
{
    if (symbols.empty())
        return;
    const QByteArray shown = shownName(file);
    std::string lines;
    lines.reserve(symbols.size() * (size_t(shown.size()) + 48));
    std::string path;
    std::vector<size_t> pathEnds;  // where the path ends after each depth's name
    for (const FileSymbol &symbol : symbols) {
        const size_t depth = size_t(std::max(symbol.depth, 0));
        if (pathEnds.size() > depth)
            pathEnds.resize(depth);
        path.resize(pathEnds.empty() ? 0 : pathEnds.back());
        if (!pathEnds.empty())
            path += '.';
        appendUtf8(path, symbol.name);
        pathEnds.push_back(path.size());

        lines.append(shown.constData(), size_t(shown.size()));
        lines += ':';
        char number[16];
        const std::to_chars_result printed =
            std::to_chars(number, number + sizeof number, symbol.line);
        lines.append(number, printed.ptr);
        lines += ": ";
        lines += kindNameUtf8(shownKind(symbol, filing));
        lines += ' ';
        lines += path;
        lines += '\n';
    }
    out.write(lines);
}

}  // namespace

int symbolFiles(const FileNames &files, Output &out, Output &err, bool recover,
                analysis::Filing filing)
{
    TextLines errLines(err);
    auto failed = [&errLines](const QByteArray &file, const FileSymbolsResult &result) {
        if (result.state == FileState::CannotRead)
            return errLines.cannotRead(file, result.readError);
        return errLines.syntaxError(file, result.error->line, result.error->column,
                                    result.error->message);
    };
    auto writeSymbols = [&out, filing](const QByteArray &file,
                                        const std::vector<FileSymbol> &symbols) {
        writeSymbolLines(out, file, symbols, filing);
    };
    return eachFile(files, filing, out, writeSymbols, failed, recover);
}

int symbolFilesJson(const FileNames &files, Output &out, Output &err, bool recover,
                    analysis::Filing filing)
{
    JsonWriter w(out);
    JsonWriter errWriter(err);
    JsonLines errLines(errWriter);
    auto failed = [&errLines](const QByteArray &file, const FileSymbolsResult &result) {
        if (result.state == FileState::CannotRead)
            return errLines.cannotRead(file, result.readError);
        return errLines.syntaxError(file, result.error->line, result.error->column,
                                    result.error->message);
    };
    auto writeSymbols = [&w, filing](const QByteArray &file,
                                     const std::vector<FileSymbol> &symbols) {
        const QString name = jsonName(file);
        forEachSymbol(symbols, [&](const FileSymbol &symbol, const QStringList &path) {
            w.raw('{');
            w.key("file", true);
            w.string(name);
            w.key("line");
            w.number(symbol.line);
            w.key("kind");
            w.string(kindName(symbol, filing));
            w.key("path");
            w.raw('[');
            for (int i = 0; i < path.size(); ++i) {
                if (i > 0)
                    w.raw(", ");
                w.string(path[i]);
            }
            w.raw(']');
            if (filing == analysis::Filing::ByNesting) {
                w.key("async");
                w.boolean(analysis::isAsync(symbol.kind));
            }
            w.raw("}\n");
        });
        w.flush();
    };
    return eachFile(files, filing, out, writeSymbols, failed, recover);
}

}  // namespace cli

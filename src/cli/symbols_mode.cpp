#include "symbols_mode.h"

#include "json_lines.h"

#include "index/symbol_index.h"

#include <QStringList>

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
const QString &kindName(const FileSymbol &symbol, analysis::Filing filing)
{
    return analysis::symbolKindName(filing == analysis::Filing::ByNesting
                                        ? analysis::withoutAsync(symbol.kind)
                                        : symbol.kind);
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
        const QByteArray shown = shownName(file);
        forEachSymbol(symbols, [&](const FileSymbol &symbol, const QStringList &path) {
            out.write(shown + ':' + QByteArray::number(symbol.line) + ": "
                      + kindName(symbol, filing).toUtf8() + ' '
                      + path.join(QLatin1Char('.')).toUtf8() + '\n');
        });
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

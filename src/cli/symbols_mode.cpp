#include "symbols_mode.h"

#include "check.h"
#include "json_writer.h"
#include "outline.h"

#include "analysis/ordered_parallel.h"
#include "analysis/project_files.h"
#include "analysis/symbol_index.h"

#include <QFileInfo>

#include <cstdlib>

namespace cli {

namespace {

using analysis::FileState;
using analysis::FileSymbol;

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

template <typename WriteFile>
int eachFile(const QStringList &files, std::FILE *err, bool json, WriteFile writeFile)
{
    int status = ExitOk;
    for (const QString &file : files) {
        const analysis::FileSymbolsResult result = analysis::readFileSymbols(file);
        if (result.state == FileState::Ok) {
            writeFile(file, result.symbols);
            continue;
        }
        // The failing file's own line, written (and its status reported) by its mode.
        const QStringList one{file};
        status = worseStatus(status, json ? outlineFilesJson(one, err) : checkFiles(one, err));
    }
    return status;
}

}  // namespace

int symbolFiles(const QStringList &files, std::FILE *out, std::FILE *err)
{
    return eachFile(files, err, false, [out](const QString &file,
                                             const std::vector<FileSymbol> &symbols) {
        QString text;
        forEachSymbol(symbols, [&](const FileSymbol &symbol, const QStringList &path) {
            text += file + QLatin1Char(':') + QString::number(symbol.line)
                    + QStringLiteral(": ") + analysis::symbolKindName(symbol.kind)
                    + QLatin1Char(' ') + path.join(QLatin1Char('.')) + QLatin1Char('\n');
        });
        writeUtf8(out, text);
    });
}

int symbolFilesJson(const QStringList &files, std::FILE *out, std::FILE *err)
{
    return eachFile(files, err, true, [out](const QString &file,
                                            const std::vector<FileSymbol> &symbols) {
        JsonWriter w;
        forEachSymbol(symbols, [&](const FileSymbol &symbol, const QStringList &path) {
            w.bytes().append('{');
            w.key("file", true);
            w.string(file);
            w.key("line");
            w.number(symbol.line);
            w.key("kind");
            w.string(analysis::symbolKindName(symbol.kind));
            w.key("path");
            w.bytes().append('[');
            for (int i = 0; i < path.size(); ++i) {
                if (i > 0)
                    w.bytes().append(", ");
                w.string(path[i]);
            }
            w.bytes().append("]}\n");
        });
        std::fwrite(w.bytes().constData(), 1, size_t(w.bytes().size()), out);
    });
}

QStringList expandFolders(const QStringList &arguments)
{
    QStringList files;
    for (const QString &argument : arguments) {
        if (QFileInfo(argument).isDir())
            files += analysis::projectPythonFiles(argument);
        else
            files << argument;
    }
    return files;
}

namespace {

// What one file's run wrote and returned.
struct FileOutput {
    QByteArray out;
    QByteArray err;
    int status = ExitOk;
};

// The bytes written to a memory stream, taken when it is closed.
class MemoryStream {
public:
    MemoryStream() : file_(open_memstream(&data_, &size_)) {}
    ~MemoryStream()
    {
        if (file_)
            std::fclose(file_);
        std::free(data_);
    }
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    std::FILE *file() const { return file_; }
    QByteArray take()
    {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
        return QByteArray(data_, int(size_));
    }

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    std::FILE *file_;
};

}  // namespace

int runPerFile(FileMode mode, const QStringList &files, int jobs, std::FILE *out,
               std::FILE *err)
{
    int status = ExitOk;
    analysis::orderedParallel<FileOutput>(
        files.size(), jobs,
        [&](int i) {
            MemoryStream outStream;
            MemoryStream errStream;
            FileOutput output;
            if (!outStream.file() || !errStream.file()) {
                output.err = "nuvrel-outline: out of memory\n";
                output.status = ExitCannotRead;
                return output;
            }
            output.status = mode(QStringList{files[i]}, outStream.file(), errStream.file());
            output.out = outStream.take();
            output.err = errStream.take();
            return output;
        },
        [&](int, FileOutput output) {
            std::fwrite(output.out.constData(), 1, size_t(output.out.size()), out);
            if (!output.err.isEmpty()) {
                // Both streams into one file keep the files' order.
                std::fflush(out);
                std::fwrite(output.err.constData(), 1, size_t(output.err.size()), err);
            }
            status = worseStatus(status, output.status);
        });
    return status;
}

}  // namespace cli

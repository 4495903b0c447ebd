#include "check.h"

#include "analysis/text_file.h"
#include "python/parser.h"

namespace cli {

SourceText readSource(const QString &path)
{
    SourceText source;
    analysis::TextReadResult read = analysis::readTextFile(path);
    if (!read.text) {
        source.error = read.error;
        return source;
    }
    source.utf8 = read.text->toUtf8();
    source.ok = true;
    return source;
}

void writeUtf8(std::FILE *out, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
}

int checkFiles(const QStringList &files, std::FILE *out)
{
    int status = ExitOk;
    for (const QString &file : files) {
        const SourceText source = readSource(file);
        if (!source.ok) {
            writeUtf8(out, file + QStringLiteral(": cannot read: ") + source.error
                               + QLatin1Char('\n'));
            status = worseStatus(status, ExitCannotRead);
            continue;
        }
        const py::ParseResult result = py::parseModule(source.view());
        if (result.ok()) {
            writeUtf8(out, file + QStringLiteral(": ok\n"));
            continue;
        }
        const py::SyntaxError &error = *result.error;
        // The message is already UTF-8; write it as is rather than round-trip it.
        writeUtf8(out, QStringLiteral("%1:%2:%3: syntax error: ")
                           .arg(file).arg(error.line).arg(error.column));
        std::fwrite(error.message.data(), 1, error.message.size(), out);
        std::fputc('\n', out);
        status = worseStatus(status, ExitSyntaxError);
    }
    return status;
}

}  // namespace cli

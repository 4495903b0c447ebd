/*
 * Reads each file, converts its text to UTF-8, parses it and reports one of three outcomes through
 * TextLines, whose status goes back to forEachFile.
 */
#include "check.h"

#include "analysis/text_file.h"
#include "python/parser.h"

#include <string_view>

namespace cli {

int checkFiles(const FileNames &files, Output &out)
{
    TextLines lines(out);
    return forEachFile(files, out, [&lines](const QByteArray &file) {
        analysis::TextReadResult read = analysis::readNativeTextFile(file);
        if (!read.text)
            return lines.cannotRead(file, read.error);
        const QByteArray utf8 = read.text->toUtf8();
        read.text.reset();  // the parser needs only the UTF-8
        // The parser gets a view of utf8, not a copy, so utf8 has to outlive the call.
        const py::ParseResult result =
            py::parseModule(std::string_view(utf8.constData(), size_t(utf8.size())));
        if (result.ok())
            return lines.ok(file);
        const py::SyntaxError &error = *result.error;
        return lines.syntaxError(file, error.line, error.column, error.message);
    });
}

}  // namespace cli

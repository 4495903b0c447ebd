#pragma once
// Edits as a user makes them, and the check of an incremental parse against the whole
// parses of the same text: shared by the table test and the differential test.

#include "python/incremental.h"
#include "python/parser.h"
#include "python/tree_check.h"

#include <QRandomGenerator>
#include <QString>

#include <string>

namespace incremental {

// One edit with what it removed, so that it can be undone.
struct Edit {
    std::uint32_t start = 0;
    std::string removed;
    std::string inserted;

    Edit undo() const { return Edit{start, inserted, removed}; }
};

// Makes `edit` to `text`; returns it as the parse takes it.
inline py::TextEdit apply(std::string &text, const Edit &edit)
{
    text.replace(edit.start, edit.removed.size(), edit.inserted);
    return py::TextEdit{edit.start, static_cast<std::uint32_t>(edit.removed.size()),
                        static_cast<std::uint32_t>(edit.inserted.size())};
}

inline QString describe(const std::optional<py::SyntaxError> &e)
{
    if (!e)
        return QStringLiteral("no error");
    return QStringLiteral("%1 (line %2, column %3, kind %4)")
        .arg(QString::fromStdString(e->message))
        .arg(e->line)
        .arg(e->column)
        .arg(int(e->kind));
}

// What differs between `parse` and the whole parses of its text, in words; empty when
// nothing does. Checks the pieces too: they cover the text, one after another.
inline QString mismatch(const py::IncrementalParse &parse)
{
    const std::string_view source = parse.source();
    std::uint32_t offset = 0;
    std::uint32_t line = 1;
    for (const py::IncrementalParse::Piece &piece : parse.pieces()) {
        if (piece.start != offset || piece.firstLine != line)
            return QStringLiteral("a piece at %1 (line %2) where %3 (line %4) was due")
                .arg(piece.start)
                .arg(piece.firstLine)
                .arg(offset)
                .arg(line);
        offset += piece.length;
        line += piece.lines;
    }
    if (offset != source.size())
        return QStringLiteral("the pieces end at %1 of %2").arg(offset).arg(source.size());

    const py::ParseResult ours = parse.result();
    const py::ParseResult recovering = py::parseModuleRecovering(source);
    const py::ParseResult exact = py::parseModule(source);
    if (describe(ours.error) != describe(recovering.error))
        return QStringLiteral("error %1 where the whole parse gives %2")
            .arg(describe(ours.error), describe(recovering.error));
    if (describe(parse.error()) != describe(exact.error))
        return QStringLiteral("error %1 where the exact parse gives %2")
            .arg(describe(parse.error()), describe(exact.error));
    const std::string shape = py::treeShapeProblem(ours.tree);
    if (!shape.empty())
        return QStringLiteral("malformed tree: ") + QString::fromStdString(shape);
    const std::string difference = py::treeDifference(ours.tree, recovering.tree);
    if (!difference.empty())
        return QStringLiteral("tree: ") + QString::fromStdString(difference);
    if (exact.ok()) {
        const std::string exactDifference = py::treeDifference(ours.tree, exact.tree);
        if (!exactDifference.empty())
            return QStringLiteral("tree against the exact parse: ")
                   + QString::fromStdString(exactDifference);
    }
    return {};
}

// A random edit of `text` of the kinds a user makes: a character typed or deleted, a line
// inserted, joined or deleted, a block pasted (from elsewhere in the text) or cut, a quote
// or bracket opened.
inline Edit randomEdit(const std::string &text, QRandomGenerator &random)
{
    const auto size = static_cast<std::uint32_t>(text.size());
    const auto anywhere = [&] { return size == 0 ? 0u : random.bounded(size + 1); };
    const auto lineStartAt = [&](std::uint32_t at) {
        while (at > 0 && text[at - 1] != '\n')
            --at;
        return at;
    };
    const auto lineEndAt = [&](std::uint32_t at) {  // past its line break
        const std::size_t lf = text.find('\n', at);
        return lf == std::string::npos ? size : static_cast<std::uint32_t>(lf + 1);
    };
    static const char *const kTyped[] = {"a", "x", "_", "1", " ", "    ", ":", "=", ".", ",",
                                         "\n", "#", "\t", "\\", "@", "é"};
    static const char *const kOpened[] = {"\"", "'", "\"\"\"", "'''", "(", "[", "{",
                                          ")", "]", "}", "f\"{"};
    static const char *const kLines[] = {"pass\n", "x = 1\n", "    return x\n",
                                         "def f(self):\n", "class C:\n", "else:\n",
                                         "    elif y:\n", "except:\n", "@decorator\n",
                                         "if x:\n", "try:\n", "finally:\n", "\"\"\"\n",
                                         "# comment\n", "\n", "        y = (1,\n"};
    Edit edit;
    switch (random.bounded(9)) {
    case 0:  // a character typed
        edit.start = anywhere();
        edit.inserted = kTyped[random.bounded(int(std::size(kTyped)))];
        break;
    case 1:  // a character deleted
        if (size == 0)
            break;
        edit.start = random.bounded(size);
        edit.removed = text.substr(edit.start, 1);
        break;
    case 2:  // a line inserted
        edit.start = lineStartAt(anywhere());
        edit.inserted = kLines[random.bounded(int(std::size(kLines)))];
        break;
    case 3: {  // a line joined to the next
        const std::size_t lf = text.find('\n', anywhere());
        if (lf == std::string::npos)
            break;
        edit.start = static_cast<std::uint32_t>(lf);
        edit.removed = "\n";
        break;
    }
    case 4: {  // a line deleted
        edit.start = lineStartAt(anywhere());
        edit.removed = text.substr(edit.start, lineEndAt(edit.start) - edit.start);
        break;
    }
    case 5: {  // a block of lines pasted from elsewhere
        const std::uint32_t from = lineStartAt(anywhere());
        std::uint32_t to = from;
        for (int n = 1 + random.bounded(12); n > 0 && to < size; --n)
            to = lineEndAt(to);
        edit.start = lineStartAt(anywhere());
        edit.inserted = text.substr(from, to - from);
        break;
    }
    case 6: {  // a block of lines cut
        edit.start = lineStartAt(anywhere());
        std::uint32_t to = edit.start;
        for (int n = 1 + random.bounded(12); n > 0 && to < size; --n)
            to = lineEndAt(to);
        edit.removed = text.substr(edit.start, to - edit.start);
        break;
    }
    case 7:  // a quote or a bracket opened (or closed)
        edit.start = anywhere();
        edit.inserted = kOpened[random.bounded(int(std::size(kOpened)))];
        break;
    default: {  // a stretch of characters pasted somewhere in a line
        const std::uint32_t from = anywhere();
        edit.start = anywhere();
        edit.inserted = text.substr(from, random.bounded(40u));
        break;
    }
    }
    return edit;
}

}  // namespace incremental

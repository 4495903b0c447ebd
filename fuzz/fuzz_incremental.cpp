// libFuzzer entry for the incremental parse: a text from the input, parsed, then a series of
// edits from the input (characters typed or deleted, stretches of the text pasted elsewhere,
// some undone), each followed by the incremental update. After each it traps when the
// incremental result differs from the whole parses of the same text: the error (kind,
// message, line, column) from parseModule's and parseModuleRecovering's, the tree from
// the recovering parse's (and the exact one's when the text parses), or the tree is
// malformed (py::treeShapeProblem). Besides crashes, sanitizer reports and hangs.

#include "python/incremental.h"
#include "python/parser.h"
#include "python/tree_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool sameError(const std::optional<py::SyntaxError> &a, const std::optional<py::SyntaxError> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a
           || (a->kind == b->kind && a->message == b->message && a->line == b->line
               && a->column == b->column);
}

void check(const py::IncrementalParse &parse)
{
    const std::string_view source = parse.source();
    const py::ParseResult ours = parse.result();
    const py::ParseResult recovering = py::parseModuleRecovering(source);
    const py::ParseResult exact = py::parseModule(source);
    require(sameError(ours.error, recovering.error));
    require(sameError(parse.error(), exact.error));
    require(py::treeShapeProblem(ours.tree).empty());
    require(py::treeDifference(ours.tree, recovering.tree).empty());
    if (exact.ok())
        require(py::treeDifference(ours.tree, exact.tree).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::string text = input.ConsumeRandomLengthString(16384);
    py::IncrementalParse parse;
    parse.reset(text);
    check(parse);
    for (int n = 0; n < 16 && input.remaining_bytes() > 0; ++n) {
        const auto length = static_cast<std::uint32_t>(text.size());
        const auto start = input.ConsumeIntegralInRange<std::uint32_t>(0, length);
        const auto removed =
            input.ConsumeIntegralInRange<std::uint32_t>(0, std::min(length - start, 64u));
        std::string inserted;
        if (input.ConsumeBool()) {
            inserted = input.ConsumeRandomLengthString(64);
        } else {  // a stretch of the text pasted
            const auto from = input.ConsumeIntegralInRange<std::uint32_t>(0, length);
            const auto count =
                input.ConsumeIntegralInRange<std::uint32_t>(0, std::min(length - from, 512u));
            inserted = text.substr(from, count);
        }
        const std::string old = text.substr(start, removed);
        text.replace(start, removed, inserted);
        parse.update(text, py::TextEdit{start, removed, std::uint32_t(inserted.size())});
        check(parse);
        if (input.ConsumeBool()) {  // undone
            text.replace(start, inserted.size(), old);
            parse.update(text, py::TextEdit{start, std::uint32_t(inserted.size()), removed});
            check(parse);
        }
    }
    return 0;
}

// libFuzzer entry for the recovering parse: any bytes into py::parseModuleRecovering,
// held to the exact parse of the same bytes. It traps when the two disagree (another
// verdict, another first error, another tree of a text the exact parse accepts), when a
// recovered tree is malformed, or when a definition stands on a line that holds no `def`
// or `class` keyword: the window and Go to Symbol open that line, so a miscounted line
// sends the user to the wrong place.

#include "fuzz_common.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

bool sameNodes(const py::Tree &a, const py::Tree &b)
{
    if (a.nodes.size() != b.nodes.size() || a.names != b.names
        || a.targets.size() != b.targets.size())
        return false;
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const py::Node &x = a.nodes[i];
        const py::Node &y = b.nodes[i];
        if (x.kind != y.kind || x.flags != y.flags || x.line != y.line
            || x.endLine != y.endLine || x.firstChild != y.firstChild
            || x.nextSibling != y.nextSibling || x.name != y.name
            || x.firstTarget != y.firstTarget || x.targetCount != y.targetCount
            || x.bodyCount != y.bodyCount || x.docStart != y.docStart || x.docEnd != y.docEnd)
            return false;
    }
    for (std::size_t i = 0; i < a.targets.size(); ++i) {
        if (a.targets[i].isName != b.targets[i].isName || a.targets[i].name != b.targets[i].name)
            return false;
    }
    return true;
}

// Where each line starts, counting lines as Python does: LF, CR LF and a lone CR end one.
std::vector<std::size_t> lineStarts(std::string_view text)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (text[i] == '\n' || text[i] == '\r')
            starts.push_back(i + 1);
    }
    return starts;
}

bool isNameChar(unsigned char c)
{
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c >= 0x80;
}

// Whether `line` holds `word` as a whole word.
bool holdsWord(std::string_view line, std::string_view word)
{
    for (std::size_t at = line.find(word); at != std::string_view::npos;
         at = line.find(word, at + 1)) {
        const bool startsWord = at == 0 || !isNameChar(static_cast<unsigned char>(line[at - 1]));
        const std::size_t end = at + word.size();
        const bool endsWord =
            end == line.size() || !isNameChar(static_cast<unsigned char>(line[end]));
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

void requireDefinitionsOnTheirLines(const py::Tree &tree, std::string_view source)
{
    const std::vector<std::size_t> starts = lineStarts(source);
    for (const py::Node &node : tree.nodes) {
        const bool function = node.kind == py::NodeKind::FunctionDef
                              || node.kind == py::NodeKind::AsyncFunctionDef;
        if (!function && node.kind != py::NodeKind::ClassDef)
            continue;
        fuzz::require(node.line >= 1 && node.line <= starts.size());
        const std::size_t begin = starts[node.line - 1];
        const std::size_t end = node.line < starts.size() ? starts[node.line] : source.size();
        fuzz::require(holdsWord(source.substr(begin, end - begin), function ? "def" : "class"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view source(reinterpret_cast<const char *>(data), size);
    const py::ParseResult result = py::parseModule(source);
    const py::ParseResult recovered = py::parseModuleRecovering(source);
    fuzz::require(result.ok() == recovered.ok());
    fuzz::require(py::treeShapeProblem(recovered.tree).empty());
    fuzz::decodeDocstrings(recovered.tree);
    requireDefinitionsOnTheirLines(recovered.tree, source);
    if (!result.ok()) {
        fuzz::require(recovered.error->message == result.error->message
                      && recovered.error->line == result.error->line
                      && recovered.error->column == result.error->column);
        fuzz::require(recovered.tree.recovered);
        return 0;
    }
    fuzz::require(!recovered.tree.recovered && sameNodes(result.tree, recovered.tree));
    return 0;
}

/*
 * Gives each symbol kind its display name, and tells or strips its async form.
 */
#include "symbol_kind.h"

namespace analysis {

const QString &symbolKindName(SymbolKind kind)
{
    // Indexed by the enumerator's value, so the order must match SymbolKind: Attribute is 6, the
    // seventh entry. Being static, the strings outlive the returned reference.
    static const QString names[] = {
        QStringLiteral("Class"),        QStringLiteral("Method"),
        QStringLiteral("Function"),     QStringLiteral("Variable"),
        QStringLiteral("Async Method"), QStringLiteral("Async Function"),
        QStringLiteral("Attribute"),
    };
    return names[static_cast<int>(kind)];
}

bool isAsync(SymbolKind kind)
{
    return kind == SymbolKind::AsyncMethod || kind == SymbolKind::AsyncFunction;
}

SymbolKind withoutAsync(SymbolKind kind)
{
    switch (kind) {
    case SymbolKind::AsyncMethod: return SymbolKind::Method;
    case SymbolKind::AsyncFunction: return SymbolKind::Function;
    default: return kind;
    }
}

}  // namespace analysis

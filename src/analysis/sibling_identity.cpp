#include "sibling_identity.h"

namespace analysis {

int SiblingOrdinals::next(int parent, SymbolKind kind, const QString &name)
{
    return ++seen_[Key{parent, kind, name}];
}

QString SiblingOrdinals::identity(const QString &name, int ordinal)
{
    return ordinal == 1 ? name : name + QLatin1Char('#') + QString::number(ordinal);
}

}  // namespace analysis

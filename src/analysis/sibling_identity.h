#pragma once
// How an entry of an outline is told apart from its siblings: by its kind, its name, and
// which of the siblings of that kind bearing that name it is, from 1 in the outline's
// order. The result tree keeps its expanded entries across a rebuild by these identities
// from the top, and the structural comparison matches definitions by them.

#include "symbol_kind.h"

#include <QString>

#include <vector>

namespace analysis {

class SiblingOrdinals {
public:
    // The ordinal of the next entry of `kind` named `name` among the children of `parent`
    // (any number the caller gives each parent, the same for all its children: its index,
    // -1 for the top level).
    int next(int parent, SymbolKind kind, const QString &name);

    // The identity an ordinal gives: `name` for the first such sibling, `name#N` for the
    // N-th (N >= 2).
    static QString identity(const QString &name, int ordinal);

    // next, then identity.
    QString nextIdentity(int parent, SymbolKind kind, const QString &name)
    {
        return identity(name, next(parent, kind, name));
    }

    // Room for `count` distinct siblings without growing.
    void reserve(int count);

private:
    // Open addressing, at most half full: an outline asks once per entry, tens of
    // thousands of times after each key in a long text, where a hash node allocated per
    // sibling was a large share of joining the outline.
    struct Slot {
        QString name;
        uint hash = 0;
        int parent = 0;
        SymbolKind kind = SymbolKind::Class;
        int count = 0;  // 0: a free slot
    };

    void grow(size_t capacity);

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

}  // namespace analysis

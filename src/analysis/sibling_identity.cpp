/*
 * Counts siblings in a linear-probing hash table whose size stays a power of two, so a mask picks
 * the slot. next() finds or claims a slot; it and reserve() both enlarge the table through grow(),
 * which moves the old slots over.
 */
#include "sibling_identity.h"

#include <QHash>

#include <algorithm>

namespace analysis {

namespace {

uint slotHash(int parent, SymbolKind kind, const QString &name)
{
    return qHash(name, uint(parent) * 8u + uint(kind));
}

}  // namespace

void SiblingOrdinals::reserve(int count)
{
    size_t capacity = 16;
    while (capacity / 2 < size_t(std::max(count, 0)))
        capacity *= 2;
    if (capacity > slots_.size())
        grow(capacity);
}

void SiblingOrdinals::grow(size_t capacity)
{
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(capacity);
    for (Slot &slot : old) {
        if (slot.count == 0)
            continue;
        // The stored hash saves hashing the name again, but the wider mask can give another slot.
        size_t at = slot.hash & (capacity - 1);
        while (slots_[at].count != 0)
            at = (at + 1) & (capacity - 1);
        slots_[at] = std::move(slot);
    }
}

int SiblingOrdinals::next(int parent, SymbolKind kind, const QString &name)
{
    // Growing first keeps free slots, which end the search for a new key. With 8 of 16 slots used,
    // the next call doubles to 32.
    if ((used_ + 1) * 2 > slots_.size())
        grow(std::max<size_t>(16, slots_.size() * 2));
    const uint hash = slotHash(parent, kind, name);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot &slot = slots_[at];
        if (slot.count == 0) {
            slot = Slot{name, hash, parent, kind, 1};
            ++used_;
            return 1;
        }
        if (slot.hash == hash && slot.parent == parent && slot.kind == kind
            && slot.name == name)
            return ++slot.count;
    }
}

QString SiblingOrdinals::identity(const QString &name, int ordinal)
{
    return ordinal == 1 ? name : name + QLatin1Char('#') + QString::number(ordinal);
}

}  // namespace analysis

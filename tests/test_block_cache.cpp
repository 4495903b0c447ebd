// The block cache behind the line difference's tables: blocks kept and handed out again,
// contents kept when a block grows, and no more kept than its limit.

#include "compare/block_cache.h"

#include <QtTest>

#include <cstdlib>
#include <cstring>

using namespace analysis;

namespace {

// Sizes here are multiples of this unit, so each expected spareBytes() value can be read off as a
// whole number of units.
constexpr size_t kLarge = BlockCache::kLargeBlock;

// The pattern repeats every 251 bytes, which does not divide a page: contents shifted by 4096
// bytes would be off by 80 steps and noticed. With seed 7, byte 0 is 7, byte 250 wraps to 1 and
// byte 251 is 7 again.
void fill(void *block, size_t size, char seed)
{
    auto *bytes = static_cast<char *>(block);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + static_cast<char>(i % 251));
}

// Recomputes the formula of fill(), so the two must change together; the seed has to be the one
// the block was filled with.
bool holds(const void *block, size_t size, char seed)
{
    const auto *bytes = static_cast<const char *>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<char>(seed + static_cast<char>(i % 251)))
            return false;
    }
    return true;
}

}  // namespace

class TestBlockCache : public QObject {
    Q_OBJECT
private slots:
    void freedLargeBlockIsHandedOutAgain();
    void muchLargerBlockIsNotSpentOnASmallRequest();
    void growingKeepsTheContents_data();
    void growingKeepsTheContents();
    void keepsNoMoreThanItsLimit();
    void takesBlocksFromMalloc();
};

void TestBlockCache::freedLargeBlockIsHandedOutAgain()
{
    BlockCache cache(size_t(64) << 20);
    void *block = cache.allocate(4 * kLarge);
    QVERIFY(block);
    cache.release(block);
    QCOMPARE(cache.spareBytes(), 4 * kLarge);
    QCOMPARE(cache.allocate(3 * kLarge), block);  // fits, and wastes less than half
    // The whole block of four units leaves the spare count, though three were asked for: the
    // unused unit is not split off and kept.
    QCOMPARE(cache.spareBytes(), size_t(0));
    cache.release(block);
}

void TestBlockCache::muchLargerBlockIsNotSpentOnASmallRequest()
{
    BlockCache cache(size_t(64) << 20);
    void *large = cache.allocate(8 * kLarge);
    cache.release(large);
    void *small = cache.allocate(2 * kLarge);
    QVERIFY(small);
    QVERIFY(small != large);
    // Using the spare block would waste six of its eight units, so the request is met from
    // elsewhere and the spare count stays put.
    QCOMPARE(cache.spareBytes(), 8 * kLarge);
    cache.release(small);
}

void TestBlockCache::growingKeepsTheContents_data()
{
    QTest::addColumn<qulonglong>("from");
    QTest::addColumn<qulonglong>("to");
    QTest::newRow("small to small") << qulonglong(100) << qulonglong(1000);
    // This row crosses from below the large size to above it, where contents must survive a change
    // in how the block is held.
    QTest::newRow("small to large") << qulonglong(1000) << qulonglong(3 * kLarge);
    QTest::newRow("large to larger") << qulonglong(2 * kLarge) << qulonglong(9 * kLarge);
    QTest::newRow("large to smaller") << qulonglong(5 * kLarge) << qulonglong(kLarge);
}

void TestBlockCache::growingKeepsTheContents()
{
    QFETCH(qulonglong, from);
    QFETCH(qulonglong, to);
    BlockCache cache(size_t(64) << 20);
    void *block = cache.allocate(from);
    QVERIFY(block);
    fill(block, from, 7);
    // The block may move, so the old pointer is replaced at once and must not be used again.
    block = cache.reallocate(block, to);
    QVERIFY(block);
    // Growing from 100 to 1000 checks the first 100 bytes; shrinking from five units to one checks
    // the one that remains.
    QVERIFY(holds(block, std::min(from, to), 7));
    fill(block, to, 9);  // the whole new size is usable
    cache.release(block);
}

void TestBlockCache::keepsNoMoreThanItsLimit()
{
    // Room for one block of three units but not for two, since six would exceed five.
    BlockCache cache(5 * kLarge);
    void *a = cache.allocate(3 * kLarge);
    void *b = cache.allocate(3 * kLarge);
    cache.release(a);
    cache.release(b);  // would pass the limit: back to the system
    QCOMPARE(cache.spareBytes(), 3 * kLarge);
}

void TestBlockCache::takesBlocksFromMalloc()
{
    BlockCache cache(size_t(64) << 20);
    void *block = std::malloc(100);
    fill(block, 100, 3);
    // The cache has never seen this block, yet must be able to grow it and later release it like
    // its own.
    block = cache.reallocate(block, 200);
    QVERIFY(holds(block, 100, 3));
    cache.release(block);
    cache.release(nullptr);
    // Neither the 200-byte block nor the null pointer counts as spare.
    QCOMPARE(cache.spareBytes(), size_t(0));
}

QTEST_MAIN(TestBlockCache)
#include "test_block_cache.moc"

#pragma once
// Large blocks of memory kept after use and handed out again. A line difference of two large
// texts needs tens of megabytes of tables for a few milliseconds; taking fresh pages from
// the system for them each time (each mapped and cleared on first touch) costs more than
// the difference itself, and comparing again after each pause in typing needs the same
// blocks again.

#include <cstddef>
#include <map>
#include <mutex>
#include <type_traits>
#include <unordered_map>

namespace analysis {

class BlockCache {
public:
    // Blocks below this size come from malloc and go back to it at once.
    static constexpr size_t kLargeBlock = 64 * 1024;

    // At most `maxSpareBytes` of freed blocks are kept; past that they go back to the system.
    explicit BlockCache(size_t maxSpareBytes) : maxSpareBytes_(maxSpareBytes) {}
    ~BlockCache();
    BlockCache(const BlockCache &) = delete;
    BlockCache &operator=(const BlockCache &) = delete;

    // As malloc, realloc and free; any thread. `release` and `reallocate` also take blocks
    // that came from malloc rather than from here.
    void *allocate(size_t size);
    void *reallocate(void *block, size_t size);
    void release(void *block);

    // Bytes of freed blocks being kept.
    size_t spareBytes() const;

    // The cache the line differences use.
    static BlockCache &shared();

private:
    // Capacity of a block from here, 0 for any other.
    size_t capacityOf(void *block) const;

    const size_t maxSpareBytes_;
    mutable std::mutex mutex_;
    std::unordered_map<void *, size_t> inUse_;  // block -> capacity
    std::multimap<size_t, void *> spare_;       // capacity -> block
    size_t spareBytes_ = 0;
};

// An array of `count` trivially copyable values (left uninitialised) in a block of the cache,
// given back when the array goes. Null `data()` when memory ran out.
template <typename T>
class ScratchArray {
    static_assert(std::is_trivially_copyable_v<T>, "scratch holds plain values");

public:
    ScratchArray(BlockCache &cache, size_t count)
        : cache_(cache), data_(static_cast<T *>(cache.allocate(count * sizeof(T))))
    {
    }
    ~ScratchArray() { cache_.release(data_); }
    ScratchArray(const ScratchArray &) = delete;
    ScratchArray &operator=(const ScratchArray &) = delete;

    T *data() const { return data_; }
    T &operator[](size_t i) const { return data_[i]; }

private:
    BlockCache &cache_;
    T *data_;
};

}  // namespace analysis

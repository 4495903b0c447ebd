#include "block_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace analysis {

BlockCache::~BlockCache()
{
    for (const auto &spare : spare_)
        std::free(spare.second);
}

void *BlockCache::allocate(size_t size)
{
    if (size < kLargeBlock)
        return std::malloc(size);
    {
        // The smallest kept block that fits, unless it would waste more than the request.
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto fit = spare_.lower_bound(size);
        if (fit != spare_.end() && fit->first / 2 <= size) {
            void *block = fit->second;
            const size_t capacity = fit->first;
            spare_.erase(fit);
            spareBytes_ -= capacity;
            inUse_.emplace(block, capacity);
            return block;
        }
    }
    void *block = std::malloc(size);
    if (block) {
        const std::lock_guard<std::mutex> lock(mutex_);
        inUse_.emplace(block, size);
    }
    return block;
}

void *BlockCache::reallocate(void *block, size_t size)
{
    if (!block)
        return allocate(size);
    const size_t capacity = capacityOf(block);
    if (capacity == 0)
        return std::realloc(block, size);  // malloc's own block: malloc knows its size
    if (size <= capacity)
        return block;
    void *larger = allocate(size);
    if (!larger)
        return nullptr;  // the old block stays valid, as with realloc
    std::memcpy(larger, block, capacity);
    release(block);
    return larger;
}

void BlockCache::release(void *block)
{
    if (!block)
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = inUse_.find(block);
        if (found != inUse_.end()) {
            const size_t capacity = found->second;
            inUse_.erase(found);
            if (spareBytes_ + capacity <= maxSpareBytes_) {
                spare_.emplace(capacity, block);
                spareBytes_ += capacity;
                return;
            }
        }
    }
    std::free(block);
}

size_t BlockCache::spareBytes() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return spareBytes_;
}

size_t BlockCache::capacityOf(void *block) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = inUse_.find(block);
    return found == inUse_.end() ? 0 : found->second;
}

BlockCache &BlockCache::shared()
{
    // Enough for the tables of two texts at the editor's size limit several times over;
    // never destroyed, as libgit2 may free into it until the process ends.
    static BlockCache *const cache = new BlockCache(size_t(256) << 20);
    return *cache;
}

}  // namespace analysis

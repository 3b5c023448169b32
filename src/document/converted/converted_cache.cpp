/*
 * Creates per-node cache entries on demand and frees them singly or all together, touching the map
 * only under the lock.
 */
#include "document/converted/converted_cache.h"

namespace morvalden {

ConvertedNodeCache& ConvertedCache::converted_entry_for(NodeIndex node)
{
    const std::lock_guard guard(lock_);
    std::unique_ptr<ConvertedNodeCache>& entry = entries_[node];
    if (!entry) entry = std::make_unique<ConvertedNodeCache>();
    return *entry;
}

void ConvertedCache::remove(NodeIndex node)
{
    std::unique_ptr<ConvertedNodeCache> dropped;
    {
        const std::lock_guard guard(lock_);
        const auto it = entries_.find(node);
        if (it == entries_.end()) return;
        dropped = std::move(it->second);
        entries_.erase(it);
    }
}

void ConvertedCache::clear()
{
    // Declared before the guard, so it is destroyed after the unlock and freeing many meshes does
    // not block other threads.
    std::unordered_map<NodeIndex, std::unique_ptr<ConvertedNodeCache>> dropped;
    const std::lock_guard guard(lock_);
    dropped.swap(entries_);
}

}  // namespace morvalden

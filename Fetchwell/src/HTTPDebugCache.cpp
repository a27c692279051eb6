/*
 * Keeps bytes by key within a limit on entries and a limit on bytes, dropping the least recently
 * used first. The list runs from newest to oldest use, the index points from each key into it, and
 * totalBytes_ is the sum of the sizes held; the three must change together under the mutex.
 */
#include "Fetchwell/HTTPDebugCache.hpp"

namespace fetchwell {

HTTPDebugCache::HTTPDebugCache(std::size_t maxEntries, std::size_t maxBytes)
    : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

void HTTPDebugCache::set(const std::string& key, bedrock::Data bytes) {
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(key); found != index_.end()) {
        totalBytes_ -= found->second->bytes.size();
        entries_.erase(found->second);
        index_.erase(found);
    }
    // The old value is already gone by now, so a value too large to keep does not leave an
    // outdated one behind.
    if (bytes.size() > maxBytes_ || maxEntries_ == 0) return;
    evictLocked(bytes.size());
    totalBytes_ += bytes.size();
    entries_.push_front(Entry{key, std::move(bytes)});
    index_[key] = entries_.begin();
}

std::optional<bedrock::Data> HTTPDebugCache::get(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    // splice moves the node without copying it, so the iterator in the index stays valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->bytes;
}

void HTTPDebugCache::removeAll() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    totalBytes_ = 0;
}

std::size_t HTTPDebugCache::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t HTTPDebugCache::totalBytes() const {
    std::lock_guard lock(mutex_);
    return totalBytes_;
}

// The caller must hold the mutex. With a limit of 100 bytes, 80 held and 30 coming, the oldest
// entries go until at most 70 remain.
void HTTPDebugCache::evictLocked(std::size_t incomingBytes) {
    while (!entries_.empty() && (entries_.size() + 1 > maxEntries_ || totalBytes_ + incomingBytes > maxBytes_)) {
        totalBytes_ -= entries_.back().bytes.size();
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
}

}  // namespace fetchwell

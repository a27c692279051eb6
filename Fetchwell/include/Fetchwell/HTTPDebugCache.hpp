#pragma once
// The in-memory cache that debug output parks long bodies in, keyed by fresh
// UUID texts, so a developer can read them back with
// Fetchwell::httpDebugData(key).
//
// It is bounded: when an insert would pass the entry or byte limit, the
// least recently used entries (stored or read) are dropped first. A body
// larger than the byte limit is not kept at all. Safe to use from any thread.

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "BedrockValue/Value.hpp"

namespace fetchwell {

class HTTPDebugCache {
public:
    static constexpr std::size_t kDefaultMaxEntries = 256;
    static constexpr std::size_t kDefaultMaxBytes = 16 * 1024 * 1024;

    explicit HTTPDebugCache(std::size_t maxEntries = kDefaultMaxEntries, std::size_t maxBytes = kDefaultMaxBytes);

    void set(const std::string& key, bedrock::Data bytes);
    // The bytes under the key (which then count as most recently used), or nothing.
    std::optional<bedrock::Data> get(const std::string& key);
    void removeAll();

    std::size_t count() const;
    std::size_t totalBytes() const;

private:
    struct Entry {
        std::string key;
        bedrock::Data bytes;
    };
    void evictLocked(std::size_t incomingBytes);

    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t totalBytes_ = 0;
    std::size_t maxEntries_ = kDefaultMaxEntries;
    std::size_t maxBytes_ = kDefaultMaxBytes;
};

}  // namespace fetchwell

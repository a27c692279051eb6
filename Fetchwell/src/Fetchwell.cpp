/*
 * Holds state shared by the whole process: the list of trusted certificate URLs, guarded by its
 * own mutex, and the cache of responses kept for debugging. Both are made on first use. Resetting
 * sessions is passed on to the shared service and leaves both as they are.
 */
#include "Fetchwell/Fetchwell.hpp"

#include <algorithm>
#include <mutex>

#include "Fetchwell/HTTPService.hpp"
#include "Fetchwell/UTF8.hpp"

namespace fetchwell {
namespace {

struct TrustedCertificates {
    std::mutex mutex;
    std::vector<orbis::URL> urls;
};

TrustedCertificates& trusted() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& instance = *new TrustedCertificates;
    return instance;
}

}  // namespace

std::vector<orbis::URL> Fetchwell::trustedCertificates() {
    auto& store = trusted();
    std::lock_guard lock(store.mutex);
    // The copy is made under the lock, so later additions do not show in it.
    return store.urls;
}

void Fetchwell::addTrustedCertificate(const orbis::URL& at) {
    addTrustedCertificates({at});
}

void Fetchwell::addTrustedCertificates(const std::vector<orbis::URL>& at) {
    auto& store = trusted();
    std::lock_guard lock(store.mutex);
    // Skips URLs already listed, including repeats within the same call, and keeps the order of
    // first addition.
    for (const auto& url : at)
        if (std::find(store.urls.begin(), store.urls.end(), url) == store.urls.end()) store.urls.push_back(url);
}

void Fetchwell::resetSessions() {
    HTTPService::shared().invalidateAndCancel();
}

HTTPDebugCache& Fetchwell::_httpResponseCache() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& cache = *new HTTPDebugCache;
    return cache;
}

// Answers text when the bytes are valid UTF-8 and the bytes themselves otherwise. Looking an entry
// up also marks it as recently used.
std::optional<Fetchwell::DebugData> Fetchwell::httpDebugData(const std::string& key) {
    auto bytes = _httpResponseCache().get(key);
    if (!bytes) return std::nullopt;
    if (auto text = utf8Text(*bytes)) return DebugData(std::move(*text));
    return DebugData(std::move(*bytes));
}

}  // namespace fetchwell

#pragma once
// The library's URL sessions: one per pair of session configuration
// identifier and wait-for-connectivity flag, made on first use and reused by
// every request with that pair. The service is the sessions' delegate: it
// forgets a session invalidated with an error, drops all sessions on a memory
// warning, cancels everything on request and supplies the certificates of
// Fetchwell::trustedCertificates() as extra trust anchors.
//
// Every session callback (task completions included) and every change of the
// cache runs on isolationQueue(). Code running there must not call
// urlSession() or invalidateAndCancel(), which wait for that queue.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "Fetchwell/HTTPRequestable.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/URLSession.hpp"

namespace fetchwell {

struct SessionKey {
    std::optional<std::string> sessionConfigurationIdentifier;
    bool waitsForConnectivity = false;

    friend bool operator==(const SessionKey&, const SessionKey&) = default;
};

struct SessionKeyHash {
    std::size_t operator()(const SessionKey& key) const noexcept;
};

class HTTPService final : public orbis::URLSessionDelegate {
public:
    static HTTPService& shared();

    template <HTTPRequestableType R>
    std::shared_ptr<orbis::URLSession> urlSession(const R& compatibleWith) {
        SessionKey key{sessionConfigurationIdentifier(compatibleWith), false};
        key.waitsForConnectivity = shouldWaitForConnectivity(compatibleWith);
        return urlSession(key);
    }
    std::shared_ptr<orbis::URLSession> urlSession(const SessionKey& key);

    // Invalidates every session, cancelling its running tasks, and empties the cache.
    void invalidateAndCancel();
    // The memory-pressure hook: cached sessions finish their running tasks
    // and are dropped; the next send makes a new session. Returns at once.
    void handleMemoryWarning();

    std::size_t cachedSessionCount();
    const orbis::DispatchQueue& isolationQueue() const { return isolationQueue_; }

    void didBecomeInvalid(orbis::URLSession& session, const std::optional<orbis::URLError>& error) override;
    std::vector<bedrock::Data> trustAnchors(orbis::URLSession& session) override;

private:
    HTTPService();

    using SessionCache = std::unordered_map<SessionKey, std::shared_ptr<orbis::URLSession>, SessionKeyHash>;

    void didRecieveMemoryWarning();
    // Empties the cache; runs on the isolation queue.
    SessionCache takeSessions();
    std::shared_ptr<orbis::URLSession> makeSession(const SessionKey& key);

    orbis::DispatchQueue isolationQueue_{"com.kelda.vzr.Fetchwell.HTTPService.isolationQueue"};
    // Changed only on the isolation queue, and then under the mutex, which
    // also lets urlSession() find a cached session from any thread.
    std::mutex cacheMutex_;
    SessionCache sessionCache_;
    std::shared_ptr<HTTPService> self_;
};

}  // namespace fetchwell

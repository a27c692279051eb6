#include "Fetchwell/HTTPService.hpp"

#include <fstream>
#include <iterator>
#include <utility>

#include "Fetchwell/Fetchwell.hpp"
#include "Fetchwell/Logger.hpp"

namespace fetchwell {

std::size_t SessionKeyHash::operator()(const SessionKey& key) const noexcept {
    std::size_t identifier = key.sessionConfigurationIdentifier
                                 ? std::hash<std::string>()(*key.sessionConfigurationIdentifier)
                                 : 0x9e3779b97f4a7c15ull;
    return identifier * 31 + (key.waitsForConnectivity ? 1 : 0);
}

HTTPService& HTTPService::shared() {
    // Made once and never released; the sessions hold it as their delegate.
    static HTTPService* service = [] {
        std::shared_ptr<HTTPService> made(new HTTPService());
        made->self_ = made;
        return made.get();
    }();
    return *service;
}

HTTPService::HTTPService() = default;

std::shared_ptr<orbis::URLSession> HTTPService::urlSession(const SessionKey& key) {
    // A cached session is found without a trip to the isolation queue.
    {
        std::lock_guard lock(cacheMutex_);
        auto found = sessionCache_.find(key);
        if (found != sessionCache_.end()) return found->second;
    }
    std::shared_ptr<orbis::URLSession> session;
    isolationQueue_.sync([&] {
        std::lock_guard lock(cacheMutex_);
        auto found = sessionCache_.find(key);
        if (found != sessionCache_.end()) {
            session = found->second;
            return;
        }
        session = makeSession(key);
        sessionCache_.emplace(key, session);
    });
    return session;
}

std::shared_ptr<orbis::URLSession> HTTPService::makeSession(const SessionKey& key) {
    orbis::URLSessionConfiguration configuration = orbis::URLSessionConfiguration::ephemeral();
    configuration.waitsForConnectivity = key.waitsForConnectivity;
    auto session = orbis::URLSession::make(configuration, self_, isolationQueue_);
    session->setSessionDescription(key.sessionConfigurationIdentifier);
    return session;
}

void HTTPService::invalidateAndCancel() {
    isolationQueue_.sync([this] {
        for (auto& [key, session] : takeSessions()) session->invalidateAndCancel();
    });
}

void HTTPService::handleMemoryWarning() {
    isolationQueue_.async([this] { didRecieveMemoryWarning(); });
}

void HTTPService::didRecieveMemoryWarning() {
    for (auto& [key, session] : takeSessions()) session->finishTasksAndInvalidate();
}

HTTPService::SessionCache HTTPService::takeSessions() {
    std::lock_guard lock(cacheMutex_);
    return std::exchange(sessionCache_, {});
}

std::size_t HTTPService::cachedSessionCount() {
    std::size_t count = 0;
    isolationQueue_.sync([&] {
        std::lock_guard lock(cacheMutex_);
        count = sessionCache_.size();
    });
    return count;
}

void HTTPService::didBecomeInvalid(orbis::URLSession& session, const std::optional<orbis::URLError>& error) {
    // Sessions this service invalidated itself have already left the cache.
    if (!error) return;
    SessionKey key{session.sessionDescription(), session.configuration().waitsForConnectivity};
    std::lock_guard lock(cacheMutex_);
    auto found = sessionCache_.find(key);
    if (found != sessionCache_.end() && found->second.get() == &session) sessionCache_.erase(found);
}

// Every readable certificate counts, beside the system's anchors; a file
// that cannot be read or is no certificate is skipped and logged.
std::vector<bedrock::Data> HTTPService::trustAnchors(orbis::URLSession&) {
    std::vector<bedrock::Data> anchors;
    for (const orbis::URL& file : Fetchwell::trustedCertificates()) {
        std::ifstream stream(file.filePath(), std::ios::binary);
        bedrock::Data bytes(std::istreambuf_iterator<char>(stream), {});
        if (!stream.good() && !stream.eof()) bytes.clear();
        if (bytes.empty() || !orbis::isCertificateData(bytes)) {
            logger().error("Failed loading debug certificate " + file.absoluteString());
            continue;
        }
        anchors.push_back(std::move(bytes));
    }
    return anchors;
}

}  // namespace fetchwell

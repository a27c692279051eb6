#pragma once
// A loopback service that checks every request's signature with a key, as
// the real services do. Header-only, for the test programs that link Kerrow.

#include <string>
#include <vector>

#include "Kerrow/HalberdAuthenticator.hpp"
#include "LoopbackServer.hpp"

namespace vitrine::testing {

class SignatureCheckingServer {
public:
    // Routes and the scripted answer go through server(), then start().
    explicit SignatureCheckingServer(const std::string& key)
        : signer_(*kerrow::HalberdAuthenticator::initWithASCIIEncodedKey(key)) {
        server_.server().set_keep_alive_max_count(1);  // no idle connection holds up stop()
    }

    LoopbackServer& server() { return server_; }
    const LoopbackServer& server() const { return server_; }
    std::string baseURL() const { return server_.baseURL(); }
    int port() const { return server_.port(); }

    // For a route: whether the request arriving is signed with the key.
    bool verifies(const httplib::Request& request) const {
        return signer_.verifyAuthenticationWithRequest(received(ArrivedRequest::from(request)));
    }
    // Everything that arrived, as the signer reads it, and whether each was signed with the key.
    std::vector<kerrow::ReceivedHTTPRequest> arrived() const {
        std::vector<kerrow::ReceivedHTTPRequest> arrived;
        for (const ArrivedRequest& request : server_.arrived()) arrived.push_back(received(request));
        return arrived;
    }
    std::vector<bool> verified() const {
        std::vector<bool> verified;
        for (const kerrow::ReceivedHTTPRequest& request : arrived())
            verified.push_back(signer_.verifyAuthenticationWithRequest(request));
        return verified;
    }

    static kerrow::ReceivedHTTPRequest received(const ArrivedRequest& request) {
        kerrow::ReceivedHTTPRequest received{request.method, request.path, request.query(), {}, {}};
        for (const auto& [name, value] : request.headers) received.headers[name] = value;
        received.body.assign(request.body.begin(), request.body.end());
        return received;
    }

private:
    kerrow::HalberdAuthenticator signer_;
    LoopbackServer server_;  // last: stops first
};

}  // namespace vitrine::testing

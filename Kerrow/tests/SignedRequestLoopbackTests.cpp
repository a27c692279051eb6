#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "Kerrow/GetStoresRequest.hpp"
#include "KerrowTestSupport.hpp"

using namespace kerrow;

namespace {

// A loopback directory service that checks every request's signature with
// the environment's key, as the real service does.
class DirectoryServer {
public:
    explicit DirectoryServer(std::string key) : signer_(*HalberdAuthenticator::initWithASCIIEncodedKey(key)) {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            ReceivedHTTPRequest received{request.method, request.path, std::nullopt, {}, {}};
            if (auto mark = request.target.find('?'); mark != std::string::npos)
                received.query = request.target.substr(mark + 1);
            for (const auto& [name, value] : request.headers) received.headers[name] = value;
            received.body.assign(request.body.begin(), request.body.end());

            orbis::Error error;
            bool verified = signer_.verifyAuthenticationWithRequest(received, &error);
            {
                std::lock_guard lock(mutex_);
                arrived_.push_back(received);
                verified_.push_back(verified);
            }
            if (!verified) {
                response.status = 401;
                return;
            }
            response.set_content(R"({"content":[{"keldaId":1,"storeName":"Kiosk","latitude":51.5}]})",
                                 "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~DirectoryServer() {
        server_.stop();
        thread_.join();
    }

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::vector<ReceivedHTTPRequest> arrived() const {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    std::vector<bool> verified() const {
        std::lock_guard lock(mutex_);
        return verified_;
    }

private:
    HalberdAuthenticator signer_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<ReceivedHTTPRequest> arrived_;
    std::vector<bool> verified_;
};

// Sends a built URL request as it stands: method, path and query, header fields.
httplib::Result send(const orbis::URLRequest& request, int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    httplib::Headers headers;
    for (const auto& [name, value] : request.allHTTPHeaderFields()) headers.emplace(name, value);
    std::string target = request.url().percentEncodedPath();
    if (request.url().query()) target += "?" + *request.url().query();
    return client.Get(target, headers);
}

}  // namespace

TEST(SignedRequestLoopback, TheServerVerifiesTheDigestWithTheEnvironmentsKey) {
    DirectoryServer server(kerrow::testing::testKeyText());
    kerrow::testing::ScopedEnvironment environment(kerrow::testing::makeEnvironment(server.baseURL()));

    GetStoresRequest request("en_gb", {.size = 3, .latitude = 51.5, .longitude = -0.12, .mileRange = 31.0,
                                       .text = "high street", .countryCode = "GB"});
    auto result = send(fetchwell::urlRequest(request), server.port());
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    auto answer = GetStoresResponse::decoder().decode<GetStoresResponse>(std::string_view(result->body));
    ASSERT_EQ(answer.content.size(), 1u);
    EXPECT_EQ(answer.content[0].storeName, "Kiosk");

    ASSERT_EQ(server.arrived().size(), 1u);
    const ReceivedHTTPRequest arrived = server.arrived()[0];
    EXPECT_EQ(arrived.path, "/views/linkprobe/api/store/channel/v1");
    EXPECT_EQ(arrived.headerValue("Content-Type"), "application/json");
    EXPECT_EQ(arrived.headerValue("Accept"), "application/json");
    EXPECT_EQ(arrived.headerValue("Host"), "127.0.0.1");
    EXPECT_TRUE(arrived.headerValue("X-Quillon-HMAC-Sent"));
    EXPECT_TRUE(arrived.headerValue("X-Quillon-HMAC-Digest"));
    EXPECT_EQ(server.verified(), std::vector<bool>{true});
}

TEST(SignedRequestLoopback, AnotherKeyIsRefused) {
    DirectoryServer server(kerrow::testing::testKeyText('f'));
    kerrow::testing::ScopedEnvironment environment(kerrow::testing::makeEnvironment(server.baseURL()));
    auto result = send(fetchwell::urlRequest(GetStoresRequest("en_gb")), server.port());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    EXPECT_EQ(server.verified(), std::vector<bool>{false});
}

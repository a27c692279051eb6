#pragma once
// The one loopback HTTP/HTTPS server for the tests and the benchmarks: a
// cpp-httplib server on a free 127.0.0.1 port, listening on its own thread
// from start() until destruction. It records every request that arrives,
// answers what no route takes with a scripted status and body, holds slow
// answers until release(), and has the common routes ready (standardRoutes).

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vitrine::testing {

// One request as it reached the server.
struct ArrivedRequest {
    std::string method;
    std::string path;    // decoded, without the query
    std::string target;  // as sent: path and query
    httplib::Headers headers;
    std::string body;                     // empty for multipart bodies, whose parts are in `files`
    httplib::MultipartFormDataMap files;  // multipart form parts
    int remotePort = 0;                   // equal ports: one reused connection
    std::chrono::steady_clock::time_point time;

    static ArrivedRequest from(const httplib::Request& request);  // arriving now

    std::string header(const std::string& name) const;  // "" when absent
    std::optional<std::string> query() const;           // the part after '?'
};

class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // A certificate and its key in PEM files (see TestCertificates.hpp).
    struct TLSIdentity {
        std::filesystem::path certificate;
        std::filesystem::path key;
    };

    LoopbackServer();                                 // plain HTTP
    explicit LoopbackServer(const TLSIdentity& tls);  // HTTPS
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Routes, set before start(); the pattern is a regular expression for the
    // path. The arrival is recorded before the handler runs. Other methods,
    // and paths no route takes, get the scripted answer.
    LoopbackServer& get(const std::string& pattern, Handler handler);
    LoopbackServer& post(const std::string& pattern, Handler handler);

    // The common answers:
    //   GET /item       200 {"name":"apple","count":2}
    //   GET /missing    404 "nope"
    //   GET /garbage    200 "this is not json" as JSON
    //   GET /slow       "late", once released (at most 3 s)
    //   GET /drop       announces 1000 bytes, sends 10 and cuts the connection
    //   GET /drip       a chunked body of one byte every 100 ms (see drip)
    //   GET /loop       redirects to itself
    //   GET /elsewhere  redirects to an ftp URL
    //   POST /echo      the body and content type it was sent
    LoopbackServer& standardRoutes();

    // httplib's own settings (keep-alive, timeouts), before start().
    httplib::Server& server();

    // Binds and listens; returns once the server accepts connections.
    LoopbackServer& start();

    // The answer to every request no route takes (404 with no body until
    // scripted); may change while running.
    void script(int status, std::string body = {}, std::string contentType = "application/json");

    // For slow answers: a handler waits here until release(), or `limit` at most.
    void waitForRelease(std::chrono::milliseconds limit);
    void release();

    std::vector<ArrivedRequest> arrived() const;
    int requestCount() const;
    std::set<int> clientPorts() const;

    int port() const { return port_; }
    std::string baseURL() const;  // scheme://127.0.0.1:port
    std::string url(const std::string& path) const { return baseURL() + path; }

    // Makes a route's answer announce `announced` bytes, send `sent` of them and cut the connection.
    static void dropAfter(httplib::Response& response, std::size_t sent, std::size_t announced);
    // Makes a route's answer a chunked body of one byte every `interval`,
    // never silent for long, until the client goes (or, for a client that
    // never does, `limit` has passed and the connection is cut).
    static void drip(httplib::Response& response, std::chrono::milliseconds interval,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    void note(const httplib::Request& request);
    Handler recorded(Handler handler);
    void answerScripted(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::vector<ArrivedRequest> arrived_;
    int scriptedStatus_ = 404;
    std::string scriptedBody_;
    std::string scriptedType_;

    std::mutex gateMutex_;
    std::condition_variable released_;
    bool release_ = false;
};

// A server with the standard routes, running from construction.
class StandardLoopbackServer : public LoopbackServer {
public:
    StandardLoopbackServer() { standardRoutes().start(); }
    explicit StandardLoopbackServer(const TLSIdentity& tls) : LoopbackServer(tls) { standardRoutes().start(); }
};

// A 127.0.0.1 port that refuses connections: bound once, never listened on.
int refusingPort();

}  // namespace vitrine::testing

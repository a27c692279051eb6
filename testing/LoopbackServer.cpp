/*
 * Runs an HTTP or HTTPS server on the loopback address for tests and records the requests that
 * reach its handlers. Routes are added first; start() then adds the catch-all routes, binds a port
 * and runs the listen loop on a thread of its own. Handlers run on the server's threads, so mutex_
 * guards the recorded requests and the scripted answer, while gateMutex_ guards the flag that slow
 * handlers wait for.
 */
#include "LoopbackServer.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vitrine::testing {

// Copies the request's data, since httplib's object does not outlive the handling of the request.
ArrivedRequest ArrivedRequest::from(const httplib::Request& request) {
    return {request.method, request.path,  request.target,      request.headers,
            request.body,   request.files, request.remote_port, std::chrono::steady_clock::now()};
}

std::string ArrivedRequest::header(const std::string& name) const {
    auto found = headers.find(name);  // httplib's header map ignores case
    return found == headers.end() ? std::string() : found->second;
}

// For a target of /a?x=1 this gives x=1; for /a? it gives an empty text, which differs from none.
std::optional<std::string> ArrivedRequest::query() const {
    auto mark = target.find('?');
    if (mark == std::string::npos) return std::nullopt;
    return target.substr(mark + 1);
}

// The zero port in the address lets the system pick a free one, and getsockname() reads it back.
// After the close nothing listens there.
int refusingPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}

LoopbackServer::LoopbackServer(const TLSIdentity& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.key.c_str())), tls_(true) {
    // Reports an unusable certificate or key at construction instead of at the first connection.
    if (!server_->is_valid()) throw std::runtime_error("the TLS identity does not load: " + tls.certificate.string());
}

LoopbackServer::~LoopbackServer() {
    // Opens the gate first, so a handler in waitForRelease() returns at once and does not hold up
    // the join.
    release();
    // There is no thread to join when start() was not called or threw while binding.
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

// Notes the request before the handler runs, so one that is still waiting or gets cut off already
// counts as arrived.
LoopbackServer::Handler LoopbackServer::recorded(Handler handler) {
    return [this, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
        note(request);
        handler(request, response);
    };
}

LoopbackServer& LoopbackServer::get(const std::string& pattern, Handler handler) {
    server_->Get(pattern, recorded(std::move(handler)));
    return *this;
}

LoopbackServer& LoopbackServer::post(const std::string& pattern, Handler handler) {
    server_->Post(pattern, recorded(std::move(handler)));
    return *this;
}

LoopbackServer& LoopbackServer::standardRoutes() {
    get("/item", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"name":"apple","count":2})", "application/json");
    });
    get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("nope", "text/plain");
    });
    get("/garbage", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("this is not json", "application/json");
    });
    get("/slow", [this](const httplib::Request&, httplib::Response& response) {
        // Answers after three seconds, or as soon as release() is called.
        waitForRelease(std::chrono::seconds(3));
        response.set_content("late", "text/plain");
    });
    get("/drop", [](const httplib::Request&, httplib::Response& response) { dropAfter(response, 10, 1000); });
    get("/drip",
        [](const httplib::Request&, httplib::Response& response) { drip(response, std::chrono::milliseconds(100)); });
    get("/loop", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
    get("/elsewhere",
        [](const httplib::Request&, httplib::Response& response) { response.set_redirect("ftp://127.0.0.1/item"); });
    post("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.body, request.get_header_value("Content-Type"));
    });
    return *this;
}

httplib::Server& LoopbackServer::server() {
    return *server_;
}

// Call it once, after the routes are added. When it returns, the port is known and the server is
// accepting connections.
LoopbackServer& LoopbackServer::start() {
    // What no route takes gets the scripted answer: registered last, matched last.
    auto scripted = [this](const httplib::Request& request, httplib::Response& response) {
        answerScripted(request, response);
    };
    server_->Get(".*", scripted);
    server_->Post(".*", scripted);
    server_->Put(".*", scripted);
    server_->Patch(".*", scripted);
    server_->Delete(".*", scripted);

    // Binding happens here, not on the thread, so port_ is set before baseURL() can be used and a
    // failure throws to the caller.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ < 0) throw std::runtime_error("no loopback port to listen on");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() that comes before the listen loop runs would be lost, and the join would hang.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return *this;
}

void LoopbackServer::answerScripted(const httplib::Request& request, httplib::Response& response) {
    note(request);
    std::lock_guard lock(mutex_);
    response.status = scriptedStatus_;
    // An empty scripted body sends the status without a content type.
    if (!scriptedBody_.empty()) response.set_content(scriptedBody_, scriptedType_);
}

// The three parts change under one lock, so an answer cannot mix two scripts.
void LoopbackServer::script(int status, std::string body, std::string contentType) {
    std::lock_guard lock(mutex_);
    scriptedStatus_ = status;
    scriptedBody_ = std::move(body);
    scriptedType_ = std::move(contentType);
}

void LoopbackServer::waitForRelease(std::chrono::milliseconds limit) {
    std::unique_lock lock(gateMutex_);
    // The predicate makes this return at once if the release came earlier, and keeps waiting
    // through spurious wakeups.
    released_.wait_for(lock, limit, [this] { return release_; });
}

void LoopbackServer::release() {
    {
        std::lock_guard lock(gateMutex_);
        // Set under the lock so a waiter cannot miss it between its check and its sleep. Nothing
        // here clears it, so later waits return immediately.
        release_ = true;
    }
    released_.notify_all();
}

void LoopbackServer::note(const httplib::Request& request) {
    ArrivedRequest arrival = ArrivedRequest::from(request);
    std::lock_guard lock(mutex_);
    arrived_.push_back(std::move(arrival));
}

std::vector<ArrivedRequest> LoopbackServer::arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
}

int LoopbackServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(arrived_.size());
}

// Requests sent over one kept-alive connection share a port and count once, so the size of the set
// shows how many connections were used.
std::set<int> LoopbackServer::clientPorts() const {
    std::lock_guard lock(mutex_);
    std::set<int> ports;
    for (const ArrivedRequest& arrival : arrived_) ports.insert(arrival.remotePort);
    return ports;
}

// Meaningful after start(), which sets the port.
std::string LoopbackServer::baseURL() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// With 10 sent and 1000 announced, the client is promised 1000 bytes, gets 0123456789 and then
// loses the connection.
void LoopbackServer::dropAfter(httplib::Response& response, std::size_t sent, std::size_t announced) {
    response.set_content_provider(announced, "text/plain", [sent](size_t offset, size_t, httplib::DataSink& sink) {
        std::string part;
        for (std::size_t at = offset; at < sent; ++at) part += static_cast<char>('0' + at % 10);
        if (!part.empty()) sink.write(part.data(), part.size());
        return false;  // cuts the connection
    });
}

void LoopbackServer::drip(httplib::Response& response, std::chrono::milliseconds interval,
                          std::chrono::milliseconds limit) {
    // The end is fixed once for the whole response, so the limit does not restart with each chunk.
    const auto end = std::chrono::steady_clock::now() + limit;
    response.set_chunked_content_provider("application/octet-stream", [interval, end](size_t, httplib::DataSink& sink) {
        // A write fails once the client has closed the connection.
        if (std::chrono::steady_clock::now() >= end || !sink.write("x", 1)) return false;
        std::this_thread::sleep_for(interval);
        return true;
    });
}

}  // namespace vitrine::testing

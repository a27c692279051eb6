// Small GETs over keep-alive on loopback: fetchwell::send against raw
// libcurl in the same process, 1,000 one after another and 1,000 at once.
// Rounds are interleaved (the side that goes first turns round by round);
// each side's figures are its wall-clock time, the processor time of all the
// process's threads and their context switches (voluntary and not). The
// server runs in a process of its own (one thread on epoll), so the figures
// are the client's; the server's share is printed beside. Medians over the
// rounds, per request, and the medians of the rounds' ratios.
//
//   build/bench/vitrine_send_bench [--requests 1000] [--rounds 11] [--only <text>]
//
// --only keeps the sides whose "<comparison>: <side>" holds <text> (one side
// alone, to profile it: --only "at once: fetchwell").
//
// Like for like: both sides send the same request (the library's header
// lines, its Accept-Encoding offer), keep their connections between rounds
// (one session; one multi handle) and open at most as many per host as the
// session does. Raw libcurl runs its transfers on the calling thread: with
// the multi interface (the one the session uses; one reused easy handle when
// sequential, a fresh one per request at once) and, sequential only, with
// curl_easy_perform on one reused handle. A third side runs the same multi
// handle on a worker thread that completes what callers hand it: the same
// thread crossings as the library, with nothing else.

#include <curl/curl.h>
#include <sys/epoll.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Fetchwell/DataRequest.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Rounds.hpp"

namespace {

// MARK: The server

const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 2\r\n\r\nok";

// Answers every request on every connection with kAnswer, as soon as it has
// arrived (GETs carry no body); never returns.
[[noreturn]] void serve(int listener) {
    int poller = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
    std::unordered_map<int, std::string> pending;
    std::vector<epoll_event> ready(64);
    char buffer[65536];
    for (;;) {
        int count = epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), -1);
        for (int i = 0; i < count; ++i) {
            int fd = ready[static_cast<std::size_t>(i)].data.fd;
            if (fd == listener) {
                int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) continue;
                int yes = 1;
                setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                event.data.fd = connection;
                epoll_ctl(poller, EPOLL_CTL_ADD, connection, &event);
                continue;
            }
            ssize_t received = recv(fd, buffer, sizeof buffer, 0);
            if (received <= 0) {
                epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
                close(fd);
                pending.erase(fd);
                continue;
            }
            std::string& text = pending[fd];
            text.append(buffer, static_cast<std::size_t>(received));
            std::string answers;
            for (auto end = text.find("\r\n\r\n"); end != std::string::npos; end = text.find("\r\n\r\n")) {
                text.erase(0, end + 4);
                answers += kAnswer;
            }
            if (!answers.empty()) send(fd, answers.data(), answers.size(), MSG_NOSIGNAL);
        }
    }
}

// The server's process: started before any thread of this one.
struct Server {
    vitrine::bench::ServerProcess process{[](const vitrine::bench::ServerProcess::Ready& ready) {
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 128);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        ready(ntohs(address.sin_port));
        serve(listener);
    }};
    pid_t pid = process.pid();

    std::string url() const { return process.url("/small"); }
};

// MARK: Measuring

struct Usage {
    double wall = 0;  // seconds
    double cpu = 0;   // seconds, all threads
    double switches = 0;
    double serverCPU = 0;
    double serverSwitches = 0;

    Usage operator-(const Usage& other) const {
        return {wall - other.wall, cpu - other.cpu, switches - other.switches, serverCPU - other.serverCPU,
                serverSwitches - other.serverSwitches};
    }
};

// The server's one thread: processor time from schedstat (nanoseconds), switches from status.
void readServer(pid_t pid, Usage& usage) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    schedstat >> nanoseconds;
    usage.serverCPU = nanoseconds * 1e-9;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            usage.serverSwitches += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
}

Usage now(pid_t server) {
    const vitrine::bench::Usage process = vitrine::bench::processUsage();
    Usage usage{process.wall, process.cpu, process.switches};
    readServer(server, usage);
    return usage;
}

using vitrine::bench::loadAverage;
using vitrine::bench::median;

// MARK: The sides

// Counts completions and wakes the waiter when all are in; completions
// hold it, so it may outlive the wait.
class Countdown {
public:
    explicit Countdown(int count) : left_(count) {}
    void arrive() {
        bool last;
        {
            std::lock_guard lock(mutex_);
            last = --left_ == 0;
        }
        if (last) done_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return left_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int left_;
};

struct Tally {
    long failures = 0;
    long connections = 0;
};

class FetchwellSide {
public:
    explicit FetchwellSide(const std::string& url) : request_(*orbis::URL::parse(url)) {}

    void sequential(int requests, Tally& tally) {
        const long opened = connectionsOpened();
        for (int i = 0; i < requests; ++i) {
            auto one = std::make_shared<Countdown>(1);
            fetchwell::send(request_, completions_, [&tally, one](fetchwell::DataResponse response) {
                if (!ok(response)) ++tally.failures;
                one->arrive();
            });
            one->wait();
        }
        tally.connections += connectionsOpened() - opened;
    }

    // Each request sent from the previous one's completion, as asynchronous
    // code sends in turn: the caller waits for the last only.
    void chained(int requests, Tally& tally) {
        const long opened = connectionsOpened();
        auto last = std::make_shared<Countdown>(1);
        auto left = std::make_shared<int>(requests);
        auto next = std::make_shared<std::function<void()>>();
        *next = [this, &tally, last, left, weakNext = std::weak_ptr(next)] {
            fetchwell::send(request_, completions_, [&tally, last, left, weakNext](fetchwell::DataResponse response) {
                if (!ok(response)) ++tally.failures;
                if (--*left == 0)
                    last->arrive();
                else if (auto again = weakNext.lock())
                    (*again)();
            });
        };
        (*next)();
        last->wait();
        tally.connections += connectionsOpened() - opened;
    }

    void concurrent(int requests, Tally& tally) {
        const long opened = connectionsOpened();
        auto all = std::make_shared<Countdown>(requests);
        std::atomic<long> failures{0};
        for (int i = 0; i < requests; ++i) {
            fetchwell::send(request_, completions_, [&failures, all](fetchwell::DataResponse response) {
                if (!ok(response)) ++failures;
                all->arrive();
            });
        }
        all->wait();
        tally.failures += failures.load();
        tally.connections += connectionsOpened() - opened;
    }

    long connectionsOpened() const {
        return fetchwell::HTTPService::shared().urlSession(request_)->connectionsOpened();
    }

private:
    static bool ok(const fetchwell::DataResponse& response) {
        const bedrock::Data* body = response.result.body();
        return !response.result.error() && body && body->size() == 2;
    }

    fetchwell::DataGetRequest request_;
    orbis::DispatchQueue completions_{"bench.completions"};
};

size_t collect(char* bytes, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(bytes, size * count);
    return size * count;
}

// The header lines the library sends for the same request, and its
// Accept-Encoding as libcurl's offer, as in the library.
struct LibraryHeaders {
    curl_slist* list = nullptr;
    std::string acceptEncoding;

    explicit LibraryHeaders(const std::string& url) {
        list = curl_slist_append(list, "Expect:");
        orbis::URLRequest request = fetchwell::urlRequest(fetchwell::DataGetRequest(*orbis::URL::parse(url)));
        for (const auto& [name, value] : request.allHTTPHeaderFields()) {
            if (name == "Accept-Encoding") {
                acceptEncoding = value;
                continue;
            }
            list = curl_slist_append(list, (name + ": " + value).c_str());
        }
    }
    ~LibraryHeaders() { curl_slist_free_all(list); }
    LibraryHeaders(const LibraryHeaders&) = delete;
    LibraryHeaders& operator=(const LibraryHeaders&) = delete;
};

constexpr long kConnectionsPerHost = 6;  // the session's default

// A multi handle with the session's limit per host, easy handles set up as
// the library sets up its transfers (one kept for sequential sends), and the
// tally of one.
class CurlTransfers {
public:
    explicit CurlTransfers(const std::string& url) : url_(url), headers_(url) {
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
        reused_ = makeEasy(reusedBody_);
    }
    ~CurlTransfers() {
        curl_easy_cleanup(reused_);
        curl_multi_cleanup(multi_);
    }
    CurlTransfers(const CurlTransfers&) = delete;
    CurlTransfers& operator=(const CurlTransfers&) = delete;

protected:
    CURL* makeEasy(std::string& body) const {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.list);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, headers_.acceptEncoding.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        return easy;
    }

    static void count(CURL* easy, CURLcode result, const std::string& body, Tally& tally) {
        long status = 0, connects = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        tally.connections += connects;
        if (result != CURLE_OK || status != 200 || body != "ok") ++tally.failures;
    }

    CURLM* multi_ = curl_multi_init();
    CURL* reused_ = nullptr;
    std::string reusedBody_;

private:
    std::string url_;
    LibraryHeaders headers_;
};

class CurlSide : CurlTransfers {
public:
    explicit CurlSide(const std::string& url) : CurlTransfers(url), easyPerformed_(makeEasy(reusedBody_)) {}
    ~CurlSide() { curl_easy_cleanup(easyPerformed_); }

    // One transfer at a time on the multi handle, the easy handle reused.
    void sequential(int requests, Tally& tally) {
        for (int i = 0; i < requests; ++i) {
            reusedBody_.clear();
            curl_multi_add_handle(multi_, reused_);
            CURLcode result = CURLE_OK;
            for (int running = 1; running;) {
                curl_multi_perform(multi_, &running);
                int queued = 0;
                while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) result = message->data.result;
                if (running) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
            }
            curl_multi_remove_handle(multi_, reused_);
            count(reused_, result, reusedBody_, tally);
        }
    }

    // curl_easy_perform on one reused handle (its own multi handle inside).
    void easySequential(int requests, Tally& tally) {
        for (int i = 0; i < requests; ++i) {
            reusedBody_.clear();
            count(easyPerformed_, curl_easy_perform(easyPerformed_), reusedBody_, tally);
        }
    }

    void concurrent(int requests, Tally& tally) {
        std::vector<std::string> bodies(static_cast<std::size_t>(requests));
        std::unordered_map<CURL*, std::string*> transfers;
        for (std::string& body : bodies) {
            CURL* easy = makeEasy(body);
            transfers[easy] = &body;
            curl_multi_add_handle(multi_, easy);
        }
        for (int running = 1; running;) {
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* easy = message->easy_handle;
                curl_multi_remove_handle(multi_, easy);
                count(easy, message->data.result, *transfers[easy], tally);
                curl_easy_cleanup(easy);
            }
            if (running) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

private:
    CURL* easyPerformed_ = nullptr;
};

// libcurl's multi interface behind the least an asynchronous library needs:
// a worker thread that sleeps in curl_multi_poll, woken by curl_multi_wakeup
// when a caller hands it a transfer, and runs each completion itself. What
// any library that sends from one thread and completes on another pays
// beyond raw libcurl: the floor for such a library.
class ThreadedCurlSide : CurlTransfers {
public:
    explicit ThreadedCurlSide(const std::string& url) : CurlTransfers(url) {
        worker_ = std::thread([this] { run(); });
    }
    ~ThreadedCurlSide() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        worker_.join();  // before the base's handles go
    }

    void sequential(int requests, Tally& tally) {
        for (int i = 0; i < requests; ++i) {
            reusedBody_.clear();
            auto one = std::make_shared<Countdown>(1);
            submit(reused_, [this, &tally, one](CURL* easy, CURLcode result) {
                count(easy, result, reusedBody_, tally);
                one->arrive();
            });
            one->wait();
        }
    }

    void concurrent(int requests, Tally& tally) {
        auto all = std::make_shared<Countdown>(requests);
        std::vector<std::string> bodies(static_cast<std::size_t>(requests));
        for (std::string& body : bodies) {
            submit(makeEasy(body), [&tally, &body, all](CURL* easy, CURLcode result) {
                count(easy, result, body, tally);  // completions run on the one worker
                curl_easy_cleanup(easy);
                all->arrive();
            });
        }
        all->wait();
    }

private:
    using Completion = std::function<void(CURL*, CURLcode)>;

    void submit(CURL* easy, Completion completion) {
        std::unique_lock lock(mutex_);
        handed_.emplace_back(easy, std::move(completion));
        const bool asleep = std::exchange(asleep_, false);
        lock.unlock();
        if (asleep) curl_multi_wakeup(multi_);
    }

    void run() {
        std::unordered_map<CURL*, Completion> running;
        for (;;) {
            std::vector<std::pair<CURL*, Completion>> taken;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                taken.swap(handed_);
                asleep_ = false;
            }
            for (auto& [easy, completion] : taken) {
                running[easy] = std::move(completion);
                curl_multi_add_handle(multi_, easy);
            }
            int stillRunning = 0;
            curl_multi_perform(multi_, &stillRunning);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* easy = message->easy_handle;
                curl_multi_remove_handle(multi_, easy);
                auto found = running.find(easy);
                Completion completion = std::move(found->second);
                running.erase(found);
                completion(easy, message->data.result);
            }
            {
                std::lock_guard lock(mutex_);
                if (!handed_.empty() || stopping_) continue;
                asleep_ = true;
            }
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    std::mutex mutex_;
    std::vector<std::pair<CURL*, Completion>> handed_;
    bool asleep_ = false;
    bool stopping_ = false;
    std::thread worker_;  // last: starts once the rest is made
};

struct Side {
    const char* name;
    bool ours;  // else raw libcurl
    std::function<void(int, Tally&)> run;
    std::vector<Usage> usages;
    Tally tally;
};

// Runs the sides `rounds` times each, the first side turning round by round.
void compare(const char* title, std::vector<Side>& sides, int requests, int rounds, pid_t server,
             const std::string& only) {
    std::erase_if(sides, [&](const Side& side) {
        return (std::string(title) + ": " + side.name).find(only) == std::string::npos;
    });
    if (sides.empty()) return;
    for (Side& side : sides) {  // warm: threads started, connections open
        Tally ignored;
        side.run(requests / 10, ignored);
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(k + static_cast<std::size_t>(round)) % sides.size()];
            Usage before = now(server);
            side.run(requests, side.tally);
            side.usages.push_back(now(server) - before);
        }
    }
    auto perRequest = [&](const Side& side, double Usage::*field, double scale) {
        std::vector<double> values;
        for (const Usage& usage : side.usages) values.push_back(usage.*field * scale / requests);
        return median(values);
    };
    std::printf("\n%s: %d requests a round, %d rounds; medians per request\n", title, requests, rounds);
    std::printf("  %-26s %9s %9s %9s %12s %12s %9s %12s\n", "", "wall µs", "cpu µs", "switches", "server cpu",
                "server sw.", "failures", "connections");
    for (const Side& side : sides) {
        std::printf("  %-26s %9.1f %9.1f %9.2f %12.1f %12.2f %9ld %12ld\n", side.name,
                    perRequest(side, &Usage::wall, 1e6), perRequest(side, &Usage::cpu, 1e6),
                    perRequest(side, &Usage::switches, 1), perRequest(side, &Usage::serverCPU, 1e6),
                    perRequest(side, &Usage::serverSwitches, 1), side.tally.failures, side.tally.connections);
    }
    for (const Side& ours : sides) {
        for (const Side& raw : sides) {
            if (!ours.ours || raw.ours) continue;
            // The median of the rounds' ratios: a round's two sides ran back to back.
            auto withServer = [&](double Usage::*field, double Usage::*server) {
                std::vector<double> ratios;
                for (std::size_t r = 0; r < ours.usages.size(); ++r) {
                    const Usage& a = ours.usages[r];
                    const Usage& b = raw.usages[r];
                    ratios.push_back((a.*field + (server ? a.*server : 0)) / (b.*field + (server ? b.*server : 0)));
                }
                return median(ratios);
            };
            auto ratio = [&](double Usage::*field) { return withServer(field, nullptr); };
            std::printf("  %s / %s: wall %.2fx, cpu %.2fx (with the server %.2fx); switches %+.2f a request\n",
                        ours.name, raw.name, ratio(&Usage::wall), ratio(&Usage::cpu),
                        withServer(&Usage::cpu, &Usage::serverCPU),
                        perRequest(ours, &Usage::switches, 1) - perRequest(raw, &Usage::switches, 1));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int requests = 1000, rounds = 11;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
        else if (std::strcmp(argv[i], "--requests") == 0)
            requests = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
    }
    if (requests < 10 || rounds < 1) {
        std::fprintf(stderr, "usage: %s [--requests N >= 10] [--rounds R]\n", argv[0]);
        return 2;
    }
    Server server;  // forked first, while this process has one thread
    const std::string url = server.url();
    FetchwellSide fetchwellSide(url);
    CurlSide curlSide(url);
    ThreadedCurlSide threadedSide(url);

    std::printf("load average before: %s\n", loadAverage().c_str());
    std::vector<Side> sequential;
    sequential.push_back({"fetchwell::send", true, [&](int n, Tally& t) { fetchwellSide.sequential(n, t); }, {}, {}});
    sequential.push_back(
        {"fetchwell::send, chained", true, [&](int n, Tally& t) { fetchwellSide.chained(n, t); }, {}, {}});
    sequential.push_back({"libcurl multi", false, [&](int n, Tally& t) { curlSide.sequential(n, t); }, {}, {}});
    sequential.push_back(
        {"libcurl curl_easy_perform", false, [&](int n, Tally& t) { curlSide.easySequential(n, t); }, {}, {}});
    sequential.push_back(
        {"libcurl multi, worker", false, [&](int n, Tally& t) { threadedSide.sequential(n, t); }, {}, {}});
    compare("sequential", sequential, requests, rounds, server.pid, only);
    std::vector<Side> concurrent;
    concurrent.push_back({"fetchwell::send", true, [&](int n, Tally& t) { fetchwellSide.concurrent(n, t); }, {}, {}});
    concurrent.push_back({"libcurl multi", false, [&](int n, Tally& t) { curlSide.concurrent(n, t); }, {}, {}});
    concurrent.push_back(
        {"libcurl multi, worker", false, [&](int n, Tally& t) { threadedSide.concurrent(n, t); }, {}, {}});
    compare("at once", concurrent, requests, rounds, server.pid, only);
    std::printf("\nload average after: %s\n", loadAverage().c_str());
    return 0;
}

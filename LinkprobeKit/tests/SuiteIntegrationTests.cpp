// A suite of real tests, as the progress screen builds one: throughput,
// TCP connects (reachable, refused, timed out) and latency, each reporting on
// its own executor; then every result saved through the store.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LinkprobeKit/LatencyTest.hpp"
#include "LinkprobeKit/OptimizingSpeedTest.hpp"
#include "LinkprobeKit/TCPConnectTest.hpp"
#include "LinkprobeTestSupport.hpp"
#include "SampleServer.hpp"

using namespace linkprobekit;
using namespace linkprobetest;

namespace {

// Binds to port 0, so the kernel picks a free port, and getsockname then reads that number back
// into `port` in host byte order. The caller owns the returned descriptor and has to close it.
int listenOnLoopback(int backlog, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, backlog);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int connectTo(std::uint16_t port) {
    // Non-blocking, so the connect returns at once even when the listener's queue is full and the
    // handshake cannot complete.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

}  // namespace

TEST(SuiteIntegration, RunsRealTestsInOrderAndSavesTheirResults) {
    SampleServer server;
    server.scriptCache({"TCP_HIT from pod-17"});
    std::uint16_t openPort = 0, closedPort = 0, fullPort = 0;
    // Nothing ever accepts on this socket: the kernel completes the handshake from the backlog,
    // which is enough for a connect to succeed. The second listener is closed at once, which
    // leaves a port number that refuses connections.
    const int open = listenOnLoopback(16, openPort);
    ::close(listenOnLoopback(16, closedPort));
    const int full = listenOnLoopback(0, fullPort);
    // Linux still queues one connection with a backlog of 0. These two clients use up that room,
    // so the suite's own attempt gets no answer and runs into its 0.2 s time-out.
    const int queued[] = {connectTo(fullPort), connectTo(fullPort)};

    auto suite = NetworkTestSuite::make(TestSuiteOptions{});
    auto delegate = std::make_shared<RecordingSuiteDelegate>();
    // The port in the name tells the three TCP tests apart; whatever is neither a TCP nor a
    // latency test counts as throughput.
    delegate->name = [](NetworkTestable& test) -> std::string {
        if (auto* tcp = dynamic_cast<TCPConnectTest*>(&test)) return "tcp:" + std::to_string(tcp->port());
        if (dynamic_cast<LatencyTest*>(&test)) return "latency";
        return "throughput";
    };
    suite->setDelegate(delegate);
    // The order here fixes the indexes used below: 0 is throughput, 1 to 3 are the open, closed
    // and full ports, 4 is latency.
    suite->addTests({OptimizingSpeedTest::make({20.0}, server.baseURL(), 0.0),
                     TCPConnectTest::make("127.0.0.1", openPort), TCPConnectTest::make("127.0.0.1", closedPort),
                     TCPConnectTest::make({"127.0.0.1", fullPort, 0.2}), LatencyTest::make({"127.0.0.1", 2, 4.0})});
    suite->start();
    // The sockets stay open until the suite has finished, because closing `full` earlier would
    // turn the time-out into a refusal.
    ASSERT_TRUE(spinUntil([&] { return delegate->finishCount() == 1; }, orbis::Seconds(20)));
    ::close(open);
    ::close(full);
    for (int fd : queued) ::close(fd);

    std::vector<std::string> started;
    // "started " has eight characters, so substr(8) leaves the name: "started latency" becomes
    // "latency".
    for (const auto& event : delegate->snapshot())
        if (event.rfind("started ", 0) == 0) started.push_back(event.substr(8));
    EXPECT_EQ(started, (std::vector<std::string>{"throughput", "tcp:" + std::to_string(openPort),
                                                 "tcp:" + std::to_string(closedPort), "tcp:" + std::to_string(fullPort),
                                                 "latency"}));
    EXPECT_EQ(delegate->snapshot().back(), "suiteFinished 5");
    const auto& results = delegate->finishedResults.front();
    ASSERT_EQ(results.size(), 5u);
    using Kind = TCPConnectTest::TestResult::Kind;
    EXPECT_EQ(std::any_cast<TCPConnectTest::TestResult>(results[1].result).kind, Kind::reachable);
    EXPECT_EQ(std::any_cast<TCPConnectTest::TestResult>(results[2].result).kind, Kind::notReachable);
    EXPECT_EQ(std::any_cast<TCPConnectTest::TestResult>(results[3].result).kind, Kind::notReachable);

    ScopedResultsStore scoped;
    RunRecord run;
    // Unreachable hosts are savable results too, so the three TCP tests give three host records.
    for (const auto& pair : results)
        if (auto* savable = savableResult(pair.result)) savable->saveResult(run.record);
    EXPECT_EQ(scoped.store->throughputs.size(), 1u);
    EXPECT_EQ(scoped.store->hosts.size(), 3u);
    ASSERT_EQ(scoped.store->latencies.size(), 1u);
    EXPECT_EQ(scoped.store->latencies[0].latencies.size(), 2u);
}

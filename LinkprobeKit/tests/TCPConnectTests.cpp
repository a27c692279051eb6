// TCP connect test against real loopback sockets: a listener, a closed port,
// a listener whose backlog is full (the SYN is never answered), a name that
// does not resolve, cancel and the saved record.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "LinkprobeKit/TCPConnectTest.hpp"
#include "LinkprobeTestSupport.hpp"

using namespace linkprobekit;
using namespace linkprobetest;

namespace {

// A loopback listener on a free port; `backlog` 0 and one queued client make
// every later connection attempt hang.
class Listener {
public:
    // Port 0 asks the kernel for a free port, and getsockname reads back which one it chose, so
    // tests running side by side do not compete for a fixed number.
    explicit Listener(int backlog = 16) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, backlog);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // A listener that was closed by hand has fd_ at -1 and is skipped here; closing the old number
    // again could hit a descriptor that has since been given to something else.
    ~Listener() {
        for (int client : clients_) ::close(client);
        if (fd_ >= 0) ::close(fd_);
    }
    // Fills the accept queue with clients that are never accepted.
    void fillBacklog() {
        // With backlog 0 Linux queues one connection, so the first client fills the queue and the
        // second is surplus. The sockets are non-blocking because that second connect would
        // otherwise wait here.
        for (int i = 0; i < 2; ++i) {
            int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port_);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            clients_.push_back(client);
        }
    }
    // Keeps port_, so port() still names the port that now refuses connections.
    void close() {
        ::close(fd_);
        fd_ = -1;
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> clients_;
};

// Collects the reports of one start. The handler captures `this`, so an Outcome has to outlive any
// report the test may still make.
struct Outcome {
    std::atomic<int> calls{0};
    std::optional<TCPConnectTest::TestResult> result;
    std::mutex mutex;

    NetworkTestable::CompletionHandler handler() {
        return [this](NetworkTestable&, const std::any& value) {
            std::lock_guard lock(mutex);
            result = std::any_cast<TCPConnectTest::TestResult>(value);
            // Counted after the result is stored: a test that waits for calls > 0 then finds
            // `result` filled.
            ++calls;
        };
    }
};

class RecordingTestDelegate : public NetworkTestDelegate {
public:
    void testFinished(NetworkTestable&, const std::any& result) override {
        std::lock_guard lock(mutex);
        finished.push_back(std::any_cast<TCPConnectTest::TestResult>(result));
    }
    void testUpdated(NetworkTestable&, double) override {}
    void testStartedNewTrial(NetworkTestable&, int) override {}
    std::mutex mutex;
    std::vector<TCPConnectTest::TestResult> finished;
};

// Expects a result whose error holds a TestError, since the pointer from as() is dereferenced
// unchecked. A reachable result is not meant for it.
TCPConnectTest::TestErrorCase errorCase(const TCPConnectTest::TestResult& result) {
    return result.error.as<TCPConnectTest::TestError>()->errorCase();
}

}  // namespace

TEST(TCPConnectTest, ReachableRefusedAndUnresolvableHosts) {
    Listener listener;
    // Created and closed only to obtain a port number on which nothing listens.
    Listener closed;
    closed.close();
    struct Case {
        std::string host;
        std::uint16_t port;
        TCPConnectTest::TestResult::Kind kind;
    } cases[] = {
        {"127.0.0.1", listener.port(), TCPConnectTest::TestResult::Kind::reachable},
        {"localhost", listener.port(), TCPConnectTest::TestResult::Kind::reachable},  // ::1 refused, then 127.0.0.1
        {"127.0.0.1", closed.port(), TCPConnectTest::TestResult::Kind::notReachable},
        {"no-such-host.invalid", 443, TCPConnectTest::TestResult::Kind::notReachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
        auto test = TCPConnectTest::make(c.host, c.port);
        Outcome outcome;
        const auto started = std::chrono::steady_clock::now();
        test->start(outcome.handler());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);  // decided before the 3 s time-out
        // The condition is never true, so this runs for the full 0.1 s and gives a second,
        // unwanted report time to arrive before the count is checked.
        spinUntil([] { return false; }, orbis::Seconds(0.1));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.result->kind, c.kind);
        EXPECT_EQ(outcome.result->connectionType, "TCP");
        // The host comes back as it was given, so "localhost" stays a name and does not turn into
        // an address.
        EXPECT_EQ(outcome.result->host, c.host);
        EXPECT_FALSE(test->running());
    }
}

TEST(TCPConnectTest, AHostThatNeverAnswersTimesOutOnce) {
    Listener listener(0);
    listener.fillBacklog();
    auto test = TCPConnectTest::make({"127.0.0.1", listener.port(), 0.3});
    Outcome outcome;
    const auto started = std::chrono::steady_clock::now();
    test->start(outcome.handler());
    ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
    // The lower bound sits 50 ms under the 0.3 s time-out to allow for timer tolerance, yet still
    // rules out an immediate refusal.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    spinUntil([] { return false; }, orbis::Seconds(0.2));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result->kind, TCPConnectTest::TestResult::Kind::notReachable);
}

TEST(TCPConnectTest, SecondStartFailsAndCancelReportsToTheDelegateOnly) {
    Listener listener(0);
    listener.fillBacklog();
    // With 5 s to go, the first attempt is still pending when the second start and the cancel
    // arrive, so no time-out can mix into the reports.
    auto test = TCPConnectTest::make({"127.0.0.1", listener.port(), 5.0});
    auto delegate = std::make_shared<RecordingTestDelegate>();
    test->setDelegate(delegate);
    Outcome first;
    Outcome second;
    test->start(first.handler());
    test->start(second.handler());
    // Checked without spinning, so the second start must report before it returns. Its failure
    // leaves the first attempt running, which the cancel below then ends.
    ASSERT_EQ(second.calls, 1);
    EXPECT_EQ(errorCase(*second.result), TCPConnectTest::TestErrorCase::alreadyRunning);

    test->cancel();
    // The cancel also reports before it returns, and only to the delegate; the wait further down
    // shows that the first handler stays silent.
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_EQ(errorCase(delegate->finished[0]), TCPConnectTest::TestErrorCase::testCanceled);
    EXPECT_FALSE(test->running());
    spinUntil([] { return false; }, orbis::Seconds(0.2));
    EXPECT_EQ(first.calls, 0);

    test->cancel();  // idle: still reported
    EXPECT_EQ(delegate->finished.size(), 2u);
}

TEST(TCPConnectTest, PortOutOfRangeCannotCreateAStream) {
    // 70000 lies above 65535, the largest TCP port. make() still returns a test, and it is start()
    // that reports the failure, at once and to the delegate instead of the handler.
    auto test = TCPConnectTest::make("127.0.0.1", 70000);
    auto delegate = std::make_shared<RecordingTestDelegate>();
    test->setDelegate(delegate);
    Outcome outcome;
    test->start(outcome.handler());
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_EQ(errorCase(delegate->finished[0]), TCPConnectTest::TestErrorCase::couldNotCreateStream);
    EXPECT_EQ(outcome.calls, 0);
}

TEST(TCPConnectTest, SavesOneRecordPerHostAndNothingForAFailure) {
    ScopedResultsStore scoped;
    RunRecord run;
    TCPConnectTest::TestResult::reachable("a.test").saveResult(run.record);
    TCPConnectTest::TestResult::notReachable("b.test").saveResult(run.record);
    TCPConnectTest::TestResult::failure(TCPConnectTest::TestErrorCase::testCanceled).saveResult(run.record);
    // The records keep the order of saving, and an unreachable host is a record with false. The
    // cancelled test says nothing about a host, so it adds none.
    EXPECT_EQ(scoped.store->hosts, (std::vector<HostReachabilityRecord>{{true, "a.test"}, {false, "b.test"}}));
    // saveResult only adds to the run; writing the store is left to the caller, hence no saves
    // here.
    EXPECT_EQ(scoped.store->saves, 0);
}

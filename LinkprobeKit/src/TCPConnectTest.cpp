/*
 * Checks whether a TCP connection to a host and port opens within a time limit. start opens a
 * SocketStream and arms two timers on one queue: a repeating one that polls the stream's status
 * and a single-shot one for the time-out. Both lead to finish, where the first to arrive ends the
 * run through cleanUpTest and hands the result to the completion handler. A cancel, or a stream
 * that cannot be created, is reported to the delegate instead. mutex_ guards the run's state and
 * is released before handlers or delegates are called.
 */
#include "LinkprobeKit/TCPConnectTest.hpp"

#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/ResultsStoring.hpp"
#include "Orbis/QueueTimer.hpp"
#include "SocketStream.hpp"

namespace linkprobekit {

std::string TCPConnectTest::TestError::message() const {
    switch (errorCase()) {
        case Case::otherReason:
            return "otherReason";
        case Case::alreadyRunning:
            return "alreadyRunning";
        case Case::couldNotCreateStream:
            return "couldNotCreateStream";
        case Case::couldNotOpenStream:
            return "couldNotOpenStream";
        case Case::timeout:
            return "timeout";
        case Case::testCanceled:
            return "testCanceled";
    }
    return {};
}

// An unreachable host is a valid finding and is stored with false; a failure says nothing about
// the host and is not stored.
void TCPConnectTest::TestResult::saveResult(NetworkTestResult& sourceResult) const {
    if (kind == Kind::failure) return;
    auto store = ResultsStoring::shared();
    if (!store) return;
    store->insertHostReachabilityTest(sourceResult, {kind == Kind::reachable, host});
}

std::shared_ptr<TCPConnectTest> TCPConnectTest::make(std::string host, std::uint32_t port) {
    return std::make_shared<TCPConnectTest>(std::move(host), port, 3.0);
}

std::shared_ptr<TCPConnectTest> TCPConnectTest::make(const TCPConnectTestOptions& options) {
    return std::make_shared<TCPConnectTest>(options.domain, options.port, options.timeout);
}

TCPConnectTest::TCPConnectTest(std::string host, std::uint32_t port, double timeout)
    : timeout_(timeout), host_(std::move(host)), port_(port), queue_("com.kelda.vzr.linkprobekit.tcpconnect") {}

TCPConnectTest::~TCPConnectTest() {
    if (checkTimer_) checkTimer_->cancel();
    if (timeoutTimer_) timeoutTimer_->cancel();
    if (inputStream_) inputStream_->close();
}

void TCPConnectTest::start(CompletionHandler completionHandler) {
    std::unique_lock lock(mutex_);
    // Only the new caller hears about the refusal; the run in progress keeps its own handler and
    // timers.
    if (running_) {
        lock.unlock();
        if (completionHandler) completionHandler(*this, TestResult::failure(TestErrorCase::alreadyRunning));
        return;
    }
    running_ = true;
    completionHandler_ = std::move(completionHandler);
    // Each run gets its own number, which both timer callbacks carry. A callback left over from
    // run 1 that fires during run 2 no longer matches run_ and is ignored.
    const auto run = ++run_;
    inputStream_ = SocketStream::make(host_, port_);
    if (!inputStream_) {
        running_ = false;
        auto delegate = delegate_;
        lock.unlock();
        if (delegate) delegate->testFinished(*this, TestResult::failure(TestErrorCase::couldNotCreateStream));
        return;
    }
    inputStream_->open();
    std::weak_ptr<TCPConnectTest> weak = std::static_pointer_cast<TCPConnectTest>(shared_from_this());
    // cleanUpTest only suspends the timers, so those of an earlier run may still exist and are
    // cancelled before being replaced.
    if (checkTimer_) checkTimer_->cancel();
    if (timeoutTimer_) timeoutTimer_->cancel();
    checkTimer_ = std::make_unique<orbis::QueueTimer>(queue_, orbis::Seconds(checkInterval), true, [weak, run] {
        if (auto self = weak.lock()) self->checkStreamStatus(run);
    });
    timeoutTimer_ = std::make_unique<orbis::QueueTimer>(queue_, orbis::Seconds(timeout_), false, [weak, run] {
        if (auto self = weak.lock()) self->timedOut(run);
    });
}

void TCPConnectTest::checkStreamStatus(std::uint64_t run) {
    std::shared_ptr<SocketStream> stream;
    {
        std::lock_guard lock(mutex_);
        if (!running_ || run != run_) return;
        // The copied pointer keeps the stream alive while its status is read without the lock.
        stream = inputStream_;
    }
    if (!stream) return finish(run, TestResult::notReachable(host_), false);
    switch (stream->status()) {
        case SocketStream::Status::open:
            return finish(run, TestResult::reachable(host_), false);
        case SocketStream::Status::error:
            return finish(run, TestResult::notReachable(host_), false);
        // Still connecting: the repeating timer asks again until the stream decides or the
        // time-out fires.
        default:
            return;
    }
}

void TCPConnectTest::timedOut(std::uint64_t run) {
    finish(run, TestResult::notReachable(host_), true);
}

void TCPConnectTest::finish(std::uint64_t run, const TestResult& result, bool logTimeout) {
    CompletionHandler completion;
    {
        std::lock_guard lock(mutex_);
        // The first of poll and time-out to decide ends the run; the other finds it over.
        if (run != run_ || !cleanUpTest()) return;
        completed_ = true;
        success_ = result.kind == TestResult::Kind::reachable;
        // The handler is copied out so that it runs without the lock; it may then query this test
        // or start it again.
        completion = completionHandler_;
    }
    if (logTimeout) logger().debug("TCP Connect Test timed out on host.", bedrock::Dictionary{{"host", host_}});
    if (completion) completion(*this, result);
}

// Call with mutex_ held. The return value tells whether this call ended the run, which is how
// finish lets just one of two competing callers report.
bool TCPConnectTest::cleanUpTest() {
    if (!running_) return false;
    running_ = false;
    if (timeoutTimer_) timeoutTimer_->suspend();
    if (checkTimer_) checkTimer_->suspend();
    if (inputStream_) inputStream_->close();
    return true;
}

void TCPConnectTest::cancel() {
    std::shared_ptr<NetworkTestDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        cleanUpTest();
        delegate = delegate_;
    }
    if (delegate) delegate->testFinished(*this, TestResult::failure(TestErrorCase::testCanceled));
}

bool TCPConnectTest::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}
bool TCPConnectTest::completed() const {
    std::lock_guard lock(mutex_);
    return completed_;
}
bool TCPConnectTest::success() const {
    std::lock_guard lock(mutex_);
    return success_;
}
double TCPConnectTest::timeout() const {
    std::lock_guard lock(mutex_);
    return timeout_;
}
// start reads the value when it arms the timer, so a change during a run takes effect with the
// next one.
void TCPConnectTest::setTimeout(double seconds) {
    std::lock_guard lock(mutex_);
    timeout_ = seconds;
}
std::shared_ptr<NetworkTestDelegate> TCPConnectTest::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}
void TCPConnectTest::setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

}  // namespace linkprobekit

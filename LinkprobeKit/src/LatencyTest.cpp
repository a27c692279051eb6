/*
 * Measures round-trip times to one host by pinging it repeatedly until enough replies are recorded
 * or the overall time runs out. startOnMain() arms the overall timer and calls nextTestAttempt(),
 * which starts the pinger and a timer for that attempt; a reply, a failure or that timer leads
 * back to nextTestAttempt(). finishUpTest() ends the run and passes a Result to the completion
 * handler, while cancel() ends it without calling the handler. Starts, timers and stops run on the
 * main queue, and running_ tells late callbacks that the run is over.
 */
#include "LinkprobeKit/LatencyTest.hpp"

#include <limits>

#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/ResultsStoring.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/QueueTimer.hpp"

namespace linkprobekit {

namespace {

// Stays at 32767 once there, since a higher count would not fit the type.
void saturatingIncrement(std::int16_t& counter) {
    if (counter < std::numeric_limits<std::int16_t>::max()) ++counter;
}

// Divides the overall time evenly: a timeout of 10 with a target of 5 gives each attempt 2.
double perAttemptTimeout(const LatencyTestOptions& options) {
    // Outside what the system builds (no target, no time): one attempt gets the whole time.
    if (options.targetRecordedLatencies < 1) return options.timeout > 0 ? options.timeout : 0;
    return options.timeout / options.targetRecordedLatencies;
}

}  // namespace

// Without a shared store the result is silently not saved.
void LatencyTest::Result::saveResult(NetworkTestResult& sourceResult) const {
    auto store = ResultsStoring::shared();
    if (!store) return;
    store->insertLatencyTest(sourceResult, {url, timeout, packetsLost, totalAttempts, latencies});
}

// The pinger's delegate is set here and not in the constructor, because shared_from_this() works
// only once a shared_ptr owns the object. Create tests through make(), or the pinger has no one to
// report to.
std::shared_ptr<LatencyTest> LatencyTest::make(const LatencyTestOptions& options) {
    auto test = std::make_shared<LatencyTest>(options);
    test->pinger_->setDelegate(std::static_pointer_cast<LatencyTest>(test->shared_from_this()));
    return test;
}

LatencyTest::LatencyTest(const LatencyTestOptions& options)
    : url_(options.url),
      timeout_(options.timeout),
      targetRecordedLatencies_(options.targetRecordedLatencies),
      pinger_(SimplePing::make(options.url)),
      individualPingTimeout_(perAttemptTimeout(options)) {}

// The timer callbacks hold weak pointers, so one that still fires finds no test and returns.
LatencyTest::~LatencyTest() {
    if (currentPingTimer_) currentPingTimer_->cancel();
    if (overallTimer_) overallTimer_->cancel();
    if (pauseTimer_) pauseTimer_->cancel();
}

// Returns a copy of the pointer, so the delegate stays alive for the caller after the lock is
// released.
std::shared_ptr<NetworkTestDelegate> LatencyTest::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_;
}

void LatencyTest::setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

// On the main thread the run begins before this returns. From another thread it is queued, and
// self keeps the test alive until then.
void LatencyTest::start(CompletionHandler completionHandler) {
    auto self = std::static_pointer_cast<LatencyTest>(shared_from_this());
    if (orbis::DispatchQueue::isMainThread()) return startOnMain(std::move(completionHandler));
    // Tells cancel() that a start is queued. With none queued, cancel() does not set
    // cancelRequested_, which would otherwise swallow a later start.
    ++pendingStarts_;
    orbis::DispatchQueue::main().async([self, handler = std::move(completionHandler)]() mutable {
        --self->pendingStarts_;
        // A cancel made while this start waited for the main queue cancels it.
        if (self->cancelRequested_.exchange(false)) return;
        self->startOnMain(std::move(handler));
    });
}

void LatencyTest::startOnMain(CompletionHandler completionHandler) {
    // A start during a run is ignored, and its handler is dropped.
    if (running_) return;
    completed_ = false;
    completionHandler_ = std::move(completionHandler);
    // Running before the first attempt, so a test that is done at once
    // finishes once and the overall time-out finds it over.
    running_ = true;
    std::weak_ptr<LatencyTest> weak = std::static_pointer_cast<LatencyTest>(shared_from_this());
    // Armed before the first attempt, so that finishUpTest() can cancel it even when a target of 0
    // ends the run inside nextTestAttempt().
    overallTimer_ =
        std::make_unique<orbis::QueueTimer>(orbis::DispatchQueue::main(), orbis::Seconds(timeout_), false, [weak] {
            auto self = weak.lock();
            if (self && self->running_) self->finishUpTest();
        });
    nextTestAttempt();
}

// Clears the previous attempt, then finishes, pauses or sends. With packetSequence_ reset, a late
// reply to the old ping no longer matches in didReceivePingResponsePacket().
void LatencyTest::nextTestAttempt(double delay) {
    pinger_->stop();
    if (currentPingTimer_) currentPingTimer_->cancel();
    if (pauseTimer_) pauseTimer_->cancel();
    packetSequence_.reset();
    packetStartTime_.reset();
    if (!running_) return;
    if (targetRecordedLatencies_ < 0 ||
        latencies_.size() >= static_cast<std::size_t>(std::max<std::int16_t>(targetRecordedLatencies_, 0)))
        return finishUpTest();
    std::weak_ptr<LatencyTest> weak = std::static_pointer_cast<LatencyTest>(shared_from_this());
    // A pause is not an attempt: this branch returns before testAttempts_ is raised.
    if (delay > 0) {
        pauseTimer_ =
            std::make_unique<orbis::QueueTimer>(orbis::DispatchQueue::main(), orbis::Seconds(delay), false, [weak] {
                auto self = weak.lock();
                if (self && self->running_) self->nextTestAttempt();
            });
        return;
    }
    saturatingIncrement(testAttempts_);
    auto self = std::static_pointer_cast<LatencyTest>(shared_from_this());
    // Queued, so when this runs on the main queue the pinger starts only after the current
    // callback has returned. running_ is tested again because a cancel may come in between.
    orbis::DispatchQueue::main().async([self] {
        if (self->running_) self->pinger_->start();
    });
    // An attempt that outlasts its share of the time counts as lost and gives way to the next.
    currentPingTimer_ = std::make_unique<orbis::QueueTimer>(orbis::DispatchQueue::main(),
                                                            orbis::Seconds(individualPingTimeout_), false, [weak] {
                                                                auto self = weak.lock();
                                                                if (!self || !self->running_) return;
                                                                self->countDropped();
                                                                self->nextTestAttempt();
                                                            });
}

void LatencyTest::countDropped() {
    saturatingIncrement(packetsDropped_);
}

void LatencyTest::didStartWithAddress(SimplePing& pinger, const bedrock::Data&) {
    if (!running_) return;
    pinger.sendPingWithData();
}

// The clock starts when the packet is reported sent, so the setup before it is not part of the
// latency. steady_clock is unaffected by changes to the system time.
void LatencyTest::didSendPacket(SimplePing&, const bedrock::Data&, std::uint16_t sequenceNumber) {
    packetStartTime_ = std::chrono::steady_clock::now();
    packetSequence_ = sequenceNumber;
}

// Accepts only the reply to the ping in flight. Latencies are kept in milliseconds, so a reply
// after 0.025 seconds is stored as 25.0.
void LatencyTest::didReceivePingResponsePacket(SimplePing&, const bedrock::Data&, std::uint16_t sequenceNumber) {
    if (!running_ || !packetSequence_ || *packetSequence_ != sequenceNumber || !packetStartTime_) return;
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - *packetStartTime_;
    latencies_.push_back(elapsed.count());
    nextTestAttempt();
}

// The pause keeps a pinger that fails at once from burning through attempts. It is capped at one
// attempt's share of the time.
void LatencyTest::didFailWithError(SimplePing&, const orbis::Error&) {
    if (!running_) return;
    countDropped();
    nextTestAttempt(std::min(failurePause, individualPingTimeout_));
}

void LatencyTest::didFailToSendPacket(SimplePing&, const bedrock::Data&, std::uint16_t sequenceNumber,
                                      const orbis::Error&) {
    if (!running_ || !packetSequence_ || *packetSequence_ != sequenceNumber) return;
    countDropped();
    nextTestAttempt();
}

LatencyTest::Result LatencyTest::makeResult() const {
    Result result;
    result.url = url_;
    result.timeout = timeout_;
    result.packetsLost = packetsDropped_;
    result.totalAttempts = testAttempts_;
    result.latencies = latencies_;
    return result;
}

void LatencyTest::finishUpTest() {
    if (!running_) return;  // a run ends once
    running_ = false;
    pinger_->stop();
    if (currentPingTimer_) currentPingTimer_->cancel();
    if (overallTimer_) overallTimer_->cancel();
    if (pauseTimer_) pauseTimer_->cancel();
    completed_ = true;
    // Running out of time with too few replies still delivers a result, but with success_ false. A
    // target of 0 or less is met without a reply.
    success_ = targetRecordedLatencies_ < 0 ||
               latencies_.size() >= static_cast<std::size_t>(std::max<std::int16_t>(targetRecordedLatencies_, 0));
    bedrock::Array latencies;
    for (double latency : latencies_) latencies.push_back(latency);
    logger().debug("Latency Testing Finished", bedrock::Dictionary{{"latencies", latencies}, {"url", url_}});
    if (completionHandler_) completionHandler_(*this, makeResult());
}

// The flag covers a start still waiting in the main queue, the block below a run already under
// way. completed_ stays false after a cancel.
void LatencyTest::cancel() {
    auto self = std::static_pointer_cast<LatencyTest>(shared_from_this());
    if (pendingStarts_ > 0) cancelRequested_ = true;
    auto stop = [self] {
        if (!self->running_) return;
        self->running_ = false;
        self->pinger_->stop();
        if (self->currentPingTimer_) self->currentPingTimer_->cancel();
        if (self->overallTimer_) self->overallTimer_->cancel();
        if (self->pauseTimer_) self->pauseTimer_->cancel();
    };
    if (orbis::DispatchQueue::isMainThread())
        stop();
    else
        orbis::DispatchQueue::main().async(stop);
}

}  // namespace linkprobekit

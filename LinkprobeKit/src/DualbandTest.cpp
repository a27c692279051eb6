/*
 * Finds the channel on which the joined network is also offered in the other band, 2.4 or 5 GHz.
 * start notes the current network, arms a timer and begins a scan; each scan that does not settle
 * the question starts the next. The run ends by a result, the time-out or cancel. active_ marks a
 * run in progress and, like the scanner, is used under mutex_, while handlers are called with the
 * lock released.
 */
#include "LinkprobeKit/DualbandTest.hpp"

#include <algorithm>

#include "Bedrock/DispatchTimer.hpp"
#include "LinkprobeKit/ResultsStoring.hpp"

namespace linkprobekit {

std::string DualbandTest::DualbandTestError::message() const {
    switch (errorCase()) {
        case Case::wifiError:
            return "wifiError(" + std::to_string(payload().code) + ")";
        case Case::other:
            return "other(" + payload().text + ")";
        case Case::unexpectedData:
            return "unexpectedData";
        case Case::noCurrentNetworkData:
            return "noCurrentNetworkData";
    }
    return {};
}

void DualbandTest::TestResult::saveResult(NetworkTestResult& sourceResult) const {
    // A failed run leaves the stored channel untouched.
    if (!isSuccess) return;
    auto store = ResultsStoring::shared();
    if (!store) return;
    store->setDualbandChannel(sourceResult,
                              static_cast<std::int16_t>(std::clamp<std::int64_t>(channel, INT16_MIN, INT16_MAX)));
}

std::shared_ptr<DualbandTest> DualbandTest::make(const DualbandTestOptions& options) {
    return std::make_shared<DualbandTest>(options);
}

DualbandTest::DualbandTest() = default;
DualbandTest::DualbandTest(const DualbandTestOptions& options) : timeout_(options.timeout) {}

DualbandTest::~DualbandTest() {
    if (timeoutTimer_) timeoutTimer_->suspend();
}

// Created on first use. It takes no lock itself, so callers must hold mutex_.
AirlinkScanner& DualbandTest::scanner() {
    if (!scanner_) scanner_ = std::make_unique<AirlinkScanner>();
    return *scanner_;
}

// The test must be owned by a shared_ptr, as from make, because shared_from_this throws otherwise.
// Without a joined network the handler gets its failure at once and no timer or scan is started.
void DualbandTest::start(CompletionHandler completionHandler) {
    std::unique_lock lock(mutex_);
    auto current = scanner().currentNetwork();
    if (!current) {
        lock.unlock();
        if (completionHandler) completionHandler(*this, TestResult::failure(DualbandTestError::noCurrentNetworkData()));
        return;
    }
    currentNetwork_ = std::move(current);
    completionHandler_ = std::move(completionHandler);
    std::weak_ptr<DualbandTest> weak = std::static_pointer_cast<DualbandTest>(shared_from_this());
    if (timeoutTimer_) timeoutTimer_->suspend();
    // The test owns the timer, so the timer's callback holds only a weak reference; a strong one
    // would keep the test alive through its own member.
    timeoutTimer_ =
        std::make_unique<bedrock::DispatchTimer>(orbis::Seconds(timeout_), false, [weak](bedrock::DispatchTimer&) {
            if (auto self = weak.lock()) self->timedOut();
        });
    active_ = true;
    lock.unlock();
    beginWiFiScan();
}

void DualbandTest::beginWiFiScan() {
    std::unique_lock lock(mutex_);
    // The time-out or cancel may have ended the run since the caller released the lock.
    if (!active_) return;
    auto handler = completionHandler_;
    std::weak_ptr<DualbandTest> weak = std::static_pointer_cast<DualbandTest>(shared_from_this());
    auto& probe = scanner();
    // Released before the scan call because the callback can run inside it, and
    // handleWiFiScanCompleted takes mutex_ again.
    lock.unlock();
    // A refused start answers synchronously, before this returns.
    probe.scanForNetworksWithCallBack(
        [weak, handler](const std::optional<AirlinkScanResults>& results, std::int32_t error) {
            if (auto self = weak.lock()) {
                self->handleWiFiScanCompleted(results, error);
            } else if (handler) {
                // The test is gone, so a fresh instance serves as the handler's first argument.
                // The handler was copied into the callback for this case.
                auto lost = std::make_shared<DualbandTest>();
                handler(*lost, TestResult::failure(DualbandTestError::other("Lost self ref")));
            }
        });
}

void DualbandTest::handleWiFiScanCompleted(const std::optional<AirlinkScanResults>& results, std::int32_t error) {
    std::unique_lock lock(mutex_);
    if (!active_) return;  // the run has already reported
    std::optional<TestResult> result;
    if (error != 0) {
        result = TestResult::failure(DualbandTestError::wifiError(error));
    } else if (!currentNetwork_ || !results ||
               std::any_of(results->begin(), results->end(), [](const auto& r) { return r == nullptr; })) {
        result = TestResult::failure(DualbandTestError::unexpectedData());
    } else {
        // The channels are members, so the two bands may be found in different scans. Joined to
        // "home" in band 1 on channel 6, a "home" record in band 2 on channel 36 gives success
        // with 36. Among several records of one band the later one wins, until both bands are
        // known.
        for (const auto& record : *results) {
            if (record->ssid != currentNetwork_->ssid) continue;
            if (!record->channel) continue;  // a record without a channel tells nothing
            if (record->frequenyBand == 1) channelFor2Ghz_ = *record->channel;
            if (record->frequenyBand == 2) channelFor5Ghz_ = *record->channel;
            if (channelFor2Ghz_ && channelFor5Ghz_) break;
        }
        if (currentNetwork_->frequenyBand == 1 && channelFor5Ghz_) {
            result = TestResult::success(*channelFor5Ghz_);
        } else if (currentNetwork_->frequenyBand == 2 && channelFor2Ghz_) {
            result = TestResult::success(*channelFor2Ghz_);
        }
    }
    // The other band has not been seen yet. Only a result, the time-out or cancel ends this cycle;
    // a network whose band is neither 1 nor 2 cannot get a channel result here.
    if (!result) {
        lock.unlock();
        beginWiFiScan();  // again at once
        return;
    }
    // Clears active_ before the lock is released, so a time-out arriving now returns early and
    // does not report a second time.
    cleanUpTesting();
    lock.unlock();
    report(*result);
}

void DualbandTest::timedOut() {
    {
        std::lock_guard lock(mutex_);
        if (!active_) return;
        cleanUpTesting();
    }
    // A time-out is reported as a success with channel -1, not as a failure.
    report(TestResult::success(-1));
}

// Takes mutex_ itself, so callers release it first. The handler is copied under the lock and
// called outside it, which lets it call start or cancel on this test.
void DualbandTest::report(const TestResult& result) {
    CompletionHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = completionHandler_;
    }
    if (handler) handler(*this, result);
}

// Callers must hold mutex_. Once active_ is false, late scan results and time-outs are ignored.
void DualbandTest::cleanUpTesting() {
    active_ = false;
    if (timeoutTimer_) timeoutTimer_->suspend();
    scanner().stopScan();
}

// Ends the run without calling the completion handler.
void DualbandTest::cancel() {
    std::lock_guard lock(mutex_);
    cleanUpTesting();
}

std::shared_ptr<NetworkTestDelegate> DualbandTest::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}
void DualbandTest::setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

}  // namespace linkprobekit

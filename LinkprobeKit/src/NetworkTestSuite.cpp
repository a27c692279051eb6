/*
 * Runs a list of tests one after another and collects their results. The suite makes itself the
 * delegate of the test it starts; testFinished then stores the result, moves the index on and
 * starts the next test, until none is left and the completion gets the results. The state is
 * guarded by mutex_, which has to be recursive because begin and testFinished call startNextTest
 * while they hold it. A suite must be owned by a shared_ptr, since it hands itself to its tests.
 */
#include "LinkprobeKit/NetworkTestSuite.hpp"

namespace linkprobekit {

std::shared_ptr<NetworkTestSuite> NetworkTestSuite::make(TestSuiteOptions options) {
    return std::make_shared<NetworkTestSuite>(std::move(options));
}

NetworkTestSuite::NetworkTestSuite(TestSuiteOptions options) : options_(std::move(options)) {}

void NetworkTestSuite::addTest(std::shared_ptr<NetworkTestable> test) {
    std::lock_guard lock(mutex_);
    // Null tests are dropped, and so are additions during a run, which keeps the total behind the
    // progress value steady.
    if (running_ || !test) return;
    tests_.push_back(std::move(test));
}

void NetworkTestSuite::addTests(const std::vector<std::shared_ptr<NetworkTestable>>& tests) {
    std::lock_guard lock(mutex_);
    if (running_) return;
    for (const auto& test : tests)
        if (test) tests_.push_back(test);
}

std::vector<std::any> NetworkTestSuite::getResults() const {
    std::lock_guard lock(mutex_);
    // Partial results are not given out: while the suite runs the list is empty.
    if (running_) return {};
    return std::vector<std::any>(results_.begin(), results_.end());
}

void NetworkTestSuite::start() {
    // The handler is stored in the suite itself, so a strong pointer in it would keep the suite
    // alive forever.
    std::weak_ptr<NetworkTestSuite> weak = weak_from_this();
    begin(
        [weak](const TestResults& results) {
            auto suite = weak.lock();
            if (!suite) return;
            if (auto delegate = suite->delegate()) delegate->suiteFinished(*suite, results);
        },
        true);
}

void NetworkTestSuite::startWithCompletion(Completion completion) {
    begin(std::move(completion), false);
}

void NetworkTestSuite::begin(Completion completion, bool toDelegate) {
    std::unique_lock lock(mutex_);
    // A suite cancelled before it ever ran cannot run its tests: it answers
    // like a start while running, so the caller still sees an end.
    if (running_ || shouldStop_) {
        auto delegate = delegate_;
        // Unlocked first, so the caller's code runs without the suite's lock.
        lock.unlock();
        if (toDelegate) {
            if (delegate) delegate->suiteFinished(*this, {});
        } else if (completion) {
            completion({});
        }
        return;
    }
    completionHandler_ = std::move(completion);
    running_ = true;
    startNextTest();
}

void NetworkTestSuite::startNextTest() {
    std::unique_lock lock(mutex_);
    if (currentTestIndex_ < static_cast<int>(tests_.size())) {
        auto test = tests_[currentTestIndex_];
        // Set before the start, because a test started without a handler reports its end through
        // its delegate, and that report is what moves the suite on.
        test->setDelegate(shared_from_this());
        if (auto delegate = delegate_) delegate->testStarted(*test);
        test->start();
        return;
    }
    if (completionHandler_) {
        auto completion = completionHandler_;
        auto results = results_;
        completion(results);
    }
    running_ = false;
}

void NetworkTestSuite::cancel() {
    std::shared_ptr<NetworkTestable> current;
    {
        // The lock covers just the flag and the choice of the test; the test itself is cancelled
        // after it is released.
        std::lock_guard lock(mutex_);
        shouldStop_ = true;
        if (currentTestIndex_ < static_cast<int>(tests_.size())) current = tests_[currentTestIndex_];
    }
    if (!current) return;
    current->cancel();
    // The test holds the suite as its delegate and the suite holds the test:
    // nothing reports after a cancel, so the link goes, or neither is freed.
    current->setDelegate(nullptr);
}

void NetworkTestSuite::testFinished(NetworkTestable& test, const std::any& result) {
    std::lock_guard lock(mutex_);
    if (shouldStop_) return;
    // Only the running test's end counts: a late or second report of a test
    // that has already finished is dropped.
    if (currentTestIndex_ >= static_cast<int>(tests_.size()) || tests_[currentTestIndex_].get() != &test) return;
    auto finished = tests_[currentTestIndex_];
    // The result is stored and the index moved before the delegate hears of it, so its callbacks
    // see the new state. The progress counts finished tests: after the second of four it is 0.5.
    results_.push_back({finished, result});
    finished->setDelegate(nullptr);
    ++currentTestIndex_;
    if (auto delegate = delegate_) {
        delegate->testFinished(test, result);
        delegate->suiteProgressUpdated(static_cast<double>(currentTestIndex_) / static_cast<double>(tests_.size()));
    }
    if (shouldStop_) return;  // cancelled from a callback above: start nothing more
    startNextTest();
}

void NetworkTestSuite::testUpdated(NetworkTestable& test, double progress) {
    std::lock_guard lock(mutex_);
    if (auto delegate = delegate_) delegate->testUpdated(test, progress);
}

void NetworkTestSuite::testStartedNewTrial(NetworkTestable& test, int trial) {
    std::lock_guard lock(mutex_);
    if (auto delegate = delegate_) delegate->testStartedNewTrial(test, trial);
}

std::shared_ptr<NetworkTestSuiteDelegate> NetworkTestSuite::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void NetworkTestSuite::setDelegate(std::shared_ptr<NetworkTestSuiteDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

bool NetworkTestSuite::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int NetworkTestSuite::currentTestIndex() const {
    std::lock_guard lock(mutex_);
    return currentTestIndex_;
}

std::vector<std::shared_ptr<NetworkTestable>> NetworkTestSuite::tests() const {
    std::lock_guard lock(mutex_);
    return tests_;
}

}  // namespace linkprobekit

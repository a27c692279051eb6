#pragma once
// Runs network tests strictly one after another, collects each test's result
// and reports every step to its delegate.
//
// The suite has no queue of its own: it calls its delegate synchronously on
// the thread on which the current test reports, and starts the next test
// there. A recursive lock makes calls from several threads (a cancel from the
// main thread while a test reports on its own queue) safe; delegates must not
// wait for another thread that calls into the same suite.
//
// A suite runs once. cancel() is final: nothing is reported afterwards, and a
// later start() is answered at once with an empty suiteFinished().

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "LinkprobeKit/NetworkTestable.hpp"
#include "LinkprobeKit/TestSuiteOptions.hpp"

namespace linkprobekit {

class NetworkTestSuite;

struct TestAndResult {
    std::shared_ptr<NetworkTestable> test;
    std::any result;
};
using TestResults = std::vector<TestAndResult>;

class NetworkTestSuiteDelegate {
public:
    virtual ~NetworkTestSuiteDelegate() = default;
    virtual void testUpdated(NetworkTestable& test, double progress) = 0;
    virtual void testFinished(NetworkTestable& test, const std::any& result) = 0;
    virtual void testStarted(NetworkTestable& test) = 0;
    virtual void testStartedNewTrial(NetworkTestable& test, int trial) = 0;
    virtual void suiteProgressUpdated(double progress) = 0;
    virtual void suiteFinished(NetworkTestSuite& suite, const TestResults& results) = 0;
};

class NetworkTestSuite : public NetworkTestDelegate, public std::enable_shared_from_this<NetworkTestSuite> {
public:
    using Completion = std::function<void(const TestResults& results)>;

    static std::shared_ptr<NetworkTestSuite> make(TestSuiteOptions options);

    // Ignored while running.
    void addTest(std::shared_ptr<NetworkTestable> test);
    void addTests(const std::vector<std::shared_ptr<NetworkTestable>>& tests);
    // Empty while running; otherwise one element (a TestAndResult) per finished test.
    std::vector<std::any> getResults() const;

    // Runs the tests; the end goes to the delegate's suiteFinished().
    void start();
    // Runs the tests; the end goes to `completion` only.
    void startWithCompletion(Completion completion);
    void cancel();

    void testFinished(NetworkTestable& test, const std::any& result) override;
    void testUpdated(NetworkTestable& test, double progress) override;
    void testStartedNewTrial(NetworkTestable& test, int trial) override;

    const TestSuiteOptions& options() const { return options_; }
    std::shared_ptr<NetworkTestSuiteDelegate> delegate() const;
    void setDelegate(std::shared_ptr<NetworkTestSuiteDelegate> delegate);
    bool running() const;
    int currentTestIndex() const;
    std::vector<std::shared_ptr<NetworkTestable>> tests() const;

    explicit NetworkTestSuite(TestSuiteOptions options);

private:
    void begin(Completion completion, bool toDelegate);
    void startNextTest();

    mutable std::recursive_mutex mutex_;
    std::vector<std::shared_ptr<NetworkTestable>> tests_;
    TestResults results_;
    int currentTestIndex_ = 0;
    Completion completionHandler_;
    const TestSuiteOptions options_;
    std::shared_ptr<NetworkTestSuiteDelegate> delegate_;
    bool running_ = false;
    bool shouldStop_ = false;
};

}  // namespace linkprobekit

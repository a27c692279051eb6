// The suite runner: delegate order, results, cancel and restart rules, with
// scripted tests that report synchronously or from their own queue.

#include <gtest/gtest.h>

#include <atomic>

#include "LinkprobeKit/NetworkTestSuite.hpp"
#include "LinkprobeTestSupport.hpp"
#include "Orbis/DispatchQueue.hpp"

using namespace linkprobekit;
using namespace linkprobetest;

namespace {

// A test whose outcome is scripted: it reports `result` (a text) through its
// completion, after a trial and a progress report, on its own queue; a
// "hang" test never reports until cancelled, and then tells its delegate.
class ScriptedTest : public NetworkTestable {
public:
    ScriptedTest(std::string name, std::string result, bool synchronous = false)
        : name(std::move(name)), result_(std::move(result)), synchronous_(synchronous) {}

    bool running() const override { return running_; }
    // Stays false even after a report, so the suite has to move on from the reports alone.
    bool completed() const override { return false; }
    double timeout() const override { return 1.0; }
    std::shared_ptr<NetworkTestDelegate> delegate() const override {
        // The suite may clear the delegate on one thread while a report reads it on another. The
        // returned shared_ptr also keeps the delegate alive for the calls made through it.
        std::lock_guard lock(mutex_);
        return delegate_;
    }
    void setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) override {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    using NetworkTestable::start;
    void start(CompletionHandler completion) override {
        ++starts;
        running_ = true;
        if (result_ == "hang") {
            // The completion is kept but never called. A hanging test ends through cancel(), or
            // when a test calls testFinished on its delegate.
            completion_ = std::move(completion);
            return;
        }
        // Captured by the block so that the object lives until its queued report has run.
        auto self = shared_from_this();
        auto report = [this, self, completion] {
            if (auto d = delegate()) {
                d->testStartedNewTrial(*this, 1);
                d->testUpdated(*this, 0.5);
            }
            // Cleared before the completion, because the suite may go on to the next test from
            // inside that call.
            running_ = false;
            completion(*this, result_);
            if (reportTwice) completion(*this, std::string("again"));
        };
        if (synchronous_)
            report();
        else
            queue_.async(report);
    }
    void cancel() override {
        ++cancels;
        running_ = false;
        // Reports its own cancellation if a delegate is still set, which shows whether a cancelled
        // suite keeps such late reports out of its record.
        if (auto d = delegate()) d->testFinished(*this, std::string("cancelled"));
    }

    const std::string name;
    std::atomic<int> starts{0};
    std::atomic<int> cancels{0};
    bool reportTwice = false;

private:
    std::string result_;
    bool synchronous_;
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_;
    std::shared_ptr<NetworkTestDelegate> delegate_;
    CompletionHandler completion_;
    orbis::DispatchQueue queue_{"scripted-test"};
};

std::shared_ptr<RecordingSuiteDelegate> namedDelegate() {
    auto delegate = std::make_shared<RecordingSuiteDelegate>();
    // The cast to a reference throws std::bad_cast if a suite holds any other kind of test, so use
    // this delegate with scripted tests only.
    delegate->name = [](NetworkTestable& test) { return dynamic_cast<ScriptedTest&>(test).name; };
    return delegate;
}

}  // namespace

TEST(NetworkTestSuite, ReportsEveryStepInOrderForPassingFailingAndTimedOutTests) {
    auto suite = NetworkTestSuite::make(TestSuiteOptions::defaultTestOptions(true));
    auto delegate = namedDelegate();
    suite->setDelegate(delegate);
    // The second test reports synchronously between queued ones, so both ways of reporting must
    // give the same order. A failure or a timeout doesn't stop the run.
    suite->addTests({std::make_shared<ScriptedTest>("a", "pass"), std::make_shared<ScriptedTest>("b", "fail", true),
                     std::make_shared<ScriptedTest>("c", "timedOut"), std::make_shared<ScriptedTest>("d", "pass")});
    suite->start();
    ASSERT_TRUE(spinUntil([&] { return delegate->finishCount() == 1; }));

    // Five lines for each of four tests and one for the suite. Progress is finished tests over all
    // tests, so it rises by 1 / 4 = 0.25 each time.
    const std::vector<std::string> expected{
        "started a",      "trial a 1", "updated a 0.50", "finished a pass",     "progress 0.25",
        "started b",      "trial b 1", "updated b 0.50", "finished b fail",     "progress 0.50",
        "started c",      "trial c 1", "updated c 0.50", "finished c timedOut", "progress 0.75",
        "started d",      "trial d 1", "updated d 0.50", "finished d pass",     "progress 1.00",
        "suiteFinished 4"};
    EXPECT_EQ(delegate->snapshot(), expected);
    const auto& results = delegate->finishedResults.front();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(std::any_cast<std::string>(results[2].result), "timedOut");
    EXPECT_EQ(dynamic_cast<ScriptedTest&>(*results[1].test).name, "b");
    EXPECT_FALSE(suite->running());
    EXPECT_EQ(suite->getResults().size(), 4u);
    // The suite lets go of its tests' delegates at the end, so no cycle of shared pointers is
    // left.
    for (const auto& test : suite->tests()) EXPECT_EQ(test->delegate(), nullptr);
}

TEST(NetworkTestSuite, EmptySuiteFinishesInsideStart) {
    auto suite = NetworkTestSuite::make({});
    auto delegate = namedDelegate();
    suite->setDelegate(delegate);
    suite->start();
    // No spinning is needed: the finish comes before start() returns, and without any progress
    // line.
    EXPECT_EQ(delegate->snapshot(), std::vector<std::string>{"suiteFinished 0"});
}

TEST(NetworkTestSuite, CancelDuringSecondTestDropsEverythingAfter) {
    auto suite = NetworkTestSuite::make({});
    auto delegate = namedDelegate();
    suite->setDelegate(delegate);
    auto hanging = std::make_shared<ScriptedTest>("b", "hang");
    auto third = std::make_shared<ScriptedTest>("c", "pass");
    suite->addTests({std::make_shared<ScriptedTest>("a", "pass"), hanging, third});
    suite->start();
    // The first test reports from its own queue, so the second starts some time after start() has
    // returned.
    ASSERT_TRUE(spinUntil([&] { return hanging->starts == 1; }));
    suite->cancel();
    EXPECT_EQ(hanging->cancels, 1);
    EXPECT_EQ(hanging->delegate(), nullptr);  // no cycle keeps the suite and its tests alive
    // A fixed pause that gives the third test time to start if the cancel had not stopped the run.
    spinUntil([] { return false; }, orbis::Seconds(0.05));
    EXPECT_EQ(third->starts, 0);
    EXPECT_EQ(delegate->finishCount(), 0u);
    EXPECT_EQ(delegate->snapshot().back(), "started b");
    // A cancelled suite sends no finish, still counts as running, and doesn't hand out the first
    // test's result.
    EXPECT_TRUE(suite->running());
    EXPECT_TRUE(suite->getResults().empty());

    suite->start();  // still marked running: answered at once, empty
    EXPECT_EQ(delegate->snapshot().back(), "suiteFinished 0");
}

TEST(NetworkTestSuite, StartWhileRunningAnswersEmptyAndTheRunGoesOn) {
    auto suite = NetworkTestSuite::make({});
    auto delegate = namedDelegate();
    suite->setDelegate(delegate);
    auto hanging = std::make_shared<ScriptedTest>("a", "hang");
    suite->addTest(hanging);
    suite->start();
    suite->start();
    // The second start() is answered with an empty finish at once, while the first test stays
    // current and is not started again.
    EXPECT_EQ(delegate->snapshot(), (std::vector<std::string>{"started a", "suiteFinished 0"}));
    suite->addTest(std::make_shared<ScriptedTest>("late", "pass"));  // ignored while running
    EXPECT_EQ(suite->tests().size(), 1u);
    // Stands in for the hung test's own report. The first run then ends with its one result, which
    // shows that the second start() did no harm to it.
    hanging->delegate()->testFinished(*hanging, std::string("pass"));
    EXPECT_EQ(delegate->snapshot().back(), "suiteFinished 1");
}

TEST(NetworkTestSuite, StartWithCompletionReportsToTheClosureOnly) {
    auto suite = NetworkTestSuite::make({});
    auto delegate = namedDelegate();
    suite->setDelegate(delegate);
    // Synchronous, so the closure has run by the time startWithCompletion returns and the locals
    // it captures by reference are still there.
    suite->addTest(std::make_shared<ScriptedTest>("a", "pass", true));
    bool runningInside = false;
    // Starts with one element and the flag above starts false, the opposite of what is expected,
    // so the checks pass only if the closure really ran.
    std::vector<std::any> resultsInside{1};
    TestResults delivered;
    suite->startWithCompletion([&](const TestResults& results) {
        delivered = results;
        runningInside = suite->running();
        resultsInside = suite->getResults();
    });
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(runningInside);
    // Inside the closure the suite still counts as running and getResults() is empty, so the
    // results must be taken from the argument.
    EXPECT_TRUE(resultsInside.empty());
    EXPECT_EQ(delegate->finishCount(), 0u);
    EXPECT_EQ(delegate->snapshot().back(), "progress 1.00");
}

TEST(NetworkTestSuite, CancelBeforeTheFirstStartEndsTheLaterStartEmpty) {
    auto suite = NetworkTestSuite::make({});
    auto delegate = namedDelegate();
    suite->setDelegate(delegate);
    auto test = std::make_shared<ScriptedTest>("a", "pass");
    suite->addTest(test);
    // A cancel before the first start is remembered: the next start() ends at once with no
    // results, and the test is never started.
    suite->cancel();
    suite->start();
    EXPECT_EQ(delegate->snapshot(), std::vector<std::string>{"suiteFinished 0"});
    EXPECT_EQ(test->starts, 0);
}

TEST(NetworkTestSuite, ASecondReportOfAFinishedTestIsDropped) {
    auto suite = NetworkTestSuite::make({});
    auto delegate = namedDelegate();
    suite->setDelegate(delegate);
    auto twice = std::make_shared<ScriptedTest>("a", "pass", true);
    twice->reportTwice = true;  // its forwarding handler finds no delegate; a direct report is dropped too
    auto second = std::make_shared<ScriptedTest>("b", "hang");
    suite->addTests({twice, second});
    suite->start();
    // By now the first test has reported twice inside start(), and this is a third report sent
    // straight to the suite.
    suite->testFinished(*twice, std::string("late"));
    // The index moved once, from 0 to 1. Accepting either extra report would have ended the second
    // test's turn in its place.
    EXPECT_EQ(suite->currentTestIndex(), 1);
    second->delegate()->testFinished(*second, std::string("pass"));
    // One result for each test, so neither "again" nor "late" was added. Using at() makes a
    // missing finish throw instead of reading past the end.
    EXPECT_EQ(delegate->finishedResults.at(0).size(), 2u);
}

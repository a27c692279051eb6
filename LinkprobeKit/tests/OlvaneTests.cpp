// The zero-configuration browse test against real daemons: a private bus and
// an Avahi daemon in a network namespace of the test's own, with and without
// an announced HTTP service, and with no daemon at all.

#include <gtest/gtest.h>

#include <chrono>

#include "BusSandbox.hpp"
#include "LinkprobeKit/OlvaneTest.hpp"
#include "LinkprobeTestSupport.hpp"

using namespace linkprobekit;
using namespace linkprobetest;

namespace {

// Starts OlvaneTest browses and compares each report with what the test arranged on the system
// bus. The fixture starts a private bus and Avahi before it points the process at them; the plain
// tests set the bus address themselves and run without Avahi. The completion handler stores the
// result under a mutex and only then raises the call counter. Tests wait on that counter with
// spinUntil, so the result is present once the count is above zero.
struct Outcome {
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::optional<OlvaneTest::Result> result;
    NetworkTestable::CompletionHandler handler() {
        // The closure keeps a pointer to this object, so an Outcome has to outlive the last report
        // of the test it was given to. A value of another type makes any_cast throw.
        return [this](NetworkTestable&, const std::any& value) {
            {
                std::lock_guard lock(mutex);
                result = std::any_cast<OlvaneTest::Result>(value);
            }
            ++calls;
        };
    }
    // Reads the optional unchecked: call it only after the counter has shown a report.
    OlvaneTest::Result::Kind kind() {
        std::lock_guard lock(mutex);
        return result->kind;
    }
};

// The process talks to the sandbox's bus for the test's duration.
struct ScopedSystemBus {
    // The last argument lets the new address replace an existing one. The destructor unsets the
    // variable and does not put an earlier value back, so two of these must not overlap.
    explicit ScopedSystemBus(const std::string& address) { ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1); }
    ~ScopedSystemBus() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
};

class OlvaneWithDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp and the test body does not run. The bus variable is still
        // untouched then, because it is set last, once Avahi is up.
        if (!space.available()) GTEST_SKIP() << space.skipReason();
        ASSERT_TRUE(sandbox.ready()) << sandbox.reason();
        ASSERT_TRUE(sandbox.startAvahi(space)) << sandbox.reason();
        bus = std::make_unique<ScopedSystemBus>(sandbox.address());
    }
    // Members are destroyed in reverse order: first the environment variable is unset, then the
    // sandbox ends, and the namespace goes last.
    NetworkNamespace space;
    BusSandbox sandbox;
    std::unique_ptr<ScopedSystemBus> bus;
};

}  // namespace

TEST_F(OlvaneWithDaemon, AnAnnouncedServiceIsFoundBeforeTheTimeOut) {
    ASSERT_TRUE(sandbox.publishHTTPService("Kiosk web"));
    auto test = OlvaneTest::make({5.0});
    Outcome outcome;
    const auto begin = std::chrono::steady_clock::now();
    test->start(outcome.handler());
    ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
    // Ending before the 5 s time-out shows that the announced service, not the timer, completed
    // the test.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_EQ(outcome.kind(), OlvaneTest::Result::Kind::deviceFound);
    EXPECT_TRUE(test->completed());
    EXPECT_FALSE(test->running());
    // The predicate stays false, so this only keeps things running for 0.2 s more, in which a
    // second report would raise the count.
    spinUntil([] { return false; }, orbis::Seconds(0.2));
    EXPECT_EQ(outcome.calls, 1);  // the timer was stopped

    ScopedResultsStore store;
    RunRecord run;
    outcome.result->saveResult(run.record);
    ASSERT_EQ(store.store->olvanes.size(), 1u);
    EXPECT_TRUE(store.store->olvanes[0].foundOlvaneService);
    EXPECT_EQ(store.store->saves, 1);  // this result saves by itself
}

TEST_F(OlvaneWithDaemon, NothingAnnouncedGivesNoDevicesFoundAtTheTimeOut) {
    auto test = OlvaneTest::make({0.5});
    Outcome outcome;
    const auto begin = std::chrono::steady_clock::now();
    test->start(outcome.handler());
    ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
    // The bound is 10 ms below the 0.5 s time-out, which leaves room for a timer that fires
    // slightly early.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(490));
    EXPECT_EQ(outcome.kind(), OlvaneTest::Result::Kind::noDevicesFound);

    ScopedResultsStore store;
    RunRecord run;
    outcome.result->saveResult(run.record);
    ASSERT_EQ(store.store->olvanes.size(), 1u);
    EXPECT_FALSE(store.store->olvanes[0].foundOlvaneService);
}

TEST(OlvaneTest, WithoutADaemonTheSearchFails) {
    ScopedSystemBus bus(BusSandbox::processAddress());
    for (const bool withBus : {true, false}) {  // a bus without Avahi; no bus at all
        // Lives for one pass of the loop, so the bus of the first pass is gone before the second
        // one starts.
        std::optional<BusSandbox> sandbox;
        if (withBus) {
            sandbox.emplace();
            ASSERT_TRUE(sandbox->ready()) << sandbox->reason();
        }
        auto test = OlvaneTest::make({5.0});
        Outcome outcome;
        test->start(outcome.handler());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; })) << withBus;
        ASSERT_EQ(outcome.kind(), OlvaneTest::Result::Kind::failed) << withBus;
        EXPECT_EQ(outcome.result->error.as<OlvaneTest::OlvaneError>()->errorCase(),
                  OlvaneTest::OlvaneErrorCase::generic);
        ScopedResultsStore store;
        RunRecord run;
        outcome.result->saveResult(run.record);
        // A failed browse is no finding: it neither adds a record nor triggers a save, unlike
        // noDevicesFound, which is stored as false.
        EXPECT_TRUE(store.store->olvanes.empty());
        EXPECT_EQ(store.store->saves, 0);
    }
}

TEST(OlvaneTest, SecondStartIsRefusedAndCancelReportsNothing) {
    ScopedSystemBus bus(BusSandbox::processAddress());  // nothing listens there
    auto test = OlvaneTest::make({0.2});
    Outcome first;
    Outcome second;
    test->start(first.handler());
    // The refusal goes to the second handler inside this call, hence no waiting before the check.
    // The first browse goes on undisturbed.
    test->start(second.handler());
    ASSERT_EQ(second.calls, 1);  // at once
    EXPECT_EQ(second.result->error.as<OlvaneTest::OlvaneError>()->errorCase(),
              OlvaneTest::OlvaneErrorCase::alreadyRunning);
    EXPECT_TRUE(test->running());
    test->cancel();
    EXPECT_FALSE(test->running());
    // 0.4 s is twice the time-out of 0.2 s, so a timer or bus failure that survived the cancel
    // would have reached the first handler by now.
    spinUntil([] { return false; }, orbis::Seconds(0.4));  // past the failure and the time-out
    EXPECT_EQ(first.calls, 0);
    EXPECT_FALSE(test->completed());
    test->cancel();  // not browsing: nothing changes
    EXPECT_FALSE(test->completed());
    EXPECT_EQ(test->timeout(), 0.2);
}

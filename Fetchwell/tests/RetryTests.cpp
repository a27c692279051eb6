/*
 * Checks that a failed request is sent again after growing delays, that the sequence ends when its
 * budget is used up, and that its outcome is reported once. FlakyServer answers a set number of
 * requests per name with 503 and notes each arrival on the manual clock, so send times can be
 * compared exactly. Tests set the static Knobs, start a sequence, wait until a failure has been
 * handled and only then advance the clock. Later tests cover the link with polling and the delay
 * calculation by itself.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Chronicle/Logger.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "FetchwellTestTypes.hpp"
#include "LoopbackServer.hpp"
#include "Orbis/Clock.hpp"
#include "RunLoopSpin.hpp"

using namespace fetchwell;
using namespace fetchwelltest;

namespace {

// Reads the current orbis clock, which in these tests is the manual one. It stands still between
// advances, so arrival times are exact and do not depend on the speed of the machine.
double uptimeSeconds() {
    return std::chrono::duration<double>(orbis::Clock::current().uptime()).count();
}

// GET /flaky/<name>: status 503 with "fail <name> <n>" for the first
// failures set for that name, then 200 with "ok <name> <n>". Notes the
// clock's uptime at every arrival.
class FlakyServer {
public:
    FlakyServer() {
        server_.get(R"(/flaky/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
            std::string name = request.matches[1];
            std::lock_guard lock(mutex_);
            // Counts from 1 and includes this request. With two failures set, arrivals 1 and 2 get
            // 503 and arrival 3 gets 200; a name with no count set starts at 0 and succeeds at
            // once.
            int n = static_cast<int>(arrivals_[name].size()) + 1;
            arrivals_[name].push_back(uptimeSeconds());
            bool fails = n <= failures_[name];
            response.status = fails ? 503 : 200;
            response.set_content((fails ? "fail " : "ok ") + name + " " + std::to_string(n), "text/plain");
        });
        server_.start();
    }

    // Leaves earlier arrivals in place, so a name used before carries on counting. Tests therefore
    // give each sequence its own name.
    void failFirst(const std::string& name, int count) {
        std::lock_guard lock(mutex_);
        failures_[name] = count;
    }
    int count(const std::string& name) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(arrivals_[name].size());
    }
    // Uptimes of the arrivals, counted from the first.
    std::vector<double> arrivals(const std::string& name) {
        std::lock_guard lock(mutex_);
        std::vector<double> relative;
        // front() is read only inside the loop, so a name without arrivals gives an empty list.
        for (double at : arrivals_[name]) relative.push_back(at - arrivals_[name].front());
        return relative;
    }
    std::string url(const std::string& name) const { return server_.url("/flaky/" + name); }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<double>> arrivals_;
    std::map<std::string, int> failures_;
    vitrine::testing::LoopbackServer server_;  // last: stops first
};

// The retry values of the test requests; retryDelta is read last when a
// resend is scheduled, so its reads count the failed answers handled.
struct Knobs {
    // Static because the retry functions of the request types are static too, and atomic because a
    // sequence may read them on another thread while the test changes them.
    static inline std::atomic<double> interval{2};
    static inline std::atomic<std::int64_t> delta{3};
    static inline std::atomic<std::int64_t> maxRetries{2};
    static inline std::atomic<int> deltaReads{0};
};

struct FlakyRequest : DataGetRequestable, HTTPRetryAttempting {
    std::string url;
    static Headers sharedHeaders() { return {}; }
    static double retryInterval() { return Knobs::interval; }
    static std::int64_t maxRetryCount() { return Knobs::maxRetries; }
    static std::int64_t retryDelta() {
        // Counted on each read, so that a test can tell when a failure has been handled and it may
        // move the clock.
        ++Knobs::deltaReads;
        return Knobs::delta;
    }
};

struct PolledFlakyRequest : FlakyRequest, HTTPPolling {
    // Polled requests are created through init, without arguments, so their URL has to come from a
    // static. Tests set it before they call poll.
    static inline std::string target;
    static constexpr double pollingRate = 10;
    static std::optional<PolledFlakyRequest> init() {
        PolledFlakyRequest request;
        request.url = target;
        return request;
    }
};

// Turns a missing body into an empty string, so texts keeps one entry per response and positions
// still match the attempts.
std::string text(const DataResponse& response) {
    return response.data ? fetchwelltest::text(*response.data) : "";
}

std::vector<std::string> texts(const std::vector<DataResponse>& responses) {
    std::vector<std::string> result;
    for (const auto& response : responses) result.push_back(text(response));
    return result;
}

class RetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before anything is sent, so that arrivals and delays use the same clock. The knobs
        // are static and are reset here because the previous test may have changed them.
        orbis::Clock::setCurrent(clock);
        Knobs::interval = 2;
        Knobs::delta = 3;
        Knobs::maxRetries = 2;
        Knobs::deltaReads = 0;
    }
    void TearDown() override {
        // Stops only a poll that is running; one left over would keep sending in the next test.
        if (detail::pollTimerState(detail::pollKey<PolledFlakyRequest>())) stopPolling<PolledFlakyRequest>();
        HTTPService::shared().invalidateAndCancel();  // closes kept-alive connections before the server stops
        orbis::Clock::setCurrent(nullptr);
    }

    // Lets the resends of running sequences happen: once the k-th failed
    // answer has been handled, moves the clock on by gaps[k] and waits for
    // `name` to have been asked once more.
    void driveResends(const std::string& name, const std::vector<double>& gaps) {
        for (std::size_t k = 0; k < gaps.size(); ++k) {
            // The resend has to be scheduled before the clock moves. Advancing earlier would start
            // its delay from the later time, so it would not be due after this gap.
            ASSERT_TRUE(spinUntil([&] { return Knobs::deltaReads >= static_cast<int>(k) + 1; }))
                << "failed answer " << k + 1 << " not handled";
            clock->advance(std::chrono::duration<double>(gaps[k]));
            // With k counted from 0, k + 2 arrivals are the first send plus k + 1 resends.
            // deltaReads is compared with a running total too, so it must be 0 when a sequence
            // starts.
            ASSERT_TRUE(spinUntil([&] { return server.count(name) >= static_cast<int>(k) + 2; }))
                << "resend " << k + 1 << " not sent";
        }
    }

    // No more requests to `name`, however long one waits.
    void expectNoMoreSends(const std::string& name, int count) {
        // A year is far longer than the delays used in these tests, so a resend still waiting
        // would become due now and show up in the count.
        clock->advance(std::chrono::hours(24 * 365));
        spinFor(0.1);
        EXPECT_EQ(server.count(name), count);
    }

    std::shared_ptr<orbis::ManualClock> clock = std::make_shared<orbis::ManualClock>();
    FlakyServer server;
};

using ResultCase = HTTPRetryResult<DataResponse>::Case;

TEST_F(RetryTest, SequencesSendAfterGrowingDelaysAndReportOnce) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double interval;
        std::int64_t delta;
        std::int64_t maxRetries;
        int failures;
        std::vector<double> arrivals;  // clock time of every send, from the first
        ResultCase result;
    };
    // Attempt n + 1 has n failures before it and is followed by another while n is at most the
    // budget, after interval + n x delta. With 2, 3 and budget 2 the delays are 2, 5 and 8, hence
    // sends at 0, 2, 7 and 15. With 4 and -3 they are 4, 1 and -2, the last taken as 0.
    const Case cases[] = {
        {"first attempt succeeds", 2, 3, 2, 0, {0}, ResultCase::noFailure},
        {"success after two failures", 2, 3, 2, 2, {0, 2, 7}, ResultCase::partialFailure},
        {"budget 2: four sends", 2, 3, 2, 100, {0, 2, 7, 15}, ResultCase::totalFailure},
        {"budget 0: two sends", 2, 3, 0, 100, {0, 2}, ResultCase::totalFailure},
        {"negative budget: no resend", 2, 3, -1, 100, {0}, ResultCase::totalFailure},
        {"delta 0: equal delays", 1.5, 0, 3, 100, {0, 1.5, 3, 4.5, 6}, ResultCase::totalFailure},
        {"negative delay resends at once", 4, -3, 2, 100, {0, 4, 5, 5}, ResultCase::totalFailure},
        {"delay beyond the clock ends the sequence", 1, kMax, 5, 100, {0, 1}, ResultCase::totalFailure},
        {"interval not a number ends the sequence", nan, 0, 5, 100, {0}, ResultCase::totalFailure},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh name for each row, because the server keeps its counts for the whole test.
        std::string name = "case" + std::to_string(index++);
        Knobs::interval = c.interval;
        Knobs::delta = c.delta;
        Knobs::maxRetries = c.maxRetries;
        Knobs::deltaReads = 0;
        server.failFirst(name, c.failures);

        int calls = 0;
        std::optional<HTTPRetryResult<DataResponse>> result;
        bool onMain = false;
        sendAttemptingRetry(FlakyRequest{.url = server.url(name)}, orbis::DispatchQueue::main(),
                            [&](HTTPRetryResult<DataResponse> delivered) {
                                ++calls;
                                onMain = orbis::DispatchQueue::main().isCurrent();
                                result = std::move(delivered);
                            });
        std::vector<double> gaps;
        // Turns send times into the waits between them: {0, 2, 7, 15} gives 2, 5 and 8. A single
        // send gives no gaps, and driveResends then does nothing.
        for (std::size_t k = 1; k < c.arrivals.size(); ++k) gaps.push_back(c.arrivals[k] - c.arrivals[k - 1]);
        driveResends(name, gaps);
        ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
        expectNoMoreSends(name, static_cast<int>(c.arrivals.size()));
        // Checked after expectNoMoreSends has moved the clock and spun again, so a second report
        // would have been counted.
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMain);

        EXPECT_EQ(server.arrivals(name), c.arrivals);
        EXPECT_EQ(result->resultCase(), c.result);
        const int sends = static_cast<int>(c.arrivals.size());
        std::vector<std::string> failed;
        // The expected failures stop at whichever runs out first. With 3 sends and 2 failures set
        // these are answers 1 and 2, and the successful response must be number 3.
        for (int n = 1; n <= std::min(sends, c.failures); ++n)
            failed.push_back("fail " + name + " " + std::to_string(n));
        EXPECT_EQ(texts(result->failedResponses()), failed);
        EXPECT_EQ(result->failCount(), static_cast<std::int64_t>(failed.size()));
        if (c.result == ResultCase::totalFailure) {
            EXPECT_FALSE(result->successfulResponse());
        } else {
            ASSERT_TRUE(result->successfulResponse());
            EXPECT_EQ(text(*result->successfulResponse()), "ok " + name + " " + std::to_string(sends));
        }
        for (const auto& response : result->failedResponses()) {
            auto* error = response.result.error().as<HTTPResponseError>();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->status(), HTTPStatus::serviceUnavailable);
        }
    }
}

TEST_F(RetryTest, MaxRetryCountIsReadAtEveryAttempt) {
    Knobs::maxRetries = 5;
    server.failFirst("shrinking", 100);
    std::optional<HTTPRetryResult<DataResponse>> result;
    sendAttemptingRetry(FlakyRequest{.url = server.url("shrinking")},
                        [&](HTTPRetryResult<DataResponse> delivered) { result = std::move(delivered); });
    // By now the first attempt has read the budget of 5 and scheduled its resend. Lowering the
    // budget therefore affects only the second attempt, whose one earlier failure exceeds 0.
    ASSERT_TRUE(spinUntil([&] { return Knobs::deltaReads == 1; }));
    Knobs::maxRetries = 0;  // the second attempt has one failure before it
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->resultCase(), ResultCase::totalFailure);
    EXPECT_EQ(result->failCount(), 2);
    expectNoMoreSends("shrinking", 2);
}

TEST_F(RetryTest, TwoSequencesKeepTheirOwnFailures) {
    Knobs::interval = 1;
    Knobs::delta = 0;
    Knobs::maxRetries = 3;
    server.failFirst("a", 1);
    server.failFirst("b", 2);
    // A queue other than the main one, so the callbacks may run while the test thread reads a and
    // b. Hence the mutex around both.
    orbis::DispatchQueue results("test.retry.results");
    std::mutex mutex;
    std::optional<HTTPRetryResult<DataResponse>> a, b;
    auto done = [&] {
        std::lock_guard lock(mutex);
        return a.has_value() && b.has_value();
    };
    sendAttemptingRetry(FlakyRequest{.url = server.url("a")}, results, [&](HTTPRetryResult<DataResponse> result) {
        std::lock_guard lock(mutex);
        a = std::move(result);
    });
    sendAttemptingRetry(FlakyRequest{.url = server.url("b")}, results, [&](HTTPRetryResult<DataResponse> result) {
        std::lock_guard lock(mutex);
        b = std::move(result);
    });
    // One read from each sequence: both first failures have been handled and both resends are due
    // 1 s later. The third read below can only come from b, since a succeeds on its second send.
    ASSERT_TRUE(spinUntil([&] { return Knobs::deltaReads == 2; }));
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(spinUntil([&] { return Knobs::deltaReads == 3; }));
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(spinUntil(done));

    std::lock_guard lock(mutex);
    EXPECT_EQ(a->resultCase(), ResultCase::partialFailure);
    EXPECT_EQ(texts(a->failedResponses()), (std::vector<std::string>{"fail a 1"}));
    EXPECT_EQ(text(*a->successfulResponse()), "ok a 2");
    EXPECT_EQ(b->resultCase(), ResultCase::partialFailure);
    EXPECT_EQ(texts(b->failedResponses()), (std::vector<std::string>{"fail b 1", "fail b 2"}));
    EXPECT_EQ(text(*b->successfulResponse()), "ok b 3");
}

// Checks that polling gets a single response per sequence, the last one, whether it succeeded or
// not. Earlier failures are not handed on.
TEST_F(RetryTest, SendFromPollHandsOnTheResponseThatEndedTheSequence) {
    struct Case {
        const char* name;
        int failures;
        std::vector<double> arrivals;
        std::string handedOn;
    };
    const Case cases[] = {
        {"alwaysfails", 100, {0, 2, 7}, "fail alwaysfails 3"},
        {"failsonce", 1, {0, 2}, "ok failsonce 2"},
    };
    // Allows three sends: after delays of 2 and 2 + 3 = 5 s they fall at 0, 2 and 7.
    Knobs::maxRetries = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Knobs::deltaReads = 0;
        server.failFirst(c.name, c.failures);
        PolledFlakyRequest request;
        request.url = server.url(c.name);
        std::vector<std::string> handed;
        sendFromPoll(request, orbis::DispatchQueue::main(),
                     [&](DataResponse response) { handed.push_back(text(response)); });
        std::vector<double> gaps;
        for (std::size_t k = 1; k < c.arrivals.size(); ++k) gaps.push_back(c.arrivals[k] - c.arrivals[k - 1]);
        driveResends(c.name, gaps);
        ASSERT_TRUE(spinUntil([&] { return !handed.empty(); }));
        expectNoMoreSends(c.name, static_cast<int>(c.arrivals.size()));
        EXPECT_EQ(handed, std::vector<std::string>{c.handedOn});
        EXPECT_EQ(server.arrivals(c.name), c.arrivals);
    }
}

TEST_F(RetryTest, PollTickOfARetryingTypeRetriesAndReachesTheHandlers) {
    Knobs::maxRetries = 1;
    server.failFirst("ticked", 1);
    PolledFlakyRequest::target = server.url("ticked");
    std::vector<std::string> handled;
    poll<PolledFlakyRequest>(
        [&](const PolledFlakyRequest&, const DataResponse& response) { handled.push_back(text(response)); });
    // Exactly one polling interval, so one tick fires. The 2 s added for the resend stay below the
    // next 10 s, which keeps a second tick out of the counts.
    clock->advance(std::chrono::seconds(10));
    ASSERT_TRUE(spinUntil([&] { return server.count("ticked") == 1; }));
    driveResends("ticked", {2});
    // The resend is a polled send, whose response reaches the handlers; the
    // tick then hands on the same response once more.
    ASSERT_TRUE(spinUntil([&] { return handled.size() == 2; }));
    // The failed first attempt is absent: in a sequence started by a tick, the handlers do not see
    // it.
    EXPECT_EQ(handled, (std::vector<std::string>{"ok ticked 2", "ok ticked 2"}));
    EXPECT_EQ(server.arrivals("ticked"), (std::vector<double>{0, 2}));
}

TEST_F(RetryTest, EveryAttemptOfAPolledTypeGoesThroughThePolledSend) {
    Knobs::maxRetries = 1;
    server.failFirst("explicit", 1);
    // poll needs a target, but the clock moves only 2 s in this test, so no tick comes due and
    // this URL is never asked.
    PolledFlakyRequest::target = server.url("unused");
    std::vector<std::string> handled;
    poll<PolledFlakyRequest>(
        [&](const PolledFlakyRequest&, const DataResponse& response) { handled.push_back(text(response)); });
    PolledFlakyRequest request;
    request.url = server.url("explicit");
    std::optional<HTTPRetryResult<DataResponse>> result;
    sendAttemptingRetry(request, orbis::DispatchQueue::main(),
                        [&](HTTPRetryResult<DataResponse> delivered) { result = std::move(delivered); });
    driveResends("explicit", {2});
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->resultCase(), ResultCase::partialFailure);
    // For a sequence started by hand both attempts reach the poll handlers, the failed one
    // included, while the caller still gets the combined result.
    EXPECT_EQ(handled, (std::vector<std::string>{"fail explicit 1", "ok explicit 2"}));
    EXPECT_EQ(server.count("unused"), 0);
}

TEST(RetryDelayTests, GrowsByDeltaAndRefusesWhatCannotBeScheduled) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double interval;
        std::int64_t n;
        std::int64_t delta;
        std::optional<double> delay;
    };
    // The delay is interval + n x delta, for example 2 + 3 x 3 = 11. A finite negative delay
    // becomes 0, but one that is infinite or not a number is refused with std::nullopt, as is an
    // overflow in the product. The row with n = 1 and kMax does not overflow there; its sum is
    // simply too long for the clock.
    const Case cases[] = {
        {2, 0, 3, 2},
        {2, 3, 3, 11},
        {1.5, 5, 0, 1.5},
        {4, 2, -3, 0},                         // negative: at once
        {-5, 0, 0, 0},                         //
        {1, 2, kMax, std::nullopt},            // product overflows
        {1, -1, kMin, std::nullopt},           // product overflows
        {1, 1, kMax, std::nullopt},            // longer than the clock holds
        {std::nan(""), 0, 1, std::nullopt},    //
        {inf, 0, 1, std::nullopt},             //
        {-inf, 0, 1, std::nullopt},            //
        {0, 1'000'000, 1'000, 1'000'000'000},  // about 32 years: still fine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " + " << c.n << " x " << c.delta);
        EXPECT_EQ(detail::retryDelay(c.interval, c.n, c.delta), c.delay);
    }
}

TEST(RetryResultTests, AResultWithoutResponseIsAFault) {
    const std::string text = "Hit completion without some sort response. This is an invalid state.";
    // Matches module, text and level together, so the count covers only this one fault.
    auto faults = [&] {
        return chronicle::Logger::entries([&](const chronicle::LogEntry& entry) {
                   return entry.module == "com.kelda.vzr.Fetchwell" && entry.text == text &&
                          entry.level == chronicle::LogLevel::fault;
               })
            .size();
    };
    // Other code in the process may have logged the same fault already, so the test compares
    // counts before and after instead of expecting exactly one.
    const std::size_t before = faults();
    // An empty totalFailure holds neither a success nor a failed response, so there is nothing to
    // hand on. The function logs a fault and returns a response built around an error, so its
    // caller still receives one.
    DataResponse response = detail::responseEndingSequence(HTTPRetryResult<DataResponse>::totalFailure({}));
    EXPECT_EQ(faults(), before + 1);
    auto* error = response.result.error().as<HTTPUnknownError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), HTTPUnknownError::Case::completionWithoutResponseFromPolling);
    EXPECT_EQ(error->position().function, "sendFromPoll(completionQueue:completion:)");
    EXPECT_FALSE(response.data);
    EXPECT_EQ(response.urlResponse, nullptr);
}

}  // namespace

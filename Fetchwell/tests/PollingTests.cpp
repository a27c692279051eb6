/*
 * Tests polling of request types, and the timer beneath it, on a manual clock against a loopback
 * server. Advancing the clock makes ticks due; a tick asks the polled type's init() for a request,
 * then shouldFirePoll(), sends it and passes the response to the handlers, which append to calls
 * on the main queue. Polling belongs to a type, not to an object, so static knobs steer it and are
 * reset before each test. Effects arrive asynchronously: tests spin until an expected one shows,
 * and spin for a short fixed time to show that nothing happened.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Chronicle/Logger.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "FetchwellTestTypes.hpp"
#include "LoopbackServer.hpp"
#include "Orbis/Clock.hpp"
#include "RunLoopSpin.hpp"

using namespace fetchwell;
using namespace fetchwelltest;
using vitrine::testing::StandardLoopbackServer;
using namespace std::chrono_literals;

namespace {

// What a polled test type reads at each tick, and how often it was asked.
// Every test is a new generation: answers to an earlier test's requests,
// cancelled when it ended, may still arrive, and handlers skip them.
template <class Self>
struct PollKnobs {
    // Static members of a template exist once for each Self, so one polled type's knobs don't
    // affect another's. This one keeps rising over the whole run, while reset() puts the others
    // back to their defaults.
    static inline std::atomic<int> currentGeneration{0};
    static inline std::atomic<double> rate{10};
    static inline std::atomic<bool> fire{true};
    static inline std::atomic<bool> produce{true};
    static inline std::atomic<int> inits{0};
    static inline std::atomic<int> fireReads{0};
    // Guards target, which as a string can't be a simple atomic like the other knobs.
    static inline std::mutex mutex;
    static inline std::string target;

    // An interval in seconds, not a frequency: with 10, ticks fall at 10, 20 and 30 seconds.
    static double pollingRate() { return rate; }
    static bool shouldFirePoll() {
        ++fireReads;
        return fire;
    }
    // Counts the call before it looks at produce, so inits also covers ticks that yield no
    // request.
    static std::optional<Self> init() {
        ++inits;
        if (!produce) return std::nullopt;
        std::lock_guard lock(mutex);
        return make(target);
    }
    // Stamps the request with the current generation, which recorder() later compares to tell this
    // test's responses from stale ones.
    static Self make(std::string url) {
        Self request;
        request.url = std::move(url);
        request.generation = currentGeneration;
        return request;
    }
    // Raising the generation makes requests built before this call stale. The target is replaced
    // under the lock because init() reads it under the same lock.
    static void reset(std::string url) {
        ++currentGeneration;
        rate = 10;
        fire = true;
        produce = true;
        inits = 0;
        fireReads = 0;
        std::lock_guard lock(mutex);
        target = std::move(url);
    }
};

// Passing itself to PollKnobs gives the type its own counters and the static functions that
// polling calls.
struct PolledRequest : DataGetRequestable, HTTPPolling, PollKnobs<PolledRequest> {
    std::string url;
    int generation = 0;
    // When false, the request is declined: nothing is sent and the caller's completion isn't
    // called.
    bool shouldSend = true;
    static Headers sharedHeaders() { return {}; }
};

struct MockPolledRequest : DataGetRequestable, HTTPPolling, HTTPMockable, PollKnobs<MockPolledRequest> {
    std::string url;
    int generation = 0;
    static Headers sharedHeaders() { return {}; }
    // The body of the answer while Fetchwell::isMocked is set; otherwise requests of this type go
    // to the server.
    static std::optional<bedrock::Data> mockResponseData() { return bytes("canned"); }
};

// No test calls poll() with this type, so it has no timer when the fault test begins.
struct UnpolledRequest : DataGetRequestable, HTTPPolling, PollKnobs<UnpolledRequest> {
    std::string url;
    int generation = 0;
    static Headers sharedHeaders() { return {}; }
};

// An empty result means the type isn't being polled; otherwise its timer is either resumed or
// suspended.
template <class R>
std::optional<TimerHandler::State> timerState() {
    return detail::pollTimerState(detail::pollKey<R>());
}

// The check is needed because stopPolling() logs a fault for a type that isn't polled.
template <class R>
void stopIfPolled() {
    if (timerState<R>()) stopPolling<R>();
}

// A response without a URL gives an empty path, so a recorder still notes the call.
std::string pathOf(const DataResponse& response) {
    return response.url ? response.url->path() : "";
}

std::string body(const DataResponse& response) {
    return response.data ? text(*response.data) : "";
}

// The log may already hold the same text from earlier, so callers compare counts taken before and
// after a step.
std::size_t faultsSaying(const std::string& text) {
    return chronicle::Logger::entries([&](const chronicle::LogEntry& entry) {
               return entry.module == "com.kelda.vzr.Fetchwell" && entry.level == chronicle::LogLevel::fault &&
                      entry.text == text;
           })
        .size();
}

class PollingTest : public ::testing::Test {
protected:
    // The manual clock has to be in place before a poll starts, so that its timer runs on test
    // time.
    void SetUp() override {
        orbis::Clock::setCurrent(clock);
        PolledRequest::reset(server.url("/item"));
        MockPolledRequest::reset(server.url("/item"));
        UnpolledRequest::reset(server.url("/item"));
    }
    // All this state outlives a test: the polls, the mock flag, the shared service and the current
    // clock. Polls stop before the service is cancelled, so that ticks don't send new requests in
    // between.
    void TearDown() override {
        stopIfPolled<PolledRequest>();
        stopIfPolled<MockPolledRequest>();
        stopIfPolled<UnpolledRequest>();
        Fetchwell::isMocked = false;
        HTTPService::shared().invalidateAndCancel();
        orbis::Clock::setCurrent(nullptr);
    }

    // A handler that notes "<name> <what>", by default "<name> <path>".
    template <class R>
    PollingHandler<R> recorder(const std::string& name, std::function<std::string(const DataResponse&)> what = pathOf) {
        // The handler captures the fixture, so it must not be called after the fixture is gone.
        // TearDown stops the polls for that reason.
        return [this, name, what](const R& request, const typename R::Response& response) {
            if (request.generation != R::currentGeneration) return;
            // Being on the main queue is what lets calls be a plain vector without a lock.
            EXPECT_TRUE(orbis::DispatchQueue::main().isCurrent());
            calls.push_back(name + " " + what(response));
        };
    }

    std::shared_ptr<orbis::ManualClock> clock = std::make_shared<orbis::ManualClock>();
    StandardLoopbackServer server;
    std::vector<std::string> calls;  // on the main queue only
};

TEST_F(PollingTest, TicksComeEveryPollingRateAndReachTheHandlersInOrder) {
    poll<PolledRequest>(recorder<PolledRequest>("first"));
    PolledRequest::rate = 5;  // read once, when the poll starts
    // A second poll() of the same type adds a handler to the running timer and doesn't start
    // another.
    poll<PolledRequest>(recorder<PolledRequest>("second"));
    EXPECT_EQ(timerState<PolledRequest>(), TimerHandler::State::resumed);

    // Just short of the first tick at 10, so neither init() nor a handler may have run.
    clock->advance(9.9s);
    spinFor(0.1);
    EXPECT_EQ(PolledRequest::inits, 0);
    EXPECT_TRUE(calls.empty());

    // The clock reaches 10. One request is made, and its single response goes to both handlers.
    clock->advance(0.1s);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"first /item", "second /item"}));

    // The clock goes from 10 to 35. Two ticks with two handlers add four entries, 2 + 4 = 6; the
    // later rate of 5 would have given more.
    clock->advance(25s);  // ticks at 20 and 30
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 6; }));
    EXPECT_EQ(PolledRequest::inits, 3);
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(PollingTest, APollWithoutHandlersStillSends) {
    poll<PolledRequest>();
    clock->advance(10s);
    // With no handler to note the response, the server's count is the visible sign of the tick.
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
}

TEST_F(PollingTest, TicksWithoutARequestOrNotFiringSendNothing) {
    poll<PolledRequest>(recorder<PolledRequest>("handler"));
    PolledRequest::produce = false;
    clock->advance(30s);
    ASSERT_TRUE(spinUntil([&] { return PolledRequest::inits == 3; }));
    // A tick without a request ends there, so shouldFirePoll() isn't asked.
    EXPECT_EQ(PolledRequest::fireReads, 0);

    PolledRequest::produce = true;
    PolledRequest::fire = false;
    // From 30 to 50, ticks at 40 and 50 ask both functions: fireReads becomes 2 and inits 3 + 2 =
    // 5.
    clock->advance(20s);
    ASSERT_TRUE(spinUntil([&] { return PolledRequest::fireReads == 2; }));
    EXPECT_EQ(PolledRequest::inits, 5);
    // Leaves time for a request sent by mistake to reach the server before it is counted.
    spinFor(0.1);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(timerState<PolledRequest>(), TimerHandler::State::resumed);
}

TEST_F(PollingTest, APolledSendPausesTheTimerUntilItsResponse) {
    poll<PolledRequest>(recorder<PolledRequest>("handler"));
    std::optional<TimerHandler::State> stateInCompletion;
    send(PolledRequest::make(server.url("/slow")), [&](DataResponse response) {
        stateInCompletion = timerState<PolledRequest>();
        calls.push_back("completion " + pathOf(response));
    });
    // The timer is suspended by the time send() returns, not when the request reaches the server.
    EXPECT_EQ(timerState<PolledRequest>(), TimerHandler::State::suspended);
    // The server holds /slow until release(), so the response can't come while the clock is moved.
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));

    clock->advance(25s);  // ticks due at 10 and 20 are held back
    spinFor(0.1);
    EXPECT_EQ(PolledRequest::inits, 0);

    server.release();
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 3; }));  // the held-back tick comes once
    EXPECT_EQ(calls, (std::vector<std::string>{"completion /slow", "handler /slow", "handler /item"}));
    // The timer runs again by the time the caller's completion is called, and that completion
    // comes before the polling handler.
    EXPECT_EQ(stateInCompletion, TimerHandler::State::resumed);
    spinFor(0.1);
    EXPECT_EQ(PolledRequest::inits, 1);

    // The clock goes from 25 to 30. The late tick didn't shift the schedule, or the next one would
    // not be due yet.
    clock->advance(5s);  // the schedule goes on: next tick at 30
    ASSERT_TRUE(spinUntil([&] { return PolledRequest::inits == 2; }));
}

TEST_F(PollingTest, APolledSendThatWillNotBeAnsweredLeavesTheTimerRunning) {
    poll<PolledRequest>(recorder<PolledRequest>("handler"));
    bool completed = false;
    PolledRequest declined = PolledRequest::make(server.url("/item"));
    declined.shouldSend = false;
    send(declined, [&](DataResponse) { completed = true; });
    // A declined send has no response to resume the timer, so suspending for it would end the
    // polling for good.
    EXPECT_EQ(timerState<PolledRequest>(), TimerHandler::State::resumed);
    clock->advance(10s);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
    // The single request is that of the tick at 10.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(completed);
}

TEST_F(PollingTest, StoppingDropsTheHandlersAndANewPollStartsAfresh) {
    poll<PolledRequest>(recorder<PolledRequest>("old"));
    std::vector<std::string> completions;
    // Is still in flight when polling stops, so its response arrives with no poll left.
    send(PolledRequest::make(server.url("/slow")),
         [&](DataResponse response) { completions.push_back(pathOf(response)); });
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    stopPolling<PolledRequest>();
    EXPECT_FALSE(timerState<PolledRequest>());

    server.release();
    // Stopping doesn't cancel the send: the caller still gets its response, while the dropped
    // handler doesn't.
    ASSERT_TRUE(spinUntil([&] { return completions.size() == 1; }));
    // The old schedule would have ticked at 10, 20 and 30.
    clock->advance(30s);
    spinFor(0.1);
    EXPECT_TRUE(calls.empty()) << "the old handler was called";
    EXPECT_EQ(PolledRequest::inits, 0);

    PolledRequest::rate = 4;
    poll<PolledRequest>(recorder<PolledRequest>("new"));
    // The new poll reads the rate again and counts from its own start at 30, so its first tick is
    // at 34.
    clock->advance(4s);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls, std::vector<std::string>{"new /item"});
}

TEST_F(PollingTest, WhileMockedTicksAnswerFromCannedValuesAndSendsOnlyTheCaller) {
    Fetchwell::isMocked = true;
    poll<MockPolledRequest>(recorder<MockPolledRequest>("handler", body));
    clock->advance(10s);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls, std::vector<std::string>{"handler canned"});

    std::optional<std::string> answered;
    send(MockPolledRequest::make(server.url("/item")), [&](DataResponse response) { answered = body(response); });
    // Unlike a send over the network, a mocked one leaves the timer running.
    EXPECT_EQ(timerState<MockPolledRequest>(), TimerHandler::State::resumed);
    ASSERT_TRUE(spinUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(*answered, "canned");
    spinFor(0.1);
    EXPECT_EQ(calls.size(), 1u) << "a mocked send reaches the caller alone";
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(PollingTest, NotMockedAMockableTypeTicksToTheNetwork) {
    // The mock flag is off here, so being mockable doesn't by itself keep a type from the network.
    poll<MockPolledRequest>(recorder<MockPolledRequest>("handler"));
    clock->advance(10s);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls, std::vector<std::string>{"handler /item"});
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(PollingTest, StoppingOrExtendingAnUnpolledTypeIsAFault) {
    const std::string notPolling = "Not currently polling UnpolledRequest.Type";
    const std::string noHandler = "Polling handler should already be provided UnpolledRequest.Type";
    const std::size_t notPollingBefore = faultsSaying(notPolling);
    const std::size_t noHandlerBefore = faultsSaying(noHandler);

    stopPolling<UnpolledRequest>();
    EXPECT_EQ(faultsSaying(notPolling), notPollingBefore + 1);
    // Stopping a type that isn't polled logs the fault and leaves no timer behind.
    EXPECT_FALSE(timerState<UnpolledRequest>());

    addPollingHandler<UnpolledRequest>(recorder<UnpolledRequest>("added"));
    EXPECT_EQ(faultsSaying(noHandler), noHandlerBefore + 1);
    // Adding a handler to an unpolled type is logged as a fault, yet it starts the poll. The
    // second addition then finds one running and logs nothing.
    EXPECT_EQ(timerState<UnpolledRequest>(), TimerHandler::State::resumed);
    addPollingHandler<UnpolledRequest>(recorder<UnpolledRequest>("again"));
    EXPECT_EQ(faultsSaying(noHandler), noHandlerBefore + 1);

    clock->advance(10s);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"added /item", "again /item"}));
}

// ---------------------------------------------------------------------------

class TimerHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { orbis::Clock::setCurrent(clock); }
    void TearDown() override { orbis::Clock::setCurrent(nullptr); }

    // The callback captures the fixture, so timers have to end before it does; the tests hold them
    // in local variables.
    std::shared_ptr<TimerHandler> make(double interval) {
        return TimerHandler::make(interval, [this] { ++ticks; });
    }

    std::shared_ptr<orbis::ManualClock> clock = std::make_shared<orbis::ManualClock>();
    std::atomic<int> ticks{0};
};

TEST_F(TimerHandlerTest, SuspendHoldsTicksBackAndResumeDeliversOneThatFellDue) {
    auto timer = make(5);
    EXPECT_EQ(timer->state(), TimerHandler::State::resumed);
    clock->advance(5s);
    ASSERT_TRUE(spinUntil([&] { return ticks == 1; }));

    // Suspending twice, like resuming twice below, is allowed and leaves the state as one call
    // would.
    timer->suspend();
    timer->suspend();
    EXPECT_EQ(timer->state(), TimerHandler::State::suspended);
    // The clock goes from 5 to 17, past the ticks due at 10 and 15.
    clock->advance(12s);
    spinFor(0.1);
    EXPECT_EQ(ticks, 1);

    timer->resume();
    timer->resume();
    EXPECT_EQ(timer->state(), TimerHandler::State::resumed);
    // Both missed ticks come as a single one.
    ASSERT_TRUE(spinUntil([&] { return ticks == 2; }));
    spinFor(0.1);
    EXPECT_EQ(ticks, 2);
    clock->advance(3s);  // the schedule goes on: 20
    ASSERT_TRUE(spinUntil([&] { return ticks == 3; }));

    // Dropping the last reference ends the timer. The clock then goes from 20 to 40, where four
    // more ticks would have been due.
    timer.reset();
    clock->advance(20s);
    spinFor(0.1);
    EXPECT_EQ(ticks, 3);
}

TEST_F(TimerHandlerTest, IntervalsThatCannotBeScheduledNeverTick) {
    // Zero, negative and non-finite intervals give no usable next tick, and 1e12 seconds is over
    // 31,000 years.
    const double intervals[] = {0, -1, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(), 1e12};
    std::vector<std::shared_ptr<TimerHandler>> timers;
    // The timers are kept alive, because one that is released doesn't tick and would prove
    // nothing.
    for (double interval : intervals) timers.push_back(make(interval));
    clock->advance(std::chrono::hours(24 * 365));
    spinFor(0.1);
    EXPECT_EQ(ticks, 0);
    // Such a timer still reports resumed, so its state doesn't tell whether it can tick.
    for (const auto& timer : timers) EXPECT_EQ(timer->state(), TimerHandler::State::resumed);
}

}  // namespace

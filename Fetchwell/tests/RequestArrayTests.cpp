/*
 * Exercises sending a whole array of requests, in parallel or one after another, and checks what
 * reaches the per-response update callback and the batch completion. Requests go through
 * sendBatch, which ties both callbacks to one shared Recorder; the test then spins until the
 * recorder has seen the expected completions and compares its event strings. Mocked
 * NumberedRequests give control over response times, while LoopbackRequests reach a real local
 * server whose request count shows what was sent. Mocking and the current clock are process-wide,
 * so the fixture sets and resets them around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// Answers from its mock values with its id as the body. The URL is a closed
// loopback port, so nothing leaves the machine should mocking be off.
struct NumberedRequest : DataGetRequestable, HTTPMockable {
    int id = 0;
    // Seconds on orbis::Clock before the mock answers. Under a ManualClock a positive delay passes
    // only when the test advances the clock, while 0 is answered without any advance.
    double mockResponseTime = 0;
    double timeoutInterval = 60;
    static constexpr const char* url = "http://127.0.0.1:9/numbered";
    static Headers sharedHeaders() { return {}; }
    std::optional<bedrock::Data> mockResponseData() const { return bytes(std::to_string(id)); }
};

// Not HTTPMockable, so it goes over real HTTP to the loopback server even while
// Fetchwell::isMocked is true. A request with shouldSend false produces no response at all.
struct LoopbackRequest : DataGetRequestable {
    std::string url;
    bool shouldSend = true;
    double timeoutInterval = 10;
    static Headers sharedHeaders() { return {}; }
};

// Recorder calls tag for either request type and relies on these overloads. A LoopbackRequest is
// named by the last component of its path, so a URL ending in "/missing" gives "missing".
std::string tag(const NumberedRequest& request) {
    return std::to_string(request.id);
}
std::string tag(const LoopbackRequest& request) {
    return request.url.substr(request.url.rfind('/') + 1);
}

bool isTimeOut(const DataResponse& response) {
    // The cast yields null for a success or for another kind of error, and the && chain stops
    // there before the error is read.
    auto* error = response.result.error().as<HTTPResponseError>();
    return error && error->errorCase() == HTTPResponseErrorCase::unacceptableStatus &&
           error->status() == HTTPStatus::requestTimeout;
}

// "timeout" for the serial time-out response, else the body text.
std::string label(const DataResponse& response) {
    // Has to come first: the serial time-out response carries no data, so it would otherwise be
    // labelled "no data".
    if (isTimeOut(response)) return "timeout";
    return response.data ? text(*response.data) : "no data";
}

// What one or more batches reported, in order: "update <request>:<response>"
// for every update, "done" for every completion.
template <class R>
struct Recorder {
    // Guards the fields below, because callbacks may run off the main thread. Tests read delivered
    // and lastResponses directly, without the lock, but only after awaitCompletions has returned.
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::vector<std::string>> delivered;
    std::vector<DataResponse> lastResponses;
    // The flags answer different questions. After one event on the main thread and one off it,
    // everOnMain is true and alwaysOnMain is false; with no events both keep these starting
    // values.
    bool everOnMain = false;
    bool alwaysOnMain = true;

    // The returned callback shares ownership of the recorder, so an answer arriving after the
    // batch has completed, or even after the test body has ended, still writes to a live object.
    static ArrayUpdate<R> update(const std::shared_ptr<Recorder>& self) {
        return [self](const R& request, const DataResponse& response) {
            self->note("update " + tag(request) + ":" + label(response));
        };
    }
    static ArrayCompletion<R> completion(const std::shared_ptr<Recorder>& self) {
        return [self](std::vector<DataResponse> responses) {
            std::vector<std::string> labels;
            for (const DataResponse& response : responses) labels.push_back(label(response));
            // Runs before the lock is taken because note locks the same non-recursive mutex and
            // would deadlock under it. It also means that once completions() has grown, "done" is
            // already in the event list.
            self->note("done");
            std::lock_guard lock(self->mutex);
            self->delivered.push_back(std::move(labels));
            self->lastResponses = std::move(responses);
        };
    }

    void note(std::string event) {
        bool onMain = orbis::DispatchQueue::isMainThread();
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        everOnMain = everOnMain || onMain;
        alwaysOnMain = alwaysOnMain && onMain;
    }
    std::size_t completions() {
        std::lock_guard lock(mutex);
        return delivered.size();
    }
    std::vector<std::string> eventList() {
        std::lock_guard lock(mutex);
        return events;
    }
    // Waits for the given number of completions, then a little longer for any extra one.
    bool awaitCompletions(std::size_t count) {
        // Spinning instead of blocking lets main-queue callbacks run on this thread. The exact
        // count is compared only after the extra spin, so a completion delivered twice gives
        // false.
        bool reached = spinUntil([&] { return completions() >= count; }, 10);
        spinFor(0.05);
        return reached && completions() == count;
    }
};

class RequestArrayTest : public ::testing::Test {
protected:
    void SetUp() override { Fetchwell::isMocked = true; }
    // Closes the kept connections, so the server stops at once.
    void TearDown() override {
        // Mocking and the clock outlive the fixture, so a value left behind here would change how
        // later tests in the same process behave.
        Fetchwell::isMocked = false;
        orbis::Clock::setCurrent(nullptr);
        HTTPService::shared().invalidateAndCancel();
    }

    // From this call on, mocked response times pass only through advance on the returned clock.
    // TearDown removes it again.
    std::shared_ptr<orbis::ManualClock> installManualClock() {
        auto clock = std::make_shared<orbis::ManualClock>(orbis::Date{700000000});
        orbis::Clock::setCurrent(clock);
        return clock;
    }

    // Hands the same recorder to both callbacks, so updates and the completion land in one ordered
    // list. Passing std::nullopt as the queue asks for callbacks without a completion queue, which
    // the tests expect off the main thread.
    template <class R>
    void sendBatch(const std::vector<R>& requests, bool parallel, const std::shared_ptr<Recorder<R>>& recorder,
                   CompletionQueue queue = orbis::DispatchQueue::main()) {
        send(requests, std::move(queue), parallel, Recorder<R>::update(recorder), Recorder<R>::completion(recorder));
    }

    // GoogleTest builds a new fixture for every test, so requestCount starts afresh each time. The
    // member is destroyed after TearDown, when the client's connections have already been closed.
    StandardLoopbackServer server;
};

using Events = std::vector<std::string>;
using Labels = std::vector<std::string>;

}  // namespace

TEST(ThreadSafeArrayTest, QueueLabelsNameTheResponseType) {
    EXPECT_EQ(ThreadSafeArray<DataResponse>().queue().label(),
              "com.kelda.fetchwell.ThreadSafeArray<DataResponse>.queue");
    EXPECT_EQ(ThreadSafeArray<JSONResponse<Item>>().queue().label(),
              "com.kelda.fetchwell.ThreadSafeArray<JSONResponse<Item>>.queue");
    EXPECT_EQ(serialArrayQueue().label(), "com.kelda.fetchwell.httprequestable.array.serial");
    // Both calls must give the same queue. Serial batches from separate callers can only line up
    // behind one another if they share it.
    EXPECT_TRUE(serialArrayQueue() == serialArrayQueue());
}

TEST(ThreadSafeArrayTest, AppendsFromManyThreadsAllLandAndAHandedOutListStaysAsItWas) {
    ThreadSafeArray<int> array;
    array.append(-1);
    std::vector<int> early = array.array();

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&array, t] {
            // The value encodes its origin: 2037 is append 37 of thread 2, so value / 1000 gives
            // the thread back. With the first -1 the total comes to 1 + 4 x 100 = 401.
            for (int i = 0; i < 100; ++i) array.append(t * 1000 + i);
        });
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(early, std::vector<int>{-1});
    std::vector<int> all = array.array();
    ASSERT_EQ(all.size(), 401u);
    // Each thread's appends keep their order.
    for (int t = 0; t < 4; ++t) {
        int last = -1;
        // Integer division truncates towards zero, so -1 / 1000 is 0 and the initial element would
        // pass for one of thread 0. The value >= 0 test keeps it out; otherwise -1 would be
        // compared with last, also -1, and fail.
        for (int value : all)
            if (value / 1000 == t && value >= 0) {
                EXPECT_GT(value, last);
                last = value;
            }
    }
}

// serialWaitLimit cuts fractions off, so 2.9 becomes 2 s and 0.5 becomes no wait. Negative values
// and NaN also give 0, while std::nullopt stands for waiting without a limit.
TEST(RequestArrayWaitTest, SerialWaitIsTheTimeOutInWholeSeconds) {
    struct Case {
        double timeoutInterval;
        std::optional<std::chrono::seconds> limit;
    };
    // Finite, yet far more than std::chrono::seconds can count, so it has to be treated like
    // infinity instead of being converted.
    const double huge = 1e300;
    const Case cases[] = {
        {2.9, 2s},
        {1.0, 1s},
        {60, 60s},
        {0.5, 0s},
        {0, 0s},
        {-3, 0s},
        {std::nan(""), 0s},
        {1e9, std::chrono::seconds(1000000000)},
        {huge, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), 0s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeoutInterval);
        EXPECT_EQ(detail::serialWaitLimit(c.timeoutInterval), c.limit);
    }
}

TEST_F(RequestArrayTest, AnEmptyArrayCompletesOnceAsynchronouslyWithAnEmptyList) {
    for (bool parallel : {true, false})
        for (bool withQueue : {true, false}) {
            SCOPED_TRACE(std::string(parallel ? "parallel" : "serial") + (withQueue ? ", main queue" : ", no queue"));
            auto recorder = std::make_shared<Recorder<NumberedRequest>>();
            // The explicit CompletionQueue gives the conditional expression a common type; a
            // DispatchQueue and std::nullopt alone have none.
            CompletionQueue queue = withQueue ? CompletionQueue(orbis::DispatchQueue::main()) : std::nullopt;
            sendBatch(std::vector<NumberedRequest>{}, parallel, recorder, queue);
            // Without a queue it may already have run on the pool, but never on this thread.
            if (withQueue) {
                // The test has not spun yet, so a completion queued on the main queue cannot have
                // run. A count above 0 would mean that send called it directly.
                EXPECT_EQ(recorder->completions(), 0u) << "completed inside the call";
            }
            ASSERT_TRUE(recorder->awaitCompletions(1));
            EXPECT_EQ(recorder->eventList(), Events{"done"});
            EXPECT_EQ(recorder->delivered[0], Labels{});
            EXPECT_EQ(recorder->alwaysOnMain, withQueue);
        }
}

TEST_F(RequestArrayTest, ParallelSendsAllAtOnceAndListsResponsesInArrivalOrderAfterTheirUpdates) {
    auto clock = installManualClock();
    auto recorder = std::make_shared<Recorder<NumberedRequest>>();
    std::vector<NumberedRequest> requests{
        {.id = 1, .mockResponseTime = 0.2}, {.id = 2, .mockResponseTime = 0.3}, {.id = 3, .mockResponseTime = 0.1}};
    sendBatch(requests, true, recorder);
    // Real time passes here but the manual clock stands still, so not even the 0.1 s answer is due
    // and the event list must stay empty.
    spinFor(0.05);
    EXPECT_TRUE(recorder->eventList().empty());

    // 0.35 s covers the longest delay, 0.3 s, but not the 0.6 s that the three would need one
    // after another. The updates then follow the due times 0.1, 0.2 and 0.3, giving 3, 1, 2.
    clock->advance(0.35s);  // all three are due: they were in flight together
    ASSERT_TRUE(recorder->awaitCompletions(1));
    EXPECT_EQ(recorder->eventList(), (Events{"update 3:3", "update 1:1", "update 2:2", "done"}));
    EXPECT_EQ(recorder->delivered[0], (Labels{"3", "1", "2"}));
    EXPECT_TRUE(recorder->alwaysOnMain);
}

TEST_F(RequestArrayTest, ParallelWithoutAQueueCompletesOffTheMainThread) {
    auto recorder = std::make_shared<Recorder<NumberedRequest>>();
    sendBatch(std::vector<NumberedRequest>{{.id = 1}, {.id = 2}}, true, recorder, std::nullopt);
    ASSERT_TRUE(recorder->awaitCompletions(1));
    EXPECT_FALSE(recorder->everOnMain);
    auto delivered = recorder->delivered[0];
    // Both mocks answer without delay on background threads, so their arrival order is open and
    // only the set of labels can be compared.
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, (Labels{"1", "2"}));
}

TEST_F(RequestArrayTest, ParallelOverTheNetworkCountsFailuresLikeAnyOtherResponse) {
    auto recorder = std::make_shared<Recorder<LoopbackRequest>>();
    sendBatch(std::vector<LoopbackRequest>{{.url = server.url("/item")}, {.url = server.url("/missing")}}, true,
              recorder);
    ASSERT_TRUE(recorder->awaitCompletions(1));
    EXPECT_EQ(server.requestCount(), 2);
    auto responses = recorder->lastResponses;
    ASSERT_EQ(responses.size(), 2u);
    // Counted instead of checked by position, since either answer may arrive first. The 404 must
    // appear in the list as a failed response and must not hold back the completion.
    int failures = 0;
    for (const DataResponse& response : responses)
        if (auto* error = response.result.error().as<HTTPResponseError>()) {
            EXPECT_EQ(error->status(), HTTPStatus::notFound);
            ++failures;
        }
    EXPECT_EQ(failures, 1);
}

// An unsent request is left out of the number of answers a parallel batch waits for. With {false}
// nothing is left to wait for, and the batch still completes once with an empty list.
TEST_F(RequestArrayTest, ParallelDoesNotWaitForARequestThatIsNotSent) {
    struct Case {
        std::vector<bool> shouldSend;
        Labels expected;
    };
    const Case cases[] = {
        {{true, false, true}, {"item", "item"}},
        {{false}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shouldSend.size());
        auto recorder = std::make_shared<Recorder<LoopbackRequest>>();
        std::vector<LoopbackRequest> requests;
        for (bool send : c.shouldSend) requests.push_back({.url = server.url("/item"), .shouldSend = send});
        sendBatch(requests, true, recorder);
        ASSERT_TRUE(recorder->awaitCompletions(1));
        Labels tags;
        // Takes the request part out of "update item:...": it starts after the 7 characters of
        // "update " and ends before the first colon.
        for (const std::string& event : recorder->eventList())
            if (event.starts_with("update ")) tags.push_back(event.substr(7, event.find(':') - 7));
        EXPECT_EQ(tags, c.expected);
        EXPECT_EQ(recorder->delivered[0].size(), c.expected.size());
    }
    // One server serves both cases: two requests left in the first and none in the second.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(RequestArrayTest, SerialSendsTheNextRequestOnlyAfterTheAnswerAndKeepsArrayOrder) {
    auto recorder = std::make_shared<Recorder<LoopbackRequest>>();
    sendBatch(std::vector<LoopbackRequest>{{.url = server.url("/slow")}, {.url = server.url("/missing")}}, false,
              recorder);
    // The slow endpoint holds its answer until server.release(), so the batch is stuck on its
    // first request. The spin that follows gives a wrongly early second request time to show up in
    // the count.
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    spinFor(0.2);
    EXPECT_EQ(server.requestCount(), 1) << "the second went out before the first answered";
    EXPECT_TRUE(recorder->eventList().empty());

    server.release();
    ASSERT_TRUE(recorder->awaitCompletions(1));
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(recorder->eventList(), (Events{"update slow:late", "update missing:nope", "done"}));
    EXPECT_EQ(recorder->delivered[0], (Labels{"late", "nope"}));
}

// Runs on the real clock with delays of 0.15, 0 and 0.05 s. Sent together these would answer in
// the order 2, 3, 1, so the order 1, 2, 3 shows that each waited its turn.
TEST_F(RequestArrayTest, SerialKeepsArrayOrderWhateverTheResponseTimes) {
    auto recorder = std::make_shared<Recorder<NumberedRequest>>();
    sendBatch(
        std::vector<NumberedRequest>{
            {.id = 1, .mockResponseTime = 0.15}, {.id = 2, .mockResponseTime = 0}, {.id = 3, .mockResponseTime = 0.05}},
        false, recorder);
    ASSERT_TRUE(recorder->awaitCompletions(1));
    EXPECT_EQ(recorder->eventList(), (Events{"update 1:1", "update 2:2", "update 3:3", "done"}));
    EXPECT_EQ(recorder->delivered[0], (Labels{"1", "2", "3"}));
    EXPECT_TRUE(recorder->alwaysOnMain);
}

// A time-out of 0.5 s is cut to 0 whole seconds, so the batch does not wait for request 1 at all.
// Its answer is due after 1 s of manual time, which has not passed, so the time-out response takes
// its place.
TEST_F(RequestArrayTest, SerialTimeOutBelowOneSecondAppendsTheTimeOutAtOnceAndTheAnswerStillReachesUpdate) {
    auto clock = installManualClock();
    auto recorder = std::make_shared<Recorder<NumberedRequest>>();
    sendBatch(std::vector<NumberedRequest>{{.id = 1, .mockResponseTime = 1, .timeoutInterval = 0.5},
                                           {.id = 2, .mockResponseTime = 0}},
              false, recorder);
    ASSERT_TRUE(recorder->awaitCompletions(1));
    // The time-out response goes into the delivered list only; update is not called for it.
    EXPECT_EQ(recorder->eventList(), (Events{"update 2:2", "done"}));
    EXPECT_EQ(recorder->delivered[0], (Labels{"timeout", "2"}));
    const DataResponse& timedOut = recorder->lastResponses.at(0);
    EXPECT_FALSE(timedOut.data.has_value());
    EXPECT_EQ(timedOut.urlResponse, nullptr);

    // Moves past the 1 s delay of request 1, which was given up by the batch but not cancelled.
    // Its answer reaches update as a third event, without a second completion.
    clock->advance(1.5s);
    ASSERT_TRUE(spinUntil([&] { return recorder->eventList().size() == 3; }));
    EXPECT_EQ(recorder->eventList().back(), "update 1:1");
    EXPECT_EQ(recorder->completions(), 1u);
}

// Unlike a parallel batch, a serial one does wait for a request that is never sent. The limit of
// 1.9 s is cut to 1 s, after which the time-out response stands in for the answer.
TEST_F(RequestArrayTest, SerialWaitsTheWholeSecondsOfTheTimeOutForARequestThatIsNotSent) {
    auto recorder = std::make_shared<Recorder<LoopbackRequest>>();
    auto start = std::chrono::steady_clock::now();
    sendBatch(std::vector<LoopbackRequest>{{.url = server.url("/item"), .shouldSend = false, .timeoutInterval = 1.9}},
              false, recorder);
    ASSERT_TRUE(recorder->awaitCompletions(1));
    // Only a lower bound is checked, so a slow machine cannot fail the test. The wait takes real
    // time, hence steady_clock and no manual clock.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(recorder->eventList(), Events{"done"});
    EXPECT_EQ(recorder->delivered[0], Labels{"timeout"});
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(RequestArrayTest, SerialWithAnUnboundedTimeOutWaitsForTheAnswer) {
    auto clock = installManualClock();
    for (double timeout : {std::numeric_limits<double>::infinity(), 1e300}) {
        SCOPED_TRACE(timeout);
        auto recorder = std::make_shared<Recorder<NumberedRequest>>();
        sendBatch(std::vector<NumberedRequest>{{.id = 7, .mockResponseTime = 5, .timeoutInterval = timeout}}, false,
                  recorder);
        // The answer is due 5 s after the mock schedules it, whenever that is:
        // the clock moves a second at a time until it comes.
        int seconds = 0;
        // The bound of 30 steps ends the loop should the answer never come. Each step spins
        // briefly so that a completion now due can be delivered before the clock moves again.
        while (recorder->completions() == 0 && seconds < 30) {
            clock->advance(1s);
            ++seconds;
            spinUntil([&] { return recorder->completions() > 0; }, 0.05);
        }
        EXPECT_GE(seconds, 5);
        ASSERT_TRUE(recorder->awaitCompletions(1));
        EXPECT_EQ(recorder->eventList(), (Events{"update 7:7", "done"}));
        EXPECT_EQ(recorder->delivered[0], Labels{"7"});
    }
}

TEST_F(RequestArrayTest, SerialBatchesFromDifferentCallersRunOneAfterTheOther) {
    auto recorder = std::make_shared<Recorder<NumberedRequest>>();
    sendBatch(std::vector<NumberedRequest>{{.id = 1, .mockResponseTime = 0.1}}, false, recorder);
    // The join returns once send has returned, not once the batch is done. Batch 2 has no delay
    // and would finish first if it did not queue behind the 0.1 s of batch 1.
    std::thread([&] { sendBatch(std::vector<NumberedRequest>{{.id = 2}}, false, recorder); }).join();
    ASSERT_TRUE(recorder->awaitCompletions(2));
    EXPECT_EQ(recorder->eventList(), (Events{"update 1:1", "done", "update 2:2", "done"}));
    EXPECT_EQ(recorder->delivered, (std::vector<Labels>{{"1"}, {"2"}}));
}

// The overload with only a completion has to behave like a parallel batch on the main queue. Since
// the completion runs on this thread, it can write to the locals without a lock.
TEST_F(RequestArrayTest, TheShortFormSendsInParallelAndCompletesOnTheMainQueue) {
    auto clock = installManualClock();
    std::vector<std::string> labels;
    bool onMain = false;
    send(std::vector<NumberedRequest>{{.id = 1, .mockResponseTime = 0.2}, {.id = 2, .mockResponseTime = 0.1}},
         [&](std::vector<DataResponse> responses) {
             onMain = orbis::DispatchQueue::isMainThread();
             for (const DataResponse& response : responses) labels.push_back(label(response));
         });
    // 0.25 s is enough for delays of 0.2 and 0.1 s running side by side, but not for the 0.3 s
    // they would take in sequence.
    clock->advance(0.25s);
    ASSERT_TRUE(spinUntil([&] { return labels.size() == 2; }));
    EXPECT_EQ(labels, (Labels{"2", "1"}));
    EXPECT_TRUE(onMain);
}

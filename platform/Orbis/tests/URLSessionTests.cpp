#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <thread>

#include "LoopbackServer.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/URLSession.hpp"
#include "TestSupport.hpp"

using namespace orbis;
using vitrine::testing::refusingPort;

namespace {

class RecordingDelegate : public URLSessionDelegate {
public:
    void didBecomeInvalid(URLSession&, const std::optional<URLError>& error) override {
        invalidations++;
        lastError = error;
    }
    std::atomic<int> invalidations{0};
    std::optional<URLError> lastError;
};

struct Outcome {
    int calls = 0;
    bool onMain = false;
    std::optional<URLError> error;
    URLResponsePtr response;
};

URLSessionTask::DataCompletion recordInto(Outcome& outcome) {
    return [&outcome](std::optional<bedrock::Data>, URLResponsePtr response, std::optional<URLError> error) {
        outcome.calls++;
        outcome.onMain = DispatchQueue::isMainThread();
        outcome.error = std::move(error);
        outcome.response = std::move(response);
    };
}

bool spinUntil(const std::function<bool()>& predicate) {
    return RunLoop::main().spinUntil(predicate, Seconds(5));
}

TEST(URLSessionTest, FailuresMapToURLLoadingCodesOnTheDelegateQueue) {
    struct Case {
        std::string url;
        URLError::Code code;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(refusingPort()) + "/", URLError::cannotConnectToHost},
        {"ftp://127.0.0.1/file", URLError::unsupportedURL},
        {"file:///etc/hostname", URLError::unsupportedURL},
    };
    auto session = URLSession::make(URLSessionConfiguration::ephemeral(), nullptr, DispatchQueue::main());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Outcome outcome;
        session->dataTask(URLRequest(*URL::parse(c.url)), recordInto(outcome))->resume();
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        EXPECT_TRUE(outcome.onMain);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), c.code);
        EXPECT_EQ(outcome.error->domain(), URLError::kDomain);
        EXPECT_EQ(outcome.response, nullptr);
    }
    session->finishTasksAndInvalidate();
}

TEST(URLSessionTest, CancelAndInvalidationCompleteEachTaskOnce) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::make(URLSessionConfiguration::ephemeral(), delegate, DispatchQueue::main());
    Outcome cancelled;
    auto task = session->dataTask(URLRequest(*URL::parse("http://127.0.0.1:1/")), recordInto(cancelled));
    task->cancel();
    task->cancel();
    task->resume();
    ASSERT_TRUE(spinUntil([&] { return cancelled.calls > 0; }));
    EXPECT_EQ(cancelled.error->code(), URLError::cancelled);
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);

    session->invalidateAndCancel();
    ASSERT_TRUE(spinUntil([&] { return delegate->invalidations > 0; }));
    EXPECT_FALSE(delegate->lastError);

    Outcome refused;
    session->dataTask(URLRequest(*URL::parse("http://127.0.0.1:1/")), recordInto(refused))->resume();
    ASSERT_TRUE(spinUntil([&] { return refused.calls > 0; }));
    EXPECT_EQ(refused.error->code(), URLError::cancelled);
    RunLoop::main().spinUntil([] { return false; }, Seconds(0.05));
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_EQ(refused.calls, 1);
    EXPECT_EQ(delegate->invalidations, 1);
}

// Keeps `queue` busy with a block of its own, counted in `inside`, until
// `release` is set; true once the block runs.
bool holdBusy(DispatchQueue& queue, std::atomic<int>& inside, std::atomic<bool>& release) {
    auto holding = std::make_shared<std::atomic<bool>>(false);
    queue.async([&inside, &release, holding] {
        inside.fetch_add(1);
        *holding = true;
        while (!release) std::this_thread::yield();
        inside.fetch_sub(1);
    });
    return spinUntil([&] { return holding->load(); });
}

// Completions on a serial delegate queue are that queue's blocks: in order
// with its other blocks, never beside one, whichever thread runs them.
TEST(URLSessionTest, CompletionsOnASerialQueueAreItsBlocksOneAtATime) {
    DispatchQueue delegateQueue("orbis.test.delegate");
    auto session = URLSession::make(URLSessionConfiguration::ephemeral(), nullptr, delegateQueue);
    const std::string refused = "http://127.0.0.1:" + std::to_string(refusingPort()) + "/";
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false}, allOnQueue{true}, release{false};
    std::atomic<int> completions{0};
    auto completion = [&](std::optional<bedrock::Data>, URLResponsePtr, std::optional<URLError>) {
        if (inside.fetch_add(1) != 0) overlapped = true;
        allOnQueue = allOnQueue && delegateQueue.isCurrent();
        inside.fetch_sub(1);
        ++completions;
    };

    // The queue busy with a block of its own: the completion waits for it.
    ASSERT_TRUE(holdBusy(delegateQueue, inside, release));
    session->dataTask(URLRequest(*URL::parse(refused)), completion)->resume();
    RunLoop::main().spinUntil([] { return false; }, Seconds(0.1));
    EXPECT_EQ(completions, 0) << "ran beside the queue's own block";
    release = true;
    ASSERT_TRUE(spinUntil([&] { return completions == 1; }));

    // An idle queue, and many at once.
    for (int i = 0; i < 20; ++i) session->dataTask(URLRequest(*URL::parse(refused)), completion)->resume();
    ASSERT_TRUE(spinUntil([&] { return completions == 21; }));
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(allOnQueue);
    session->finishTasksAndInvalidate();
}

// What a completion hands off goes to its queue as that queue's block, after
// the completion has returned and never beside the queue's own blocks; a task
// that a handed-off block starts does not complete inside resume().
TEST(URLSessionTest, HandedOffBlocksRunAsTheirQueuesBlocksAfterTheCompletion) {
    DispatchQueue delegateQueue("orbis.test.delegate");
    DispatchQueue target("orbis.test.target");
    auto session = URLSession::make(URLSessionConfiguration::ephemeral(), nullptr, delegateQueue);
    const std::string refused = "http://127.0.0.1:" + std::to_string(refusingPort()) + "/";
    std::atomic<int> inside{0}, ran{0};
    std::atomic<bool> overlapped{false}, allOnTarget{true}, allAfterCompletion{true};
    auto completion = [&](std::optional<bedrock::Data>, URLResponsePtr, std::optional<URLError>) {
        auto returned = std::make_shared<std::atomic<bool>>(false);
        target.handOff([&, returned] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            allOnTarget = allOnTarget && target.isCurrent() && !delegateQueue.isCurrent();
            allAfterCompletion = allAfterCompletion && returned->load();
            inside.fetch_sub(1);
            ++ran;
        });
        *returned = true;
    };

    // The target busy with a block of its own: the handed-off block waits.
    std::atomic<bool> release{false};
    ASSERT_TRUE(holdBusy(target, inside, release));
    session->dataTask(URLRequest(*URL::parse(refused)), completion)->resume();
    RunLoop::main().spinUntil([] { return false; }, Seconds(0.1));
    EXPECT_EQ(ran, 0) << "ran beside the queue's own block";
    release = true;
    ASSERT_TRUE(spinUntil([&] { return ran == 1; }));

    // An idle target, one at a time and many at once.
    for (int i = 0; i < 5; ++i) {
        session->dataTask(URLRequest(*URL::parse(refused)), completion)->resume();
        ASSERT_TRUE(spinUntil([&] { return ran == 2 + i; }));
    }
    for (int i = 0; i < 20; ++i) session->dataTask(URLRequest(*URL::parse(refused)), completion)->resume();
    ASSERT_TRUE(spinUntil([&] { return ran == 26; }));
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(allOnTarget);
    EXPECT_TRUE(allAfterCompletion);

    // A handed-off block that starts a task the session refuses.
    // Inside resume() means on the resuming thread before it returns; another
    // thread may run the completion meanwhile.
    std::atomic<bool> inResume{false}, completedInsideResume{false};
    std::atomic<std::thread::id> resumingThread{};
    std::atomic<int> refusedCalls{0};
    session
        ->dataTask(URLRequest(*URL::parse(refused)),
                   [&](auto, auto, auto) {
                       target.handOff([&] {
                           session->finishTasksAndInvalidate();
                           auto late = session->dataTask(URLRequest(*URL::parse(refused)), [&](auto, auto, auto) {
                               completedInsideResume =
                                   completedInsideResume ||
                                   (inResume && resumingThread.load() == std::this_thread::get_id());
                               ++refusedCalls;
                           });
                           resumingThread = std::this_thread::get_id();
                           inResume = true;
                           late->resume();
                           inResume = false;
                       });
                   })
        ->resume();
    ASSERT_TRUE(spinUntil([&] { return refusedCalls == 1; }));
    EXPECT_FALSE(completedInsideResume);
}

// A session reuses its libcurl handles one after another: nothing of a
// request (its method, body, upload, offer of encodings, download file, a
// failure, a cancel) reaches the plain GET that follows it.
TEST(URLSessionTest, NothingOfARequestReachesThePlainGETAfterIt) {
    vitrine::testing::LoopbackServer server;
    server.standardRoutes().start();
    auto session = URLSession::make(URLSessionConfiguration::ephemeral(), nullptr, DispatchQueue::main());
    auto request = [&](const std::string& method) {
        URLRequest request(*URL::parse(server.url(method == "POST" ? "/echo" : "/item")));
        request.setHTTPMethod(method);
        return request;
    };
    auto done = std::make_shared<std::atomic<int>>(0);
    auto dataDone = [done](auto, auto, auto) { ++*done; };
    using Start = std::function<std::shared_ptr<URLSessionTask>()>;
    const std::pair<const char*, Start> before[] = {
        {"POST with a body and an encoding offer",
         [&] {
             URLRequest post = request("POST");
             post.setHTTPBody(bedrock::Data{'a', 'b', 'c'});
             post.setValue("gzip", "Accept-Encoding");
             post.setValue("text/plain", "Content-Type");
             return session->dataTask(post, dataDone);
         }},
        {"HEAD", [&] { return session->dataTask(request("HEAD"), dataDone); }},
        {"download", [&] { return session->downloadTask(request("GET"), [done](auto, auto, auto) { ++*done; }); }},
        {"upload from data",
         [&] {
             return session->uploadTask(request("PUT"), bedrock::Data{'x', 'y'}, dataDone);
         }},
        {"GET that fails on its redirects",
         [&] { return session->dataTask(URLRequest(*URL::parse(server.url("/loop"))), dataDone); }},
        {"GET cancelled while it waits",
         [&] {
             auto task = session->dataTask(URLRequest(*URL::parse(server.url("/slow"))), dataDone);
             DispatchQueue::main().async([task] { task->cancel(); });  // once resumed
             return task;
         }},
    };
    for (const auto& [name, start] : before) {
        SCOPED_TRACE(name);
        *done = 0;
        start()->resume();
        ASSERT_TRUE(spinUntil([&] { return *done == 1; }));
        session->dataTask(request("GET"), dataDone)->resume();
        ASSERT_TRUE(spinUntil([&] { return *done == 2; }));
        const vitrine::testing::ArrivedRequest last = server.arrived().back();
        EXPECT_EQ(last.method, "GET");
        EXPECT_EQ(last.target, "/item");
        EXPECT_EQ(last.body, "");
        for (const char* field : {"Content-Length", "Content-Type", "Accept-Encoding", "Transfer-Encoding"})
            EXPECT_EQ(last.header(field), "") << field;
    }
    server.release();
    session->finishTasksAndInvalidate();
}

// A task's own limits end it however slowly the server drips its body, which
// the idle time-out never sees as a silence: the deadline in all, the minimum
// rate once the transfer crawls. Each error names its limit; the handle a
// later task reuses keeps neither.
TEST(URLSessionTest, ADeadlineOrAMinimumRateEndsATransferThatDrips) {
    using namespace std::chrono_literals;
    vitrine::testing::LoopbackServer server;
    server.standardRoutes().start();
    auto session = URLSession::make(URLSessionConfiguration::ephemeral(), nullptr, DispatchQueue::main());
    const URL drip = *URL::parse(server.url("/drip"));
    struct Case {
        const char* name;
        std::function<std::shared_ptr<URLSessionTask>(Outcome&)> make;
        std::chrono::milliseconds limit;
        std::string description;
    };
    const Case cases[] = {
        {"a data task's deadline",
         [&](Outcome& outcome) {
             auto task = session->dataTask(URLRequest(drip), recordInto(outcome));
             task->setDeadline(1500ms);
             return task;
         },
         1500ms, "The request did not finish within its limit of 1.5 s."},
        {"a download's minimum rate",
         [&](Outcome& outcome) {
             auto task = session->downloadTask(
                 URLRequest(drip), [record = recordInto(outcome)](auto, URLResponsePtr response, auto error) {
                     record(std::nullopt, std::move(response), std::move(error));
                 });
             task->setMinimumRate({1000, 2s});
             return task;
         },
         2s, "The transfer moved fewer than 1000 bytes a second for 2 s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        const auto start = std::chrono::steady_clock::now();
        c.make(outcome)->resume();
        ASSERT_TRUE(RunLoop::main().spinUntil([&] { return outcome.calls > 0; }, Seconds(20)));
        const auto took = std::chrono::steady_clock::now() - start;
        // libcurl's clock runs a little apart from this one.
        EXPECT_GE(took, c.limit * 99 / 100);
        EXPECT_LT(took, c.limit + 5s);  // the server would drip for 30 s
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code(), URLError::timedOut);
        EXPECT_EQ(outcome.error->failingURL(), drip);
        EXPECT_EQ(outcome.error->localizedDescription(), c.description);
    }
    // A plain GET on a kept handle waits as long as its answer takes (3 s).
    Outcome late;
    session->dataTask(URLRequest(*URL::parse(server.url("/slow"))), recordInto(late))->resume();
    ASSERT_TRUE(RunLoop::main().spinUntil([&] { return late.calls > 0; }, Seconds(10)));
    EXPECT_FALSE(late.error) << late.error->localizedDescription();
    session->finishTasksAndInvalidate();
}

std::int64_t runTimeOf(pthread_t thread) {
    clockid_t clock{};
    timespec time{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &time) != 0) return -1;
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// Between transfers the worker sleeps: once a completion has returned, the
// thread that ran it uses next to no processor time until new work comes.
TEST(URLSessionTest, AnIdleSessionUsesNoProcessorTime) {
    vitrine::testing::LoopbackServer server;
    server.standardRoutes().start();
    DispatchQueue delegateQueue("orbis.test.delegate");
    auto session = URLSession::make(URLSessionConfiguration::ephemeral(), nullptr, delegateQueue);
    // The least of several tries, so a stray interruption does not count.
    auto least = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < 5; ++i) {
        std::atomic<std::int64_t> atCompletion{-1};
        std::atomic<pthread_t> worker{};
        session
            ->dataTask(URLRequest(*URL::parse(server.url("/item"))),  // its connection kept open
                       [&](auto, auto, auto) {
                           worker = pthread_self();
                           atCompletion = runTimeOf(pthread_self());
                       })
            ->resume();
        ASSERT_TRUE(spinUntil([&] { return atCompletion >= 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // within the worker's linger
        const std::int64_t now = runTimeOf(worker);
        ASSERT_GE(now, 0) << "the thread ended";
        least = std::min(least, now - atCompletion);
    }
    // Looking for work instead of sleeping costs 50 µs and more a time.
    EXPECT_LT(least, 30'000 * vitrine::testing::sanitizerSlowdown) << "nanoseconds used while idle";
    session->finishTasksAndInvalidate();
}

// A session told to finish its tasks keeps sleeping while the one it still
// has waits for its answer, and completes it when the answer comes.
TEST(URLSessionTest, AFinishingSessionSleepsWhileItsLastTransferWaits) {
    vitrine::testing::LoopbackServer server;
    server.standardRoutes().start();
    auto session = URLSession::make(URLSessionConfiguration::ephemeral(), nullptr, DispatchQueue::main());
    Outcome outcome;
    session->dataTask(URLRequest(*URL::parse(server.url("/slow"))), recordInto(outcome))->resume();
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    session->finishTasksAndInvalidate();

    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double used =
        static_cast<double>(after.tv_sec - before.tv_sec) + static_cast<double>(after.tv_nsec - before.tv_nsec) * 1e-9;
    EXPECT_LT(used, 0.02 * vitrine::testing::sanitizerSlowdown) << "seconds of processor time while waiting";

    server.release();
    ASSERT_TRUE(spinUntil([&] { return outcome.calls == 1; }));
    EXPECT_FALSE(outcome.error);
}

TEST(URLSessionTest, CertificateDataIsRecognised) {
    EXPECT_FALSE(isCertificateData({}));
    EXPECT_FALSE(isCertificateData(bedrock::Data{'n', 'o'}));
}

}  // namespace

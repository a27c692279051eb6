/*
 * Runs whole sends against a loopback HTTP server and checks what the caller's completion
 * receives: the decoded body, one error for each kind of failure, or nothing when the request
 * declines to be sent. A request value and the completion of a Delivery go into send; the test
 * then spins the main run loop, since completions arrive there unless a queue is given, and reads
 * the collected responses. The session service, the task registry, the logger's database and the
 * Fetchwell settings are shared by the whole process. Tests that change a setting put it back, and
 * the fixture invalidates the sessions after each test.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "Chronicle/Logger.hpp"
#include "Fetchwell/DataRequest.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "FetchwellTestTypes.hpp"
#include "LoopbackServer.hpp"
#include "RunLoopSpin.hpp"
#include "TestSupport.hpp"

using namespace fetchwell;
using namespace fetchwelltest;
using vitrine::testing::refusingPort;
using vitrine::testing::StandardLoopbackServer;

namespace {

// Designated initializers must follow the declaration order here: url, timeoutInterval,
// requestUUID.
struct ItemRequest : JSONGetRequestable<Item>, HTTPRequestCancelable {
    std::string url;
    double timeoutInterval = 5;
    // Each value gets its own identifier unless one is given. A copy keeps it, so cancel finds a
    // running send when passed the same request object, or another one with an equal identifier.
    std::string requestUUID = makeRequestUUID();
    static Headers sharedHeaders() { return {}; }
};

// Exercises the three hooks around an exchange: shouldSend stops it silently, the validate without
// arguments can fail it before anything is sent, and the validate taking a response fails it after
// the answer.
struct ValidatingRequest : DataGetRequestable {
    std::string url;
    bool shouldSend = true;
    bool refuseBefore = false;
    static Headers sharedHeaders() { return {}; }
    void validate() const {
        if (refuseBefore) throw std::runtime_error("refused before sending");
    }
    // Throws for a good answer too, so a send that gets this far ends with this error.
    void validate(const DataResponse&) const { throw std::runtime_error("refused the answer"); }
};

// What the completions of one send saw.
template <class Response>
struct Delivery {
    std::vector<Response> responses;
    bool allOnMain = true;

    // The closure keeps a bare pointer to this Delivery, which must therefore stay in place and
    // outlive the send. There is no lock: the responses are appended and read on the main thread.
    std::function<void(Response)> completion() {
        return [this](Response response) {
            // Once false it stays false, so a single completion off the main queue is remembered
            // whatever follows.
            allOnMain = allOnMain && orbis::DispatchQueue::main().isCurrent();
            responses.push_back(std::move(response));
        };
    }
    // Waits for the first completion, then a little longer for any second one.
    const Response& awaitOne() {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(spinUntil([this] { return !responses.empty(); }));
        spinFor(0.05);
        EXPECT_EQ(responses.size(), 1u);
        EXPECT_TRUE(allOnMain);
        // The reference points into the vector, so it holds while the Delivery lives and no
        // further response is appended.
        return responses.front();
    }
};

// Gives 0 for an error of another type, so comparing with a code such as -1001 checks the type and
// the code at once.
long urlErrorCode(const bedrock::ErrorRef& error) {
    auto* platform = error.as<orbis::URLError>();
    return platform ? static_cast<long>(platform->code()) : 0L;
}

// GoogleTest builds a new fixture for each test, so each has its own server and request counts
// from different tests do not mix.
class SendPipelineTest : public ::testing::Test {
protected:
    // Closes the kept connections, so the server stops at once.
    void TearDown() override { HTTPService::shared().invalidateAndCancel(); }

    // Destroyed after TearDown has run, by which time the client's connections have been told to
    // close.
    StandardLoopbackServer server;
};

TEST_F(SendPipelineTest, SuccessDeliversTheDecodedBodyOnceOnTheMainQueue) {
    Delivery<JSONResponse<Item>> delivery;
    send(ItemRequest{.url = server.url("/item")}, delivery.completion());
    const auto& response = delivery.awaitOne();
    ASSERT_FALSE(response.result.error()) << response.result.error().message();
    // Checked with ASSERT because the next line dereferences the pointer.
    ASSERT_NE(response.result.body(), nullptr);
    EXPECT_EQ(*response.result.body(), (Item{.name = "apple", .count = 2}));
    EXPECT_EQ(response.status, HTTPStatus::success);
}

// An answer that is no JSON, of any size and shape (here 4 MiB of
// backslashes), reaches the caller at once; the log keeps a bounded entry.
TEST_F(SendPipelineTest, AHugeAnswerThatIsNoJSONReachesTheCallerAtOnce) {
    // A database of its own keeps entries from other tests out of the count below. It has to be
    // set before the send that logs.
    vitrine::testing::TemporaryDirectory folder;
    chronicle::Logger::setDatabaseFileURL(folder / "logs.sqlite");
    // 4u << 20 is 4,194,304 bytes. A lone run of backslashes can never begin a JSON value, so
    // decoding has to fail.
    server.script(200, std::string(4u << 20, '\\'));
    const auto start = std::chrono::steady_clock::now();
    Delivery<JSONResponse<Item>> delivery;
    send(ItemRequest{.url = server.url("/backslashes")}, delivery.completion());
    const auto& response = delivery.awaitOne();
    // Includes the 0.05 s that awaitOne spends looking for a second completion, so about 0.95 s of
    // the limit is left for the exchange itself.
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(response.result.error());
    EXPECT_LT(waited, 1.0 * vitrine::testing::sanitizerSlowdown);

    // Fetching the log entries is timed apart from the send, so slow handling of the huge text
    // cannot hide behind a quick completion.
    const auto flushing = std::chrono::steady_clock::now();
    const auto logged = chronicle::Logger::entries(
        [](const chronicle::LogEntry& entry) { return entry.text.find("Error decoding json") != std::string::npos; });
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - flushing).count(),
              1.0 * vitrine::testing::sanitizerSlowdown);
    // Put back before the ASSERT that follows, which would leave the test on failure, and before
    // the temporary folder goes away.
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
    ASSERT_EQ(logged.size(), 1u);
    // The entry may exceed the maximum by 32 bytes at most, and the cut marker shows that the text
    // was really shortened.
    EXPECT_LE(logged[0].text.size(), chronicle::Logger::maximumTextBytes + 32);
    EXPECT_NE(logged[0].text.find("…<cut, "), std::string::npos);
}

// Runs each failure through the same steps: one send, one response, and a predicate that judges
// its error. The row's label names the case in the test output.
TEST_F(SendPipelineTest, FailuresArriveAsOneResponseWithTheirError) {
    struct Case {
        std::string url;
        double timeout;
        std::function<bool(const bedrock::ErrorRef&)> expected;
        const char* what;
    };
    // Returns a predicate holding its own copy of the code, since the parameter is gone by the
    // time the table is walked.
    auto urlError = [](long code) { return [code](const bedrock::ErrorRef& e) { return urlErrorCode(e) == code; }; };
    // The status counts only for unacceptableStatus. The undecodable JSON row passes
    // HTTPStatus::unknown as a filler that is never compared.
    auto responseError = [](HTTPResponseErrorCase which, HTTPStatus status) {
        return [=](const bedrock::ErrorRef& e) {
            auto* error = e.as<HTTPResponseError>();
            return error && error->errorCase() == which &&
                   (which != HTTPResponseErrorCase::unacceptableStatus || error->status() == status);
        };
    };
    // The time-out row waits just 0.3 s. The other rows allow 5 s, so their own failure should
    // come well before a time-out does.
    const Case cases[] = {
        {server.url("/missing"), 5, responseError(HTTPResponseErrorCase::unacceptableStatus, HTTPStatus::notFound),
         "HTTP error status"},
        {server.url("/garbage"), 5, responseError(HTTPResponseErrorCase::jsonDecoding, HTTPStatus::unknown),
         "undecodable JSON"},
        {"http://127.0.0.1:" + std::to_string(refusingPort()) + "/item", 5, urlError(-1004), "connection refused"},
        {server.url("/slow"), 0.3, urlError(-1001), "time-out"},
        {server.url("/drop"), 5, urlError(-1005), "dropped connection"},
        {"ftp://127.0.0.1/item", 5, urlError(-1002), "unsupported scheme"},
        {server.url("/loop"), 5, urlError(-1007), "endless redirects"},
        {server.url("/elsewhere"), 5, urlError(-1002), "redirect to another scheme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Delivery<JSONResponse<Item>> delivery;
        send(ItemRequest{.url = c.url, .timeoutInterval = c.timeout}, delivery.completion());
        const auto& response = delivery.awaitOne();
        bedrock::ErrorRef error = response.result.error();
        // Ends the whole test, not just this row, because the predicate needs an error to look at.
        ASSERT_TRUE(error);
        EXPECT_TRUE(c.expected(error)) << error.message();
    }
}

// The time-out counts time without bytes: an answer that keeps coming,
// a little at a time, may take longer than the interval in all.
TEST_F(SendPipelineTest, AnAnswerThatKeepsComingOutlastsTheTimeOut) {
    // The interval of 0.4 s is four times the 100 ms gap between bytes, yet shorter than the whole
    // answer takes.
    struct TrickleRequest : DataGetRequestable {
        std::string url;
        double timeoutInterval = 0.4;
        static Headers sharedHeaders() { return {}; }
    };
    // A slow peer on a raw socket: the header and one byte, then a byte
    // every 100 ms, 0.8 s in all.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the thread and the send, so the client can connect even if accept
    // has not been reached yet.
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::thread peer([listener] {
        int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) return;
        char request[4096];
        (void)recv(connection, request, sizeof request, 0);
        // Content-Length is 8: the x after the blank line is the first body byte and the loop adds
        // seven more.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nx";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the test process.
        bool sent = send(connection, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        // Seven pauses of 100 ms spread the body over at least 0.7 s, well past the 0.4 s
        // interval. A failed write ends the loop early.
        for (int i = 1; sent && i < 8; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sent = send(connection, "x", 1, MSG_NOSIGNAL) == 1;
        }
        close(connection);
    });
    Delivery<DataResponse> delivery;
    // The request pipeline's send, as against the socket call of the same name in the thread
    // above.
    fetchwell::send(TrickleRequest{.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/trickle"},
                    delivery.completion());
    const auto& response = delivery.awaitOne();
    // Joined before the ASSERTs: leaving the test with a joinable std::thread would terminate the
    // process. The listener is closed after that, when the thread no longer uses it.
    peer.join();
    close(listener);
    ASSERT_FALSE(response.result.error()) << response.result.error().message();
    ASSERT_NE(response.result.body(), nullptr);
    EXPECT_EQ(response.result.body()->size(), 8u);
}

// But not for ever: a send ends at its deadline in all, and says so.
TEST_F(SendPipelineTest, AnAnswerThatDripsEndsAtTheDeadline) {
    // The deadline is shared by the whole process, so it is saved here and restored before the
    // first ASSERT can leave the test.
    const std::chrono::milliseconds deadline = Fetchwell::requestDeadline;
    Fetchwell::requestDeadline = std::chrono::milliseconds(1500);
    Delivery<DataResponse> delivery;
    const auto start = std::chrono::steady_clock::now();
    fetchwell::send(DataGetRequest(*orbis::URL::parse(server.url("/drip"))), delivery.completion());
    // Waits up to 20 s rather than awaitOne's five, so an end that comes too late is still
    // measured and fails on its time.
    const bool answered = spinUntil([&] { return !delivery.responses.empty(); }, 20);
    const auto took = std::chrono::steady_clock::now() - start;
    Fetchwell::requestDeadline = deadline;
    ASSERT_TRUE(answered);
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::milliseconds(6500));  // the server would drip for 30 s
    const bedrock::ErrorRef error = delivery.responses.front().result.error();
    EXPECT_EQ(urlErrorCode(error), -1001);
    EXPECT_EQ(error.message(), "The request did not finish within its limit of 1.5 s.");
}

TEST_F(SendPipelineTest, CancellingARunningRequestDeliversTaskCancelled) {
    // Kept in a variable because cancel needs the identifier that the send used.
    ItemRequest request{.url = server.url("/slow")};
    Delivery<JSONResponse<Item>> delivery;
    send(request, delivery.completion());
    // Once the server has counted the request the task is running, so this cancels an exchange
    // under way and not one still being set up.
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    cancel(request);
    const auto& response = delivery.awaitOne();
    auto* error = response.result.error().as<HTTPResponseError>();
    ASSERT_NE(error, nullptr) << response.result.error().message();
    EXPECT_EQ(error->errorCase(), HTTPResponseErrorCase::taskCancelled);
    // The cancelled task must have left the registry by the time its completion has been
    // delivered.
    EXPECT_EQ(TaskManager::shared().count(), 0u);
}

// On a serial queue of the caller's, completions are that queue's blocks,
// never beside its own; a completion may send the next request.
TEST_F(SendPipelineTest, CompletionsOnASerialQueueAreItsBlocks) {
    orbis::DispatchQueue queue("fetchwell.test.completions");
    // inside counts the blocks running at this moment: each adds one on entry and takes it off on
    // leaving, so an earlier value other than 0 means two ran together.
    std::atomic<int> inside{0}, answered{0};
    std::atomic<bool> overlapped{false}, allOnQueue{true}, allSucceeded{true};
    // A std::function, so that the completion can call it again by reference. It and the captured
    // locals must outlive the last completion, which the waits on answered see to.
    std::function<void(int)> sendFrom = [&](int left) {
        send(ItemRequest{.url = server.url("/item")}, queue, [&, left](JSONResponse<Item> response) {
            if (inside.fetch_add(1) != 0) overlapped = true;
            allOnQueue = allOnQueue && queue.isCurrent();
            allSucceeded = allSucceeded && !response.result.error();
            inside.fetch_sub(1);
            // Counted before the next send starts, so answered equals the number of completions
            // that have finished their checks.
            ++answered;
            if (left > 1) sendFrom(left - 1);
        });
    };

    // The queue busy: the answer waits for its block.
    std::atomic<bool> holding{false}, release{false};
    // Occupies the queue until release is set. inside stays at 1 meanwhile, so a completion
    // running elsewhere would set overlapped.
    queue.async([&] {
        inside.fetch_add(1);
        holding = true;
        while (!release) std::this_thread::yield();
        inside.fetch_sub(1);
    });
    // The send must not start until the block really holds the queue, or its completion could get
    // in first.
    ASSERT_TRUE(spinUntil([&] { return holding.load(); }));
    sendFrom(1);
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    // Gives the answer time to come back, so that 0 completions means it is waiting and not merely
    // still on its way.
    spinFor(0.1);
    EXPECT_EQ(answered, 0) << "ran beside the queue's own block";
    release = true;
    ASSERT_TRUE(spinUntil([&] { return answered == 1; }));

    // An idle queue: a chain of sends, each from the previous completion.
    sendFrom(10);
    // One completion from the first part and ten from the chain, where left runs from 10 down to
    // 1, make 11.
    ASSERT_TRUE(spinUntil([&] { return answered == 11; }));
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(allOnQueue);
    EXPECT_TRUE(allSucceeded);
}

// The sends run one after another, each awaited first, so the connection is free again for the
// next.
TEST_F(SendPipelineTest, ConnectionsAreReusedForTheSameHost) {
    for (int i = 0; i < 3; ++i) {
        Delivery<JSONResponse<Item>> delivery;
        send(ItemRequest{.url = server.url("/item")}, delivery.completion());
        EXPECT_FALSE(delivery.awaitOne().result.error());
    }
    EXPECT_EQ(server.requestCount(), 3);
    // A second connection would come from another client port, so a single port for three requests
    // shows that one connection carried them.
    EXPECT_EQ(server.clientPorts().size(), 1u);
}

TEST_F(SendPipelineTest, HooksDecideBeforeAndAfterTheExchange) {
    Delivery<DataResponse> declined;
    send(ValidatingRequest{.url = server.url("/item"), .shouldSend = false}, declined.completion());
    // A declined send calls no completion at all, so there is nothing to await; the pause gives a
    // wrong one time to show up.
    spinFor(0.1);
    EXPECT_TRUE(declined.responses.empty());

    Delivery<DataResponse> refused;
    send(ValidatingRequest{.url = server.url("/item"), .refuseBefore = true}, refused.completion());
    EXPECT_EQ(refused.awaitOne().result.error().message(), "refused before sending");

    Delivery<DataResponse> answered;
    send(ValidatingRequest{.url = server.url("/item")}, answered.completion());
    const auto& response = answered.awaitOne();
    EXPECT_EQ(response.result.error().message(), "refused the answer");
    // The status of the answer is kept even though validation replaced the body with an error.
    EXPECT_EQ(response.status, HTTPStatus::success);
    // One request for three sends: the declined and the refused one never reached the server.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(SendPipelineTest, ResettingTheSessionsEndsRunningRequestsAndEmptiesTheCache) {
    Delivery<JSONResponse<Item>> delivery;
    send(ItemRequest{.url = server.url("/slow")}, delivery.completion());
    // Makes sure that the reset meets a running request.
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    Fetchwell::resetSessions();
    const auto& response = delivery.awaitOne();
    auto* error = response.result.error().as<HTTPResponseError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorCase(), HTTPResponseErrorCase::taskCancelled);
    EXPECT_EQ(HTTPService::shared().cachedSessionCount(), 0u);
}

TEST_F(SendPipelineTest, AMemoryWarningLetsRunningRequestsFinishAndDropsTheSessions) {
    Delivery<DataResponse> delivery;
    struct Slow : DataGetRequestable {
        std::string url;
        static Headers sharedHeaders() { return {}; }
    };
    send(Slow{.url = server.url("/slow")}, delivery.completion());
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 1; }));
    // Needs no url, as the session is only looked up. It is taken before the warning to compare
    // with the one handed out afterwards.
    auto before = HTTPService::shared().urlSession(Slow{});
    HTTPService::shared().handleMemoryWarning();
    EXPECT_EQ(HTTPService::shared().cachedSessionCount(), 0u);
    // The server holds back the /slow answer until now, so the sessions were dropped while the
    // request was still running.
    server.release();
    const auto& response = delivery.awaitOne();
    ASSERT_NE(response.result.body(), nullptr) << response.result.error().message();
    EXPECT_EQ(text(*response.result.body()), "late");
    EXPECT_NE(HTTPService::shared().urlSession(Slow{}), before);
}

// Two sends sharing an identifier: the first to finish, and a third that
// fails before its task exists, leave the running one cancelable.
TEST_F(SendPipelineTest, OnlyTheFinishedTaskLeavesTheRegistry) {
    const std::string uuid = makeRequestUUID();
    Delivery<JSONResponse<Item>> fast, slow, refused;
    send(ItemRequest{.url = server.url("/item"), .requestUUID = uuid}, fast.completion());
    send(ItemRequest{.url = server.url("/slow"), .requestUUID = uuid}, slow.completion());
    EXPECT_FALSE(fast.awaitOne().result.error());
    // The empty url makes this send fail with an HTTPRequestError, before there is a task to
    // register under the shared identifier.
    send(ItemRequest{.url = "", .requestUUID = uuid}, refused.completion());
    EXPECT_TRUE(refused.awaitOne().result.error().is<HTTPRequestError>());
    ASSERT_TRUE(spinUntil([&] { return server.requestCount() == 2; }));
    // Just the slow task is left. Removing by identifier alone would have taken it out along with
    // the fast one.
    EXPECT_EQ(TaskManager::shared().count(), 1u);

    // A new request with the same identifier and no url is enough, so cancelling goes by the
    // identifier.
    cancel(ItemRequest{.requestUUID = uuid});
    auto* error = slow.awaitOne().result.error().as<HTTPResponseError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorCase(), HTTPResponseErrorCase::taskCancelled);
    EXPECT_EQ(TaskManager::shared().count(), 0u);
}

// A request whose headers cannot be made (one that cannot be signed, say).
struct UnsignableRequest : DataGetRequestable, HTTPMockable {
    std::string url;
    static Headers sharedHeaders() { return {{"X-Shared", "1"}}; }
    // Fails for the instance's headers while sharedHeaders still works, which is why the curl
    // command below can show X-Shared.
    Headers headers() const { throw std::runtime_error("cannot sign"); }
};

TEST_F(SendPipelineTest, NothingThrowsForARequestThatCannotBeSigned) {
    UnsignableRequest request{.url = server.url("/item")};
    // The mocked and the network path must both hand the error to the completion and not throw it
    // at the caller.
    for (bool mocked : {false, true}) {
        SCOPED_TRACE(mocked ? "mocked" : "network");
        Fetchwell::isMocked = mocked;
        Delivery<DataResponse> delivery;
        EXPECT_NO_THROW(send(request, delivery.completion()));
        EXPECT_EQ(delivery.awaitOne().result.error().message(), "cannot sign");
    }
    // Mocking is a setting of the whole process and would carry over into later tests.
    Fetchwell::isMocked = false;
    std::string command;
    EXPECT_NO_THROW(command = curlCommand(request));
    // The command is still made, with the method, the url and the shared headers, though the
    // request's own headers throw.
    EXPECT_NE(command.find("curl -X GET '" + server.url("/item") + "'"), std::string::npos) << command;
    EXPECT_NE(command.find("X-Shared: 1"), std::string::npos) << command;
    EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace

/*
 * Sends uploads of bytes, files and multipart forms to a loopback server and compares what arrived
 * with what was given, both plain and gzipped. Most sending tests build a request with made(), let
 * the callbacks write into a shared Delivery under its mutex, and spin the run loop until a
 * response is there; then they read the server's arrivals. Other tests inspect a built request
 * without sending it, or use a request type that answers itself. The HTTP service and the task
 * manager are shared by all tests, so teardown has to end whatever is still running.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Fetchwell/GZip.hpp"
#include "Fetchwell/HTTPGzipContentEncoder.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Fetchwell/UploadRequestable.hpp"
#include "FetchwellTestTypes.hpp"
#include "LoopbackServer.hpp"
#include "RunLoopSpin.hpp"
#include "TestSupport.hpp"

using namespace fetchwell;
using namespace fetchwelltest;

namespace {

// ---------------------------------------------------------------------------
// A loopback server that records every upload that arrives.

struct Arrival {
    std::string method;
    std::string path;
    std::string contentType;
    std::string contentEncoding;
    // Taken from the Content-Length header, so it counts the bytes as they travelled, compressed
    // if the upload was, while body holds them decoded. An absent header also gives 0.
    std::size_t contentLength = 0;
    std::string body;  // decoded; empty for multipart bodies, whose parts are in `files`
    httplib::MultipartFormDataMap files;
};

// Wraps the general loopback server with three fixed paths and turns its recorded requests into
// Arrival values.
class UploadServer {
public:
    UploadServer() {
        running_.post("/upload", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("stored", "text/plain");
        });
        running_.post("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("no such place", "text/plain");
        });
        // Keeps the client waiting until release(), so a test can act while its upload is running.
        // The limit of ten seconds ends the wait if no release comes.
        running_.post("/slow", [this](const httplib::Request&, httplib::Response& response) {
            running_.waitForRelease(std::chrono::seconds(10));
            response.set_content("late", "text/plain");
        });
        // Started after the handlers are registered, so no request can arrive before its path is
        // known.
        running_.start();
    }

    void release() { running_.release(); }
    std::string url(const std::string& path) const { return running_.url(path); }
    // Builds a new snapshot on each call. Arrivals add up over a test, with the newest last.
    std::vector<Arrival> arrivals() const {
        std::vector<Arrival> arrivals;
        for (const vitrine::testing::ArrivedRequest& request : running_.arrived()) {
            // std::stoull throws on an empty string, so an absent header is caught before the
            // conversion.
            std::string length = request.header("Content-Length");
            arrivals.push_back(
                {request.method, request.path, request.header("Content-Type"), request.header("Content-Encoding"),
                 length.empty() ? 0 : static_cast<std::size_t>(std::stoull(length)), request.body, request.files});
        }
        return arrivals;
    }

private:
    vitrine::testing::LoopbackServer running_;
};

// ---------------------------------------------------------------------------
// Requests

struct TestFile {
    std::filesystem::path path;
    // Reads the file at each call, so making a TestFile for a missing path succeeds and the
    // failure comes up when the contents are needed.
    bedrock::Data asData() const { return bedrock::readDataFromFile(path); }
    std::filesystem::path fileURL() const { return path; }
};

// Names neither a content type nor an encoder; the tests see the defaults as
// application/octet-stream and no Content-Encoding.
struct BytesUpload : UploadRequestable<DataResponse> {
    std::string url;
    bedrock::Data body;
    double timeoutInterval = 30;
    static Headers sharedHeaders() { return {}; }
};

// Naming a contentEncoder type is all that a request needs to have its body gzipped. The other
// gzip requests below do the same.
struct GzipBytesUpload : BytesUpload {
    using contentEncoder = HTTPGzipContentEncoder;
};

struct RefusedUpload : BytesUpload {
    // Throwing here must end the send with this error as its single response, before anything
    // reaches the server.
    void validate() const { throw std::runtime_error("not today"); }
};

struct FileUpload : UploadRequestable<DataResponse> {
    std::string url;
    TestFile body;
    double timeoutInterval = 30;
    static constexpr const char* contentType = "video/mp4";
    static Headers sharedHeaders() { return {}; }
};

struct GzipFileUpload : FileUpload {
    using contentEncoder = HTTPGzipContentEncoder;
};

struct FormUpload : MultipartUploadRequestable<DataResponse>, HTTPRequestCancelable {
    std::string url;
    MultipartForm body;
    double timeoutInterval = 30;
    // Made once when the request is constructed and carried along by copies, so the request given
    // to cancel() has the same value as the one given to send().
    std::string requestUUID = makeRequestUUID();
    static Headers sharedHeaders() { return {}; }
};

struct GzipFormUpload : FormUpload {
    using contentEncoder = HTTPGzipContentEncoder;
};

// Names its own type, and a Content-Type header that the boundary replaces.
struct MixedFormUpload : FormUpload {
    static constexpr const char* contentType = "multipart/mixed";
    // The second header shows that just Content-Type is replaced and other headers pass through.
    static Headers headers() { return {{"Content-Type", "text/plain"}, {"X-Kept", "yes"}}; }
};

// Fills a default-constructed request, because url and body are often inherited and the derived
// types share no constructor for them. The compiler cannot deduce R from decltype(R::body), so
// callers name the request type.
template <class R>
R made(std::string url, decltype(R::body) body) {
    R request;
    request.url = std::move(url);
    request.body = std::move(body);
    return request;
}

// What the completions and progress callbacks of one send saw, on one queue.
struct Delivery {
    explicit Delivery(orbis::DispatchQueue queue) : queue(std::move(queue)) {}

    // Used to ask whether a callback is running on it; nothing is dispatched to it from here.
    orbis::DispatchQueue queue;
    // Guards the results below, since callbacks may run on another thread than the test that reads
    // them.
    std::mutex mutex;
    std::vector<DataResponse> responses;
    std::vector<double> fractions;
    std::int64_t lastCompletedBytes = 0;
    // This flag and the next one stick: a single callback at the wrong place or time flips them,
    // and later correct ones cannot set them back.
    bool allOnQueue = true;
    bool progressAfterCompletion = false;

    // Takes the lock itself, so a caller must not already hold the mutex, which is not recursive.
    std::size_t responseCount() {
        std::lock_guard lock(mutex);
        return responses.size();
    }
};

// The handler shares ownership of the delivery, so a late callback still finds it alive after the
// test function has returned.
ProgressHandler progressInto(const std::shared_ptr<Delivery>& delivery) {
    return [delivery](HTTPProgress progress) {
        std::lock_guard lock(delivery->mutex);
        delivery->allOnQueue = delivery->allOnQueue && delivery->queue.isCurrent();
        // A response already in the list means that the completion ran before this report.
        delivery->progressAfterCompletion = delivery->progressAfterCompletion || !delivery->responses.empty();
        // An unknown percentage is stored as -1, which fails the range check in the progress test.
        delivery->fractions.push_back(progress.percentCompleted().value_or(-1));
        delivery->lastCompletedBytes = progress.completedBytes();
    };
}

// Appends instead of overwriting, so a second completion shows up in the count.
std::function<void(DataResponse)> completionInto(const std::shared_ptr<Delivery>& delivery) {
    return [delivery](DataResponse response) {
        std::lock_guard lock(delivery->mutex);
        delivery->allOnQueue = delivery->allOnQueue && delivery->queue.isCurrent();
        delivery->responses.push_back(std::move(response));
    };
}

// Waits for the first completion, then a little longer for a second one.
DataResponse awaitOne(const std::shared_ptr<Delivery>& delivery) {
    EXPECT_TRUE(spinUntil([&] { return delivery->responseCount() > 0; }, 30));
    spinFor(0.05);
    // Locked after the spinning, because the callbacks need the same mutex to record anything.
    std::lock_guard lock(delivery->mutex);
    EXPECT_EQ(delivery->responses.size(), 1u);
    EXPECT_TRUE(delivery->allOnQueue);
    // The EXPECT checks above do not return, so a timeout gets here with no responses, and front()
    // on an empty vector is undefined. An empty response is returned in that case.
    return delivery->responses.empty() ? DataResponse(std::nullopt, std::nullopt, nullptr, bedrock::ErrorRef())
                                       : delivery->responses.front();
}

// Turns the asynchronous send into a call that returns its response. Waiting has to spin the run
// loop, since the completion is asked for on the main queue.
template <class R>
DataResponse upload(const R& request, ProgressHandler progress = {}) {
    auto delivery = std::make_shared<Delivery>(orbis::DispatchQueue::main());
    send(request, orbis::DispatchQueue::main(), std::move(progress), completionInto(delivery));
    return awaitOne(delivery);
}

bedrock::Data patterned(std::size_t size) {
    bedrock::Data data(size);
    // Gives the same varied bytes on every run: index 0 gives 0, and index 1 gives 7919 >> 3 =
    // 989, stored as 989 - 768 = 221. The pattern repeats every 2048 bytes, so a shift by a few
    // bytes shows up in a comparison.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    return data;
}

std::string asString(const bedrock::Data& data) {
    return std::string(data.begin(), data.end());
}

class UploadTest : public ::testing::Test {
protected:
    // The release comes first, so a /slow handler that is still waiting returns at once instead of
    // using up its ten seconds. Cancelling then ends what is left in the shared service, which
    // outlives the fixture.
    void TearDown() override {
        server.release();
        HTTPService::shared().invalidateAndCancel();
    }

    UploadServer server;
    vitrine::testing::TemporaryDirectory folder;
};

// ---------------------------------------------------------------------------
// Building the request

TEST_F(UploadTest, MultipartRequestNamesTheBoundaryAndCarriesTheForm) {
    MultipartForm form{MultipartFormSection("a", bytes("x"))};
    orbis::URLRequest built = urlRequest(made<FormUpload>(server.url("/upload"), form));
    EXPECT_EQ(built.httpMethod(), "POST");
    EXPECT_EQ(built.value("Content-Type"), "multipart/form-data; boundary=" + boundaryText());
    EXPECT_FALSE(built.value("Content-Encoding"));
    ASSERT_TRUE(built.httpBody());
    // Holds only if building the form twice gives the same bytes, so the boundary text must not
    // change between calls.
    EXPECT_EQ(*built.httpBody(), form.asData());

    orbis::URLRequest mixed = urlRequest(made<MixedFormUpload>(server.url("/upload"), form));
    EXPECT_EQ(mixed.value("Content-Type"), "multipart/mixed; boundary=" + boundaryText());
    EXPECT_EQ(mixed.value("X-Kept"), "yes");
}

TEST_F(UploadTest, EncodedMultipartRequestSaysItsEncoding) {
    // 4000 equal characters compress far below their size, so gzip's own header and trailer cannot
    // upset the size comparison.
    MultipartForm form{MultipartFormSection("text", bytes(std::string(4000, 'z')), HTTPMediaType::textPlain())};
    orbis::URLRequest built = urlRequest(made<GzipFormUpload>(server.url("/upload"), form));
    EXPECT_EQ(built.value("Content-Type"), "multipart/form-data; boundary=" + boundaryText());
    EXPECT_EQ(built.value("Content-Encoding"), "gzip");
    ASSERT_TRUE(built.httpBody());
    EXPECT_LT(built.httpBody()->size(), form.asData().size());
    // Unzipping gives back the whole form with its boundaries, so the encoder works on the
    // finished body and not on single parts.
    EXPECT_EQ(GZipUnarchiver(*built.httpBody()).unzip(), form.asData());
}

// ---------------------------------------------------------------------------
// Sending

TEST_F(UploadTest, BytesArriveWhole) {
    bedrock::Data body = patterned(1 << 20);
    DataResponse response = upload(made<BytesUpload>(server.url("/upload"), body));
    ASSERT_FALSE(response.result.error()) << response.result.error().message();
    ASSERT_NE(response.result.body(), nullptr);
    EXPECT_EQ(text(*response.result.body()), "stored");
    EXPECT_EQ(response.status, HTTPStatus::success);

    auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].method, "POST");
    EXPECT_EQ(arrivals[0].contentType, "application/octet-stream");
    EXPECT_EQ(arrivals[0].contentEncoding, "");
    EXPECT_EQ(arrivals[0].body.size(), body.size());
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print a megabyte of binary;
    // the size check above gives the readable message.
    EXPECT_TRUE(arrivals[0].body == asString(body));
}

TEST_F(UploadTest, AStreamedFileArrivesWhole) {
    bedrock::Data contents = patterned(3 << 20);
    vitrine::testing::writeFile(folder / "clip.mp4", asString(contents));
    DataResponse response = upload(made<FileUpload>(server.url("/upload"), TestFile{folder / "clip.mp4"}));
    ASSERT_FALSE(response.result.error()) << response.result.error().message();

    auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].method, "POST");
    EXPECT_EQ(arrivals[0].contentType, "video/mp4");
    // A streamed body could also travel in chunks with no length announced, which would show here
    // as 0.
    EXPECT_EQ(arrivals[0].contentLength, contents.size());
    EXPECT_TRUE(arrivals[0].body == asString(contents));
    EXPECT_TRUE(std::filesystem::exists(folder / "clip.mp4"));  // neither moved nor deleted
}

TEST_F(UploadTest, AnEncodedUploadSendsTheEncodedBytes) {
    std::string repeated;
    // Ten different lines of 8 bytes are repeated 200 times, 16000 bytes in all, which leaves gzip
    // plenty to shrink.
    for (int i = 0; i < 2000; ++i) repeated += "shelf " + std::to_string(i % 10) + "\n";
    vitrine::testing::writeFile(folder / "list.txt", repeated);

    struct Case {
        const char* what;
        std::function<DataResponse()> send;
    };
    const Case cases[] = {
        {"bytes", [&] { return upload(made<GzipBytesUpload>(server.url("/upload"), bytes(repeated))); }},
        {"file", [&] { return upload(made<GzipFileUpload>(server.url("/upload"), TestFile{folder / "list.txt"})); }},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        DataResponse response = cases[i].send();
        ASSERT_FALSE(response.result.error()) << response.result.error().message();
        auto arrivals = server.arrivals();
        // Both cases use the same server, so case i must find i + 1 arrivals, its own being the
        // last.
        ASSERT_EQ(arrivals.size(), i + 1);
        const Arrival& arrival = arrivals.back();
        EXPECT_EQ(arrival.contentEncoding, "gzip");
        EXPECT_LT(arrival.contentLength, repeated.size());  // what travelled was compressed
        EXPECT_EQ(arrival.body, repeated);                  // and the server's gunzip gives it back
    }
}

TEST_F(UploadTest, AMultipartUploadIsParsedByTheServer) {
    // The length is given explicitly because a C string would end at the first NUL byte. The line
    // breaks and the line starting with "--" check that parts are split at the real boundary and
    // nowhere else.
    bedrock::Data photo = bytes(std::string("\x89PNG\r\n\x1a\n\0\0binary\r\n--not a boundary\r\n", 37));
    vitrine::testing::writeFile(folder / "photo.png", asString(photo));
    // The upper-case extension must still be recognised as video/quicktime, and the file name must
    // keep its case.
    vitrine::testing::writeFile(folder / "clip.MOV", "moving pictures");
    MultipartForm form{
        MultipartFormSection("caption", bytes("Shelf 3"), HTTPMediaType::textPlain()),
        MultipartFormSection("count", bytes("2")),
        MultipartFormSection::fromFile("photo", TestFile{folder / "photo.png"}),
        MultipartFormSection::fromFile("clip", TestFile{folder / "clip.MOV"}),
    };
    DataResponse response = upload(made<FormUpload>(server.url("/upload"), form));
    ASSERT_FALSE(response.result.error()) << response.result.error().message();

    auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 1u);
    const Arrival& arrival = arrivals[0];
    EXPECT_EQ(arrival.contentType, "multipart/form-data; boundary=" + boundaryText());
    EXPECT_EQ(arrival.contentLength, form.asData().size());
    struct Expected {
        const char* name;
        const char* filename;
        const char* contentType;
        std::string content;
    };
    // Sections made from bytes have no file name, and one without a media type sends none, which
    // the server reports as empty strings. For file sections both come from the file's name: the
    // text in clip.MOV is no real video.
    const Expected expected[] = {
        {"caption", "", "text/plain", "Shelf 3"},
        {"count", "", "", "2"},
        {"photo", "photo.png", "image/png", asString(photo)},
        {"clip", "clip.MOV", "video/quicktime", "moving pictures"},
    };
    // The loop looks for expected names only, so this count is what catches an extra part.
    EXPECT_EQ(arrival.files.size(), std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        auto found = arrival.files.find(e.name);
        ASSERT_NE(found, arrival.files.end());
        EXPECT_EQ(found->second.filename, e.filename);
        EXPECT_EQ(found->second.content_type, e.contentType);
        EXPECT_EQ(found->second.content, e.content);
    }
}

TEST_F(UploadTest, AnEncodedMultipartUploadArrivesGzippedAndParses) {
    std::string caption;
    for (int i = 0; i < 500; ++i) caption += "Spring window, shelf " + std::to_string(i % 7) + ". ";
    vitrine::testing::writeFile(folder / "notes.txt", caption);
    MultipartForm form{
        MultipartFormSection("caption", bytes(caption), HTTPMediaType::textPlain()),
        MultipartFormSection::fromFile("notes", TestFile{folder / "notes.txt"}),
    };
    DataResponse response = upload(made<GzipFormUpload>(server.url("/upload"), form));
    ASSERT_FALSE(response.result.error()) << response.result.error().message();

    auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 1u);
    const Arrival& arrival = arrivals[0];
    // Content-Encoding says gzip while Content-Type still describes the form inside, so the server
    // has to unzip the body before it can split the parts.
    EXPECT_EQ(arrival.contentEncoding, "gzip");
    EXPECT_EQ(arrival.contentType, "multipart/form-data; boundary=" + boundaryText());
    EXPECT_LT(arrival.contentLength, form.asData().size());
    ASSERT_EQ(arrival.files.size(), 2u);
    EXPECT_EQ(arrival.files.find("caption")->second.content, caption);
    EXPECT_EQ(arrival.files.find("notes")->second.filename, "notes.txt");
    EXPECT_EQ(arrival.files.find("notes")->second.content_type, "text/plain");
    EXPECT_EQ(arrival.files.find("notes")->second.content, caption);
}

TEST_F(UploadTest, ProgressReachesOneOnTheCompletionQueueBeforeTheCompletion) {
    // A queue other than main, so callbacks that wrongly landed on the main queue would be
    // noticed.
    orbis::DispatchQueue callbacks("UploadTests.callbacks");
    auto delivery = std::make_shared<Delivery>(callbacks);
    bedrock::Data body = patterned(4 << 20);
    send(made<BytesUpload>(server.url("/upload"), body), callbacks, progressInto(delivery), completionInto(delivery));
    ASSERT_TRUE(spinUntil([&] { return delivery->responseCount() > 0; }, 30));
    // Leaves time for a late progress report or a second completion before the record is judged.
    spinFor(0.1);

    std::lock_guard lock(delivery->mutex);
    ASSERT_EQ(delivery->responses.size(), 1u);
    EXPECT_FALSE(delivery->responses[0].result.error()) << delivery->responses[0].result.error().message();
    EXPECT_TRUE(delivery->allOnQueue);
    EXPECT_FALSE(delivery->progressAfterCompletion);
    ASSERT_FALSE(delivery->fractions.empty());
    EXPECT_EQ(delivery->fractions.back(), 1.0);
    // Fractions may repeat but must not fall, and each has to lie between 0 and 1.
    for (std::size_t i = 0; i < delivery->fractions.size(); ++i) {
        double fraction = delivery->fractions[i];
        EXPECT_TRUE(std::isfinite(fraction) && fraction >= 0 && fraction <= 1) << fraction;
        if (i > 0) {
            EXPECT_GE(fraction, delivery->fractions[i - 1]);
        }
    }
    EXPECT_GT(delivery->lastCompletedBytes, 0);
    // The body is sent without encoding, so the count cannot pass its 4194304 bytes.
    EXPECT_LE(delivery->lastCompletedBytes, static_cast<std::int64_t>(body.size()));
}

TEST_F(UploadTest, TheCoreSendUploadsWithoutProgress) {
    auto delivery = std::make_shared<Delivery>(orbis::DispatchQueue::main());
    // This overload takes no progress handler at all, unlike the one that upload() goes through.
    send(made<BytesUpload>(server.url("/upload"), bytes("plain")), orbis::DispatchQueue::main(),
         completionInto(delivery));
    DataResponse response = awaitOne(delivery);
    EXPECT_FALSE(response.result.error()) << response.result.error().message();
    auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].body, "plain");
}

TEST_F(UploadTest, AnUnacceptableStatusIsAFailure) {
    DataResponse response = upload(made<BytesUpload>(server.url("/missing"), bytes("x")));
    // as() gives null for an error of another type, so the check comes before any use and prints
    // the message of what came instead.
    auto* error = response.result.error().as<HTTPResponseError>();
    ASSERT_NE(error, nullptr) << response.result.error().message();
    EXPECT_EQ(error->errorCase(), HTTPResponseErrorCase::unacceptableStatus);
    EXPECT_EQ(error->status(), HTTPStatus::notFound);
    EXPECT_EQ(response.status, HTTPStatus::notFound);
}

TEST_F(UploadTest, FailuresBeforeSendingGiveOneResponseAndNothingReachesTheServer) {
    struct Case {
        const char* what;
        // Each case takes its callbacks as arguments, so the loop can pass the same counter and a
        // fresh Delivery to different request types.
        std::function<void(ProgressHandler, std::function<void(DataResponse)>)> send;
        std::function<bool(const bedrock::ErrorRef&)> expected;
    };
    auto progressCalls = std::make_shared<std::atomic<int>>(0);
    const Case cases[] = {
        {"validate() throws",
         [&](ProgressHandler p, auto c) {
             send(made<RefusedUpload>(server.url("/upload"), bytes("x")), orbis::DispatchQueue::main(), p, c);
         },
         [](const bedrock::ErrorRef& e) { return e.message() == "not today"; }},
        {"a part name with a line break",
         [&](ProgressHandler p, auto c) {
             // The line break would end the part's header line and begin another header, so the
             // name has to be refused, not sent.
             MultipartForm form{MultipartFormSection("a\r\nX-Evil: 1", bytes("x"))};
             send(made<FormUpload>(server.url("/upload"), form), orbis::DispatchQueue::main(), p, c);
         },
         [](const bedrock::ErrorRef& e) {
             auto* error = e.as<MultipartFormError>();
             return error && error->errorCase() == MultipartFormErrorCase::invalidName;
         }},
        {"a file that cannot be read",
         [&](ProgressHandler p, auto c) {
             // The missing file is first noticed during the send and has to come back as a
             // response; an exception thrown to the caller would fail the test.
             send(made<FileUpload>(server.url("/upload"), TestFile{folder / "absent.mp4"}),
                  orbis::DispatchQueue::main(), p, c);
         },
         [](const bedrock::ErrorRef& e) { return e.is<std::system_error>(); }},
        {"a URL that is none",
         [&](ProgressHandler p, auto c) {
             send(made<BytesUpload>("not a url", bytes("x")), orbis::DispatchQueue::main(), p, c);
         },
         [](const bedrock::ErrorRef& e) { return e.is<HTTPRequestError>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto delivery = std::make_shared<Delivery>(orbis::DispatchQueue::main());
        c.send([progressCalls](HTTPProgress) { ++*progressCalls; }, completionInto(delivery));
        DataResponse response = awaitOne(delivery);
        ASSERT_TRUE(response.result.error());
        EXPECT_TRUE(c.expected(response.result.error())) << response.result.error().message();
    }
    // The checks below look for things that must not happen, so a stray request or progress call
    // gets time to show up first.
    spinFor(0.1);
    EXPECT_EQ(server.arrivals().size(), 0u);
    EXPECT_EQ(*progressCalls, 0);
    // A send that fails early must leave no task registered.
    EXPECT_EQ(TaskManager::shared().count(), 0u);
}

TEST_F(UploadTest, CancellingARunningUploadDeliversTaskCancelled) {
    auto request = made<FormUpload>(server.url("/slow"), MultipartForm{MultipartFormSection("a", bytes("x"))});
    auto delivery = std::make_shared<Delivery>(orbis::DispatchQueue::main());
    send(request, orbis::DispatchQueue::main(), ProgressHandler(), completionInto(delivery));
    // Once the server has recorded the request and /slow is holding its answer, the upload is
    // surely in progress, so the cancel meets a running task.
    ASSERT_TRUE(spinUntil([&] { return server.arrivals().size() == 1; }, 30));
    // The manager is shared, so a count of exactly 1 also needs earlier tests to have left no task
    // behind.
    EXPECT_EQ(TaskManager::shared().count(), 1u);
    cancel(request);
    DataResponse response = awaitOne(delivery);
    auto* error = response.result.error().as<HTTPResponseError>();
    ASSERT_NE(error, nullptr) << response.result.error().message();
    EXPECT_EQ(error->errorCase(), HTTPResponseErrorCase::taskCancelled);
    EXPECT_EQ(TaskManager::shared().count(), 0u);
}

// An upload that answers itself: its own progress-taking send serves both sends.
struct SelfAnsweringUpload : UploadRequestable<DataResponse> {
    bedrock::Data body;
    static constexpr const char* url = "http://127.0.0.1:1/upload";
    static Headers sharedHeaders() { return {}; }
    // Held by pointer because send() is const and may run on a copy of the request; the test and
    // every copy then see the same list.
    std::shared_ptr<std::vector<bool>> calls = std::make_shared<std::vector<bool>>();  // with progress?

    void send(CompletionQueue, ProgressHandler progress, std::function<void(DataResponse)> completion) const {
        // An empty handler converts to false, so this records whether the caller passed one.
        calls->push_back(static_cast<bool>(progress));
        // Completes before send() returns, so the test below needs no waiting.
        completion(DataResponse(std::nullopt, std::nullopt, nullptr, std::runtime_error("answered by itself")));
    }
};

TEST_F(UploadTest, AnUploadsOwnSendIsUsedWithAndWithoutProgress) {
    SelfAnsweringUpload request;
    std::vector<std::string> answers;
    // The lambda does nothing but still counts as a handler, so this call records true. The
    // shorter send below has none to pass and must reach the same member with an empty one,
    // recording false.
    send(
        request, orbis::DispatchQueue::main(), [](HTTPProgress) {},
        [&](DataResponse response) { answers.push_back(response.result.error().message()); });
    send(request, [&](DataResponse response) { answers.push_back(response.result.error().message()); });
    EXPECT_EQ(*request.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(answers, (std::vector<std::string>{"answered by itself", "answered by itself"}));
    EXPECT_EQ(server.arrivals().size(), 0u);
}

}  // namespace

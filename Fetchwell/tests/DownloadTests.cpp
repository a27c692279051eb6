// Download responses, download requests over a loopback server, the canned
// download path and the download future.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "FetchwellTestTypes.hpp"
#include "LoopbackServer.hpp"
#include "Orbis/Paths.hpp"
#include "RunLoopSpin.hpp"
#include "TestSupport.hpp"

using namespace fetchwell;
using namespace fetchwelltest;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Body types

// Built from bytes; "reject" gives no value, "throw" throws.
struct Blob {
    // The malformed-data check compares the error's type name with this text, so a change here
    // must be made in isMalformedReject too.
    static constexpr std::string_view typeName = "Blob";
    // Both counters are static and outlive a test, so a test that reads them has to reset them
    // first.
    static inline int fileBuilds = 0;
    static inline int dataBuilds = 0;

    bedrock::Data bytes;

    // Blob offers a file road and a bytes road on purpose. The tests expect fileBuilds to stay 0,
    // which pins that a type buildable from bytes is given the file's bytes and not its path.
    static Blob fromFile(const fs::path& path) {
        ++fileBuilds;
        return Blob{bedrock::readDataFromFile(path)};
    }
    // The count goes up before the contents are looked at, so a refused or throwing build counts
    // as well. That is why the "reject" and "throw" rows further down expect one build and not
    // none.
    static std::optional<Blob> fromData(const bedrock::Data& data) {
        ++dataBuilds;
        if (text(data) == "reject") return std::nullopt;
        if (text(data) == "throw") throw std::runtime_error("cannot build a blob");
        return Blob{data};
    }
    // Has to run before the action under test; DownloadResponseTest does it in SetUp and again for
    // each table row.
    static void resetCounts() { fileBuilds = dataBuilds = 0; }
};

// Built from the file's path only; a file named "bad" throws.
struct FileOnly {
    // Counts attempts, the throwing ones included: one good file and one named "bad" make 2.
    static inline int builds = 0;
    fs::path path;

    static FileOnly fromFile(const fs::path& path) {
        ++builds;
        if (path.filename() == "bad") throw std::runtime_error("cannot open bad");
        return FileOnly{path};
    }
};

// The two body types must stay on opposite sides of this concept, otherwise the tests would no
// longer cover both the bytes road and the path road.
static_assert(bedrock::DataInitializable<Blob> && !bedrock::DataInitializable<FileOnly>);

// The typed lookup gives a null pointer when the error is of another type or absent, so the check
// then answers false and never reads the case.
bool hasResponseError(const bedrock::ErrorRef& error, HTTPResponseErrorCase which) {
    auto* found = error.as<HTTPResponseError>();
    return found && found->errorCase() == which;
}

// The status is compared as well as the case, so a 404 that is reported as a 500 does not pass.
bool isUnacceptable(const bedrock::ErrorRef& error, HTTPStatus status) {
    auto* found = error.as<HTTPResponseError>();
    return found && found->errorCase() == HTTPResponseErrorCase::unacceptableStatus && found->status() == status;
}

// The position is matched by its exact function text, so rewording that text in the library breaks
// the rows that expect this failure.
bool isFailedToConstruct(const bedrock::ErrorRef& error) {
    auto* found = error.as<HTTPUnknownError>();
    return found && found->errorCase() == HTTPUnknownErrorCase::downloadResponseFailedToConstruct &&
           found->position().function == "init(data:url:response:error:)";
}

// ---------------------------------------------------------------------------
// DownloadResponse(data, url, response, error)

class DownloadResponseTest : public ::testing::Test {
protected:
    // gtest calls this before each test of the fixture, which keeps builds counted by an earlier
    // test out of the expectations.
    void SetUp() override { Blob::resetCounts(); }

    // Writes the contents first and then hands out a file URL for them, so the response under test
    // gets a file that exists.
    orbis::URL file(const std::string& name, const std::string& contents) {
        vitrine::testing::writeFile(folder / name, contents);
        return orbis::URL::fileURL(folder / name);
    }
    // The address is fixed. FactsComeFromTheAnswer expects it back as the response's own URL,
    // which shows that the URL is taken from the answer and not from the downloaded file.
    static orbis::URLResponsePtr http(int status, orbis::HTTPHeaderFields fields = {}) {
        return orbis::HTTPURLResponse::make(*orbis::URL::parse("https://downloads.example/files/report.bin"), status,
                                            "HTTP/1.1", std::move(fields));
    }
    // A base URLResponse that is not an HTTPURLResponse. It has a MIME type but neither status nor
    // headers, so it reaches the branches where the status is unknown.
    static orbis::URLResponsePtr plain() {
        return std::make_shared<const orbis::URLResponse>(*orbis::URL::parse("file:///srv/report.bin"), "text/plain",
                                                          12, std::nullopt);
    }

    // gtest builds a new fixture object for each test, so each test works in a folder of its own.
    vitrine::testing::TemporaryDirectory folder;
};

using ErrorCheck = std::function<bool(const bedrock::ErrorRef&)>;

// The status is captured by value because the returned check is kept in the case table and runs
// long after this call has ended.
ErrorCheck unacceptable(HTTPStatus status) {
    return [status](const bedrock::ErrorRef& error) { return isUnacceptable(error, status); };
}

// Compares the whole message, so an error that was wrapped or given a prefix on its way would not
// match.
ErrorCheck saying(std::string text) {
    return [text](const bedrock::ErrorRef& error) { return error.message() == text; };
}

// The case is checked first. A true answer there means the lookup succeeded, so the later reads
// through the pointer never meet null. The data compared is the file's content, which the error
// must carry.
bool isMalformedReject(const bedrock::ErrorRef& error) {
    auto* found = error.as<HTTPResponseError>();
    return hasResponseError(error, HTTPResponseErrorCase::malformedData) && found->typeName() == "Blob" &&
           found->data() == bytes("reject");
}

// Each row is one combination of status, file and passed-in error. The loop builds the response
// from it and checks result, data, status and build counts together, so a new rule needs just a
// new row.
TEST_F(DownloadResponseTest, DecidesBetweenSuccessAndTheFailureKinds) {
    // Zero and -1 are free to serve as markers because the rows for HTTP responses use positive
    // status codes.
    constexpr int kPlain = 0;  // a response that is not an HTTP response
    constexpr int kNone = -1;  // no response
    const std::optional<std::string> given = "given";
    struct Case {
        const char* what;
        int status;
        std::optional<std::string> file;  // the file's contents; none: no file URL
        const char* error;                // an error passed in
        // An empty std::function converts to false, which is how the loop tells the success rows
        // from the failure rows.
        ErrorCheck failure;               // empty: a success
        std::optional<std::string> body;  // the body of a success
        // After a successful build the raw bytes are gone, so such rows expect nothing here. Rows
        // that never read the file keep the "given" bytes passed in, and the "reject" row shows
        // the file's bytes instead.
        std::optional<std::string> data;  // the response's `data`
        int dataBuilds;
    };
    // Taken together the rows fix an order of precedence. A passed-in error beats a good 200 with
    // a file, a refused status beats the file, and the file is read only after both have passed.
    // For example, 204 with a file succeeds with no body and 0 builds, while 201 with the same
    // file gives the body "contents" and 1 build.
    const Case cases[] = {
        {"an error wins over the file", 200, "contents", "transport", saying("transport"), {}, given, 0},
        {"500", 500, "contents", nullptr, unacceptable(HTTPStatus::internalServerError), {}, given, 0},
        {"999 has no case", 999, "contents", nullptr, unacceptable(HTTPStatus::unknown), {}, given, 0},
        {"304 is never a download", 304, "contents", nullptr, unacceptable(HTTPStatus::notModified), {}, given, 0},
        {"204 does not read the file", 204, "contents", nullptr, {}, {}, given, 0},
        {"200 without a file", 200, {}, nullptr, {}, {}, given, 0},
        {"200 with a file", 200, "contents", nullptr, {}, "contents", {}, 1},
        {"201 with a file", 201, "contents", nullptr, {}, "contents", {}, 1},
        {"206 with a file", 206, "contents", nullptr, {}, "contents", {}, 1},
        {"fromData gives nothing", 200, "reject", nullptr, isMalformedReject, {}, "reject", 1},
        {"fromData throws", 200, "throw", nullptr, saying("cannot build a blob"), {}, given, 1},
        {"a file that is not a download", kPlain, "contents", nullptr, isFailedToConstruct, {}, given, 0},
        {"a file without response", kNone, "contents", nullptr, isFailedToConstruct, {}, given, 0},
        {"no file, no HTTP response", kPlain, {}, nullptr, isFailedToConstruct, {}, given, 0},
    };
    // Goes into the file name and rises only for rows that have a file, so the files are
    // download-0, download-1 and so on, and no row reads the contents of another.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected build counts are per row, so they must not add up over the loop.
        Blob::resetCounts();
        // A positive status makes an HTTP response, 0 the plain one, and -1 falls through to a
        // null pointer.
        orbis::URLResponsePtr response = c.status > 0 ? http(c.status) : c.status == kPlain ? plain() : nullptr;
        std::optional<orbis::URL> url;
        if (c.file) url = file("download-" + std::to_string(index++), *c.file);
        // A default ErrorRef stands for no error. Rows without an error text pass that, so the
        // file and the status decide.
        bedrock::ErrorRef error = c.error ? bedrock::ErrorRef(std::runtime_error(c.error)) : bedrock::ErrorRef();

        DownloadResponse<Blob> made(bytes(*given), url, response, error);

        if (c.failure) {
            EXPECT_TRUE(c.failure(made.result.error())) << made.result.error().message();
            EXPECT_EQ(made.result.body(), nullptr);
        } else {
            // ASSERT leaves the whole test, so the rows after a failing one are not run; the
            // EXPECT checks let the loop go on.
            ASSERT_FALSE(made.result.error()) << made.result.error().message();
            if (c.body) {
                ASSERT_NE(made.result.body(), nullptr);
                EXPECT_EQ(text(made.result.body()->bytes), *c.body);
            } else {
                EXPECT_EQ(made.result.body(), nullptr);
            }
        }
        // Turns the optional bytes into optional text, so that missing data and empty data stay
        // different in the comparison.
        EXPECT_EQ(made.data ? std::optional<std::string>(text(*made.data)) : std::nullopt, c.data);
        // The status is kept on failures too. Without an HTTP response it is unknown, the same
        // value that 999 maps to.
        EXPECT_EQ(made.status, c.status > 0 ? httpStatus(c.status) : HTTPStatus::unknown);
        // Compares pointers, so the very response object passed in must come back, not an equal
        // copy.
        EXPECT_EQ(made.urlResponse, response);
        EXPECT_EQ(Blob::dataBuilds, c.dataBuilds);
        EXPECT_EQ(Blob::fileBuilds, 0);
        if (url) {
            // Holds for failures as well as successes: building a response reads the file but
            // neither moves nor deletes it.
            EXPECT_TRUE(fs::exists(url->filePath())) << "the file stays where it is";
        }
    }
}

// "gone" is never written, so reading it fails. The system error must come through as it is, and
// the data passed in survives because no file bytes replaced it.
TEST_F(DownloadResponseTest, AnUnreadableFileIsTheFailure) {
    DownloadResponse<Blob> made(bytes("given"), orbis::URL::fileURL(folder / "gone"), http(200), {});
    EXPECT_TRUE(made.result.error().is<std::system_error>()) << made.result.error().message();
    EXPECT_EQ(text(*made.data), "given");
}

// FileOnly cannot be built from bytes, so the response has to hand it the path. The same file is
// then used with orbis::URL as the body, where the URL itself is the result and nothing is read.
TEST_F(DownloadResponseTest, ABodyBuiltFromThePathIsHandedTheFile) {
    FileOnly::builds = 0;
    orbis::URL good = file("good", "x");
    DownloadResponse<FileOnly> made(std::nullopt, good, http(200), {});
    ASSERT_NE(made.result.body(), nullptr) << made.result.error().message();
    EXPECT_EQ(made.result.body()->path, good.filePath());

    // A throw from fromFile becomes the result's error with its message unchanged, and does not
    // escape from the constructor.
    DownloadResponse<FileOnly> refused(bytes("given"), file("bad", "x"), http(200), {});
    EXPECT_EQ(refused.result.error().message(), "cannot open bad");
    EXPECT_EQ(text(*refused.data), "given");
    // One build for "good" and one attempt for "bad"; the counter was set to 0 at the top of this
    // test.
    EXPECT_EQ(FileOnly::builds, 2);

    DownloadResponse<orbis::URL> located(std::nullopt, good, http(200), {});
    ASSERT_NE(located.result.url(), nullptr);
    EXPECT_EQ(*located.result.url(), good);
    EXPECT_FALSE(located.data);
}

// Goes through the derived fields in four situations: a full HTTP answer, one without a length,
// one that is not HTTP, and no answer at all.
TEST_F(DownloadResponseTest, FactsComeFromTheAnswer) {
    orbis::HTTPHeaderFields fields;
    fields.set("Content-Type", "video/mp4");
    // Matches the 12 characters of "twelve bytes", so header and file agree. The value is expected
    // back as a number.
    fields.set("Content-Length", "12");
    fields.set("Content-Disposition", "attachment; filename=\"clip.mp4\"");
    DownloadResponse<orbis::URL> made(std::nullopt, file("clip", "twelve bytes"), http(200, fields), {});
    EXPECT_EQ(made.expectedContentLength, 12);
    EXPECT_EQ(made.suggestedFilename, "clip.mp4");
    EXPECT_EQ(made.mimeType, "video/mp4");
    EXPECT_EQ(made.url->absoluteString(), "https://downloads.example/files/report.bin");
    EXPECT_EQ(made.headers->value("Content-Type"), "video/mp4");
    EXPECT_EQ(made.debugDescription(), debugStatusAndHeaders(made));
    // The word occurs in the file's contents alone, so finding it would mean that the description
    // prints the downloaded body.
    EXPECT_EQ(made.debugDescription().find("twelve"), std::string::npos);

    DownloadResponse<orbis::URL> unknownLength(std::nullopt, std::nullopt, http(200), {});
    // An HTTP answer without a Content-Length gives -1. That differs from the case with no
    // response below, where the field is empty.
    EXPECT_EQ(unknownLength.expectedContentLength, -1);

    DownloadResponse<orbis::URL> notHTTP(std::nullopt, file("plain", "x"), plain(), {});
    EXPECT_FALSE(notHTTP.headers);
    EXPECT_EQ(notHTTP.status, HTTPStatus::unknown);
    EXPECT_EQ(notHTTP.mimeType, "text/plain");

    DownloadResponse<orbis::URL> bare(std::nullopt, std::nullopt, nullptr, std::runtime_error("offline"));
    EXPECT_EQ(bare.status, HTTPStatus::unknown);
    // Tests presence and not value: an optional holding -1 or 0 would still count as true here, so
    // each of the four has to be really absent.
    EXPECT_FALSE(bare.expectedContentLength || bare.url || bare.headers || bare.urlResponse);

    // Builds a response straight from its parts. The status and length come back as given although
    // there is no URL response to derive them from.
    auto given = DownloadResponse<orbis::URL>::fromFields(DownloadResult<orbis::URL>::success(std::nullopt),
                                                          std::nullopt, std::nullopt, HTTPStatus::accepted, 5, "a.bin",
                                                          std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(given.status, HTTPStatus::accepted);
    EXPECT_EQ(given.expectedContentLength, 5);
    EXPECT_EQ(given.urlResponse, nullptr);
}

// ---------------------------------------------------------------------------
// HTTPProgress

TEST(HTTPProgressTest, ReadsByteCountsAndAFraction) {
    // Byte counts and unit counts are separate inputs: the byte getters read the user info
    // entries, while the fraction follows the units. The rows give them different values to keep
    // the two apart.
    struct Case {
        const char* what;
        std::optional<bedrock::Value> completed;
        std::optional<bedrock::Value> total;
        std::int64_t units;
        std::int64_t unitTotal;
        std::int64_t completedBytes;
        std::int64_t totalBytes;
        double fraction;
    };
    // The third row holds a string and a floating-point number, which are ignored, so the bytes
    // read 0 and -1 while 10 of 10 units still give 1.0. In the last row 20 of 10 would be 2.0,
    // but the fraction stops at 1.0. An unknown total of -1 gives 0.0.
    const Case cases[] = {
        {"no entries", std::nullopt, std::nullopt, 0, -1, 0, -1, 0.0},
        {"counts", bedrock::Value(std::int64_t{5}), bedrock::Value(std::int64_t{10}), 5, 10, 5, 10, 0.5},
        {"entries that are not integers", bedrock::Value("5"), bedrock::Value(2.5), 10, 10, 0, -1, 1.0},
        {"more than expected", bedrock::Value(std::int64_t{20}), bedrock::Value(std::int64_t{10}), 20, 10, 20, 10, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto progress = orbis::Progress::make();
        // The first row passes an empty optional here, which must read the same as an entry that
        // was never set.
        progress->setUserInfoObject(c.completed, orbis::Progress::completedByteCountKey);
        progress->setUserInfoObject(c.total, orbis::Progress::totalByteCountKey);
        progress->setUnitCounts(c.units, c.unitTotal);
        HTTPProgress value{progress};
        EXPECT_EQ(value.completedBytes(), c.completedBytes);
        EXPECT_EQ(value.totalBytes(), c.totalBytes);
        // The fraction is optional, so its presence is asserted before it is dereferenced on the
        // next line.
        ASSERT_TRUE(value.percentCompleted());
        EXPECT_DOUBLE_EQ(*value.percentCompleted(), c.fraction);
    }
}

// The test never starts the task. It changes the task's progress by hand, so what the handler
// hears depends on those changes and not on a network.
TEST(HTTPProgressTest, ObservePostsEveryChangeOntoTheQueueUntilInvalidated) {
    auto session =
        orbis::URLSession::make(orbis::URLSessionConfiguration::ephemeral(), nullptr, orbis::DispatchQueue::main());
    auto task =
        session->downloadTask(orbis::URLRequest(*orbis::URL::parse("http://127.0.0.1:1/never")),
                              [](std::optional<orbis::URL>, orbis::URLResponsePtr, std::optional<orbis::URLError>) {});
    // Without a handler there is nothing to observe, so no observation object comes back.
    EXPECT_EQ(HTTPProgress::observe(*task, orbis::DispatchQueue::main(), nullptr), nullptr);

    std::vector<double> heard;
    bool offMain = false;
    // The handler captures locals by reference and takes no lock. That works because it is posted
    // to the main queue, which runs when this test spins; offMain records a call made anywhere
    // else.
    auto observation = HTTPProgress::observe(*task, orbis::DispatchQueue::main(), [&](HTTPProgress value) {
        offMain |= !orbis::DispatchQueue::isMainThread();
        heard.push_back(*value.percentCompleted());
    });
    ASSERT_NE(observation, nullptr);
    // An unwanted call would arrive through the queue, so the queue is given time to run before
    // the list is judged empty.
    spinFor(0.02);
    EXPECT_TRUE(heard.empty()) << "registering reports nothing";

    // The change is made on another thread and that thread is joined before the check, so the call
    // has to travel through the main queue to be heard. 5 of 10 units gives 0.5.
    std::thread([&] { task->progress()->setUnitCounts(5, 10); }).join();
    ASSERT_TRUE(spinUntil([&] { return heard.size() == 1; }));
    EXPECT_DOUBLE_EQ(heard[0], 0.5);
    EXPECT_FALSE(offMain);

    // Invalidated before the next change, so the step from 5 to 10 units must go unheard. The spin
    // afterwards gives a stray call the chance to show up.
    observation->invalidate();
    task->progress()->setUnitCounts(10, 10);
    spinFor(0.05);
    EXPECT_EQ(heard.size(), 1u);
    session->invalidateAndCancel();
}

// The file does not exist, so the move must fail. The answer is then the URL that was passed in,
// with no throw and no empty value.
TEST(DownloadFileNameTest, AFileThatCannotBeMovedStaysWhereTheSessionPutIt) {
    orbis::URL missing = orbis::URL::fileURL(orbis::paths::temporary() / "URLSessionDownload-gone");
    EXPECT_EQ(detail::moveDownloadedFile(missing, nullptr), missing);
}

// ---------------------------------------------------------------------------
// A loopback server with files to download.

std::string payload(std::size_t size) {
    // The generator starts from a fixed non-zero state, so the same size gives the same bytes on
    // each run. Zero would be useless as a start, since shifts and exclusive-ors of zero stay
    // zero. The varying bytes let a lost or swapped block show in a comparison.
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xff);
    }
    return bytes;
}

class DownloadServer {
public:
    // The length announced for /stall: 1,048,576 bytes, of which 65,536 are sent. The download
    // therefore can never complete by itself.
    static constexpr std::size_t kStallSize = 1 << 20;

    // Builds 3,145,728 bytes of content and registers the routes before the server starts, so the
    // first request already finds them. Some handlers capture this, so the object has to stay
    // where it was built.
    DownloadServer() : big_(payload(3 << 20)) {
        running_.standardRoutes();  // GET /missing among them
        running_.get("/files/big.bin", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(big_, "application/octet-stream");
        });
        // ?name= becomes the Content-Disposition file name.
        running_.get("/named", [](const httplib::Request& request, httplib::Response& response) {
            // The name goes into the header as the request gave it, path parts such as "../"
            // included, so that the client side has to deal with them.
            response.set_header("Content-Disposition",
                                "attachment; filename=\"" + request.get_param_value("name") + "\"");
            response.set_content("named contents", "application/octet-stream");
        });
        running_.get("/item.json", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"name":"apple","count":2})", "application/json");
        });
        // Answers 304 without a body, for the test in which the request accepts the status and the
        // response still refuses it.
        running_.get("/unchanged", [](const httplib::Request&, httplib::Response& response) { response.status = 304; });
        running_.get("/chunked", [](const httplib::Request&, httplib::Response& response) {
            // A chunked answer carries no Content-Length, which is what makes the expected length
            // unknown on the client.
            response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                sink.write("chunk", 5);
                // Marks the end of the body; without it the provider would be called again for
                // more.
                sink.done();
                return true;
            });
        });
        // Sends a first part, then stalls until released and drops the connection.
        running_.get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            // The provider is called repeatedly with the offset reached so far. The call at 0
            // writes the first part, and the one at 65,536 blocks until release or for 20 seconds
            // at most, then returns false, which ends the connection before the announced length.
            response.set_content_provider(kStallSize, "application/octet-stream",
                                          [this](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset == 0) {
                                                  std::string part(64 * 1024, 's');
                                                  return sink.write(part.data(), part.size());
                                              }
                                              running_.waitForRelease(std::chrono::seconds(20));
                                              return false;
                                          });
        });
        running_.start();
    }

    std::string url(const std::string& path) const { return running_.url(path); }
    const std::string& big() const { return big_; }
    // Lets a test prove that nothing was sent, by comparing the count before and after.
    int requestCount() const { return running_.requestCount(); }

private:
    // Has to outlive the server because the /files/big.bin handler reads it while requests run.
    // Members are destroyed in reverse order of declaration, so moving this below the server would
    // break that.
    std::string big_;
    vitrine::testing::LoopbackServer running_;  // last: stops first
};

// ---------------------------------------------------------------------------
// Requests

template <class Body>
struct FetchFile : DownloadRequestable<Body> {
    // The template parameter picks the kind of body, so one request type serves downloads to a URL
    // and downloads built into a Blob.
    std::string url;
    static Headers sharedHeaders() { return {}; }
};

struct DeclinedDownload : DownloadRequestable<orbis::URL> {
    std::string url;
    // Says no to sending. The test expects the download to go out all the same, because this flag
    // is not consulted for downloads.
    bool shouldSend = false;
    static Headers sharedHeaders() { return {}; }
};

struct AcceptingDownload : DownloadRequestable<orbis::URL> {
    std::string url;
    // Lets each status pass at the request's own check, so a refusal that still happens must come
    // from the response.
    static bool isAcceptable(HTTPStatus) { return true; }
    static Headers sharedHeaders() { return {}; }
};

struct RefusedDownload : DownloadRequestable<orbis::URL> {
    std::string url;
    // Throws before there is a connection, so the request count of the server must not move.
    static void validate() { throw std::runtime_error("refused before sending"); }
    static Headers sharedHeaders() { return {}; }
};

struct CancelableDownload : DownloadRequestable<orbis::URL>, HTTPRequestCancelable {
    std::string url;
    // Filled in when the object is built. The test therefore keeps one request object and hands it
    // to both start and cancel.
    std::string requestUUID = makeRequestUUID();
    static Headers sharedHeaders() { return {}; }
};

static_assert(DownloadRequestableType<FetchFile<orbis::URL>>);
// Pins that a request's response type follows from its body type; Delivery relies on this nested
// name.
static_assert(std::is_same_v<FetchFile<Blob>::Response, DownloadResponse<Blob>>);

// Looks at the direct children of the temporary folder only. rfind with position 0 can match just
// at the start of the name, so it works as a starts-with test.
std::set<fs::path> entries(const std::string& prefix) {
    std::set<fs::path> found;
    for (const auto& entry : fs::directory_iterator(orbis::paths::temporary()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.insert(entry.path());
    return found;
}

// What one download delivered.
template <class R>
struct Delivery {
    // A vector rather than a single value, so that a completion delivered twice is seen as a size
    // of 2.
    std::vector<typename R::Response> responses;
    std::vector<double> fractions;
    std::vector<std::int64_t> completedBytes;
    std::int64_t totalBytes = 0;
    bool progressOffMain = false;
    bool progressAfterCompletion = false;

    // Both handlers capture this, so the Delivery must stay alive and in place until the request
    // has finished. They run on the main queue, the one the test spins, so the fields need no
    // lock.
    void start(const R& request, bool withProgress = true) {
        ProgressHandler progress;
        // Without progress the handler stays an empty function, which is passed on as such.
        if (withProgress)
            progress = [this](HTTPProgress value) {
                progressOffMain |= !orbis::DispatchQueue::isMainThread();
                // A response already stored at this moment means that progress came after the
                // completion. The flag is sticky, so one late call is enough to fail the test.
                progressAfterCompletion |= !responses.empty();
                fractions.push_back(*value.percentCompleted());
                completedBytes.push_back(value.completedBytes());
                totalBytes = value.totalBytes();
            };
        send(request, orbis::DispatchQueue::main(), std::move(progress),
             [this](typename R::Response response) { responses.push_back(std::move(response)); });
    }
    bool wait() {
        // Spins instead of blocking, because the handlers run on the main queue and would never
        // get their turn if this thread slept.
        return spinUntil([this] { return !responses.empty(); }, 20);
    }
    // Valid only after wait() has returned true; front() on an empty vector is undefined.
    const typename R::Response& response() const { return responses.front(); }
};

class DownloadRequestTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the shared session is closed while the
    // server still stands and leaves no transfer to the next test.
    void TearDown() override { HTTPService::shared().invalidateAndCancel(); }

    DownloadServer server;
};

TEST_F(DownloadRequestTest, TheFileArrivesWholeInAFolderOfItsOwnWithProgressFirst) {
    Delivery<FetchFile<orbis::URL>> delivery;
    delivery.start({.url = server.url("/files/big.bin")});
    ASSERT_TRUE(delivery.wait());
    const auto& response = delivery.response();
    ASSERT_FALSE(response.result.error()) << response.result.error().message();
    ASSERT_NE(response.result.url(), nullptr);

    // The expected layout is the temporary folder, then a folder for this download alone, then the
    // file under its suggested name.
    fs::path file = response.result.url()->filePath();
    EXPECT_EQ(file.filename(), "big.bin");
    EXPECT_EQ(file.parent_path().parent_path(), orbis::paths::temporary());
    EXPECT_EQ(file.parent_path().filename().string().rfind("Fetchwell-", 0), 0u);
    // The prefix has 10 characters, so the whole folder name has 46.
    EXPECT_EQ(file.parent_path().filename().string().size(), std::string("Fetchwell-").size() + 36);
    // The mask drops special bits such as the sticky bit. What remains must be full access for the
    // owner and none for group or others.
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 3 MiB each.
    EXPECT_TRUE(vitrine::testing::readFile(file) == server.big()) << "the file arrives whole";
    EXPECT_EQ(response.expectedContentLength, static_cast<std::int64_t>(server.big().size()));
    // This route sends no Content-Disposition, so the name comes from the last part of the URL
    // path.
    EXPECT_EQ(response.suggestedFilename, "big.bin");

    ASSERT_FALSE(delivery.fractions.empty());
    EXPECT_FALSE(delivery.progressOffMain);
    EXPECT_FALSE(delivery.progressAfterCompletion);
    EXPECT_DOUBLE_EQ(delivery.fractions.back(), 1.0);
    // Checked for each report and not just the last, so a fraction outside 0 to 1 in the middle of
    // the transfer fails too.
    for (double fraction : delivery.fractions) EXPECT_TRUE(fraction >= 0.0 && fraction <= 1.0);
    EXPECT_EQ(delivery.completedBytes.back(), static_cast<std::int64_t>(server.big().size()));
    EXPECT_EQ(delivery.totalBytes, static_cast<std::int64_t>(server.big().size()));

    // Goes on spinning after the first completion, since a second one could only arrive while the
    // queue runs.
    spinFor(0.1);
    EXPECT_EQ(delivery.responses.size(), 1u);
}

// The same chain as for a URL body, with one more step: the file's bytes are read into a Blob, and
// the response then keeps no raw data beside it.
TEST_F(DownloadRequestTest, ABodyBuiltFromBytesReadsTheFile) {
    Blob::resetCounts();
    Delivery<FetchFile<Blob>> delivery;
    delivery.start({.url = server.url("/files/big.bin")}, false);
    ASSERT_TRUE(delivery.wait());
    const auto& response = delivery.response();
    ASSERT_NE(response.result.body(), nullptr) << response.result.error().message();
    EXPECT_TRUE(text(response.result.body()->bytes) == server.big());
    EXPECT_FALSE(response.data);
    EXPECT_EQ(Blob::dataBuilds, 1);
    EXPECT_EQ(Blob::fileBuilds, 0);
    EXPECT_TRUE(delivery.fractions.empty());
}

TEST_F(DownloadRequestTest, TheSuggestedNameIsKeptOnlyAsAPlainNameInsideTheFolder) {
    struct Case {
        std::string suggested;
        std::string expected;
    };
    // A path is cut to its last part, so "../x" becomes "x". For ".." nothing usable is left, and
    // the file is called "named", like the last part of the request path.
    // detail::downloadFileName, tested on its own below, refuses "../x" outright, so the cutting
    // is not its work.
    const Case cases[] = {
        {"report.bin", "report.bin"},
        {"../x", "x"},
        {"a/b", "b"},
        {"..", "named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suggested);
        Delivery<FetchFile<orbis::URL>> delivery;
        // Encoded so that the name reaches the server as one query value, whatever characters it
        // contains.
        delivery.start({.url = server.url("/named?name=" + httplib::detail::encode_query_param(c.suggested))});
        ASSERT_TRUE(delivery.wait());
        ASSERT_NE(delivery.response().result.url(), nullptr) << delivery.response().result.error().message();
        fs::path file = delivery.response().result.url()->filePath();
        EXPECT_EQ(file.filename(), c.expected);
        // Shows that the file did not leave its folder: two levels up must still be the temporary
        // folder, even for names that point upwards.
        EXPECT_EQ(file.parent_path().parent_path(), orbis::paths::temporary());
        EXPECT_EQ(vitrine::testing::readFile(file), "named contents");
    }
}

TEST(DownloadFileNameTest, UsesOnlyPlainNames) {
    // The test neither creates nor opens this path; its last part is what the function falls back
    // to.
    const fs::path sessionFile = "/tmp/URLSessionDownload-a1B2c3";
    struct Case {
        std::optional<std::string> suggested;
        std::string expected;
    };
    // A name is taken whole or refused whole, never repaired. Spaces and UTF-8 bytes above 0x7F
    // pass, while separators, dot names, empty names and control characters up to 0x7F lead to the
    // fallback. The embedded zero needs the explicit length 3, since a plain literal would end
    // after "a".
    const Case cases[] = {
        {"clip.mp4", "clip.mp4"},
        {std::string("caf\xC3\xA9 menu.pdf"), "caf\xC3\xA9 menu.pdf"},
        {std::nullopt, "URLSessionDownload-a1B2c3"},
        {"", "URLSessionDownload-a1B2c3"},
        {".", "URLSessionDownload-a1B2c3"},
        {"..", "URLSessionDownload-a1B2c3"},
        {"../x", "URLSessionDownload-a1B2c3"},
        {"a/b", "URLSessionDownload-a1B2c3"},
        {"/etc/passwd", "URLSessionDownload-a1B2c3"},
        {std::string("a\0b", 3), "URLSessionDownload-a1B2c3"},
        {"line\nbreak", "URLSessionDownload-a1B2c3"},
        {"tab\tname", "URLSessionDownload-a1B2c3"},
        {"del\x7f", "URLSessionDownload-a1B2c3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suggested.value_or("(none)"));
        EXPECT_EQ(detail::downloadFileName(c.suggested, sessionFile), c.expected);
    }
}

// Both downloads are started before either is waited for. The same suggested name must not make
// one overwrite the other, which is what the separate folders ensure.
TEST_F(DownloadRequestTest, TwoDownloadsOfOneNameLandInTwoFolders) {
    Delivery<FetchFile<orbis::URL>> first, second;
    first.start({.url = server.url("/named?name=same.bin")});
    second.start({.url = server.url("/named?name=same.bin")});
    ASSERT_TRUE(first.wait() && second.wait());
    ASSERT_NE(first.response().result.url(), nullptr);
    ASSERT_NE(second.response().result.url(), nullptr);
    fs::path a = first.response().result.url()->filePath();
    fs::path b = second.response().result.url()->filePath();
    EXPECT_EQ(a.filename(), "same.bin");
    EXPECT_EQ(b.filename(), "same.bin");
    EXPECT_NE(a.parent_path(), b.parent_path());
    EXPECT_EQ(vitrine::testing::readFile(a), "named contents");
    EXPECT_EQ(vitrine::testing::readFile(b), "named contents");
}

// Covers two places of refusal: 404 is stopped by the request's default rule, while 304 passes a
// request that accepts everything and is then stopped when the response is built.
TEST_F(DownloadRequestTest, StatusesTheRequestOrTheResponseRefuseAreFailures) {
    Delivery<FetchFile<orbis::URL>> missing;
    missing.start({.url = server.url("/missing")});
    Delivery<AcceptingDownload> unchanged;
    unchanged.start({.url = server.url("/unchanged")});
    ASSERT_TRUE(missing.wait() && unchanged.wait());

    EXPECT_TRUE(isUnacceptable(missing.response().result.error(), HTTPStatus::notFound))
        << missing.response().result.error().message();
    EXPECT_EQ(missing.response().status, HTTPStatus::notFound);
    // Accepted by the request, still no download.
    EXPECT_TRUE(isUnacceptable(unchanged.response().result.error(), HTTPStatus::notModified))
        << unchanged.response().result.error().message();
}

TEST_F(DownloadRequestTest, AnswerWithoutLengthHasExpectedLengthMinusOne) {
    Delivery<FetchFile<orbis::URL>> delivery;
    delivery.start({.url = server.url("/chunked")});
    ASSERT_TRUE(delivery.wait());
    ASSERT_NE(delivery.response().result.url(), nullptr) << delivery.response().result.error().message();
    // The length stays -1 even though all 5 bytes have arrived by now; it reflects the answer's
    // headers and not the finished file.
    EXPECT_EQ(delivery.response().expectedContentLength, -1);
    EXPECT_EQ(vitrine::testing::readFile(delivery.response().result.url()->filePath()), "chunk");
}

// The first half shows that a download goes out despite shouldSend being false. The second shows
// that a throw from validate comes back through the completion, with no status and no URL
// response.
TEST_F(DownloadRequestTest, ShouldSendIsNotConsultedButValidateIs) {
    Delivery<DeclinedDownload> declined;
    declined.start({.url = server.url("/named?name=declined.bin")});
    ASSERT_TRUE(declined.wait());
    ASSERT_NE(declined.response().result.url(), nullptr) << declined.response().result.error().message();
    EXPECT_EQ(declined.response().result.url()->filePath().filename(), "declined.bin");
    EXPECT_EQ(server.requestCount(), 1);

    Delivery<RefusedDownload> refused;
    refused.start({.url = server.url("/files/big.bin")});
    ASSERT_TRUE(refused.wait());
    EXPECT_EQ(refused.response().result.error().message(), "refused before sending");
    EXPECT_EQ(refused.response().status, HTTPStatus::unknown);
    EXPECT_EQ(refused.response().urlResponse, nullptr);
    // Still 1 from the declined download, so the refused one never reached the server.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(DownloadRequestTest, ACancelledDownloadCompletesOnceAndLeavesNoFile) {
    // Earlier downloads leave their folders behind, so the check at the end compares with this
    // snapshot and does not expect an empty set.
    std::set<fs::path> foldersBefore = entries("Fetchwell-");
    CancelableDownload request{.url = server.url("/stall")};
    Delivery<CancelableDownload> delivery;
    delivery.start(request);
    // Waits for the first bytes, so the cancel hits a transfer that is under way. The emptiness
    // test comes first because back() on an empty vector is undefined.
    ASSERT_TRUE(spinUntil([&] { return !delivery.completedBytes.empty() && delivery.completedBytes.back() > 0; }, 20));
    // Confirms that a partial file exists before the cancel; without this the later check that it
    // is gone could pass for nothing.
    EXPECT_FALSE(entries("URLSessionDownload-").empty());

    cancel(request);
    ASSERT_TRUE(delivery.wait());
    spinFor(0.2);
    ASSERT_EQ(delivery.responses.size(), 1u);
    EXPECT_TRUE(hasResponseError(delivery.response().result.error(), HTTPResponseErrorCase::taskCancelled))
        << delivery.response().result.error().message();
    EXPECT_EQ(delivery.response().result.url(), nullptr);
    // Polled, because the partial file may go a little after the completion is delivered. The scan
    // covers the whole temporary folder, so no other download may be running there.
    EXPECT_TRUE(spinUntil([] { return entries("URLSessionDownload-").empty(); }));
    EXPECT_EQ(entries("Fetchwell-"), foldersBefore);
    // The cancelled task must also be struck from the shared manager, not just reported.
    EXPECT_EQ(TaskManager::shared().count(), 0u);
}

// ---------------------------------------------------------------------------
// The canned download path

struct CannedDownload : DownloadRequestable<orbis::URL>, HTTPMockable {
    std::string url = "https://downloads.example/files/clip.mp4";
    HTTPStatus mockStatus = HTTPStatus::success;
    std::optional<bedrock::Data> mockResponseData = bytes("canned clip");
    double mockResponseTime = 0;
    // False here as well, yet the canned tests expect an answer, so the flag does not hold back
    // the canned road either.
    bool shouldSend = false;
    static Headers sharedHeaders() { return {}; }
};

// The mock and test bytes differ on purpose, so the contents of the finished Blob tell which set
// of values was used.
struct TestCannedDownload : DownloadRequestable<Blob>, HTTPTestMockable {
    std::string url = "https://downloads.example/files/clip.mp4";
    std::optional<bedrock::Data> mockResponseData = bytes("mock bytes");
    HTTPStatus testStatus = HTTPStatus::created;
    std::optional<bedrock::Data> testResponseData = bytes("test bytes");
    static Headers sharedHeaders() { return {}; }
};

class CannedDownloadTest : public ::testing::Test {
protected:
    // The switch is shared by the whole program. TearDown turns it off again so that later tests
    // reach the loopback server.
    void SetUp() override { Fetchwell::isMocked = true; }
    void TearDown() override { Fetchwell::isMocked = false; }

    // Canned files are known by their extension alone, so tests compare snapshots from before and
    // after instead of expecting an empty folder.
    static std::set<fs::path> cannedFiles() {
        std::set<fs::path> found;
        for (const auto& entry : fs::directory_iterator(orbis::paths::temporary()))
            if (entry.path().extension() == ".tmp") found.insert(entry.path());
        return found;
    }
};

// The canned bytes take the detour over a real file, so the result is a URL just as for a live
// download. Unlike a live one, the file lies directly in the temporary folder.
TEST_F(CannedDownloadTest, WritesTheCannedBytesToAFileTheResponseReads) {
    std::set<fs::path> before = cannedFiles();
    Delivery<CannedDownload> delivery;
    delivery.start(CannedDownload{});
    ASSERT_TRUE(delivery.wait());
    const auto& response = delivery.response();
    ASSERT_NE(response.result.url(), nullptr) << response.result.error().message();
    fs::path file = response.result.url()->filePath();
    EXPECT_EQ(file.parent_path(), orbis::paths::temporary());
    EXPECT_EQ(file.extension(), ".tmp");
    EXPECT_EQ(file.stem().string().size(), 36u);
    // Reading and writing for the owner alone; the mask leaves out the special bits.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(vitrine::testing::readFile(file), "canned clip");
    EXPECT_EQ(response.status, HTTPStatus::success);
    EXPECT_EQ(response.urlResponse->asHTTP()->httpVersion(), "1.1");
    // start() did pass a progress handler, so an empty list means it was never called.
    EXPECT_TRUE(delivery.fractions.empty()) << "no progress on the canned path";

    std::set<fs::path> after = cannedFiles();
    EXPECT_EQ(after.size(), before.size() + 1);
}

TEST_F(CannedDownloadTest, WithoutBytesOrWithARefusedStatusNoFileIsWritten) {
    struct Case {
        const char* what;
        CannedDownload request;
        bool succeeds;
    };
    // The first row keeps the default success status and so succeeds with no URL. The second keeps
    // its default bytes, but a 404 is refused before they are written.
    const Case cases[] = {
        {"no bytes", CannedDownload{.mockResponseData = std::nullopt}, true},
        {"refused status", CannedDownload{.mockStatus = HTTPStatus::notFound}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<fs::path> before = cannedFiles();
        Delivery<CannedDownload> delivery;
        delivery.start(c.request);
        ASSERT_TRUE(delivery.wait());
        const auto& response = delivery.response();
        if (c.succeeds) {
            EXPECT_FALSE(response.result.error()) << response.result.error().message();
            EXPECT_EQ(response.result.url(), nullptr);
            EXPECT_EQ(response.status, HTTPStatus::success);
        } else {
            EXPECT_TRUE(isUnacceptable(response.result.error(), HTTPStatus::notFound));
            EXPECT_EQ(response.urlResponse, nullptr);
        }
        EXPECT_EQ(cannedFiles(), before);
    }
}

// One request object takes both roads. The server's request count tells them apart: 0 after the
// canned answer, 1 after the live one.
TEST_F(CannedDownloadTest, TheSwitchPicksTheRoad) {
    DownloadServer server;
    CannedDownload request{.url = server.url("/named?name=live.bin")};
    Delivery<CannedDownload> canned;
    canned.start(request);
    ASSERT_TRUE(canned.wait());
    ASSERT_NE(canned.response().result.url(), nullptr);
    EXPECT_EQ(vitrine::testing::readFile(canned.response().result.url()->filePath()), "canned clip");
    EXPECT_EQ(server.requestCount(), 0);

    // Switched only after the canned answer has arrived, so that delivery cannot be affected by
    // the change.
    Fetchwell::isMocked = false;
    std::optional<DownloadResponse<orbis::URL>> live;
    send(request, [&](DownloadResponse<orbis::URL> response) { live = std::move(response); });
    ASSERT_TRUE(spinUntil([&] { return live.has_value(); }, 20));
    ASSERT_NE(live->result.url(), nullptr) << live->result.error().message();
    EXPECT_EQ(live->result.url()->filePath().filename(), "live.bin");
    EXPECT_EQ(server.requestCount(), 1);
    // This fixture's TearDown does not close the shared session, so the test does it here, while
    // its local server is still alive.
    HTTPService::shared().invalidateAndCancel();
}

TEST_F(CannedDownloadTest, TheTestPathUsesTheTestValues) {
    Blob::resetCounts();
    std::optional<DownloadResponse<Blob>> answered;
    test(TestCannedDownload{}, orbis::DispatchQueue::main(),
         [&](DownloadResponse<Blob> response) { answered = std::move(response); });
    ASSERT_TRUE(spinUntil([&] { return answered.has_value(); }));
    ASSERT_NE(answered->result.body(), nullptr) << answered->result.error().message();
    EXPECT_EQ(text(answered->result.body()->bytes), "test bytes");
    EXPECT_EQ(answered->status, HTTPStatus::created);

    // Taken after the first answer, so a file left by that one is already part of the snapshot.
    std::set<fs::path> before = cannedFiles();
    // Cleared so that the next wait is for the second answer; otherwise the old value would end it
    // at once.
    answered.reset();
    TestCannedDownload refused;
    refused.testStatus = HTTPStatus::notModified;
    test(refused, orbis::DispatchQueue::main(),
         [&](DownloadResponse<Blob> response) { answered = std::move(response); });
    ASSERT_TRUE(spinUntil([&] { return answered.has_value(); }));
    EXPECT_TRUE(isUnacceptable(answered->result.error(), HTTPStatus::notModified));
    EXPECT_EQ(cannedFiles(), before) << "the test data is not written";
}

// Writes 4 MiB under a limit of 1 MiB, so the write breaks off part way. The error must arrive as
// EFBIG and the partial file must be gone.
TEST_F(CannedDownloadTest, AFileThatCannotBeWrittenIsAFailure) {
    std::set<fs::path> before = cannedFiles();
    // A file-size limit makes the write fail even for a privileged user.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Just the soft limit is lowered. An unprivileged process cannot raise a lowered hard limit
    // again, so touching that would make the restore fail.
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    Delivery<CannedDownload> delivery;
    delivery.start(CannedDownload{.mockResponseData = bedrock::Data(4 << 20, 'x')});
    // The outcome is stored and asserted later. An ASSERT here would leave the test with the limit
    // and the signal handler still changed.
    bool delivered = delivery.wait();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(delivered);
    auto* error = delivery.response().result.error().as<std::system_error>();
    ASSERT_NE(error, nullptr) << delivery.response().result.error().message();
    EXPECT_EQ(error->code().value(), EFBIG);
    EXPECT_EQ(delivery.response().result.url(), nullptr);
    EXPECT_EQ(cannedFiles(), before) << "no partial file is left";
}

// ---------------------------------------------------------------------------
// The download future

class DownloadFutureTest : public ::testing::Test {
protected:
    // Closes the shared session before the server member is destroyed, as in DownloadRequestTest.
    void TearDown() override { HTTPService::shared().invalidateAndCancel(); }

    DownloadServer server;
};

TEST_F(DownloadFutureTest, HandlersHearProgressOnTheirExecutorsAndTheFutureGetsTheBody) {
    // A queue other than the main one, so the handlers run apart from the test's thread and the
    // shared lists need the mutex.
    orbis::DispatchQueue progressQueue("com.kelda.vzr.Fetchwell.tests.progress");
    std::mutex mutex;
    std::vector<std::string> calls;
    bool offQueue = false;
    std::vector<double> fractions;

    auto future = send(FetchFile<orbis::URL>{.url = server.url("/files/big.bin")});
    const auto& answered = during(future, progressQueue, [&](HTTPProgress value) {
        std::lock_guard lock(mutex);
        offQueue |= !progressQueue.isCurrent();
        calls.push_back("first");
        fractions.push_back(*value.percentCompleted());
    });
    // during() returns the future it was given and not a new one, so calls can be chained on it.
    EXPECT_TRUE(&answered == &future);
    during(future, progressQueue, [&](HTTPProgress) {
        std::lock_guard lock(mutex);
        calls.push_back("second");
    });

    ASSERT_TRUE(spinUntil([&] { return !future.isPending(); }, 20));
    auto result = *future.result();
    ASSERT_NE(result.body(), nullptr) << result.error().message();
    fs::path file = result.body()->fileURL().filePath();
    EXPECT_TRUE(vitrine::testing::readFile(file) == server.big());
    EXPECT_EQ(result.body()->status, HTTPStatus::success);

    // The future may settle before the last progress calls have run on their queue, so this waits
    // for both handlers to catch up: 3 reports give 3 fractions and 6 calls. The lock is taken
    // anew for each poll, so the handlers can get in between.
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(mutex);
        return !fractions.empty() && fractions.back() == 1.0 && calls.size() == 2 * fractions.size();
    }));
    std::lock_guard lock(mutex);
    EXPECT_FALSE(offQueue);
    ASSERT_EQ(calls.size() % 2, 0u);
    // The calls must come in pairs, in the order of registration, for each single report.
    for (std::size_t i = 0; i < calls.size(); i += 2) {
        EXPECT_EQ(calls[i], "first");
        EXPECT_EQ(calls[i + 1], "second");
    }
}

// A refused status must fail the future itself. The JSON request shows the other half: a handler
// may be attached to a future that is no download, but it is never called.
TEST_F(DownloadFutureTest, FailuresFailTheFutureAndOtherFuturesNeverCallHandlers) {
    auto missing = send(FetchFile<orbis::URL>{.url = server.url("/missing")});
    int progressCalls = 0;
    struct ItemRequest : JSONGetRequestable<Item> {
        std::string url;
        static Headers sharedHeaders() { return {}; }
    };
    auto item = send(ItemRequest{.url = server.url("/item.json")});
    during(item, [&](HTTPProgress) { ++progressCalls; });

    ASSERT_TRUE(spinUntil([&] { return !missing.isPending() && !item.isPending(); }, 20));
    EXPECT_TRUE(isUnacceptable(missing.result()->error(), HTTPStatus::notFound));
    ASSERT_NE(item.result()->body(), nullptr);
    EXPECT_EQ(item.result()->body()->body, (Item{.name = "apple", .count = 2}));
    // Leaves time for a late progress call before the counter is checked.
    spinFor(0.05);
    EXPECT_EQ(progressCalls, 0);
}

TEST_F(DownloadFutureTest, ACannedDownloadSettlesTheFutureFromTheFile) {
    Fetchwell::isMocked = true;
    Blob::resetCounts();
    auto future = send(TestCannedDownload{});
    ASSERT_TRUE(spinUntil([&] { return !future.isPending(); }));
    Fetchwell::isMocked = false;
    ASSERT_NE(future.result()->body(), nullptr) << future.result()->error().message();
    // The mock bytes and not the test bytes: send() on the canned road uses the mock values, while
    // test() uses the others.
    EXPECT_EQ(text(future.result()->body()->bodyData().bytes), "mock bytes");
}

}  // namespace
